/*
 * Writes tasks: adding, editing, changing status, completing and deleting, with a history row for
 * creation, completion and regeneration. Edits pass through a list of allowed columns before their
 * names become part of an UPDATE. Completing a recurring task also inserts its next occurrence,
 * dated by _calculate_next_due_date from the old due date. Apart from add_task, which opens its
 * own transaction, the writes run as functions handed to _execute_with_retry. Each public change
 * also holds an AnnounceOnSuccess for the tasks kind, which delete_task dismisses when the
 * deletion fails.
 */
#include <algorithm>
#include <array>
#include <span>

#include "core/database.h"
#include "core/store_rows.h"

namespace lumiro {
namespace {

// The columns update_task may set. Their names are pasted into the SQL text, so this list decides
// what can appear there; a field not listed, such as id or created_at, is dropped without an
// error.
constexpr std::array<std::string_view, 11> kTaskFields = {
    "title",           "description",         "due_date",    "priority",
    "status",          "category_id",         "person_id",   "is_recurring",
    "recurrence_rule", "recurrence_interval", "completed_at"};

// Keeps the day within the target month: day 31 in February 2024 becomes the 29th, while day 15
// stays as it is. The month must be 1 to 12.
Date last_day_clamped(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day_last last{std::chrono::year{year} / std::chrono::month{month} /
                                                std::chrono::last};
    const unsigned last_day = static_cast<unsigned>(last.day());
    return Date{std::chrono::year{year}, std::chrono::month{month},
                std::chrono::day{std::min(day, last_day)}};
}

}  // namespace

namespace rows {

void bind_value(sql::Statement& statement, int index, const FieldValue& value) {
    if (const auto* text = value.text()) {
        statement.bind(index, *text);
    } else if (const auto* number = value.number()) {
        statement.bind(index, *number);
    } else {
        statement.bind_null(index);
    }
}

// The allowed fields among those given, in the caller's order; a name given
// twice keeps its first place and its last value.
Fields keep_allowed(const Fields& fields, std::span<const std::string_view> allowed) {
    Fields kept;
    for (const Field& field : fields) {
        if (std::find(allowed.begin(), allowed.end(), field.name) == allowed.end()) continue;
        auto same =
            std::find_if(kept.begin(), kept.end(), [&](const Field& k) { return k.name == field.name; });
        if (same != kept.end()) {
            // Given title=A, status=X, title=B, the result is title=B, status=X, so no column is
            // set twice in one UPDATE.
            same->value = field.value;
        } else {
            kept.push_back(field);
        }
    }
    return kept;
}

// Only the values are bound; the table and field names go into the text as they are, so they must
// come from the code or through keep_allowed. The fields must not be empty, or the SET clause
// would be malformed. The result tells whether a row has this id, even if its values stayed the
// same.
bool update_row(sql::Connection& connection, const std::string& table, std::int64_t id, const Fields& fields,
                bool touch_updated_at) {
    std::string sql = "UPDATE " + table + " SET ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) sql += ", ";
        sql += fields[i].name + " = ?";
    }
    if (touch_updated_at) sql += ", updated_at = CURRENT_TIMESTAMP";
    sql += " WHERE id = ?";
    sql::Statement statement = connection.prepare(sql);
    int index = 1;
    for (const Field& field : fields) bind_value(statement, index++, field.value);
    // After the loop the index is one past the last field, which is the place of the id: with two
    // fields it is bound as parameter 3.
    statement.bind(index, id);
    statement.run();
    return connection.changes() > 0;
}

}  // namespace rows

std::int64_t Database::add_task(const NewTask& task) {
    // Declared first so that it is destroyed last, after the transaction and the connection.
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    // Stays unset for a missing or empty date, so the column gets NULL and not an empty string,
    // which would sort and compare as a date.
    std::optional<std::string> due_date;
    if (task.due_date && !task.due_date->empty())
        due_date = format_date(*parse_date(std::string_view(*task.due_date)));
    const std::string today = format_date(clock::today());
    // Both sides are YYYY-MM-DD, so text order is date order: "2024-03-09" is before "2024-03-10".
    // A task due today, or one without a date, starts open.
    const std::string status(due_date && *due_date < today ? STATUS_OVERDUE : STATUS_OPEN);
    const std::int64_t is_recurring = task.is_recurring ? 1 : 0;

    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    // A second press of Save, or the same obligation added twice in a row,
    // gives back the task that was just made instead of a copy. Only the
    // creation time may pick an index (the unary +): the other columns'
    // indexes each hold a large share of all tasks, and walking one of them
    // visited most of the table at every save.
    sql::Statement duplicate = connection.prepare(
        "SELECT id FROM tasks WHERE +title IS ?1 AND +priority IS ?2 AND +status IS ?3 "
        "AND +is_recurring IS ?4 AND +recurrence_interval IS ?5 AND +description IS ?6 AND +due_date IS ?7 "
        "AND +category_id IS ?8 AND +person_id IS ?9 AND +recurrence_rule IS ?10 "
        "AND created_at >= datetime('now', '-2 seconds') ORDER BY id DESC LIMIT 1");
    // IS treats two NULLs as equal, so two tasks that both lack a category can still match; with =
    // they never would. The numbers follow the SELECT above, not the column order of the INSERT
    // below.
    duplicate.bind(1, task.title)
        .bind(2, task.priority)
        .bind(3, status)
        .bind(4, is_recurring)
        .bind(5, task.recurrence_interval)
        .bind(6, task.description)
        .bind(7, due_date)
        .bind(8, task.category_id)
        .bind(9, task.person_id)
        .bind(10, task.recurrence_rule);
    if (duplicate.step()) return duplicate.get_int(0);

    sql::Statement insert = connection.prepare(
        "INSERT INTO tasks (title, description, due_date, priority, status, category_id, person_id, "
        "is_recurring, recurrence_rule, recurrence_interval) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, task.title)
        .bind(2, task.description)
        .bind(3, due_date)
        .bind(4, task.priority)
        .bind(5, status)
        .bind(6, task.category_id)
        .bind(7, task.person_id)
        .bind(8, is_recurring)
        .bind(9, task.recurrence_rule)
        .bind(10, task.recurrence_interval);
    insert.run();
    // Read before the history row is inserted, since that insert would replace the connection's
    // last row id.
    const std::int64_t id = connection.last_insert_rowid();
    sql::Statement history = connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
    history.bind(1, id).bind(2, HISTORY_CREATED);
    history.run();
    // The task and its history row become permanent together. The early return for a duplicate
    // needs no commit, as nothing has been written by then.
    transaction.commit();
    return id;
}

bool Database::update_task(std::int64_t task_id, const Fields& fields) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    Fields kept = rows::keep_allowed(fields, kTaskFields);
    // With no allowed field left there is nothing to write, and that counts as success even if no
    // task has this id. Otherwise the result is false for an unknown id.
    if (kept.empty()) return true;
    // Every date query compares "YYYY-MM-DD" text, so a typed date is
    // normalised here as add_task does.
    for (Field& field : kept) {
        if (field.name != "due_date") continue;
        // A null value has no text and passes through unchanged, which clears the date; empty text
        // is turned into null to do the same.
        if (const auto* text = field.value.text()) {
            field.value =
                text->empty() ? FieldValue() : FieldValue(format_date(*parse_date(std::string_view(*text))));
        }
    }
    return _execute_with_retry([&](sql::Connection& connection) {
        return rows::update_row(connection, "tasks", task_id, kept, true);
    });
}

bool Database::set_task_status(std::int64_t task_id, const std::string& status) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    // Changes the row alone: unlike complete_task, it writes no history and creates no next
    // occurrence.
    return _execute_with_retry([&](sql::Connection& connection) {
        sql::Statement update = connection.prepare(
            "UPDATE tasks SET status = ?1, "
            "completed_at = CASE WHEN ?1 = ?2 THEN ?3 WHEN status = ?2 THEN NULL ELSE completed_at END, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?4");
        // In an UPDATE the right-hand sides see the row as it was, so "status = ?2" tests the old
        // status. Setting DONE stamps today, going from DONE to OPEN clears the stamp, and going
        // from OPEN to OVERDUE leaves it alone.
        update.bind(1, status)
            .bind(2, std::string(STATUS_DONE))
            .bind(3, format_date(clock::today()))
            .bind(4, task_id);
        update.run();
        return connection.changes() > 0;
    });
}

void Database::complete_task(std::int64_t task_id) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    _execute_with_retry([&](sql::Connection& connection) {
        sql::Statement read = connection.prepare(std::string(rows::kTaskSelect) + " WHERE t.id = ?");
        read.bind(1, task_id);
        if (!read.step()) {
            // An unknown id ends here with nothing written, and the caller gets no error.
            connection.rollback();
            return;
        }
        // Copied out before the update below, so the next occurrence is built from the task as it
        // was before completion.
        const Task task = rows::read_task(read);

        sql::Statement done = connection.prepare(
            "UPDATE tasks SET status = ?, completed_at = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        done.bind(1, STATUS_DONE).bind(2, format_date(clock::today())).bind(3, task_id);
        done.run();
        sql::Statement history =
            connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
        history.bind(1, task_id).bind(2, HISTORY_DONE);
        history.run();

        // A NULL flag counts as not recurring. Unlike the rollback above, this return keeps the
        // completion and its history row.
        if (task.is_recurring.value_or(0) == 0 || !task.recurrence_rule || task.recurrence_rule->empty())
            return;
        // Counted from the due date, not from the day of completion: a weekly task due 2024-03-01
        // and finished on 2024-03-20 is next due on 2024-03-08.
        const std::string next_due = _calculate_next_due_date(task.due_date, *task.recurrence_rule,
                                                              task.recurrence_interval.value_or(1));
        // The next occurrence starts open even if its date has already passed;
        // the next overdue refresh marks it.
        sql::Statement insert = connection.prepare(
            "INSERT INTO tasks (title, description, due_date, priority, status, category_id, person_id, "
            "is_recurring, recurrence_rule, recurrence_interval) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The rule, interval and recurring flag are copied too, so completing the new task can
        // produce another one in turn.
        insert.bind(1, task.title)
            .bind(2, task.description)
            .bind(3, next_due)
            .bind(4, task.priority)
            .bind(5, STATUS_OPEN)
            .bind(6, task.category_id)
            .bind(7, task.person_id)
            .bind(8, task.is_recurring)
            .bind(9, task.recurrence_rule)
            .bind(10, task.recurrence_interval);
        insert.run();
        // A statement that has run must be reset before it can take new values. The row id bound
        // next is the new task's, because that was the latest insert on this connection.
        history.reset();
        history.bind(1, connection.last_insert_rowid()).bind(2, HISTORY_REGENERATED);
        history.run();
    });
}

std::string Database::_calculate_next_due_date(const std::optional<std::string>& current_due_date,
                                               std::string_view rule, std::int64_t interval) {
    std::optional<Date> parsed;
    if (current_due_date) parsed = read_iso_date(*current_due_date);
    // A missing or unreadable due date makes today the starting point.
    const Date base = parsed ? *parsed : clock::today();
    // An interval below 1 would put the next occurrence on or before this one.
    const std::int64_t step = std::max<std::int64_t>(interval, 1);
    // Beyond the year 9999 a date cannot be written as YYYY-MM-DD.
    constexpr std::int64_t kMaxYears = 10000;
    const auto out_of_range = [] { return InvalidValueError("Next due date is out of range"); };

    const int year = static_cast<int>(base.year());
    const unsigned month = static_cast<unsigned>(base.month());
    const unsigned day = static_cast<unsigned>(base.day());
    Date next;
    if (rule == RULE_MONTHLY) {
        // Checked before the addition, so a huge interval can neither overflow the sum nor be cut
        // short when the year is cast to int.
        if (step > kMaxYears * 12) throw out_of_range();
        // Months are counted from zero so that division gives the years and the remainder the
        // month. November plus 3 is 10 + 3 = 13: one year on, and 13 % 12 + 1 = 2, February. From
        // 2024-01-31 one month leads to 2024-02-29.
        const std::int64_t months = static_cast<std::int64_t>(month - 1) + step;
        const std::int64_t target_year = year + months / 12;
        if (target_year > 9999) throw out_of_range();
        next = last_day_clamped(static_cast<int>(target_year), static_cast<unsigned>(months % 12 + 1), day);
    } else if (rule == RULE_YEARLY) {
        // The interval is tested first, so year + step is only computed when it cannot overflow.
        // One year after 2024-02-29 is 2025-02-28.
        if (step > kMaxYears || year + step > 9999) throw out_of_range();
        next = last_day_clamped(static_cast<int>(year + step), month, day);
    } else {
        // Every rule other than monthly, yearly, daily and weekly advances by 30 days per step.
        const std::int64_t factor = rule == RULE_DAILY ? 1 : rule == RULE_WEEKLY ? 7 : 30;
        // Limits the product to 3,660,000 days, about ten thousand years, before it is computed;
        // for a weekly rule the largest step is 522,857. The exact year is checked after the
        // addition.
        if (step > kMaxYears * 366 / factor) throw out_of_range();
        next = add_days(base, step * factor);
        if (static_cast<int>(next.year()) > 9999) throw out_of_range();
    }
    return format_date(next);
}

std::pair<bool, std::string> Database::delete_task(std::int64_t task_id) {
    AnnounceOnSuccess announce(*events_, DataKind::tasks);
    std::pair<bool, std::string> outcome = delete_task_reporting(task_id);
    // delete_task_reporting turns its failures into a returned false, so a normal return does not
    // mean success and the announcement has to be called off by hand.
    if (!outcome.first) announce.dismiss();
    return outcome;
}

std::pair<bool, std::string> Database::delete_task_reporting(std::int64_t task_id) {
    try {
        return _execute_with_retry([&](sql::Connection& connection) -> std::pair<bool, std::string> {
            // The history goes first: its foreign key has no delete action.
            sql::Statement history = connection.prepare("DELETE FROM task_history WHERE task_id = ?");
            history.bind(1, task_id);
            history.run();
            sql::Statement task = connection.prepare("DELETE FROM tasks WHERE id = ?");
            task.bind(1, task_id);
            task.run();
            // The count belongs to the latest statement, the delete from tasks, so removed history
            // rows do not make a missing task look found. The rollback then brings those history
            // rows back.
            if (connection.changes() == 0) {
                connection.rollback();
                return {false, "Task not found"};
            }
            return {true, "Task deleted successfully"};
        });
    } catch (const OperationalError& failure) {
        // Handlers are tried in order, so this narrower one must stay ahead of the std::exception
        // one for database errors to keep their own message.
        return {false, std::string("Database error: ") + failure.what()};
    } catch (const std::exception& failure) {
        return {false, std::string("Failed to delete task: ") + failure.what()};
    }
}

}  // namespace lumiro
