#pragma once

// Reading the store's rows into records; shared by the store's own units.

#include <span>
#include <string>
#include <string_view>

#include "core/base/records.h"
#include "core/store/sqlite_db.h"
#include "core/store/task_columns.h"

namespace lumiro::rows {

// Every task column, the category's and the person's names among them, in
// the order read_task expects.
inline constexpr const char* kTasksJoined =
    " FROM tasks t LEFT JOIN categories c ON t.category_id = c.id LEFT JOIN people p ON t.person_id = p.id";
inline const std::string kTaskSelect = "SELECT " + task_select_list() + kTasksJoined;

// The columns a task table shows, in the order read_task_row expects.
inline const std::string kTaskRowSelect = "SELECT " + task_row_select_list() + kTasksJoined;

// Sort key of a priority: "HIGH" first, then "NORMAL", then everything else.
inline constexpr const char* kPriorityRank =
    "CASE t.priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END";

// The order of every task list: undated first (NULL sorts first), then by
// date, priority and the newest first; the id settles tasks created within
// the same second.
inline const std::string kListOrder =
    std::string(" ORDER BY t.due_date ASC, ") + kPriorityRank + ", t.created_at DESC, t.id DESC";

// The dashboard's three counts of tasks not done: due today, past due, and
// due from today to a week ahead; ?1 is today, ?2 today plus seven days. Each
// is a range of the list-order index, which holds the status too, so no task
// row is read.
inline constexpr const char* kDashboardStatsSql =
    "SELECT (SELECT COUNT(*) FROM tasks WHERE due_date = ?1 AND status IS NOT 'DONE'), "
    "(SELECT COUNT(*) FROM tasks WHERE due_date < ?1 AND status IS NOT 'DONE'), "
    "(SELECT COUNT(*) FROM tasks WHERE due_date >= ?1 AND due_date <= ?2 AND status IS NOT 'DONE')";

// Past-due tasks lead (an undated task is not past due); ?1 is today, ?2 the limit.
inline const std::string kFocusOrder =
    std::string(" ORDER BY CASE WHEN t.due_date < ?1 THEN 0 ELSE 1 END, ") + kPriorityRank +
    ", t.due_date ASC, t.id ASC";
// The first ?2 of each part (past due, then the rest with the undated), each
// read in the order of idx_tasks_focus_order and cut short there, and only
// those joined to their category and person. The id settles every tie.
#define LUMIRO_FOCUS_PART(part, condition)                                                 \
    "SELECT id, " part                                                                     \
    " AS part, CASE priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END AS rank, " \
    "due_date FROM tasks WHERE " condition " AND status IS NOT 'DONE' ORDER BY rank, due_date, id LIMIT ?2"
inline const std::string kFocusListSql =
    kTaskSelect +
    " WHERE t.id IN (SELECT id FROM (SELECT * FROM (" LUMIRO_FOCUS_PART("0", "+due_date < ?1") ") UNION ALL "
    "SELECT * FROM (" LUMIRO_FOCUS_PART("1", "NOT coalesce(+due_date < ?1, 0)") ") "
    "ORDER BY part, rank, due_date, id LIMIT ?2))" +
    kFocusOrder;
#undef LUMIRO_FOCUS_PART

// The order of a search's results.
inline const std::string kSearchOrder =
    std::string(" ORDER BY t.due_date ASC, ") + kPriorityRank + ", t.id ASC";
// What follows a select of tasks in a search; ?1 is the LIKE pattern.
inline const std::string kSearchTail =
    " WHERE t.title LIKE ?1 OR t.description LIKE ?1 OR p.name LIKE ?1 OR c.name LIKE ?1" + kSearchOrder;
inline const std::string kSearchSql = kTaskSelect + kSearchTail;

// The same match on the tasks table alone: a task whose person or category
// has a matching name is one whose id is among theirs.
inline constexpr const char* kSearchMatch =
    "(t.title LIKE ?1 OR t.description LIKE ?1 OR t.person_id IN (SELECT id FROM people WHERE name LIKE ?1) "
    "OR t.category_id IN (SELECT id FROM categories WHERE name LIKE ?1))";
// Rows [?3, ?3 + ?2) of a search's results. Every task is read anyway, so the
// table is read in its own order (NOT INDEXED): walking it in list order
// through an index reads a random page per task.
inline const std::string kSearchWindowSql =
    kTaskRowSelect + " WHERE t.id IN (SELECT t.id FROM tasks t NOT INDEXED WHERE " + kSearchMatch +
    kSearchOrder + " LIMIT ?2 OFFSET ?3)" + kSearchOrder;

// The ids of a search's results in their order: one scan answers both the
// count and any page, and holds eight bytes per match rather than a row.
inline const std::string kSearchIdsSql =
    std::string("SELECT t.id FROM tasks t NOT INDEXED WHERE ") + kSearchMatch + kSearchOrder;
// One task by its id, read whole.
inline const std::string kTaskByIdSql = kTaskSelect + " WHERE t.id = ?";
inline const std::string kTaskRowByIdSql = kTaskRowSelect + " WHERE t.id = ?1";

inline void read_task_into(const sql::Statement& row, Task& task) {
    read_task_columns(row, task);
}

inline Task read_task(const sql::Statement& row) {
    Task task;
    read_task_into(row, task);
    return task;
}

// Rows are built in place: at a few hundred thousand tasks every copy of a
// record shows.
inline void read_task_row_into(const sql::Statement& row, TaskRow& task) {
    read_task_row_columns(row, task);
}

// at_most, when known, sizes the list once: growing a list of a few hundred
// thousand records moves every record several times.
std::vector<Task> read_tasks(sql::Statement& statement, std::size_t at_most = 0);
std::vector<TaskRow> read_task_rows(sql::Statement& statement, std::size_t at_most = 0);

// An upper bound for the length of any list of tasks, or 0 when unknown.
std::size_t task_count_bound(sql::Connection& connection);

void bind_value(sql::Statement& statement, int index, const FieldValue& value);

// The allowed fields among those given, in the caller's order.
Fields keep_allowed(const Fields& fields, std::span<const std::string_view> allowed);

// A rule detail as it is stored: an empty text is the plain rule, stored as null.
inline std::optional<std::string> stored_detail(const std::optional<std::string>& detail) {
    if (!detail || detail->empty()) return std::nullopt;
    return detail;
}
inline Fields with_stored_detail(Fields fields) {
    for (Field& field : fields) {
        if (field.name != "recurrence_detail") continue;
        if (const auto* text = field.value.text(); text && text->empty()) field.value = FieldValue();
    }
    return fields;
}

// Sets the given fields of one row; the names come from an allowed list,
// never from outside text. False when no row has that id.
bool update_row(sql::Connection& connection, const std::string& table, std::int64_t id, const Fields& fields,
                bool touch_updated_at);

}  // namespace lumiro::rows
