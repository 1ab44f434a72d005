#pragma once

// Reading the store's rows into records; shared by the store's own units.

#include <span>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/sqlite_db.h"

namespace lumiro::rows {

// Every task column plus the category's and the person's names, in the
// order read_task expects.
inline constexpr const char* kTaskSelect =
    "SELECT t.id, t.title, t.description, t.due_date, t.priority, t.status, t.category_id, t.person_id, "
    "t.is_recurring, t.recurrence_rule, t.recurrence_interval, t.created_at, t.updated_at, t.completed_at, "
    "c.name AS category_name, p.name AS person_name "
    "FROM tasks t LEFT JOIN categories c ON t.category_id = c.id LEFT JOIN people p ON t.person_id = p.id";

// Sort key of a priority: "HIGH" first, then "NORMAL", then everything else.
inline constexpr const char* kPriorityRank =
    "CASE t.priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END";

// The order of every task list: undated first (NULL sorts first), then by
// date, priority and the newest first; the id settles tasks created within
// the same second.
inline const std::string kListOrder =
    std::string(" ORDER BY t.due_date ASC, ") + kPriorityRank + ", t.created_at DESC, t.id DESC";

inline Task read_task(const sql::Statement& row) {
    Task task;
    task.id = row.get_int(0);
    task.title = row.get_text(1);
    task.description = row.get_optional_text(2);
    task.due_date = row.get_optional_text(3);
    task.priority = row.get_optional_text(4);
    task.status = row.get_optional_text(5);
    task.category_id = row.get_optional_int(6);
    task.person_id = row.get_optional_int(7);
    task.is_recurring = row.get_optional_int(8);
    task.recurrence_rule = row.get_optional_text(9);
    task.recurrence_interval = row.get_optional_int(10);
    task.created_at = row.get_optional_text(11);
    task.updated_at = row.get_optional_text(12);
    task.completed_at = row.get_optional_text(13);
    task.category_name = row.get_optional_text(14);
    task.person_name = row.get_optional_text(15);
    return task;
}

inline std::vector<Task> read_tasks(sql::Statement& statement) {
    std::vector<Task> tasks;
    while (statement.step()) tasks.push_back(read_task(statement));
    return tasks;
}

void bind_value(sql::Statement& statement, int index, const FieldValue& value);

// The allowed fields among those given, in the caller's order.
Fields keep_allowed(const Fields& fields, std::span<const std::string_view> allowed);

// Sets the given fields of one row; the names come from an allowed list,
// never from outside text.
void update_row(sql::Connection& connection, const std::string& table, std::int64_t id, const Fields& fields,
                bool touch_updated_at);

}  // namespace lumiro::rows
