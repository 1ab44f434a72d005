/*
 * Checks the demo data generator at three levels: its separate steps and drawing functions, the
 * command functions around it, and the built program run as a child process. The tests work in a
 * temporary folder on a relative database path, so that folder has to exist before a generator or
 * a query helper opens the file. Results are mostly read back by SQL over a second connection
 * instead of being taken from the generator. Exact expectations rest on a pinned date and chosen
 * sizes and seeds, while random shares are compared with tolerance bands.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/store/demo_data_generator.h"
#include "support/joined_rows.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::PinnedClock;
using testing::TempWorkdir;
using namespace std::chrono;

const std::string RULE(60, '=');

// The generator's own lists, as the checks below use them.
std::vector<std::string> listed_categories() {
    // Copies the names into strings, so the lists can be compared directly with the vectors that
    // rows() returns.
    const auto names = DemoDataGenerator::category_names();
    return {names.begin(), names.end()};
}

bool is_task_title(const std::string& title) {
    const auto titles = DemoDataGenerator::task_titles();
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// Rows of a query on the file in the working folder, columns joined by "|", null as "NULL".
std::vector<std::string> rows(const std::string& query, const std::string& path = "lumiro.db") {
    // Opens a new connection for each query, so the result shows what has been committed to the
    // file and not what a generator still holds in an open transaction. The default path is
    // relative and depends on the current TempWorkdir.
    sql::Connection connection(path);
    return testing::joined_rows(connection, query);
}

// COUNT(*) without grouping yields exactly one row even for an empty table, so at(0) finds a
// value. The table name is pasted into the SQL unquoted, so pass plain literal names.
std::int64_t count(const std::string& table) {
    return std::stoll(rows("SELECT COUNT(*) FROM " + table).at(0));
}

// Undoes the joining done by rows(). A value that itself contains the separator would shift the
// fields after it, so queries read this way must not return such text.
std::vector<std::string> split(const std::string& text, char separator = '|') {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline reports no empty last field: "a|b|" would give two parts although it stands for
    // three columns. This adds the third; an empty text still gives no parts at all.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Overrides for the four sizes plus a seed; fields of DemoOverrides not named here keep their
// defaults. The fixed seed makes the draws repeatable, so a check on random shares does not pass
// on one run and fail on the next.
DemoOverrides sized(int people, int categories, int templates, int tasks, std::uint64_t seed = 2026) {
    return {.num_people = people,
            .num_categories = categories,
            .num_templates = templates,
            .num_tasks = tasks,
            .seed = seed};
}

// "Today" is 10 March 2026 at noon for every generator made here.
class DemoGeneratorTest : public ::testing::Test {
protected:
    // Generators are locals of the test bodies and are destroyed before these members, so the
    // folder and the pinned clock outlast the generators that use them.
    TempWorkdir dir;
    PinnedClock pinned{2026, 3, 10};
    std::ostringstream out;

    // Date text relative to the pinned day: day(-1) is "2026-03-09" and day(30) is "2026-04-09".
    // Year, month and day have fixed widths in that order, so comparing such strings with < and >
    // gives date order.
    static std::string day(int offset) { return format_date(add_days(Date{2026y / 3 / 10}, offset)); }
};

TEST_F(DemoGeneratorTest, SizesAndRecurringShareAreDrawnWithinTheirRanges) {
    // Collects the four sizes as one value; equal draws collapse into one entry. The ranges allow
    // about 288 million combinations, so 25 independent draws practically never coincide, and the
    // bound of 20 below still tolerates a few repeats.
    std::set<std::vector<int>> seen;
    for (int i = 0; i < 25; ++i) {
        DemoDataGenerator generator("lumiro.db", &out);
        EXPECT_EQ(generator.today, (Date{2026y / 3 / 10}));
        EXPECT_TRUE(generator.num_people >= 40 && generator.num_people <= 80) << generator.num_people;
        EXPECT_TRUE(generator.num_categories >= 30 && generator.num_categories <= 60)
            << generator.num_categories;
        EXPECT_TRUE(generator.num_templates >= 150 && generator.num_templates <= 300)
            << generator.num_templates;
        EXPECT_TRUE(generator.num_tasks >= 1500 && generator.num_tasks <= 3000) << generator.num_tasks;
        EXPECT_TRUE(generator.recurring_percent >= 0.2 && generator.recurring_percent <= 0.3);
        // The counters exist with the value zero from construction on, so a caller can read all
        // four keys before any step has run.
        EXPECT_EQ(generator.generated_counts,
                  (std::map<std::string, std::int64_t>{
                      {"categories", 0}, {"people", 0}, {"tasks", 0}, {"templates", 0}}));
        seen.insert(
            {generator.num_people, generator.num_categories, generator.num_templates, generator.num_tasks});
    }
    // Unseeded generators take their seed from the system's entropy, so the runs differ.
    EXPECT_GT(seen.size(), 20u);
    EXPECT_EQ(out.str(), "");
}

TEST_F(DemoGeneratorTest, FreshFileGetsDefaultCategoriesThenTheDemoRows) {
    DemoDataGenerator generator("lumiro.db", &out, sized(7, 12, 9, 60));
    const auto counts = generator.generate_all();
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{
                          {"categories", 12}, {"people", 7}, {"tasks", 60}, {"templates", 9}}));
    EXPECT_EQ(counts, generator.generated_counts);

    const auto categories = rows("SELECT id, name, color FROM categories ORDER BY id");
    // Six default categories come first, followed by the 12 requested ones. The defaults are not
    // part of the count the generator reports.
    ASSERT_EQ(categories.size(), 18u);
    EXPECT_EQ(
        std::vector<std::string>(categories.begin(), categories.begin() + 6),
        (std::vector<std::string>{"1|Finansije & Porezi|#FF6B6B", "2|Dokumenti & Ugovori|#4ECDC4",
                                  "3|Oprema & Servisi|#45B7D1", "4|Bezbednost & Zakonske obaveze|#FFA07A",
                                  "5|Hotel / Apartmani|#98D8C8", "6|Ostalo|#D3D3D3"}));
    // Twelve is below the length of the generator's list, so each name has to be a listed one
    // without a suffix.
    for (std::size_t i = 6; i < categories.size(); ++i) {
        const auto fields = split(categories[i]);
        const auto listed = listed_categories();
        EXPECT_NE(std::find(listed.begin(), listed.end(), fields[1]), listed.end()) << categories[i];
        EXPECT_EQ(fields[2], "#4ECDC4");
    }

    const std::regex person_name(R"(\S+ \S+)");
    const std::set<std::string> areas = {"finansije", "pravne poslove", "HR",       "IT",
                                         "prodaju",   "marketing",      "logistiku"};
    for (const auto& row : rows("SELECT name, note FROM people")) {
        const auto fields = split(row);
        EXPECT_TRUE(std::regex_match(fields[0], person_name)) << row;
        ASSERT_EQ(fields[1].rfind("Odgovoran za ", 0), 0u) << row;
        // "Odgovoran za " is 13 characters long, so substr(13) leaves just the area.
        EXPECT_TRUE(areas.count(fields[1].substr(13))) << row;
    }

    // Templates refer only to the demo categories and people, never to the defaults.
    const auto templates = rows(
        "SELECT title, category_id, description, priority, recurrence_rule, recurrence_interval, "
        "default_days_before_reminder, person_id FROM templates ORDER BY id");
    ASSERT_EQ(templates.size(), 9u);
    const std::set<std::string> priorities = {"LOW", "NORMAL", "HIGH"};
    const std::set<std::string> rules = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const auto f = split(templates[i]);
        // Templates are numbered from 1 in insertion order, so the row at index 0 ends in " #1".
        // The size comparison below also demands some title text in front of the number.
        const std::string number = " #" + std::to_string(i + 1);
        EXPECT_TRUE(f[0].size() > number.size() && f[0].ends_with(number)) << templates[i];
        // In this fresh file the defaults occupy ids 1 to 6, which makes 7 the first id of a demo
        // category.
        EXPECT_GE(std::stoll(f[1]), 7) << templates[i];
        EXPECT_EQ(f[2], "Template opis za " + f[0] + ". Detaljne instrukcije i napomene.");
        EXPECT_TRUE(priorities.count(f[3])) << templates[i];
        EXPECT_TRUE(rules.count(f[4])) << templates[i];
        EXPECT_TRUE(std::stoi(f[5]) >= 1 && std::stoi(f[5]) <= 4) << templates[i];
        EXPECT_TRUE(std::stoi(f[6]) >= 0 && std::stoi(f[6]) <= 7) << templates[i];
        // The "NULL" test has to come first, because stoll throws on text that is not a number.
        // Seven people in a fresh file have the ids 1 to 7.
        EXPECT_TRUE(f[7] == "NULL" || (std::stoll(f[7]) >= 1 && std::stoll(f[7]) <= 7)) << templates[i];
    }
    EXPECT_EQ(count("tasks"), 60);
}

TEST_F(DemoGeneratorTest, CategoriesCoverTheListAndAddSuffixedNamesBeyondFifty) {
    const auto listed_names = listed_categories();
    // What the drawing relies on: fifty places, none of them empty.
    ASSERT_EQ(listed_names.size(), 50u);
    for (const auto& name : listed_names) EXPECT_FALSE(name.empty());
    // Suffixed names are built from the first ten listed names with a number from 1 to 5, which is
    // what the check on the leftovers below accepts.
    const std::set<std::string> first_ten(listed_names.begin(), listed_names.begin() + 10);
    const std::regex suffixed(R"((.+) - ([1-5]))");
    // The sizes lie below, at and above the length of the list. With 58, the 50 listed names are
    // used up and 8 suffixed ones remain.
    for (const int wanted : {12, 50, 58}) {
        SCOPED_TRACE(wanted);
        // Each size needs its own empty folder. In a shared one the rows of the previous round
        // would also match "id > 6" and spoil the counts.
        TempWorkdir own;
        DemoDataGenerator generator("lumiro.db", &out, sized(1, wanted, 1, 1));
        const auto ids = generator.generate_categories();
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(wanted));
        EXPECT_EQ(generator.generated_counts["categories"], wanted);

        const auto names = rows("SELECT name FROM categories WHERE id > 6 ORDER BY id");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(wanted));
        // A multiset keeps duplicates, and erasing by iterator removes a single copy. A listed
        // name drawn twice would therefore stay behind and fail the suffix pattern below.
        std::multiset<std::string> remaining(names.begin(), names.end());
        std::size_t listed_found = 0;
        for (const auto& listed : listed_names) {
            if (auto it = remaining.find(listed); it != remaining.end()) {
                remaining.erase(it);
                ++listed_found;
            }
        }
        // Expected matches are 12, 50 and 50 for the three sizes: suffixed names may appear only
        // after the whole list has been used.
        EXPECT_EQ(listed_found, static_cast<std::size_t>(std::min(wanted, 50)));
        for (const auto& name : remaining) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(name, match, suffixed)) << name;
            EXPECT_TRUE(first_ten.count(match[1].str())) << name;
        }
        if (wanted == 50) {
            EXPECT_NE(names, listed_names) << "the places come in random order";
        }
    }
}

// Runs the steps one by one instead of generate_all(), whose closing overdue update would change
// the statuses before the drawing rules could be checked. People and categories come first because
// the tasks refer to their ids.
TEST_F(DemoGeneratorTest, TaskRowsFollowTheDrawingRules) {
    DemoDataGenerator generator("lumiro.db", &out, sized(10, 8, 1, 2000, 11));
    const auto people = generator.generate_people();
    const auto categories = generator.generate_categories();
    generator.generate_tasks(categories, people);
    EXPECT_EQ(generator.generated_counts["tasks"], 2000);

    const auto tasks = rows(
        "SELECT title, description, due_date, priority, status, category_id, person_id, is_recurring, "
        "recurrence_rule, recurrence_interval, created_at, updated_at, completed_at FROM tasks ORDER BY id");
    ASSERT_EQ(tasks.size(), 2000u);
    // The pinned clock stands at noon, so creation times differ in their date but share the time
    // 12:00:00; six fractional digits are required.
    const std::regex created_form(R"(\d{4}-\d\d-\d\dT12:00:00\.\d{6})");
    const std::set<std::string> rules = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    std::map<std::string, int> tally;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Cuts the row to 120 characters, since a long title or description would otherwise flood
        // the failure message.
        SCOPED_TRACE(tasks[i].substr(0, 120));
        const auto f = split(tasks[i]);
        ASSERT_EQ(f.size(), 13u);
        // std::tie makes references to the elements of f, so these names are aliases, not copies,
        // and f must stay unchanged while they are in use.
        const auto& [title, description, due, priority, status] = std::tie(f[0], f[1], f[2], f[3], f[4]);

        const auto numbered = " #" + std::to_string(i + 1);
        std::string base;
        // A long title is a listed title, " - " and a run of 300 to 1000 X characters, so it
        // always exceeds 300. It carries no number, but it still uses one up: the next row is
        // again checked against its own position.
        if (title.size() > 300) {
            ++tally["long title"];
            const auto dash = title.find(" - ");
            ASSERT_NE(dash, std::string::npos);
            base = title.substr(0, dash);
            const auto run = title.substr(dash + 3);
            EXPECT_TRUE(run.size() >= 300 && run.size() <= 1000 &&
                        run.find_first_not_of('X') == std::string::npos);
            EXPECT_EQ(title.find(" #"), std::string::npos);
        } else {
            ASSERT_TRUE(title.ends_with(numbered));
            base = title.substr(0, title.size() - numbered.size());
        }
        EXPECT_TRUE(is_task_title(base)) << base;

        if (description.starts_with("Detaljan opis zadatka. ")) {
            ++tally["long description"];
            // The phrase is 23 bytes long, so a text of 1150 bytes counts as 50 repeats. The
            // division rounds down, so a text that lost its last byte would count one repeat
            // fewer.
            const auto repeats = description.size() / std::string("Detaljan opis zadatka. ").size();
            EXPECT_TRUE(repeats >= 50 && repeats <= 200);
        } else {
            EXPECT_EQ(description,
                      "Opis zadatka " + base + ". Detaljne instrukcije i napomene za izvršenje.");
        }

        if (due == "NULL") {
            ++tally["no due date"];
            if (status == "OVERDUE") ++tally["overdue without due date"];
        } else {
            EXPECT_TRUE(due >= day(-90) && due <= day(30)) << due;
            if (due < day(0)) {
                // A task already past its due date is drawn as open or overdue, never as done.
                EXPECT_NE(status, "DONE");
            }
        }
        ++tally[priority];
        if (f[5] == "NULL") {
            ++tally["no category"];
        } else {
            // The id must be one that the generation step returned; this catches references to the
            // default categories as well as to ids that do not exist.
            EXPECT_TRUE(std::find(categories.begin(), categories.end(), std::stoll(f[5])) !=
                        categories.end());
        }
        if (f[6] == "NULL") {
            ++tally["no person"];
        } else {
            EXPECT_TRUE(std::find(people.begin(), people.end(), std::stoll(f[6])) != people.end());
        }

        if (f[7] == "1") {
            ++tally["recurring"];
            EXPECT_TRUE(rules.count(f[8]));
            // The values are compared as text, where "10" lies between "1" and "4". The length
            // check is what excludes such numbers.
            EXPECT_TRUE(f[9] >= "1" && f[9] <= "4" && f[9].size() == 1);
        } else {
            EXPECT_EQ(f[7] + "|" + f[8] + "|" + f[9], "0|NULL|NULL");
        }

        ASSERT_TRUE(std::regex_match(f[10], created_form)) << f[10];
        const auto created_day = f[10].substr(0, 10);
        EXPECT_TRUE(created_day >= day(-365) && created_day <= day(0)) << f[10];
        EXPECT_NE(f[11], "NULL");

        // Completion depends on the status: a task that is not done has no completion date. A done
        // task with a due date was completed at most five days before it, so a due date of
        // 2026-03-22 allows 2026-03-17 to 2026-03-22. Without a due date the range is the last 30
        // days.
        if (status != "DONE") {
            EXPECT_EQ(f[12], "NULL");
        } else if (due != "NULL") {
            const auto due_date = *read_iso_date(due);
            EXPECT_TRUE(f[12] >= format_date(add_days(due_date, -5)) && f[12] <= due) << f[12];
        } else {
            EXPECT_TRUE(f[12] >= day(-30) && f[12] <= day(0)) << f[12];
        }
    }
    // Loose shares: about 3 % long titles, long descriptions and no due date,
    // 2 % without category or person, 20-30 % recurring, 20/60/20 priorities.
    const auto between = [&](const char* key, int low, int high) {
        // Looking up a key that was never counted yields 0, so a rule that never took effect fails
        // its lower bound.
        EXPECT_TRUE(tally[key] >= low && tally[key] <= high) << key << ": " << tally[key];
    };
    // Of 2000 tasks, 3 % is about 60 and 2 % about 40, and the bands are wide around these
    // figures.
    between("long title", 25, 100);
    between("long description", 25, 100);
    between("no due date", 25, 100);
    between("no category", 12, 75);
    between("no person", 12, 75);
    // The recurring share is itself drawn per generator, so 400 to 600 tasks are normal; the band
    // adds 70 on either side.
    between("recurring", 330, 670);
    between("HIGH", 330, 470);
    between("NORMAL", 1100, 1300);
    between("LOW", 330, 470);
    // About 60 tasks have no due date and roughly a fifth of those are drawn as overdue, which
    // gives around 12.
    between("overdue without due date", 1, 40);
}

TEST_F(DemoGeneratorTest, AfterGenerateAllEveryPastDueTaskIsOverdue) {
    DemoDataGenerator generator("lumiro.db", &out, sized(5, 5, 5, 800, 5));
    generator.generate_all();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM tasks WHERE due_date < '2026-03-10' AND status <> 'OVERDUE'"),
              std::vector<std::string>{"0"});
    // Without at least one past due task, the zero count above would prove nothing.
    EXPECT_GT(std::stoll(rows("SELECT COUNT(*) FROM tasks WHERE due_date < '2026-03-10'").at(0)), 0);
    // Tasks without a due date keep what was drawn for them.
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT status) FROM tasks WHERE due_date IS NULL"),
              std::vector<std::string>{"3"});
}

TEST_F(DemoGeneratorTest, DueDatesFallIntoTheirBucketsInTheTabledShares) {
    // Calls the drawing function directly, so the table sizes do not matter and are kept at one.
    DemoDataGenerator generator("lumiro.db", &out, sized(1, 1, 1, 1, 99));
    const int draws = 20000;
    std::map<std::string, int> bucket;
    std::map<std::string, std::pair<int, int>> offsets;  // smallest and largest distance from today
    for (int i = 0; i < draws; ++i) {
        const auto due = generator.get_due_date();
        if (!due) {
            ++bucket["none"];
            continue;
        }
        // Converting both dates to sys_days gives a plain day count across month and year ends;
        // the result is negative for past dates.
        const auto days = static_cast<int>(
            (std::chrono::sys_days{*read_iso_date(*due)} - std::chrono::sys_days{Date{2026y / 3 / 10}})
                .count());
        const std::string name = days < 0 ? "past" : days == 0 ? "today" : days <= 7 ? "next 7" : "next 30";
        ++bucket[name];
        // try_emplace stores the distance as both minimum and maximum on the first hit and leaves
        // an existing entry alone. The two lines after it then widen the range in either case.
        auto [it, fresh] = offsets.try_emplace(name, days, days);
        it->second.first = std::min(it->second.first, days);
        it->second.second = std::max(it->second.second, days);
    }
    const std::map<std::string, double> expected = {
        {"none", 0.03}, {"past", 0.12}, {"today", 0.25}, {"next 7", 0.35}, {"next 30", 0.25}};
    for (const auto& [name, share] : expected) {
        // For a share of 0.35, 20000 draws have a standard deviation of about 0.0034, so a
        // tolerance of 0.015 leaves more than four of them. The 3 % share varies less and gets a
        // narrower band.
        EXPECT_NEAR(bucket[name] / double(draws), share, share < 0.1 ? 0.01 : 0.015) << name;
    }
    // The limits must actually be reached, not merely respected. The past bucket gets about 2400
    // draws for 90 possible days, some 27 per day if they are spread evenly.
    EXPECT_EQ(offsets["past"], std::make_pair(-90, -1));
    EXPECT_EQ(offsets["next 7"], std::make_pair(1, 7));
    EXPECT_EQ(offsets["next 30"], std::make_pair(8, 30));
}

TEST_F(DemoGeneratorTest, StatusWeightsDependOnTheDueDate) {
    DemoDataGenerator generator("lumiro.db", &out, sized(1, 1, 1, 1, 123));
    struct Case {
        std::optional<std::string> due;
        double open, done, overdue;
    };
    // From today on, OVERDUE is ruled out and the other two weights are scaled up to fill its
    // place: 0.55 / 0.80 = 0.6875 and 0.25 / 0.80 = 0.3125. Yesterday and 90 days ago share the
    // same weights, so how long a task is late makes no difference.
    const Case cases[] = {
        {std::nullopt, 0.55, 0.25, 0.20}, {day(-1), 0.20, 0.0, 0.80},     {day(-90), 0.20, 0.0, 0.80},
        {day(0), 0.6875, 0.3125, 0.0},    {day(12), 0.6875, 0.3125, 0.0},
    };
    const int draws = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due.value_or("no due date"));
        std::map<std::string, int> seen;
        for (int i = 0; i < draws; ++i) ++seen[generator.get_status(c.due)];
        // The three known statuses account for all draws, so no fourth value can occur.
        EXPECT_EQ(seen["OPEN"] + seen["DONE"] + seen["OVERDUE"], draws);
        const std::pair<const char*, double> shares[] = {
            {"OPEN", c.open}, {"DONE", c.done}, {"OVERDUE", c.overdue}};
        for (const auto& [status, share] : shares) {
            if (share == 0.0) {
                // An excluded status is checked exactly, because the tolerance of 0.02 would let
                // up to 400 wrong draws pass.
                EXPECT_EQ(seen[status], 0) << status;
            } else {
                EXPECT_NEAR(seen[status] / double(draws), share, 0.02) << status;
            }
        }
    }
}

// Both generators use the same seed and the same file; the inner scopes close the first one before
// the second opens. The returned counts cover one run, the table counts both.
TEST_F(DemoGeneratorTest, SecondRunAddsASecondSet) {
    std::map<std::string, std::int64_t> first, second;
    {
        DemoDataGenerator generator("lumiro.db", &out, sized(3, 4, 5, 30, 1));
        first = generator.generate_all();
    }
    {
        DemoDataGenerator generator("lumiro.db", &out, sized(2, 3, 4, 20, 1));
        second = generator.generate_all();
    }
    EXPECT_EQ(second, (std::map<std::string, std::int64_t>{
                          {"categories", 3}, {"people", 2}, {"tasks", 20}, {"templates", 4}}));
    EXPECT_EQ(count("people"), 5);
    // The six defaults are inserted once, not per run; the rest are the 4 and 3 requested
    // categories.
    EXPECT_EQ(count("categories"), 6 + 7);
    EXPECT_EQ(count("templates"), 9);
    EXPECT_EQ(count("tasks"), 50);
    // Numbering starts again, so titles repeat instead of being merged.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM templates WHERE title LIKE '% #1'"), std::vector<std::string>{"2"});
}

TEST_F(DemoGeneratorTest, FailingStepRollsBackItsRowsAndStopsTheRun) {
    DemoDataGenerator generator("lumiro.db", &out, sized(4, 5, 6, 10, 3));
    // The trigger is added after construction, which has already created the templates table. It
    // lets two templates in and refuses the third, so the step fails with rows already inserted.
    generator.db.get_connection().exec(
        "CREATE TRIGGER refuse_templates BEFORE INSERT ON templates "
        "WHEN (SELECT COUNT(*) FROM templates) >= 2 BEGIN SELECT RAISE(ABORT, 'no third template'); END");
    try {
        generator.generate_all();
        // This records a failure without throwing, so the handler below cannot mistake it for the
        // expected error.
        ADD_FAILURE() << "the refused insert went unnoticed";
    } catch (const Error& failure) {
        EXPECT_NE(std::string(failure.what()).find("no third template"), std::string::npos) << failure.what();
    }
    // Each step is kept or undone as a whole. RAISE(ABORT) by itself undoes just the refused
    // insert, so the zero templates show that the generator rolled back the two earlier ones,
    // while people and categories stay committed.
    EXPECT_EQ(count("people"), 4);
    EXPECT_EQ(count("categories"), 6 + 5);
    EXPECT_EQ(count("templates"), 0);
    EXPECT_EQ(count("tasks"), 0);
    const auto text = out.str();
    EXPECT_TRUE(text.ends_with("   ✓ Generated 5 categories\n\n3. Generating templates...\n")) << text;
}

TEST_F(DemoGeneratorTest, OutputLineByLine) {
    // With 1001 tasks the progress line is due twice, at 500 and at 1000, and the remaining task
    // must not add a third.
    DemoDataGenerator generator("lumiro.db", &out, sized(2, 3, 2, 1001, 8));
    generator.generate_all();
    const std::vector<std::string> expected = {RULE,
                                               "Lumiro - Demo Data Generator",
                                               RULE,
                                               "",
                                               "Dataset Configuration:",
                                               "  People: 2",
                                               "  Categories: 3",
                                               "  Templates: 2",
                                               "  Tasks: 1001",
                                               "",
                                               "Starting generation...",
                                               "",
                                               "",
                                               "1. Generating people...",
                                               "   ✓ Generated 2 people",
                                               "",
                                               "2. Generating categories...",
                                               "   ✓ Generated 3 categories",
                                               "",
                                               "3. Generating templates...",
                                               "   ✓ Generated 2 templates",
                                               "",
                                               "4. Generating tasks...",
                                               "Generated 500/1001 tasks...",
                                               "Generated 1000/1001 tasks...",
                                               "   ✓ Generated 1001 tasks",
                                               "",
                                               "5. Running overdue status update...",
                                               "   ✓ Overdue status updated",
                                               "",
                                               RULE,
                                               "Generation Complete!",
                                               RULE,
                                               "",
                                               "Summary:",
                                               "  People: 2",
                                               "  Categories: 3",
                                               "  Templates: 2",
                                               "  Tasks: 1001",
                                               "",
                                               ""};
    std::string joined;
    for (const auto& line : expected) joined += line + "\n";
    EXPECT_EQ(out.str(), joined);
}

// Every write fails; with exceptions switched on, every write also throws.
struct FailingBuffer : std::streambuf {
    // The buffer has no put area, so each character reaches overflow(), and returning eof reports
    // the write as failed.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(DemoGeneratorTest, BrokenOutputDoesNotStopTheGeneration) {
    FailingBuffer failing;
    std::ostream throwing(&failing);
    // Exceptions are enabled while the stream is still good, so this line itself does not throw;
    // the first failed write does. The stream without a buffer is in a bad state from the start
    // and drops its output silently.
    throwing.exceptions(std::ios::badbit | std::ios::failbit);
    std::ostream without_buffer(nullptr);
    std::int64_t expected_tasks = 0;
    for (std::ostream* stream : {&throwing, &without_buffer}) {
        // 501 tasks are just enough to pass the progress message at 500, so a write also fails in
        // the middle of the task step. Both rounds share one file, so the total grows from 501 to
        // 1002.
        DemoDataGenerator generator("lumiro.db", stream, sized(2, 2, 2, 501, 4));
        EXPECT_EQ(generator.generate_all()["tasks"], 501);
        expected_tasks += 501;
        EXPECT_EQ(count("tasks"), expected_tasks);
    }
}

TEST(DemoCommand, HelpAndUnknownArgumentsPrintTheUsageAndWriteNothing) {
    TempWorkdir dir;
    const struct {
        std::vector<std::string> arguments;
        std::optional<int> status;
        bool usage_on_out;
    } cases[] = {
        {{}, std::nullopt, false},       {{"--help"}, 0, true},  {{"--halp"}, 2, false},
        {{"--help", "extra"}, 2, false}, {{"300000"}, 2, false},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        // No status means that the command should go on and generate; 0 and 2 are exit statuses to
        // stop with. Help counts only as the sole argument, and with anything else the usage goes
        // to the error stream.
        EXPECT_EQ(demo_arguments(c.arguments, out, err), c.status);
        if (!c.status) continue;
        // Binding the temporary string to a const reference keeps it alive until the end of this
        // round.
        const std::string& usage = c.usage_on_out ? out.str() : err.str();
        EXPECT_NE(usage.find("Usage: lumiro-demo"), std::string::npos);
        EXPECT_EQ((c.usage_on_out ? err : out).str(), "");
    }
    EXPECT_FALSE(std::filesystem::exists("lumiro.db"));
}

// demo_main works on "lumiro.db" in the working folder and draws real sizes.
enum class Before { no_file, empty_store, one_task };

void prepare(Before before) {
    if (before == Before::no_file) return;
    // Opening the store is enough to create it, so the empty store differs from the first state by
    // an existing file without tasks. The connection closes on return, before demo_main opens the
    // same file.
    Database db;
    if (before == Before::one_task) db.add_task({.title = "postojeći"});
}

TEST(DemoMain, AsksOrAutoConfirmsWhenTasksExist) {
    const std::string question = "Database already has 1 tasks. This will ADD more data.\n";
    struct Case {
        Before before;
        bool interactive;
        std::string input;
        bool generates;
        std::string first_lines;
    };
    // The question appears only if tasks exist; with an empty store an "n" on the input is never
    // asked for. The whole line must be "y" or "Y": "yes" and " y" cancel. Without interaction the
    // input is ignored and generation goes ahead.
    const Case cases[] = {
        {Before::no_file, true, "", true, ""},
        {Before::empty_store, true, "n\n", true, ""},
        {Before::one_task, false, "n\n", true, question + "Auto-confirming (non-interactive mode)...\n"},
        {Before::one_task, true, "n\n", false, question + "Continue? (y/n): Cancelled.\n"},
        {Before::one_task, true, "yes\n", false, question + "Continue? (y/n): Cancelled.\n"},
        {Before::one_task, true, "\n", false, question + "Continue? (y/n): Cancelled.\n"},
        {Before::one_task, true, " y\n", false, question + "Continue? (y/n): Cancelled.\n"},
        {Before::one_task, true, "", false, question + "Continue? (y/n): Cancelled.\n"},
        {Before::one_task, true, "Y\n", true, question + "Continue? (y/n): "},
        {Before::one_task, true, "y\n", true, question + "Continue? (y/n): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.before) << " interactive " << c.interactive
                                          << " answer '" << c.input << "'");
        TempWorkdir dir;
        prepare(c.before);
        std::istringstream in(c.input);
        std::ostringstream out, err;
        // Cancelling is a normal outcome and also returns 0, so the text and the task count have
        // to tell the two apart.
        EXPECT_EQ(demo_main(in, c.interactive, out, err), 0);
        EXPECT_EQ(err.str(), "");
        const auto text = out.str();
        const std::int64_t before_tasks = c.before == Before::one_task ? 1 : 0;
        if (!c.generates) {
            EXPECT_EQ(text, c.first_lines);
            EXPECT_EQ(count("tasks"), before_tasks);
            continue;
        }
        EXPECT_TRUE(text.starts_with(c.first_lines + RULE + "\nLumiro - Demo Data Generator\n")) << text;
        EXPECT_TRUE(
            text.ends_with("\n\n\n\nDemo data generation completed successfully!\n"
                           "You can now test the application with realistic data.\n"));
        // Subtracts the task that was there before, since generation adds to existing data. The
        // summary must name this difference, not the total in the table.
        const auto added = count("tasks") - before_tasks;
        EXPECT_TRUE(added >= 1500 && added <= 3000) << added;
        EXPECT_NE(text.find("  Tasks: " + std::to_string(added) + "\n"), std::string::npos);
    }
}

TEST(DemoMain, FailureEndsWithNonZeroStatusAndTheMessage) {
    struct Case {
        const char* name;
        void (*setup)();
        const char* cause;
    };
    const Case cases[] = {
        // The task check cannot read it and is skipped; opening the store fails.
        {"database path is a folder", [] { std::filesystem::create_directory("lumiro.db"); }, ""},
        {"tasks refused half-way",
         [] {
             // The trigger refuses the 700th task. That lies after the progress message at 500 and
             // below the minimum size of 1500, so the failure comes half-way whatever size is
             // drawn.
             Database db;
             db.get_connection().exec(
                 "CREATE TRIGGER refuse_tasks BEFORE INSERT ON tasks WHEN (SELECT COUNT(*) FROM tasks) >= "
                 "699 "
                 "BEGIN SELECT RAISE(ABORT, 'tasks refused'); END");
         },
         "tasks refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkdir dir;
        c.setup();
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_NE(demo_main(in, false, out, err), 0);
        EXPECT_TRUE(err.str().starts_with("Demo data generation failed: ")) << err.str();
        EXPECT_NE(err.str().find(c.cause), std::string::npos) << err.str();
        // Requires more than the prefix and a line end, so a failure reported without a reason
        // does not pass.
        EXPECT_GT(err.str().size(), std::string("Demo data generation failed: \n").size());
        EXPECT_EQ(out.str().find("completed successfully"), std::string::npos);
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        if (std::string(c.cause) == "tasks refused") {
            // The 699 accepted tasks are rolled back even though progress was already reported for
            // 500 of them, while the earlier steps keep their rows. The last check shows that the
            // overdue update was never reached.
            EXPECT_EQ(count("tasks"), 0);
            EXPECT_GE(count("people"), 40);
            EXPECT_GE(count("templates"), 150);
            EXPECT_NE(out.str().find("Generated 500/"), std::string::npos);
            EXPECT_EQ(out.str().find("tasks\n\n5. Running"), std::string::npos);
        }
    }
}

enum class Stdout { closed, broken_pipe };

// Starts the real program in the working folder with input from /dev/null;
// returns the raw wait status.
int run_demo_program(Stdout mode) {
    // The value -1 marks descriptors that were never opened, so the cleanup after the fork can
    // skip them when no pipe is used.
    int pipe_ends[2] = {-1, -1};
    if (mode == Stdout::broken_pipe) {
        if (pipe(pipe_ends) != 0) return -1;
        // Closed before the fork, so neither process holds a read end. Writing to the pipe then
        // raises SIGPIPE, or fails with EPIPE where that signal is ignored.
        close(pipe_ends[0]);  // nobody will ever read
    }
    const pid_t child = fork();
    if (child == 0) {
        // Whatever the test process ignores, the program must cope with the default.
        signal(SIGPIPE, SIG_DFL);
        // Input from /dev/null ends at once and is not a terminal, so the program cannot wait for
        // an answer.
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        if (mode == Stdout::closed) {
            // This frees descriptor 1, and the system hands out the lowest free number next. A
            // file the program opens, even its database, could receive it and then collect the
            // text meant for standard output.
            close(STDOUT_FILENO);
        } else {
            dup2(pipe_ends[1], STDOUT_FILENO);
            close(pipe_ends[1]);
        }
        // The list of arguments must end with a null pointer, and the cast is needed because a
        // variadic call does not convert it. On success execl does not return.
        execl(LUMIRO_DEMO_EXE, LUMIRO_DEMO_EXE, static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit skips the exit handlers and
        // output buffers inherited from the test process, and 127 makes the status check fail.
        _exit(127);
    }
    if (pipe_ends[1] != -1) close(pipe_ends[1]);
    int status = -1;
    // The fork result is tested first, because waitpid(-1) would wait for any child. The returned
    // -1 does not count as a normal exit, so the caller's WIFEXITED check fails.
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return status;
}

TEST(DemoProgram, FillsTheDatabaseWithoutAnyoneReadingItsOutput) {
    for (const Stdout mode : {Stdout::closed, Stdout::broken_pipe}) {
        SCOPED_TRACE(mode == Stdout::closed ? "standard output closed" : "standard output a broken pipe");
        TempWorkdir dir;
        const int status = run_demo_program(mode);
        // Separates a normal exit from death by a signal, which is how an unhandled SIGPIPE would
        // show up. The exit status has a meaning only in the first case.
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const auto tasks = count("tasks");
        EXPECT_TRUE(tasks >= 1500 && tasks <= 3000) << tasks;
        EXPECT_TRUE(count("people") >= 40 && count("people") <= 80);
        EXPECT_TRUE(count("templates") >= 150 && count("templates") <= 300);
        // No progress text may have landed in the database file.
        EXPECT_EQ(Database().check_integrity(), std::make_pair(true, std::string("ok")));
    }
}

}  // namespace
}  // namespace lumiro
