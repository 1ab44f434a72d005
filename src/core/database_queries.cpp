/*
 * Reads tasks and task counts from the SQL store. The filtered list is assembled at run time: each
 * filter that applies adds a condition and its values to a Query, which numbers and binds the
 * values in the order they were added. The other reads use statements whose text does not depend
 * on the input, with the input bound to them. Rows become Task values through the helpers in rows,
 * and day limits come from the clock as date text, so the database compares dates as strings.
 */
#include <QList>
#include <QString>

#include "core/database.h"
#include "core/store_rows.h"

namespace lumiro {
namespace {

// The comparison is exact, case included, so a filter matches only when it equals one of the
// accepted spellings in full.
bool is_one_of(const std::string& value, std::initializer_list<std::string_view> accepted) {
    for (auto candidate : accepted) {
        if (value == candidate) return true;
    }
    return false;
}

// A query with its parameters, built condition by condition; outside text
// only ever travels as a bound parameter.
struct Query {
    std::string sql;
    std::vector<FieldValue> parameters;
    // False as long as sql has no WHERE, so the starting text must not bring one of its own.
    bool has_condition = false;

    // The values must come in the order of the condition's question marks, because prepare numbers
    // them by position across all conditions. Conditions are joined with a bare AND, so one that
    // contains OR needs its own parentheses.
    void where(const std::string& condition, std::initializer_list<FieldValue> values = {}) {
        sql += has_condition ? " AND " : " WHERE ";
        has_condition = true;
        sql += condition;
        for (const auto& value : values) parameters.push_back(value);
    }

    sql::Statement prepare(sql::Connection& connection) const {
        sql::Statement statement = connection.prepare(sql);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            // SQL parameters count from 1 and the vector from 0: parameters[2] belongs to the
            // third question mark.
            const int index = static_cast<int>(i + 1);
            if (const auto* text = parameters[i].text()) {
                statement.bind(index, *text);
            } else if (const auto* number = parameters[i].number()) {
                statement.bind(index, *number);
            } else {
                // A value that is neither text nor number is bound as NULL.
                statement.bind_null(index);
            }
        }
        return statement;
    }
};

}  // namespace

std::vector<Task> Database::get_tasks(const TaskFilters& filters) const {
    Query query{rows::kTaskSelect, {}, false};
    const std::string today = format_date(clock::today());

    // An unset or empty filter adds no condition, and neither does a status text that none of the
    // branches knows; the list is then not narrowed by status.
    if (filters.status_filter && !filters.status_filter->empty()) {
        const std::string& value = *filters.status_filter;
        if (is_one_of(value, {FILTER_STATUS_OPEN, "Otvoreni"})) {
            query.where("t.status = ?", {std::string(STATUS_OPEN)});
        } else if (is_one_of(value, {FILTER_STATUS_DONE, "Završeni"})) {
            query.where("t.status = ?", {std::string(STATUS_DONE)});
        } else if (is_one_of(value, {FILTER_STATUS_OVERDUE, "Kasni"})) {
            query.where("t.status = ?", {std::string(STATUS_OVERDUE)});
        }
    }
    if (filters.priority_filter && !filters.priority_filter->empty()) {
        // Unlike the status, the priority is not checked against known names: "high" is looked up
        // as "HIGH", and a name that no task carries gives an empty list.
        query.where("t.priority = ?",
                    {QString::fromStdString(*filters.priority_filter).toUpper().toStdString()});
    }
    if (filters.type_filter && !filters.type_filter->empty()) {
        const std::string& value = *filters.type_filter;
        if (is_one_of(value, {FILTER_TYPE_RECURRING, "Ponavljajući"})) {
            query.where("t.is_recurring = 1");
        } else if (is_one_of(value, {FILTER_TYPE_SINGLE, "Jednokratni"})) {
            query.where("t.is_recurring = 0");
        }
    }
    // An id of 0 means the same as no filter; the category below follows the same rule.
    if (filters.person_filter && *filters.person_filter != 0) {
        query.where("t.person_id = ?", {*filters.person_filter});
    }
    if (filters.category_filter && *filters.category_filter != 0) {
        query.where("t.category_id = ?", {*filters.category_filter});
    }
    if (filters.date_filter && !filters.date_filter->empty()) {
        const std::string& value = *filters.date_filter;
        const auto until = [&](int days) { return format_date(add_days(clock::today(), days)); };
        if (is_one_of(value, {FILTER_DATE_TODAY, "Danas"})) {
            // IS NOT also keeps tasks whose status is NULL, which a plain <> would drop.
            query.where("t.due_date = ? AND t.status IS NOT 'DONE'", {today});
        } else if (is_one_of(value, {FILTER_DATE_7D, "7 dana"})) {
            // BETWEEN includes both ends, so the seven-day filter spans eight dates: on 2024-03-01
            // it runs from 2024-03-01 to 2024-03-08. Undated tasks and those due before today fall
            // outside it.
            query.where("t.due_date BETWEEN ? AND ? AND t.status IS NOT 'DONE'", {today, until(7)});
        } else if (is_one_of(value, {FILTER_DATE_30D, "30 dana"})) {
            query.where("t.due_date BETWEEN ? AND ? AND t.status IS NOT 'DONE'", {today, until(30)});
        }
    }
    // Undated tasks first (NULL sorts first), then by date, priority and the
    // newest first; the id settles tasks created within the same second.
    query.sql +=
        std::string(" ORDER BY t.due_date ASC, ") + rows::kPriorityRank + ", t.created_at DESC, t.id DESC";

    // Declared before the statement so that it is destroyed after it; the other methods keep the
    // same order.
    sql::Connection connection = get_connection();
    sql::Statement statement = query.prepare(connection);
    return rows::read_tasks(statement);
}

// Both ends are included and tasks of any status qualify, but undated ones do not. The limits are
// bound as given, so they must already be YYYY-MM-DD for the text comparison to follow the
// calendar; a first after last gives an empty list.
std::vector<Task> Database::get_tasks_due_between(const std::string& first, const std::string& last) const {
    sql::Connection connection = get_connection();
    sql::Statement statement = connection.prepare(std::string(rows::kTaskSelect) +
                                                  " WHERE t.due_date BETWEEN ? AND ?" + rows::kListOrder);
    statement.bind(1, first).bind(2, last);
    return rows::read_tasks(statement);
}

std::optional<Task> Database::get_task(std::int64_t task_id) const {
    sql::Connection connection = get_connection();
    sql::Statement statement = connection.prepare(std::string(rows::kTaskSelect) + " WHERE t.id = ?");
    statement.bind(1, task_id);
    if (!statement.step()) return std::nullopt;
    return rows::read_task(statement);
}

DashboardStats Database::get_dashboard_stats() const {
    const std::string today = format_date(clock::today());
    const std::string week = format_date(add_days(clock::today(), 7));
    sql::Connection connection = get_connection();
    // One pass over the dated tasks up to a week ahead answers all three counts.
    sql::Statement statement = connection.prepare(rows::kDashboardStatsSql);
    statement.bind(1, today).bind(2, week);
    DashboardStats stats;
    if (statement.step()) {
        // The columns are read by position, so their order in kDashboardStatsSql must stay today,
        // overdue, next seven days.
        stats.today = statement.get_int(0);
        stats.overdue = statement.get_int(1);
        stats.next_7_days = statement.get_int(2);
    }
    return stats;
}

std::vector<Task> Database::get_focus_list(int limit) const {
    const std::string today = format_date(clock::today());
    sql::Connection connection = get_connection();
    sql::Statement statement = connection.prepare(rows::kFocusListSql);
    statement.bind(1, today).bind(2, static_cast<std::int64_t>(limit));
    return rows::read_tasks(statement);
}

std::vector<Task> Database::search_tasks(std::string_view query) const {
    // The length is passed along because a string_view need not end in a zero byte. Trimming comes
    // before the length check, so spaces around a single letter do not make it long enough to
    // search.
    const QString trimmed = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed();
    // Characters, not bytes: "Šu" is a query of two.
    if (trimmed.toUcs4().size() < 2) return {};
    // The text may match anywhere in a value: " stan " becomes "%stan%".
    std::string pattern(1, '%');
    pattern.append(trimmed.toStdString()).push_back('%');
    sql::Connection connection = get_connection();
    // "%" and "_" typed by the user keep their wildcard meaning; the pattern
    // is a bound value, so nothing typed can change the statement.
    sql::Statement statement = connection.prepare(rows::kSearchSql);
    statement.bind(1, pattern);
    return rows::read_tasks(statement);
}

// A status that no task has gets no entry, so a caller must read a missing key as zero. Tasks
// without a status are not counted at all.
std::map<std::string, std::int64_t> Database::count_tasks_by_status() const {
    sql::Connection connection = get_connection();
    sql::Statement statement =
        connection.prepare("SELECT status, COUNT(*) FROM tasks WHERE status IS NOT NULL GROUP BY status");
    std::map<std::string, std::int64_t> counts;
    while (statement.step()) counts[statement.get_text(0)] = statement.get_int(1);
    return counts;
}

}  // namespace lumiro
