// The engine's main paths against each real CalDAV server Debian has: Radicale
// and Xandikos. Each walks two planners through one collection: a first sync,
// idle syncs, edits on both sides, a recurring task completed, a deletion.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "core/store/database.h"
#include "support/dav_calls.h"
#include "support/radicale_server.h"
#include "support/xandikos_server.h"
#include "sync/sync_engine.h"

namespace lumiro::sync {
namespace {

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";

// A running server and its task collection.
struct Served {
    // Owns a server of either type. The pointer is made with make_shared on the concrete class, so
    // it still runs the right destructor through void, and the server lives as long as a copy of
    // this struct does.
    std::shared_ptr<void> server;
    std::string url;
    std::string collection;
};

Served start_radicale() {
    auto server = std::make_shared<testing::RadicaleServer>(
        std::vector<std::pair<std::string, std::string>>{{kUser, kPassword}});
    const std::string collection = server->make_task_collection(kUser, kPassword, "tasks");
    return {server, server->url(), collection};
}

Served start_xandikos() {
    auto server = std::make_shared<testing::XandikosServer>();
    const std::string collection = server->make_task_collection("tasks");
    return {server, server->url(), collection};
}

struct ServerKind {
    const char* name;
    // A function pointer, not a running server, so nothing starts when the test parameters are
    // registered; the fixture calls it once for each test.
    Served (*start)();
};

void PrintTo(const ServerKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Member order matters: the databases are destroyed first, then the directory that holds their
// files, and the server last. Each test gets a fresh fixture, so it begins with an empty pair of
// planners.
class ServersTest : public ::testing::TestWithParam<ServerKind> {
protected:
    Served served = GetParam().start();
    QTemporaryDir dir;
    Database a{dir.filePath(QStringLiteral("a.db")).toStdString()};
    Database b{dir.filePath(QStringLiteral("b.db")).toStdString()};
    int last_requests = 0;

    // Client and engine are built anew for each call, so what one sync remembers for the next has
    // to come from the database or the server. It also makes last_requests the count for this sync
    // alone, not a running total.
    SyncResult sync(Database& db) {
        DavAccount account;
        account.server_url = served.url;
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = served.collection;
        account.timeout_ms = 10000;
        DavClient client(account);
        SyncEngine engine(db, client);
        // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(engine.run());
        const SyncResult result = testing::finished_sync(engine);
        last_requests = client.requests_sent();
        EXPECT_TRUE(result.ok()) << summary(result);
        return result;
    }

    // Each task as "title|due|status|priority".
    static std::multiset<std::string> contents(const Database& db) {
        std::multiset<std::string> out;
        for (const Task& task : db.get_tasks())
            out.insert(task.title + "|" + task.due_date.value_or("") + "|" + task.status.value_or("") + "|" +
                       task.priority.value_or(""));
        return out;
    }

    static std::int64_t id_of(const Database& db, const std::string& title) {
        for (const Task& task : db.get_tasks()) {
            if (task.title == title) return task.id;
        }
        ADD_FAILURE() << "no task " << title;
        return 0;
    }

    // Equal contents are not enough: neither planner may have a local change left that still waits
    // to be sent.
    void expect_same(const std::multiset<std::string>& expected) {
        EXPECT_EQ(contents(a), expected);
        EXPECT_EQ(contents(b), expected);
        EXPECT_TRUE(a.get_local_sync_changes(served.collection).empty());
        EXPECT_TRUE(b.get_local_sync_changes(served.collection).empty());
    }
};

TEST_P(ServersTest, TwoPlannersKeepOneCollectionInStep) {
    a.add_task({.title = "Porez 税 🧾", .due_date = "2036-04-15", .priority = "HIGH"});
    a.add_task({.title = "Servis", .due_date = "2036-05-01"});
    a.add_task(
        {.title = "Kirija", .due_date = "2036-03-20", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    a.add_task({.title = "Registracija"});
    EXPECT_EQ(sync(a).pushed, 4u);
    EXPECT_EQ(sync(b).pulled, 4u);
    // A reads its own writes back once, then both are idle: one request each.
    sync(a);
    for (Database* db : {&a, &b}) {
        const SyncResult idle = sync(*db);
        EXPECT_EQ(idle.pulled + idle.pushed + idle.conflicts, 0u);
        EXPECT_EQ(last_requests, 1) << GetParam().name;
    }

    // Different fields of one task on each side, the recurring task completed on B, a deletion on A.
    a.update_task(id_of(a, "Servis"), {{"priority", "LOW"}});
    // A changed the priority and B the date, so both edits have to survive, as in the Servis row
    // below with 2036-05-15 and LOW. Taking one side's task whole would lose the other's edit.
    b.update_task(id_of(b, "Servis"), {{"due_date", "2036-05-15"}});
    // Completing the monthly task keeps the done one at 2036-03-20 and adds the next at
    // 2036-04-20; next_id has to be set for that new task.
    ASSERT_TRUE(b.complete_task(id_of(b, "Kirija")).next_id);
    a.delete_task(id_of(a, "Registracija"));
    // A sends its changes first, B takes them in and sends its own, and A needs a second turn to
    // receive those.
    for (Database* db : {&a, &b, &a}) sync(*db);
    expect_same({"Porez 税 🧾|2036-04-15|OPEN|HIGH", "Servis|2036-05-15|OPEN|LOW",
                 "Kirija|2036-03-20|DONE|NORMAL", "Kirija|2036-04-20|OPEN|NORMAL"});
    DavAccount account;
    account.server_url = served.url;
    account.user = kUser;
    account.password = kPassword;
    account.collection_url = served.collection;
    EXPECT_EQ(testing::collection_contents(account).size(), 4u);
    // B last synced before A's final turn, so an idle result here also shows that this turn sent
    // nothing new.
    const SyncResult idle = sync(b);
    EXPECT_EQ(idle.pulled + idle.pushed + idle.deleted_locally, 0u);
}

// The generator's names become part of the test names, where GoogleTest takes letters, digits and
// underscores, so a new server's name has to keep to those and be unique.
INSTANTIATE_TEST_SUITE_P(Servers, ServersTest,
                         ::testing::Values(ServerKind{"Radicale", start_radicale},
                                           ServerKind{"Xandikos", start_xandikos}),
                         [](const ::testing::TestParamInfo<ServerKind>& info) { return info.param.name; });

}  // namespace
}  // namespace lumiro::sync
