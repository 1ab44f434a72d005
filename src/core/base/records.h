#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumiro {

// Rows of the store, one field per column under the column's own name.
// Columns that may hold null are optional.

struct Task {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> due_date;
    std::optional<std::string> priority;
    std::optional<std::string> status;
    std::optional<std::int64_t> category_id;
    std::optional<std::int64_t> person_id;
    std::optional<std::int64_t> is_recurring;
    std::optional<std::string> recurrence_rule;
    std::optional<std::int64_t> recurrence_interval;
    // The repeat rule beyond every N (see recurrence.h); null for the plain rule.
    std::optional<std::string> recurrence_detail;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    std::optional<std::string> completed_at;
    // From the joined category and person; null when the task has none.
    std::optional<std::string> category_name;
    std::optional<std::string> person_name;
    // Days before the due date the task is first reminded of; null follows the default window.
    std::optional<std::int64_t> reminder_days;
    // The day ("YYYY-MM-DD") the task was last in a reminder.
    std::optional<std::string> last_reminded;

    bool operator==(const Task&) const = default;
};

// What a task table shows of a task and nothing more, so a list of a few
// hundred thousand stays small. A missing text is empty.
struct TaskRow {
    std::int64_t id = 0;
    bool is_recurring = false;
    std::string title{};
    std::string due_date{};
    std::string priority{};
    std::string status{};
    std::string category_name{};
    std::string person_name{};

    static TaskRow of(const Task& task) {
        return {task.id,
                task.is_recurring.value_or(0) != 0,
                task.title,
                task.due_date.value_or(""),
                task.priority.value_or(""),
                task.status.value_or(""),
                task.category_name.value_or(""),
                task.person_name.value_or("")};
    }
    bool operator==(const TaskRow&) const = default;
};

struct Person {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> note;
    std::optional<std::string> created_at;

    bool operator==(const Person&) const = default;
};

struct Category {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> created_at;

    bool operator==(const Category&) const = default;
};

struct TaskTemplate {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> description;
    std::optional<std::string> priority;
    std::optional<std::string> recurrence_rule;
    std::optional<std::int64_t> recurrence_interval;
    std::optional<std::string> recurrence_detail;
    std::optional<std::int64_t> default_days_before_reminder;
    std::optional<std::int64_t> person_id;
    std::optional<std::string> created_at;
    std::optional<std::string> category_name;
    std::optional<std::string> person_name;

    bool operator==(const TaskTemplate&) const = default;
};

struct DashboardStats {
    std::int64_t today = 0;
    std::int64_t overdue = 0;
    std::int64_t next_7_days = 0;

    bool operator==(const DashboardStats&) const = default;
};

struct CategoryUsage {
    std::int64_t tasks = 0;
    std::int64_t templates = 0;

    bool operator==(const CategoryUsage&) const = default;
};

// A value written into a column: null, a whole number or a text.
// true/false are stored as 1/0.
class FieldValue {
public:
    FieldValue() = default;
    FieldValue(std::nullptr_t) {}
    FieldValue(bool value) : value_(static_cast<std::int64_t>(value ? 1 : 0)) {}
    FieldValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    FieldValue(long value) : value_(static_cast<std::int64_t>(value)) {}
    FieldValue(long long value) : value_(static_cast<std::int64_t>(value)) {}
    FieldValue(const char* value) : value_(std::string(value)) {}
    FieldValue(std::string value) : value_(std::move(value)) {}
    FieldValue(const std::optional<std::string>& value) {
        if (value) value_ = *value;
    }
    FieldValue(const std::optional<std::int64_t>& value) {
        if (value) value_ = *value;
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* number() const { return std::get_if<std::int64_t>(&value_); }

private:
    std::variant<std::monostate, std::int64_t, std::string> value_;
};

// One named field of an update, in the order the caller gives them.
struct Field {
    std::string name;
    FieldValue value;
};
using Fields = std::vector<Field>;

// A task as the task dialog states it, for adding and for editing alike:
// an edit writes every field here and no other.
struct TaskEdit {
    std::string title{};
    std::optional<std::string> due_date{};
    std::optional<std::string> priority = std::string("NORMAL");
    std::optional<std::int64_t> category_id{};
    std::optional<std::int64_t> person_id{};
    std::optional<std::string> description{};
    bool is_recurring = false;
    std::optional<std::string> recurrence_rule{};
    std::int64_t recurrence_interval = 1;
    // An empty text is stored as null, the plain every-N rule.
    std::optional<std::string> recurrence_detail{};
    // 0 to kLongestReminderDays; null follows the default window.
    std::optional<std::int64_t> reminder_days{};
};
using NewTask = TaskEdit;

// A template as the template dialog creates it.
struct NewTemplate {
    std::string title{};
    std::optional<std::int64_t> category_id{};
    std::string description{};
    std::string priority = "NORMAL";
    std::string recurrence_rule{};
    std::int64_t recurrence_interval = 1;
    std::int64_t default_days_before_reminder = 0;
    std::optional<std::int64_t> person_id{};
    std::optional<std::string> recurrence_detail{};
};

// What completing a task did.
struct CompletionOutcome {
    // False when no task has that id: nothing was written.
    bool completed = false;
    // The next occurrence made for a recurring task.
    std::optional<std::string> next_due;
    std::optional<std::int64_t> next_id;
    // COUNT or UNTIL left no next occurrence, or the rule gives no further
    // date at all (no_further_date), so none was made.
    bool series_ended = false;
    bool no_further_date = false;
    // The task's rule detail could not be read (or used with its frequency):
    // the next date followed the every-N rule. Without next_due, the frequency
    // itself is one no date follows from (HOURLY), and no next occurrence was made.
    bool unreadable_rule = false;
};

// What skipping a task's occurrence did.
struct SkipOutcome {
    // The task now carries its next date; false for a task that is missing,
    // done, not recurring, or at the end of its series.
    bool moved = false;
    std::optional<std::string> next_due;
    bool series_ended = false;
    bool no_further_date = false;
    bool unreadable_rule = false;
};

// One row of a task's history, its time in the local calendar ("YYYY-MM-DD HH:MM").
struct HistoryEntry {
    std::string action;
    std::string timestamp;

    bool operator==(const HistoryEntry&) const = default;
};

// An earlier, finished occurrence of a recurring task.
struct SeriesEntry {
    std::int64_t id = 0;
    std::string completed_at;
    std::string due_date;

    bool operator==(const SeriesEntry&) const = default;
};

// What delete-all leaves in place; tasks and their history always go.
// Keeping templates keeps the categories they refer to.
struct DeleteAllKeep {
    bool people = false;
    bool categories = false;
    bool templates = false;
};

// The longest a reminder may come before the due date, in days.
inline constexpr std::int64_t kLongestReminderDays = 365;

// A task in a reminder, and where it stands against the day of the reminder.
struct ReminderItem {
    enum class When { overdue, today, soon };
    std::int64_t id = 0;
    std::string title;
    std::string due_date;
    When when = When::soon;

    bool operator==(const ReminderItem&) const = default;
};

// What one reminder names: the exact number of tasks in each part, and the
// first few of them, past due first (oldest first), then due today, then the
// coming ones by date; the id settles a shared date.
struct ReminderList {
    std::vector<ReminderItem> items;
    // Every task the counts count, shown or not, in no particular order: what
    // mark_reminded takes once the reminder is out, so that a later one the
    // same day leaves out what this one announced, and only that.
    std::vector<std::int64_t> ids;
    std::size_t overdue = 0;
    std::size_t today = 0;
    std::size_t soon = 0;

    std::size_t total() const { return overdue + today + soon; }
    bool operator==(const ReminderList&) const = default;
};

// Two-way sync with one calendar collection on a server.

// A task the collection holds, as the last sync left it.
struct SyncedResource {
    std::int64_t task_id = 0;
    std::string href{};
    std::string etag{};

    bool operator==(const SyncedResource&) const = default;
};

// How far the collection was read, and what of it is known here.
struct SyncState {
    std::string collection_url{};
    // Empty: the collection is read from the start.
    std::string sync_token{};
    // The collection's tag when it was last read; the same tag on the server
    // means nothing changed there since. Empty: unknown.
    std::string collection_tag{};
    std::vector<SyncedResource> resources{};
};

// A change made here since the last sync, for the server.
struct LocalSyncChange {
    enum class Kind { created, changed, deleted };
    Kind kind = Kind::created;
    std::int64_t task_id = 0;
    std::string uid{};
    // The resource's, with changed and deleted; empty for created.
    std::string href{};
    std::string etag{};
    // The task's calendar text and its digest, with created and changed.
    std::string text{};
    std::string hash{};
};

// A task the server took (PUT answered with success), as it now stands there.
struct SyncPushed {
    std::int64_t task_id = 0;
    std::string href{};
    // Empty when the server sent none: the next sync reads the resource again.
    std::string etag{};
    std::string hash{};
    std::string text{};
};

// A resource of the collection with its calendar text.
struct RemoteResource {
    std::string href{};
    std::string etag{};
    std::string data{};
};

// What one pull brought: applied together, with the token, or not at all.
struct SyncPull {
    std::string collection_url{};
    // Stored with the batch; none keeps the stored token.
    std::optional<std::string> sync_token{};
    std::vector<RemoteResource> changed{};
    std::vector<std::string> removed{};
    // The collection's tag asked before the listing this batch came from;
    // none keeps the stored tag.
    std::optional<std::string> collection_tag{};
    // Whether the server's alarms set the tasks' reminder days.
    bool reminders = true;
};

// A resource left as it was, and why (English, for the log and the summary).
struct SyncSkipped {
    std::string href{};
    std::string reason{};

    bool operator==(const SyncSkipped&) const = default;
};

struct SyncPullOutcome {
    // New tasks from the server, and tasks it changed (merges included).
    std::size_t added = 0;
    std::size_t updated = 0;
    // Tasks deleted here because the server deleted them.
    std::size_t deleted = 0;
    // Tasks changed on both sides where one side's values lost; each has a conflict row.
    std::size_t conflicts = 0;
    // Deleted on the server but changed here: kept, to be sent again as new.
    std::size_t kept = 0;
    // Deleted here but changed on the server: back from the server's copy.
    std::size_t restored = 0;
    std::vector<SyncSkipped> skipped{};
};

// A conflict row of a task's history: when, and the values that lost (see conflict_detail).
struct ConflictEntry {
    std::string timestamp{};
    std::string detail{};

    bool operator==(const ConflictEntry&) const = default;
};

// A conflict row read back: which side lost and what.
struct SyncConflict {
    enum class Kind {
        // `values` lost to the other side's.
        values,
        // The server's deletion did not take: the task changed here since.
        remote_deleted,
        // A change on the server brought back a task deleted here.
        local_deleted,
        // The row holds no detail this program reads; `text` is it as stored.
        unreadable,
    };
    std::string timestamp{};
    Kind kind = Kind::unreadable;
    // The side whose values lost.
    bool local_lost = false;
    // In the order of the columns' names; a value that is no text comes as its JSON.
    std::vector<std::pair<std::string, std::optional<std::string>>> values{};
    std::string text{};

    bool operator==(const SyncConflict&) const = default;
};

// The filters of get_tasks; an absent or empty filter adds no condition.
struct TaskFilters {
    std::optional<std::string> status_filter{};
    std::optional<std::string> priority_filter{};
    std::optional<std::string> type_filter{};
    std::optional<std::int64_t> person_filter{};
    std::optional<std::int64_t> category_filter{};
    std::optional<std::string> date_filter{};
};

}  // namespace lumiro
