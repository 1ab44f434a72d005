/*
 * Checks the calendar files from end to end: tasks are exported, read back and compared, and
 * foreign or broken files are previewed and imported. Most tests follow the same path:
 * preview_import sorts the entries into additions, updates, unchanged ones and skips without
 * writing, then apply_import carries out that preview. The fixture supplies a database in a
 * working folder, with seed() adding tasks whose texts and rules are awkward to write. Later tests
 * cover limits on size, count and nesting, cancelling, atomic file writing, older databases, the
 * command line tool and alarms. Expected values are often taken from SQL on the same database, so
 * they follow the seeded data.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/staged_file.h"
#include "core/calendar_files/icalendar_alarm.h"
#include "core/store/calendar_store.h"
#include "core/store/database.h"
#include "core/store/demo_data_generator.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::StoreTest;

// A demo database with a handful of tasks the generator never makes: rule
// details, texts that need escaping and folding, a done recurring task.
class CalendarTest : public StoreTest {
protected:
    // Fills the database the same way each time, as the generator's random seed is fixed. Tests
    // that call it count with SQL instead of relying on fixed totals.
    void seed() {
        // Takes what the generator prints, so it does not mix with the test output.
        std::ostringstream quiet;
        DemoDataGenerator generator(
            "lumiro.db", &quiet,
            {.num_people = 8, .num_categories = 6, .num_templates = 2, .num_tasks = 120, .seed = 515});
        generator.generate_all();
        // Names outside ASCII, and a category with a semicolon and a backslash, both of which have
        // a meaning in iCalendar text and must be escaped there.
        const auto person = db.add_person("Đorđe Šćepanović 李雷");
        const auto category = db.add_category("Porezi; rokovi \\ prijave");
        // Naming the parameter's type lets the calls below pass a braced list of fields.
        const auto add = [&](NewTask task) { return db.add_task(task); };
        // 31 March 2026 is a Tuesday and the last working day of its month. The last line of the
        // description is longer than the 75 octets a content line may have, with characters of two
        // and three bytes, so folding meets the middle of a character if it counts carelessly.
        add({.title = "Last working day: PDV",
             .due_date = "2026-03-31",
             .priority = "HIGH",
             .category_id = category,
             .person_id = person,
             .description = "Line one\nLine two; with, punctuation \\ and \"quotes\"\n" +
                            std::string(40, 'x') + "čćžšđ中文中文中文中文中文中文中文中文中文",
             .is_recurring = true,
             .recurrence_rule = "MONTHLY",
             .recurrence_interval = 1,
             .recurrence_detail = "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"});
        // 14 April 2026 is the second Tuesday of the month, so the due date fits its rule.
        add({.title = "Second Tuesday, four more",
             .due_date = "2026-04-14",
             .priority = "LOW",
             .is_recurring = true,
             .recurrence_rule = "MONTHLY",
             .recurrence_interval = 2,
             .recurrence_detail = "BYDAY=2TU;COUNT=4"});
        // The end of February 2026 is a Saturday, so the shift to the previous working day gives
        // Friday the 27th.
        add({.title = "Month end, moved off weekends",
             .due_date = "2026-02-27",
             .is_recurring = true,
             .recurrence_rule = "MONTHLY",
             .recurrence_interval = 1,
             .recurrence_detail = "BYMONTHDAY=-1;UNTIL=20271231;X-SHIFT=PREVIOUS"});
        const auto done = add({.title = "Weekly check",
                               .due_date = "2026-03-02",
                               .is_recurring = true,
                               .recurrence_rule = "WEEKLY",
                               .recurrence_interval = 1});
        // The task is added first and then marked done, so that the database sets what belongs to
        // a completed task.
        db.set_task_status(done, "DONE");
        // Comes last so that the tasks added above take part as well.
        db.update_overdue_status();
    }

    // A task without a stored UID gets an empty string, so each task has a key in the map.
    std::map<std::int64_t, std::string> uids_by_task(Database& store) {
        std::map<std::int64_t, std::string> out;
        auto connection = store.get_connection();
        auto read = connection.prepare("SELECT id, ical_uid FROM tasks");
        while (read.step()) out[read.get_int(0)] = read.get_optional_text(1).value_or("");
        return out;
    }
};

// Brings stamps to one form for comparing: the first 19 characters with a space for the T, so
// 2026-03-01T09:00:00.250 becomes 2026-03-01 09:00:00. Fractions are dropped; a missing stamp
// gives an empty string.
std::string seconds(const std::optional<std::string>& stamp) {
    if (!stamp) return "";
    std::string text = stamp->substr(0, 19);
    std::replace(text.begin(), text.end(), 'T', ' ');
    return text;
}

// libical drops blanks at the end of a value when it reads one back.
std::optional<std::string> without_trailing_blanks(std::optional<std::string> text) {
    // For a text of blanks alone the search gives npos, and adding 1 wraps it to 0, so the whole
    // text is erased as intended.
    if (text) text->erase(text->find_last_not_of(' ') + 1);
    return text;
}

class RoundTrip : public CalendarTest, public ::testing::WithParamInterface<CalendarKind> {};

// Exports all tasks, imports them into a second database and compares them field by field, once as
// events and once as to-dos.
TEST_P(RoundTrip, EveryWrittenFieldComesBackInAnotherDatabase) {
    seed();
    const CalendarKind kind = GetParam();
    // all_tasks brings in the done ones too, so status and day of completion are covered.
    const CalendarExport written = export_calendar(db, {.kind = kind, .all_tasks = true});
    const std::vector<Task> source = db.get_tasks();
    const std::string source_id = store_id(db);

    // The people exist there already, as a person is matched by name only.
    Database target("other.db");
    // Without them the import would leave the person empty and the comparison of names below would
    // fail. Categories need no such step, as the import creates them.
    for (const Person& person : db.get_people()) target.add_person(person.name);
    const ImportPreview preview = preview_import(target, written.text);
    // The target has no tasks, so each written entry must be an addition; an update would mean
    // that UIDs had collided.
    EXPECT_EQ(preview.adds, written.written);
    EXPECT_EQ(preview.skips, 0u);
    const ImportResult result = apply_import(target, preview);
    EXPECT_EQ(result.added, written.written);

    // Points into source, which must stay unchanged while the map is in use.
    std::map<std::int64_t, const Task*> by_id;
    for (const Task& task : source) by_id[task.id] = &task;
    const auto uids = uids_by_task(target);
    std::size_t compared = 0;
    for (const Task& copy : target.get_tasks()) {
        const std::string& uid = uids.at(copy.id);
        ASSERT_TRUE(uid.ends_with("@" + source_id)) << uid;
        // The UID is the task's number, an @ and the store id. stoll stops at the @, so 12@...
        // finds task 12.
        const Task& original = *by_id.at(std::stoll(uid));
        SCOPED_TRACE(original.title);
        EXPECT_EQ(copy.title, original.title);
        EXPECT_EQ(copy.description, without_trailing_blanks(original.description));
        EXPECT_EQ(copy.due_date, original.due_date);
        EXPECT_EQ(copy.priority, original.priority);
        EXPECT_EQ(copy.status, original.status);
        EXPECT_EQ(copy.completed_at, original.completed_at);
        EXPECT_EQ(copy.category_name, original.category_name);
        EXPECT_EQ(copy.person_name, original.person_name);
        EXPECT_EQ(copy.is_recurring.value_or(0), original.is_recurring.value_or(0));
        // The rule fields are compared for recurring tasks only; for the others no promise is made
        // about what they hold.
        if (original.is_recurring.value_or(0) != 0) {
            EXPECT_EQ(copy.recurrence_rule, original.recurrence_rule);
            EXPECT_EQ(copy.recurrence_interval, original.recurrence_interval);
            EXPECT_EQ(copy.recurrence_detail, original.recurrence_detail);
        }
        EXPECT_EQ(seconds(copy.created_at), seconds(original.created_at));
        EXPECT_EQ(seconds(copy.updated_at), seconds(original.updated_at));
        // Counted so that copies missing from the target are noticed below, which the comparisons
        // in the loop cannot show.
        ++compared;
    }
    const auto undated =
        std::count_if(source.begin(), source.end(), [](const Task& t) { return !t.due_date; });
    // Makes sure that the data contains the case in question; with no undated task the two
    // formulas below would prove nothing.
    ASSERT_GT(undated, 0);
    EXPECT_EQ(compared,
              source.size() - (kind == CalendarKind::events ? static_cast<std::size_t>(undated) : 0));
    // An event needs a day to stand on, so undated tasks are left out and counted. To-dos may go
    // without a date.
    EXPECT_EQ(written.undated_left_out, kind == CalendarKind::events ? static_cast<std::size_t>(undated) : 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::Values(CalendarKind::events, CalendarKind::todos),
                         [](const auto& info) {
                             // The suffix becomes part of the test's name, which may hold letters,
                             // digits and underscores only.
                             return info.param == CalendarKind::events ? "events" : "todos";
                         });

// Uses the default export, which leaves done tasks out, and looks at how the alarm setting acts on
// it.
TEST_F(CalendarTest, OpenTasksLeaveDoneOnesOutAndRemindersFollowTheSetting) {
    seed();
    // Counts the places where the text occurs; the search goes on one character after the last
    // hit.
    const auto count_of = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // An alarm counts back from the due date, so an open task without one is exported but gets no
    // alarm.
    const auto not_done = static_cast<std::size_t>(
        scalar("SELECT COUNT(*) FROM tasks WHERE status <> 'DONE' AND due_date IS NOT NULL"));
    const CalendarExport open = export_calendar(db, {.kind = CalendarKind::todos, .alarm_days = 5});
    EXPECT_EQ(open.written,
              static_cast<std::size_t>(scalar("SELECT COUNT(*) FROM tasks WHERE status <> 'DONE'")));
    EXPECT_EQ(count_of(open.text, "STATUS:COMPLETED"), 0u);
    EXPECT_EQ(count_of(open.text, "TRIGGER;RELATED=END:-P5D\r\n"), not_done);
    // Zero days turns the reminders off instead of placing them on the due day itself.
    const CalendarExport quiet = export_calendar(db, {.kind = CalendarKind::events, .alarm_days = 0});
    EXPECT_EQ(count_of(quiet.text, "BEGIN:VALARM"), 0u);
}

// The entries of an exported text that `summary` names, each from its BEGIN line to its END line.
std::vector<std::string> entries_titled(const std::string& text, const std::string& summary) {
    std::vector<std::string> out;
    // Stops at each component whose name begins with V; the V stays part of the name, as the
    // offset of 6 skips just "BEGIN:".
    for (std::size_t at = text.find("BEGIN:V"); at != std::string::npos; at = text.find("BEGIN:V", at + 1)) {
        const std::string kind = text.substr(at + 6, text.find("\r\n", at) - at - 6);
        // Passes over the calendar itself and over zones, while going on to look inside them.
        if (kind != "VEVENT" && kind != "VTODO") continue;
        const std::size_t end = text.find("END:" + kind, at);
        std::string entry = text.substr(at, end - at);
        // The line break at the end demands the whole title. A title long enough to be folded
        // would not be found, so the callers use short ones.
        if (entry.find("SUMMARY:" + summary + "\r\n") != std::string::npos) out.push_back(std::move(entry));
        // Goes on after this entry, so its alarms are not visited.
        at = end;
    }
    return out;
}

TEST_F(CalendarTest, ExportKeepsEachTasksUidReminderAndOneRulePerSeries) {
    const auto from_server = db.add_task({.title = "From the server", .due_date = "2026-05-04"});
    // Puts the task in the state of one that came from elsewhere, with a UID that is not built
    // from its number.
    exec("UPDATE tasks SET ical_uid = 'abc-123@phone.example' WHERE id = " + std::to_string(from_server));
    const auto own = db.add_task({.title = "Own task", .due_date = "2026-05-05"});
    // Days of its own on a task take precedence over the exporter's setting; the next task uses 0
    // to refuse a reminder altogether.
    const auto five = db.add_task({.title = "Five days", .due_date = "2026-05-06", .reminder_days = 5});
    db.add_task({.title = "No reminder", .due_date = "2026-05-07", .reminder_days = 0});
    // A weekly series completed three times: three done occurrences and the open one.
    std::int64_t open = db.add_task({.title = "Series",
                                     .due_date = "2026-03-02",
                                     .is_recurring = true,
                                     .recurrence_rule = "WEEKLY",
                                     .recurrence_interval = 1});
    // Completing a recurring task creates its next occurrence, whose id is needed for the next
    // round. After three rounds, open is the fourth task of the series.
    for (int i = 0; i < 3; ++i) {
        const CompletionOutcome outcome = db.complete_task(open);
        ASSERT_TRUE(outcome.next_id);
        open = *outcome.next_id;
    }
    // Confirms that the setup has worked before the export is judged by it.
    ASSERT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE title = 'Series' AND status = 'DONE'"), 3);
    const std::string tail = "@" + store_id(db);

    for (const CalendarKind kind : {CalendarKind::events, CalendarKind::todos}) {
        SCOPED_TRACE(kind == CalendarKind::events ? "events" : "to-dos");
        // The setting is 3 days, different from the 5 and 0 of the tasks, so each alarm shows
        // where its number came from.
        const std::string text = export_calendar(db, {.kind = kind, .all_tasks = true, .alarm_days = 3}).text;
        // Fetches the single entry with that title. When there is none it records a failure and
        // returns an empty string, so the test runs on without touching an empty list.
        const auto one = [&](const std::string& summary) {
            const auto found = entries_titled(text, summary);
            EXPECT_EQ(found.size(), 1u) << summary;
            return found.empty() ? std::string() : found.front();
        };
        EXPECT_NE(one("From the server").find("UID:abc-123@phone.example\r\n"), std::string::npos);
        EXPECT_NE(one("Own task").find("UID:" + std::to_string(own) + tail + "\r\n"), std::string::npos);
        // A to-do's alarm counts from DUE, an all-day event's from its start, the due day.
        const std::string trigger = kind == CalendarKind::todos ? "TRIGGER;RELATED=END:" : "TRIGGER:";
        EXPECT_NE(one("Five days").find(trigger + "-P5D\r\n"), std::string::npos);
        // The alarm's UID is derived from the entry's, so a later sync can tell ours from others.
        EXPECT_NE(one("Five days").find("UID:" + std::to_string(five) + tail + "-lumiro-alarm\r\n"),
                  std::string::npos);
        // A task without days of its own takes the 3 days from the setting.
        EXPECT_NE(one("Own task").find(trigger + "-P3D\r\n"), std::string::npos);
        // The task's 0 wins over the setting.
        EXPECT_EQ(one("No reminder").find("BEGIN:VALARM"), std::string::npos);

        const auto series = entries_titled(text, "Series");
        ASSERT_EQ(series.size(), 4u);
        std::size_t rules = 0;
        for (const std::string& entry : series) {
            // The line break in front keeps the search to an actual RRULE line and away from text
            // that just mentions one.
            if (entry.find("\r\nRRULE:") == std::string::npos) continue;
            ++rules;
            // The rule must sit on the open occurrence. On a done one it would make another
            // calendar program repeat the whole series from there, several times over.
            EXPECT_NE(entry.find("UID:" + std::to_string(open) + tail), std::string::npos);
        }
        EXPECT_EQ(rules, 1u);
    }
    // The sync's copy of a done occurrence still carries its rule. Only a task's own days go to a
    // server, in the same alarm the files write, and only while reminders travel.
    const auto done = scalar("SELECT min(id) FROM tasks WHERE title = 'Series'");
    const std::string server_copy = task_calendar_text(*db.get_task(done), "x@y");
    EXPECT_NE(server_copy.find("\r\nRRULE:"), std::string::npos);
    const std::string with_days = task_calendar_text(*db.get_task(five), "x@y");
    EXPECT_NE(with_days.find("BEGIN:VALARM\r\nUID:x@y-lumiro-alarm\r\nACTION:DISPLAY\r\n"
                             "TRIGGER;RELATED=END:-P5D\r\nDESCRIPTION:Five days\r\nEND:VALARM\r\n"),
              std::string::npos)
        << with_days;
    // The third argument says whether reminders travel; with false the task's 5 days are left out.
    EXPECT_EQ(task_calendar_text(*db.get_task(five), "x@y", false).find("BEGIN:VALARM"), std::string::npos);
    // This task has no days of its own, and the export's setting of 3 plays no part in the text
    // for a server.
    EXPECT_EQ(task_calendar_text(*db.get_task(own), "x@y").find("BEGIN:VALARM"), std::string::npos);
}

// Guards against errors that writer and reader would share: a separate script in Python reads the
// file and checks the totals it is told to expect.
TEST_F(CalendarTest, AnotherParserReadsTheFileLineForLine) {
    seed();
    for (const CalendarKind kind : {CalendarKind::events, CalendarKind::todos}) {
        const CalendarExport written =
            export_calendar(db, {.kind = kind, .all_tasks = true, .alarm_days = 4});
        // The script takes a file, so the text has to be on disk in the working folder before the
        // command starts.
        write_file_atomically("check.ics", written.text);
        const std::string dated = " AND due_date IS NOT NULL";
        // An undated to-do keeps its rule in our own property, not in an RRULE; so does a done occurrence.
        const auto rules =
            scalar("SELECT COUNT(*) FROM tasks WHERE is_recurring = 1 AND status <> 'DONE'" + dated);
        // Expected alarms: one for each task that is not done and has a date, the seeded days
        // being the same 4 for all.
        const auto alarms = scalar("SELECT COUNT(*) FROM tasks WHERE status <> 'DONE'" + dated);
        // The order of the arguments is fixed by the script: file, component, number of entries,
        // of rules and of alarms, and the days of the alarms.
        const std::string command = std::string(LUMIRO_PYTHON3) + " " + LUMIRO_ICS_CHECK + " check.ics " +
                                    (kind == CalendarKind::events ? "VEVENT " : "VTODO ") +
                                    std::to_string(written.written) + " " + std::to_string(rules) + " " +
                                    std::to_string(alarms) + " 4";
        const int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << command << " failed; its output is above (status 2: the module is missing)";
    }
}

// The store id is half of each UID, so it has to be the same at each opening and different between
// databases. On that rests the claim that reading an exported file back changes tasks instead of
// doubling them.
TEST_F(CalendarTest, UidsStayTheSameAndReadingTheFileBackUpdatesInPlace) {
    seed();
    const std::string id = store_id(db);
    // 32 lowercase hexadecimal digits, so it needs no escaping inside a UID.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(store_id(Database("lumiro.db")), id);
    EXPECT_NE(store_id(Database("other.db")), id);

    const CalendarExportOptions options{.kind = CalendarKind::todos, .all_tasks = true};
    const std::string first = export_calendar(db, options).text;
    const auto tasks_before = scalar("SELECT COUNT(*) FROM tasks");
    const auto task_id = scalar("SELECT id FROM tasks WHERE title = 'Second Tuesday, four more'");
    // Renamed after the first export, so the file and the database differ in this task alone.
    db.update_task(task_id, {{"title", "Renamed here"}});
    const std::string again = export_calendar(db, options).text;
    // The UID comes from number and store, not from the content, so the new title does not change
    // it.
    EXPECT_NE(again.find("UID:" + std::to_string(task_id) + "@" + id + "\r\n"), std::string::npos);

    // The first file still carries the old title: reading it back puts it back, adds nothing, and
    // counts the tasks it leaves as they were as unchanged, not updated.
    const ImportPreview preview = preview_import(db, first);
    // All but the renamed task.
    const auto unchanged = static_cast<std::size_t>(tasks_before - 1);
    EXPECT_EQ((std::vector<std::size_t>{preview.adds, preview.updates, preview.unchanged}),
              (std::vector<std::size_t>{0, 1, unchanged}));
    // Reads the stamps of the other tasks, in a fixed order so that two readings can be compared.
    const auto updated_at = [&] {
        return texts("SELECT updated_at FROM tasks WHERE id <> " + std::to_string(task_id) + " ORDER BY id");
    };
    const std::vector<std::string> stamps_before = updated_at();
    const ImportResult first_result = apply_import(db, preview);
    EXPECT_EQ((std::vector<std::size_t>{first_result.added, first_result.updated, first_result.unchanged}),
              (std::vector<std::size_t>{0, 1, unchanged}));
    // A task found unchanged is not written at all; otherwise its stamp would move and a sync
    // would take it for edited.
    EXPECT_EQ(updated_at(), stamps_before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), tasks_before);
    EXPECT_EQ(db.get_task(task_id)->title, "Second Tuesday, four more");
    // After the import the file and the database agree completely, the renamed task included.
    EXPECT_EQ(preview_import(db, first).unchanged, static_cast<std::size_t>(tasks_before));

    // A task deleted between the preview and the import comes back once.
    const ImportPreview later = preview_import(db, first);
    db.delete_task(task_id);
    const ImportResult result = apply_import(db, later);
    // The import looks again when it applies the plan and turns the update into an addition.
    EXPECT_EQ(result.added, 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), tasks_before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE title = 'Second Tuesday, four more'"), 1);
    // The task that came back is found under the UID from the file, so a further reading does not
    // add it a second time.
    EXPECT_EQ(preview_import(db, first).adds, 0u);
}

// A UID without our store id. PRIORITY 2 falls within the range that reads as HIGH.
const std::string kForeign =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elsewhere//EN\r\n"
    "BEGIN:VTODO\r\nUID:abc-1@elsewhere\r\nSUMMARY:From elsewhere\r\nDUE;VALUE=DATE:20260401\r\n"
    "PRIORITY:2\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

// Such a UID cannot be traced to a task by its number, so it has to be stored with the task at the
// first import.
TEST_F(CalendarTest, AnotherProgramsUidIsRememberedSoItsFileUpdates) {
    apply_import(db, preview_import(db, kForeign));
    std::string changed = kForeign;
    // 14 is the length of "From elsewhere"; the UID and the rest stay, so the second file is a
    // later version of the same entry.
    changed.replace(changed.find("From elsewhere"), 14, "Changed elsewhere");
    const ImportPreview preview = preview_import(db, changed);
    ASSERT_EQ(preview.updates, 1u);
    apply_import(db, preview);
    // The columns of a row come joined by "|". A single row shows that the entry was updated and
    // not added.
    EXPECT_EQ(texts("SELECT title, priority, due_date, ical_uid FROM tasks"),
              std::vector<std::string>{"Changed elsewhere|HIGH|2026-04-01|abc-1@elsewhere"});
}

// One file with an entry for nearly each outcome. The preview must sort them in the order of the
// file and leave the table alone, and the import must then do what the preview said.
TEST_F(CalendarTest, PreviewSortsEntriesAndWritesNothing) {
    const auto kept = db.add_task({.title = "Kept", .due_date = "2026-05-01"});
    db.add_person("Ana");
    const std::string own = std::to_string(kept) + "@" + store_id(db);
    // Carries our store id but a number that no task has, as after a deletion. It is added again,
    // not skipped.
    const std::string gone = "999999@" + store_id(db);
    // The UID e1 comes twice, first on an event and then on a to-do. The second is skipped, as a
    // UID must be unique in the file whatever the kind of entry.
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VTODO\r\nUID:" +
        own +
        "\r\nSUMMARY:Kept, renamed\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:" +
        gone +
        "\r\nSUMMARY:Deleted here\r\nEND:VTODO\r\n"
        "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART;VALUE=DATE:20260410\r\nSUMMARY:Meeting\r\n"
        "CATEGORIES:Brand new\r\nX-LUMIRO-RESPONSIBLE:Nobody Known\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:e2\r\nDTSTART;VALUE=DATE:20260410\r\nEND:VEVENT\r\n"
        "BEGIN:VTODO\r\nUID:e3\r\nSUMMARY:Bad day\r\nDUE;VALUE=DATE:20250230\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:e1\r\nSUMMARY:Same UID again\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:e4\r\nSUMMARY:Hourly\r\nDESCRIPTION:Body\r\nDTSTART;VALUE=DATE:20260301\r\n"
        "RRULE:FREQ=DAILY;BYHOUR=9,17\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:e5\r\nSUMMARY:Last Friday\r\nDTSTART;VALUE=DATE:20260327\r\n"
        "RRULE:FREQ=MONTHLY;INTERVAL=3;BYDAY=-1FR\r\nX-LUMIRO-SHIFT:NEXT\r\n"
        "X-LUMIRO-RESPONSIBLE:Ana\r\nSTATUS:COMPLETED\r\nCOMPLETED:20260328T101500Z\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nSUMMARY:No uid\r\nEND:VTODO\r\n"
        "END:VCALENDAR\r\n";
    const auto before = texts("SELECT * FROM tasks");
    const ImportPreview preview = preview_import(db, text);
    // Neither the category nor the person named in the file may cause a write yet; the tasks are
    // compared in all their columns.
    EXPECT_EQ(texts("SELECT * FROM tasks"), before);

    struct Expected {
        ImportAction action;
        std::string detail;  // the skip's detail
        std::vector<ImportNote> notes;
    };
    // In the order of the file. The third entry shows the difference between the two names: an
    // unknown category will be created, an unknown person is merely reported.
    const std::vector<Expected> expected = {
        {ImportAction::update, "", {}},
        {ImportAction::add, "", {}},
        {ImportAction::add,
         "",
         {{ImportNoteKind::category_created, "Brand new"},
          {ImportNoteKind::person_not_found, "Nobody Known"}}},
        {ImportAction::skip, "", {}},
        {ImportAction::skip, "20250230", {}},
        {ImportAction::skip, "e1", {}},
        {ImportAction::add, "", {{ImportNoteKind::rule_kept_as_text, "FREQ=DAILY;BYHOUR=9,17"}}},
        {ImportAction::add, "", {}},
        {ImportAction::add, "", {{ImportNoteKind::no_uid, ""}}},
    };
    ASSERT_EQ(preview.items.size(), expected.size());
    // Holds the reasons for the skipped entries alone, in their order, so it has an index of its
    // own.
    const std::vector<SkipReason> reasons = {SkipReason::no_title, SkipReason::bad_date,
                                             SkipReason::duplicate_uid};
    std::size_t skip_index = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(preview.items[i].action, expected[i].action);
        EXPECT_EQ(preview.items[i].notes, expected[i].notes);
        if (expected[i].action == ImportAction::skip) {
            EXPECT_EQ(preview.items[i].reason, reasons[skip_index++]);
            EXPECT_EQ(preview.items[i].reason_detail, expected[i].detail);
        }
    }
    // An update names the task it will change; the UID made from its number led there.
    EXPECT_EQ(preview.items[0].task_id, kept);
    EXPECT_EQ(preview.items[0].kind, CalendarKind::todos);
    EXPECT_EQ(preview.items[2].kind, CalendarKind::events);
    // The additions are the deleted task, Meeting, Hourly, Last Friday and the one without a UID.
    EXPECT_EQ((std::vector<std::size_t>{preview.adds, preview.updates, preview.skips}),
              (std::vector<std::size_t>{5, 1, 3}));

    const ImportResult result = apply_import(db, preview);
    EXPECT_EQ(result.categories_created, 1u);
    // The rule that cannot be followed is put under the description after a blank line, and the
    // task does not recur. Its text thus remains readable for the user.
    EXPECT_EQ(texts("SELECT title, description, is_recurring FROM tasks WHERE ical_uid = 'e4'"),
              std::vector<std::string>{"Hourly|Body\n\nRRULE:FREQ=DAILY;BYHOUR=9,17|0"});
    // The rule is split over the task's columns: MONTHLY, the interval 3, and the rest as detail,
    // where X-LUMIRO-SHIFT:NEXT becomes X-SHIFT=NEXT. Of the moment of completion the day is kept.
    EXPECT_EQ(texts("SELECT t.status, t.completed_at, t.recurrence_rule, t.recurrence_interval, "
                    "t.recurrence_detail, p.name FROM tasks t JOIN people p ON p.id = t.person_id "
                    "WHERE ical_uid = 'e5'"),
              std::vector<std::string>{"DONE|2026-03-28|MONTHLY|3|BYDAY=-1FR;X-SHIFT=NEXT|Ana"});
    // The category exists now, while the person stays empty because nobody of that name was found.
    EXPECT_EQ(
        texts("SELECT c.name, t.person_id IS NULL FROM tasks t JOIN categories c ON c.id = t.category_id "
              "WHERE ical_uid = 'e1'"),
        std::vector<std::string>{"Brand new|1"});
    EXPECT_EQ(db.get_task(kept)->title, "Kept, renamed");
    // The task from the start and the five additions.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 6);
}

// The body must end with a line break, or the closing line would be joined to its last one.
std::string calendar_of(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n";
}

// The title is derived from the UID, so tests can tell from a title which entry it was. Extra
// lines need their own line breaks.
std::string todo(const std::string& uid, const std::string& extra = "") {
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Task " + uid + "\r\n" + extra + "END:VTODO\r\n";
}

// The mapping needs no database: what the store reports decides each entry,
// and a file refused as a whole never asks the store.
TEST(CalendarPreview, EntriesAreSortedByWhatTheStoreReports) {
    // Counts how often the index is asked for; it must be read once for a file, not once for an
    // entry.
    int index_reads = 0;
    // Records the ids whose content was requested, to show that tasks are looked up just where an
    // entry matches one.
    std::vector<std::int64_t> looked_up;
    // NORMAL and OPEN are what an entry without PRIORITY and STATUS reads as. With the same title
    // the stored task is therefore equal to the entry.
    const auto held = [](const std::string& title) {
        ImportedTask task;
        task.title = title;
        task.priority = "NORMAL";
        task.status = "OPEN";
        return task;
    };
    // Stands in for a database: index tells which tasks and foreign UIDs exist, stored returns a
    // single task for comparing.
    const ImportLookup store{
        .index =
            [&] {
                ++index_reads;
                ImportIndex index;
                index.store_id = "s1";
                index.task_ids = {7, 8, 9};
                index.imported_uids = {{"ext-1", 8}};
                return index;
            },
        .stored = [&](std::int64_t id) -> std::optional<ImportedTask> {
            looked_up.push_back(id);
            if (id == 7) return held("Task 7@s1");
            if (id == 8) return held("Older title");
            return std::nullopt;  // deleted since the index was read
        },
    };
    // Task 9 is in the index but gone when it is looked up. It stays an update, which the import
    // sorts out later. An unknown number, another store's id or a letter before the number makes
    // an entry foreign, so it is added.
    const struct {
        std::string uid;
        ImportAction action;
        std::optional<std::int64_t> task_id;
    } cases[] = {
        {"7@s1", ImportAction::unchanged, 7},      {"ext-1", ImportAction::update, 8},
        {"9@s1", ImportAction::update, 9},         {"10@s1", ImportAction::add, std::nullopt},
        {"7@s2", ImportAction::add, std::nullopt}, {"x7@s1", ImportAction::add, std::nullopt},
    };
    std::string body;
    for (const auto& c : cases) body += todo(c.uid);
    const ImportPreview preview = preview_calendar(calendar_of(body), store);
    ASSERT_EQ(preview.items.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].uid);
        EXPECT_EQ(preview.items[i].action, cases[i].action);
        EXPECT_EQ(preview.items[i].task_id, cases[i].task_id);
    }
    EXPECT_EQ(index_reads, 1);
    // Three of the six entries match a task, two by our own UID and one by a remembered foreign
    // one. The others cost no lookup.
    EXPECT_EQ(looked_up, (std::vector<std::int64_t>{7, 8, 9}));
    EXPECT_TRUE(is_own_uid("7@s1", "s1"));
    // The part before the @ must be a number; an empty one does not count.
    EXPECT_FALSE(is_own_uid("@s1", "s1"));

    EXPECT_THROW(preview_calendar("no calendar here", store), CalendarFileError);
    // Still 1 from the first preview: the text was refused before the store was asked.
    EXPECT_EQ(index_reads, 1);
}

// These faults concern the file as a whole, so there is no preview with skipped entries but an
// exception with a problem and a detail.
TEST_F(CalendarTest, FilesThatCannotBeReadAreRefusedWholeAndWriteNothing) {
    std::string many;
    // Up to the limit inclusive, which makes one entry too many.
    for (std::size_t i = 0; i <= kMaxCalendarComponents; ++i) many += "BEGIN:VTODO\r\nEND:VTODO\r\n";
    // A file that is not one closed calendar is read as one tree and takes fewer.
    std::string two_calendars;
    for (int i = 0; i <= 50000; ++i) two_calendars += "BEGIN:VTODO\r\nEND:VTODO\r\n";
    two_calendars = calendar_of(two_calendars) + calendar_of("");
    // As many alarms as blocks are allowed, inside a to-do and a calendar that are blocks
    // themselves.
    std::string alarms;
    for (std::size_t i = 0; i < kMaxCalendarBlocks; ++i) alarms += "BEGIN:VALARM\r\nEND:VALARM\r\n";
    // For invalid UTF-8 the detail is the offset of the first bad byte: 30 bytes of calendar
    // header, 36 of the entry's first three lines and 15 up to "caf" make 81. The UTF-16 texts
    // contain zero bytes, so their length is given explicitly; otherwise the string would end at
    // the first zero.
    const struct {
        const char* name;
        std::string content;
        CalendarFileProblem problem;
        std::string detail;
    } cases[] = {
        {"plain text", "Dear diary,\nnothing here.\n", CalendarFileProblem::not_icalendar, ""},
        {"ten megabytes of noise", std::string(10 * 1024 * 1024, 'z'), CalendarFileProblem::not_icalendar,
         ""},
        {"invalid UTF-8", calendar_of(todo("a", "DESCRIPTION:caf\xE9\r\n")), CalendarFileProblem::not_utf8,
         "81"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "B\0E\0G\0I\0N\0",
                     12),
         CalendarFileProblem::not_utf8, "UTF-16"},
        {"UTF-16 without a mark", std::string("B\0E\0G\0I\0N\0", 10), CalendarFileProblem::not_utf8,
         "UTF-16"},
        {"more entries than the file may hold", calendar_of(many), CalendarFileProblem::too_many_components,
         std::to_string(kMaxCalendarComponents)},
        {"more entries than two calendars may hold", two_calendars, CalendarFileProblem::too_many_components,
         "50000"},
        {"more reminders than the file may hold", calendar_of(todo("a", alarms)),
         CalendarFileProblem::too_many_blocks, std::to_string(kMaxCalendarBlocks)},
    };
    const auto before = texts("SELECT * FROM tasks");
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        dir.write("in.ics", item.content);
        // Caught by hand, since problem and detail have to be compared as well as the type.
        try {
            preview_import_file(db, "in.ics");
            // Reached only when the call did not throw, which must count as a failure.
            ADD_FAILURE() << "no error";
        } catch (const CalendarFileError& failure) {
            EXPECT_EQ(failure.problem(), item.problem) << failure.what();
            EXPECT_EQ(failure.detail(), item.detail);
            EXPECT_FALSE(std::string(failure.what()).empty());
        }
    }
    // Too large is told from the size alone; the file is sparse.
    {
        std::ofstream("huge.ics").put('x');
        // Stretches the file to one byte over the limit without writing the bytes.
        fs::resize_file("huge.ics", kMaxCalendarFileBytes + 1);
        // The inner handler looks at the problem and throws again, so that EXPECT_THROW still sees
        // the exception.
        EXPECT_THROW(
            try { preview_import_file(db, "huge.ics"); } catch (const CalendarFileError& failure) {
                EXPECT_EQ(failure.problem(), CalendarFileProblem::too_large);
                throw;
            },
            CalendarFileError);
    }
    // A file that does not exist is reported with the same exception type, so callers need a
    // single handler.
    EXPECT_THROW(preview_import_file(db, "missing.ics"), CalendarFileError);
    EXPECT_EQ(texts("SELECT * FROM tasks"), before);
}

// The counterpart to refusing the whole file: each case has a good entry first and a bad one after
// it, and the good one must arrive.
TEST_F(CalendarTest, BadEntriesAreSkippedWithTheirReasonAndTheRestIsImported) {
    // One byte over the limit, to test the limit itself; a case further down uses twenty megabytes
    // to test the amount.
    const std::string huge(kMaxImportedDescriptionBytes + 1, 'd');
    // For a bad date the detail is the text as written, for a text too long the name of the
    // property. In the last case END:VCALENDAR comes while the to-do is still open, so the entry
    // counts as unterminated although the file is closed.
    const struct {
        const char* name;
        std::string content;
        SkipReason reason;
        std::string detail;
    } cases[] = {
        {"a description just over a megabyte",
         calendar_of(todo("good") + todo("bad", "DESCRIPTION:" + huge + "\r\n")), SkipReason::text_too_long,
         "DESCRIPTION"},
        {"a title just over a megabyte",
         calendar_of(todo("good") + "BEGIN:VTODO\r\nUID:bad\r\nSUMMARY:" +
                     std::string(kMaxImportedTitleBytes + 1, 't') + "\r\nEND:VTODO\r\n"),
         SkipReason::text_too_long, "SUMMARY"},
        {"the 30th of February", calendar_of(todo("good") + todo("bad", "DUE;VALUE=DATE:20250230\r\n")),
         SkipReason::bad_date, "20250230"},
        {"a date that is no date", calendar_of(todo("good") + todo("bad", "DTSTART:someday\r\n")),
         SkipReason::bad_date, "someday"},
        {"a description line of twenty megabytes",
         calendar_of(todo("good") + todo("bad", "DESCRIPTION:" + std::string(20u << 20, 'd') + "\r\n")),
         SkipReason::text_too_long, "DESCRIPTION"},
        {"no END at the end of the file",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + todo("good") + "BEGIN:VTODO\r\nUID:bad\r\nSUMMARY:Cut\r\n",
         SkipReason::unterminated, ""},
        {"an entry that lost its END",
         calendar_of(todo("good") + "BEGIN:VTODO\r\nUID:bad\r\nSUMMARY:Cut\r\n"), SkipReason::unterminated,
         ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Empties the store for each case, as the last check expects a single task. It would
        // otherwise find the good entry from the case before.
        db.delete_all_data({});
        const ImportPreview preview = preview_import(db, item.content);
        // Finds the bad entry by its action, so the test does not depend on its position.
        const auto skipped = std::find_if(preview.items.begin(), preview.items.end(),
                                          [](const ImportItem& i) { return i.action == ImportAction::skip; });
        ASSERT_NE(skipped, preview.items.end());
        EXPECT_EQ(skipped->reason, item.reason);
        EXPECT_EQ(skipped->reason_detail, item.detail);
        // A preview with skipped entries can be applied as it is; they are simply passed over.
        apply_import(db, preview);
        EXPECT_EQ(texts("SELECT title FROM tasks"), std::vector<std::string>{"Task good"});
    }
}

// The words libical uses for a component left open, and the reader's own
// marks, may also stand in the file; there they skip nothing, whichever way
// the file is read.
TEST_F(CalendarTest, WordsOfTheFileAreNotTakenForTheReadersOwn) {
    const std::string line = "SUMissing ENDMMARY:Missing END tag for this component.\r\n";
    // Here the line stands on the calendar's own level, outside the entry, where it must not be
    // taken as a report about the entry that follows.
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + line + todo("b") + "END:VCALENDAR\r\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"one calendar, read entry by entry", calendar},
        {"beside a second calendar, read as one tree", calendar + "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"in the entry itself", calendar_of(todo("b", line))},
        // The reader marks where it cut out a part nested too deep; a file
        // cannot write that mark itself.
        {"a property named like the reader's own mark",
         calendar_of(todo("b", "X-LUMIRO-TOO-DEEP:1\r\nX-LUMIRO-TOO-DEEP-0000000000000000:1\r\n"))},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const ImportPreview preview = preview_import(db, item.content);
        // One item and an addition: the odd lines neither produce an entry of their own nor cause
        // the real one to be skipped.
        ASSERT_EQ(preview.items.size(), 1u);
        EXPECT_EQ(preview.items[0].action, ImportAction::add);
        EXPECT_EQ(preview.items[0].task.title, "Task b");
    }
}

// Reserves the full length first, since the tests build texts of tens of thousands of lines with
// it.
std::string repeated(const std::string& line, std::size_t times) {
    std::string out;
    out.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += line;
    return out;
}

// Blocks nested without end reach the reader only as deep as the limit:
// the entry holding them is skipped with its reason, whatever lies deeper is
// never parsed, and the entries around them are imported.
TEST_F(CalendarTest, BlocksNestedTooDeepSkipTheirEntryAndTheRestIsRead) {
    // The limit as text, which is what a skipped entry gives as its detail.
    const std::string depth = std::to_string(kMaxCalendarDepth);
    // From the calendar's own level down: an entry, then `levels` more.
    const auto nested = [](const std::string& name, std::size_t levels) {
        // All BEGIN lines come first and then all END lines, so each block contains the next one.
        return repeated("BEGIN:" + name + "\r\n", levels) + repeated("END:" + name + "\r\n", levels);
    };
    // The calendar is level 1, so of the nested to-dos the levels 2 up to the limit are reported:
    // one fewer than the limit. Without END lines they begin after the closed calendar, on level
    // 1, and use all levels. In the last case calendar, to-do and limit minus 2 blocks reach the
    // limit exactly and nothing is skipped.
    const struct {
        const char* name;
        std::string content;
        // Every entry but "good" and "after" is skipped with this reason.
        std::size_t too_deep;
    } cases[] = {
        {"forty thousand nested to-dos", calendar_of(todo("good") + nested("VTODO", 40000) + todo("after")),
         kMaxCalendarDepth - 1},
        {"fifty thousand nested reminders in one to-do",
         calendar_of(todo("good") + todo("deep", nested("VALARM", 50000)) + todo("after")), 1},
        {"nested without a single END",
         calendar_of(todo("good") + todo("after")) + repeated("BEGIN:VTODO\r\nSUMMARY:x\r\n", 40000),
         kMaxCalendarDepth},
        {"nested folded lines",
         calendar_of(
             todo("good") +
             todo("deep", repeated("BEG\r\n IN:X-A\r\n", 40000) + repeated("EN\r\n\tD:X-A\r\n", 40000)) +
             todo("after")),
         1},
        {"nested outside every entry", calendar_of(todo("good") + nested("X-JUNK", 40000) + todo("after")),
         1},
        {"nested calendars", calendar_of(todo("good") + todo("after") + nested("VCALENDAR", 40000)), 1},
        {"as deep as the limit",
         calendar_of(todo("good", nested("X-A", kMaxCalendarDepth - 2)) + todo("after")), 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        db.delete_all_data({});
        const ImportPreview preview = preview_import(db, item.content);
        // Skipped and accepted entries are collected separately, so both the number of the former
        // and the order of the latter can be checked.
        std::size_t too_deep = 0;
        std::vector<std::string> read;
        for (const ImportItem& entry : preview.items) {
            if (entry.action == ImportAction::skip) {
                EXPECT_EQ(entry.reason, SkipReason::too_deep) << entry.uid;
                EXPECT_EQ(entry.reason_detail, depth);
                // Adds 1 when the comparison holds, so an entry skipped for another reason is not
                // counted.
                too_deep += entry.reason == SkipReason::too_deep;
            } else {
                read.push_back(entry.uid);
            }
        }
        // The entries before and after the deep part are read in their order, which shows that
        // reading finds its way back out of the nesting.
        EXPECT_EQ(read, (std::vector<std::string>{"good", "after"}));
        EXPECT_EQ(too_deep, item.too_deep);
        apply_import(db, preview);
        EXPECT_EQ(texts("SELECT title FROM tasks ORDER BY id"),
                  (std::vector<std::string>{"Task good", "Task after"}));
    }
    // A server's resource of that kind is refused with its reason.
    const CalendarResource deep = read_calendar_resource(calendar_of(todo("deep", nested("VALARM", 50000))));
    EXPECT_NE(deep.problem.find("too_deep"), std::string::npos) << deep.problem;
    // Here the deep blocks lie beside the entry, not in it. A resource is a single unit on the
    // server, so it is refused even though the to-do itself is sound.
    const CalendarResource junk = read_calendar_resource(calendar_of(todo("a") + nested("X-JUNK", 50000)));
    EXPECT_NE(junk.problem.find("levels deep"), std::string::npos) << junk.problem;
}

// A file of one closed calendar is read a child at a time; any other shape
// as one tree. Both must read the same entries the same way, so each case is
// also read with an empty calendar after it, which takes the other way.
TEST_F(CalendarTest, AFileReadEntryByEntryReadsAsTheWholeTree) {
    // Fourteen hours ahead of UTC, so 02:00 on 1 March there is still 28 February at noon in UTC.
    // An entry read without knowing the zone could land on another day, and the zone comes after
    // the entry on purpose.
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Far/East\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+1400\r\nTZOFFSETTO:+1400\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const auto deep = [](std::size_t levels) {
        return repeated("BEGIN:X-A\r\n", levels) + repeated("END:X-A\r\n", levels);
    };
    // Shapes for which reading child by child could go wrong: something needed later, entries
    // inside others, cuts at the depth limit, repeated UIDs and folded BEGIN lines.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a zone after the entry that names it", todo("z", "DUE;TZID=Far/East:20260301T020000\r\n") + zone +
                                                     todo("plain", "DUE:20260302T100000Z\r\n")},
        {"entries inside another component", "BEGIN:X-BOX\r\n" + todo("inner") + "END:X-BOX\r\n" + todo("a")},
        {"a to-do inside a to-do",
         "BEGIN:VTODO\r\nUID:outer\r\nSUMMARY:Outer\r\n" + todo("inner") + "END:VTODO\r\n"},
        {"parts too deep inside and outside entries",
         todo("d", deep(kMaxCalendarDepth)) + deep(kMaxCalendarDepth) + todo("after")},
        {"twice the same UID, an event and a title missing",
         todo("u") + todo("u") +
             "BEGIN:VEVENT\r\nUID:e\r\nSUMMARY:Day\r\nDTSTART;VALUE=DATE:20260401\r\n"
             "END:VEVENT\r\nBEGIN:VTODO\r\nUID:nameless\r\nEND:VTODO\r\n"},
        {"folded lines and a lone carriage return",
         "BEGIN:VTO\r\n DO\rUID:f\r\nSUMMARY:Fol\r\n ded\r\nEND:VTODO\r\n"},
    };
    // Turns each item into one line of text, so that two previews can be compared and a difference
    // shows in the message. A missing due date appears as "-".
    const auto described = [](const ImportPreview& preview) {
        std::vector<std::string> out;
        for (const ImportItem& item : preview.items) {
            std::ostringstream line;
            line << static_cast<int>(item.action) << '|' << item.uid << '|' << item.task.title << '|'
                 << item.task.due_date.value_or("-") << '|' << to_string(item.reason) << '|'
                 << item.reason_detail;
            for (const ImportNote& note : item.notes) line << '|' << to_string(note.kind) << note.detail;
            out.push_back(line.str());
        }
        return out;
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const ImportPreview streamed = preview_import(db, calendar_of(item.body));
        // The second, empty calendar adds no entry but makes the file more than one closed
        // calendar.
        const ImportPreview whole = preview_import(db, calendar_of(item.body) + calendar_of(""));
        // Two empty previews would also be equal, so at least one entry is demanded.
        EXPECT_FALSE(streamed.items.empty());
        EXPECT_EQ(described(streamed), described(whole));
        EXPECT_EQ(streamed.skips, whole.skips);
    }
}

// Three versions of the same text: carriage returns alone, line feeds alone, and a mixture within
// one file.
TEST_F(CalendarTest, LoneCarriageReturnsEndLinesAsLineFeedsDo) {
    const std::string body = todo("a", "DUE;VALUE=DATE:20260401\r\nDESCRIPTION:one\r\n two\r\n") + todo("b");
    std::string lone = calendar_of(body), feeds = lone, mixed = lone;
    // Removes the line feed after each carriage return. The search goes on from the same place, as
    // the text has become shorter.
    for (std::size_t at = 0; (at = lone.find("\r\n", at)) != std::string::npos;) lone.erase(at + 1, 1);
    // The reverse: the carriage returns go and the line feeds stay.
    for (std::size_t at = 0; (at = feeds.find("\r\n", at)) != std::string::npos;) feeds.erase(at, 1);
    // Changes one line end each to a lone carriage return and a lone line feed; the others remain
    // pairs.
    mixed.replace(mixed.find("\r\nSUMMARY"), 2, "\r");
    mixed.replace(mixed.find("\r\nEND:VTODO"), 2, "\n");
    for (const std::string& text : {lone, feeds, mixed}) {
        const ImportPreview preview = preview_import(db, text);
        ASSERT_EQ(preview.adds, 2u);
        EXPECT_EQ(preview.items[0].task.title, "Task a");
        EXPECT_EQ(preview.items[0].task.due_date, "2026-04-01");
        // The folded line is joined again: the line end and the one blank after it disappear, so
        // "one" and "two" meet without a gap.
        EXPECT_EQ(preview.items[0].task.description, "onetwo");
        EXPECT_EQ(preview.items[1].task.title, "Task b");
    }
}

// END lines that close nothing are read as libical reads them, without its
// warning on standard error for each one: a file of them must not flood a
// terminal.
TEST_F(CalendarTest, EndLinesThatCloseNothingAreReadQuietly) {
    std::string stray;
    for (int i = 0; i < 2000; ++i) stray += "END:VTODO\r\n";
    // The stray lines stand before the calendar, after it and between two entries, since these
    // places are read in different ways.
    for (const std::string& text : {stray + calendar_of(todo("a")), calendar_of(todo("a")) + stray,
                                    calendar_of(todo("a") + stray + todo("b"))}) {
        ::testing::internal::CaptureStderr();
        const ImportPreview preview = preview_import(db, text);
        // Fetched right after the call, as this also ends the capturing; a failure further down
        // would otherwise not be printed.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // At least one, since the third text contains two entries.
        ASSERT_GE(preview.items.size(), 1u);
        EXPECT_EQ(preview.items[0].task.title, "Task a");
    }
}

// A rule libical cannot read is kept in the description with a note, as
// one it reads but we cannot follow; either is cut when long.
TEST_F(CalendarTest, ARuleThatCannotBeReadIsKeptAsTextNotDropped) {
    // The loop adds 9999 to the first one, which makes ten thousand.
    std::string many_days = "FREQ=WEEKLY;BYDAY=MO";
    for (int i = 1; i < 10000; ++i) many_days += ",MO";
    // The third part is how the kept text must start. Long rules are cut, so just the beginning
    // can be given for them.
    const struct {
        const char* name;
        std::string property;
        std::string kept;  // how the kept text starts
    } cases[] = {
        {"a zero interval", "RRULE:FREQ=DAILY;INTERVAL=0", "FREQ=DAILY;INTERVAL=0"},
        {"a twenty-digit interval", "RRULE:FREQ=DAILY;INTERVAL=99999999999999999999",
         "FREQ=DAILY;INTERVAL=99999999999999999999"},
        {"ten thousand weekdays", "RRULE:" + many_days, "FREQ=WEEKLY;BYDAY=MO,MO"},
        {"garbage", "RRULE:every other Tuesday", "every other Tuesday"},
        {"garbage naming a date property", "RRULE:not DUE soon", "not DUE soon"},
        {"every second", "RRULE:FREQ=SECONDLY", "FREQ=SECONDLY"},
        {"a long rule of our own", "X-LUMIRO-RULE:" + std::string(100000, 'r'), std::string(400, 'r')},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        db.delete_all_data({});
        const ImportPreview preview =
            preview_import(db, calendar_of(todo("r", "DTSTART;VALUE=DATE:20260302\r\nDESCRIPTION:Body\r\n" +
                                                         item.property + "\r\n")));
        ASSERT_EQ(preview.adds, 1u);
        const ImportItem& read = preview.items[0];
        // One note and no more: the rule must not also be reported as a property that was not
        // kept.
        ASSERT_EQ(read.notes.size(), 1u);
        EXPECT_EQ(read.notes[0].kind, ImportNoteKind::rule_kept_as_text);
        const std::string& kept = read.notes[0].detail;
        EXPECT_TRUE(kept.starts_with(item.kept)) << kept.substr(0, 200);
        // Tells whether the long rules were really cut; the start alone would be right for an
        // uncut one too.
        EXPECT_LE(kept.size(), kMaxKeptRuleBytes + 3);
        // The note and the description show the same text, so what the preview announces is what
        // gets stored.
        EXPECT_EQ(read.task.description, "Body\n\nRRULE:" + kept);
        EXPECT_FALSE(read.task.is_recurring);
        apply_import(db, preview);
        // The due date comes from DTSTART, so the task still has its first day although the rule
        // is not followed.
        EXPECT_EQ(texts("SELECT is_recurring, due_date FROM tasks"),
                  std::vector<std::string>{"0|2026-03-02"});
    }
}

TEST_F(CalendarTest, PropertiesATaskHasNoPlaceForAreNamedInANote) {
    std::string crowd;
    // Counting from 100 gives all names three digits and thus the same length.
    for (int i = 0; i < 30; ++i) crowd += "X-CROWD-" + std::to_string(100 + i) + ":v\r\n";
    // A name is listed where it first occurs, so the second LOCATION adds nothing. EXDATE depends
    // on the rule: with one that is followed the day is kept in the task, without one there is no
    // place for it. A list longer than twenty names ends in an ellipsis.
    const struct {
        const char* name;
        std::string lines;
        std::string named;  // the note's detail; empty for no note
    } cases[] = {
        {"only what we map", "DTSTART;VALUE=DATE:20260302\r\nPRIORITY:1\r\nCATEGORIES:Work\r\n", ""},
        {"each name once, in order",
         "LOCATION:Büro\r\nURL:https://example.org\r\nX-FOO:1\r\nLOCATION:Kuća\r\nATTENDEE:mailto:a@b\r\n",
         "LOCATION, URL, X-FOO, ATTENDEE"},
        {"a followed rule's EXDATE is kept, a lone one is not",
         "DTSTART;VALUE=DATE:20260302\r\nRRULE:FREQ=WEEKLY\r\nEXDATE;VALUE=DATE:20260309\r\nRDATE;VALUE=DATE:"
         "20260304\r\n",
         "RDATE"},
        {"no rule to leave days out of", "EXDATE;VALUE=DATE:20260309\r\n", "EXDATE"},
        {"twenty names and then an ellipsis", crowd,
         "X-CROWD-100, X-CROWD-101, X-CROWD-102, X-CROWD-103, X-CROWD-104, X-CROWD-105, X-CROWD-106, "
         "X-CROWD-107, X-CROWD-108, X-CROWD-109, X-CROWD-110, X-CROWD-111, X-CROWD-112, X-CROWD-113, "
         "X-CROWD-114, X-CROWD-115, X-CROWD-116, X-CROWD-117, X-CROWD-118, X-CROWD-119, \u2026"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const ImportPreview preview = preview_import(db, calendar_of(todo("p", item.lines)));
        ASSERT_EQ(preview.items.size(), 1u);
        std::vector<ImportNote> expected;
        // An entry whose properties all have a place gets no such note, not one with an empty
        // text.
        if (!item.named.empty()) expected.push_back({ImportNoteKind::properties_not_kept, item.named});
        std::vector<ImportNote> notes = preview.items[0].notes;
        // CATEGORIES:Work brings a note about the new category, which is not the subject here.
        std::erase_if(notes,
                      [](const ImportNote& note) { return note.kind == ImportNoteKind::category_created; });
        EXPECT_EQ(notes, expected);
    }
}

// A cancelled read or import throws and leaves the store as it was, at any step.
TEST_F(CalendarTest, ACancelledPreviewOrImportChangesNothing) {
    std::string body;
    // About a megabyte in total, enough for the reading to report its progress several times.
    for (int i = 0; i < 500; ++i)
        body += todo(std::to_string(i), "DESCRIPTION:" + std::string(2000, 'x') + "\r\n");
    const std::string text = calendar_of(body);
    // A task that was there before, so that the comparison afterwards also shows existing rows
    // untouched.
    db.add_task({.title = "Kept"});
    const auto before = texts("SELECT * FROM tasks");

    std::vector<std::pair<std::size_t, std::size_t>> steps;
    // First a run to the end that records the progress. It supplies both the preview to apply
    // later and the number of calls at which a run can be stopped.
    const ImportPreview preview = preview_import(db, text, [&](std::size_t done, std::size_t total) {
        steps.emplace_back(done, total);
        return true;
    });
    ASSERT_EQ(preview.adds, 500u);
    // At least three reports are needed for the first, middle and last to be different stops.
    ASSERT_GT(steps.size(), 2u);
    // The amount done must not fall or pass the total, and the total must stay the same, or a
    // progress bar would jump.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].first, steps[i - 1].first);
        EXPECT_EQ(steps[i].second, steps[0].second);
        EXPECT_LE(steps[i].first, steps[i].second);
    }
    const std::size_t reading = steps.size();
    // Stops at the first call, in the middle and at the very last, when all has been read.
    for (const std::size_t stop : {std::size_t{0}, reading / 2, reading - 1}) {
        SCOPED_TRACE(stop);
        std::size_t calls = 0;
        // The callback returns false once stop calls have gone through: with stop 0 at the first
        // call, with reading - 1 at the last.
        EXPECT_THROW(preview_import(db, text, [&](std::size_t, std::size_t) { return calls++ < stop; }),
                     ImportCancelled);
    }

    std::size_t last = 0;
    // Stops at the first, the fourth and the ninth call while writing.
    for (const std::size_t stop : {std::size_t{0}, std::size_t{3}, std::size_t{8}}) {
        SCOPED_TRACE(stop);
        std::size_t calls = 0;
        EXPECT_THROW(apply_import(db, preview,
                                  [&](std::size_t done, std::size_t) {
                                      last = done;
                                      return calls++ < stop;
                                  }),
                     ImportCancelled);
        // Rows written before the stop have to be taken back, which requires the whole import to
        // be one transaction.
        EXPECT_EQ(texts("SELECT * FROM tasks"), before);
    }
    // The last stop came at a report of all 500 entries. Even then, with everything written,
    // cancelling undid the import.
    EXPECT_EQ(last, 500u);
    // The same preview can still be applied after three cancelled attempts.
    const ImportResult result = apply_import(db, preview, [](std::size_t, std::size_t) { return true; });
    EXPECT_EQ(result.added, 500u);
}

TEST_F(CalendarTest, TextsAsLongAsTheLimitGoOutAndComeBackWhole) {
    std::string description;
    // The character takes two bytes in UTF-8, so half the limit in characters fills it exactly.
    // The check that follows would notice an odd limit.
    for (std::size_t i = 0; i < kMaxImportedDescriptionBytes / 2; ++i) description += "ž";
    ASSERT_EQ(description.size(), kMaxImportedDescriptionBytes);
    std::string title;
    // Two characters of three bytes each, so the title has 120000 bytes. Both texts are folded
    // into thousands of lines and must come back without a damaged character.
    for (int i = 0; i < 20000; ++i) title += "中文";
    db.add_task({.title = title, .due_date = "2026-04-01", .description = description});
    const std::string text = export_calendar(db, {.kind = CalendarKind::todos}).text;
    Database other("other.db");
    apply_import(other, preview_import(other, text));
    ASSERT_EQ(other.get_tasks().size(), 1u);
    EXPECT_EQ(other.get_tasks()[0].title, title);
    EXPECT_EQ(other.get_tasks()[0].description, description);
}

// The file is written entry by entry as the tasks are read; it holds what
// the text export holds, byte for byte, and reads back whole.
TEST_F(CalendarTest, AFileOfThousandsOfTasksIsTheTextAndReadsBackWhole) {
    {
        std::ostringstream quiet;
        // Far more tasks than seed() makes, so the file is larger than what a single write or read
        // would handle.
        DemoDataGenerator generator(
            "lumiro.db", &quiet,
            {.num_people = 8, .num_categories = 6, .num_templates = 2, .num_tasks = 4000, .seed = 77});
        generator.generate_all();
    }
    const std::size_t tasks = db.get_tasks().size();
    // The generator may add more than it was asked for, so the exact number is read from the
    // database.
    ASSERT_GE(tasks, 4000u);
    for (const CalendarKind kind : {CalendarKind::todos, CalendarKind::events}) {
        SCOPED_TRACE(kind == CalendarKind::todos ? "todos" : "events");
        const CalendarExportOptions options{.kind = kind, .all_tasks = true};
        // The export in memory serves as the measure for the one that goes straight to the file.
        const CalendarExport text = export_calendar(db, options);
        const CalendarExport file = export_calendar_file(db, "all.ics", options);
        EXPECT_EQ(file.written, text.written);
        EXPECT_EQ(file.undated_left_out, text.undated_left_out);
        // The content went to the file; returning it as well would need the memory that writing by
        // entry saves.
        EXPECT_TRUE(file.text.empty());
        std::ifstream in("all.ics", std::ios::binary);
        // The first argument is in parentheses of its own, as the line would otherwise declare a
        // function.
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, text.text);
        // Events leave undated tasks out, so the counts below hold for to-dos alone.
        if (kind == CalendarKind::events) continue;

        Database other("other.db");
        std::size_t last = 0;
        // Reads from the file and checks that the progress does not go backwards. Passing the
        // total would return false and end the run as cancelled.
        const ImportPreview preview =
            preview_import_file(other, "all.ics", [&](std::size_t done, std::size_t total) {
                EXPECT_GE(done, last);
                last = done;
                return done <= total;
            });
        EXPECT_EQ(preview.adds, tasks);
        EXPECT_EQ(preview.skips, 0u);
        EXPECT_EQ(apply_import(other, preview).added, tasks);
        EXPECT_EQ(other.get_tasks().size(), tasks);
    }
}

// A reader must see either the old content or the new, never a part. The cases cover replacing,
// permissions, writing in pieces, failures and leftovers.
TEST_F(CalendarTest, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    write_file_atomically("live.ics", "old");
    write_file_atomically("live.ics", "new text");
    EXPECT_EQ(dir.read("live.ics"), "new text");
    // The permissions of a newly created file. A temporary file made private and renamed would
    // keep narrower ones if nobody set them.
    EXPECT_EQ(fs::status("live.ics").permissions(), fs::perms(0644));
    // Permissions set by the user are taken over from the file being replaced.
    fs::permissions("live.ics", fs::perms(0640));
    write_file_atomically("live.ics", "newer");
    EXPECT_EQ(fs::status("live.ics").permissions(), fs::perms(0640));
    // Written in pieces, several times the size that goes to the disk at once:
    // whole and in order, or not at all when the writer fails on the way.
    std::string pieces;
    write_file_atomically("live.ics", [&pieces](const TextSink& write) {
        for (int i = 0; i < 3000; ++i) {
            // Lengths from 0 to 996 let the pieces fall across the edges of the internal buffer at
            // ever different places.
            const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 997), 'p');
            pieces += piece;
            write(piece);
        }
        // One piece larger than the buffer, after many small ones, to check that the order is
        // kept.
        write(std::string(3u << 20, 'q'));
        pieces += std::string(3u << 20, 'q');
    });
    // Compared as a truth value, so that a failure does not print megabytes of text.
    EXPECT_TRUE(dir.read("live.ics") == pieces);
    EXPECT_THROW(write_file_atomically("live.ics",
                                       [](const TextSink& write) {
                                           // Two megabytes are written before the error, so part
                                           // of it may already be on disk in the temporary file.
                                           // The old content must be intact all the same.
                                           write(std::string(2u << 20, 'x'));
                                           throw Error("the entries could not be read");
                                       }),
                 Error);
    EXPECT_TRUE(dir.read("live.ics") == pieces);

    // A folder with something in it cannot be replaced by a file, so the write gets as far as the
    // last step and fails there.
    fs::create_directories("taken.ics/inside");
    EXPECT_THROW(write_file_atomically("taken.ics", "x"), Error);
    EXPECT_TRUE(fs::exists("taken.ics/inside"));
    try {
        write_file_atomically("no/such/folder/live.ics", "x");
        ADD_FAILURE() << "no error";
    } catch (const Error& failure) {
        // The message names the file the caller asked for, so the user can tell which path is
        // wrong.
        EXPECT_NE(std::string(failure.what()).find("no/such/folder/live.ics"), std::string::npos)
            << failure.what();
    }
    // No temporary file stays behind, whether the write worked or not.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    // The temporary files are hidden and begin with a dot and the name of the target, so they are
    // searched by that beginning.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with(".live"); }),
              0);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with(".taken"); }),
              0);
}

TEST_F(CalendarTest, AnOlderFileGetsAnIdAndTheUidColumnWhenOpened) {
    // Takes the database back to the layout without UIDs. The index goes before the column, as
    // SQLite refuses to drop a column that is indexed.
    exec("DROP TABLE store_meta; DROP INDEX idx_tasks_ical_uid_set; ALTER TABLE tasks DROP COLUMN ical_uid");
    // Opening it is what adds the missing parts; nothing else is called for that.
    Database reopened("lumiro.db");
    EXPECT_EQ(store_id(reopened).size(), 32u);
    apply_import(reopened, preview_import(reopened, kForeign));
    // The column is not just there but filled by the import, so later files can find their tasks.
    EXPECT_EQ(texts("SELECT ical_uid FROM tasks"), std::vector<std::string>{"abc-1@elsewhere"});
}

// The command line's exit status and what it printed, both streams together.
std::pair<int, std::string> run_tool(const std::string& arguments) {
    const std::string command = std::string(LUMIRO_ICS_EXE) + " " + arguments + " > tool.out 2>&1";
    // system() returns a status as wait does, not the exit code itself.
    const int status = std::system(command.c_str());
    std::ifstream in("tool.out");
    std::stringstream out;
    out << in.rdbuf();
    // A tool that was killed by a signal has no exit code; -1 then differs from all the codes the
    // cases expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.str()};
}

TEST_F(CalendarTest, CommandLineExportsImportsAndFailsWithAMessage) {
    seed();
    // The cases run in order and build on each other: the first writes all.ics, the second creates
    // copy.db from it, and the next two import it again and find nothing to do. Wrong usage ends
    // with 2, a failure during the work with 1.
    const struct {
        std::string arguments;
        int status;
        std::string output;
    } cases[] = {
        {"export --todos --all --alarm-days 2 all.ics", 0, "Wrote "},
        {"--db copy.db import --create all.ics", 0, "0 skipped\nAdded "},
        {"--db copy.db import all.ics", 0, "0 to add, 0 to update, "},
        {"--db copy.db import all.ics", 0, "Added 0, updated 0, unchanged "},
        {"export --alarm-days soon x.ics", 2, "--alarm-days needs a number"},
        {"import notes.txt", 1, "not an iCalendar file [not_icalendar]"},
        {"import missing.ics", 1, "[unreadable]"},
        {"--db missing.db export x.ics", 1, "no database at missing.db"},
        {"frobnicate", 2, "unknown command frobnicate"},
    };
    // Exists but is no calendar, so the message differs from the one for a missing file.
    dir.write("notes.txt", "just notes\n");
    for (const auto& item : cases) {
        SCOPED_TRACE(item.arguments);
        const auto [status, output] = run_tool(item.arguments);
        EXPECT_EQ(status, item.status) << output;
        EXPECT_NE(output.find(item.output), std::string::npos) << output;
    }
    // The tool's export and import have carried all tasks over, and repeating the import twice has
    // added none.
    EXPECT_EQ(Database("copy.db").get_tasks().size(), db.get_tasks().size());
    // A mistyped path must not leave an empty database behind. A new one is created when --create
    // asks for it.
    EXPECT_FALSE(fs::exists("missing.db"));
}

// Every way another program writes "so many days before it is due" sets the days; our own alarm
// wins over theirs, and what names no number of days sets none.
TEST(CalendarAlarms, WholeDayAlarmsBeforeTheDueDateSetTheReminderDays) {
    const auto alarm = [](const std::string& lines) { return "BEGIN:VALARM\r\n" + lines + "END:VALARM\r\n"; };
    const auto display = [&](const std::string& trigger) {
        // The argument includes what separates the trigger from its value, a colon or a parameter,
        // so cases can add RELATED or VALUE.
        return alarm("ACTION:DISPLAY\r\nTRIGGER" + trigger + "\r\nDESCRIPTION:x\r\n");
    };
    // An empty days means that the alarms name no whole number of days before the due date.
    struct Case {
        const char* name;
        std::string dates;
        std::string alarms;
        std::optional<std::int64_t> days;
    };
    const std::string due = "DUE;VALUE=DATE:20260320\r\n";
    std::string many;
    // The first alarms, up to the limit, say 1 day and the rest 9. As the earliest alarm wins,
    // reading beyond the limit would give 9 instead of the expected 1.
    for (std::size_t i = 0; i < 120; ++i) many += display(i < kMaxAlarmsRead ? ":-P1D" : ":-P9D");
    // An alarm on the start is converted: one day before 18 March is the 17th, three days before
    // the due date of the 20th. Two weeks are 14 days. 400 days are cut to the longest window, not
    // rejected. A day and two hours is no whole number of days and sets none.
    const std::vector<Case> cases = {
        {"plain days", due, display(":-P5D"), 5},
        {"related to the due date", due, display(";RELATED=END:-P3D"), 3},
        {"weeks", due, display(";RELATED=END:-P2W"), 14},
        {"audio and e-mail", due,
         alarm("ACTION:AUDIO\r\nTRIGGER:-P2D\r\n") +
             alarm("ACTION:EMAIL\r\nTRIGGER:-P4D\r\nSUMMARY:s\r\nDESCRIPTION:d\r\nATTENDEE:mailto:a@b\r\n"),
         4},
        {"the earliest of several", due, display(":-P1D") + display(":-P6D") + display(":-P2D"), 6},
        {"ours wins", due,
         display(":-P9D") + alarm("UID:t@x-lumiro-alarm\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-P3D\r\n"),
         3},
        {"before a start two days earlier", "DTSTART;VALUE=DATE:20260318\r\n" + due,
         display(";RELATED=START:-P1D"), 3},
        {"hours", due, display(":-PT1H"), std::nullopt},
        {"a day and hours", due, display(":-P1DT2H"), std::nullopt},
        {"at the due time", due, display(":PT0S"), std::nullopt},
        {"after it", due, display(":P1D"), std::nullopt},
        {"a fixed moment", due, display(";VALUE=DATE-TIME:20260315T090000Z"), std::nullopt},
        {"another kind of action", due, alarm("ACTION:X-SPEAK\r\nTRIGGER:-P2D\r\n"), std::nullopt},
        {"no date to count from", "", display(":-P2D"), std::nullopt},
        {"beyond the longest window", due, display(":-P400D"), kLongestReminderDays},
        {"only the first alarms are read", due, many, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalendarResource read = read_calendar_resource(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTODO\r\nUID:t@x\r\n"
            "DTSTAMP:20260301T000000Z\r\nSUMMARY:Porez\r\n" +
            c.dates + c.alarms + "END:VTODO\r\nEND:VCALENDAR\r\n");
        // An alarm that gives no days is not an error of the resource; the task is read without a
        // reminder.
        ASSERT_EQ(read.problem, "");
        EXPECT_EQ(read.task.reminder_days, c.days);
    }
}

}  // namespace
}  // namespace lumiro
