/*
 * Checks the store's diagnostic counts against small task tables whose right answers can be worked
 * out by hand. Tests fill the table through task(), call the counting methods of db and compare
 * whole maps, so a missing or extra key fails just as a wrong number does. The counts are also
 * held against the dashboard and against each other, because they describe the same rows. One of
 * the methods, test_overdue_update, changes statuses as well as counting them, so the order of
 * calls matters there.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;
using Counts = std::map<std::string, std::int64_t>;

// Today is 2026-03-10 in every test here.
class Diagnostics : public StoreTest {
protected:
    // Inserts a task as stored data; an empty due date or status is stored as null.
    void task(const std::string& title, const std::string& due, const std::string& status,
              const std::string& priority = "NORMAL", int recurring = 0) {
        // The quotes are added here and not in the statement, so that a null goes in as the bare
        // word NULL; with quotes around it, a four-letter text would be stored.
        const auto text = [](const std::string& value) { return value.empty() ? "NULL" : "'" + value + "'"; };
        // Title and priority are quoted in every case, so an empty one is stored as an empty text
        // and not as null.
        exec("INSERT INTO tasks (title, due_date, status, priority, is_recurring) VALUES ('" + title + "', " +
             text(due) + ", " + text(status) + ", '" + priority + "', " + std::to_string(recurring) + ")");
    }
};

// A count that came back as null, or was left out for lack of rows, would fail here.
TEST_F(Diagnostics, EmptyStoreCountsZeroUnderEveryKey) {
    EXPECT_EQ(db.get_test_kpi_stats(), (Counts{{"today", 0},
                                               {"overdue", 0},
                                               {"next_7_days", 0},
                                               {"total_tasks", 0},
                                               {"open_tasks", 0},
                                               {"done_tasks", 0},
                                               {"overdue_tasks", 0},
                                               {"recurring_tasks", 0},
                                               {"no_due_date", 0}}));
    EXPECT_EQ(db.test_overdue_update(), (Counts{{"should_become_overdue", 0},
                                                {"done_in_past", 0},
                                                {"due_today", 0},
                                                {"overdue_after_update", 0}}));
    EXPECT_EQ(db.get_filter_test_results(), (Counts{{"filter_status_STATUS_OPEN", 0},
                                                    {"filter_status_STATUS_DONE", 0},
                                                    {"filter_status_STATUS_OVERDUE", 0},
                                                    {"filter_priority_LOW", 0},
                                                    {"filter_priority_NORMAL", 0},
                                                    {"filter_priority_HIGH", 0},
                                                    {"filter_type_TYPE_SINGLE", 0},
                                                    {"filter_type_TYPE_RECURRING", 0},
                                                    {"filter_date_DATE_TODAY", 0},
                                                    {"filter_date_DATE_7D", 0},
                                                    {"filter_date_DATE_30D", 0}}));
}

// The dates sit on the edges of the windows: today, day 7, day 8, day 30, the past and no date at
// all. A row added here shifts several totals at once, so both maps below have to be recounted.
TEST_F(Diagnostics, RecountAgreesWithTheDashboardAndTheFilters) {
    task("open today", "2026-03-10", "OPEN");
    task("done today", "2026-03-10", "DONE");
    // Counts as open, HIGH and recurring, but falls into none of the date windows.
    task("undated", "", "OPEN", "HIGH", 1);
    task("stored overdue", "2026-03-01", "OVERDUE", "LOW");
    // This row separates the two overdue counts: by its date it is overdue, by its stored status
    // it is open.
    task("past, still open", "2026-03-05", "OPEN");
    task("done in the past", "2026-03-02", "DONE", "LOW", 1);
    // The last day inside the 7-day window, 10 + 7 = 17; the next row is the first one outside it.
    task("in 7 days", "2026-03-17", "OPEN", "HIGH");
    task("in 8 days", "2026-03-18", "OPEN");
    // The last day of the 30-day window: 21 days to the end of March and 9 in April.
    task("in 30 days", "2026-04-09", "OPEN", "NORMAL", 1);
    // No status at all is "not done", as the dashboard counts it.
    task("without status", "2026-03-12", "");

    const Counts kpi = db.get_test_kpi_stats();
    // "overdue" goes by date as well and finds the stored overdue task and the past one still
    // open, while "overdue_tasks" reads the stored status and finds one. "today" leaves out the
    // done task. "next_7_days" takes today's open task, the one on 03-17 and the one without
    // status, which "open_tasks" does not count.
    EXPECT_EQ(kpi, (Counts{{"today", 1},
                           {"overdue", 2},
                           {"next_7_days", 3},
                           {"total_tasks", 10},
                           {"open_tasks", 6},
                           {"done_tasks", 2},
                           {"overdue_tasks", 1},
                           {"recurring_tasks", 3},
                           {"no_due_date", 1}}));
    const DashboardStats dashboard = db.get_dashboard_stats();
    EXPECT_EQ(kpi.at("today"), dashboard.today);
    EXPECT_EQ(kpi.at("overdue"), dashboard.overdue);
    EXPECT_EQ(kpi.at("next_7_days"), dashboard.next_7_days);

    const Counts filters = db.get_filter_test_results();
    // DATE_30D is the three tasks of DATE_7D plus those of 03-18 and 04-09.
    EXPECT_EQ(filters, (Counts{{"filter_status_STATUS_OPEN", 6},
                               {"filter_status_STATUS_DONE", 2},
                               {"filter_status_STATUS_OVERDUE", 1},
                               {"filter_priority_LOW", 2},
                               {"filter_priority_NORMAL", 6},
                               {"filter_priority_HIGH", 2},
                               {"filter_type_TYPE_SINGLE", 7},
                               {"filter_type_TYPE_RECURRING", 3},
                               {"filter_date_DATE_TODAY", 1},
                               {"filter_date_DATE_7D", 3},
                               {"filter_date_DATE_30D", 5}}));
    // Different keys for the same count: a rule changed in one method has to change in the other.
    EXPECT_EQ(filters.at("filter_status_STATUS_OPEN"), kpi.at("open_tasks"));
    EXPECT_EQ(filters.at("filter_status_STATUS_DONE"), kpi.at("done_tasks"));
    EXPECT_EQ(filters.at("filter_status_STATUS_OVERDUE"), kpi.at("overdue_tasks"));
    EXPECT_EQ(filters.at("filter_date_DATE_TODAY"), kpi.at("today"));
    EXPECT_EQ(filters.at("filter_date_DATE_7D"), kpi.at("next_7_days"));
    // Counting changes nothing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE status = 'OVERDUE'"), 1);
}

TEST_F(Diagnostics, OverdueUpdateCountsBeforeAndSeesTheRefreshAfter) {
    task("past open 1", "2026-03-01", "OPEN");
    task("past open 2", "2026-03-09", "OPEN");
    task("past done", "2026-03-02", "DONE");
    task("past overdue", "2026-02-20", "OVERDUE");
    task("open today", "2026-03-10", "OPEN");
    task("future", "2026-03-11", "OPEN");
    task("undated", "", "OPEN");

    struct Round {
        const char* label;
        Counts expected;
    };
    // Both rounds run on one store, and the second depends on what the first left behind. The
    // tasks of 03-01 and 03-09 turn, which with the one already overdue makes 3; after that there
    // are 0 to turn and still 3 overdue.
    const Round rounds[] = {
        {"first opening turns the two past open tasks overdue",
         {{"should_become_overdue", 2}, {"done_in_past", 1}, {"due_today", 1}, {"overdue_after_update", 3}}},
        {"second opening finds nothing left to turn",
         {{"should_become_overdue", 0}, {"done_in_past", 1}, {"due_today", 1}, {"overdue_after_update", 3}}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.label);
        EXPECT_EQ(db.test_overdue_update(), round.expected);
        // Done, undated, future and today's tasks keep their status. Each row needs a status here,
        // because in SQLite joining a null with || makes the whole line null.
        EXPECT_EQ(texts("SELECT title || '|' || status FROM tasks ORDER BY id"),
                  (std::vector<std::string>{"past open 1|OVERDUE", "past open 2|OVERDUE", "past done|DONE",
                                            "past overdue|OVERDUE", "open today|OPEN", "future|OPEN",
                                            "undated|OPEN"}));
    }
}

TEST_F(Diagnostics, StoreFailuresReachTheCaller) {
    // With the table gone under its old name, a failing query has to surface as an Error and not
    // as a map of zeros.
    exec("ALTER TABLE tasks RENAME TO tasks_elsewhere");
    EXPECT_THROW(db.get_test_kpi_stats(), Error);
    EXPECT_THROW(db.test_overdue_update(), Error);
    EXPECT_THROW(db.get_filter_test_results(), Error);
}

}  // namespace
}  // namespace lumiro
