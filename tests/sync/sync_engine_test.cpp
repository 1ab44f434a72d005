/*
 * Runs the sync engine end to end against a Radicale server, with two databases standing for two
 * planners that share one collection. A test edits tasks in a database, calls the fixture's sync
 * helper, then compares three things: the counts in the result, the tasks in the database, and the
 * resources read back from the server. Other programs are played by raw PUTs, a remove request and
 * a Python client. The helper builds a new client and engine for each sync, so what carries over
 * from one sync to the next lives in the database and on the server. Several tests hook the
 * engine's progress signal to make something happen in the middle of a sync.
 */
#include "sync/sync_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

#include "core/calendar_files/icalendar.h"
#include "core/store/database.h"
#include "support/dav_calls.h"
#include "support/ical_properties.h"
#include "support/radicale_server.h"

namespace lumiro::sync {
namespace {

using testing::RadicaleServer;
using testing::wait_for;

// The one account the server is started with. Tests of a refused login pass another password to
// sync() or to the command line, while server_resources() and put() keep using this one.
constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";

// Two planners, A and B, on one Radicale collection.
class SyncEngineTest : public ::testing::Test {
protected:
    // Member order matters here: the collection is created on the running server, and both
    // database paths lie inside the temporary directory. Destruction runs in reverse, so the
    // databases go before the directory that holds their files.
    RadicaleServer server{{{kUser, kPassword}}};
    // Not const, because the recurring-task test points it at a new collection for each of its
    // cases. account() reads it at every call, so the helpers follow the change.
    std::string collection = server.make_task_collection(kUser, kPassword, "tasks");
    QTemporaryDir dir;
    Database a{dir.filePath(QStringLiteral("a.db")).toStdString()};
    Database b{dir.filePath(QStringLiteral("b.db")).toStdString()};
    // Requests sent by the latest sync() and overwritten by the next one. put() and
    // server_resources() use clients of their own and do not add to it.
    int last_requests = 0;

    // Built anew at each call from the server's current URL and the current collection, so it can
    // be called after a server restart or after the collection is reassigned. The time limit is 10
    // seconds.
    DavAccount account(const std::string& password = kPassword) const {
        DavAccount account;
        account.server_url = server.url();
        account.user = kUser;
        account.password = password;
        account.collection_url = collection;
        account.timeout_ms = 10000;
        return account;
    }

    // One sync of `db`, to its end; `watch` may listen to the engine first.
    SyncResult sync(Database& db, const std::string& password = kPassword,
                    const std::function<void(SyncEngine&)>& watch = {}) {
        // The client is declared before the engine that uses it, so it also outlives it: locals
        // are destroyed in reverse order.
        DavClient client(account(password));
        SyncEngine engine(db, client);
        // Called before run(), so a listener hears the first progress signal and a setting such as
        // set_reminders(false) holds for the whole sync.
        if (watch) watch(engine);
        // run() only starts the sync and says whether it did; the work is still going on when it
        // returns. That is why the second call straight after must be refused, and why the result
        // has to be waited for below.
        EXPECT_TRUE(engine.run());
        EXPECT_FALSE(engine.run()) << "a second sync started beside the first";
        const SyncResult result = testing::finished_sync(engine);
        // Read once the sync has finished, so the count covers its last request too.
        last_requests = client.requests_sent();
        return result;
    }

    // What the server holds: each resource's href and text.
    std::vector<DavResource> server_resources() { return testing::collection_contents(account()); }

    // A raw PUT, as another program would send it.
    DavError put(const std::string& href, const std::string& text,
                 const std::optional<std::string>& if_match) {
        // Callers pass no etag for a resource they create, and the etag they have just read for
        // one they replace. The error is the first half of the answer and tests as false when the
        // PUT went through, hence the ASSERT_FALSE around calls of this helper.
        DavClient client(account());
        return wait_for<std::string>([&](auto done) { client.put(href, text, if_match, std::move(done)); })
            .first;
    }

    // A multiset, so a task that was duplicated shows up as a second equal title; a set would hide
    // it.
    static std::multiset<std::string> titles(const Database& db) {
        std::multiset<std::string> out;
        for (const Task& task : db.get_tasks()) out.insert(task.title);
        return out;
    }

    // Puts the summary of the result into the failure message, as a bare false would not tell
    // which step of the sync went wrong.
    static void expect_ok(const SyncResult& result) { EXPECT_TRUE(result.ok()) << summary(result); }

    // Another CalDAV client (python3-caldav) on the same collection; gives what it printed.
    std::string other_client(const QStringList& arguments) const {
        // The password travels in the environment, the rest as arguments: script, server URL,
        // user, collection, then the command and its own arguments. A non-zero exit fails the
        // test, but the output is still returned, so the caller's comparison is reported as well.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMIRO_TEST_PASSWORD"), QString::fromLatin1(kPassword));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LUMIRO_PYTHON3),
                      QStringList{QStringLiteral(LUMIRO_CALDAV_CLIENT), QString::fromStdString(server.url()),
                                  QString::fromLatin1(kUser), QString::fromStdString(collection)} +
                          arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().toStdString();
    }
};

// Follows tasks through create, first pull, idle syncs and a change by a third program. The two
// tasks differ in the fields they set, so date, notes, category and priority are each checked on
// the far side.
TEST_F(SyncEngineTest, TaskMadeOnOneSideAppearsOnTheOtherAndAnIdleSyncIsOneRequest) {
    const auto category = a.add_category("Kuća");
    a.add_task(
        {.title = "Porez", .due_date = "2026-04-15", .category_id = category, .description = "godišnji"});
    a.add_task({.title = "Struja", .priority = "HIGH"});

    SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pushed, 2u);
    EXPECT_EQ(server_resources().size(), 2u);

    result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(titles(b), (std::multiset<std::string>{"Porez", "Struja"}));
    const auto porez = b.search_tasks("Porez").at(0);
    EXPECT_EQ(porez.due_date, "2026-04-15");
    EXPECT_EQ(porez.description, "godišnji");
    // B never had this category: it arrives by name with the task, as A's category id means
    // nothing in another database.
    EXPECT_EQ(porez.category_name, "Kuća");
    EXPECT_EQ(b.search_tasks("Struja").at(0).priority, "HIGH");

    // A reads its own writes back once (only their versions), B has nothing to send.
    for (Database* db : {&a, &b, &a, &b}) {
        result = sync(*db);
        expect_ok(result);
        EXPECT_EQ(result.pushed + result.pulled + result.conflicts, 0u);
    }
    // Holds the count of the last of the four runs, B's second. The earlier runs are not held to
    // one request, since A still has the versions of its own writes to read.
    EXPECT_EQ(last_requests, 1);
    EXPECT_EQ(server_resources().size(), 2u);

    // An idle sync asks only the collection's tag; a change by another client moves the tag,
    // so the next sync lists the collection and brings the change in, then is idle again.
    ASSERT_FALSE(put(resource_href(collection, "third-1"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTODO\r\nUID:third-1\r\n"
                     "DTSTAMP:20260311T080000Z\r\nSUMMARY:Voda\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
                     std::nullopt));
    result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 1u);
    EXPECT_EQ(titles(a), (std::multiset<std::string>{"Porez", "Struja", "Voda"}));
    // The tag alone cannot bring in a new task, so this sync has to send more than the one request
    // of an idle run.
    EXPECT_GT(last_requests, 1);
    // Proves that the new tag was stored after the pull. Without that, later syncs would go on
    // listing the collection although nothing had changed.
    expect_ok(sync(a));
    EXPECT_EQ(last_requests, 1);
}

// A client built on other parsers (python3-caldav with python3-icalendar)
// reads what we wrote, and its edits and new entries come in at the next sync
// without being sent back.
TEST_F(SyncEngineTest, AnotherCalDavClientReadsOurTasksAndItsEditsComeIn) {
    a.add_task({.title = "Porez", .due_date = "2026-04-15", .priority = "HIGH"});
    a.add_task({.title = "Struja"});
    expect_ok(sync(a));
    // One line per entry as title, status and due date, with an empty field for a missing value:
    // "Struja" has no date, so its line ends in a bar.
    EXPECT_EQ(other_client({"list"}), "Porez|NEEDS-ACTION|2026-04-15\nStruja|NEEDS-ACTION|\n");

    // Completes the entry and renames it in one go, so the next sync has to take in a change of
    // status and of title together.
    other_client({"complete", "Porez", "Porez 2025"});
    other_client({"add", "Kupiti markice", "2026-05-01"});
    SyncResult result = sync(a);
    expect_ok(result);
    // One for the edited entry and one for the added entry. "Struja" was left alone and must not
    // be counted.
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(result.pushed, 0u);
    const Task porez = a.search_tasks("Porez 2025").at(0);
    EXPECT_EQ(porez.status, "DONE");
    // The other client sets the time of completion while the test runs, so the check is that there
    // is one, not which.
    EXPECT_FALSE(porez.completed_at.value_or("").empty());
    EXPECT_EQ(porez.due_date, "2026-04-15");
    EXPECT_EQ(porez.priority, "HIGH");
    EXPECT_EQ(a.search_tasks("Kupiti markice").at(0).due_date, "2026-05-01");

    result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pushed + result.pulled, 0u);
    // Nothing went back: the new entry is still as the other client wrote it (no STATUS).
    EXPECT_EQ(other_client({"list"}),
              "Kupiti markice||2026-05-01\nPorez 2025|COMPLETED|2026-04-15\nStruja|NEEDS-ACTION|\n");
}

// Completing a recurring task keeps the finished occurrence and adds a second task for the next
// date. B therefore sends two resources, one changed and one new, and A takes in both.
TEST_F(SyncEngineTest, CompletedOccurrenceAndItsSuccessorAreTwoTasksOnBothSides) {
    // A due date years ahead keeps the open task from turning OVERDUE, which would spoil the
    // comparison with OPEN below.
    a.add_task(
        {.title = "Kirija", .due_date = "2036-03-20", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    expect_ok(sync(a));
    expect_ok(sync(b));
    const Task on_b = b.get_tasks().at(0);
    const CompletionOutcome completed = b.complete_task(on_b.id);
    // complete_task gives the id of the successor it made. Without one, the counts below would be
    // about something else, so the test stops here.
    ASSERT_TRUE(completed.next_id);

    SyncResult result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pushed, 2u);
    result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 2u);

    // Keyed by due date: one month after 2036-03-20 is 2036-04-20, so the finished occurrence and
    // its successor have separate keys.
    std::map<std::string, std::string> by_due;
    for (const Task& task : a.get_tasks()) by_due[task.due_date.value_or("")] = task.status.value_or("");
    EXPECT_EQ(by_due, (std::map<std::string, std::string>{{"2036-03-20", "DONE"}, {"2036-04-20", "OPEN"}}));
    std::set<std::string> uids;
    for (const DavResource& resource : server_resources())
        uids.insert(read_calendar_resource(resource.data).uid);
    // Two different UIDs show that the successor is an entry of its own and not a second version
    // of the finished one.
    EXPECT_EQ(uids.size(), 2u);
}

// Two people complete the same occurrence before either syncs: each planner
// makes the successor, and the server ends up with one, not two.
// A to-do with two alarms of another program's: its whole-day one sets our days; the days we set go
// out as an alarm of our own beside theirs, which stay as they were; with reminders not sent ours goes.
TEST_F(SyncEngineTest, RemindersTravelAsAnAlarmOfOursBesideTheirs) {
    // Fires 15 minutes before the due time. That is no whole number of days, so it cannot give a
    // value for reminder_days and must simply survive.
    const std::string theirs_with_uid =
        "BEGIN:VALARM\r\nUID:phone-alarm-7\r\nACTION:AUDIO\r\nTRIGGER;RELATED=END:-PT15M\r\n"
        "X-PHONE-SOUND:bell\r\nEND:VALARM\r\n";
    // Fires 5 days before, the one alarm of the two that fits reminder_days, so the task is
    // expected to come in with 5.
    const std::string theirs_plain =
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P5D\r\nDESCRIPTION:Kirija\r\nEND:VALARM\r\n";
    const std::string original =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VTODO\r\nUID:rent@phone.example\r\n"
        "DTSTAMP:20260301T080000Z\r\nSUMMARY:Kirija\r\nDUE;VALUE=DATE:20270120\r\n" +
        theirs_with_uid + theirs_plain + "END:VTODO\r\nEND:VCALENDAR\r\n";
    const std::string href = resource_href(collection, "rent@phone.example");
    ASSERT_FALSE(put(href, original, std::nullopt));
    expect_ok(sync(a));
    ASSERT_EQ(a.get_tasks().size(), 1u);
    const std::int64_t id = a.get_tasks().at(0).id;
    EXPECT_EQ(a.get_task(id)->reminder_days, 5);

    // The alarm blocks as whole texts, taken from the original and not from the server, so that
    // each later comparison is with what the other program first wrote.
    const auto their_alarms = testing::resource_properties(original).at("BEGIN:VALARM");
    // Our alarm as the server holds it (empty for none), after theirs are found unchanged.
    const auto ours_on_server = [&] {
        std::string text;
        for (const DavResource& resource : server_resources()) {
            if (resource.href == href) text = resource.data;
        }
        // Taken with operator[], which gives an empty set for a resource without alarms where at()
        // would throw. Being a copy, it can be used up: their alarms are struck out one by one and
        // what remains is ours.
        auto alarms = testing::resource_properties(text)["BEGIN:VALARM"];
        for (const std::string& kept : their_alarms) {
            const auto found = alarms.find(kept);
            if (found == alarms.end()) {
                ADD_FAILURE() << "their alarm changed:\n" << kept << "\n" << text;
                continue;
            }
            // Erases by iterator, which removes one block. Erasing by value would take equal
            // blocks with it and could hide an alarm that was doubled.
            alarms.erase(found);
        }
        // More than one left over would mean that a changed reminder was added as a further alarm
        // instead of replacing the earlier one.
        EXPECT_LE(alarms.size(), 1u) << text;
        return alarms.empty() ? std::string() : *alarms.begin();
    };
    // Reading the entry must not by itself put an alarm of ours on the server, even though
    // reminder_days is now 5.
    EXPECT_EQ(ours_on_server(), "");

    // The first round creates our alarm (2 days), the second has to change it in place (4 days).
    // Neither value is the 5 of their alarm, so the check of reminder_days cannot pass by picking
    // up theirs.
    for (const std::int64_t days : {2, 4}) {
        SCOPED_TRACE(days);
        ASSERT_TRUE(a.update_task(id, {{"reminder_days", days}}));
        SyncResult result = sync(a);
        expect_ok(result);
        EXPECT_EQ(result.pushed, 1u);
        const std::string ours = ours_on_server();
        // The line end is part of the searched text, so a longer trigger such as -P2DT1H would not
        // match. Lines in these blocks end in a plain newline, not in CRLF as on the wire.
        EXPECT_NE(ours.find("TRIGGER;RELATED=END:-P" + std::to_string(days) + "D\n"), std::string::npos)
            << ours;
        // Our alarm's UID is the to-do's own UID with a fixed ending, so it stays the same from
        // one edit to the next and can be told from theirs.
        EXPECT_NE(ours.find("UID:rent@phone.example-lumiro-alarm\n"), std::string::npos) << ours;
        // Read back, our alarm is the one that counts, and our own write is no change.
        result = sync(a);
        expect_ok(result);
        EXPECT_EQ(result.pulled + result.pushed, 0u) << summary(result);
        EXPECT_EQ(a.get_task(id)->reminder_days, days);
    }

    const auto without_reminders = [](SyncEngine& engine) { engine.set_reminders(false); };
    // The first task shows that an alarm already sent is taken back; this one, new and with days
    // set from the start, shows that none is sent in the first place.
    const auto quiet = a.add_task({.title = "Struja", .due_date = "2027-01-25", .reminder_days = 3});
    expect_ok(sync(a, kPassword, without_reminders));
    EXPECT_EQ(ours_on_server(), "");
    // Still the 4 set here, although the alarm left on the server says 5 days: switching off the
    // sending must not let their alarm overwrite the local value.
    EXPECT_EQ(a.get_task(id)->reminder_days, 4);
    for (const DavResource& resource : server_resources()) {
        // Leaves out the resource that rightly keeps the other program's alarms. What remains is
        // "Struja", which must not hold a VALARM at all.
        if (resource.href != href) {
            EXPECT_EQ(resource.data.find("BEGIN:VALARM"), std::string::npos) << resource.data;
        }
    }
    // The server now lacks alarms for days that are set here. That difference must count neither
    // as a change to send nor as a removal to take in, or each sync would find work again.
    const SyncResult again = sync(a, kPassword, without_reminders);
    expect_ok(again);
    EXPECT_EQ(again.pulled + again.pushed, 0u) << summary(again);
    EXPECT_EQ(a.get_task(quiet)->reminder_days, 3);
}

// Each planner completes its own copy before either syncs, so each makes a successor for
// 2036-04-20. The two successors have to end as one task: two resources on the server, the
// finished occurrence and one open one.
TEST_F(SyncEngineTest, TheSameOccurrenceCompletedOnBothSidesMakesOneSuccessor) {
    a.add_task(
        {.title = "Kirija", .due_date = "2036-03-20", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    expect_ok(sync(a));
    expect_ok(sync(b));
    ASSERT_TRUE(a.complete_task(a.get_tasks().at(0).id).next_id);
    ASSERT_TRUE(b.complete_task(b.get_tasks().at(0).id).next_id);

    // A sends its version, B meets it with the same work already done, and A then takes in
    // whatever B sent. An empty skipped list shows that the overlap was settled and not just
    // passed over.
    for (Database* db : {&a, &b, &a}) {
        const SyncResult result = sync(*db);
        expect_ok(result);
        EXPECT_TRUE(result.skipped.empty()) << summary(result);
    }
    EXPECT_EQ(server_resources().size(), 2u);
    for (Database* db : {&a, &b}) {
        // Due date and status together in a multiset, so a second successor would appear as an
        // extra "2036-04-20 OPEN".
        std::multiset<std::string> by_due;
        for (const Task& task : db->get_tasks())
            by_due.insert(task.due_date.value_or("") + " " + task.status.value_or(""));
        EXPECT_EQ(by_due, (std::multiset<std::string>{"2036-03-20 DONE", "2036-04-20 OPEN"}));
        // Nothing may be left waiting to be sent, or the planners would keep exchanging the same
        // occurrence.
        EXPECT_TRUE(db->get_local_sync_changes(collection).empty());
    }
}

// Both sides change the title, while the priority changes only on A and the date only on B. The
// title is the one real clash; the other two fields must both survive.
TEST_F(SyncEngineTest, EditsOnBothSidesMergeFieldByFieldAndTheLoserIsInTheHistory) {
    const auto id = a.add_task({.title = "Servis", .due_date = "2026-05-01"});
    expect_ok(sync(a));
    expect_ok(sync(b));
    // Ids belong to one database, so B's id for the shared task is looked up instead of reusing
    // A's.
    const std::int64_t on_b = b.get_tasks().at(0).id;

    // A changes the title and the priority; B, later, the title and the date.
    a.update_task(id, {{"title", "Servis kotla"}, {"priority", "HIGH"}});
    // Both edits happen within moments of each other, so the times are set by hand to make the
    // outcome certain: A at 10:00 and, below, B at 11:00, which makes B's title the later one.
    // There is one task in the table, so no WHERE is needed.
    a.get_connection().exec("UPDATE tasks SET updated_at = '2026-03-10 10:00:00'");
    b.update_task(on_b, {{"title", "Servis bojlera"}, {"due_date", "2026-05-15"}});
    b.get_connection().exec("UPDATE tasks SET updated_at = '2026-03-10 11:00:00'");

    // B has to go first: its version is then on the server when A syncs, and A is the side that
    // finds both copies changed and does the merge.
    expect_ok(sync(b));
    const SyncResult result = sync(a);
    expect_ok(result);
    // One conflict for the one task. The merged version still has to be pushed, because A's
    // priority HIGH is not on the server yet.
    EXPECT_EQ(result.conflicts, 1u);
    EXPECT_EQ(result.pushed, 1u);
    expect_ok(sync(b));

    for (Database* db : {&a, &b}) {
        const Task task = db->get_tasks().at(0);
        EXPECT_EQ(task.title, "Servis bojlera");
        EXPECT_EQ(task.due_date, "2026-05-15");
        EXPECT_EQ(task.priority, "HIGH");
    }
    const auto conflicts = a.get_sync_conflicts(id);
    ASSERT_EQ(conflicts.size(), 1u);
    // The value that lost is kept, here A's title. The priority is not listed, since it was merged
    // in and nothing of it was lost.
    EXPECT_EQ(conflicts[0].detail, R"({"lost":"local","values":{"title":"Servis kotla"}})");
    EXPECT_EQ(server_resources().size(), 1u);
}

// Every way another program completes (or cancels) a recurring task, as it
// writes it: what it did is read as done here, and after the next syncs both
// sides agree, with no duplicate and nothing brought back.
TEST_F(SyncEngineTest, RecurringTaskCompletedOrCancelledElsewhereEndsTheSameOnBothSides) {
    // One way of finishing an occurrence. The other program's resource is a function of the UID,
    // because the UID is known only after our first sync has created the entry.
    struct Case {
        const char* name;
        bool completed_here_first;  // this planner completed the same occurrence before syncing
        // Set the task back to OPEN once the other program's change has come in, so the reopening
        // has to travel out again.
        bool reopen_here;
        // The other program's resources: the task's own, and one of a new UID or none.
        std::function<std::string(const std::string& uid)> own;
        // Text of a second resource the other program adds, empty when it writes just the task's
        // own.
        std::string added;
        std::multiset<std::string> here;       // "due|status|last status history" of every task
        std::multiset<std::string> on_server;  // "DUE|STATUS" of every resource's master
    };
    // Lines shared by the entries below. The body has to end in CRLF, or be empty, as END:VTODO is
    // joined on directly.
    const auto vtodo = [](const std::string& uid, const std::string& body) {
        return "BEGIN:VTODO\r\nUID:" + uid +
               "\r\nDTSTAMP:20360302T090000Z\r\nLAST-MODIFIED:20360302T090000Z\r\nSUMMARY:Zaliti cveće\r\n" +
               body + "END:VTODO\r\n";
    };
    // Leaves the calendar open on purpose: a case may add a second VTODO of the same UID before it
    // appends END:VCALENDAR.
    const auto todo = [&](const std::string& uid, const std::string& body) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n" + vtodo(uid, body);
    };
    const std::string weekly = "RRULE:FREQ=WEEKLY\r\n";
    const std::string done = "STATUS:COMPLETED\r\nCOMPLETED:20360302T090000Z\r\nPERCENT-COMPLETE:100\r\n";
    // The successor as a separate to-do under a UID of its own, due 9 March, one week after the
    // occurrence of 2 March, and carrying the rule on.
    const std::string todoman_next =
        todo("4c7e-todoman@example", "DUE;VALUE=DATE:20360309\r\nSTATUS:NEEDS-ACTION\r\n" + weekly) +
        "END:VCALENDAR\r\n";
    const std::vector<Case> cases = {
        {"due moved on (Tasks.org)",
         false,
         false,
         [&](const std::string& uid) {
             // Nothing here says COMPLETED: the date has moved from 2 to 9 March under the same
             // UID. The occurrence of 2 March must still be recorded as done here, beside an open
             // task for the 9th, while the server keeps its single entry.
             return todo(uid, "DUE;VALUE=DATE:20360309\r\nSTATUS:NEEDS-ACTION\r\n" + weekly) +
                    "END:VCALENDAR\r\n";
         },
         "",
         {"2036-03-02|DONE|done_elsewhere", "2036-03-09|OPEN|"},
         {"DUE;VALUE=DATE:20360309|STATUS:NEEDS-ACTION"}},
        {"occurrence done as an exception (Thunderbird)",
         false,
         false,
         [&](const std::string& uid) {
             // The series itself stays at 2 March and open; a second VTODO with a RECURRENCE-ID
             // marks that one day as completed. So the server still shows 2 March while the open
             // task here must already be the one for 9 March.
             return todo(uid, "DTSTART:20360302T090000Z\r\nDUE:20360302T090000Z\r\nSTATUS:NEEDS-ACTION\r\n" +
                                  weekly) +
                    vtodo(uid,
                          "RECURRENCE-ID:20360302T090000Z\r\nDTSTART:20360302T090000Z\r\nDUE:"
                          "20360302T090000Z\r\n" +
                              done) +
                    "END:VCALENDAR\r\n";
         },
         "",
         {"2036-03-02|DONE|done_elsewhere", "2036-03-09|OPEN|"},
         {"DUE:20360302T090000Z|STATUS:NEEDS-ACTION"}},
        {"new entry for the next occurrence (todoman)",
         false,
         false,
         [&](const std::string& uid) {
             // The finished entry has lost its RRULE, and the successor comes as the added
             // resource. The completion arrives as a plain status change, which leaves none of the
             // history actions counted below, so the third field is empty.
             return todo(uid, "DUE;VALUE=DATE:20360302\r\n" + done) + "END:VCALENDAR\r\n";
         },
         todoman_next,
         {"2036-03-02|DONE|", "2036-03-09|OPEN|"},
         {"DUE;VALUE=DATE:20360302|STATUS:COMPLETED", "DUE;VALUE=DATE:20360309|STATUS:NEEDS-ACTION"}},
        {"new entry while completed here too",
         true,
         false,
         [&](const std::string& uid) {
             // Same resources as in the case before, but this planner has already made its own
             // successor for 9 March. The two must become one open task, and the history shows the
             // completion made here.
             return todo(uid, "DUE;VALUE=DATE:20360302\r\n" + done) + "END:VCALENDAR\r\n";
         },
         todoman_next,
         {"2036-03-02|DONE|done", "2036-03-09|OPEN|"},
         {"DUE;VALUE=DATE:20360302|STATUS:COMPLETED", "DUE;VALUE=DATE:20360309|STATUS:NEEDS-ACTION"}},
        {"cancelled",
         false,
         false,
         [&](const std::string& uid) {
             // Cancelling ends the task here as DONE and makes no successor, even though the
             // weekly rule is still in the entry. The server must keep CANCELLED and not have it
             // replaced by COMPLETED.
             return todo(uid, "DUE;VALUE=DATE:20360302\r\nSTATUS:CANCELLED\r\n" + weekly) +
                    "END:VCALENDAR\r\n";
         },
         "",
         {"2036-03-02|DONE|cancelled_elsewhere"},
         {"DUE;VALUE=DATE:20360302|STATUS:CANCELLED"}},
        {"cancelled, then reopened here",
         false,
         true,
         [&](const std::string& uid) {
             // Reopening has to reach the server as NEEDS-ACTION and must not be undone by the
             // CANCELLED read earlier. The last history action counted here is still the
             // cancellation.
             return todo(uid, "DUE;VALUE=DATE:20360302\r\nSTATUS:CANCELLED\r\n" + weekly) +
                    "END:VCALENDAR\r\n";
         },
         "",
         {"2036-03-02|OPEN|cancelled_elsewhere"},
         {"DUE;VALUE=DATE:20360302|STATUS:NEEDS-ACTION"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string name = std::string(test.name);
        // A new collection per case keeps resources of earlier cases out of the counts. The name
        // comes from the position in the vector, c0 to c5, which works because the loop variable
        // refers to the element and is not a copy.
        collection =
            server.make_task_collection(kUser, kPassword, "c" + std::to_string(&test - cases.data()));
        a.reset_sync_state();
        for (const Task& task : a.get_tasks()) a.delete_task(task.id);
        const auto id = a.add_task({.title = "Zaliti cveće",
                                    .due_date = "2036-03-02",
                                    .is_recurring = 1,
                                    .recurrence_rule = "WEEKLY",
                                    .recurrence_interval = 1});
        expect_ok(sync(a));
        // The collection is new and has had one task pushed to it, so the first resource is ours.
        const DavResource resource = server_resources().at(0);
        const std::string uid = read_calendar_resource(resource.data).uid;
        // Done after the sync and before the other program's PUT, so that both sides have changed
        // the same occurrence by the time the next sync runs.
        if (test.completed_here_first) {
            ASSERT_TRUE(a.complete_task(id).next_id);
        }
        const DavError written = put(resource.href, test.own(uid), resource.etag);
        ASSERT_FALSE(written) << written.http_status << " " << written.detail;
        if (!test.added.empty()) {
            ASSERT_FALSE(put(resource_href(collection, "4c7e-todoman@example"), test.added, std::nullopt));
        }

        // The first sync brings the other program's change in. Only then can the task be reopened,
        // as before that it would not yet be cancelled here.
        expect_ok(sync(a));
        if (test.reopen_here) {
            ASSERT_TRUE(a.set_task_status(id, "OPEN"));
        }
        expect_ok(sync(a));
        // By the third sync both sides must have settled. Anything still moving would mean they
        // answer each other's writes without end.
        const SyncResult idle = sync(a);
        expect_ok(idle);
        EXPECT_EQ(idle.pulled + idle.pushed, 0u) << summary(idle);

        std::multiset<std::string> here;
        for (const Task& task : a.get_tasks()) {
            std::string last;
            for (const HistoryEntry& entry : a.get_task_history(task.id)) {
                // These entries are bookkeeping and can come after the action of interest. Passing
                // over them leaves the last thing that was really done to the task.
                if (entry.action != "created" && entry.action != "regenerated" && entry.action != "conflict")
                    last = entry.action;
            }
            // Folds OVERDUE into OPEN so that the expected texts do not depend on the day the test
            // is run.
            const std::string status = task.status == "OVERDUE" ? "OPEN" : task.status.value_or("");
            here.insert(task.due_date.value_or("") + "|" + status + "|" + last);
        }
        EXPECT_EQ(here, test.here);
        std::multiset<std::string> on_server;
        for (const DavResource& item : server_resources()) {
            const auto properties = testing::resource_properties(item.data);
            on_server.insert(*properties.at("DUE").begin() + "|" + *properties.at("STATUS").begin());
        }
        EXPECT_EQ(on_server, test.on_server);
    }
}

// A deletion counts as deleted_remotely on the side that sends it and as deleted_locally on the
// side that receives it. The second task is there to show that nothing else goes with it.
TEST_F(SyncEngineTest, DeletionOnOneSideDeletesOnTheOther) {
    const auto id = a.add_task({.title = "Registracija"});
    a.add_task({.title = "Ostaje"});
    expect_ok(sync(a));
    expect_ok(sync(b));
    a.delete_task(id);
    SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.deleted_remotely, 1u);
    result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.deleted_locally, 1u);
    EXPECT_EQ(titles(b), std::multiset<std::string>{"Ostaje"});
    EXPECT_EQ(server_resources().size(), 1u);
}

// The collection's getctag names its contents: once another program deletes
// what we added last, the tag is the one from before our write again.
TEST_F(SyncEngineTest, OurLastTaskDeletedElsewhereIsDeletedHere) {
    a.add_task({.title = "Ostaje"});
    expect_ok(sync(a));
    a.add_task({.title = "Brisati"});
    // Synced apart from the first task so that the collection has a tag for one entry and then
    // another for two. If the tag from before this write were still held as the last one seen, the
    // deletion below would look like an idle collection and be missed.
    expect_ok(sync(a));
    std::string href;
    for (const DavResource& resource : server_resources()) {
        if (read_calendar_resource(resource.data).task.title == "Brisati") href = resource.href;
    }
    // An empty href would mean the task never reached the server, and the removal below would then
    // be aimed at something else.
    ASSERT_FALSE(href.empty());
    DavClient other(account());
    ASSERT_FALSE(wait_for<bool>([&](auto done) { other.remove(href, {}, std::move(done)); }).first);

    const SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.deleted_locally, 1u);
    EXPECT_EQ(titles(a), std::multiset<std::string>{"Ostaje"});
}

TEST_F(SyncEngineTest, ServerStoppedInTheMiddleLosesAndDuplicatesNothing) {
    // The titles as made, compared at the end with both planners: a lost task would be missing
    // there, a doubled one would appear twice.
    std::multiset<std::string> made;
    for (int i = 0; i < 12; ++i) {
        const std::string title = "Zadatak " + std::to_string(i);
        a.add_task({.title = title});
        made.insert(title);
    }
    bool stopped = false;
    const SyncResult failed = sync(a, kPassword, [&](SyncEngine& engine) {
        QObject::connect(&engine, &SyncEngine::progress, [&](SyncStage stage, int done, int) {
            // Waits for at least one finished push, so the break falls between the first task and
            // the last. The flag keeps later progress signals from stopping the server again.
            if (stage == SyncStage::pushing && done >= 1 && !stopped) {
                stopped = true;
                server.stop();
            }
        });
    });
    // If the signal never came, the sync would have run through undisturbed and the rest of the
    // test would prove nothing.
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error.failure, DavFailure::network) << summary(failed);
    EXPECT_LT(failed.pushed, 12u);

    // Tasks pushed before the stop are expected to be still there, as the sum of both runs below
    // may not go beyond 12.
    server.start();
    const SyncResult again = sync(a);
    expect_ok(again);
    // A PUT the server took without our hearing of it is found by the next pull, not sent twice.
    EXPECT_LE(again.pushed + failed.pushed, 12u);
    expect_ok(sync(b));
    EXPECT_EQ(titles(b), made);
    EXPECT_EQ(titles(a), made);
    EXPECT_EQ(server_resources().size(), 12u);
    // Another run on A after B has synced, to show that the interrupted pushes left nothing behind
    // that still waits to be sent.
    expect_ok(sync(a));
    EXPECT_EQ(a.get_local_sync_changes(collection).size(), 0u);
}

TEST_F(SyncEngineTest, AnswerLostAfterThePutMakesNoSecondCopy) {
    const auto id = a.add_task({.title = "Porez"});
    // The server took the task, but we never learnt it: no bookkeeping was written.
    const LocalSyncChange change = a.get_local_sync_changes(collection).at(0);
    // Uses the href and text the engine itself would send, so the server holds our task while the
    // database still counts it as unsent.
    ASSERT_FALSE(put(resource_href(collection, change.uid), change.text, std::nullopt));

    const SyncResult result = sync(a);
    expect_ok(result);
    // The entry found on the server has to be recognised by its UID as the local task. Sending it
    // as new or pulling it as a stranger would leave two of them.
    EXPECT_EQ(server_resources().size(), 1u);
    EXPECT_EQ(titles(a), std::multiset<std::string>{"Porez"});
    EXPECT_TRUE(a.get_local_sync_changes(collection).empty());
    // The task keeps its id, so the local row was matched to the server's entry and not replaced
    // by a pulled copy.
    EXPECT_TRUE(a.get_task(id));
}

// Two races in one sync: an entry we are about to update changes after it was listed, and a task
// we are about to create turns up on the server already.
TEST_F(SyncEngineTest, ServerChangedBetweenPullAndPushIsMergedAndSentOnce) {
    const auto edited = a.add_task({.title = "Servis", .due_date = "2026-05-01"});
    expect_ok(sync(a));
    a.update_task(edited, {{"title", "Servis kotla"}});
    const auto created = a.add_task({.title = "Novi"});
    // Taken before the sync, while the task is still unsent: this is the text the lost attempt
    // would have carried. The id narrows the changes to this one task, as the edited one is
    // waiting too.
    const LocalSyncChange fresh = a.get_local_sync_changes(collection, created).at(0);
    const DavResource before = server_resources().at(0);
    std::string phone = before.data;
    // Adds one property to the server's own text and leaves the rest as it was, so the other
    // program's change touches a field that was not edited here.
    phone.insert(phone.find("END:VTODO"), "DESCRIPTION:sa telefona\r\n");

    // Right after the listing, another program changes the entry, and the new task's
    // PUT from an earlier attempt, whose answer was lost, arrives.
    bool raced = false;
    const SyncResult result = sync(a, kPassword, [&](SyncEngine& engine) {
        QObject::connect(&engine, &SyncEngine::progress, [&](SyncStage stage, int done, int) {
            // The first step of the listing is the moment wanted: the engine has seen the old
            // etags but has pushed nothing yet. The flag limits this to one time, since progress
            // can be reported again.
            if (stage != SyncStage::listing || done != 1 || raced) return;
            raced = true;
            EXPECT_FALSE(put(before.href, phone, before.etag));
            EXPECT_FALSE(put(resource_href(collection, fresh.uid), fresh.text, std::nullopt));
        });
    });
    ASSERT_TRUE(raced);
    expect_ok(result);
    // Just the merged entry counts as pushed. The new task was found to be on the server already
    // and needed no second PUT.
    EXPECT_EQ(result.pushed, 1u);
    EXPECT_TRUE(a.get_local_sync_changes(collection).empty());
    const auto task = a.get_task(edited);
    EXPECT_EQ(task->title, "Servis kotla");
    // The title edited here and the description added there are different fields, so both must
    // survive the merge.
    EXPECT_EQ(task->description, "sa telefona");
    std::multiset<std::string> on_server;
    for (const DavResource& resource : server_resources()) {
        const CalendarResource read = read_calendar_resource(resource.data);
        on_server.insert(read.task.title + "|" + read.task.description.value_or(""));
    }
    EXPECT_EQ(on_server, (std::multiset<std::string>{"Novi|", "Servis kotla|sa telefona"}));
}

// A refused login must leave the database as it was, with the tasks unchanged, the new task still
// waiting to be sent and no bookkeeping written for the collection. Otherwise a later sync with
// the right password could pass over the task.
TEST_F(SyncEngineTest, WrongPasswordIsAnAuthFailureAndChangesNothingHere) {
    a.add_task({.title = "Porez"});
    const auto before = a.get_tasks();
    const SyncResult result = sync(a, "wrong");
    EXPECT_EQ(result.error.failure, DavFailure::auth) << summary(result);
    EXPECT_EQ(result.pushed + result.pulled, 0u);
    EXPECT_EQ(a.get_tasks(), before);
    EXPECT_EQ(a.get_local_sync_changes(collection).size(), 1u);
    EXPECT_TRUE(a.get_sync_state(collection).resources.empty());
    EXPECT_TRUE(server_resources().empty());
}

TEST_F(SyncEngineTest, PhoneEditComesInAndDoesNotGoBackOut) {
    const auto id = a.add_task({.title = "Kupiti markice", .due_date = "2036-03-20"});
    expect_ok(sync(a));
    const DavResource resource = server_resources().at(0);
    // A phone's task program rewrites the entry in its own way, with its own properties, and marks it done.
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone tasks//EN\r\nBEGIN:VTODO\r\nUID:" +
        read_calendar_resource(resource.data).uid +
        "\r\nDTSTAMP:20260311T080000Z\r\nSUMMARY:Kupiti markice i koverte\r\n"
        "DUE;VALUE=DATE:20360320\r\nSTATUS:COMPLETED\r\nCOMPLETED:20260311T080000Z\r\n"
        "PERCENT-COMPLETE:100\r\nX-PHONE-SORT-ORDER:3\r\nLAST-MODIFIED:20260311T080000Z\r\n"
        "END:VTODO\r\nEND:VCALENDAR\r\n";
    // Sent with the etag just read, as a program would that replaces the version it has seen.
    ASSERT_FALSE(put(resource.href, text, resource.etag));

    const SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 1u);
    EXPECT_EQ(result.pushed, 0u);
    const auto task = a.get_task(id);
    EXPECT_EQ(task->title, "Kupiti markice i koverte");
    EXPECT_EQ(task->status, "DONE");
    // COMPLETED carries a time, 20260311T080000Z, of which the date is kept.
    EXPECT_EQ(task->completed_at, "2026-03-11");
    // Still one row: the rewritten entry has kept its UID, so it updates the task instead of
    // adding one.
    EXPECT_EQ(a.get_tasks().size(), 1u);
}

// Another program's rich to-do, edited here: the server keeps everything we
// do not map, and each change here touches only its own properties.
TEST_F(SyncEngineTest, EditHereChangesOnlyItsOwnPropertiesOfAnotherProgramsTask) {
    const std::string original = testing::foreign_todo();
    const std::string href = resource_href(collection, "tax-2026@other.example");
    ASSERT_FALSE(put(href, original, std::nullopt));
    expect_ok(sync(a));
    ASSERT_EQ(a.get_tasks().size(), 1u);
    const std::int64_t id = a.get_tasks().at(0).id;
    // Looks the resource up by href, since completing the task adds a successor and the collection
    // then holds more than this entry.
    const auto on_server = [&] {
        for (const DavResource& resource : server_resources()) {
            if (resource.href == href) return resource.data;
        }
        ADD_FAILURE() << "the task is gone from the server";
        return std::string();
    };

    ASSERT_TRUE(a.update_task(id, {{"title", "Porez 2026"}}));
    SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pushed, 1u);
    const std::string edited = on_server();
    // Compares property by property against the text the other program wrote. Beside the edited
    // title, only the properties that mark a new revision may differ.
    EXPECT_EQ(testing::changed_properties(original, edited),
              (std::set<std::string>{"SUMMARY", "SEQUENCE", "DTSTAMP", "LAST-MODIFIED"}));
    EXPECT_NE(edited.find("SEQUENCE:4"), std::string::npos) << edited;
    // Our own write read back is no change here.
    result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pulled + result.pushed, 0u) << summary(result);

    ASSERT_TRUE(a.complete_task(id).next_id);
    expect_ok(sync(a));
    const std::string completed = on_server();
    // Measured against the text after the first edit, so the changed title does not show up again.
    std::set<std::string> changed = testing::changed_properties(edited, completed);
    // Within the second of the edit the times may stay as they were.
    changed.erase("DTSTAMP");
    changed.erase("LAST-MODIFIED");
    EXPECT_EQ(changed, (std::set<std::string>{"STATUS", "COMPLETED", "PERCENT-COMPLETE", "SEQUENCE"}));
    const auto done = testing::resource_properties(completed);
    EXPECT_EQ(done.at("STATUS"), std::multiset<std::string>{"STATUS:COMPLETED"});
    EXPECT_EQ(done.at("PERCENT-COMPLETE"), std::multiset<std::string>{"PERCENT-COMPLETE:100"});
    EXPECT_EQ(done.count("COMPLETED"), 1u);

    ASSERT_TRUE(a.set_task_status(id, "OPEN"));
    expect_ok(sync(a));
    const auto reopened = testing::resource_properties(on_server());
    EXPECT_EQ(reopened.at("STATUS"), std::multiset<std::string>{"STATUS:NEEDS-ACTION"});
    // On reopening, both properties have to go altogether: a completion time or a percentage of
    // 100 left behind would contradict NEEDS-ACTION.
    EXPECT_FALSE(reopened.contains("COMPLETED"));
    EXPECT_FALSE(reopened.contains("PERCENT-COMPLETE"));
    // Compared with the first original and not with the last version, so a loss in any of the
    // three writes would show here.
    for (const char* kept : {"BEGIN:VALARM", "BEGIN:VTIMEZONE", "EXDATE", "RELATED-TO", "X-OTHER-FLAGS"})
        EXPECT_EQ(reopened.at(kept), testing::resource_properties(original).at(kept)) << kept;
}

TEST_F(SyncEngineTest, EntryWeCannotReadIsSkippedAndTheRestSyncs) {
    const auto id = a.add_task({.title = "Moje", .due_date = "2026-04-01"});
    expect_ok(sync(a));
    const DavResource mine = server_resources().at(0);
    // Another program leaves the entry without a title, and adds one of its own.
    ASSERT_FALSE(
        put(mine.href,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTODO\r\nUID:" +
                read_calendar_resource(mine.data).uid +
                "\r\nDTSTAMP:20260311T080000Z\r\nDUE;VALUE=DATE:20260402\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
            mine.etag));
    // A readable entry in the same listing, to show that the unreadable one does not hold up the
    // others.
    ASSERT_FALSE(put(resource_href(collection, "other-1"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTODO\r\nUID:other-1\r\n"
                     "DTSTAMP:20260311T080000Z\r\nSUMMARY:Tuđe\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
                     std::nullopt));
    const auto before = a.get_task(id);

    const SyncResult result = sync(a);
    // A skipped entry is reported in its own list and does not make the sync a failed one.
    expect_ok(result);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].href, mine.href);
    EXPECT_NE(result.skipped[0].reason.find("no_title"), std::string::npos) << result.skipped[0].reason;
    EXPECT_EQ(result.pulled, 1u);
    // The task keeps its last readable state, date of 1 April included: the 2 April in the entry
    // without a title must not be taken over in part.
    EXPECT_EQ(a.get_task(id), before);
    EXPECT_EQ(titles(a), (std::multiset<std::string>{"Moje", "Tuđe"}));
}

// The command line: its exit status says how the sync went, and the password
// comes only from the environment or a file.
TEST_F(SyncEngineTest, CommandLineSyncsAndTellsUsageFailureAndSuccessApart) {
    a.add_task({.title = "Porez"});
    // The tool works on the same database file that the fixture's first planner has open, so it
    // finds the task added above.
    const QString db_path = dir.filePath(QStringLiteral("a.db"));
    const auto run = [&](const QStringList& arguments, const QString& password) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed first, so a variable set in the shell that runs the tests cannot stand in for
        // the password. A null string then means none is given, which the usage check below relies
        // on.
        environment.remove(QStringLiteral("LUMIRO_SYNC_PASSWORD"));
        if (!password.isNull()) environment.insert(QStringLiteral("LUMIRO_SYNC_PASSWORD"), password);
        tool.setProcessEnvironment(environment);
        tool.setWorkingDirectory(dir.path());
        tool.start(QStringLiteral(LUMIRO_SYNC_EXE), arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return std::make_pair(tool.exitCode(),
                              QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()));
    };
    const QStringList account = {QStringLiteral("--db"),         db_path,
                                 QStringLiteral("--url"),        QString::fromStdString(server.url()),
                                 QStringLiteral("--user"),       QString::fromUtf8(kUser),
                                 QStringLiteral("--collection"), QString::fromStdString(collection)};

    // Status 2 stands for wrong usage. Three ways to get there: no password at all, a password
    // given as an argument even though the environment has one too, and the account options left
    // out.
    EXPECT_EQ(run(account, QString()).first, 2);
    EXPECT_EQ(
        run(account + QStringList{QStringLiteral("--password"), QStringLiteral("x")}, QStringLiteral("x"))
            .first,
        2);
    EXPECT_EQ(run({QStringLiteral("--db"), db_path}, QString::fromUtf8(kPassword)).first, 2);

    // Status 1 means the call was correct but the sync failed. The output must name the kind of
    // failure without repeating the password.
    auto [status, output] = run(account, QStringLiteral("wrong"));
    EXPECT_EQ(status, 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("auth"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("wrong"))) << output.toStdString();

    const QString password_file = dir.filePath(QStringLiteral("password"));
    {
        // The braces close the file, and so write it out, before the tool reads it.
        QFile file(password_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A text file usually ends in a newline; the successful sync below shows that it is not
        // taken as part of the password.
        file.write(QByteArray(kPassword) + "\n");
    }
    std::tie(status, output) =
        run(account + QStringList{QStringLiteral("--password-file"), password_file}, QString());
    EXPECT_EQ(status, 0) << output.toStdString();
    // One out: the refused run before this left the task waiting, and this run sends it. Standard
    // output comes first in the joined text, so the line can be looked for at the start.
    EXPECT_TRUE(output.startsWith(QStringLiteral("Synced: 0 in, 1 out"))) << output.toStdString();
    EXPECT_EQ(server_resources().size(), 1u);
}

// Repeat rules of other programs: one we cannot compute stays on the server as
// it was written; one we can is followed here, its EXDATE days included.
TEST_F(SyncEngineTest, AnotherProgramsRulesSurviveAnEditHereAndTheOnesWeComputeAreFollowed) {
    // next_due is the due date expected after completing the task here, or nullopt for a rule we
    // cannot compute, which also means the task must not count as recurring.
    struct Case {
        const char* uid;
        const char* rule_lines;
        std::optional<std::string> next_due;
    };
    // The second rule falls on 15 March and 15 September. After 2027-03-15 the next date would be
    // 2027-09-15, but EXDATE takes that day out, so the task moves on to 2028-03-15.
    const std::vector<Case> cases = {
        {"weekno@other.example", "RRULE:FREQ=YEARLY;BYWEEKNO=20\r\n", std::nullopt},
        {"months@other.example",
         "RRULE:FREQ=YEARLY;BYMONTH=3,9;BYMONTHDAY=15\r\nEXDATE;VALUE=DATE:20270915\r\n", "2028-03-15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string original =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other planner//EN\r\nBEGIN:VTODO\r\nUID:" +
            std::string(c.uid) +
            "\r\nDTSTAMP:20270101T120000Z\r\nSEQUENCE:2\r\nSUMMARY:Porez\r\n"
            "DTSTART;VALUE=DATE:20270315\r\nDUE;VALUE=DATE:20270315\r\n" +
            c.rule_lines + "X-OTHER-COLOR:#ff8800\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        const std::string href = resource_href(collection, c.uid);
        ASSERT_FALSE(put(href, original, std::nullopt));
        expect_ok(sync(a));
        std::optional<Task> task;
        for (const Task& each : a.get_tasks()) {
            // Finds the task of this round: the one from the round before has been renamed to
            // "Porez 2027" by then.
            if (each.title == "Porez") task = each;
        }
        ASSERT_TRUE(task);
        // A rule that cannot be followed must not be written into the notes instead, as that text
        // would later be sent to the server.
        EXPECT_EQ(task->description, std::nullopt);
        EXPECT_EQ(task->is_recurring.value_or(0) != 0, c.next_due.has_value());
        const auto on_server = [&] {
            for (const DavResource& resource : server_resources()) {
                if (resource.href == href) return resource.data;
            }
            ADD_FAILURE() << "the task is gone from the server";
            return std::string();
        };

        ASSERT_TRUE(a.update_task(task->id, {{"title", "Porez 2027"}}));
        expect_ok(sync(a));
        const std::string edited = on_server();
        EXPECT_EQ(testing::changed_properties(original, edited),
                  (std::set<std::string>{"SUMMARY", "SEQUENCE", "DTSTAMP", "LAST-MODIFIED"}));
        for (const char* kept : {"RRULE", "EXDATE", "DTSTART", "DUE"}) {
            const auto before = testing::resource_properties(original);
            // The first case has no EXDATE, so a name is compared only where the original has it.
            if (before.contains(kept)) {
                EXPECT_EQ(testing::resource_properties(edited).at(kept), before.at(kept)) << kept;
            }
        }
        // Without a computable rule there is no successor to expect, so the case ends once its
        // text has been shown to survive the edit.
        if (!c.next_due) continue;
        const auto next = a.complete_task(task->id).next_id;
        ASSERT_TRUE(next);
        EXPECT_EQ(a.get_task(*next)->due_date, c.next_due);
        expect_ok(sync(a));
    }
}

}  // namespace
}  // namespace lumiro::sync
