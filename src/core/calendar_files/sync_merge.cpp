/*
 * Reduces a task, whether stored here or read from a server, to one array of optional texts, and
 * does all further work on that form. Both sync_values_of overloads go through values_of, so the
 * two sides are cleaned by the same rules before anything compares them. sync_hash digests such an
 * array, while merge_sync_values walks sync_groups and settles each group through same_sync_value.
 * What the losing side had goes into the outcome, which conflict_detail turns into JSON and
 * read_conflict_detail takes apart again. The only lasting state is the constant group table.
 */
#include "core/calendar_files/sync_merge.h"

#include <QCryptographicHash>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/base/task_values.h"
#include "core/calendar_files/icalendar.h"
#include "core/rules/recurrence.h"

namespace lumiro {
namespace {

// An empty text counts as null, so a side that stores "" and one that stores nothing yield the
// same values and digest.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// A stored date as the mapping writes it: its first ten characters, if they name a day.
std::optional<std::string> day_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // substr clips the length, so a text shorter than ten characters is passed whole;
    // "2024-05-01T09:30" gives "2024-05-01".
    const auto date = read_iso_date(std::string_view(*text).substr(0, 10));
    if (!date) return std::nullopt;
    return format_date(*date);
}

// Null and unknown words become normal, so an unset priority does not differ from an explicit
// normal one.
std::string plain_priority(const std::optional<std::string>& priority) {
    if (priority == PRIORITY_HIGH || priority == PRIORITY_LOW) return *priority;
    return std::string(PRIORITY_NORMAL);
}

bool is_frequency(const std::optional<std::string>& rule) {
    return rule == RULE_DAILY || rule == RULE_WEEKLY || rule == RULE_MONTHLY || rule == RULE_YEARLY;
}

// Expects the three recurrence columns to be null on entry and fills only those that apply.
// Without a known frequency, the rule and interval stay null even if the task holds them.
void set_rule(SyncValues& values, bool recurring, const std::optional<std::string>& rule,
              std::int64_t interval, const std::optional<std::string>& detail) {
    if (!recurring || !is_frequency(rule)) {
        // A server's rule we cannot follow is shown here and travels as it came.
        if (const auto text = non_empty(detail)) {
            if (const auto parsed = parse_rule_detail(*text); parsed && !parsed->server_rule.empty())
                value_of(values, SyncColumn::recurrence_detail) = format_rule_detail(*parsed);
        }
        return;
    }
    value_of(values, SyncColumn::recurrence_rule) = rule;
    // An interval of 0 or less travels as "1", the same as a plain rule without a stated interval.
    value_of(values, SyncColumn::recurrence_interval) = std::to_string(std::max<std::int64_t>(interval, 1));
    // A detail that cannot be read is not written (the plain rule is), so it is no part of what travels.
    if (const auto text = non_empty(detail)) {
        if (const auto parsed = parse_rule_detail(*text)) {
            // The detail is stored as format_rule_detail writes it, not as it came; an empty
            // result leaves the column null.
            const std::string formatted = format_rule_detail(*parsed);
            if (!formatted.empty()) value_of(values, SyncColumn::recurrence_detail) = formatted;
        }
    }
}

}  // namespace

const std::vector<SyncGroup>& sync_groups() {
    // Each column stands in exactly one group. The merge starts from the local values and visits
    // only these groups, so a column missing here would keep its local value and never report a
    // conflict.
    static const std::vector<SyncGroup> groups = {
        {"title", {SyncColumn::title}},
        {"description", {SyncColumn::description}},
        {"due_date", {SyncColumn::due_date}},
        {"priority", {SyncColumn::priority}},
        {"status", {SyncColumn::status, SyncColumn::completed_at}},
        {"category", {SyncColumn::category}},
        {"person", {SyncColumn::person}},
        {"repeat",
         {SyncColumn::recurrence_rule, SyncColumn::recurrence_interval, SyncColumn::recurrence_detail}},
        {"reminder", {SyncColumn::reminder_days}},
    };
    return groups;
}

std::string_view column_name(SyncColumn column) {
    // Indexing by the enum's number works because the static_assert beside kSyncColumns holds the
    // table to the enum's order.
    return kSyncColumns[static_cast<std::size_t>(column)].second;
}

namespace {

// A task as stored and a task as read from a server carry the same fields
// under the same names; only where recurrence and completion come from differs.
template <typename Source>
SyncValues values_of(const Source& task, bool completion_stated, bool recurring, std::int64_t interval) {
    SyncValues values;
    value_of(values, SyncColumn::title) = task.title;
    value_of(values, SyncColumn::description) = non_empty(task.description);
    // The reminder test further down reads this cleaned date, not the task's own text, so a due
    // date that names no day also drops the reminder.
    value_of(values, SyncColumn::due_date) = day_of(task.due_date);
    value_of(values, SyncColumn::priority) = plain_priority(task.priority);
    // Everything but DONE, null included, travels as OPEN.
    const bool done = task.status == STATUS_DONE;
    value_of(values, SyncColumn::status) = std::string(done ? STATUS_DONE : STATUS_OPEN);
    if (done && completion_stated) value_of(values, SyncColumn::completed_at) = day_of(task.completed_at);
    value_of(values, SyncColumn::category) = non_empty(task.category_name);
    value_of(values, SyncColumn::person) = non_empty(task.person_name);
    set_rule(values, recurring, task.recurrence_rule, interval, task.recurrence_detail);
    // An alarm counts from the due date and has nothing to remind of once the task is done.
    if (task.reminder_days && *task.reminder_days > 0 && value_of(values, SyncColumn::due_date) && !done)
        value_of(values, SyncColumn::reminder_days) =
            std::to_string(std::min(*task.reminder_days, kLongestReminderDays));
    return values;
}

}  // namespace

SyncValues sync_values_of(const Task& task) {
    // A null is_recurring means the task does not repeat. Completion counts as stated, so a done
    // task gives its date whenever completed_at names a day.
    return values_of(task, true, task.is_recurring.value_or(0) != 0, task.recurrence_interval.value_or(1));
}

SyncValues sync_values_of(const ImportedTask& task, bool completed_stated) {
    return values_of(task, completed_stated, task.is_recurring, task.recurrence_interval);
}

SyncValues without_reminder(SyncValues values) {
    // Since a null reminder is left out of the digest, the result hashes like the same task
    // without a reminder.
    value_of(values, SyncColumn::reminder_days).reset();
    return values;
}

std::string successor_uid(const std::string& parent_uid, const std::string& next_due) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(parent_uid.data(), static_cast<qsizetype>(parent_uid.size())));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(QByteArrayView(next_due.data(), static_cast<qsizetype>(next_due.size())));
    // The first 32 hex digits keep 128 bits of the digest. Changing the prefix, the separator or
    // the cut would give the same occurrence a different UID from one already made.
    return "lumiro-next-" + hash.result().toHex().left(32).toStdString();
}

std::string sync_hash(const SyncValues& values) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The digest depends on column order and on the exact bytes, so texts that same_sync_value
    // treats as equal can still hash differently.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& value = values[i];
        if (!value && i >= static_cast<std::size_t>(kFirstColumnDigestedOnlyWhenSet)) continue;
        // Null and empty differ, and no value can run into the next.
        if (!value) {
            hash.addData(QByteArrayView("N", 1));
            continue;
        }
        // A text goes in as T, its byte count, a colon and its bytes: "ab" gives "T2:ab" and an
        // empty text "T0:", while null gives "N".
        std::string length = std::to_string(value->size());
        length.insert(length.begin(), 'T');
        length.push_back(':');
        hash.addData(QByteArrayView(length.data(), static_cast<qsizetype>(length.size())));
        hash.addData(QByteArrayView(value->data(), static_cast<qsizetype>(value->size())));
    }
    return hash.result().toHex().toStdString();
}

namespace {

bool is_free_text(SyncColumn column) {
    return column == SyncColumn::title || column == SyncColumn::description ||
           column == SyncColumn::category || column == SyncColumn::person;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The text with LF line ends and no blanks before a line end or at the end.
// Linear: each byte is looked at once, and a run of blanks is kept only when
// something other than a line end follows it.
std::string normalised_text(std::string_view text) {
    // For example, "a \r\n b \n\n" becomes "a\n b": blanks at the start of a line stay.
    // blanks_from holds where the current run of blanks began in the output, or npos outside a
    // run.
    std::string out;
    out.reserve(text.size());
    std::size_t blanks_from = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // The CR of a CRLF pair is skipped without ending the run of blanks, so the LF that
            // follows can still cut them. A lone CR becomes a line end itself.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            c = '\n';
        }
        if (c == '\n' && blanks_from != std::string::npos) out.resize(blanks_from);
        if (is_blank(c)) {
            if (blanks_from == std::string::npos) blanks_from = out.size();
        } else {
            blanks_from = std::string::npos;
        }
        out += c;
    }
    // Blanks must go before the line ends: in "a\n  " they would otherwise hide the last LF from
    // the loop below.
    if (blanks_from != std::string::npos) out.resize(blanks_from);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

bool same_sync_value(SyncColumn column, const std::optional<std::string>& a,
                     const std::optional<std::string>& b) {
    if (a == b) return true;
    if (!is_free_text(column)) return false;
    // Null turns into an empty text here, which is how it equals a text of blanks only.
    const std::string left = a ? normalised_text(*a) : std::string();
    const std::string right = b ? normalised_text(*b) : std::string();
    return left == right;
}

MergeOutcome merge_sync_values(const std::optional<SyncValues>& base, const SyncValues& local,
                               const SyncValues& remote, NewerSide newer) {
    MergeOutcome outcome;
    // Groups on which both sides agree keep the local spelling, even where the remote text differs
    // in blanks or line ends.
    outcome.merged = local;
    outcome.loser = newer == NewerSide::local ? NewerSide::remote : NewerSide::local;
    for (const SyncGroup& group : sync_groups()) {
        // One differing column makes the whole group differ, so a status never ends up with the
        // other side's completion date.
        const auto differs = [&](const SyncValues& a, const SyncValues& b) {
            for (const SyncColumn column : group.columns) {
                if (!same_sync_value(column, value_of(a, column), value_of(b, column))) return true;
            }
            return false;
        };
        if (!differs(local, remote)) continue;
        const bool local_changed = !base || differs(*base, local);
        const bool remote_changed = !base || differs(*base, remote);
        bool take_remote = false;
        // With base title "A", local "B" and remote "C", a newer remote gives "C" and puts "B" in
        // lost. All columns of the group are recorded, including those on which both sides agree.
        if (local_changed && remote_changed) {
            take_remote = newer == NewerSide::remote;
            const SyncValues& losing = take_remote ? local : remote;
            for (const SyncColumn column : group.columns)
                outcome.lost.emplace_back(column, value_of(losing, column));
        } else {
            // The sides differ, so at least one has left the base, and here exactly one has. Its
            // values win whatever newer says.
            take_remote = remote_changed;
        }
        if (take_remote) {
            for (const SyncColumn column : group.columns)
                value_of(outcome.merged, column) = value_of(remote, column);
        }
    }
    return outcome;
}

std::string conflict_detail(const MergeOutcome& outcome) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [column, value] : outcome.lost) {
        values[std::string(column_name(column))] =
            value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    }
    nlohmann::ordered_json detail;
    detail["lost"] = outcome.loser == NewerSide::local ? "local" : "remote";
    detail["values"] = values;
    // The replace handler substitutes invalid UTF-8 in a lost text, where the default handler
    // would throw and the conflict would go unrecorded.
    return detail.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string conflict_detail_remote_deleted() {
    return R"({"lost":"remote","remote":"deleted"})";
}

std::string conflict_detail_local_deleted() {
    return R"({"lost":"local","local":"deleted"})";
}

SyncConflict read_conflict_detail(const std::string& detail) {
    SyncConflict conflict;
    conflict.text = detail;
    // Parsing without exceptions yields a discarded value for broken JSON. That is no object, so
    // the caller gets just the raw text.
    const nlohmann::json parsed = nlohmann::json::parse(detail, nullptr, false);
    if (!parsed.is_object()) return conflict;
    conflict.local_lost = parsed.value("lost", std::string()) == "local";
    if (parsed.value("remote", std::string()) == "deleted") {
        conflict.kind = SyncConflict::Kind::remote_deleted;
        return conflict;
    }
    if (parsed.value("local", std::string()) == "deleted") {
        conflict.kind = SyncConflict::Kind::local_deleted;
        return conflict;
    }
    conflict.kind = SyncConflict::Kind::values;
    if (const auto found = parsed.find("values"); found != parsed.end() && found->is_object()) {
        // This json type sorts its keys, so the values come back alphabetically by column name,
        // not in the order they were written.
        for (const auto& [column, value] : found->items()) {
            std::optional<std::string> text;
            if (value.is_string()) {
                text = value.get<std::string>();
            } else if (!value.is_null()) {
                // A value that is neither text nor null is kept as its JSON form, so the number 3
                // becomes "3".
                text = value.dump();
            }
            conflict.values.emplace_back(column, std::move(text));
        }
    }
    return conflict;
}

}  // namespace lumiro
