/*
 * Fills a SQLite database with randomly made people, categories, templates and tasks for
 * demonstration. The constructor settles the dataset sizes and probability shares, then
 * generate_all runs the steps in order: the ids returned for people and categories are what
 * templates and tasks refer to, so those two come first. The steps draw from one shared random
 * engine, so adding, removing or reordering a draw changes what a given seed produces after it.
 * Each step commits its own transaction and adds to the shared counters used in the summary.
 * demo_main wraps this in a confirmation prompt and turns the outcome into an exit code.
 */
#include "core/store/demo_data_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <string_view>

#include "core/store/sqlite_db.h"
#include "core/store/task_columns.h"
#include "core/texts/terminal_text.h"

namespace lumiro {
namespace {

// The declared length of each word list has to match its entries: too many fail to compile, while
// too few leave empty names at the end that pick() could draw.
constexpr std::array<std::string_view, 32> FIRST_NAMES = {
    "Marko",   "Nikola",  "Stefan",  "Luka",   "Miloš",   "Đorđe",    "Aleksandar", "Nemanja",
    "Dušan",   "Vuk",     "Jovan",   "Petar",  "Milan",   "Dragan",   "Uroš",       "Bojan",
    "Ana",     "Jelena",  "Milica",  "Marija", "Jovana",  "Ivana",    "Tijana",     "Dragana",
    "Snežana", "Gordana", "Teodora", "Sanja",  "Mirjana", "Katarina", "Nataša",     "Ljiljana",
};

constexpr std::array<std::string_view, 22> LAST_NAMES = {
    "Jovanović", "Petrović",  "Nikolić",   "Marković", "Đorđević",  "Stojanović", "Ilić",     "Stanković",
    "Pavlović",  "Milošević", "Todorović", "Đukić",    "Kostić",    "Popović",    "Živković", "Lazić",
    "Ristić",    "Savić",     "Mitrović",  "Vasić",    "Obradović", "Tomić",
};

constexpr std::array<std::string_view, 7> AREAS = {
    "finansije", "pravne poslove", "HR", "IT", "prodaju", "marketing", "logistiku",
};

// Order matters here: generate_categories builds its extra names from the first ten entries, so
// moving an entry into or out of those places changes which bases it uses.
constexpr std::array<std::string_view, 50> CATEGORY_NAMES = {
    "Finansije & Porezi",
    "Hotel / Apartmani",
    "Ostalo",
    "Servisi",
    "Ugovori",
    "Zakonske",
    "Marketing",
    "Prodaja",
    "HR",
    "IT",
    "Logistika",
    "Kupovina",
    "Prodaja",
    "Reklamacija",
    "Održavanje",
    "Renovacija",
    "Planiranje",
    "Kontrola",
    "Revizija",
    "Pregled",
    "Plaćanje",
    "Naplata",
    "Fakturisanje",
    "Knjigovodstvo",
    "Poreska prijava",
    "Zakonski zahtevi",
    "Dokumentacija",
    "Arhiva",
    "Backup",
    "Bezbednost",
    "Kvalitet",
    "Certifikacija",
    "Obrazovanje",
    "Trening",
    "Razvoj",
    "Istraživanje",
    "Projekti",
    "Meetings",
    "Komunikacija",
    "PR",
    "Mediji",
    "Web",
    "Social Media",
    "Transport",
    "Skladište",
    "Inventar",
    "Nabavka",
    "Prodaja",
    "Usluge",
    "Podrška",
};

constexpr std::array<std::string_view, 27> TEMPLATE_TITLES = {
    "Mesečna poreska prijava",
    "Nedeljni izveštaj prodaje",
    "Dnevni backup baze",
    "Kvartalni pregled finansija",
    "Godišnja revizija",
    "Mesečno plaćanje računa",
    "Nedeljni sastanak tima",
    "Dnevna kontrola kvaliteta",
    "Mesečna inventura",
    "Kvartalni pregled ugovora",
    "Godišnja obuka zaposlenih",
    "Mesečni marketing plan",
    "Nedeljni pregled projekata",
    "Dnevna kontrola bezbednosti",
    "Mesečna fakturacija",
    "Kvartalni izveštaj performansi",
    "Godišnja strategija",
    "Mesečni pregled HR",
    "Nedeljna komunikacija sa klijentima",
    "Dnevna kontrola sistema",
    "Mesečna arhivacija",
    "Kvartalni pregled logistike",
    "Godišnja sertifikacija",
    "Mesečni pregled IT",
    "Nedeljni pregled prodaje",
    "Dnevna kontrola skladišta",
    "Mesečni pregled marketinga",
};

constexpr std::array<std::string_view, 33> TASK_TITLES = {
    "Pregled dokumentacije",
    "Priprema izveštaja",
    "Kontrola kvaliteta",
    "Plaćanje faktura",
    "Naplata računa",
    "Fakturisanje",
    "Knjigovodstvo",
    "Poreska prijava",
    "Zakonski zahtev",
    "Dokumentacija",
    "Arhiviranje",
    "Backup podataka",
    "Bezbednosna provera",
    "Kvalitet kontrola",
    "Certifikacija",
    "Obrazovanje",
    "Trening",
    "Razvoj",
    "Istraživanje",
    "Projekat",
    "Sastanak",
    "Komunikacija",
    "PR aktivnost",
    "Medijski kontakt",
    "Web update",
    "Social Media",
    "Transport",
    "Skladište",
    "Inventar",
    "Nabavka",
    "Prodaja",
    "Usluga",
    "Podrška",
};

constexpr std::array<std::string_view, 4> RULES = {RULE_DAILY, RULE_WEEKLY, RULE_MONTHLY, RULE_YEARLY};
constexpr std::array<std::string_view, 3> TEMPLATE_PRIORITIES = {PRIORITY_LOW, PRIORITY_NORMAL,
                                                                 PRIORITY_HIGH};

constexpr std::string_view CATEGORY_COLOR = "#4ECDC4";
constexpr std::string_view RULE_LINE = "============================================================";
// Chance that a task due before today is stored as overdue; the remaining 0.2 stay open. It
// replaces status_dist for those tasks.
constexpr double PAST_DUE_OVERDUE_SHARE = 0.8;
constexpr int PROGRESS_EVERY = 500;

// Both ends are included, and low must not exceed high. The distribution is built anew for each
// call, so the engine holds the only state carried between draws.
template <typename Engine>
int uniform_int(Engine& engine, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
}

// The result is at least 0.0 and below 1.0, so testing it with `< share` succeeds with a
// probability of that share.
template <typename Engine>
double uniform_real(Engine& engine) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// The container must not be empty: size() - 1 would wrap round to the largest std::size_t and the
// index would run far out of range. Callers therefore test id lists first. The result is a
// reference into the container, so it lives no longer than the container does.
template <typename Engine, typename Container>
const auto& pick(Engine& engine, const Container& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(engine)];
}

// The local date and time `days_back` calendar days ago, to the microsecond.
std::string created_stamp(int days_back) {
    // Only the date moves back; the hour, minute and second stay those of the moment of the call.
    const std::tm parts = clock::local_time(clock::now());
    // std::tm counts years from 1900 and months from 0, hence the two corrections: tm_year 124 and
    // tm_mon 0 mean January 2024.
    const Date date = add_days(Date{std::chrono::year{parts.tm_year + 1900},
                                    std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                                    std::chrono::day{static_cast<unsigned>(parts.tm_mday)}},
                               -days_back);
    // The program's clock counts whole seconds; the fraction comes from the system clock.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The remainder keeps just the part below one second, 0 to 999999. The %06lld below pads it
    // with zeros, so 42 microseconds read .000042 and not .42.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() % 1000000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02d.%06lld", format_date(date).c_str(), parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<long long>(micros));
    return buffer;
}

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run
// and needs no generator object.
std::span<const std::string_view> DemoDataGenerator::category_names() {
    return CATEGORY_NAMES;
}

std::span<const std::string_view> DemoDataGenerator::task_titles() {
    return TASK_TITLES;
}

// `today` is read once here, so due dates and statuses agree on one day even when a run crosses
// midnight. A null `out` means std::cout; a stream that is passed in is kept by pointer and must
// outlive the generator.
DemoDataGenerator::DemoDataGenerator(const std::string& db_path, std::ostream* out,
                                     const DemoOverrides& overrides)
    : db(db_path),
      today(clock::today()),
      due_date_dist{{"past", 0.15}, {"today", 0.25}, {"next_7_days", 0.35}, {"next_30_days", 0.25}},
      status_dist{{std::string(STATUS_OPEN), 0.55},
                  {std::string(STATUS_DONE), 0.25},
                  {std::string(STATUS_OVERDUE), 0.20}},
      priority_dist{{std::string(PRIORITY_HIGH), 0.2},
                    {std::string(PRIORITY_NORMAL), 0.6},
                    {std::string(PRIORITY_LOW), 0.2}},
      edge_cases{{"no_due_date", 0.03}, {"long_text", 0.03}, {"no_category", 0.02}, {"no_person", 0.02}},
      generated_counts{{"people", 0}, {"categories", 0}, {"templates", 0}, {"tasks", 0}},
      out_(out ? out : &std::cout) {
    // A fixed seed repeats the same sequence of draws, but the stored dates still follow the
    // current day, and creation stamps follow the clock.
    if (overrides.seed) {
        random_.seed(*overrides.seed);
    } else {
        std::random_device entropy;
        std::seed_seq seeds{entropy(), entropy(), entropy(), entropy(),
                            entropy(), entropy(), entropy(), entropy()};
        random_.seed(seeds);
    }
    // Every size is drawn even when fixed, so a seed gives the same later draws either way.
    num_people = overrides.num_people.value_or(uniform_int(random_, 40, 80));
    num_categories = overrides.num_categories.value_or(uniform_int(random_, 30, 60));
    num_templates = overrides.num_templates.value_or(uniform_int(random_, 150, 300));
    num_tasks = overrides.num_tasks.value_or(uniform_int(random_, 1500, 3000));
    // A fraction despite its name: 0.2 to 0.3, compared directly with a uniform_real draw for each
    // task.
    recurring_percent = std::uniform_real_distribution<double>(0.2, 0.3)(random_);
}

// The catch matters only for streams set to throw; on others a failed write just sets the error
// state and later writes do nothing. Flushing each line shows progress at once even when output is
// buffered.
void DemoDataGenerator::_say(std::string_view line) {
    // Progress is a courtesy: a closed or failing output must not stop the generation.
    try {
        *out_ << line << '\n';
        out_->flush();
    } catch (const std::ios_base::failure&) {
    }
}

// Returns the new row ids in insertion order. A size of zero or less gives an empty list, which
// the later steps accept by leaving their person unset.
std::vector<std::int64_t> DemoDataGenerator::generate_people() {
    std::vector<std::int64_t> ids;
    sql::Connection connection = db.get_connection();
    // One transaction spans the loop, because SQLite would otherwise commit each insert
    // separately, which is much slower. The commit is reached only when all inserts have
    // succeeded.
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare("INSERT INTO people (name, note) VALUES (?, ?)");
    for (int i = 0; i < num_people; ++i) {
        std::string name(pick(random_, FIRST_NAMES));
        name += ' ';
        name += pick(random_, LAST_NAMES);
        const std::string note = "Odgovoran za " + std::string(pick(random_, AREAS));
        insert.bind(1, name).bind(2, note);
        insert.run();
        // SQLite rejects new bindings on a statement that has been stepped but not reset, so this
        // must come before the next pass binds its values.
        insert.reset();
        // The last row id belongs to the connection, so it has to be read from the inserting one,
        // before its next insert.
        ids.push_back(connection.last_insert_rowid());
        ++generated_counts["people"];
    }
    transaction.commit();
    return ids;
}

// Builds a pool of at least num_categories names, then takes a random selection from it. For 60,
// the 50 fixed names gain 10 such as "Servisi - 3"; for 30, the pool stays at 50 and 30 of them
// are used. Names are not compared with each other, so equal ones can both be chosen.
std::vector<std::int64_t> DemoDataGenerator::generate_categories() {
    std::vector<std::string> names(CATEGORY_NAMES.begin(), CATEGORY_NAMES.end());
    while (static_cast<int>(names.size()) < num_categories) {
        const std::string base = names[std::uniform_int_distribution<std::size_t>(0, 9)(random_)];
        names.push_back(base + " - " + std::to_string(uniform_int(random_, 1, 5)));
    }
    // Shuffling positions and cutting the list draws without replacement: each place in the pool
    // is used at most once.
    std::vector<std::size_t> places(names.size());
    std::iota(places.begin(), places.end(), std::size_t{0});
    std::shuffle(places.begin(), places.end(), random_);
    // The max() guards against a negative override. Cast straight to std::size_t, -1 would become
    // a huge number and min() would keep the whole pool instead of nothing.
    places.resize(std::min(places.size(), static_cast<std::size_t>(std::max(num_categories, 0))));

    std::vector<std::int64_t> ids;
    sql::Connection connection = db.get_connection();
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare("INSERT INTO categories (name, color) VALUES (?, ?)");
    for (const std::size_t place : places) {
        insert.bind(1, names[place]).bind(2, CATEGORY_COLOR);
        insert.run();
        insert.reset();
        ids.push_back(connection.last_insert_rowid());
        ++generated_counts["categories"];
    }
    transaction.commit();
    return ids;
}

// Either id list may be empty; the matching column is then left unset. The running number in the
// title keeps titles distinct within one call, though numbering starts at 1 again on the next.
std::vector<std::int64_t> DemoDataGenerator::generate_templates(const std::vector<std::int64_t>& category_ids,
                                                                const std::vector<std::int64_t>& people_ids) {
    std::vector<std::int64_t> ids;
    sql::Connection connection = db.get_connection();
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare(
        "INSERT INTO templates (title, category_id, description, priority, recurrence_rule, "
        "recurrence_interval, default_days_before_reminder, person_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= num_templates; ++i) {
        const std::string title = std::string(pick(random_, TEMPLATE_TITLES)) + " #" + std::to_string(i);
        std::optional<std::int64_t> category_id;
        if (!category_ids.empty()) category_id = pick(random_, category_ids);
        const std::string description = "Template opis za " + title + ". Detaljne instrukcije i napomene.";
        const std::string_view priority = pick(random_, TEMPLATE_PRIORITIES);
        const std::string_view rule = pick(random_, RULES);
        const int interval = uniform_int(random_, 1, 4);
        std::optional<std::int64_t> person_id;
        // About 70 percent of templates get a person. With no people the test stops early and
        // consumes no random number, so the draws that follow differ from those of a run that has
        // people.
        if (!people_ids.empty() && uniform_real(random_) > 0.3) person_id = pick(random_, people_ids);
        const int days_before = uniform_int(random_, 0, 7);

        insert.bind(1, title).bind(2, category_id).bind(3, description).bind(4, priority).bind(5, rule);
        insert.bind(6, interval).bind(7, days_before).bind(8, person_id);
        insert.run();
        insert.reset();
        ids.push_back(connection.last_insert_rowid());
        ++generated_counts["templates"];
    }
    transaction.commit();
    return ids;
}

// One draw decides the bucket and a second picks the day within it. With the default shares the
// limits are 0.15, 0.40 and 0.75: 0.02 gives no date, 0.10 a past one, 0.30 today, 0.60 one to
// seven days ahead and 0.90 eight to thirty.
std::optional<std::string> DemoDataGenerator::get_due_date() {
    const double r = uniform_real(random_);
    // The buckets are running sums of the shares; the no-due-date test on the
    // same number takes its share out of the past bucket.
    const double past = due_date_dist.at("past");
    const double on_today = past + due_date_dist.at("today");
    const double next_week = on_today + due_date_dist.at("next_7_days");
    // This test has to precede the past bucket, whose range also starts at 0. With the defaults, 3
    // percent get no date and 12 percent, not 15, fall in the past.
    if (r < edge_cases.at("no_due_date")) return std::nullopt;
    if (r < past) return format_date(add_days(today, -uniform_int(random_, 1, 90)));
    if (r < on_today) return format_date(today);
    if (r < next_week) return format_date(add_days(today, uniform_int(random_, 1, 7)));
    // Takes whatever the earlier limits leave over, so the next_30_days share is not read:
    // changing another share changes this one. Starting at day 8 avoids overlap with the previous
    // bucket.
    return format_date(add_days(today, uniform_int(random_, 8, 30)));
}

std::string DemoDataGenerator::get_status(const std::optional<std::string>& due_date) {
    const double open = status_dist.at(std::string(STATUS_OPEN));
    const double done = status_dist.at(std::string(STATUS_DONE));
    // Without a due date there is nothing to contradict, so all three statuses are possible. The
    // weights must stand in the same order as `codes`, since the draw yields an index into it.
    if (!due_date) {
        const double overdue = status_dist.at(std::string(STATUS_OVERDUE));
        static constexpr std::array<std::string_view, 3> codes = {STATUS_OPEN, STATUS_DONE, STATUS_OVERDUE};
        return std::string(codes[std::discrete_distribution<std::size_t>({open, done, overdue})(random_)]);
    }
    // A task due in the past was never finished, so it is never DONE.
    if (*due_date < format_date(today)) {
        return std::string(uniform_real(random_) < PAST_DUE_OVERDUE_SHARE ? STATUS_OVERDUE : STATUS_OPEN);
    }
    // The distribution divides each weight by their sum, so leaving out the overdue share needs no
    // correction: 0.55 and 0.25 become 0.6875 open and 0.3125 done.
    return std::string(std::discrete_distribution<int>({open, done})(random_) == 0 ? STATUS_OPEN
                                                                                   : STATUS_DONE);
}

// Makes each task from independent draws, except that the status follows from the due date and the
// completion date from both. Rows become permanent together at the final commit, so progress lines
// appear before anything is stored.
void DemoDataGenerator::generate_tasks(const std::vector<std::int64_t>& category_ids,
                                       const std::vector<std::int64_t>& people_ids) {
    static constexpr std::array<std::string_view, 3> priorities = {PRIORITY_LOW, PRIORITY_NORMAL,
                                                                   PRIORITY_HIGH};
    // The weights follow the order of `priorities`, because the drawn number is used as an index
    // into it; reorder both or neither.
    std::discrete_distribution<std::size_t> priority_choice({priority_dist.at(std::string(PRIORITY_LOW)),
                                                             priority_dist.at(std::string(PRIORITY_NORMAL)),
                                                             priority_dist.at(std::string(PRIORITY_HIGH))});

    sql::Connection connection = db.get_connection();
    sql::Transaction transaction(connection);
    // What a server could hold of a task, and when it was made; the change time stays the store's.
    const int synced = rows::task_column_number(rows::kSynced);
    // The statement text and the bind calls below work from the same column groups, so they must
    // name the same groups in the same order. The second group's numbered parameters start just
    // after the first: with 10 synced columns it would begin at ?11.
    sql::Statement insert = connection.prepare(
        "INSERT INTO tasks (" + rows::task_column_text(rows::kSynced, "{}", ", ") + ", " +
        rows::task_column_text(rows::kStamped, "{}", ", ", rows::kTouched) + ") VALUES (" +
        rows::task_column_text(rows::kSynced, "?#", ", ") + ", " +
        rows::task_column_text(rows::kStamped, "?#", ", ", rows::kTouched, synced + 1) + ")");
    // One object serves all passes, so each field set below has to be assigned every time, even
    // when empty; a skipped assignment would carry over the previous task's value.
    Task row;
    for (int i = 1; i <= num_tasks; ++i) {
        const std::string base(pick(random_, TASK_TITLES));

        std::string title = base;
        // Title and description each make their own long-text draw, so at 0.03 both are long in
        // only about 9 tasks of 10,000. A long title gets 300 to 1000 filler characters in place
        // of its number.
        if (uniform_real(random_) < edge_cases.at("long_text")) {
            title += " - " + std::string(static_cast<std::size_t>(uniform_int(random_, 300, 1000)), 'X');
        } else {
            title += " #" + std::to_string(i);
        }

        std::string description;
        if (uniform_real(random_) < edge_cases.at("long_text")) {
            // The phrase has 23 characters, so the long description runs from 1,150 to 4,600.
            const int repeats = uniform_int(random_, 50, 200);
            for (int k = 0; k < repeats; ++k) description += "Detaljan opis zadatka. ";
        } else {
            description = "Opis zadatka " + base + ". Detaljne instrukcije i napomene za izvršenje.";
        }

        const std::optional<std::string> due_date = get_due_date();
        const std::string status = get_status(due_date);
        const std::string_view priority = priorities[priority_choice(random_)];

        std::optional<std::int64_t> category_id;
        // The draw stands before the emptiness test, so it is consumed even when there are no
        // categories. The person choice below works the same way.
        if (uniform_real(random_) > edge_cases.at("no_category") && !category_ids.empty()) {
            category_id = pick(random_, category_ids);
        }
        std::optional<std::int64_t> person_id;
        if (uniform_real(random_) > edge_cases.at("no_person") && !people_ids.empty()) {
            person_id = pick(random_, people_ids);
        }

        // Rule and interval are set together or not at all, so a task that does not recur has
        // neither.
        const bool recurring = uniform_real(random_) < recurring_percent;
        std::optional<std::string> rule;
        std::optional<std::int64_t> interval;
        if (recurring) {
            rule = std::string(pick(random_, RULES));
            interval = uniform_int(random_, 1, 4);
        }

        const std::string created_at = created_stamp(uniform_int(random_, 0, 365));

        std::optional<std::string> completed_at;
        if (status == STATUS_DONE) {
            if (due_date) {
                // Dereferencing the parsed date without a check relies on due_date having been
                // written by format_date a few lines earlier. The completion falls 0 to 5 days
                // before it.
                completed_at = format_date(add_days(*read_iso_date(*due_date), -uniform_int(random_, 0, 5)));
            } else {
                completed_at = format_date(add_days(today, -uniform_int(random_, 0, 30)));
            }
        }

        row.title = std::move(title);
        row.description = std::move(description);
        row.due_date = due_date;
        row.priority = std::string(priority);
        row.status = status;
        row.category_id = category_id;
        row.person_id = person_id;
        row.is_recurring = recurring ? 1 : 0;
        row.recurrence_rule = std::move(rule);
        row.recurrence_interval = interval;
        row.created_at = created_at;
        row.completed_at = std::move(completed_at);
        // The inner call runs first, binding the synced columns, and its result tells the outer
        // call where to continue. That position has to match the `synced + 1` numbering in the
        // SQL.
        rows::bind_task(insert, row, rows::kStamped, rows::bind_task(insert, row, rows::kSynced),
                        rows::kTouched);
        insert.run();
        insert.reset();
        ++generated_counts["tasks"];

        // Reports at multiples of 500 only: 1,700 tasks give lines at 500, 1000 and 1500, and the
        // full total comes from generate_all.
        if (i % PROGRESS_EVERY == 0) {
            _say("Generated " + std::to_string(i) + "/" + std::to_string(num_tasks) + " tasks...");
        }
    }
    transaction.commit();
}

// Because each step commits by itself, a failure in a later step leaves the rows of the earlier
// ones in the database. The counters are not cleared, so a second call on the same object adds
// more rows and reports the combined totals.
std::map<std::string, std::int64_t> DemoDataGenerator::generate_all() {
    _say(RULE_LINE);
    _say("Lumiro - Demo Data Generator");
    _say(RULE_LINE);
    _say("");
    _say("Dataset Configuration:");
    _say("  People: " + std::to_string(num_people));
    _say("  Categories: " + std::to_string(num_categories));
    _say("  Templates: " + std::to_string(num_templates));
    _say("  Tasks: " + std::to_string(num_tasks));
    _say("");
    _say("Starting generation...");
    _say("");
    _say("");

    _say("1. Generating people...");
    const std::vector<std::int64_t> people_ids = generate_people();
    _say("   ✓ Generated " + std::to_string(generated_counts["people"]) + " people");

    _say("");
    _say("2. Generating categories...");
    const std::vector<std::int64_t> category_ids = generate_categories();
    _say("   ✓ Generated " + std::to_string(generated_counts["categories"]) + " categories");

    _say("");
    _say("3. Generating templates...");
    // The returned ids are dropped, since tasks take no template reference.
    generate_templates(category_ids, people_ids);
    _say("   ✓ Generated " + std::to_string(generated_counts["templates"]) + " templates");

    _say("");
    _say("4. Generating tasks...");
    generate_tasks(category_ids, people_ids);
    _say("   ✓ Generated " + std::to_string(generated_counts["tasks"]) + " tasks");

    _say("");
    _say("5. Running overdue status update...");
    // Has to follow generate_tasks, whose commit makes the new rows visible to other connections.
    db.update_overdue_status();
    _say("   ✓ Overdue status updated");

    _say("");
    _say(RULE_LINE);
    _say("Generation Complete!");
    _say(RULE_LINE);
    _say("");
    _say("Summary:");
    _say("  People: " + std::to_string(generated_counts["people"]));
    _say("  Categories: " + std::to_string(generated_counts["categories"]));
    _say("  Templates: " + std::to_string(generated_counts["templates"]));
    _say("  Tasks: " + std::to_string(generated_counts["tasks"]));
    _say("");
    _say("");
    return generated_counts;
}

namespace {

// Any failure here (a file that is not a database, for one) is left to the
// generation itself to report.
std::optional<std::int64_t> count_existing_tasks(const std::string& path) {
    try {
        // SQLite by default creates a missing file when opening it, so existence is tested first:
        // merely asking for a count should not leave a new database behind.
        if (!std::filesystem::exists(path)) return std::nullopt;
        Database existing(path);
        sql::Connection connection = existing.get_connection();
        sql::Statement count = connection.prepare("SELECT COUNT(*) FROM tasks");
        if (!count.step()) return std::nullopt;
        return count.get_int(0);
    } catch (...) {
        return std::nullopt;
    }
}

// The flush matters most for the prompt written without a newline, which could otherwise sit in
// the buffer while the program waits for an answer.
void write_line(std::ostream& stream, std::string_view text, bool newline = true) {
    try {
        stream << text;
        if (newline) stream << '\n';
        stream.flush();
    } catch (const std::ios_base::failure&) {
    }
}

}  // namespace

// An empty result means there were no arguments and the caller may go on; a number is the exit
// code to finish with, 0 after help and 2 for a usage error. --help counts only as the sole
// argument.
std::optional<int> demo_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err) {
    if (arguments.empty()) return std::nullopt;
    const std::string usage =
        "Usage: lumiro-demo [--help]\n"
        "Adds demo people, categories, templates and 1,500-3,000 tasks to lumiro.db\n"
        "in the current directory, asking first when it already holds tasks.\n";
    if (arguments.size() == 1 && arguments.front() == "--help") {
        out << usage << std::flush;
        return 0;
    }
    err << "lumiro-demo: unknown argument: " << terminal_text(arguments.front()) << "\n"
        << usage << std::flush;
    return 2;
}

// Returns 0 on success and also when the user declines, 1 when generation fails. The database path
// is relative, so the current directory decides which file is filled.
int demo_main(std::istream& in, bool interactive, std::ostream& out, std::ostream& err) {
    const std::string path = "lumiro.db";
    // An absent count and a count of zero are treated alike: generation starts without a question.
    if (const auto existing = count_existing_tasks(path); existing && *existing > 0) {
        write_line(out,
                   "Database already has " + std::to_string(*existing) + " tasks. This will ADD more data.");
        if (!interactive) {
            write_line(out, "Auto-confirming (non-interactive mode)...");
        } else {
            write_line(out, "Continue? (y/n): ", false);
            std::string answer;
            // At end of input the answer is cleared and so counts as a refusal. Only a bare y or Y
            // goes ahead; "yes" or a y with a space beside it cancels.
            if (!std::getline(in, answer)) answer.clear();
            if (answer != "y" && answer != "Y") {
                write_line(out, "Cancelled.");
                return 0;
            }
        }
    }
    // The generator is constructed inside the try block, so errors from setting up the database
    // are reported the same way as errors from the inserts.
    try {
        DemoDataGenerator generator(path, &out);
        generator.generate_all();
    } catch (const std::exception& failure) {
        write_line(err, "Demo data generation failed: " + terminal_text(failure.what(), 1000));
        return 1;
    } catch (...) {
        write_line(err, "Demo data generation failed: unknown error");
        return 1;
    }
    write_line(out, "");
    write_line(out, "Demo data generation completed successfully!");
    write_line(out, "You can now test the application with realistic data.");
    return 0;
}

}  // namespace lumiro
