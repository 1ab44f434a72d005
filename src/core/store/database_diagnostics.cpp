/*
 * Gathers task counts as name-to-number maps: totals by due date and status, the state before and
 * after an overdue update, and the size of each filter's result. The first two come from SQL
 * counts that share one helper and one connection per call, while the filter figures go through
 * get_tasks(), so they exercise the real filter path. Only the overdue check changes stored data;
 * there the order of counting around the update matters.
 */
#include <initializer_list>

#include "core/store/database.h"

namespace lumiro {
namespace {

// One count with text parameters bound in order. The statement is finalized
// before returning, so no read snapshot outlives the count: a later count on
// the same connection sees what other connections committed meanwhile.
std::int64_t count_rows(sql::Connection& connection, const char* sql,
                        std::initializer_list<std::string_view> parameters = {}) {
    sql::Statement statement = connection.prepare(sql);
    int index = 1;
    for (std::string_view parameter : parameters) statement.bind(index++, parameter);
    // Finalizing happens on return, after the value has been read from the row.
    return statement.step() ? statement.get_int(0) : 0;
}

}  // namespace

// The day is read once, so every dated figure refers to the same date even if midnight passes
// between queries.
std::map<std::string, std::int64_t> Database::get_test_kpi_stats() const {
    const Date day = clock::today();
    const std::string today = format_date(day);
    const std::string week = format_date(add_days(day, 7));

    sql::Connection connection = get_connection();
    std::map<std::string, std::int64_t> stats;
    // "Not done" includes a missing status, as the dashboard counts it.
    stats["today"] = count_rows(
        connection, "SELECT COUNT(*) FROM tasks WHERE due_date = ? AND status IS NOT 'DONE'", {today});
    // Goes by date, whereas "overdue_tasks" below goes by the stored status, so the two can
    // differ. A task without a due date matches neither this comparison nor the other dated ones,
    // because NULL compares as unknown.
    stats["overdue"] = count_rows(
        connection, "SELECT COUNT(*) FROM tasks WHERE due_date < ? AND status IS NOT 'DONE'", {today});
    // BETWEEN includes both ends: from the 10th to the 17th is eight dates, and tasks due today
    // are counted here as well as in "today".
    stats["next_7_days"] = count_rows(
        connection, "SELECT COUNT(*) FROM tasks WHERE due_date BETWEEN ? AND ? AND status IS NOT 'DONE'",
        {today, week});
    stats["total_tasks"] = count_rows(connection, "SELECT COUNT(*) FROM tasks");
    // A missing status equals none of these values, so the status counts can add up to less than
    // "total_tasks".
    stats["open_tasks"] = count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE status = 'OPEN'");
    stats["done_tasks"] = count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE status = 'DONE'");
    stats["overdue_tasks"] = count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE status = 'OVERDUE'");
    stats["recurring_tasks"] = count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE is_recurring = 1");
    stats["no_due_date"] = count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE due_date IS NULL");
    return stats;
}

std::map<std::string, std::int64_t> Database::test_overdue_update() {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    const std::string today = format_date(clock::today());

    sql::Connection connection = get_connection();
    std::map<std::string, std::int64_t> result;
    // These three must be read before the update, while the old statuses still stand.
    result["should_become_overdue"] =
        count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE due_date < ? AND status = 'OPEN'", {today});
    result["done_in_past"] =
        count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE due_date < ? AND status = 'DONE'", {today});
    result["due_today"] =
        count_rows(connection, "SELECT COUNT(*) FROM tasks WHERE due_date = ? AND status = 'OPEN'", {today});

    // Commits on a connection of its own; this one holds no transaction, so
    // the next count starts a fresh snapshot that includes the change.
    update_overdue_status();

    // Tasks already OVERDUE beforehand count too: 2 of those and 3 newly changed give 5.
    result["overdue_after_update"] = count_rows(
        connection, "SELECT COUNT(*) FROM tasks WHERE due_date < ? AND status = 'OVERDUE'", {today});
    return result;
}

std::map<std::string, std::int64_t> Database::get_filter_test_results() const {
    std::map<std::string, std::int64_t> results;
    // Builds keys such as "filter_date_" followed by the filter value. Each call loads the
    // matching tasks just to count them.
    const auto record = [&](const char* kind, std::string_view value, const TaskFilters& filters) {
        results["filter_" + std::string(kind) + "_" + std::string(value)] =
            static_cast<std::int64_t>(get_tasks(filters).size());
    };
    for (std::string_view value : {FILTER_STATUS_OPEN, FILTER_STATUS_DONE, FILTER_STATUS_OVERDUE}) {
        record("status", value, TaskFilters{.status_filter = std::string(value)});
    }
    for (std::string_view value : {PRIORITY_LOW, PRIORITY_NORMAL, PRIORITY_HIGH}) {
        record("priority", value, TaskFilters{.priority_filter = std::string(value)});
    }
    for (std::string_view value : {FILTER_TYPE_SINGLE, FILTER_TYPE_RECURRING}) {
        record("type", value, TaskFilters{.type_filter = std::string(value)});
    }
    for (std::string_view value : {FILTER_DATE_TODAY, FILTER_DATE_7D, FILTER_DATE_30D}) {
        record("date", value, TaskFilters{.date_filter = std::string(value)});
    }
    return results;
}

}  // namespace lumiro
