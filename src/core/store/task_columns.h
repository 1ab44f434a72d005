#pragma once

// The columns of a task row, declared once: the store's select of a task, its
// reader, the lists an insert or an update writes and the binds that fill
// them all come from this table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/base/records.h"
#include "core/store/sqlite_db.h"

namespace lumiro::rows {

enum TaskColumnFlag : unsigned {
    // Written when a task is made here: add_task, a next occurrence.
    kAdded = 1u << 0,
    // May be set through update_task.
    kEditable = 1u << 1,
    // What a calendar server holds of a task; a sync pull writes these and no others.
    kSynced = 1u << 2,
    // A pull changes it only where the server's value differs from ours: a
    // task done, undated or reminded by the default window keeps its own.
    kSyncGuarded = 1u << 3,
    // A time the store sets when the writer gives none.
    kStamped = 1u << 4,
    // Set to now by every change of the task.
    kTouched = 1u << 5,
    // Read from a joined table, never written.
    kJoined = 1u << 6,
    // What a TaskEdit states, and so what an edit from the task dialog writes.
    kStated = 1u << 7,
};

template <auto Member>
struct TaskColumn {
    static constexpr auto member = Member;
    std::string_view name;
    unsigned flags = 0;
    // For a joined column, what the select reads under `name`.
    std::string_view joined{};

    constexpr bool has(unsigned wanted) const { return (flags & wanted) == wanted; }
};

// The reader takes them in this order. Columns without a flag (the id, the
// day of the last reminder) are the store's own and never leave it.
inline constexpr auto kTaskColumns = std::tuple{
    TaskColumn<&Task::id>{"id"},
    TaskColumn<&Task::title>{"title", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::description>{"description", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::due_date>{"due_date", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::priority>{"priority", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::status>{"status", kAdded | kEditable | kSynced},
    TaskColumn<&Task::category_id>{"category_id", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::person_id>{"person_id", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::is_recurring>{"is_recurring", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::recurrence_rule>{"recurrence_rule", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::recurrence_interval>{"recurrence_interval", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::recurrence_detail>{"recurrence_detail", kAdded | kEditable | kSynced | kStated},
    TaskColumn<&Task::created_at>{"created_at", kStamped},
    TaskColumn<&Task::updated_at>{"updated_at", kStamped | kTouched},
    TaskColumn<&Task::completed_at>{"completed_at", kEditable | kSynced},
    TaskColumn<&Task::category_name>{"category_name", kJoined, "c.name"},
    TaskColumn<&Task::person_name>{"person_name", kJoined, "p.name"},
    TaskColumn<&Task::reminder_days>{"reminder_days", kAdded | kEditable | kSynced | kSyncGuarded | kStated},
    TaskColumn<&Task::last_reminded>{"last_reminded"},
};
inline constexpr std::size_t kTaskColumnCount = std::tuple_size_v<std::remove_cv_t<decltype(kTaskColumns)>>;

// What a TaskEdit states, each member beside the Task member its column fills.
template <auto EditMember, auto TaskMember>
struct StatedColumn {
    static constexpr auto edit_member = EditMember;
    static constexpr auto task_member = TaskMember;
};
inline constexpr auto kStatedColumns = std::tuple{
    StatedColumn<&TaskEdit::title, &Task::title>{},
    StatedColumn<&TaskEdit::description, &Task::description>{},
    StatedColumn<&TaskEdit::due_date, &Task::due_date>{},
    StatedColumn<&TaskEdit::priority, &Task::priority>{},
    StatedColumn<&TaskEdit::category_id, &Task::category_id>{},
    StatedColumn<&TaskEdit::person_id, &Task::person_id>{},
    StatedColumn<&TaskEdit::is_recurring, &Task::is_recurring>{},
    StatedColumn<&TaskEdit::recurrence_rule, &Task::recurrence_rule>{},
    StatedColumn<&TaskEdit::recurrence_interval, &Task::recurrence_interval>{},
    StatedColumn<&TaskEdit::recurrence_detail, &Task::recurrence_detail>{},
    StatedColumn<&TaskEdit::reminder_days, &Task::reminder_days>{},
};

// The edit's values as they were typed, in a task row.
inline Task stated_row(const TaskEdit& edit) {
    Task row;
    std::apply(
        [&](const auto&... column) {
            const auto copy = [&](const auto& from, auto& to) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(from)>, bool>) {
                    to = from ? 1 : 0;
                } else {
                    to = from;
                }
            };
            (copy(edit.*std::remove_cvref_t<decltype(column)>::edit_member,
                  row.*std::remove_cvref_t<decltype(column)>::task_member),
             ...);
        },
        kStatedColumns);
    return row;
}

template <typename Visit>
constexpr void for_each_task_column(Visit&& visit) {
    std::apply([&](const auto&... column) { (visit(column), ...); }, kTaskColumns);
}

// The names of the tasks table's own columns that have every flag of `flags`
// and none of `without`, each as `format` writes it ("{}" is the name, "#" the
// next parameter's number from `first`), joined by `separator`.
inline std::string task_column_text(unsigned flags, std::string_view format, std::string_view separator,
                                    unsigned without = 0, int first = 1) {
    std::string text;
    int number = first;
    for_each_task_column([&](const auto& column) {
        if (!column.has(flags) || column.has(kJoined) || (column.flags & without)) return;
        if (!text.empty()) text += separator;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format.compare(i, 2, "{}") == 0) {
                text += column.name;
                ++i;
            } else if (format[i] == '#') {
                text += std::to_string(number);
            } else {
                text += format[i];
            }
        }
        ++number;
    });
    return text;
}

// How many columns task_column_text(flags, …, without) names.
constexpr int task_column_number(unsigned flags, unsigned without = 0) {
    int count = 0;
    for_each_task_column([&](const auto& column) {
        if (column.has(flags) && !column.has(kJoined) && !(column.flags & without)) ++count;
    });
    return count;
}

// Binds the task's values of those columns, from parameter `first` on; gives
// the number after the last one bound.
inline int bind_task(sql::Statement& statement, const Task& task, unsigned flags, int first = 1,
                     unsigned without = 0) {
    int index = first;
    for_each_task_column([&](const auto& column) {
        if (!column.has(flags) || column.has(kJoined) || (column.flags & without)) return;
        statement.bind(index++, task.*column.member);
    });
    return index;
}

// The task's values of those columns as fields of an update, in the table's order.
inline Fields task_fields(const Task& task, unsigned flags) {
    Fields fields;
    for_each_task_column([&](const auto& column) {
        if (!column.has(flags) || column.has(kJoined)) return;
        fields.push_back({std::string(column.name), FieldValue(task.*column.member)});
    });
    return fields;
}

// "INSERT INTO tasks (…) VALUES (?1, …)" of the columns with `flags`, then `more` columns by name.
inline std::string task_insert_sql(unsigned flags, std::string_view more = {}, int more_count = 0) {
    std::string sql = "INSERT INTO tasks (" + task_column_text(flags, "{}", ", ");
    if (!more.empty()) sql.append(", ").append(more);
    sql += ") VALUES (" + task_column_text(flags, "?#", ", ");
    for (int i = 0; i < more_count; ++i) sql += ", ?" + std::to_string(task_column_number(flags) + i + 1);
    return sql + ")";
}

// A column an edit states needs its TaskEdit member beside it.
static_assert(std::tuple_size_v<std::remove_cv_t<decltype(kStatedColumns)>> == task_column_number(kStated));

// The names update_task may set.
inline constexpr auto kEditableTaskColumns = [] {
    std::array<std::string_view, task_column_number(kEditable)> names{};
    std::size_t next = 0;
    for_each_task_column([&](const auto& column) {
        if (column.has(kEditable) && !column.has(kJoined)) names[next++] = column.name;
    });
    return names;
}();

template <typename Value>
void read_column(const sql::Statement& row, int index, Value& value) {
    if constexpr (std::is_same_v<Value, std::string>) {
        value = row.get_text(index);
    } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
        value = row.get_optional_text(index);
    } else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>) {
        value = row.get_optional_int(index);
    } else {
        static_assert(std::is_same_v<Value, std::int64_t>);
        value = row.get_int(index);
    }
}

inline void read_task_columns(const sql::Statement& row, Task& task) {
    int index = 0;
    for_each_task_column([&](const auto& column) { read_column(row, index++, task.*column.member); });
}

inline std::string task_select_list() {
    std::string list;
    for_each_task_column([&](const auto& column) {
        if (!list.empty()) list += ", ";
        if (column.has(kJoined)) {
            list.append(column.joined).append(" AS ").append(column.name);
        } else {
            list.append("t.").append(column.name);
        }
    });
    return list;
}

// The select expression of the task column that fills `Member`.
template <auto Member>
std::string task_column_select() {
    std::string expression;
    for_each_task_column([&](const auto& column) {
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(column.member)>, decltype(Member)>) {
            if (column.member != Member) return;
            expression = column.has(kJoined) ? std::string(column.joined) : "t." + std::string(column.name);
        }
    });
    return expression;
}

// What a task table shows: each member of a TaskRow, and the Task member
// whose column fills it.
template <auto RowMember, auto TaskMember>
struct TaskRowColumn {
    static constexpr auto row_member = RowMember;
    static constexpr auto task_member = TaskMember;
};
inline constexpr auto kTaskRowColumns = std::tuple{
    TaskRowColumn<&TaskRow::id, &Task::id>{},
    TaskRowColumn<&TaskRow::is_recurring, &Task::is_recurring>{},
    TaskRowColumn<&TaskRow::title, &Task::title>{},
    TaskRowColumn<&TaskRow::due_date, &Task::due_date>{},
    TaskRowColumn<&TaskRow::priority, &Task::priority>{},
    TaskRowColumn<&TaskRow::status, &Task::status>{},
    TaskRowColumn<&TaskRow::category_name, &Task::category_name>{},
    TaskRowColumn<&TaskRow::person_name, &Task::person_name>{},
};

inline std::string task_row_select_list() {
    std::string list;
    std::apply(
        [&](const auto&... column) {
            ((list += (list.empty() ? "" : ", ") +
                      task_column_select<std::remove_cvref_t<decltype(column)>::task_member>()),
             ...);
        },
        kTaskRowColumns);
    return list;
}

// A missing text reads as empty, as TaskRow keeps it.
inline void read_task_row_columns(const sql::Statement& row, TaskRow& task) {
    int index = 0;
    std::apply(
        [&](const auto&... column) {
            const auto read = [&](auto& value) {
                using Value = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, bool>) {
                    value = row.get_int(index) != 0;
                } else if constexpr (std::is_same_v<Value, std::string>) {
                    value = row.get_text(index);
                } else {
                    static_assert(std::is_same_v<Value, std::int64_t>);
                    value = row.get_int(index);
                }
                ++index;
            };
            (read(task.*std::remove_cvref_t<decltype(column)>::row_member), ...);
        },
        kTaskRowColumns);
}

}  // namespace lumiro::rows
