#pragma once

// What of a task travels to a calendar server, in one plain form for both
// sides, and the field-by-field merge of a task changed on both.

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/records.h"

namespace lumiro {

struct ImportedTask;

// The columns the calendar mapping carries, each as text: null where the
// task has nothing. A task that is not done has no completion date, a task
// that does not repeat no rule, interval nor detail.
enum class SyncColumn : std::size_t {
    title,
    description,
    due_date,
    priority,
    status,  // "DONE" or "OPEN": overdue is the store's own reading of the date
    completed_at,
    category,
    person,
    recurrence_rule,
    recurrence_interval,
    recurrence_detail,
    // Days before the due date that an alarm reminds, for a task due and not done; null for none.
    reminder_days,
};
// Each column with the name conflicts and the log give it, in the enum's order.
inline constexpr std::pair<SyncColumn, std::string_view> kSyncColumns[] = {
    {SyncColumn::title, "title"},
    {SyncColumn::description, "description"},
    {SyncColumn::due_date, "due_date"},
    {SyncColumn::priority, "priority"},
    {SyncColumn::status, "status"},
    {SyncColumn::completed_at, "completed_at"},
    {SyncColumn::category, "category"},
    {SyncColumn::person, "person"},
    {SyncColumn::recurrence_rule, "recurrence_rule"},
    {SyncColumn::recurrence_interval, "recurrence_interval"},
    {SyncColumn::recurrence_detail, "recurrence_detail"},
    {SyncColumn::reminder_days, "reminder_days"},
};
inline constexpr std::size_t kSyncColumnCount = std::size(kSyncColumns);
static_assert([] {
    for (std::size_t i = 0; i < kSyncColumnCount; ++i)
        if (static_cast<std::size_t>(kSyncColumns[i].first) != i) return false;
    return true;
}());
// The digests kept by earlier versions were made before the columns from
// this one on travelled; a null in them leaves the digest as it was, so a
// column that comes to travel does not send every task out again.
inline constexpr SyncColumn kFirstColumnDigestedOnlyWhenSet = SyncColumn::reminder_days;
using SyncValues = std::array<std::optional<std::string>, kSyncColumnCount>;

inline const std::optional<std::string>& value_of(const SyncValues& values, SyncColumn column) {
    return values[static_cast<std::size_t>(column)];
}
inline std::optional<std::string>& value_of(SyncValues& values, SyncColumn column) {
    return values[static_cast<std::size_t>(column)];
}

// Columns that only make sense together merge as one: a status with its
// completion date, a rule with its interval and detail.
struct SyncGroup {
    std::string_view name;
    std::vector<SyncColumn> columns;
};
const std::vector<SyncGroup>& sync_groups();
std::string_view column_name(SyncColumn column);

// The local task as the mapping writes it. The task needs its category and
// person names (as get_task reads them).
SyncValues sync_values_of(const Task& task);
// A task read from a server; `completed_stated` is false when the entry is
// done without saying when, which leaves the completion date null.
SyncValues sync_values_of(const ImportedTask& task, bool completed_stated);
// The values without the reminder, for a sync that does not carry it.
SyncValues without_reminder(SyncValues values);

// A digest of the values: equal values, equal digest; the times of change
// stay out of it, so a write that changes nothing the server sees is no change.
std::string sync_hash(const SyncValues& values);

// The UID of the occurrence that follows a synced task's completion, the same
// wherever it is completed: two planners that complete the same occurrence
// before syncing make one successor on the server, not two.
std::string successor_uid(const std::string& parent_uid, const std::string& next_due);

// Which side of a task changed last, by the time each side says it changed.
enum class NewerSide { local, remote };

struct MergeOutcome {
    SyncValues merged{};
    // The values the merge did not keep, by column; empty when neither side
    // lost anything (no group changed on both sides to different values).
    std::vector<std::pair<SyncColumn, std::optional<std::string>>> lost{};
    // Which side lost them.
    NewerSide loser = NewerSide::remote;
    bool operator==(const MergeOutcome&) const = default;
};

// Whether a server could have written one value for the other: texts
// compare with their line ends as LF and without blanks at the end of a line
// or of the whole (which servers trim and refold), and a text of blanks only
// as none. Other columns compare exactly.
bool same_sync_value(SyncColumn column, const std::optional<std::string>& a,
                     const std::optional<std::string>& b);

// Group by group, values compared as same_sync_value does: one changed on one side only takes that side's
// values; changed on both (to different values) takes the newer side's, and the other side's go to `lost`.
// Without a base every group that differs counts as changed on both sides. A tie in time goes to this side
// (local).
MergeOutcome merge_sync_values(const std::optional<SyncValues>& base, const SyncValues& local,
                               const SyncValues& remote, NewerSide newer);

// The lost values as the history's conflict row keeps them: a JSON object
// {"lost": "local"|"remote", "values": {column: value or null}}; or
// {"lost": "remote", "remote": "deleted"} when the server's deletion of a task
// changed here did not take, and {"lost": "local", "local": "deleted"} when a
// change on the server brought back a task deleted here.
std::string conflict_detail(const MergeOutcome& outcome);
std::string conflict_detail_remote_deleted();
std::string conflict_detail_local_deleted();
// A stored detail read back; the timestamp stays empty.
SyncConflict read_conflict_detail(const std::string& detail);

}  // namespace lumiro
