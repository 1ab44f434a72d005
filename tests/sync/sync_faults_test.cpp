// Two planners syncing through a proxy in front of a real Radicale that breaks
// what a server in the wild breaks: no sync-collection, a forgotten sync token,
// and a write in the middle of the push answered with an error or never.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/database.h"
#include "core/icalendar.h"
#include "support/dav_fault_proxy.h"
#include "support/radicale_server.h"
#include "sync/sync_engine.h"

namespace lumiro::sync {
namespace {

using testing::DavFaultProxy;
using testing::RadicaleServer;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";
// Short, so a request the proxy never answers ends the sync soon; long enough for
// Radicale on a busy machine.
constexpr int kShortTimeoutMs = 3000;

template <typename T>
std::pair<DavError, T> wait_for(const std::function<void(DavClient::Done<T>)>& call) {
    auto outcome = std::make_shared<std::pair<DavError, T>>();
    QEventLoop loop;
    bool done = false;
    call([&, outcome](const DavError& error, T value) {
        *outcome = {error, std::move(value)};
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(60000, &loop, [&loop] {
            ADD_FAILURE() << "no answer from the server";
            loop.quit();
        });
        loop.exec();
    }
    return *outcome;
}

// A and B on one Radicale collection, both through the proxy.
class SyncFaultsTest : public ::testing::Test {
protected:
    RadicaleServer server{{{kUser, kPassword}}};
    std::string direct = server.make_task_collection(kUser, kPassword, "tasks");
    DavFaultProxy proxy{server.url()};
    std::string collection = proxy.url() + kUser + "/tasks/";
    QTemporaryDir dir;
    Database a{dir.filePath(QStringLiteral("a.db")).toStdString()};
    Database b{dir.filePath(QStringLiteral("b.db")).toStdString()};

    SyncResult sync(Database& db, int timeout_ms = 20000) {
        DavAccount account;
        account.server_url = proxy.url();
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = collection;
        account.timeout_ms = timeout_ms;
        DavClient client(account);
        SyncEngine engine(db, client);
        std::optional<SyncResult> result;
        QEventLoop loop;
        QObject::connect(&engine, &SyncEngine::finished, [&](const SyncResult& finished) {
            EXPECT_FALSE(result) << "finished twice";
            result = finished;
            loop.quit();
        });
        EXPECT_TRUE(engine.run());
        QTimer::singleShot(120000, &loop, [&loop] {
            ADD_FAILURE() << "the sync did not finish";
            loop.quit();
        });
        loop.exec();
        QCoreApplication::processEvents();
        return result.value_or(SyncResult{});
    }

    // What Radicale holds, asked past the proxy: each resource's href, ETag and text.
    std::vector<DavResource> server_resources() {
        DavAccount account;
        account.server_url = server.url();
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = direct;
        DavClient client(account);
        auto [error, listed] =
            wait_for<std::vector<DavResource>>([&](auto done) { client.list_etags(std::move(done)); });
        EXPECT_FALSE(error) << error.detail;
        std::vector<std::string> hrefs;
        for (const DavResource& resource : listed) hrefs.push_back(resource.href);
        auto [fetch_error, fetched] =
            wait_for<std::vector<DavResource>>([&](auto done) { client.fetch(hrefs, std::move(done)); });
        EXPECT_FALSE(fetch_error) << fetch_error.detail;
        return fetched;
    }

    // Each task as "title|description|status", the fields the scenarios change.
    static std::multiset<std::string> contents(const Database& db) {
        std::multiset<std::string> out;
        for (const Task& task : db.get_tasks())
            out.insert(task.title + "|" + task.description.value_or("") + "|" + task.status.value_or(""));
        return out;
    }

    static std::int64_t id_of(const Database& db, const std::string& title) {
        for (const Task& task : db.get_tasks()) {
            if (task.title == title) return task.id;
        }
        ADD_FAILURE() << "no task " << title;
        return 0;
    }

    static void expect_ok(const SyncResult& result) { EXPECT_TRUE(result.ok()) << summary(result); }

    // Both sides and the server agree: A and B hold `expected`, have nothing left to send,
    // and the server holds one resource per task, each with its own UID.
    void expect_agreement(const std::multiset<std::string>& expected) {
        EXPECT_EQ(contents(a), expected);
        EXPECT_EQ(contents(b), expected);
        EXPECT_TRUE(a.get_local_sync_changes(collection).empty());
        EXPECT_TRUE(b.get_local_sync_changes(collection).empty());
        std::multiset<std::string> on_server;
        std::set<std::string> uids;
        for (const DavResource& resource : server_resources()) {
            const CalendarResource read = read_calendar_resource(resource.data);
            uids.insert(read.uid);
            on_server.insert(read.task.title + "|" + read.task.description.value_or("") + "|" +
                             read.task.status);
        }
        EXPECT_EQ(on_server, expected);
        EXPECT_EQ(uids.size(), expected.size());
    }
};

std::multiset<std::string> open_tasks(std::initializer_list<std::pair<std::string, std::string>> tasks) {
    std::multiset<std::string> out;
    for (const auto& [title, description] : tasks) out.insert(title + "|" + description + "|OPEN");
    return out;
}

TEST_F(SyncFaultsTest, WithoutSyncCollectionTheEtagListingCarriesEditsDeletionsAndNewTasks) {
    for (int i = 0; i < 5; ++i) a.add_task({.title = "Zadatak " + std::to_string(i)});
    // A first syncs with sync-collection and keeps its token; then the server stops offering it.
    expect_ok(sync(a));
    proxy.set_rules(QJsonObject{{QStringLiteral("hide_sync_collection"), true}});

    SyncResult result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 5u);
    EXPECT_EQ(proxy.count(QStringLiteral("PUT")), 0);

    b.update_task(id_of(b, "Zadatak 1"), {{"description", "sa B"}});
    b.delete_task(id_of(b, "Zadatak 2"));
    b.add_task({.title = "Novi B"});
    a.update_task(id_of(a, "Zadatak 3"), {{"title", "Zadatak 3 izmijenjen"}});
    a.add_task({.title = "Novi A"});

    result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pushed, 2u);
    EXPECT_EQ(result.deleted_remotely, 1u);
    result = sync(a);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(result.deleted_locally, 1u);
    EXPECT_EQ(result.pushed, 2u);
    EXPECT_EQ(result.conflicts, 0u);
    result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(result.pushed, 0u);
    EXPECT_GE(proxy.reports(QStringLiteral("calendar-query")), 4);

    expect_agreement(open_tasks({{"Zadatak 0", ""},
                                 {"Zadatak 1", "sa B"},
                                 {"Zadatak 3 izmijenjen", ""},
                                 {"Zadatak 4", ""},
                                 {"Novi A", ""},
                                 {"Novi B", ""}}));

    // With every ETag known, an idle sync lists them once and reads and writes nothing.
    for (Database* db : {&a, &b}) {
        proxy.set_rules(QJsonObject{{QStringLiteral("hide_sync_collection"), true}});
        result = sync(*db);
        expect_ok(result);
        EXPECT_EQ(result.pulled + result.pushed + result.deleted_locally + result.deleted_remotely, 0u);
        EXPECT_EQ(proxy.reports(QStringLiteral("calendar-query")), 1);
        EXPECT_EQ(proxy.reports(QStringLiteral("calendar-multiget")), 0);
        EXPECT_EQ(proxy.count(QStringLiteral("PUT")) + proxy.count(QStringLiteral("DELETE")), 0);
    }
}

TEST_F(SyncFaultsTest, RefusedTokenReadsTheCollectionAgainWithoutDuplicatingOrLosing) {
    for (int i = 0; i < 6; ++i) a.add_task({.title = "Zadatak " + std::to_string(i)});
    expect_ok(sync(a));
    expect_ok(sync(b));
    ASSERT_FALSE(a.get_sync_state(collection).sync_token.empty());

    b.update_task(id_of(b, "Zadatak 1"), {{"description", "sa B"}});
    b.delete_task(id_of(b, "Zadatak 2"));
    b.add_task({.title = "Novi B"});
    expect_ok(sync(b));
    a.update_task(id_of(a, "Zadatak 3"), {{"title", "Zadatak 3 izmijenjen"}});
    a.delete_task(id_of(a, "Zadatak 4"));
    a.add_task({.title = "Novi A"});

    // The server has forgotten every token it gave, and its full listing names only what it holds:
    // what A knows and the listing leaves out is gone.
    const QJsonObject forgetful{{QStringLiteral("refuse_sync_tokens"), true},
                                {QStringLiteral("initial_sync_members_only"), true}};
    proxy.set_rules(forgetful);
    SyncResult result = sync(a);
    expect_ok(result);
    EXPECT_EQ(proxy.reports(QStringLiteral("sync-collection")), 2);
    // Only what B changed comes in; what A already holds is recognised by its ETag.
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(result.deleted_locally, 1u);
    EXPECT_EQ(result.conflicts, 0u);
    EXPECT_EQ(result.pushed, 2u);
    EXPECT_EQ(result.deleted_remotely, 1u);

    result = sync(b);
    expect_ok(result);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(result.deleted_locally, 1u);
    EXPECT_EQ(result.pushed, 0u);

    // A token from the full reading is a good one again.
    proxy.set_rules({});
    for (Database* db : {&a, &b}) {
        result = sync(*db);
        expect_ok(result);
        EXPECT_EQ(result.pulled + result.pushed + result.deleted_locally + result.conflicts, 0u);
    }
    expect_agreement(open_tasks({{"Zadatak 0", ""},
                                 {"Zadatak 1", "sa B"},
                                 {"Zadatak 3 izmijenjen", ""},
                                 {"Zadatak 5", ""},
                                 {"Novi A", ""},
                                 {"Novi B", ""}}));
}

// One write of the push breaks; the proxy's rule and the failure the sync must report.
struct WriteFault {
    const char* name;
    const char* method;
    QJsonObject rule;  // status / hang / forward, as the proxy takes them
    DavFailure expected;
};

void PrintTo(const WriteFault& fault, std::ostream* out) {
    *out << fault.name;
}

class SyncWriteFaultTest : public SyncFaultsTest, public ::testing::WithParamInterface<WriteFault> {};

// A has 11 PUTs (one edit, ten new tasks) and 5 DELETEs to send, and one change of B's to read
// first; the 3rd request of the fault's kind breaks. What the server confirmed must be recorded,
// the broken one must still be waiting, and once the fault is gone both sides and the server agree.
TEST_P(SyncWriteFaultTest, WriteBrokenInTheMiddleOfThePushIsSentLaterAndNothingIsLostOrDoubled) {
    const WriteFault& fault = GetParam();
    for (int i = 0; i < 10; ++i) a.add_task({.title = "Stari " + std::to_string(i)});
    expect_ok(sync(a));
    expect_ok(sync(b));
    for (int i = 0; i < 5; ++i) a.delete_task(id_of(a, "Stari " + std::to_string(i)));
    a.update_task(id_of(a, "Stari 5"), {{"title", "Stari 5 izmijenjen"}});
    for (int i = 0; i < 10; ++i) a.add_task({.title = "Novi " + std::to_string(i)});
    b.update_task(id_of(b, "Stari 7"), {{"description", "sa B"}});
    b.add_task({.title = "Od B"});
    expect_ok(sync(b));

    QJsonObject rule = fault.rule;
    rule.insert(QStringLiteral("method"), QString::fromUtf8(fault.method));
    rule.insert(QStringLiteral("nth"), 3);
    proxy.set_rules(QJsonObject{{QStringLiteral("faults"), QJsonArray{rule}}});
    const SyncResult failed = sync(a, kShortTimeoutMs);
    EXPECT_EQ(failed.error.failure, fault.expected) << summary(failed);
    EXPECT_EQ(failed.pulled, 2u) << summary(failed);
    const QJsonObject stats = proxy.stats();
    EXPECT_EQ(stats.value(QStringLiteral("faults_fired")).toInt(), 1);

    // Every write the client heard the server take is in A's bookkeeping; the broken one is not.
    std::map<std::string, std::string> recorded;
    for (const SyncedResource& resource : a.get_sync_state(collection).resources)
        recorded[resource.href] = resource.etag;
    std::set<std::string> waiting;
    for (const LocalSyncChange& change : a.get_local_sync_changes(collection)) {
        waiting.insert(change.kind == LocalSyncChange::Kind::created ? resource_href(collection, change.uid)
                                                                     : change.href);
    }
    int broken = 0;
    for (const QJsonValue& value : stats.value(QStringLiteral("log")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString method = entry.value(QStringLiteral("method")).toString();
        if (method != QStringLiteral("PUT") && method != QStringLiteral("DELETE")) continue;
        const std::string path = entry.value(QStringLiteral("path")).toString().toStdString();
        const int status = entry.value(QStringLiteral("status")).toInt();
        if (status >= 200 && status < 300) {
            EXPECT_FALSE(waiting.contains(path)) << method.toStdString() << " " << path;
            if (method == QStringLiteral("PUT")) {
                EXPECT_EQ(recorded[path], entry.value(QStringLiteral("etag")).toString().toStdString())
                    << path;
            } else {
                EXPECT_FALSE(recorded.contains(path)) << path;
            }
        } else {
            ++broken;
            EXPECT_TRUE(waiting.contains(path)) << method.toStdString() << " " << path;
        }
    }
    EXPECT_EQ(broken, 1);

    proxy.set_rules({});
    for (Database* db : {&a, &b, &a, &b}) expect_ok(sync(*db));
    std::multiset<std::string> expected = open_tasks({{"Stari 5 izmijenjen", ""},
                                                      {"Stari 6", ""},
                                                      {"Stari 7", "sa B"},
                                                      {"Stari 8", ""},
                                                      {"Stari 9", ""},
                                                      {"Od B", ""}});
    for (int i = 0; i < 10; ++i) expected.insert("Novi " + std::to_string(i) + "||OPEN");
    expect_agreement(expected);
}

QJsonObject answer(int status, bool forward = false) {
    return {{QStringLiteral("status"), status}, {QStringLiteral("forward"), forward}};
}
QJsonObject silence(bool forward = false) {
    return {{QStringLiteral("hang"), true}, {QStringLiteral("forward"), forward}};
}

// "Lost" and "TakenThen502": the server did the write, the client never heard of it.
INSTANTIATE_TEST_SUITE_P(
    Faults, SyncWriteFaultTest,
    ::testing::Values(WriteFault{"Put401", "PUT", answer(401), DavFailure::auth},
                      WriteFault{"Put503", "PUT", answer(503), DavFailure::server},
                      WriteFault{"PutHangs", "PUT", silence(), DavFailure::timeout},
                      WriteFault{"PutAnswerLost", "PUT", silence(true), DavFailure::timeout},
                      WriteFault{"PutTakenThen502", "PUT", answer(502, true), DavFailure::server},
                      WriteFault{"Delete401", "DELETE", answer(401), DavFailure::auth},
                      WriteFault{"Delete503", "DELETE", answer(503), DavFailure::server},
                      WriteFault{"DeleteHangs", "DELETE", silence(), DavFailure::timeout},
                      WriteFault{"DeleteAnswerLost", "DELETE", silence(true), DavFailure::timeout},
                      WriteFault{"DeleteTakenThen502", "DELETE", answer(502, true), DavFailure::server}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumiro::sync
