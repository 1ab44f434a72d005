#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <new>

#include "core/store/database.h"
#include "core/store/store_rows.h"

namespace lumiro {
namespace {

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
    bool has_condition = false;

    void where(const std::string& condition, std::initializer_list<FieldValue> values = {}) {
        sql += has_condition ? " AND " : " WHERE ";
        has_condition = true;
        sql += condition;
        for (const auto& value : values) parameters.push_back(value);
    }

    sql::Statement prepare(sql::Connection& connection) const {
        sql::Statement statement = connection.prepare(sql);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            if (const auto* text = parameters[i].text()) {
                statement.bind(index, *text);
            } else if (const auto* number = parameters[i].number()) {
                statement.bind(index, *number);
            } else {
                statement.bind_null(index);
            }
        }
        return statement;
    }
};

}  // namespace

namespace rows {

std::size_t task_count_bound(sql::Connection& connection) {
    // The largest id is read from the end of the table's tree, where counting
    // would visit every row; ids are positive, so it bounds the count. Only
    // a hint: past half a million (ids left by many deletions) the list
    // grows as it goes instead of reserving room it may never use.
    sql::Statement statement = connection.prepare("SELECT MAX(id) FROM tasks");
    if (!statement.step() || statement.is_null(0)) return 0;
    const std::int64_t largest = statement.get_int(0);
    constexpr std::int64_t kLargestHint = std::int64_t{1} << 19;
    return largest > 0 && largest <= kLargestHint ? static_cast<std::size_t>(largest) : 0;
}

template <typename Record, void (*read_into)(const sql::Statement&, Record&)>
std::vector<Record> read_list(sql::Statement& statement, std::size_t at_most) {
    std::vector<Record> list;
    try {
        list.reserve(std::max<std::size_t>(at_most, 16));
    } catch (const std::bad_alloc&) {
        // Room for the bound is not to be had at once; growing may still fit.
    }
    while (statement.step()) read_into(statement, list.emplace_back());
    // A filter that kept few of many tasks gives the room back.
    if (list.size() < list.capacity() / 2 && list.capacity() > 256) list.shrink_to_fit();
    return list;
}

std::vector<Task> read_tasks(sql::Statement& statement, std::size_t at_most) {
    return read_list<Task, read_task_into>(statement, at_most);
}

std::vector<TaskRow> read_task_rows(sql::Statement& statement, std::size_t at_most) {
    return read_list<TaskRow, read_task_row_into>(statement, at_most);
}

}  // namespace rows

namespace {

// The conditions of the filters, added to a select of tasks. With
// `off_index`, the columns that have an index of their own are written so
// that the planner cannot pick that index (a unary +): the window reads then
// walk the list-order index, which also holds those columns.
void add_filters(Query& query, const TaskFilters& filters, bool off_index = false) {
    const std::string today = format_date(clock::today());
    const auto column = [off_index](const char* name) {
        std::string written(off_index ? "+" : "");
        return written.append(name);
    };

    if (filters.status_filter && !filters.status_filter->empty()) {
        const std::string& value = *filters.status_filter;
        if (is_one_of(value, {FILTER_STATUS_OPEN, "Otvoreni"})) {
            query.where(column("t.status") + " = ?", {std::string(STATUS_OPEN)});
        } else if (is_one_of(value, {FILTER_STATUS_DONE, "Završeni"})) {
            query.where(column("t.status") + " = ?", {std::string(STATUS_DONE)});
        } else if (is_one_of(value, {FILTER_STATUS_OVERDUE, "Kasni"})) {
            query.where(column("t.status") + " = ?", {std::string(STATUS_OVERDUE)});
        }
    }
    if (filters.priority_filter && !filters.priority_filter->empty()) {
        query.where(column("t.priority") + " = ?",
                    {QString::fromStdString(*filters.priority_filter).toUpper().toStdString()});
    }
    if (filters.type_filter && !filters.type_filter->empty()) {
        const std::string& value = *filters.type_filter;
        if (is_one_of(value, {FILTER_TYPE_RECURRING, "Ponavljajući"})) {
            query.where(column("t.is_recurring") + " = 1");
        } else if (is_one_of(value, {FILTER_TYPE_SINGLE, "Jednokratni"})) {
            query.where(column("t.is_recurring") + " = 0");
        }
    }
    if (filters.person_filter && *filters.person_filter != 0) {
        query.where(column("t.person_id") + " = ?", {*filters.person_filter});
    }
    if (filters.category_filter && *filters.category_filter != 0) {
        query.where(column("t.category_id") + " = ?", {*filters.category_filter});
    }
    if (filters.date_filter && !filters.date_filter->empty()) {
        const std::string& value = *filters.date_filter;
        const auto until = [&](int days) { return format_date(add_days(clock::today(), days)); };
        if (is_one_of(value, {FILTER_DATE_TODAY, "Danas"})) {
            query.where("t.due_date = ? AND t.status IS NOT 'DONE'", {today});
        } else if (is_one_of(value, {FILTER_DATE_7D, "7 dana"})) {
            query.where("t.due_date BETWEEN ? AND ? AND t.status IS NOT 'DONE'", {today, until(7)});
        } else if (is_one_of(value, {FILTER_DATE_30D, "30 dana"})) {
            query.where("t.due_date BETWEEN ? AND ? AND t.status IS NOT 'DONE'", {today, until(30)});
        }
    }
}

// The filtered, ordered list after the given select of tasks.
Query task_list_query(const std::string& select, const TaskFilters& filters) {
    Query query{select, {}, false};
    add_filters(query, filters);
    query.sql += rows::kListOrder;
    return query;
}

// Rows [offset, offset + limit) of that list. The ids are picked from the
// tasks alone, so the rows skipped are neither joined nor read from the table.
Query task_window_query(const TaskFilters& filters, std::int64_t offset, std::int64_t limit) {
    Query ids{"SELECT t.id FROM tasks t", {}, false};
    add_filters(ids, filters, true);
    Query query{rows::kTaskRowSelect + " WHERE t.id IN (" + ids.sql + rows::kListOrder +
                    " LIMIT ? OFFSET ?)" + rows::kListOrder,
                std::move(ids.parameters), true};
    query.parameters.emplace_back(std::max<std::int64_t>(limit, 0));
    query.parameters.emplace_back(std::max<std::int64_t>(offset, 0));
    return query;
}

// The LIKE pattern of a search, or nothing for a query too short to search.
std::optional<std::string> search_pattern(std::string_view query) {
    const QString trimmed = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed();
    // Characters, not bytes: "Šu" is a query of two.
    if (trimmed.toUcs4().size() < 2) return std::nullopt;
    // "%" and "_" typed by the user keep their wildcard meaning; the pattern
    // is a bound value, so nothing typed can change the statement.
    std::string pattern(1, '%');
    pattern.append(trimmed.toStdString()).push_back('%');
    return pattern;
}

}  // namespace

namespace {

// Runs a list query on a connection of its own and reads its rows; a list
// that may keep every task is sized from the table, and a long one (every
// task, or a month's) reads the file mapped.
enum class Reach { page, many, all };
template <typename Record>
std::vector<Record> read_query(const Database& store, const Query& query,
                               std::vector<Record> (*read)(sql::Statement&, std::size_t), Reach reach) {
    sql::Connection connection = store.get_connection();
    if (reach != Reach::page) Database::map_file(connection);
    const bool sized = reach == Reach::all;
    sql::Statement statement = query.prepare(connection);
    return read(statement, sized ? rows::task_count_bound(connection) : 0);
}

Query due_between_query(const std::string& select, const std::string& first, const std::string& last) {
    Query query{select, {}, false};
    query.where("t.due_date BETWEEN ? AND ?", {first, last});
    query.sql += rows::kListOrder;
    return query;
}

}  // namespace

std::vector<Task> Database::get_tasks(const TaskFilters& filters) const {
    return read_query(*this, task_list_query(rows::kTaskSelect, filters), rows::read_tasks, Reach::all);
}

std::vector<TaskRow> Database::get_task_rows(const TaskFilters& filters) const {
    return read_query(*this, task_list_query(rows::kTaskRowSelect, filters), rows::read_task_rows,
                      Reach::all);
}

std::int64_t Database::count_task_rows(const TaskFilters& filters) const {
    Query query{"SELECT COUNT(*) FROM tasks t", {}, false};
    add_filters(query, filters);
    sql::Connection connection = get_connection();
    sql::Statement statement = query.prepare(connection);
    return statement.step() ? statement.get_int(0) : 0;
}

std::vector<TaskRow> Database::get_task_rows_window(const TaskFilters& filters, std::int64_t offset,
                                                    std::int64_t limit) const {
    if (limit <= 0) return {};
    return read_query(*this, task_window_query(filters, offset, limit), rows::read_task_rows, Reach::page);
}

std::vector<Task> Database::get_tasks_due_between(const std::string& first, const std::string& last) const {
    return read_query(*this, due_between_query(rows::kTaskSelect, first, last), rows::read_tasks,
                      Reach::many);
}

std::vector<TaskRow> Database::get_task_rows_due_between(const std::string& first,
                                                         const std::string& last) const {
    return read_query(*this, due_between_query(rows::kTaskRowSelect, first, last), rows::read_task_rows,
                      Reach::many);
}

std::optional<Task> Database::get_task(std::int64_t task_id) const {
    sql::Connection connection = get_connection();
    sql::Statement statement = connection.prepare(rows::kTaskByIdSql);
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
    const auto pattern = search_pattern(query);
    if (!pattern) return {};
    sql::Connection connection = get_connection();
    // A pattern longer than the engine matches (a pasted document) finds nothing.
    if (pattern->size() > connection.like_pattern_limit()) return {};
    map_file(connection);
    sql::Statement statement = connection.prepare(rows::kSearchSql);
    statement.bind(1, *pattern);
    return rows::read_tasks(statement, rows::task_count_bound(connection));
}

std::vector<TaskRow> Database::search_task_rows(std::string_view query) const {
    const auto pattern = search_pattern(query);
    if (!pattern) return {};
    sql::Connection connection = get_connection();
    if (pattern->size() > connection.like_pattern_limit()) return {};
    map_file(connection);
    sql::Statement statement = connection.prepare(rows::kTaskRowSelect + rows::kSearchTail);
    statement.bind(1, *pattern);
    return rows::read_task_rows(statement, rows::task_count_bound(connection));
}

std::int64_t Database::count_search_task_rows(std::string_view query) const {
    const auto pattern = search_pattern(query);
    if (!pattern) return 0;
    sql::Connection connection = get_connection();
    if (pattern->size() > connection.like_pattern_limit()) return 0;
    sql::Statement statement = connection.prepare(
        std::string("SELECT COUNT(*) FROM tasks t NOT INDEXED WHERE ") + rows::kSearchMatch);
    statement.bind(1, *pattern);
    return statement.step() ? statement.get_int(0) : 0;
}

std::vector<TaskRow> Database::search_task_rows_window(std::string_view query, std::int64_t offset,
                                                       std::int64_t limit) const {
    const auto pattern = search_pattern(query);
    if (!pattern || limit <= 0) return {};
    sql::Connection connection = get_connection();
    if (pattern->size() > connection.like_pattern_limit()) return {};
    sql::Statement statement = connection.prepare(rows::kSearchWindowSql);
    statement.bind(1, *pattern).bind(2, limit).bind(3, std::max<std::int64_t>(offset, 0));
    return rows::read_task_rows(statement);
}

std::vector<std::int64_t> Database::search_task_ids(std::string_view query,
                                                    const std::atomic<bool>* stop) const {
    const auto pattern = search_pattern(query);
    if (!pattern) return {};
    sql::Connection connection = get_connection();
    if (pattern->size() > connection.like_pattern_limit()) return {};
    if (stop) connection.stop_when(*stop);
    sql::Statement statement = connection.prepare(rows::kSearchIdsSql);
    statement.bind(1, *pattern);
    std::vector<std::int64_t> ids;
    ids.reserve(rows::task_count_bound(connection));
    while (statement.step()) ids.push_back(statement.get_int(0));
    return ids;
}

std::vector<TaskRow> Database::get_task_rows_by_ids(std::span<const std::int64_t> ids) const {
    sql::Connection connection = get_connection();
    sql::Statement statement = connection.prepare(rows::kTaskRowByIdSql);
    std::vector<TaskRow> found;
    found.reserve(ids.size());
    for (const std::int64_t id : ids) {
        statement.reset();
        statement.bind(1, id);
        if (!statement.step()) continue;
        rows::read_task_row_into(statement, found.emplace_back());
    }
    return found;
}

std::map<std::string, std::int64_t> Database::count_tasks_by_status() const {
    sql::Connection connection = get_connection();
    sql::Statement statement =
        connection.prepare("SELECT status, COUNT(*) FROM tasks WHERE status IS NOT NULL GROUP BY status");
    std::map<std::string, std::int64_t> counts;
    while (statement.step()) counts[statement.get_text(0)] = statement.get_int(1);
    return counts;
}

}  // namespace lumiro
