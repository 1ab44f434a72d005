#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/base/records.h"

namespace lumiro {

// Calendar files: the tasks written for calendars (all-day VEVENTs) or for
// task programs (VTODOs), and such files read back into tasks. Every task
// keeps one UID, the one it came with from a server or another program's file
// or else "<id>@<the database's own id>", so a file exported again and again
// updates the same entries in the program reading it, a file read back
// updates the tasks it came from, and the file and the sync agree.

enum class CalendarKind { events, todos };

// Our own properties: what a task holds that iCalendar has no property for.
inline constexpr const char* kResponsibleProperty = "X-LUMIRO-RESPONSIBLE";
// The weekend shift of a repeat rule ("NEXT" or "PREVIOUS").
inline constexpr const char* kShiftProperty = "X-LUMIRO-SHIFT";
// The repeat rule of a task without a date (an RRULE needs a start).
inline constexpr const char* kRuleProperty = "X-LUMIRO-RULE";
// The completion date of a done task in an events file (VEVENT has no COMPLETED).
inline constexpr const char* kCompletedProperty = "X-LUMIRO-COMPLETED";

struct CalendarExportOptions {
    CalendarKind kind = CalendarKind::events;
    // False: the tasks not done yet (open and overdue); true: every task.
    bool all_tasks = false;
    // A reminder this many days before the due date for a task without days
    // of its own; 0 or less writes none.
    int alarm_days = 3;
};

struct CalendarExport {
    // The whole file: CRLF line ends, lines folded at 75 octets.
    std::string text;
    std::size_t written = 0;
    // Tasks without a due date have no day to stand on in a calendar, so an
    // events file leaves them out; a to-do file keeps them, undated.
    std::size_t undated_left_out = 0;
};

// The tasks as a calendar file. A task keeps the UID it came with
// (`kept_uids`, by task id); the rest get "<id>@<store_id>".
CalendarExport write_calendar(const std::vector<Task>& tasks,
                              const std::unordered_map<std::int64_t, std::string>& kept_uids,
                              const std::string& store_id, const CalendarExportOptions& options);

// The same text written as the tasks come, to `out` piece by piece, so that
// no more than one entry is held at a time: the calendar's head at once,
// each task's entry as it is added, the closing line from finish. The
// CalendarExport that finish gives back has only the counts.
class CalendarWriter {
public:
    CalendarWriter(const std::string& store_id, const CalendarExportOptions& options,
                   std::function<void(std::string_view)> out);
    // `kept_uid`: the UID the task came with, or null for one of ours.
    void add(const Task& task, const std::string* kept_uid);
    CalendarExport finish();

private:
    std::string uid_tail_;
    CalendarExportOptions options_;
    std::function<void(std::string_view)> out_;
    std::string closing_;
    std::time_t stamp_ = 0;
    CalendarExport counts_;
};

// One task as a calendar of its own holding one VTODO, as a CalDAV server
// keeps each task: UID `uid`, LAST-MODIFIED from updated_at, and everything
// a to-do file writes; the alarm only for a task with reminder days of its
// own, and only `with_alarm`. The task needs its category and person names,
// as get_task reads them.
std::string task_calendar_text(const Task& task, const std::string& uid, bool with_alarm = true);

// Why a whole file cannot be read; the window words each in the user's language.
enum class CalendarFileProblem {
    unreadable,           // the file cannot be opened or read; detail: the system's reason
    too_large,            // detail: the size in bytes
    not_utf8,             // detail: the offset of the first bad byte, or "UTF-16"
    not_icalendar,        // no VCALENDAR in it
    too_many_components,  // more task entries than we take; detail: the limit
    too_many_blocks,      // more components of any kind (reminders, time zones, ...); detail: the limit
};

class CalendarFileError : public InvalidValueError {
public:
    CalendarFileError(CalendarFileProblem problem, std::string detail, const std::string& message)
        : InvalidValueError(message), problem_(problem), detail_(std::move(detail)) {}
    CalendarFileProblem problem() const noexcept { return problem_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    CalendarFileProblem problem_;
    std::string detail_;
};

// Why one entry of a file is not imported. `detail` carries the offending
// value or the property's name.
enum class SkipReason {
    no_title,       // no SUMMARY, or an empty one
    text_too_long,  // detail: the property (SUMMARY or DESCRIPTION)
    bad_date,       // detail: the value as written
    unterminated,   // the entry has no END line
    malformed,      // the reader refused a line; detail: its message
    duplicate_uid,  // an earlier entry of the same file has this UID; detail: the UID
    too_deep,       // components nested deeper than we read; detail: the limit
};

// What an imported entry loses or gains on the way; the entry is imported.
enum class ImportNoteKind {
    rule_kept_as_text,    // a repeat rule we cannot follow, appended to the description; detail: the rule
    person_not_found,     // no person of that name, the task has none; detail: the name
    category_created,     // detail: the name
    no_uid,               // a later import of the same file adds it again
    properties_not_kept,  // properties we do not map; detail: their names, "LOCATION, URL, X-FOO"
};

struct ImportNote {
    ImportNoteKind kind;
    std::string detail;
    bool operator==(const ImportNote&) const = default;
};

// A task as read from a file, in the store's own terms.
struct ImportedTask {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> due_date;
    std::string priority;
    std::string status;
    std::optional<std::string> category_name;
    std::optional<std::string> person_name;
    bool is_recurring = false;
    std::optional<std::string> recurrence_rule;
    std::int64_t recurrence_interval = 1;
    std::optional<std::string> recurrence_detail;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    std::optional<std::string> completed_at;
    // From the to-do's alarms: ours, else the earliest whole-day one of another program.
    std::optional<std::int64_t> reminder_days;
};

// unchanged: present, and the entry holds what the task already holds.
enum class ImportAction { add, update, unchanged, skip };

struct ImportItem {
    ImportAction action = ImportAction::add;
    // A VTODO (todos) or a VEVENT (events).
    CalendarKind kind = CalendarKind::todos;
    std::string uid;
    // The task an update rewrites.
    std::optional<std::int64_t> task_id;
    ImportedTask task;
    // With skip.
    SkipReason reason = SkipReason::no_title;
    std::string reason_detail;
    std::vector<ImportNote> notes;
};

struct ImportPreview {
    std::vector<ImportItem> items;
    std::size_t adds = 0;
    std::size_t updates = 0;
    std::size_t unchanged = 0;
    std::size_t skips = 0;
};

// Limits on what a file may hold; larger files and texts are refused. They
// let our own export of the largest database we keep be read back: 300,000
// tasks write about 200 MB, and 1 GB leaves room for long descriptions.
// A file that is not one calendar whose components all close is read by
// libical as one tree and is held to 50 MB and 50,000 entries.
inline constexpr std::size_t kMaxCalendarFileBytes = std::size_t{1024} * 1024 * 1024;
inline constexpr std::size_t kMaxCalendarComponents = 1000000;
// Components of every kind, the entries' reminders and the time zones included.
inline constexpr std::size_t kMaxCalendarBlocks = 2 * kMaxCalendarComponents;
// A calendar, an entry and its reminder are three levels; what lies deeper
// is never handed to the reader, and the entry holding it is skipped.
inline constexpr std::size_t kMaxCalendarDepth = 16;
// A repeat rule kept in the description is cut to this many bytes.
inline constexpr std::size_t kMaxKeptRuleBytes = 512;
// A title or description may be as long as the store keeps whole and the
// window still shows (a megabyte), so whatever we export reads back.
inline constexpr std::size_t kMaxImportedTitleBytes = std::size_t{1024} * 1024;
inline constexpr std::size_t kMaxImportedDescriptionBytes = std::size_t{1024} * 1024;

// Told now and then how far a long read or import has come (`done` of
// `total` steps, on the thread doing the work). Answering false stops it:
// the call then throws ImportCancelled, having written nothing.
using ImportProgress = std::function<bool(std::size_t done, std::size_t total)>;

class ImportCancelled : public Error {
public:
    ImportCancelled() : Error("The calendar import was cancelled") {}
};

// What the store holds that a preview sorts entries by.
struct ImportIndex {
    // The database's own id, the part after the "@" of every UID it writes.
    std::string store_id;
    std::set<std::int64_t> task_ids;
    // UIDs kept from other programs' files and servers, with their tasks.
    std::unordered_map<std::string, std::int64_t> imported_uids;
    std::set<std::string> people;
    std::set<std::string> categories;
};

struct ImportLookup {
    // Asked once, after the file was read as a whole: a file refused costs no look at the store.
    std::function<ImportIndex()> index;
    // The fields an import writes, as a task holds them now; nothing when the task is gone.
    std::function<std::optional<ImportedTask>(std::int64_t task_id)> stored;
};

// Reads a calendar and sorts its VTODOs and VEVENTs into new, present (same
// UID: one of our own for the store, or one imported before; updated, or
// unchanged when the task already holds what the entry says) and skipped.
// Throws CalendarFileError for a file that cannot be read as a whole.
ImportPreview preview_calendar(std::string_view text, const ImportLookup& store,
                               const ImportProgress& progress = {});

// True when preview_calendar reads the text an entry at a time (one
// calendar whose components all close, nothing beside it), rather than as
// one tree; both ways give the same preview.
bool reads_entry_by_entry(std::string_view text);

// A calendar file's whole text; CalendarFileError when it cannot be read or is too large.
std::string read_calendar_file(const std::string& path);

// Whether an entry holding `entry` changes nothing in a task holding `stored`.
bool holds_same(const ImportedTask& stored, const ImportedTask& entry);
// An entry's fields in a task row, and a stored task's as an entry would
// carry them; the category and person travel by name, their ids stay the
// store's to find.
Task task_of(const ImportedTask& entry);
ImportedTask imported_of(const Task& task);

// One of the UIDs the store with this id writes, which follow from the task id.
bool is_own_uid(const std::string& uid, const std::string& store_id);

struct ImportResult {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::size_t unchanged = 0;
    std::size_t categories_created = 0;
};

// Machine names for the codes above, for logs and the command line.
// One calendar resource of a server read as one task: its VTODO, or the one
// without a RECURRENCE-ID when the resource holds a series with exceptions.
struct CalendarResource {
    // Empty when the resource was read; otherwise why not, in English, and
    // nothing else is set.
    std::string problem;
    std::string uid;
    ImportedTask task;
    // False when the to-do is done without saying when.
    bool completed_stated = false;
    // LAST-MODIFIED, else DTSTAMP, as "YYYY-MM-DD HH:MM:SS" in UTC; none when it has neither.
    std::optional<std::string> last_modified;
    // STATUS:CANCELLED: nothing to remind of, so read as done, on its
    // COMPLETED day, else the day it last changed, else today.
    bool cancelled = false;
    // Occurrences of a series that entries with a RECURRENCE-ID mark done,
    // oldest first; the task's due date is then the series' first one not done.
    struct DoneOccurrence {
        std::string due_date;
        std::optional<std::string> completed_at;
        bool operator==(const DoneOccurrence&) const = default;
    };
    std::vector<DoneOccurrence> done_occurrences;
};
CalendarResource read_calendar_resource(std::string_view text);

std::string_view to_string(SkipReason reason);
std::string_view to_string(ImportNoteKind kind);
std::string_view to_string(CalendarFileProblem problem);

}  // namespace lumiro
