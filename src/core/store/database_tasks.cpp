#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <span>

#include "core/base/logger.h"
#include "core/calendar_files/sync_merge.h"
#include "core/rules/recurrence.h"
#include "core/store/database.h"
#include "core/store/store_rows.h"

namespace lumiro {
namespace {

void check_reminder_days(const std::optional<std::int64_t>& days) {
    if (days && (*days < 0 || *days > kLongestReminderDays))
        throw InvalidValueError("Reminder days must be a whole number from 0 to " +
                                std::to_string(kLongestReminderDays) + ": " + std::to_string(*days));
}

void check_reminder_days(const FieldValue& value) {
    if (value.is_null()) return;
    if (const auto* number = value.number()) return check_reminder_days(std::optional<std::int64_t>(*number));
    throw InvalidValueError("Reminder days must be a whole number from 0 to " +
                            std::to_string(kLongestReminderDays) + ": \"" + *value.text() + "\"");
}

bool repeats(const Task& task) {
    return task.is_recurring.value_or(0) != 0 && task.recurrence_rule && !task.recurrence_rule->empty();
}

// Where a recurring task goes next, and the detail it carries there.
struct NextStep {
    // None when the series ended.
    std::optional<std::string> due;
    std::optional<std::string> detail;
    bool series_ended = false;
    bool no_further_date = false;
    bool unreadable_rule = false;
};

NextStep next_step(const Task& task) {
    NextStep step;
    const std::string& rule = *task.recurrence_rule;
    const std::int64_t interval = task.recurrence_interval.value_or(1);
    step.detail = rows::stored_detail(task.recurrence_detail);
    // Any day is a next hour; the every-N rule's fallback of 30 days would be
    // a guess the user never sees. No date follows, and the rule stays for
    // whoever can repair it.
    if (is_sub_daily_frequency(rule)) {
        step.unreadable_rule = true;
        return step;
    }
    if (!step.detail) {
        step.due = Database::_calculate_next_due_date(task.due_date, rule, interval);
        return step;
    }
    if (const std::optional<RuleDetail> detail = parse_rule_detail(*step.detail)) {
        std::optional<Date> current;
        if (task.due_date) current = read_iso_date(*task.due_date);
        // An undated task counts from today, as the every-N rule does.
        const Date base = current ? *current : clock::today();
        RuleDetail carried = anchored_detail(*detail, rule, base);
        const NextOccurrence next = next_occurrence(base, rule, interval, carried);
        if (!next.unusable) {
            if (next.never) {
                step.series_ended = true;
                step.no_further_date = true;
                return step;
            }
            if (next.series_ended) {
                step.series_ended = true;
                return step;
            }
            if (!next.date) throw DateOutOfRangeError();
            step.due = format_date(*next.date);
            carried.count = next.count;
            step.detail = rows::stored_detail(format_rule_detail(carried));
            return step;
        }
    }
    // The text stays as it is, for whoever can repair it.
    step.unreadable_rule = true;
    step.due = Database::_calculate_next_due_date(task.due_date, rule, interval);
    return step;
}

// The successor's UID when the completed task is on a sync server (see
// successor_uid); none otherwise, or when a task here already has that UID
// (the same occurrence completed twice), which then keeps a UID of its own.
std::optional<std::string> synced_successor_uid(sql::Connection& connection, std::int64_t parent_id,
                                                const std::string& next_due) {
    try {
        sql::Statement parent = connection.prepare(
            "SELECT coalesce(t.ical_uid, t.id || '@' || (SELECT value FROM store_meta WHERE key = "
            "'store_id')) FROM tasks t JOIN sync_task s ON s.task_id = t.id WHERE t.id = ?");
        parent.bind(1, parent_id);
        if (!parent.step() || parent.is_null(0)) return std::nullopt;
        std::string uid = successor_uid(parent.get_text(0), next_due);
        sql::Statement taken = connection.prepare("SELECT 1 FROM tasks WHERE ical_uid = ? LIMIT 1");
        taken.bind(1, uid);
        if (taken.step()) return std::nullopt;
        return uid;
    } catch (const OperationalError&) {
        // A file without the sync tables has nothing on a server.
        return std::nullopt;
    }
}

// What the log names as the rule that could not be read.
std::string unreadable_text(const Task& task) {
    if (is_sub_daily_frequency(*task.recurrence_rule)) return "FREQ=" + *task.recurrence_rule;
    return task.recurrence_detail.value_or("");
}

void log_unreadable_rule(std::int64_t task_id, const std::string& rule, bool followed_every_n) {
    try {
        if (const auto logger = get_logger()) {
            logger->warning("Task " + std::to_string(task_id) + " has a repeat rule that cannot be read (" +
                            rule + "); " +
                            (followed_every_n ? "its next date follows the every-N rule"
                                              : "no next occurrence was made"));
        }
    } catch (...) {
        // The log is a courtesy; a log that cannot be written fails no completion.
    }
}

// "YYYY-MM-DD HH:MM" in the local calendar for a UTC "YYYY-MM-DD HH:MM:SS"
// as SQLite's CURRENT_TIMESTAMP writes it; any other text as it is.
std::string local_minute(const std::string& utc) {
    std::tm parts{};
    int consumed = 0;
    if (std::sscanf(utc.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != utc.size())
        return utc;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::tm local = clock::local_time(timegm(&parts));
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
    return std::string(buffer, length);
}

// What tells one series from another beside its title, category and rule:
// the detail without its COUNT, with a monthly day written in as the next
// occurrences carry it. An unreadable text stands for itself.
std::string series_detail_key(const std::optional<std::string>& text, const std::string& rule,
                              const std::optional<std::string>& due_date) {
    const std::optional<std::string> stored = rows::stored_detail(text);
    if (!stored) return {};
    std::optional<RuleDetail> detail = parse_rule_detail(*stored);
    if (!detail) return "?" + *stored;
    detail->count.reset();
    const std::optional<Date> due = due_date ? read_iso_date(*due_date) : std::nullopt;
    return format_rule_detail(due ? anchored_detail(*detail, rule, *due) : *detail);
}

constexpr std::size_t kSeriesLimit = 50;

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
            same->value = field.value;
        } else {
            kept.push_back(field);
        }
    }
    return kept;
}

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
    statement.bind(index, id);
    statement.run();
    return connection.changes() > 0;
}

}  // namespace rows

std::int64_t Database::add_task(const TaskEdit& task) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    std::optional<std::string> due_date;
    if (task.due_date && !task.due_date->empty())
        due_date = format_date(*parse_date(std::string_view(*task.due_date)));
    check_reminder_days(task.reminder_days);
    const std::string today = format_date(clock::today());
    const std::string status(due_date && *due_date < today ? STATUS_OVERDUE : STATUS_OPEN);

    Task row = rows::stated_row(task);
    row.due_date = due_date;
    row.status = status;
    row.recurrence_detail = rows::stored_detail(task.recurrence_detail);

    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    // A second press of Save, or the same obligation added twice in a row,
    // gives back the task that was just made instead of a copy. Only the
    // creation time may pick an index (the unary +): the other columns'
    // indexes each hold a large share of all tasks, and walking one of them
    // visited most of the table at every save.
    static const std::string duplicate_sql = "SELECT id FROM tasks WHERE " +
                                             rows::task_column_text(rows::kAdded, "+{} IS ?#", " AND ") +
                                             " AND created_at >= datetime('now', '-2 seconds') "
                                             "ORDER BY id DESC LIMIT 1";
    sql::Statement duplicate = connection.prepare(duplicate_sql);
    rows::bind_task(duplicate, row, rows::kAdded);
    if (duplicate.step()) return duplicate.get_int(0);

    static const std::string insert_sql = rows::task_insert_sql(rows::kAdded);
    sql::Statement insert = connection.prepare(insert_sql);
    rows::bind_task(insert, row, rows::kAdded);
    insert.run();
    const std::int64_t id = connection.last_insert_rowid();
    sql::Statement history = connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
    history.bind(1, id).bind(2, HISTORY_CREATED);
    history.run();
    transaction.commit();
    return id;
}

bool Database::update_task(std::int64_t task_id, const Fields& fields) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    Fields kept = rows::with_stored_detail(rows::keep_allowed(fields, rows::kEditableTaskColumns));
    if (kept.empty()) return true;
    // Every date query compares "YYYY-MM-DD" text, so a typed date is
    // normalised here as add_task does.
    for (Field& field : kept) {
        if (field.name == "reminder_days") check_reminder_days(field.value);
        if (field.name != "due_date") continue;
        if (const auto* text = field.value.text()) {
            field.value =
                text->empty() ? FieldValue() : FieldValue(format_date(*parse_date(std::string_view(*text))));
        }
    }
    return _execute_with_retry([&](sql::Connection& connection) {
        return rows::update_row(connection, "tasks", task_id, kept, true);
    });
}

Fields Database::edit_fields(const TaskEdit& edit) {
    return rows::task_fields(rows::stated_row(edit), rows::kStated);
}

bool Database::set_task_status(std::int64_t task_id, const std::string& status) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    return _execute_with_retry([&](sql::Connection& connection) {
        sql::Statement update = connection.prepare(
            "UPDATE tasks SET status = ?1, "
            "completed_at = CASE WHEN ?1 = ?2 THEN ?3 WHEN status = ?2 THEN NULL ELSE completed_at END, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?4");
        update.bind(1, status)
            .bind(2, std::string(STATUS_DONE))
            .bind(3, format_date(clock::today()))
            .bind(4, task_id);
        update.run();
        return connection.changes() > 0;
    });
}

CompletionOutcome Database::complete_task(std::int64_t task_id) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    std::optional<std::string> unreadable;
    CompletionOutcome outcome = _execute_with_retry([&](sql::Connection& connection) {
        CompletionOutcome result;
        unreadable.reset();
        sql::Statement read = connection.prepare(rows::kTaskByIdSql);
        read.bind(1, task_id);
        if (!read.step()) {
            connection.rollback();
            return result;
        }
        const Task task = rows::read_task(read);

        sql::Statement done = connection.prepare(
            "UPDATE tasks SET status = ?, completed_at = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        done.bind(1, STATUS_DONE).bind(2, format_date(clock::today())).bind(3, task_id);
        done.run();
        sql::Statement history =
            connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
        history.bind(1, task_id).bind(2, HISTORY_DONE);
        history.run();
        result.completed = true;

        if (!repeats(task)) return result;
        const NextStep step = next_step(task);
        result.series_ended = step.series_ended;
        result.no_further_date = step.no_further_date;
        result.unreadable_rule = step.unreadable_rule;
        if (step.unreadable_rule) unreadable = unreadable_text(task);
        if (!step.due) return result;
        // The next occurrence starts open even if its date has already passed;
        // the next overdue refresh marks it. It keeps the task's own reminder
        // window, and has not been reminded of yet.
        Task next = task;
        next.due_date = step.due;
        next.status = STATUS_OPEN;
        next.recurrence_detail = step.detail;
        static const std::string insert_sql = rows::task_insert_sql(rows::kAdded, "ical_uid", 1);
        sql::Statement insert = connection.prepare(insert_sql);
        const int uid_index = rows::bind_task(insert, next, rows::kAdded);
        insert.bind(uid_index, synced_successor_uid(connection, task_id, *step.due));
        insert.run();
        result.next_id = connection.last_insert_rowid();
        result.next_due = step.due;
        history.reset();
        history.bind(1, *result.next_id).bind(2, HISTORY_REGENERATED);
        history.run();
        return result;
    });
    if (unreadable) log_unreadable_rule(task_id, *unreadable, outcome.next_due.has_value());
    return outcome;
}

SkipOutcome Database::skip_task(std::int64_t task_id) {
    AnnounceOnSuccess announce(*events_, DataKind::tasks);
    std::optional<std::string> unreadable;
    SkipOutcome outcome = _execute_with_retry([&](sql::Connection& connection) {
        SkipOutcome result;
        unreadable.reset();
        sql::Statement read = connection.prepare(rows::kTaskByIdSql);
        read.bind(1, task_id);
        if (!read.step()) return result;
        const Task task = rows::read_task(read);
        // A finished occurrence already made its successor; moving it would rewrite what was done.
        if (!repeats(task) || task.status == STATUS_DONE) return result;
        const NextStep step = next_step(task);
        result.series_ended = step.series_ended;
        result.no_further_date = step.no_further_date;
        result.unreadable_rule = step.unreadable_rule;
        if (step.unreadable_rule) unreadable = unreadable_text(task);
        if (!step.due) return result;

        const std::string_view status =
            *step.due < format_date(clock::today()) ? STATUS_OVERDUE : STATUS_OPEN;
        sql::Statement move = connection.prepare(
            "UPDATE tasks SET due_date = ?, recurrence_detail = ?, status = ?, updated_at = "
            "CURRENT_TIMESTAMP "
            "WHERE id = ?");
        move.bind(1, *step.due).bind(2, step.detail).bind(3, status).bind(4, task_id);
        move.run();
        sql::Statement history =
            connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
        history.bind(1, task_id).bind(2, HISTORY_SKIPPED);
        history.run();
        result.moved = true;
        result.next_due = step.due;
        return result;
    });
    if (!outcome.moved) announce.dismiss();
    if (unreadable) log_unreadable_rule(task_id, *unreadable, outcome.moved);
    return outcome;
}

std::vector<HistoryEntry> Database::get_task_history(std::int64_t task_id) const {
    sql::Connection connection = get_connection();
    sql::Statement statement =
        connection.prepare("SELECT action, timestamp FROM task_history WHERE task_id = ? ORDER BY id");
    statement.bind(1, task_id);
    std::vector<HistoryEntry> entries;
    while (statement.step()) {
        entries.push_back({statement.get_text(0), local_minute(statement.get_text(1))});
    }
    return entries;
}

std::vector<SeriesEntry> Database::get_series_done(std::int64_t task_id) const {
    sql::Connection connection = get_connection();
    sql::Statement read = connection.prepare(rows::kTaskByIdSql);
    read.bind(1, task_id);
    if (!read.step()) return {};
    const Task task = rows::read_task(read);
    if (!task.recurrence_rule || task.recurrence_rule->empty()) return {};
    const std::string key = series_detail_key(task.recurrence_detail, *task.recurrence_rule, task.due_date);

    // The title and category pick the series from idx_tasks_series_recurring; the rest
    // is checked on its few rows. The detail is compared here, as its COUNT
    // differs from one occurrence to the next.
    sql::Statement statement = connection.prepare(
        "SELECT id, completed_at, due_date, recurrence_detail FROM tasks "
        "WHERE title = ? AND category_id IS ? AND recurrence_rule = ? AND status = ? AND id <> ? "
        "ORDER BY completed_at DESC, id DESC");
    statement.bind(1, task.title)
        .bind(2, task.category_id)
        .bind(3, *task.recurrence_rule)
        .bind(4, STATUS_DONE)
        .bind(5, task_id);
    std::vector<SeriesEntry> entries;
    while (entries.size() < kSeriesLimit && statement.step()) {
        const std::optional<std::string> due = statement.get_optional_text(2);
        if (series_detail_key(statement.get_optional_text(3), *task.recurrence_rule, due) != key) continue;
        entries.push_back(
            {statement.get_int(0), statement.get_optional_text(1).value_or(""), due.value_or("")});
    }
    return entries;
}

std::pair<bool, std::string> Database::delete_task(std::int64_t task_id) {
    AnnounceOnSuccess announce(*events_, DataKind::tasks);
    std::pair<bool, std::string> outcome = delete_task_reporting(task_id);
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
            if (connection.changes() == 0) {
                connection.rollback();
                return {false, "Task not found"};
            }
            return {true, "Task deleted successfully"};
        });
    } catch (const OperationalError& failure) {
        return {false, std::string("Database error: ") + failure.what()};
    } catch (const std::exception& failure) {
        return {false, std::string("Failed to delete task: ") + failure.what()};
    }
}

}  // namespace lumiro
