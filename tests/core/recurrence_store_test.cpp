/*
 * Checks how repeating tasks move on: completing one closes it and creates the next occurrence,
 * while skipping moves the same task to its next date. Both work out the date from the rule, the
 * interval and an optional detail text, and report through an outcome object whether the series
 * ended, the rule could not be read or no date exists. The tests compare that outcome with the
 * stored rows, the history and the number of change signals, since a refused step must leave all
 * three alone. The rest covers the list of finished occurrences, the detail's way through tasks
 * and templates, and opening a database made before the detail column existed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/logger.h"
#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

// Today is pinned to Tuesday 10 March 2026.
class RepeatRules : public StoreTest {
protected:
    void SetUp() override {
        // Connected without a receiver object, the lambda runs inside the emitting call, so the
        // counter can be read as soon as a store method returns. Adding a task may announce as
        // well, which is why the tests set it back to zero just before the step they measure.
        QObject::connect(&db.events(), &StoreEvents::changed, [this](DataKinds) { ++announced; });
    }

    std::int64_t add_recurring(const std::string& title, std::optional<std::string> due,
                               std::string_view rule, std::optional<std::string> detail,
                               std::int64_t interval = 1) {
        // Goes through add_task and so through its rules: an empty detail is stored as NULL, and
        // adding an equal task again returns the existing id. The category is fixed at 1 because
        // it is part of what ties a series together.
        return db.add_task({.title = title,
                            .due_date = std::move(due),
                            .category_id = 1,
                            .is_recurring = true,
                            .recurrence_rule = std::string(rule),
                            .recurrence_interval = interval,
                            .recurrence_detail = std::move(detail)});
    }

    std::vector<std::string> row(std::int64_t id, const std::string& columns) {
        // Gives one text for the row, with the columns joined by "|" and SQL NULL written as NULL;
        // the expected strings below are in that form.
        return texts("SELECT " + columns + " FROM tasks WHERE id = " + std::to_string(id));
    }

    std::vector<std::string> history(std::int64_t id) {
        std::vector<std::string> actions;
        for (const HistoryEntry& entry : db.get_task_history(id)) actions.push_back(entry.action);
        return actions;
    }

    int announced = 0;
};

TEST_F(RepeatRules, CompletionFollowsTheDetail) {
    // Sends the log to the test's own folder, because the warnings written on the way are counted
    // at the end.
    init_logger(dir.file("logs"));
    struct Case {
        const char* what;
        std::optional<std::string> due;
        std::string_view rule;
        std::optional<std::string> detail;
        // The next occurrence's due date and detail, or nothing when none is made.
        std::optional<std::string> next;
        // Not the opposite of having a next date: an hourly rule makes no next task either, but
        // its series does not count as ended, only as unreadable.
        bool ended = false;
        bool unreadable = false;
        // Marks a rule that can be read but matches no day, such as a sixth Monday of a month. It
        // is set together with ended, unlike an exhausted COUNT or a passed UNTIL, which set ended
        // alone.
        bool no_further_date = false;
    };
    // Some of the dates worked out: 31 May 2026 is a Sunday, so the last working day is the 29th.
    // With UNTIL=20260227 the next date, 28 February, is one day too late. 15 March is a Sunday
    // and shifts to Monday the 16th, and the 15 is written into the detail so that later dates do
    // not count from the 16th. BYSETPOS=2 picks by date and not by the order written: Monday 2,
    // Wednesday 4, Friday 6 March gives the 4th.
    const Case cases[] = {
        {"last working day, COUNT one less", "2026-04-30", RULE_MONTHLY,
         "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=3", "2026-05-29|BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=2"},
        {"COUNT=1 is the last", "2026-01-31", RULE_MONTHLY, "BYMONTHDAY=-1;COUNT=1", std::nullopt, true},
        {"UNTIL before the next date", "2026-01-31", RULE_MONTHLY, "BYMONTHDAY=-1;UNTIL=20260227",
         std::nullopt, true},
        {"a monthly shift keeps its day", "2026-02-15", RULE_MONTHLY, "X-SHIFT=NEXT",
         "2026-03-16|BYMONTHDAY=15;X-SHIFT=NEXT"},
        {"stored in its own form", "2026-01-31", RULE_MONTHLY, "bymonthday=-1;count=4",
         "2026-02-28|BYMONTHDAY=-1;COUNT=3"},
        {"undated counts from today", std::nullopt, RULE_MONTHLY, "BYMONTHDAY=-1",
         "2026-03-31|BYMONTHDAY=-1"},
        {"unreadable text falls back to every N and stays", "2026-01-31", RULE_MONTHLY, "BYMONTHDAY=banana",
         "2026-02-28|BYMONTHDAY=banana", false, true},
        {"a detail the frequency cannot take falls back", "2026-03-03", RULE_WEEKLY, "BYDAY=2TU",
         "2026-03-10|BYDAY=2TU", false, true},
        {"a week has no 366th Monday", "2026-03-03", RULE_WEEKLY, "BYDAY=MO;BYSETPOS=366", std::nullopt, true,
         false, true},
        {"a month has no sixth Monday", "2026-03-03", RULE_MONTHLY, "BYDAY=MO;BYSETPOS=6", std::nullopt, true,
         false, true},
        {"no 31st is a second Monday", "2026-03-03", RULE_MONTHLY, "BYMONTHDAY=31;BYDAY=2MO", std::nullopt,
         true, false, true},
        {"the second of a week's days", "2026-03-03", RULE_WEEKLY, "BYDAY=FR,MO,WE;BYSETPOS=2",
         "2026-03-04|BYDAY=FR,MO,WE;BYSETPOS=2"},
        {"an hourly rule makes no next one", "2026-03-03", "HOURLY", std::nullopt, std::nullopt, false, true},
        {"nor a secondly one with a detail", "2026-03-03", "SECONDLY", "BYMONTHDAY=3", std::nullopt, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The description doubles as the title, which lets the query further down find the tasks
        // of this case alone. It goes into SQL between quotes, so it must not contain one.
        const auto id = add_recurring(c.what, c.due, c.rule, c.detail);
        announced = 0;
        const CompletionOutcome outcome = db.complete_task(id);
        EXPECT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.series_ended, c.ended);
        EXPECT_EQ(outcome.unreadable_rule, c.unreadable);
        EXPECT_EQ(outcome.no_further_date, c.no_further_date);
        // One signal for the whole completion, even where it closes one task and inserts another.
        EXPECT_EQ(announced, 1);
        // Holds for every case, also those with an unreadable rule: the task at hand is finished
        // today whatever becomes of its series.
        EXPECT_EQ(row(id, "status, completed_at"), std::vector<std::string>{"DONE|2026-03-10"});
        EXPECT_EQ(history(id), (std::vector<std::string>{"created", "done"}));
        if (!c.next) {
            EXPECT_FALSE(outcome.next_id.has_value());
            EXPECT_FALSE(outcome.next_due.has_value());
            // Still a single task with this title, so the missing next_id does not hide a row that
            // was inserted after all.
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE title = '" + std::string(c.what) + "'"), 1);
            continue;
        }
        ASSERT_TRUE(outcome.next_id.has_value());
        // The expected text is "date|detail", and the first ten characters are the date.
        EXPECT_EQ(outcome.next_due, c.next->substr(0, 10));
        EXPECT_EQ(row(*outcome.next_id, "due_date, recurrence_detail, status, title, recurrence_rule"),
                  std::vector<std::string>{*c.next + "|OPEN|" + c.what + "|" + std::string(c.rule)});
        // The new occurrence starts its history with "regenerated" in place of "created", so the
        // two origins can be told apart.
        EXPECT_EQ(history(*outcome.next_id), std::vector<std::string>{"regenerated"});
    }
    // One line in the log for each rule that could not be followed.
    std::size_t lines = 0;
    const std::string log = dir.read("logs/app.log");
    for (std::size_t at = log.find("cannot be read"); at != std::string::npos;
         at = log.find("cannot be read", at + 1))
        ++lines;
    // Four cases have the unreadable flag: the two details that fall back to every N, and the
    // hourly and the secondly rule. The impossible but readable rules must not add to the count.
    EXPECT_EQ(lines, 4u) << log;
    EXPECT_NE(log.find("WARNING | Task "), std::string::npos) << log;
    EXPECT_NE(log.find("(FREQ=HOURLY); no next occurrence was made"), std::string::npos) << log;
}

// 9999-12-31 is the last date "YYYY-MM-DD" holds: a series may reach it, and
// only a step beyond it is refused, with nothing written.
TEST_F(RepeatRules, TheLastWritableDayIsADueDateAndTheDayAfterIsOutOfRange) {
    const struct {
        const char* due;
        std::string_view rule;
        const char* next;
    } cases[] = {
        {"9999-12-30", RULE_DAILY, "9999-12-31"},
        {"9999-12-24", RULE_WEEKLY, "9999-12-31"},
        {"9999-11-30", RULE_MONTHLY, "9999-12-30"},
        {"9998-12-31", RULE_YEARLY, "9999-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " from " + c.due);
        const auto id = add_recurring("zadnji", c.due, c.rule, std::nullopt);
        const CompletionOutcome outcome = db.complete_task(id);
        ASSERT_EQ(outcome.next_due, c.next);
        // Taken after the step that succeeds, so the comparison below covers just the refused
        // ones.
        const auto before = texts("SELECT * FROM tasks ORDER BY id");
        announced = 0;
        // The monthly case arrives at 30 December, not at the last day, and leaves this block out.
        if (std::string_view(c.next) == "9999-12-31") {
            // Completing and skipping are both tried on the same task, which works only because
            // the first refusal changed nothing.
            EXPECT_THROW(db.complete_task(*outcome.next_id), DateOutOfRangeError);
            EXPECT_THROW(db.skip_task(*outcome.next_id), DateOutOfRangeError);
            EXPECT_EQ(texts("SELECT * FROM tasks ORDER BY id"), before);
            EXPECT_EQ(announced, 0);
        }
        // The next case starts from an empty table; the title is the same in all of them.
        exec("DELETE FROM task_history; DELETE FROM tasks");
    }
}

TEST_F(RepeatRules, ADateBeyondReachFailsTheWholeCompletion) {
    const auto id = add_recurring("far", "2582-12-31", RULE_MONTHLY, "BYMONTHDAY=-1");
    announced = 0;
    // Written as try and catch instead of EXPECT_THROW because the message is checked too.
    // ADD_FAILURE reports the case in which nothing is thrown.
    try {
        db.complete_task(id);
        ADD_FAILURE() << "completed";
    } catch (const DateOutOfRangeError& failure) {
        EXPECT_STREQ(failure.what(), "Next due date is out of range");
    }
    // The task is neither closed nor given a "done" entry: finishing it and creating the next one
    // succeed or fail together, so a failure cannot end a series unnoticed.
    EXPECT_EQ(row(id, "status, completed_at"), std::vector<std::string>{"OPEN|NULL"});
    EXPECT_EQ(history(id), std::vector<std::string>{"created"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
    EXPECT_EQ(announced, 0);
}

TEST_F(RepeatRules, CompletingAMissingTaskWritesNothing) {
    // An unknown id is reported in the outcome and does not throw.
    const CompletionOutcome outcome = db.complete_task(404);
    EXPECT_FALSE(outcome.completed);
    EXPECT_FALSE(outcome.next_id.has_value());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_history"), 0);
}

TEST_F(RepeatRules, SkipMovesTheSameTaskToItsNextDate) {
    const auto id =
        add_recurring("Plata", "2026-04-30", RULE_MONTHLY, "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=3");
    // Pushed far into the past because the stored times count whole seconds: a skip within the
    // second of the insert would otherwise leave no visible difference.
    exec("UPDATE tasks SET updated_at = '2000-01-01 00:00:00'");
    announced = 0;
    const SkipOutcome outcome = db.skip_task(id);
    EXPECT_TRUE(outcome.moved);
    EXPECT_EQ(outcome.next_due, "2026-05-29");
    EXPECT_FALSE(outcome.series_ended);
    EXPECT_EQ(announced, 1);
    // The last column is a comparison done by SQLite, and its 1 means that the skip renewed
    // updated_at. The detail shows that a skip uses up one of COUNT just as a completion does,
    // from 3 to 2.
    EXPECT_EQ(
        row(id, "due_date, recurrence_detail, status, completed_at, updated_at > '2000-01-01 00:00:00'"),
        std::vector<std::string>{"2026-05-29|BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=2|OPEN|NULL|1"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
    EXPECT_EQ(history(id), (std::vector<std::string>{"created", "skipped"}));

    // The last of the series does not move.
    db.skip_task(id);
    // The skip just before moved the task to 30 June and left COUNT=1, which means that this date
    // is the last. The next attempt therefore reports the end of the series, announces nothing and
    // leaves the row as it is.
    announced = 0;
    const SkipOutcome last = db.skip_task(id);
    EXPECT_FALSE(last.moved);
    EXPECT_TRUE(last.series_ended);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(row(id, "due_date, recurrence_detail"),
              std::vector<std::string>{"2026-06-30|BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=1"});
}

TEST_F(RepeatRules, SkipKeepsTheStatusInStepWithTheNewDate) {
    // Due before the pinned 10 March, so add_task already stores it as OVERDUE.
    const auto id = add_recurring("Kasni", "2026-01-31", RULE_MONTHLY, std::nullopt);
    EXPECT_EQ(row(id, "status"), std::vector<std::string>{"OVERDUE"});
    EXPECT_EQ(db.skip_task(id).next_due, "2026-02-28");
    // 28 February is still in the past, so moving the date does not by itself make the task OPEN
    // again.
    EXPECT_EQ(row(id, "status"), std::vector<std::string>{"OVERDUE"});
    // The every-N rule as completion has it, month-end carry included.
    EXPECT_EQ(db.skip_task(id).next_due, "2026-03-28");
    // 28 March lies ahead, so the status goes back to OPEN. The day stays at 28 and does not
    // return to 31, because the plain rule counts from the current due date and has no record of
    // the first one.
    EXPECT_EQ(row(id, "status, recurrence_detail"), std::vector<std::string>{"OPEN|NULL"});
}

TEST_F(RepeatRules, WhatSkipLeavesWhereItIs) {
    const auto single = db.add_task({.title = "jednom", .due_date = "2026-04-01"});
    const auto done = add_recurring("gotovo", "2026-04-01", RULE_MONTHLY, "BYMONTHDAY=1");
    db.set_task_status(done, std::string(STATUS_DONE));
    const auto last = add_recurring("poslednji", "2026-04-01", RULE_MONTHLY, "BYMONTHDAY=1;COUNT=1");
    // The date after 1 April would be 1 May, one day past UNTIL.
    const auto ended = add_recurring("istekao", "2026-04-01", RULE_MONTHLY, "BYMONTHDAY=1;UNTIL=20260430");
    // A week has one Monday, so there is no second one to pick.
    const auto never = add_recurring("nikad", "2026-04-01", RULE_WEEKLY, "BYDAY=MO;BYSETPOS=2");
    const auto hourly = add_recurring("svaki sat", "2026-04-01", "MINUTELY", std::nullopt);
    // Only the three series that have run out set ended. A single, finished or missing task leaves
    // all flags down, so a caller learns from moved alone that nothing happened.
    const struct {
        const char* what;
        std::int64_t id;
        bool ended;
        bool no_further_date = false;
        bool unreadable = false;
    } cases[] = {
        {"not recurring", single, false},
        {"done", done, false},
        {"COUNT=1", last, true},
        {"UNTIL passed", ended, true},
        {"missing", 404, false},
        {"a rule that never occurs", never, true, true},
        {"a rule finer than a day", hourly, false, false, true},
    };
    // Whole tables are compared, so a refused skip may not even renew updated_at or add a history
    // entry.
    const auto tasks_before = texts("SELECT * FROM tasks ORDER BY id");
    const auto history_before = texts("SELECT * FROM task_history ORDER BY id");
    announced = 0;
    for (const auto& c : cases) {
        const SkipOutcome outcome = db.skip_task(c.id);
        EXPECT_FALSE(outcome.moved) << c.what;
        EXPECT_FALSE(outcome.next_due.has_value()) << c.what;
        EXPECT_EQ(outcome.series_ended, c.ended) << c.what;
        EXPECT_EQ(outcome.no_further_date, c.no_further_date) << c.what;
        EXPECT_EQ(outcome.unreadable_rule, c.unreadable) << c.what;
    }
    EXPECT_EQ(texts("SELECT * FROM tasks ORDER BY id"), tasks_before);
    EXPECT_EQ(texts("SELECT * FROM task_history ORDER BY id"), history_before);
    EXPECT_EQ(announced, 0);
}

TEST_F(RepeatRules, HistoryIsInLocalTimeOldestFirst) {
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string previous = getenv("TZ") ? getenv("TZ") : "";
    // In this notation the sign is reversed: -1 means one hour ahead of UTC. A stored 23:30 on 10
    // March therefore reads 00:30 on 11 March, which shows that the date is converted along with
    // the hour.
    setenv("TZ", "<+01>-1", 1);
    tzset();
    const auto id = add_recurring("PDV", "2026-03-31", RULE_MONTHLY, "BYMONTHDAY=-1");
    db.skip_task(id);
    db.complete_task(id);
    // Two entries get the same time, so their order has to come from something other than the
    // timestamp. The third gets a text that is no time, which must be handed out as it is and not
    // dropped.
    exec(
        "UPDATE task_history SET timestamp = CASE action WHEN 'created' THEN '2026-03-10 23:30:00' "
        "WHEN 'skipped' THEN '2026-03-10 23:30:00' ELSE 'not a time' END WHERE task_id = " +
        std::to_string(id));
    EXPECT_EQ(db.get_task_history(id),
              (std::vector<HistoryEntry>{
                  {"created", "2026-03-11 00:30"}, {"skipped", "2026-03-11 00:30"}, {"done", "not a time"}}));
    EXPECT_TRUE(db.get_task_history(404).empty());
    // The zone belongs to the whole process, so it is put back, and tzset makes the C library read
    // it again. A fatal ASSERT above would return before this point, which is why the checks are
    // of the EXPECT kind.
    if (previous.empty())
        unsetenv("TZ");
    else
        setenv("TZ", previous.c_str(), 1);
    tzset();
}

TEST_F(RepeatRules, SeriesAreTheEarlierFinishedOccurrences) {
    auto id = add_recurring("PDV", "2026-01-31", RULE_MONTHLY, "BYMONTHDAY=-1;COUNT=6");
    // Kept newest first by inserting at the front, the order in which get_series_done answers.
    std::vector<std::int64_t> earlier = {id};
    for (int i = 0; i < 3; ++i) {
        // The dereference relies on COUNT=6: four completions use up occurrences one to four, so
        // each of them still has a next task.
        id = *db.complete_task(id).next_id;
        earlier.insert(earlier.begin(), id);
    }
    const auto current = *db.complete_task(id).next_id;
    // Same title, other series; and one of this series that differs only in COUNT.
    exec(
        "INSERT INTO tasks (title, category_id, recurrence_rule, recurrence_detail, status, completed_at, "
        "due_date) "
        "VALUES ('PDV', 2, 'MONTHLY', 'BYMONTHDAY=-1', 'DONE', '2026-03-10', '2025-01-31'),"
        "('PDV', NULL, 'MONTHLY', 'BYMONTHDAY=-1', 'DONE', '2026-03-10', '2025-01-31'),"
        "('PDV', 1, 'WEEKLY', 'BYMONTHDAY=-1', 'DONE', '2026-03-10', '2025-01-31'),"
        "('PDV', 1, 'MONTHLY', 'BYMONTHDAY=1', 'DONE', '2026-03-10', '2025-01-01'),"
        "('PDV', 1, 'MONTHLY', NULL, 'DONE', '2026-03-10', '2025-01-31'),"
        "('PDV', 1, 'MONTHLY', 'BYMONTHDAY=-1', 'OPEN', NULL, '2025-01-31'),"
        "('PDV mesečno', 1, 'MONTHLY', 'BYMONTHDAY=-1', 'DONE', '2026-03-10', '2025-01-31'),"
        "('PDV', 1, 'MONTHLY', 'BYMONTHDAY=-1;COUNT=40', 'DONE', '2025-12-31', '2025-12-31')");
    // The last row of the VALUES list has the highest id. It is the one inserted row that belongs
    // to the series; the others differ in category, rule, detail, status or title.
    const auto same_but_count = scalar("SELECT MAX(id) FROM tasks");

    std::vector<SeriesEntry> expected;
    const char* dues[] = {"2026-04-30", "2026-03-31", "2026-02-28", "2026-01-31"};
    // The four share one completion day, so the day alone does not order them: the later
    // occurrence comes first.
    for (std::size_t i = 0; i < earlier.size(); ++i) expected.push_back({earlier[i], "2026-03-10", dues[i]});
    // Listed although its detail says COUNT=40, since COUNT goes down with every occurrence and
    // cannot tell two series apart. Completed in 2025, it comes last.
    expected.push_back({same_but_count, "2025-12-31", "2025-12-31"});
    EXPECT_EQ(db.get_series_done(current), expected);
    // Neither the task itself nor one that is not recurring.
    EXPECT_EQ(db.get_series_done(earlier.front()).size(), 4u);
    // The four counted just before are the three other completions and the COUNT=40 row. This task
    // has the same title and category but does not repeat, so it has no series; an unknown id
    // gives an empty list as well.
    EXPECT_TRUE(db.get_series_done(db.add_task({.title = "PDV", .category_id = 1})).empty());
    EXPECT_TRUE(db.get_series_done(404).empty());
}

TEST_F(RepeatRules, SeriesKeepsAMonthlyDayWrittenInAndStopsAtFifty) {
    const auto first = add_recurring("Kirija", "2026-02-15", RULE_MONTHLY, "X-SHIFT=NEXT");
    const auto next = *db.complete_task(first).next_id;
    // The first task was stored without a day, and its successor has BYMONTHDAY=15 written in. The
    // two texts differ but must count as the same series, or the first occurrence would drop out
    // of the list.
    EXPECT_EQ(db.get_series_done(next), (std::vector<SeriesEntry>{{first, "2026-03-10", "2026-02-15"}}));

    // Adds 60 finished occurrences completed on the 15th, from February 2020 to January 2025, more
    // than the list returns.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
        "INSERT INTO tasks (title, category_id, recurrence_rule, recurrence_detail, status, completed_at, "
        "due_date) SELECT 'Kirija', 1, 'MONTHLY', 'BYMONTHDAY=15;X-SHIFT=NEXT', 'DONE', "
        "date('2020-01-15', '+' || i || ' months'), date('2020-01-15', '+' || i || ' months') FROM n");
    const std::vector<SeriesEntry> series = db.get_series_done(next);
    ASSERT_EQ(series.size(), 50u);
    EXPECT_EQ(series.front().id, first);
    EXPECT_EQ(series[1].completed_at, "2025-01-15");
    // Fifty entries are the first task and 49 of the inserted ones. Counting back from January
    // 2025, the 49th is January 2021, so the limit cuts off the oldest and not the newest.
    EXPECT_EQ(series.back().completed_at, "2021-01-15");
}

TEST_F(RepeatRules, TheDetailTravelsThroughTasksAndTemplates) {
    // An empty text is the plain rule, stored as null.
    const auto plain = add_recurring("prazno", "2026-04-01", RULE_MONTHLY, "");
    EXPECT_EQ(row(plain, "recurrence_detail"), std::vector<std::string>{"NULL"});
    // The duplicate guard tells two details apart.
    const auto with_detail = add_recurring("prazno", "2026-04-01", RULE_MONTHLY, "BYMONTHDAY=-1");
    EXPECT_NE(with_detail, plain);
    // With title, date, rule and detail all equal, no second task is made and the id of the
    // existing one comes back.
    EXPECT_EQ(add_recurring("prazno", "2026-04-01", RULE_MONTHLY, "BYMONTHDAY=-1"), with_detail);
    EXPECT_EQ(db.get_task(with_detail)->recurrence_detail, "BYMONTHDAY=-1");

    EXPECT_TRUE(db.update_task(plain, {{"recurrence_detail", "BYDAY=2TU"}}));
    EXPECT_EQ(db.get_task(plain)->recurrence_detail, "BYDAY=2TU");
    // Updating with an empty text clears the detail to NULL, the same rule that applies when a
    // task is added.
    EXPECT_TRUE(db.update_task(plain, {{"recurrence_detail", ""}}));
    EXPECT_EQ(db.get_task(plain)->recurrence_detail, std::nullopt);

    const auto template_id = db.add_template({.title = "Kvartalni PDV",
                                              .recurrence_rule = "MONTHLY",
                                              .recurrence_interval = 3,
                                              .recurrence_detail = "BYMONTHDAY=-1;X-SHIFT=PREVIOUS"});
    EXPECT_EQ(db.get_templates().back().recurrence_detail, "BYMONTHDAY=-1;X-SHIFT=PREVIOUS");
    // Rule, interval and detail all have to be copied: without the detail the task would repeat
    // every three months on a plain date, with no shift to the previous working day.
    const auto from_template = db.create_task_from_template(template_id, "2026-03-31");
    EXPECT_EQ(row(from_template, "recurrence_rule, recurrence_interval, recurrence_detail"),
              std::vector<std::string>{"MONTHLY|3|BYMONTHDAY=-1;X-SHIFT=PREVIOUS"});
    db.update_template(template_id, {{"recurrence_detail", ""}});
    EXPECT_EQ(db.get_templates().back().recurrence_detail, std::nullopt);
    db.update_template(template_id, {{"recurrence_detail", "BYDAY=-1FR"}});
    EXPECT_EQ(db.get_templates().back().recurrence_detail, "BYDAY=-1FR");
}

// A file written before repeat rules had details: its tables gain the column
// when it is opened, its rows read as plain rules, and completing them does
// what it always did.
TEST(RepeatRulesOldFile, GainsTheColumnAndKeepsTheEveryNRule) {
    // Has to come before the database is opened, because the file is named without a folder; the
    // clock is pinned by hand, since this test does not use the fixture.
    testing::TempWorkdir dir;
    testing::PinnedClock pinned{2026, 3, 10};
    {
        // The inner block closes this connection before the store opens the same file, so the
        // tables are complete and nothing holds them when the column is added.
        sql::Connection old("lumiro.db");
        old.exec(R"(
            CREATE TABLE people (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, note TEXT,
                                 created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, color TEXT,
                                     created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, description TEXT,
                                due_date DATE, priority TEXT DEFAULT 'NORMAL', status TEXT DEFAULT 'OPEN',
                                category_id INTEGER, person_id INTEGER, is_recurring INTEGER DEFAULT 0,
                                recurrence_rule TEXT, recurrence_interval INTEGER DEFAULT 1,
                                created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
                                updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, completed_at DATE,
                                FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE SET NULL,
                                FOREIGN KEY (person_id) REFERENCES people (id) ON DELETE SET NULL);
            CREATE TABLE templates (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL,
                                    category_id INTEGER, description TEXT, priority TEXT DEFAULT 'NORMAL',
                                    recurrence_rule TEXT, recurrence_interval INTEGER DEFAULT 1,
                                    default_days_before_reminder INTEGER, person_id INTEGER,
                                    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE task_history (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL,
                                       action TEXT NOT NULL, timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            INSERT INTO categories (name) VALUES ('Porezi');
            INSERT INTO tasks (title, due_date, category_id, is_recurring, recurrence_rule, recurrence_interval)
                VALUES ('PDV', '2026-01-31', 1, 1, 'MONTHLY', 1);
            INSERT INTO templates (title, recurrence_rule) VALUES ('Registracija', 'YEARLY');
        )");
    }
    Database db;
    auto connection = db.get_connection();
    for (const char* table : {"tasks", "templates"}) {
        // The query gives a row only if the column exists, so a table that was not upgraded shows
        // up as an empty list and not as a wrong type.
        EXPECT_EQ(testing::joined_rows(connection, std::string("SELECT type FROM pragma_table_info('") +
                                                       table + "') WHERE name = 'recurrence_detail'"),
                  std::vector<std::string>{"TEXT"})
            << table;
    }
    // Id 1 is the task inserted above, the first in a new table.
    const std::optional<Task> task = db.get_task(1);
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->title, "PDV");
    EXPECT_EQ(task->category_name, "Porezi");
    EXPECT_EQ(task->recurrence_detail, std::nullopt);
    EXPECT_EQ(db.get_templates().front().recurrence_detail, std::nullopt);

    // The month-end carry of the every-N rule, unchanged: 31 January, 28 February, then the 28th.
    const CompletionOutcome first = db.complete_task(1);
    EXPECT_TRUE(first.completed);
    EXPECT_EQ(first.next_due, "2026-02-28");
    EXPECT_FALSE(first.series_ended);
    EXPECT_FALSE(first.unreadable_rule);
    const CompletionOutcome second = db.complete_task(*first.next_id);
    EXPECT_EQ(second.next_due, "2026-03-28");
    // The detail stays NULL in the old row and in both new ones: completing a plain rule does not
    // write a day into it. That is also why the third date is the 28th and not the 31st.
    EXPECT_EQ(
        testing::joined_rows(connection, "SELECT due_date, recurrence_detail, status FROM tasks ORDER BY id"),
        (std::vector<std::string>{"2026-01-31|NULL|DONE", "2026-02-28|NULL|DONE", "2026-03-28|NULL|OPEN"}));
}

}  // namespace
}  // namespace lumiro
