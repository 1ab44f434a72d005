/*
 * Checks the sync between the task store and a calendar collection in three layers. The mapping
 * turns a task into iCalendar text and back, and digests the values that travel. The merge
 * combines a base, a local and a remote set of values and writes down what lost. The store tests
 * drive a real Database: local changes are listed, pushed into a map that plays the server, and
 * server resources are pulled back in. What counts as a change depends on what the last push or
 * pull recorded, so the order of these calls decides the expected results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/calendar_files/sync_merge.h"
#include "core/store/calendar_store.h"
#include "core/store/database.h"
#include "support/joined_rows.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;
using testing::TempWorkdir;

// Ends in a slash because the addresses of single resources are built by appending a file name to
// it.
constexpr const char* kCollection = "http://127.0.0.1:5232/anna/tasks/";

// A to-do as a phone's task program writes it: CRLF lines, its own UID.
std::string phone_todo(const std::string& uid, const std::string& summary,
                       const std::vector<std::string>& lines = {},
                       const std::string& last_modified = "20260310T120000Z") {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone tasks//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
        "\r\nDTSTAMP:20260310T120000Z\r\nSUMMARY:" + summary + "\r\n";
    // Extra lines land inside the VTODO, after SUMMARY, and get their line end here, so callers
    // pass them without CRLF.
    for (const std::string& line : lines) text += line + "\r\n";
    // An empty stamp leaves the property out, and DTSTAMP, fixed at 2026-03-10 12:00 UTC, is then
    // the one time in the text.
    if (!last_modified.empty()) text += "LAST-MODIFIED:" + last_modified + "\r\n";
    return text + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// Starts from a plain open task and lets the caller override single columns. values({}) is
// therefore an open "Porez" with normal priority and no due date, which the merge cases use for a
// date cleared on one side.
SyncValues values(const std::map<SyncColumn, std::string>& set) {
    SyncValues out;
    value_of(out, SyncColumn::title) = "Porez";
    value_of(out, SyncColumn::priority) = "NORMAL";
    value_of(out, SyncColumn::status) = "OPEN";
    for (const auto& [column, value] : set) value_of(out, column) = value;
    return out;
}

// The fixed change time lets the round trip below compare LAST-MODIFIED with updated_at without
// depending on the clock.
Task task_of(const char* title) {
    Task task;
    task.id = 7;
    task.title = title;
    task.priority = "NORMAL";
    task.status = "OPEN";
    task.updated_at = "2026-03-01 08:30:00";
    return task;
}

// Each task is written as calendar text and read back. The two are compared through sync_values_of
// rather than as whole tasks, so only the values that travel have to survive.
TEST(SyncMapping, TaskReadsBackFromItsCalendarTextAsItWasWritten) {
    std::vector<std::pair<const char*, Task>> cases;
    cases.emplace_back("plain", task_of("Porez"));
    {
        // Semicolon, comma and line break have a meaning in iCalendar text, so they must be
        // escaped on the way out and restored on the way in.
        Task task = task_of("Struja; voda, \"gas\"\nda");
        task.description = "prvi red\ndrugi red, sa zarezom; i tačkom";
        task.due_date = "2026-04-15";
        task.priority = "HIGH";
        task.category_name = "Kuća";
        task.person_name = "Ana";
        cases.emplace_back("escaped texts and names", task);
    }
    {
        Task task = task_of("Kirija");
        task.status = "DONE";
        task.completed_at = "2026-03-09";
        task.due_date = "2026-03-05";
        task.priority = "LOW";
        cases.emplace_back("done", task);
    }
    {
        // The overdue status needs no place in the text: sync_values_of treats it like an open
        // task, as the digest test below shows, so both sides of the comparison agree.
        Task task = task_of("PDV");
        task.status = "OVERDUE";
        task.due_date = "2026-02-28";
        task.is_recurring = 1;
        task.recurrence_rule = "MONTHLY";
        task.recurrence_interval = 3;
        task.recurrence_detail = "BYMONTHDAY=-1;COUNT=4;X-SHIFT=PREVIOUS";
        cases.emplace_back("recurring with a detail", task);
    }
    {
        Task task = task_of("Servis");
        task.is_recurring = 1;
        task.recurrence_rule = "WEEKLY";
        task.recurrence_interval = 2;
        task.recurrence_detail = "BYDAY=MO,TH";
        cases.emplace_back("recurring without a date", task);
    }
    {
        // The comparison can hold here because the original task passes through sync_values_of as
        // well. An unknown priority, an empty description and a rule that does not travel must be
        // reduced the same way from the task and from the text.
        Task task = task_of("Odd");
        task.priority = "URGENT";
        task.description = "";
        task.is_recurring = 1;
        task.recurrence_rule = "HOURLY";
        cases.emplace_back("what the mapping cannot carry", task);
    }
    for (const auto& [label, task] : cases) {
        SCOPED_TRACE(label);
        const std::string text = task_calendar_text(task, "7@store");
        const CalendarResource read = read_calendar_resource(text);
        // Stops the test here, since the values of a resource that could not be read would say
        // nothing about the mapping.
        ASSERT_EQ(read.problem, "");
        EXPECT_EQ(read.uid, "7@store");
        EXPECT_EQ(read.last_modified, task.updated_at);
        EXPECT_EQ(sync_values_of(read.task, read.completed_stated), sync_values_of(task));
        EXPECT_EQ(text.find("BEGIN:VALARM"), std::string::npos);
    }
}

// The digest is recorded with each push and decides later whether a task differs from the server's
// copy. A field that does not travel must leave it alone, or the task would go out again without a
// visible change.
TEST(SyncMapping, DigestLeavesOutWhatDoesNotTravel) {
    const Task base = task_of("Porez");
    const std::string hash = sync_hash(sync_values_of(base));
    // The lambdas capture nothing, so they convert to plain function pointers. Each one changes a
    // copy of the base in a way the server could not see: a missing priority, for example, counts
    // as NORMAL, which the base already has.
    const std::vector<std::pair<const char*, void (*)(Task&)>> same = {
        {"time of change", [](Task& t) { t.updated_at = "2026-03-10 10:00:00"; }},
        {"overdue is open", [](Task& t) { t.status = "OVERDUE"; }},
        {"reminder window", [](Task& t) { t.reminder_days = 5; }},
        {"empty description", [](Task& t) { t.description = ""; }},
        {"missing priority", [](Task& t) { t.priority.reset(); }},
        {"completion of an open task", [](Task& t) { t.completed_at = "2026-03-01"; }},
        {"a rule on a task that does not repeat", [](Task& t) { t.recurrence_rule = "DAILY"; }},
    };
    for (const auto& [label, change] : same) {
        Task task = base;
        change(task);
        EXPECT_EQ(sync_hash(sync_values_of(task)), hash) << label;
    }
    const std::vector<std::pair<const char*, void (*)(Task&)>> different = {
        {"title", [](Task& t) { t.title = "Porez 2"; }},
        {"done", [](Task& t) { t.status = "DONE"; }},
        {"person", [](Task& t) { t.person_name = "Ana"; }},
        {"interval",
         [](Task& t) {
             // The flag has to be set together with the rule. The same DAILY rule on a task that
             // does not repeat left the digest unchanged above.
             t.is_recurring = 1;
             t.recurrence_rule = "DAILY";
         }},
    };
    for (const auto& [label, change] : different) {
        Task task = base;
        change(task);
        EXPECT_NE(sync_hash(sync_values_of(task)), hash) << label;
    }
    // Values cannot run into each other.
    EXPECT_NE(sync_hash(values({{SyncColumn::title, "ab"}, {SyncColumn::description, "c"}})),
              sync_hash(values({{SyncColumn::title, "a"}, {SyncColumn::description, "bc"}})));
}

TEST(SyncMapping, ResourceThatCannotBeReadSaysWhy) {
    // In the case with two to-dos the same text is built twice, once to insert into and once to
    // find the position; this works because both calls give equal strings. The inserted entry has
    // its own UID, u2, which is what sets it apart from an exception in a series.
    const struct {
        const char* label;
        std::string text;
        const char* problem;
    } cases[] = {
        {"no calendar", "hello", "not an iCalendar resource"},
        {"an event",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "no VTODO in the resource"},
        {"no UID", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "the VTODO has no UID"},
        {"no title", phone_todo("u1", ""), "the VTODO cannot be read (no_title)"},
        {"a day that is none", phone_todo("u1", "x", {"DUE;VALUE=DATE:20260231"}), "bad_date"},
        {"two to-dos",
         phone_todo("u1", "x").insert(phone_todo("u1", "x").find("END:VCALENDAR"),
                                      "BEGIN:VTODO\r\nUID:u2\r\nSUMMARY:y\r\nEND:VTODO\r\n"),
         "the resource holds more than one VTODO"},
        {"not UTF-8", phone_todo("u1", "Pore\xff"), "not UTF-8"},
    };
    for (const auto& c : cases) {
        const CalendarResource read = read_calendar_resource(c.text);
        // Searches for a part of the message, so an entry can name just the code, such as
        // bad_date, and the wording around it stays free.
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << c.label << ": " << read.problem;
        // An unreadable resource reports no UID, even where its text states one, as u1 in several
        // cases here.
        EXPECT_EQ(read.uid, "") << c.label;
    }
}

// Both entries share the UID s1, and the second one has a RECURRENCE-ID, so it replaces a single
// occurrence instead of being another to-do. 8 March is one week after the start on 1 March, a day
// the weekly rule does produce. The result must describe the series and not the moved day.
TEST(SyncMapping, SeriesWithAnExceptionReadsItsMaster) {
    std::string text = phone_todo("s1", "Master", {"DTSTART;VALUE=DATE:20260301", "RRULE:FREQ=WEEKLY"});
    text.insert(text.find("END:VCALENDAR"),
                "BEGIN:VTODO\r\nUID:s1\r\nRECURRENCE-ID;VALUE=DATE:20260308\r\n"
                "SUMMARY:Moved once\r\nEND:VTODO\r\n");
    const CalendarResource read = read_calendar_resource(text);
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.task.title, "Master");
    EXPECT_EQ(read.task.recurrence_rule, "WEEKLY");
    // Without LAST-MODIFIED the stamp says when the entry was written.
    EXPECT_EQ(read_calendar_resource(phone_todo("u", "x", {}, "")).last_modified, "2026-03-10 12:00:00");
}

// The merge works on groups of columns. A group that changed on one side only takes that side's
// values, whichever side is newer. If both sides changed it and differ, the newer side wins and
// the other side's values are listed as lost. If both made the same change, there is no conflict.
TEST(SyncMerge, EachGroupTakesTheSideThatChangedItAndTheNewerWhenBothDid) {
    using C = SyncColumn;
    // Most cases start from this due date. With 2026-05-01 here and 2026-06-01 there, both sides
    // differ from 2026-04-01, so a newer server gives 2026-06-01 and lists 2026-05-01 as lost. A
    // priority raised to HIGH only here stays in the same merge, because its group has no second
    // change.
    const SyncValues base = values({{C::due_date, "2026-04-01"}});
    // lost holds the columns of the losing group as that side had them, with nullopt for a cleared
    // value. Status and completion date form one group, so DONE is listed as lost although both
    // sides say DONE and only the dates differ. Rule, interval and detail form another; mixing
    // them could pair a weekly rule with a monthly detail.
    const struct {
        const char* label;
        std::optional<SyncValues> base;
        SyncValues local;
        SyncValues remote;
        NewerSide newer;
        SyncValues merged;
        std::vector<std::pair<SyncColumn, std::optional<std::string>>> lost;
    } cases[] = {
        {"nothing changed", base, base, base, NewerSide::remote, base, {}},
        {"changed here only",
         base,
         values({{C::due_date, "2026-04-02"}}),
         base,
         NewerSide::remote,
         values({{C::due_date, "2026-04-02"}}),
         {}},
        {"changed there only",
         base,
         base,
         values({{C::due_date, "2026-04-01"}, {C::title, "Porez 2"}}),
         NewerSide::local,
         values({{C::due_date, "2026-04-01"}, {C::title, "Porez 2"}}),
         {}},
        {"different fields on each side",
         base,
         values({{C::due_date, "2026-05-01"}}),
         values({{C::due_date, "2026-04-01"}, {C::title, "Porez 2"}}),
         NewerSide::local,
         values({{C::due_date, "2026-05-01"}, {C::title, "Porez 2"}}),
         {}},
        {"same field, the server newer",
         base,
         values({{C::due_date, "2026-05-01"}, {C::priority, "HIGH"}}),
         values({{C::due_date, "2026-06-01"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-06-01"}, {C::priority, "HIGH"}}),
         {{C::due_date, "2026-05-01"}}},
        {"same field, this side newer",
         base,
         values({{C::due_date, "2026-05-01"}}),
         values({{C::due_date, "2026-06-01"}, {C::description, "there"}}),
         NewerSide::local,
         values({{C::due_date, "2026-05-01"}, {C::description, "there"}}),
         {{C::due_date, "2026-06-01"}}},
        {"same change on both sides",
         base,
         values({{C::due_date, "2026-05-01"}}),
         values({{C::due_date, "2026-05-01"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-05-01"}}),
         {}},
        {"cleared there, changed here, here newer",
         base,
         values({{C::due_date, "2026-05-01"}}),
         values({}),
         NewerSide::local,
         values({{C::due_date, "2026-05-01"}}),
         {{C::due_date, std::nullopt}}},
        {"a status moves with its completion date",
         base,
         values({{C::due_date, "2026-04-01"}, {C::status, "DONE"}, {C::completed_at, "2026-03-09"}}),
         values({{C::due_date, "2026-04-01"}, {C::status, "DONE"}, {C::completed_at, "2026-03-10"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-04-01"}, {C::status, "DONE"}, {C::completed_at, "2026-03-10"}}),
         {{C::status, "DONE"}, {C::completed_at, "2026-03-09"}}},
        {"a rule moves whole",
         base,
         values({{C::due_date, "2026-04-01"}, {C::recurrence_rule, "WEEKLY"}, {C::recurrence_interval, "2"}}),
         values({{C::due_date, "2026-04-01"},
                 {C::recurrence_rule, "MONTHLY"},
                 {C::recurrence_interval, "1"},
                 {C::recurrence_detail, "BYMONTHDAY=-1"}}),
         NewerSide::local,
         values({{C::due_date, "2026-04-01"}, {C::recurrence_rule, "WEEKLY"}, {C::recurrence_interval, "2"}}),
         {{C::recurrence_rule, "MONTHLY"},
          {C::recurrence_interval, "1"},
          {C::recurrence_detail, "BYMONTHDAY=-1"}}},
        {"what a server trims or rewrites is no change",
         base,
         values({{C::due_date, "2026-04-01"},
                 {C::title, "Porez \t"},
                 {C::description, "Prvi  \r\ndrugi\r\n\r\n"}}),
         values({{C::due_date, "2026-04-01"}, {C::title, "Porez"}, {C::description, "Prvi\ndrugi"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-04-01"},
                 {C::title, "Porez \t"},
                 {C::description, "Prvi  \r\ndrugi\r\n\r\n"}}),
         {}},
        {"blanks only are no description",
         base,
         values({{C::due_date, "2026-04-01"}, {C::description, " \r\n "}}),
         values({{C::due_date, "2026-04-01"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-04-01"}, {C::description, " \r\n "}}),
         {}},
        {"blanks inside a line and at its start still count",
         base,
         values({{C::due_date, "2026-04-01"}, {C::description, "a  b\n c"}}),
         values({{C::due_date, "2026-04-01"}, {C::description, "a b\nc"}}),
         NewerSide::remote,
         values({{C::due_date, "2026-04-01"}, {C::description, "a b\nc"}}),
         {{C::description, "a  b\n c"}}},
        {"dates compare exactly",
         base,
         values({{C::due_date, "2026-04-02"}}),
         values({{C::due_date, "2026-04-02 "}}),
         NewerSide::remote,
         values({{C::due_date, "2026-04-02 "}}),
         {{C::due_date, "2026-04-02"}}},
        {"no base: every difference is a conflict",
         std::nullopt,
         values({{C::title, "Mine"}, {C::due_date, "2026-04-01"}}),
         values({{C::title, "Theirs"}, {C::due_date, "2026-04-01"}}),
         NewerSide::remote,
         values({{C::title, "Theirs"}, {C::due_date, "2026-04-01"}}),
         {{C::title, "Mine"}}},
    };
    // Title and description compare without blanks at line ends, trailing empty lines and the kind
    // of line break, and where nothing else differs the local text stays as typed, even with a
    // newer server. Blanks inside or at the start of a line count, and dates compare exactly.
    // Without a base nobody can tell which side changed, so a difference between the sides is a
    // conflict, while equal values, such as the shared due date in the last case, are not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const MergeOutcome outcome = merge_sync_values(c.base, c.local, c.remote, c.newer);
        EXPECT_EQ(outcome.merged, c.merged);
        EXPECT_EQ(outcome.lost, c.lost);
        // The loser means something only when values were lost. It is then the opposite of the
        // newer side.
        if (!c.lost.empty()) {
            EXPECT_EQ(outcome.loser, c.newer == NewerSide::local ? NewerSide::remote : NewerSide::local);
        }
    }
}

TEST(SyncMerge, ConflictDetailNamesTheLosingSideAndItsValues) {
    MergeOutcome outcome;
    outcome.loser = NewerSide::local;
    // A column without a value stands for a field the losing side had cleared. It must appear in
    // the JSON as null, since leaving it out would hide that the clearing was lost.
    outcome.lost = {{SyncColumn::title, "Moj naslov"}, {SyncColumn::due_date, std::nullopt}};
    const auto detail = nlohmann::json::parse(conflict_detail(outcome));
    EXPECT_EQ(detail["lost"], "local");
    EXPECT_EQ(detail["values"]["title"], "Moj naslov");
    EXPECT_TRUE(detail["values"]["due_date"].is_null());
    EXPECT_EQ(nlohmann::json::parse(conflict_detail_remote_deleted())["remote"], "deleted");
}

// Rows written by every version of the program read back as what they say;
// anything else is kept as its text.
TEST(SyncMerge, ConflictDetailReadsBackAsWhatItSays) {
    MergeOutcome outcome;
    outcome.loser = NewerSide::local;
    outcome.lost = {{SyncColumn::title, "Moj naslov"}, {SyncColumn::due_date, std::nullopt}};
    using K = SyncConflict::Kind;
    // local_lost is also checked for the kinds without values: a deletion here that gave way
    // counts as lost on this side, a deletion there does not, and unreadable text reports false.
    struct Case {
        const char* label;
        std::string detail;
        K kind;
        bool local_lost;
        std::vector<std::pair<std::string, std::optional<std::string>>> values;
    };
    // The first case expects due_date before title although the outcome lists them the other way
    // round, because nlohmann::json keeps object keys sorted by default. A number is turned into
    // its text, 3 into "3", and a missing "values" object gives an empty list. Valid JSON that is
    // not an object is as unreadable as broken text.
    const std::vector<Case> cases = {
        {"values",
         conflict_detail(outcome),
         K::values,
         true,
         {{"due_date", std::nullopt}, {"title", "Moj naslov"}}},
        {"remote lost",
         R"({"lost":"remote","values":{"priority":"HIGH"}})",
         K::values,
         false,
         {{"priority", "HIGH"}}},
        {"a value that is no text",
         R"({"lost":"remote","values":{"reminder_days":3}})",
         K::values,
         false,
         {{"reminder_days", "3"}}},
        {"no values", R"({"lost":"local"})", K::values, true, {}},
        {"remote deleted", conflict_detail_remote_deleted(), K::remote_deleted, false, {}},
        {"local deleted", conflict_detail_local_deleted(), K::local_deleted, true, {}},
        {"not JSON", "staro {", K::unreadable, false, {}},
        {"JSON but no object", "[1,2]", K::unreadable, false, {}},
        {"empty", "", K::unreadable, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SyncConflict read = read_conflict_detail(c.detail);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.local_lost, c.local_lost);
        EXPECT_EQ(read.values, c.values);
        // The stored text is kept for each kind, so a reader can still show a detail that could
        // not be understood.
        EXPECT_EQ(read.text, c.detail);
    }
}

TEST(SyncStoreSchema, OldFileGainsTheSyncTablesAndTheHistoryDetail) {
    TempWorkdir dir;
    {
        // The inner scope closes this raw connection before Database opens the same file.
        sql::Connection old("lumiro.db");
        // The tables lack what sync relies on: tasks has no ical_uid column and task_history has
        // no detail column. One row in each shows that opening the file keeps existing data.
        old.exec(
            "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, description "
            "TEXT, "
            "due_date DATE, priority TEXT DEFAULT 'NORMAL', status TEXT DEFAULT 'OPEN', category_id INTEGER, "
            "person_id INTEGER, is_recurring INTEGER DEFAULT 0, recurrence_rule TEXT, recurrence_interval "
            "INTEGER DEFAULT 1, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT "
            "CURRENT_TIMESTAMP, completed_at DATE);"
            "CREATE TABLE task_history (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, "
            "action "
            "TEXT NOT NULL, timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP, FOREIGN KEY (task_id) REFERENCES "
            "tasks "
            "(id));"
            "INSERT INTO tasks (title) VALUES ('Stari porez');"
            "INSERT INTO task_history (task_id, action) VALUES (1, 'created');");
    }
    // Opened without a path, the store finds the lumiro.db written above, so both must use the
    // same working directory.
    Database db;
    auto connection = db.get_connection();
    // The old history row stays and reads NULL in the new column instead of getting an invented
    // detail.
    EXPECT_EQ(testing::joined_rows(connection, "SELECT action, detail FROM task_history"),
              std::vector<std::string>{"created|NULL"});
    EXPECT_EQ(
        testing::joined_rows(connection,
                             "SELECT name FROM sqlite_master WHERE name LIKE 'sync_%' AND type = 'table' "
                             "ORDER BY name"),
        (std::vector<std::string>{"sync_collection", "sync_task"}));
    // No reference from the sync rows to the tasks: a deleted task's row outlives it.
    EXPECT_EQ(testing::joined_rows(connection, "SELECT COUNT(*) FROM pragma_foreign_key_list('sync_task')"),
              std::vector<std::string>{"0"});
    // No sync row knows the old task, so it counts as created and would be sent in full by the
    // first push.
    const auto changes = db.get_local_sync_changes(kCollection);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, LocalSyncChange::Kind::created);
    EXPECT_TRUE(db.get_sync_state(kCollection).resources.empty());
}

TEST(SyncStoreSchema, FileSyncedBeforeCollectionTagsKeepsItsTokenAndGainsTheTag) {
    TempWorkdir dir;
    { Database first("lumiro.db"); }
    {
        // As the first release with sync left it: no tag column.
        sql::Connection old("lumiro.db");
        // Drops the table that the current schema just made and builds the earlier shape with one
        // stored token, so the next opening meets a file that has the sync tables but not the tag
        // column.
        old.exec(std::string(
                     "DROP TABLE sync_collection; CREATE TABLE sync_collection (id INTEGER PRIMARY KEY CHECK "
                     "(id = 1), url TEXT NOT NULL, sync_token TEXT);"
                     "INSERT INTO sync_collection VALUES (1, '") +
                 kCollection + "', 'token-7')");
    }
    // Opening adds the missing column in place. The stored token must survive, because losing it
    // would force a full read of the collection, and a tag that was never stored reads as empty
    // text.
    Database db("lumiro.db");
    const SyncState state = db.get_sync_state(kCollection);
    EXPECT_EQ(state.sync_token, "token-7");
    EXPECT_EQ(state.collection_tag, "");
    // A batch without resources and without a token still has to store the tag it brings.
    db.apply_sync_pull({kCollection, std::nullopt, {}, {}, "ctag-1"});
    EXPECT_EQ(db.get_sync_state(kCollection).collection_tag, "ctag-1");
}

// A store and a pretend server: what was pushed is what the server holds.
class SyncStore : public StoreTest {
protected:
    // Used for tasks created here. A task that came from the server keeps the address it was found
    // under.
    std::string href_of(const std::string& uid) { return std::string(kCollection) + uid + ".ics"; }

    // Sends every local change and records it as the server took it.
    void push_all(const std::string& etag = "\"1\"") {
        std::vector<SyncPushed> pushed;
        std::vector<std::int64_t> deleted;
        for (const LocalSyncChange& change : db.get_local_sync_changes(kCollection)) {
            // A deletion has no text to send, so only its task id is handed back. Recording it
            // ends the wait for the server, and the deletion is not listed again.
            if (change.kind == LocalSyncChange::Kind::deleted) {
                deleted.push_back(change.task_id);
                continue;
            }
            // The address is empty for a task the server has not seen, so one is made from its
            // UID. A known task is written back to its own address; a new one would leave two
            // copies on the server.
            const std::string href = change.href.empty() ? href_of(change.uid) : change.href;
            // Hash and text come from the same listed change. The hash becomes the state that
            // later edits are compared with, so recording another one would make the task look
            // changed or hide an edit.
            pushed.push_back({change.task_id, href, etag, change.hash, change.text});
            server[href] = change.text;
        }
        db.record_sync_pushed(kCollection, pushed, deleted);
    }

    // Hands one batch to the store as a sync run would. Without a token or tag the stored ones
    // stay, so a test passes them only where they matter.
    SyncPullOutcome pull(std::vector<RemoteResource> changed, std::vector<std::string> removed = {},
                         std::optional<std::string> token = std::nullopt,
                         std::optional<std::string> tag = std::nullopt) {
        return db.apply_sync_pull({kCollection, token, std::move(changed), std::move(removed), tag});
    }

    // Holds for tasks created in this store: the store id keeps equal task ids of two stores
    // apart. A pulled task keeps the UID it arrived with, such as phone-1.
    std::string uid_of(std::int64_t task_id) { return std::to_string(task_id) + "@" + store_id(db); }

    std::vector<LocalSyncChange::Kind> change_kinds() {
        std::vector<LocalSyncChange::Kind> kinds;
        for (const auto& change : db.get_local_sync_changes(kCollection)) kinds.push_back(change.kind);
        return kinds;
    }

    // Resource text by address, filled by push_all alone. Resources that a test pulls in directly
    // do not appear here and must be added by hand where a full listing is needed.
    std::map<std::string, std::string> server;
};

using Kind = LocalSyncChange::Kind;

TEST_F(SyncStore, LocalChangesAreWhatDiffersFromTheLastSync) {
    const auto kept = db.add_task({.title = "Porez", .due_date = "2026-03-01"});
    const auto edited = db.add_task({.title = "Struja"});
    const auto deleted = db.add_task({.title = "Voda"});
    const auto created = db.get_local_sync_changes(kCollection);
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0].kind, Kind::created);
    EXPECT_EQ(created[0].uid, uid_of(kept));
    // No address exists yet, which tells the sender that this is a first write.
    EXPECT_EQ(created[0].href, "");
    EXPECT_EQ(read_calendar_resource(created[0].text).task.title, "Porez");

    push_all();
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
    // What the server cannot see is no change: the overdue refresh, the same title again, the reminder
    // window while reminders do not travel.
    db.update_overdue_status();
    // Writes the title it already has and a new reminder window in one call, so the two checks
    // below differ only in whether reminders count.
    db.update_task(kept, {{"title", "Porez"}, {"reminder_days", 4}});
    // The last argument says whether reminders travel. With false the window of 4 days is no
    // change; with the default it is one.
    EXPECT_TRUE(db.get_local_sync_changes(kCollection, std::nullopt, false).empty());
    ASSERT_EQ(db.get_local_sync_changes(kCollection).size(), 1u);
    push_all();

    db.update_task(edited, {{"title", "Struja i gas"}});
    db.delete_task(deleted);
    const auto added = db.add_task({.title = "Novi"});
    const auto changes = db.get_local_sync_changes(kCollection);
    // One edit, one deletion and one new task, expected in the order of their task ids. The
    // untouched task "Porez" must not be listed.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].task_id, edited);
    EXPECT_EQ(changes[0].kind, Kind::changed);
    // Address and version come from the last push, so the sender knows which copy on the server
    // the edit was based on.
    EXPECT_EQ(changes[0].href, href_of(uid_of(edited)));
    EXPECT_EQ(changes[0].etag, "\"1\"");
    EXPECT_EQ(changes[1].task_id, deleted);
    EXPECT_EQ(changes[1].kind, Kind::deleted);
    // The task row is gone, yet the address is still known, because the sync row is kept until the
    // deletion has been recorded as sent.
    EXPECT_EQ(changes[1].href, href_of(uid_of(deleted)));
    EXPECT_EQ(changes[2].task_id, added);
    EXPECT_EQ(changes[2].kind, Kind::created);
    // Limiting the list to one task id must work for a deleted task too, although there is no task
    // left to look up.
    ASSERT_EQ(db.get_local_sync_changes(kCollection, edited).size(), 1u);
    EXPECT_EQ(db.get_local_sync_changes(kCollection, deleted).at(0).kind, Kind::deleted);

    // Another collection holds none of them: every task is new there, and nothing is deleted.
    EXPECT_EQ(db.get_local_sync_changes("http://127.0.0.1:5232/anna/other/").size(), 3u);
    EXPECT_TRUE(db.get_sync_state("http://127.0.0.1:5232/anna/other/").resources.empty());

    push_all();
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
    // Recording the push removed the row of the deleted task, so what remains is one row for each
    // task that still exists.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_task"), 3);
}

// The push follows what the server sees of a task, never the columns this
// store keeps for itself.
TEST_F(SyncStore, OnlyASyncedFieldMakesATaskGoOutAgain) {
    struct Case {
        const char* label;
        std::function<void(std::int64_t)> change;
        bool pushed;
    };
    const std::vector<Case> cases = {
        {"reminded today", [&](std::int64_t id) { db.mark_reminded({id}, "2026-03-10"); }, false},
        {"reminded again another day", [&](std::int64_t id) { db.mark_reminded({id}, "2026-03-11"); }, false},
        {"change time touched",
         [&](std::int64_t id) {
             // Plain SQL moves the change time and nothing else, which shows that the list depends
             // on the digest and not on updated_at.
             exec("UPDATE tasks SET updated_at = '2030-01-01 00:00:00' WHERE id = " + std::to_string(id));
         },
         false},
        {"past due", [&](std::int64_t) { db.update_overdue_status(); }, false},
        {"title",
         [&](std::int64_t id) {
             db.update_task(id, {{"title", "Porez za 2026"}});
         },
         true},
        {"due date",
         [&](std::int64_t id) {
             db.update_task(id, {{"due_date", "2026-05-01"}});
         },
         true},
        {"priority",
         [&](std::int64_t id) {
             db.update_task(id, {{"priority", "HIGH"}});
         },
         true},
        {"done", [&](std::int64_t id) { db.set_task_status(id, std::string(STATUS_DONE)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own task, pushed before the change. The due date differs from the
        // 2026-05-01 set in one case, so that case is a real edit.
        const auto id = db.add_task({.title = std::string("Porez ") + c.label, .due_date = "2026-03-01"});
        push_all();
        ASSERT_TRUE(db.get_local_sync_changes(kCollection).empty());
        c.change(id);
        const auto changes = db.get_local_sync_changes(kCollection);
        if (c.pushed) {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].task_id, id);
            EXPECT_EQ(changes[0].kind, Kind::changed);
            // Sends the change, so the next case does not find it in its own list.
            push_all();
        } else {
            EXPECT_TRUE(changes.empty());
        }
    }
}

TEST_F(SyncStore, PullAddsEditsAndDeletesAndKeepsItsToken) {
    const std::string href = std::string(kCollection) + "phone-1.ics";
    // The category "Pošta" is not in the store yet, and the pull has to create it. PRIORITY:1
    // arrives as HIGH.
    auto outcome = pull({{href, "\"a\"",
                          phone_todo("phone-1", "Kupiti markice",
                                     {"DUE;VALUE=DATE:20260320", "PRIORITY:1", "CATEGORIES:Pošta"})}},
                        {}, "token-1", "ctag-1");
    EXPECT_EQ(outcome.added, 1u);
    const auto tasks = db.get_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    const std::int64_t id = tasks[0].id;
    EXPECT_EQ(tasks[0].title, "Kupiti markice");
    EXPECT_EQ(tasks[0].due_date, "2026-03-20");
    EXPECT_EQ(tasks[0].priority, "HIGH");
    EXPECT_EQ(tasks[0].category_name, "Pošta");
    // The change time is the server's LAST-MODIFIED and not the moment of the pull. Otherwise a
    // pulled task would look newer than it is when both sides are compared later.
    EXPECT_EQ(tasks[0].updated_at, "2026-03-10 12:00:00");
    // The phone's UID is stored with the task, so a later edit goes back as the same to-do and not
    // as a new one.
    EXPECT_EQ(texts("SELECT ical_uid FROM tasks"), std::vector<std::string>{"phone-1"});
    EXPECT_EQ(db.get_task_history(id).at(0).action, HISTORY_CREATED);
    // What came from the server does not go back to it.
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
    SyncState state = db.get_sync_state(kCollection);
    EXPECT_EQ(state.sync_token, "token-1");
    EXPECT_EQ(state.collection_tag, "ctag-1");
    EXPECT_EQ(state.resources, (std::vector<SyncedResource>{{id, href, "\"a\""}}));

    // The second version has no PRIORITY line. The pull treats that as a change there and sets
    // NORMAL again instead of keeping HIGH. The completion time 09:00 UTC on 11 March is stored as
    // a plain date.
    outcome = pull({{href, "\"b\"",
                     phone_todo("phone-1", "Kupiti markice i koverte",
                                {"DUE;VALUE=DATE:20260320", "STATUS:COMPLETED", "COMPLETED:20260311T090000Z",
                                 "CATEGORIES:Pošta"},
                                "20260311T090000Z")}});
    EXPECT_EQ(outcome.updated, 1u);
    auto task = db.get_task(id);
    EXPECT_EQ(task->title, "Kupiti markice i koverte");
    EXPECT_EQ(task->status, "DONE");
    EXPECT_EQ(task->completed_at, "2026-03-11");
    EXPECT_EQ(task->priority, "NORMAL");
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
    // No token or tag with the batch keeps the ones stored.
    EXPECT_EQ(db.get_sync_state(kCollection).sync_token, "token-1");
    EXPECT_EQ(db.get_sync_state(kCollection).collection_tag, "ctag-1");

    // An address this store never recorded is passed over without an error and without being
    // counted, so the outcome shows one deletion for two addresses.
    outcome = pull({}, {href, std::string(kCollection) + "never-seen.ics"}, "token-2");
    EXPECT_EQ(outcome.deleted, 1u);
    EXPECT_FALSE(db.get_task(id));
    EXPECT_TRUE(db.get_task_history(id).empty());
    state = db.get_sync_state(kCollection);
    EXPECT_TRUE(state.resources.empty());
    EXPECT_EQ(state.sync_token, "token-2");
    // A deletion that came from the server must not come back as a local deletion to send, so its
    // sync row has to go together with the task.
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
}

TEST_F(SyncStore, ChangesOnBothSidesMergeFieldByFieldAndKeepWhatLost) {
    const struct {
        const char* label;
        const char* local_stamp;
        const char* remote_stamp;
        const char* title;
        const char* description;
        const char* lost;
    } cases[] = {
        // Here the title changed; there the title and the description. Each side's own change stays.
        {"the server newer", "2026-03-10 10:00:00", "20260310T110000Z", "Naslov tamo", "Opis tamo",
         R"({"lost":"local","values":{"title":"Naslov ovde"}})"},
        {"this side newer", "2026-03-10 12:00:00", "20260310T110000Z", "Naslov ovde", "Opis tamo",
         R"({"lost":"remote","values":{"title":"Naslov tamo"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases reuse one store. History rows refer to tasks, so they are removed first.
        exec("DELETE FROM task_history; DELETE FROM tasks;");
        // The plain SQL above leaves the sync rows behind. Without this reset the removed task
        // would be listed as a local deletion in the next case.
        db.reset_sync_state();
        const auto id = db.add_task({.title = "Naslov", .due_date = "2026-04-01"});
        push_all();
        db.update_task(id, {{"title", "Naslov ovde"}, {"priority", "HIGH"}});
        // Replaces the time of the edit with a fixed one, because the outcome depends on which
        // side is newer. Against 11:00 on the server, 10:00 here loses the title and 12:00 here
        // keeps it.
        exec(std::string("UPDATE tasks SET updated_at = '") + c.local_stamp + "'");
        const std::string href = href_of(uid_of(id));
        // The resource states no priority, which equals the NORMAL of the last sync, so HIGH
        // counts as changed here only and survives in both cases. The description changed only
        // there and is taken without a conflict.
        const auto outcome =
            pull({{href, "\"2\"",
                   phone_todo(uid_of(id), "Naslov tamo", {"DUE;VALUE=DATE:20260401", "DESCRIPTION:Opis tamo"},
                              c.remote_stamp)}});
        // Counts the task once, however many of its fields changed.
        EXPECT_EQ(outcome.conflicts, 1u);
        const auto task = db.get_task(id);
        EXPECT_EQ(task->title, c.title);
        EXPECT_EQ(task->description, c.description);
        EXPECT_EQ(task->priority, "HIGH");
        const auto conflicts = db.get_sync_conflicts(id);
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0].detail, c.lost);
        EXPECT_EQ(db.get_task_history(id).back().action, HISTORY_CONFLICT);
        // The merge differs from the server's copy, so it goes out, against the server's new version.
        const auto changes = db.get_local_sync_changes(kCollection);
        ASSERT_EQ(changes.size(), 1u);
        // The pull stored the server's new version before the merge result is sent. With the old
        // version "1" the write would be based on a copy the server no longer has.
        EXPECT_EQ(changes[0].etag, "\"2\"");
        EXPECT_EQ(read_calendar_resource(changes[0].text).task.title, c.title);
    }
}

// A sync that sent a change and ended before it recorded what the server
// took: the server's copy, trimmed and with other line ends, is the same task.
TEST_F(SyncStore, AnInterruptedPushReadBackTrimmedIsNoConflict) {
    const auto id = db.add_task({.title = "Porez", .due_date = "2026-04-01", .description = "staro"});
    push_all();
    // No push is recorded after this edit, so the last known state still says "staro" and both
    // sides differ from it.
    db.update_task(id, {{"description", "Opis  \n  drugi red \n"}});
    const std::string href = href_of(uid_of(id));
    // The server's text lacks the two blanks after "Opis" and the blank and line break at the end;
    // the two blanks before "drugi" are still there. The doubled backslash puts the iCalendar
    // escape for a line break into the text.
    const auto outcome =
        pull({{href, "\"2\"",
               phone_todo(uid_of(id), "Porez", {"DUE;VALUE=DATE:20260401", "DESCRIPTION:Opis\\n  drugi red"},
                          "20260310T230000Z")}});
    EXPECT_EQ(outcome.conflicts, 0u);
    EXPECT_TRUE(db.get_sync_conflicts(id).empty());
    // The local spelling stays, although the server's stamp comes with the pull. Taking the
    // trimmed text would change what the user typed for no reason.
    EXPECT_EQ(db.get_task(id)->description, "Opis  \n  drugi red \n");
    EXPECT_NE(db.get_task_history(id).back().action, HISTORY_CONFLICT);
}

TEST_F(SyncStore, ServerDeletionOfATaskChangedHereKeepsItToSendAgain) {
    const auto id = db.add_task({.title = "Registracija"});
    push_all();
    db.update_task(id, {{"due_date", "2026-06-01"}});
    // The server removed the task while an edit here was waiting. The edit wins, so the task is
    // counted as kept and the deletion goes into the history as a conflict.
    const auto outcome = pull({}, {href_of(uid_of(id))});
    EXPECT_EQ(outcome.kept, 1u);
    EXPECT_EQ(outcome.deleted, 0u);
    ASSERT_TRUE(db.get_task(id));
    ASSERT_EQ(db.get_sync_conflicts(id).size(), 1u);
    EXPECT_EQ(db.get_sync_conflicts(id)[0].detail, conflict_detail_remote_deleted());
    // Gives the same history row in parsed form, so kind and timestamp have to match the raw
    // entry.
    const auto read = db.read_sync_conflicts(id);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, SyncConflict::Kind::remote_deleted);
    EXPECT_EQ(read[0].timestamp, db.get_sync_conflicts(id)[0].timestamp);
    const auto changes = db.get_local_sync_changes(kCollection);
    ASSERT_EQ(changes.size(), 1u);
    // The address the server deleted is forgotten, and the task goes out as a new one. As a change
    // to the old address it would aim at a resource that no longer exists.
    EXPECT_EQ(changes[0].kind, Kind::created);
    EXPECT_EQ(changes[0].href, "");
}

TEST_F(SyncStore, LocalDeletionWaitsForTheServerUnlessTheServerChangedTheTask) {
    const auto quiet = db.add_task({.title = "Tiho"});
    const auto busy = db.add_task({.title = "Menjano"});
    push_all();
    // Neither deletion is pushed, so both still wait when the server's batch arrives.
    db.delete_task(quiet);
    db.delete_task(busy);
    // The server sends back the unchanged one (a new version of the same text) and a change of the other.
    const auto outcome = pull({{href_of(uid_of(quiet)), "\"2\"", server[href_of(uid_of(quiet))]},
                               {href_of(uid_of(busy)), "\"2\"", phone_todo(uid_of(busy), "Menjano tamo")}});
    // Only the changed task returns, with the server's title. The unchanged one stays deleted: the
    // same text under a new version is no reason to bring it back.
    EXPECT_EQ(outcome.restored, 1u);
    const auto tasks = db.get_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "Menjano tamo");
    // Uses the id that the listing returned, so the test does not depend on whether a restored
    // task gets its former id.
    EXPECT_EQ(db.get_sync_conflicts(tasks[0].id).at(0).detail, conflict_detail_local_deleted());
    const auto changes = db.get_local_sync_changes(kCollection);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Kind::deleted);
    EXPECT_EQ(changes[0].task_id, quiet);
    // The waiting deletion now refers to version "2". Kept at "1", it would name a version the
    // server has already replaced.
    EXPECT_EQ(changes[0].etag, "\"2\"");
}

TEST_F(SyncStore, OurOwnWriteReadBackOnlyMovesTheVersionAndAnnouncesNothing) {
    const auto id = db.add_task({.title = "Porez", .due_date = "2026-04-15"});
    // Records the push without a version, as if the server had not named one when it took the
    // text. The pull below supplies it.
    push_all("");
    int announced = 0;
    // Connected after the setup writes, so the counter sees the pulls alone.
    QObject::connect(&db.events(), &StoreEvents::changed, [&](DataKinds) { ++announced; });
    const auto before = db.get_task(id);
    const std::string href = href_of(uid_of(id));
    const auto outcome = pull({{href, "\"9\"", server[href]}}, {}, "t");
    // The counts are not negative, so a sum of zero means that each of them is zero.
    EXPECT_EQ(outcome.added + outcome.updated + outcome.conflicts, 0u);
    // Compares the whole task, so a changed updated_at would fail here as well.
    EXPECT_EQ(db.get_task(id), before);
    EXPECT_EQ(db.get_sync_state(kCollection).resources.at(0).etag, "\"9\"");
    EXPECT_EQ(announced, 0);
    pull({{std::string(kCollection) + "x.ics", "\"1\"", phone_todo("x", "Novo")}});
    // A pull that does add a task announces once, which proves that the zero above was not due to
    // a missing connection.
    EXPECT_EQ(announced, 1);
}

TEST_F(SyncStore, ResourceThatCannotBeReadIsSkippedAndTheRestApplies) {
    const auto id = db.add_task({.title = "Moje"});
    push_all();
    const std::string mine = href_of(uid_of(id));
    // The first resource has neither a title nor a UID, so it can be linked to the task through
    // its address alone. The batch must go on to the second one instead of failing as a whole.
    const auto outcome =
        pull({{mine, "\"2\"", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"},
              {std::string(kCollection) + "ok.ics", "\"1\"", phone_todo("ok", "Dobro")}},
             {}, "t2");
    ASSERT_EQ(outcome.skipped.size(), 1u);
    // The skipped entry names the address and the reason, so the caller can report which resource
    // was left out.
    EXPECT_EQ(outcome.skipped[0].href, mine);
    EXPECT_NE(outcome.skipped[0].reason.find("no_title"), std::string::npos);
    EXPECT_EQ(outcome.added, 1u);
    EXPECT_EQ(db.get_task(id)->title, "Moje");
    // Its version is not taken, so the next sync reads it again.
    EXPECT_EQ(db.get_sync_state(kCollection).resources.at(0).etag, "\"1\"");
}

TEST_F(SyncStore, ReadingTheCollectionFromTheStartAgainFindsTheSameTasks) {
    const auto id = db.add_task({.title = "Porez"});
    push_all();
    pull({{std::string(kCollection) + "p.ics", "\"1\"", phone_todo("p", "Sa telefona")}});
    // Forgets addresses, versions, digests and the token, but not the tasks or their UIDs. The
    // UIDs are what links the same resources to the same tasks again.
    db.reset_sync_state();
    std::vector<RemoteResource> everything;
    // The map holds what was pushed, so the phone's to-do is added separately to make the batch a
    // full listing.
    for (const auto& [href, text] : server) everything.push_back({href, "\"1\"", text});
    everything.push_back({std::string(kCollection) + "p.ics", "\"1\"", phone_todo("p", "Sa telefona")});
    const auto outcome = pull(everything);
    // With the sync rows gone there is no base, and a difference would count as a conflict. Equal
    // values on both sides have to pass as already in step.
    EXPECT_EQ(outcome.added + outcome.updated + outcome.conflicts, 0u);
    EXPECT_EQ(db.get_tasks().size(), 2u);
    EXPECT_EQ(db.get_sync_state(kCollection).resources.size(), 2u);
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());
    EXPECT_TRUE(db.get_task(id));
}

TEST_F(SyncStore, PersonThisStoreDoesNotKnowStaysOnTheServerCopy) {
    const std::string href = std::string(kCollection) + "p.ics";
    // The pull does not create the person, unlike a category. The task therefore has no person
    // here, and that gap must not count as a local change.
    pull({{href, "\"1\"", phone_todo("p", "Servis", {"X-LUMIRO-RESPONSIBLE:Marko"})}});
    const Task task = db.get_tasks().at(0);
    EXPECT_EQ(task.person_name, std::nullopt);
    EXPECT_TRUE(db.get_local_sync_changes(kCollection).empty());

    // An edit to another field sends the whole text again. It still has to name Marko, or the push
    // would erase a person on the server whom nobody here removed.
    db.update_task(task.id, {{"title", "Servis kotla"}});
    const auto changes = db.get_local_sync_changes(kCollection);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(read_calendar_resource(changes[0].text).task.person_name, "Marko");
    // Once a person of this store is chosen, that one goes.
    const auto ana = db.add_person("Ana");
    db.update_task(task.id, {{"person_id", ana}});
    EXPECT_EQ(read_calendar_resource(db.get_local_sync_changes(kCollection).at(0).text).task.person_name,
              "Ana");
}

TEST_F(SyncStore, FailingBatchLeavesEverythingAsItWas) {
    const auto id = db.add_task({.title = "Porez"});
    push_all();
    // Stores a known token through an empty batch, so the check at the end can tell the old token
    // from the one in the failing batch.
    pull({}, {}, "before");
    // A task the engine refuses half-way through the batch.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON tasks WHEN NEW.title = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Puts the tables a pull writes to into one comparable row. The categories are counted because
    // the first resource of the batch would create "Novo".
    const auto tables = [&] {
        return texts(
            "SELECT (SELECT group_concat(id || title || updated_at) FROM tasks), (SELECT "
            "group_concat(task_id "
            "|| etag || synced_hash) FROM sync_task), (SELECT group_concat(sync_token) FROM "
            "sync_collection), "
            "(SELECT COUNT(*) FROM task_history), (SELECT COUNT(*) FROM categories)");
    };
    const auto before = tables();
    // The refused task comes last on purpose: before it, the batch has an edit with a new category
    // and an added task to apply. These must be rolled back as well, or the store would keep half
    // a batch.
    EXPECT_ANY_THROW(
        pull({{href_of(uid_of(id)), "\"2\"", phone_todo(uid_of(id), "Porez 2", {"CATEGORIES:Novo"})},
              {std::string(kCollection) + "a.ics", "\"1\"", phone_todo("a", "Prvi")},
              {std::string(kCollection) + "b.ics", "\"1\"", phone_todo("b", "boom")}},
             {}, "after"));
    EXPECT_EQ(tables(), before);
    // The old token makes the next sync ask for the same changes again. With "after" stored, the
    // server would not report them a second time.
    EXPECT_EQ(db.get_sync_state(kCollection).sync_token, "before");
}

TEST_F(SyncStore, DeleteAllImportAndRestoreForgetTheServer) {
    db.add_task({.title = "Porez"});
    push_all();
    pull({}, {}, "t1", "c1");
    // The copy is made while the store is in step with the server, so what comes back from it
    // below must not carry that state along.
    db.export_database("copy.db");
    db.delete_all_data({});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_task") + scalar("SELECT COUNT(*) FROM sync_collection"), 0);

    // Builds up new sync rows and a new token, so the import has something to forget.
    db.add_task({.title = "Novi"});
    push_all();
    pull({}, {}, "t2");
    ASSERT_TRUE(db.import_database("copy.db").first);
    EXPECT_EQ(db.get_sync_state(kCollection).sync_token, "");
    EXPECT_EQ(db.get_sync_state(kCollection).collection_tag, "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_task"), 0);
    // The imported task counts as created although it had been pushed before the export: after the
    // import nothing is known about the server's copy.
    EXPECT_EQ(change_kinds(), std::vector<Kind>{Kind::created});

    push_all();
    // Replaces the file through the free function, with the sync rows of the last push in place,
    // so this path has to drop them as well.
    ASSERT_TRUE(replace_database_file(db.db_path, "copy.db").ok);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_task"), 0);
}

TEST_F(SyncStore, UndoOfAUserStepStillWorksAfterASyncWroteItsBookkeeping) {
    std::int64_t id = 0;
    // record returns the changes its callback made, for undo and redo. The pushes and the pull
    // below run outside of it, so their bookkeeping is in neither changeset.
    const Changeset added = db.record([&] { id = db.add_task({.title = "Porez"}); });
    push_all();
    const Changeset edited = db.record([&] { db.update_task(id, {{"title", "Porez 2"}}); });
    push_all();
    pull({{std::string(kCollection) + "p.ics", "\"1\"", phone_todo("p", "Sa telefona")}}, {}, "t");

    // The server was last sent "Porez 2". Going back to "Porez" is therefore a new difference that
    // has to be sent, and undo must not reset the sync row with it.
    db.undo(edited);
    EXPECT_EQ(db.get_task(id)->title, "Porez");
    EXPECT_EQ(change_kinds(), std::vector<Kind>{Kind::changed});
    // The steps are undone in reverse order, since the first changeset inserts the row that the
    // second one edits.
    db.undo(added);
    EXPECT_FALSE(db.get_task(id));
    // The undone task is still on the server: its deletion goes out with the next sync.
    EXPECT_EQ(change_kinds(), std::vector<Kind>{Kind::deleted});
    db.redo(added);
    // The sync row outlived the undone task, so the task that redo brings back is linked to its
    // copy on the server again. Its title is "Porez" against the pushed "Porez 2", which makes it
    // changed and not created.
    EXPECT_EQ(change_kinds(), std::vector<Kind>{Kind::changed});
}

}  // namespace
}  // namespace lumiro
