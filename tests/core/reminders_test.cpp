/*
 * Checks which tasks the store reports as due for a reminder, in what order, and how marking them
 * holds them back for the rest of the day. Tasks are added with due dates relative to a fixed
 * today, and that day is passed to each query, so the results do not depend on the clock. A query
 * returns a capped list of items together with counts and ids that ignore the cap; the ids are
 * what goes into mark_reminded. The last tests cover the allowed window, recurring tasks and files
 * from before the reminder columns.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;
using When = ReminderItem::When;

// Today is 10 March 2026 in the fixture; the default window is three days.
constexpr const char* kToday = "2026-03-10";
// Used for tasks without reminder days of their own.
constexpr int kDefaultDays = 3;

// Turns an offset from kToday into an ISO date: in_days(-9) gives "2026-03-01". The result of
// read_iso_date is dereferenced unchecked, so kToday must stay a valid ISO date.
std::string in_days(int days) {
    return format_date(add_days(*read_iso_date(kToday), days));
}

class Reminders : public StoreTest {
protected:
    // No due_in makes an undated task, and no reminder_days leaves the task to the default window.
    // Zero is a value of its own for both: due today, and a window of no days ahead.
    std::int64_t add(const std::string& title, std::optional<int> due_in,
                     std::optional<std::int64_t> reminder_days = std::nullopt) {
        return db.add_task({.title = title,
                            .due_date = due_in ? std::optional<std::string>(in_days(*due_in)) : std::nullopt,
                            .reminder_days = reminder_days});
    }
    // The limit of 100 is above the number of tasks in these tests, so a plain due() is not cut
    // short.
    ReminderList due(const std::string& today = kToday, std::size_t limit = 100) {
        return db.get_due_reminders(today, kDefaultDays, limit);
    }
    static std::vector<std::string> titles(const ReminderList& list) {
        std::vector<std::string> out;
        for (const ReminderItem& item : list.items) out.push_back(item.title);
        return out;
    }
};

TEST_F(Reminders, WhoIsRemindedAndAsWhat) {
    struct Case {
        const char* title;
        std::optional<int> due_in;
        std::optional<std::int64_t> reminder_days;
        bool done;
        // Empty when the task must not be reminded at all.
        std::optional<When> expected;
    };
    // The pairs sit on both sides of each window's edge: with 10 days of its own a task due in 10
    // is reminded and one due in 11 is not. Past due tasks are reminded whatever their window,
    // unless they are done.
    const Case cases[] = {
        {"in 3, default window", 3, {}, false, When::soon},
        {"in 4, default window", 4, {}, false, {}},
        {"tomorrow", 1, {}, false, When::soon},
        {"today", 0, {}, false, When::today},
        {"past due", -2, {}, false, When::overdue},
        {"long past due", -400, {}, false, When::overdue},
        {"done today", 0, {}, true, {}},
        {"done past due", -2, {}, true, {}},
        {"undated", {}, {}, false, {}},
        {"own 10, in 8", 8, 10, false, When::soon},
        {"own 10, in 10", 10, 10, false, When::soon},
        {"own 10, in 11", 11, 10, false, {}},
        {"own 0, tomorrow", 1, 0, false, {}},
        {"own 0, today", 0, 0, false, When::today},
        {"own 0, past due", -1, 0, false, When::overdue},
        {"own 1, in 2", 2, 1, false, {}},
        {"own 365, in 365", 365, 365, false, When::soon},
        {"own 365, in 366", 366, 365, false, {}},
    };
    // Keeps pointers into cases, which outlives the map, so a reminder can be traced back to its
    // case by id.
    std::map<std::int64_t, const Case*> by_id;
    for (const Case& c : cases) {
        const std::int64_t id = add(c.title, c.due_in, c.reminder_days);
        if (c.done) db.complete_task(id);
        by_id[id] = &c;
    }

    const ReminderList list = due();
    std::map<std::int64_t, When> reminded;
    for (const ReminderItem& item : list.items) {
        reminded[item.id] = item.when;
        EXPECT_EQ(item.title, by_id.at(item.id)->title);
        // An undated task should not be listed at all. If one is, the 9999 makes the dates differ
        // and the check fails, where reading the empty optional would not be valid.
        EXPECT_EQ(item.due_date, in_days(by_id.at(item.id)->due_in.value_or(9999)));
    }
    std::size_t counts[3] = {};
    for (const auto& [id, c] : by_id) {
        const auto found = reminded.find(id);
        // A task missing from the list is compared as an empty value, so this catches both a lost
        // reminder and one too many.
        EXPECT_EQ(found == reminded.end() ? std::nullopt : std::optional<When>(found->second), c->expected)
            << c->title;
        // The enumerator serves as the index, so When must keep overdue, today and soon as 0, 1
        // and 2.
        if (c->expected) ++counts[static_cast<int>(*c->expected)];
    }
    EXPECT_EQ(list.overdue, counts[0]);
    EXPECT_EQ(list.today, counts[1]);
    EXPECT_EQ(list.soon, counts[2]);
}

TEST_F(Reminders, PastDueFirstOldestFirstThenTodayThenByDateWithExactCountsBeyondTheCap) {
    // Added out of order, so the order cannot come from the ids alone.
    add("soon 3", 3);
    add("past 1", -1);
    add("today a", 0);
    add("past 9", -9);
    add("soon 1", 1);
    add("today b", 0);
    add("past 5", -5);
    // Due in two days with a window of five: its place between "soon 1" and "soon 3" shows that
    // the date decides, not the kind of window.
    add("soon 2 own", 2, 5);

    const std::vector<std::string> all = titles(due());
    EXPECT_EQ(all, (std::vector<std::string>{"past 9", "past 5", "past 1", "today a", "today b", "soon 1",
                                             "soon 2 own", "soon 3"}));

    // Limit 4 cuts between the two tasks due today, 5 ends just before the soon ones, and 0 gives
    // no items. The counts and the eight ids must stay the same each time.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{4}, std::size_t{5}}) {
        const ReminderList capped = due(kToday, limit);
        EXPECT_EQ(capped.overdue, 3u);
        EXPECT_EQ(capped.today, 2u);
        EXPECT_EQ(capped.soon, 3u);
        EXPECT_EQ(capped.total(), 8u);
        EXPECT_EQ(capped.ids.size(), 8u);
        EXPECT_EQ(titles(capped),
                  std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(limit)));
    }
    EXPECT_EQ(due().items.front().when, When::overdue);
}

TEST_F(Reminders, MarkedTasksWaitForTheNextDay) {
    add("past", -1);
    add("today", 0);
    const auto soon = add("soon", 2);
    const auto later = add("later", 4);
    // A change time far in the past, so that a new stamp from marking would show.
    exec("UPDATE tasks SET updated_at = '2020-01-01 00:00:00'");
    std::vector<DataKinds> heard;
    // Connected after the tasks are added, so that nothing from the setup is recorded.
    QObject::connect(&db.events(), &StoreEvents::changed, [&](DataKinds kinds) { heard.push_back(kinds); });

    // The reminder showed one task; all three it counted are marked.
    const ReminderList shown = due(kToday, 1);
    EXPECT_EQ(shown.items.size(), 1u);
    db.mark_reminded(shown.ids, kToday);
    EXPECT_EQ(due().total(), 0u);
    EXPECT_TRUE(due().items.empty());
    // Bookkeeping, not an edit: no view redraws and the change time stays.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(texts("SELECT DISTINCT updated_at FROM tasks"),
              std::vector<std::string>{"2020-01-01 00:00:00"});
    // This task was counted but not among the items shown, and is marked all the same. "later" is
    // four days off, outside the window, and stays unmarked.
    EXPECT_EQ(db.get_task(soon)->last_reminded, kToday);
    EXPECT_EQ(db.get_task(later)->last_reminded, std::nullopt);

    // A day on, every one of them is still due, and "later" has come into the window.
    const ReminderList next_day = due(in_days(1));
    EXPECT_EQ(titles(next_day), (std::vector<std::string>{"past", "today", "soon", "later"}));
    EXPECT_EQ(next_day.overdue, 2u);

    // A task marked on another day is not held back today.
    db.mark_reminded({later}, in_days(-1));
    db.mark_reminded({}, kToday);
    EXPECT_EQ(due(in_days(1)).total(), 4u);
}

TEST_F(Reminders, TheTaskWindowIsCheckedAndKept) {
    // Allowed are 0 to 365 days. A refused task must leave no row behind.
    for (const std::int64_t days : {-1, 366, 100000}) {
        EXPECT_THROW(db.add_task({.title = "bad", .reminder_days = days}), InvalidValueError) << days;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);

    const auto id = add("rent", 5, 365);
    EXPECT_EQ(db.get_task(id)->reminder_days, 365);
    // Zero is stored as zero, while an empty value removes the task's own window. The 7 comes last
    // because the checks after the refusals expect it.
    const std::vector<std::pair<FieldValue, std::optional<std::int64_t>>> accepted = {
        {0, 0}, {FieldValue(), std::nullopt}, {7, 7}};
    for (const auto& [value, stored] : accepted) {
        EXPECT_TRUE(db.update_task(id, {{"reminder_days", value}}));
        EXPECT_EQ(db.get_task(id)->reminder_days, stored);
    }
    // Text is refused even when it holds digits. The title in the same call must not be written
    // either, so an update is applied whole or not at all.
    for (const FieldValue& value : {FieldValue(-1), FieldValue(366), FieldValue("5"), FieldValue("")}) {
        EXPECT_THROW(db.update_task(id, {{"reminder_days", value}, {"title", "changed"}}), InvalidValueError);
    }
    EXPECT_EQ(db.get_task(id)->reminder_days, 7);
    EXPECT_EQ(db.get_task(id)->title, "rent");

    // The default window has the same limits as a task's own, and the day must be a full ISO date.
    EXPECT_THROW(db.get_due_reminders(kToday, -1), InvalidValueError);
    EXPECT_THROW(db.get_due_reminders(kToday, 366), InvalidValueError);
    EXPECT_THROW(db.get_due_reminders("10.3.", 3), InvalidValueError);
    EXPECT_THROW(db.mark_reminded({id}, "tomorrow"), InvalidValueError);
}

TEST_F(Reminders, TheNextOccurrenceKeepsTheWindowAndIsRemindedAfresh) {
    const auto id = db.add_task({.title = "rent",
                                 .due_date = in_days(0),
                                 .is_recurring = true,
                                 .recurrence_rule = std::string(RULE_DAILY),
                                 .reminder_days = 2});
    db.mark_reminded({id}, kToday);
    const CompletionOutcome outcome = db.complete_task(id);
    // Must hold before the id is dereferenced below.
    ASSERT_TRUE(outcome.next_id);
    const Task next = *db.get_task(*outcome.next_id);
    EXPECT_EQ(next.reminder_days, 2);
    EXPECT_EQ(next.last_reminded, std::nullopt);
    // The finished task is done and already marked today, so the one "rent" listed is the new
    // occurrence.
    EXPECT_EQ(titles(due()), std::vector<std::string>{"rent"});
}

TEST_F(Reminders, OldFilesGainTheColumnsAndKeepTheirTasks) {
    // Turns the fixture's file into one without the reminder columns. The index goes first, since
    // SQLite refuses to drop a column that an index uses.
    exec(
        "DROP INDEX idx_tasks_reminders; ALTER TABLE tasks DROP COLUMN reminder_days; "
        "ALTER TABLE tasks DROP COLUMN last_reminded");
    exec("INSERT INTO tasks (title, due_date, status) VALUES ('old', '" + in_days(1) + "', 'OPEN')");
    // Opening the file again is what adds the missing columns and the index; the old task must
    // then be found through the default window.
    Database reopened(db.db_path);
    EXPECT_EQ(titles(reopened.get_due_reminders(kToday, kDefaultDays)), std::vector<std::string>{"old"});
    EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE name = 'idx_tasks_reminders'"),
              std::vector<std::string>{"idx_tasks_reminders"});
}

}  // namespace
}  // namespace lumiro
