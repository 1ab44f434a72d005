// Two planners syncing through a proxy in front of a real Radicale that breaks
// what a server in the wild breaks: no sync-collection, a forgotten sync token,
// and a write in the middle of the push answered with an error or never. Then
// one planner against a server of our own that means harm, or is only slow or
// large.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/calendar_files/icalendar.h"
#include "core/store/database.h"
#include "support/bad_dav_server.h"
#include "support/dav_calls.h"
#include "support/dav_fault_proxy.h"
#include "support/radicale_server.h"
#include "sync/sync_engine.h"

namespace lumiro::sync {
namespace {

using testing::DavFaultProxy;
using testing::RadicaleServer;
using testing::wait_for;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";
// Short, so a request the proxy never answers ends the sync soon; long enough for
// Radicale on a busy machine.
constexpr int kShortTimeoutMs = 3000;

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
        EXPECT_TRUE(engine.run());
        return testing::finished_sync(engine);
    }

    // What Radicale holds, asked past the proxy: each resource's href, ETag and text.
    std::vector<DavResource> server_resources() {
        DavAccount account;
        account.server_url = server.url();
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = direct;
        return testing::collection_contents(account);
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
    // Each of the three syncs that brought something in listed the ETags (sync-collection was refused).
    EXPECT_GE(proxy.reports(QStringLiteral("calendar-query")), 3);

    expect_agreement(open_tasks({{"Zadatak 0", ""},
                                 {"Zadatak 1", "sa B"},
                                 {"Zadatak 3 izmijenjen", ""},
                                 {"Zadatak 4", ""},
                                 {"Novi A", ""},
                                 {"Novi B", ""}}));

    // With every ETag known, an idle sync lists them at most once (a cheaper question may settle it
    // first) and reads and writes nothing.
    for (Database* db : {&a, &b}) {
        proxy.set_rules(QJsonObject{{QStringLiteral("hide_sync_collection"), true}});
        result = sync(*db);
        expect_ok(result);
        EXPECT_EQ(result.pulled + result.pushed + result.deleted_locally + result.deleted_remotely, 0u);
        EXPECT_LE(proxy.reports(QStringLiteral("calendar-query")), 1);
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

// The write of the push that breaks: its method and the task it is for.
struct WriteTarget {
    const char* name;
    const char* method;
    const char* title;
};

// How it breaks: the proxy's rule and the failure the sync must report.
struct FaultKind {
    const char* name;
    QJsonObject rule;  // status / hang / forward, as the proxy takes them
    DavFailure expected;
};

// How the sync learns what changed: sync-collection, or (the server hiding it) the ETag listing.
struct Listing {
    const char* name;
    bool etags;
};

void PrintTo(const Listing& listing, std::ostream* out) {
    *out << (listing.etags ? "ETag listing" : "sync-collection");
}
void PrintTo(const WriteTarget& target, std::ostream* out) {
    *out << target.name;
}
void PrintTo(const FaultKind& kind, std::ostream* out) {
    *out << kind.name;
}

class SyncWriteFaultTest : public SyncFaultsTest,
                           public ::testing::WithParamInterface<std::tuple<WriteTarget, FaultKind, Listing>> {
};

// A sends 15 PUTs (five edits, then ten new tasks) and 5 DELETEs, after reading two changes of B's;
// one write in the middle breaks. What the server confirmed must be recorded, the broken write must
// still be waiting, and once the fault is gone both sides and the server agree; alike when the
// sync reads the collection by sync-collection and when by its ETags alone.
TEST_P(SyncWriteFaultTest, WriteBrokenInTheMiddleOfThePushIsSentLaterAndNothingIsLostOrDoubled) {
    const auto& [target, kind, listing] = GetParam();
    QJsonObject rules;
    if (listing.etags) rules.insert(QStringLiteral("hide_sync_collection"), true);
    proxy.set_rules(rules);
    std::map<std::string, std::int64_t> ids;  // A's tasks by title
    for (int i = 0; i < 10; ++i) {
        const std::string title = "Stari " + std::to_string(i);
        ids[title] = a.add_task({.title = title});
    }
    expect_ok(sync(a));
    expect_ok(sync(b));
    for (int i = 0; i < 5; ++i) a.delete_task(ids["Stari " + std::to_string(i)]);
    for (int i = 5; i < 10; ++i) a.update_task(ids["Stari " + std::to_string(i)], {{"priority", "HIGH"}});
    for (int i = 0; i < 10; ++i) {
        const std::string title = "Novi " + std::to_string(i);
        ids[title] = a.add_task({.title = title});
    }
    b.update_task(id_of(b, "Stari 7"), {{"description", "sa B"}});
    b.add_task({.title = "Od B"});
    expect_ok(sync(b));

    // The resource the broken write is for: the synced one, or where the new task goes.
    const std::int64_t broken_task = ids.at(target.title);
    std::string broken_href;
    for (const LocalSyncChange& change : a.get_local_sync_changes(collection, broken_task))
        broken_href = change.href.empty() ? resource_href(collection, change.uid) : change.href;
    ASSERT_FALSE(broken_href.empty());
    QJsonObject rule = kind.rule;
    rule.insert(QStringLiteral("method"), QString::fromUtf8(target.method));
    rule.insert(QStringLiteral("path"), QString::fromStdString(broken_href));
    QJsonObject faulty = rules;
    faulty.insert(QStringLiteral("faults"), QJsonArray{rule});
    proxy.set_rules(faulty);
    const SyncResult failed = sync(a, kShortTimeoutMs);
    EXPECT_EQ(failed.error.failure, kind.expected) << summary(failed);
    EXPECT_EQ(failed.pulled, 2u) << summary(failed);
    const QJsonObject stats = proxy.stats();
    ASSERT_EQ(stats.value(QStringLiteral("faults_fired")).toInt(), 1);

    // Every write the client heard the server take is in A's bookkeeping; the broken one waits.
    std::map<std::string, std::string> recorded;
    for (const SyncedResource& resource : a.get_sync_state(collection).resources)
        recorded[resource.href] = resource.etag;
    std::set<std::string> waiting;
    for (const LocalSyncChange& change : a.get_local_sync_changes(collection)) {
        waiting.insert(change.kind == LocalSyncChange::Kind::created ? resource_href(collection, change.uid)
                                                                     : change.href);
    }
    EXPECT_TRUE(waiting.contains(broken_href));
    int writes = 0;
    for (const QJsonValue& value : stats.value(QStringLiteral("log")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString method = entry.value(QStringLiteral("method")).toString();
        if (method != QStringLiteral("PUT") && method != QStringLiteral("DELETE")) continue;
        ++writes;
        const std::string path = entry.value(QStringLiteral("path")).toString().toStdString();
        const int status = entry.value(QStringLiteral("status")).toInt();
        if (path == broken_href) continue;
        EXPECT_TRUE(status >= 200 && status < 300) << method.toStdString() << " " << path << ": " << status;
        EXPECT_FALSE(waiting.contains(path)) << method.toStdString() << " " << path;
        if (method == QStringLiteral("PUT")) {
            EXPECT_EQ(recorded[path], entry.value(QStringLiteral("etag")).toString().toStdString()) << path;
        } else {
            EXPECT_FALSE(recorded.contains(path)) << path;
        }
    }
    EXPECT_GT(writes, 1);

    // Once the fault is gone, each write is made once: a write the server took unheard is read
    // back as ours, neither sent again nor seen as the other side's change.
    proxy.set_rules(rules);
    std::size_t puts = failed.pushed;
    std::size_t deletes = failed.deleted_remotely;
    for (Database* db : {&a, &b, &a, &b}) {
        const SyncResult result = sync(*db);
        expect_ok(result);
        EXPECT_EQ(result.conflicts, 0u) << summary(result);
        if (db == &a) {
            puts += result.pushed;
            deletes += result.deleted_remotely;
        }
    }
    const std::size_t unheard = kind.rule.value(QStringLiteral("forward")).toBool() ? 1 : 0;
    EXPECT_EQ(puts + deletes + unheard, 20u);
    std::multiset<std::string> expected{"Stari 5||OPEN", "Stari 6||OPEN", "Stari 7|sa B|OPEN",
                                        "Stari 8||OPEN", "Stari 9||OPEN", "Od B||OPEN"};
    for (int i = 0; i < 10; ++i) expected.insert("Novi " + std::to_string(i) + "||OPEN");
    expect_agreement(expected);
    for (int i = 5; i < 10; ++i)
        EXPECT_EQ(b.get_task(id_of(b, "Stari " + std::to_string(i)))->priority, "HIGH");
}

QJsonObject answer(int status, bool forward = false) {
    return {{QStringLiteral("status"), status}, {QStringLiteral("forward"), forward}};
}
QJsonObject silence(bool forward = false) {
    return {{QStringLiteral("hang"), true}, {QStringLiteral("forward"), forward}};
}

// The edit and the new task are each in the middle of the PUTs, the deletion in the middle of the DELETEs.
// "AnswerLost" and "TakenThen502": the server did the write, the client never heard of it.
INSTANTIATE_TEST_SUITE_P(
    Faults, SyncWriteFaultTest,
    ::testing::Combine(::testing::Values(WriteTarget{"EditPut", "PUT", "Stari 7"},
                                         WriteTarget{"NewPut", "PUT", "Novi 4"},
                                         WriteTarget{"Delete", "DELETE", "Stari 2"}),
                       ::testing::Values(FaultKind{"401", answer(401), DavFailure::auth},
                                         FaultKind{"503", answer(503), DavFailure::server},
                                         FaultKind{"Hangs", silence(), DavFailure::timeout},
                                         FaultKind{"AnswerLost", silence(true), DavFailure::timeout},
                                         FaultKind{"TakenThen502", answer(502, true), DavFailure::server}),
                       ::testing::Values(Listing{"", false}, Listing{"EtagListing", true})),
    [](const ::testing::TestParamInfo<std::tuple<WriteTarget, FaultKind, Listing>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
               std::get<2>(info.param).name;
    });

// One planner against tests/support/bad_dav_server.py.
class BadServerSyncTest : public ::testing::Test {
protected:
    testing::BadDavServer bad;
    QTemporaryDir dir;
    Database db{dir.filePath(QStringLiteral("db.db")).toStdString()};

    SyncResult sync(const std::string& collection, const std::function<void(DavAccount&)>& adjust = {},
                    int patience_ms = 120000) {
        DavAccount account;
        account.server_url = bad.url();
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = collection;
        account.timeout_ms = 20000;
        if (adjust) adjust(account);
        DavClient client(account);
        SyncEngine engine(db, client);
        EXPECT_TRUE(engine.run());
        return testing::finished_sync(engine, patience_ms);
    }

    static void expect_ok(const SyncResult& result) { EXPECT_TRUE(result.ok()) << summary(result); }

    static std::set<std::string> skipped_hrefs(const SyncResult& result) {
        std::set<std::string> out;
        for (const SyncSkipped& skipped : result.skipped) out.insert(skipped.href);
        return out;
    }
};

// The collection listed by sync-collection ("hostile") or, where the server offers none, by
// calendar-query ("hostile-etags"); the changed resources are read by multiget either way.
class HostileListingTest : public BadServerSyncTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileListingTest, HrefsOutsideTheCollectionAreSkippedAndNeverStoredOrWrittenTo) {
    const std::string mode = GetParam();
    const bool by_token = mode == "hostile";
    const std::string collection = bad.url() + mode + "/u/tasks/";
    const std::string inside = "/" + mode + "/u/tasks/";
    // Listed in every listing and multiget answer, each pointing outside the collection.
    const std::set<std::string> outside = {"../../other/a.ics",
                                           "/other/b.ics",
                                           inside + "../../etc/e.ics",
                                           "http://example.org" + inside + "x.ics",
                                           inside + "%2e%2e/%2e%2e/f.ics",
                                           inside + "a%2Fb.ics",
                                           inside + "c%00.ics"};

    SyncResult first = sync(collection);
    expect_ok(first);
    EXPECT_EQ(first.pulled, 3u);
    const std::set<std::string> refused = skipped_hrefs(first);
    for (const std::string& href : outside) EXPECT_TRUE(refused.contains(href)) << href;
    for (const SyncSkipped& skipped : first.skipped)
        EXPECT_NE(skipped.reason.find("refused"), std::string::npos);
    EXPECT_NE(summary(first).find(std::to_string(first.skipped.size()) + " skipped"), std::string::npos);

    std::map<std::string, std::string> stored;
    for (const SyncedResource& resource : db.get_sync_state(collection).resources)
        stored[resource.href] = resource.etag;
    // The ETag that carried a header counts as none; the weak one is kept for comparing.
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{inside + "good.ics", "\"g1\""},
                                                          {inside + "inject.ics", ""},
                                                          {inside + "weak.ics", "W/\"w1\""}}));
    std::set<std::string> titles;
    for (const Task& task : db.get_tasks()) titles.insert(task.title);
    EXPECT_EQ(titles, (std::set<std::string>{"Good", "Inject", "Weak"}));

    // A resource an older version stored outside the collection, changed here since. (A listing
    // by calendar-query names the whole collection, so there it would be gone from here first.)
    if (by_token) {
        db.apply_sync_pull({collection,
                            std::nullopt,
                            {{"/other/b.ics", "\"o1\"",
                              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:old\r\nSUMMARY:Old\r\n"
                              "END:VTODO\r\nEND:VCALENDAR\r\n"}},
                            {},
                            std::nullopt});
    }
    for (const Task& task : db.get_tasks()) db.update_task(task.id, {{"title", task.title + " edited"}});
    const int multigets_before = bad.stats()["multiget_hrefs"].toArray().size();

    SyncResult second = sync(collection);
    EXPECT_FALSE(second.error) << summary(second);
    const QJsonObject stats = bad.stats();
    EXPECT_EQ(stats["injected_headers"].toInt(), 0);
    // Each write as "path|If-Match|If-None-Match".
    std::set<std::string> written;
    for (const QJsonValue& value : stats["writes"].toArray()) {
        const QJsonObject write = value.toObject();
        const std::string path = write["path"].toString().toStdString();
        EXPECT_EQ(path.rfind(inside, 0), 0u) << path;
        written.insert(path + "|" + write["if_match"].toString().toStdString() + "|" +
                       write["if_none_match"].toString().toStdString());
    }
    // The task with a strong ETag is overwritten at that version. The one whose ETag was refused
    // may only be created, which the server refuses, and the weak one is not sent at all: both
    // are read again and stay as the server has them, since no version of theirs can be named.
    EXPECT_EQ(written, (std::set<std::string>{inside + "good.ics|\"g1\"|", inside + "inject.ics||*"}));
    EXPECT_EQ(second.pushed, 1u);
    const QJsonArray multigets = stats["multiget_hrefs"].toArray();
    std::set<std::string> fetched_again;
    for (int i = multigets_before; i < multigets.size(); ++i)
        fetched_again.insert(multigets[i].toString().toStdString());
    EXPECT_TRUE(fetched_again.contains(inside + "inject.ics"));
    EXPECT_TRUE(fetched_again.contains(inside + "weak.ics"));
    for (const std::string& href : outside) EXPECT_TRUE(skipped_hrefs(second).contains(href)) << href;
    // The stored one is refused at the PUT, unsent; the listings' are refused as they come in.
    if (by_token) {
        EXPECT_TRUE(std::any_of(second.skipped.begin(), second.skipped.end(), [](const SyncSkipped& entry) {
            return entry.href == "/other/b.ics" &&
                   entry.reason.find("outside_collection") != std::string::npos;
        })) << summary(second);
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, HostileListingTest, ::testing::Values("hostile", "hostile-etags"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "hostile" ? "SyncCollection" : "CalendarQuery";
                         });

TEST_F(BadServerSyncTest, ARefusedSyncCollectionFallsBackToTheFullListing) {
    struct Case {
        const char* kind;
        const char* reason;  // in the summary's line
    };
    constexpr int count = 250;  // more than one multiget batch
    const std::vector<Case> cases = {{"403", "HTTP 403"},       {"415", "HTTP 415"},
                                     {"507", "HTTP 507"},       {"token-403", "HTTP 403"},
                                     {"token-409", "HTTP 409"}, {"no-etag", "HTTP 403"}};
    for (const Case& c : cases) {
        // A first sync, and one with the token of a server that used to offer sync-collection.
        for (const bool stale_token : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (stale_token ? " with a stale token" : " from the start"));
            const std::string collection = bad.url() + "quirk/" + c.kind + "/" + std::to_string(count) + "/";
            const std::string inside = "/quirk/" + std::string(c.kind) + "/" + std::to_string(count) + "/";
            QTemporaryDir here;
            Database store(here.filePath(QStringLiteral("db.db")).toStdString());
            if (stale_token) store.apply_sync_pull({collection, "stale", {}, {}, std::nullopt});
            const auto run = [&] {
                DavAccount account;
                account.server_url = bad.url();
                account.user = kUser;
                account.password = kPassword;
                account.collection_url = collection;
                DavClient client(account);
                SyncEngine engine(store, client);
                EXPECT_TRUE(engine.run());
                return testing::finished_sync(engine);
            };
            const int fetched_before = bad.stats()["multiget_hrefs"].toArray().size();
            const SyncResult first = run();
            expect_ok(first);
            EXPECT_EQ(first.pulled, static_cast<std::size_t>(count));
            EXPECT_EQ(store.get_tasks().size(), static_cast<std::size_t>(count));
            EXPECT_NE(first.full_listing_reason.find(c.reason), std::string::npos)
                << first.full_listing_reason;
            const std::string line = summary(first);
            EXPECT_NE(line.find("listed in full"), std::string::npos) << line;
            EXPECT_EQ(line.find("listed in full"), line.rfind("listed in full")) << line;
            // The refused token is not offered again.
            EXPECT_EQ(store.get_sync_state(collection).sync_token, "");
            EXPECT_EQ(bad.stats()["multiget_hrefs"].toArray().size() - fetched_before, count);

            // Listed again: what carries its ETag is known, what carries none is read again, and
            // nothing is taken for deleted.
            const SyncResult second = run();
            expect_ok(second);
            EXPECT_EQ(second.deleted_locally, 0u);
            EXPECT_EQ(store.get_tasks().size(), static_cast<std::size_t>(count));
            const QJsonArray fetched = bad.stats()["multiget_hrefs"].toArray();
            std::set<std::string> again;
            for (qsizetype at = fetched_before + count; at < fetched.size(); ++at)
                again.insert(fetched[at].toString().toStdString());
            std::set<std::string> without_etag;
            for (int i = 1; c.kind == std::string("no-etag") && i < count; i += 2)
                without_etag.insert(inside + "q" + QString::number(i).rightJustified(4, '0').toStdString() +
                                    ".ics");
            EXPECT_EQ(again, without_etag);
        }
    }
}

TEST_F(BadServerSyncTest, AServerThatTricklesItsAnswerIsStoppedByTheDeadlines) {
    struct Case {
        const char* name;
        int request_deadline_ms;
        int sync_deadline_ms;
        const char* detail;
    };
    // The server never falls silent for as long as the inactivity timeout.
    for (const Case& c : {Case{"request", 1500, 600000, "answer was not complete"},
                          Case{"sync", 600000, 1500, "sync was not done"}}) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const SyncResult result = sync(bad.url() + "trickle/?s=0.2", [&](DavAccount& account) {
            account.timeout_ms = 1000;
            account.request_deadline_ms = c.request_deadline_ms;
            account.sync_deadline_ms = c.sync_deadline_ms;
        });
        EXPECT_EQ(result.error.failure, DavFailure::timeout) << summary(result);
        EXPECT_NE(result.error.detail.find(c.detail), std::string::npos) << result.error.detail;
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_TRUE(db.get_tasks().empty());
    }
}

TEST_F(BadServerSyncTest, ACollectionOfAHundredThousandTasksSyncs) {
    constexpr std::size_t count = 100000;
    const std::string collection = bad.url() + "big/" + std::to_string(count) + "/";
    // A sanitizer build on two cores takes minutes over this; patience is
    // no measure, the time lives in bench/.
    const SyncResult result = sync(
        collection,
        [](DavAccount& account) {
            // Well below the listing's size (about 17 MB): only its entries are bounded.
            account.max_response_bytes = 1u << 20;
        },
        900000);
    expect_ok(result);
    EXPECT_EQ(result.pulled, count);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(db.get_sync_state(collection).resources.size(), count);
    EXPECT_EQ(db.get_sync_state(collection).sync_token, "big-token");
}

}  // namespace
}  // namespace lumiro::sync
