/*
 * Checks the task store against a database file, reading the tables back with SQL after tasks are
 * added, edited, completed, repeated and deleted. Tests that need a database share the StoreTest
 * fixture: its db makes the change, texts and scalar read the rows, and exec edits them directly.
 * Expected dates rest on today being 2026-03-10. Many checks build on rows left by earlier steps
 * of the same test, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

using TaskLifecycle = StoreTest;

// Dotted and slashed dates are read day first, so 5.3.2099 is stored as 2099-03-05, and single
// digits gain a zero. A date one day back gives OVERDUE, while today itself stays OPEN. No date
// and an empty one both end as NULL.
TEST_F(TaskLifecycle, AddTaskNormalisesTheDateAndPicksTheStatus) {
    struct Case {
        std::optional<std::string> typed;
        const char* stored;
        const char* status;
    };
    const Case cases[] = {
        {"5.3.2099", "2099-03-05", "OPEN"},
        {"2026-3-9", "2026-03-09", "OVERDUE"},
        {"10/03/2026", "2026-03-10", "OPEN"},
        {std::nullopt, "NULL", "OPEN"},
        {"", "NULL", "OPEN"},
    };
    for (const auto& c : cases) {
        // The typed date goes into the title to keep the cases apart. With equal titles the two
        // undated cases would be the same task to the duplicate guard, and the second call would
        // return the first id.
        const auto id = db.add_task({.title = "t " + c.typed.value_or("none"), .due_date = c.typed});
        // texts yields one string per row, with columns joined by | and NULL spelled out. The tail
        // NORMAL|0|1 pins the defaults of the fields the call leaves out.
        EXPECT_EQ(texts("SELECT due_date, status, priority, is_recurring, recurrence_interval FROM tasks "
                        "WHERE id = " +
                        std::to_string(id)),
                  std::vector<std::string>{std::string(c.stored) + "|" + c.status + "|NORMAL|0|1"})
            << c.typed.value_or("none");
        EXPECT_EQ(texts("SELECT action FROM task_history WHERE task_id = " + std::to_string(id)),
                  std::vector<std::string>{"created"});
    }
}

// Month 13 has to be caught before the first insert, or a task or history row would stay behind.
TEST_F(TaskLifecycle, InvalidDateWritesNothing) {
    try {
        db.add_task({.title = "x", .due_date = "2024-13-01"});
        // Reached only when nothing was thrown. EXPECT_THROW would check the type but not the
        // message.
        ADD_FAILURE() << "accepted";
    } catch (const InvalidValueError& failure) {
        EXPECT_STREQ(failure.what(), "Invalid date format: 2024-13-01. Expected YYYY-MM-DD");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_history"), 0);
}

// A repeat with the same title, date, category and description returns the id of the existing row
// and adds neither a task nor a history entry.
TEST_F(TaskLifecycle, DuplicateGuardWithinTwoSeconds) {
    const NewTask task{.title = "PDV", .due_date = "2026-04-15", .category_id = 1, .description = "mesečno"};
    const auto first = db.add_task(task);
    EXPECT_EQ(db.add_task(task), first);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_history"), 1);

    // Differences that make a new task: another description, none against an empty one.
    NewTask other = task;
    other.description = "kvartalno";
    EXPECT_NE(db.add_task(other), first);
    NewTask no_description = task;
    no_description.description.reset();
    NewTask empty_description = task;
    empty_description.description = "";
    // A missing description and an empty one count as different, so both calls insert. With the
    // first task and the kvartalno one that makes four rows.
    EXPECT_NE(db.add_task(no_description), db.add_task(empty_description));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 4);

    // The same call once the first task is three seconds old.
    exec("UPDATE tasks SET created_at = datetime('now', '-3 seconds')");
    // All four rows now lie outside the window, so equal fields no longer match and a second
    // identical task appears.
    EXPECT_NE(db.add_task(task), first);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE title = 'PDV' AND description = 'mesečno'"), 2);
}

// Keys that may not be written, such as colour, are dropped without an error while the rest are
// stored. Unlike set_task_status, a status of DONE given here leaves completed_at NULL, so a
// caller who wants the date must pass it.
TEST_F(TaskLifecycle, UpdateTaskWritesAllowedFieldsOnly) {
    const auto id = db.add_task({.title = "old", .due_date = "2026-03-20"});
    exec("UPDATE tasks SET updated_at = '2000-01-01 00:00:00'");
    db.update_task(id, {{"title", "new"},
                        {"status", "DONE"},
                        {"is_recurring", true},
                        {"colour", "red"},
                        {"due_date", "5.4.2026"}});
    EXPECT_EQ(
        texts("SELECT title, status, is_recurring, due_date, completed_at, updated_at > '2000' FROM tasks"),
        std::vector<std::string>{"new|DONE|1|2026-04-05|NULL|1"});
    // An empty due_date and a nullptr both become NULL.
    db.update_task(id, {{"due_date", ""}, {"completed_at", "2026-03-10"}, {"category_id", nullptr}});
    EXPECT_EQ(texts("SELECT due_date, completed_at, category_id FROM tasks"),
              std::vector<std::string>{"NULL|2026-03-10|NULL"});
    // The title is valid and comes first, yet the bad date rejects the whole update, so the row
    // keeps "new".
    EXPECT_THROW(db.update_task(id, {{"title", "kept?"}, {"due_date", "31.2.2026"}}), InvalidValueError);
    EXPECT_EQ(texts("SELECT title FROM tasks"), std::vector<std::string>{"new"});
}

// Entering DONE stamps today, and leaving it clears the stamp. The steps share one task, so each
// starts from the status left by the one before.
TEST_F(TaskLifecycle, StatusChangesStampAndClearTheCompletionDate) {
    testing::PinnedClock pinned(2026, 3, 10);
    const auto id = db.add_task({.title = "status", .due_date = "2030-01-01"});
    struct Case {
        const char* status;
        const char* completed_at;
    };
    const Case steps[] = {
        {"IN_PROGRESS", "NULL"}, {"DONE", "2026-03-10"}, {"DONE", "2026-03-10"},
        {"OPEN", "NULL"},        {"DONE", "2026-03-10"}, {"IN_PROGRESS", "NULL"},
    };
    for (const Case& step : steps) {
        SCOPED_TRACE(step.status);
        EXPECT_TRUE(db.set_task_status(id, step.status));
        // In SQLite || gives NULL as soon as one side is NULL, hence the IFNULL.
        EXPECT_EQ(texts("SELECT status || '|' || IFNULL(completed_at, 'NULL') FROM tasks"),
                  std::vector<std::string>{std::string(step.status) + "|" + step.completed_at});
    }
    // A completion date set by hand stays while the task moves between open states.
    exec("UPDATE tasks SET completed_at = '2020-01-01'");
    EXPECT_TRUE(db.set_task_status(id, "OPEN"));
    EXPECT_EQ(texts("SELECT completed_at FROM tasks"), std::vector<std::string>{"2020-01-01"});
    EXPECT_FALSE(db.set_task_status(id + 1, "DONE"));
}

// The result tells whether the id matched a row, not whether a value changed: writing the same
// title again still gives true.
TEST_F(TaskLifecycle, UpdateTaskSaysWhetherTheTaskExists) {
    const auto id = db.add_task({.title = "kept"});
    EXPECT_TRUE(db.update_task(id, {{"title", "kept"}}));
    // Deleted elsewhere: nothing is stored and the caller learns of it.
    EXPECT_FALSE(db.update_task(id + 1, {{"title", "lost"}}));
    EXPECT_EQ(texts("SELECT id || ':' || title FROM tasks"),
              std::vector<std::string>{std::to_string(id) + ":kept"});
}

// The folder does not exist, so opening the database throws. The first call has no writable field,
// id included, and must return before that point; the second has a title and reaches the failing
// open.
TEST_F(TaskLifecycle, UpdateWithoutAllowedFieldsDoesNotOpenTheDatabase) {
    db.db_path = "no_such_folder/lumiro.db";
    EXPECT_NO_THROW(db.update_task(1, {{"colour", "red"}, {"id", 5}}));
    EXPECT_THROW(db.update_task(1, {{"title", "x"}}), OperationalError);
}

// The next date counts from the due date, not from the day of completion: a month after 2024-01-31
// is cut to 2024-02-29, although the task is completed on 2026-03-10. The old row stays as DONE
// and a new row carries the other fields on.
TEST_F(TaskLifecycle, CompletingARecurringTaskRegeneratesItWithCarriedDay) {
    const auto id = db.add_task({.title = "Kirija",
                                 .due_date = "2024-01-31",
                                 .priority = "HIGH",
                                 .category_id = 2,
                                 .description = "stan",
                                 .is_recurring = true,
                                 .recurrence_rule = "MONTHLY"});
    db.complete_task(id);
    EXPECT_EQ(texts("SELECT id, status, completed_at, due_date FROM tasks ORDER BY id"),
              (std::vector<std::string>{std::to_string(id) + "|DONE|2026-03-10|2024-01-31",
                                        std::to_string(id + 1) + "|OPEN|NULL|2024-02-29"}));
    EXPECT_EQ(texts("SELECT title, description, priority, category_id, is_recurring, recurrence_rule, "
                    "recurrence_interval FROM tasks WHERE id = " +
                    std::to_string(id + 1)),
              std::vector<std::string>{"Kirija|stan|HIGH|2|1|MONTHLY|1"});
    EXPECT_EQ(texts("SELECT task_id, action FROM task_history ORDER BY id"),
              (std::vector<std::string>{std::to_string(id) + "|created", std::to_string(id) + "|done",
                                        std::to_string(id + 1) + "|regenerated"}));
    // The day comes from the row being completed, so after shrinking to February 29 the series
    // goes on with March 29 and does not return to the 31st.
    db.complete_task(id + 1);
    EXPECT_EQ(texts("SELECT due_date FROM tasks WHERE id = " + std::to_string(id + 2)),
              std::vector<std::string>{"2024-03-29"});
}

// A task marked recurring but without a rule gets no successor, and an unknown id is ignored
// without throwing.
TEST_F(TaskLifecycle, CompletionWithoutRegeneration) {
    const auto single = db.add_task({.title = "single", .due_date = "2026-03-12"});
    const auto no_rule = db.add_task({.title = "no rule", .is_recurring = true});
    db.complete_task(single);
    db.complete_task(no_rule);
    db.complete_task(9999);
    EXPECT_EQ(texts("SELECT title, status FROM tasks ORDER BY id"),
              (std::vector<std::string>{"single|DONE", "no rule|DONE"}));
    // An undated recurring task regenerates from today.
    const auto undated = db.add_task({.title = "weekly", .is_recurring = true, .recurrence_rule = "WEEKLY"});
    db.complete_task(undated);
    EXPECT_EQ(texts("SELECT due_date FROM tasks WHERE title = 'weekly' AND status = 'OPEN'"),
              std::vector<std::string>{"2026-03-17"});
}

// Month steps keep the day unless the target month is too short. An unknown rule such as QUARTERLY
// counts 30 days, from 2024-01-01 to 2024-01-31, and an interval of 0 or -3 acts as 1.
TEST(NextDueDate, RulesAndIntervals) {
    // Cases without a usable base count from today, so the date must be fixed. 5.1.2024 is one of
    // them: the dotted form that add_task accepts is not read here, which gives 2026-03-11.
    testing::PinnedClock pinned(2026, 3, 10);
    struct Case {
        std::optional<std::string> base;
        const char* rule;
        std::int64_t interval;
        const char* expected;
    };
    const Case cases[] = {
        {"2024-01-31", "MONTHLY", 1, "2024-02-29"},  {"2023-01-31", "MONTHLY", 1, "2023-02-28"},
        {"2024-11-15", "MONTHLY", 3, "2025-02-15"},  {"2024-12-10", "MONTHLY", 14, "2026-02-10"},
        {"2024-12-31", "MONTHLY", 12, "2025-12-31"}, {"2024-02-29", "YEARLY", 1, "2025-02-28"},
        {"2024-02-29", "YEARLY", 4, "2028-02-29"},   {"2024-03-01", "WEEKLY", 2, "2024-03-15"},
        {"2024-12-31", "DAILY", 1, "2025-01-01"},    {"2024-01-01", "QUARTERLY", 1, "2024-01-31"},
        {"2024-1-5", "DAILY", 1, "2024-01-06"},      {std::nullopt, "DAILY", 1, "2026-03-11"},
        {"5.1.2024", "DAILY", 1, "2026-03-11"},      {"2024-01-05", "DAILY", 0, "2024-01-06"},
        {"2024-01-05", "MONTHLY", -3, "2024-02-05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Database::_calculate_next_due_date(c.base, c.rule, c.interval), c.expected)
            << c.base.value_or("none") << " " << c.rule << " " << c.interval;
    }
    // A month later would fall in the year 10000. This and the huge day count below must throw
    // instead of returning a date.
    EXPECT_THROW(Database::_calculate_next_due_date("9999-12-01", "MONTHLY", 1), InvalidValueError);
    EXPECT_THROW(Database::_calculate_next_due_date("2024-01-01", "DAILY", 1'000'000'000'000),
                 InvalidValueError);
}

// Completing the daily task leaves a successor at id + 1, so one task remains after the original
// and its history are deleted.
TEST_F(TaskLifecycle, DeleteTaskResults) {
    EXPECT_EQ(db.delete_task(42), (std::pair<bool, std::string>{false, "Task not found"}));
    const auto id = db.add_task({.title = "with history", .is_recurring = true, .recurrence_rule = "DAILY"});
    db.complete_task(id);
    EXPECT_EQ(db.delete_task(id), (std::pair<bool, std::string>{true, "Task deleted successfully"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_history WHERE task_id = " + std::to_string(id)), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);

    // A lock that outlasts the retries becomes a result, not a failure.
    db.busy_timeout_ms = 20;
    // The pause between retries does nothing, which keeps the test quick.
    db.retry_sleep = [](std::chrono::duration<double>) {};
    sql::Connection holder("lumiro.db");
    // Takes the write lock at once without changing a row, so the delete through db finds the file
    // locked.
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(db.delete_task(id + 1),
              (std::pair<bool, std::string>{false, "Database error: database is locked"}));
    holder.rollback();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
}

}  // namespace
}  // namespace lumiro
