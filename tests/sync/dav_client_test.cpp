/*
 * Runs a DAV client against real and misbehaving local servers and checks what it reports, how
 * many requests it sends and what the servers are left holding. The client answers through
 * callbacks, so small wrappers around one generic runner turn each operation into a blocking call
 * that returns an error and a value. One group of tests works on a fresh Radicale with one task
 * collection, another on a server that breaks the protocol in chosen ways, and the last on
 * Radicale over https with a certificate made on the spot. ETags and sync tokens returned by one
 * call are fed into the next, so the order of calls within a test matters. The request counts are
 * part of what is promised: they show that nothing was retried, split or sent without need.
 */
#include "sync/dav_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <set>

#include "support/bad_dav_server.h"
#include "support/radicale_server.h"

namespace lumiro::sync {

// Readable failures in gtest's messages.
void PrintTo(DavFailure failure, std::ostream* out) {
    *out << failure_name(failure);
}

namespace {

using testing::BadDavServer;
using testing::RadicaleServer;

// What one client call delivered, kept so that a test can look at it after the event loop has
// stopped. On a failure, `error` tests true and `value` holds whatever the client passed along
// with it.
template <typename T>
struct Outcome {
    DavError error;
    T value{};
    // Counted rather than flagged, so that a second `done` shows up as 2 instead of passing
    // unnoticed.
    int calls = 0;
};

// Runs one client call to its end on the event loop. Checks on the way that `done` comes
// exactly once and never from inside the call itself.
template <typename T>
Outcome<T> run(const std::function<void(DavClient::Done<T>)>& call) {
    // `returned` turns true once the client call itself has come back, and `loop` is set only
    // while a loop is running. Together they let the callback tell a synchronous answer from a
    // queued one.
    struct State {
        Outcome<T> outcome;
        bool returned = false;
        QEventLoop* loop = nullptr;
    };
    // Shared with the callback, because after a timeout the client may still hold that callback
    // when this function has returned. A late answer then writes into a living state instead of a
    // dead stack frame.
    auto state = std::make_shared<State>();
    call([state](const DavError& error, T value) {
        EXPECT_TRUE(state->returned) << "done was called from inside the call";
        ++state->outcome.calls;
        state->outcome.error = error;
        state->outcome.value = std::move(value);
        // Null when the answer came before the loop was started or after it ended; there is
        // nothing to quit then.
        if (state->loop) state->loop->quit();
    });
    state->returned = true;
    // If `done` already came from inside the call, the expectation above has failed, and starting
    // a loop would only wait for an answer that has been given.
    if (state->outcome.calls == 0) {
        QEventLoop loop;
        state->loop = &loop;
        // Only against a hang: no case waits anywhere near this long.
        QTimer::singleShot(60000, &loop, [&loop] {
            ADD_FAILURE() << "no answer from the client";
            loop.quit();
        });
        loop.exec();
        // The loop dies at the end of this block. Were the pointer left in place, a second `done`
        // during processEvents() below would call quit() on a destroyed object.
        state->loop = nullptr;
    }
    // A second call would already be queued behind the first.
    QCoreApplication::processEvents();
    // Catches both ends: 0 after a timeout, 2 or more if the client answers again.
    EXPECT_EQ(state->outcome.calls, 1);
    return state->outcome;
}

// The wrappers name the value type explicitly, since it cannot be deduced from a generic lambda.
// `client` and the other arguments are captured by reference, which holds because run() does not
// return before the answer or the timeout.
Outcome<std::vector<DavCollection>> discover(DavClient& client) {
    return run<std::vector<DavCollection>>([&](auto done) { client.discover(std::move(done)); });
}
Outcome<DavChanges> sync(DavClient& client, const std::string& token) {
    return run<DavChanges>([&](auto done) { client.sync_collection(token, std::move(done)); });
}
Outcome<std::vector<DavResource>> list_etags(DavClient& client) {
    return run<std::vector<DavResource>>([&](auto done) { client.list_etags(std::move(done)); });
}
Outcome<std::vector<DavResource>> fetch(DavClient& client, const std::vector<std::string>& hrefs) {
    return run<std::vector<DavResource>>([&](auto done) { client.fetch(hrefs, std::move(done)); });
}
// Without `if_match` the call is a create and must be refused if the resource exists; with an ETag
// it is an update of just that version. The value is the ETag of what was stored.
Outcome<std::string> put(DavClient& client, const std::string& href, const std::string& ics,
                         const std::optional<std::string>& if_match) {
    return run<std::string>([&](auto done) { client.put(href, ics, if_match, std::move(done)); });
}
// The value is true when the resource is gone afterwards, including when it was gone before the
// call.
Outcome<bool> remove(DavClient& client, const std::string& href, const std::string& etag) {
    return run<bool>([&](auto done) { client.remove(href, etag, std::move(done)); });
}

// A minimal VCALENDAR with one VTODO, with the CRLF line ends iCalendar requires. `uid` and
// `summary` are inserted unescaped and unfolded, so pass plain text without line breaks. The
// timestamp is fixed, which makes the same arguments give the same bytes.
std::string vtodo(const std::string& uid, const std::string& summary) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Lumiro//Tests//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// QUrl::path() decodes percent-encoding by default, so the result is in the decoded form in which
// the tests write and compare hrefs.
std::string path_of(const std::string& url) {
    return QUrl(QString::fromStdString(url)).path().toStdString();
}

// For comparisons that do not depend on the server's order. A repeated href collapses into one, so
// tests that care about the number check size() as well.
std::set<std::string> hrefs_of(const std::vector<DavResource>& resources) {
    std::set<std::string> out;
    for (const DavResource& resource : resources) out.insert(resource.href);
    return out;
}

// One Radicale with anna's task collection, and a client on it.
class RadicaleClientTest : public ::testing::Test {
protected:
    // These three are initialised in the order they are declared: the server has to run before the
    // collection can be made on it, and `base` is cut from the collection's URL. Reordering them
    // would read members not yet constructed.
    RadicaleServer server;
    std::string collection = server.make_task_collection("anna", "secret-a", "tasks");
    std::string base = path_of(collection);  // "/anna/tasks/"

    // The password is a parameter so that a test can make a client that is right in everything but
    // that.
    DavAccount account(std::string password = "secret-a") const {
        DavAccount account;
        account.server_url = server.url();
        account.user = "anna";
        account.password = std::move(password);
        account.collection_url = collection;
        account.timeout_ms = 20000;
        return account;
    }

    // Creates a resource and returns its ETag.
    std::string create(DavClient& client, const std::string& name, const std::string& summary) {
        // The name serves as the UID too. Since no ETag is passed, a name already in use fails
        // here. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        auto created = put(client, base + name, vtodo(name, summary), std::nullopt);
        EXPECT_FALSE(created.error) << created.error.detail;
        return created.value;
    }
};

TEST_F(RadicaleClientTest, DiscoverFindsTheTaskCollectionAndTellsAnEventsCalendarApart) {
    const std::string events = server.make_calendar("anna", "secret-a", "events", {"VEVENT"});
    DavAccount typed = account();
    // Leaves only the server's address to go on, as when an account has just been typed in.
    typed.collection_url.clear();
    DavClient client(typed);
    auto found = discover(client);
    ASSERT_FALSE(found.error) << found.error.detail;
    // Exactly two: the fixture's own task collection and the calendar made above. The calendar is
    // listed too, marked as not taking tasks, rather than filtered out.
    ASSERT_EQ(found.value.size(), 2u);
    std::map<std::string, DavCollection> by_url;
    for (const DavCollection& collection : found.value) by_url[collection.url] = collection;
    ASSERT_TRUE(by_url.count(collection));
    ASSERT_TRUE(by_url.count(events));
    EXPECT_TRUE(by_url[collection].supports_vtodo);
    EXPECT_EQ(by_url[collection].display_name, "tasks");
    EXPECT_FALSE(by_url[events].supports_vtodo);
    // Principal, home, listing.
    EXPECT_EQ(client.requests_sent(), 3);

    // The address of a site rather than its DAV root: found through /.well-known/caldav.
    typed.server_url = server.url() + "site/calendar/";
    DavClient site(typed);
    found = discover(site);
    ASSERT_FALSE(found.error) << found.error.detail;
    EXPECT_EQ(found.value.size(), 2u);
}

TEST_F(RadicaleClientTest, PutCreatesOnlyWhatIsNewAndUpdatesOnlyTheVersionItNames) {
    DavClient client(account());
    const std::string href = base + "a.ics";
    const std::string first = create(client, "a.ics", "first");
    ASSERT_FALSE(first.empty());

    struct Case {
        const char* name;
        std::optional<std::string> if_match;
    };
    // The first case sends no ETag for a resource that exists, the second names a version that was
    // never current. Both must end in a 412, and the fetch after the loop proves that neither
    // touched the data or the ETag.
    for (const Case& c : {Case{"create over an existing one", std::nullopt},
                          Case{"a wrong etag", std::string("\"not-the-etag\"")}}) {
        auto refused = put(client, href, vtodo("a.ics", "overwritten"), c.if_match);
        EXPECT_EQ(refused.error.failure, DavFailure::precondition) << c.name;
        EXPECT_EQ(refused.error.http_status, 412) << c.name;
    }
    auto unchanged = fetch(client, {href});
    ASSERT_EQ(unchanged.value.size(), 1u);
    EXPECT_NE(unchanged.value[0].data.find("SUMMARY:first"), std::string::npos);
    EXPECT_EQ(unchanged.value[0].etag, first);

    auto updated = put(client, href, vtodo("a.ics", "second"), first);
    ASSERT_FALSE(updated.error) << updated.error.detail;
    EXPECT_FALSE(updated.value.empty());
    EXPECT_NE(updated.value, first);
    auto now = fetch(client, {href});
    ASSERT_EQ(now.value.size(), 1u);
    EXPECT_NE(now.value[0].data.find("SUMMARY:second"), std::string::npos);
    // The ETag that put() returned is the one the server now reports, so a caller can use it for
    // the next write without fetching first.
    EXPECT_EQ(now.value[0].etag, updated.value);
}

TEST_F(RadicaleClientTest, SyncCollectionGivesEverythingThenOnlyLaterChangesAndRemovals) {
    DavClient client(account());
    const std::string a = create(client, "a.ics", "a");
    const std::string b = create(client, "b.ics", "b");

    // An empty token asks for the whole collection, and the answer brings the token from which
    // later calls continue.
    auto all = sync(client, "");
    ASSERT_FALSE(all.error) << all.error.detail;
    EXPECT_FALSE(all.value.sync_token.empty());
    EXPECT_EQ(hrefs_of(all.value.changed), (std::set<std::string>{base + "a.ics", base + "b.ics"}));
    EXPECT_TRUE(all.value.removed.empty());
    for (const DavResource& resource : all.value.changed) {
        EXPECT_EQ(resource.etag, resource.href == base + "a.ics" ? a : b);
        // A sync names what changed and at which ETag but carries no calendar data; that takes a
        // separate fetch().
        EXPECT_TRUE(resource.data.empty());
    }

    // One update, one removal and one creation after the first token. The next sync must give
    // a.ics and c.ics as changed and b.ics as removed, in a single request.
    auto updated = put(client, base + "a.ics", vtodo("a.ics", "a again"), a);
    ASSERT_FALSE(updated.error);
    ASSERT_FALSE(remove(client, base + "b.ics", b).error);
    create(client, "c.ics", "c");

    const int before = client.requests_sent();
    auto later = sync(client, all.value.sync_token);
    ASSERT_FALSE(later.error) << later.error.detail;
    EXPECT_EQ(client.requests_sent(), before + 1);
    EXPECT_EQ(hrefs_of(later.value.changed), (std::set<std::string>{base + "a.ics", base + "c.ics"}));
    EXPECT_EQ(later.value.removed, std::vector<std::string>{base + "b.ics"});
    EXPECT_NE(later.value.sync_token, all.value.sync_token);

    // Nothing happened since: the idle sync is one request with nothing in it.
    auto idle = sync(client, later.value.sync_token);
    ASSERT_FALSE(idle.error) << idle.error.detail;
    EXPECT_TRUE(idle.value.changed.empty());
    EXPECT_TRUE(idle.value.removed.empty());
    EXPECT_EQ(client.requests_sent(), before + 2);
}

TEST_F(RadicaleClientTest, SyncCollectionWithATokenTheServerNeverGaveIsTokenInvalid) {
    DavClient client(account());
    create(client, "a.ics", "a");
    auto all = sync(client, "");
    ASSERT_FALSE(all.error);
    // One token has the shape of a Radicale token but was never issued, the other is no token at
    // all. Both must give the same failure, distinct from other errors, so that a caller knows to
    // start over with an empty token.
    for (const std::string& token :
         {std::string("http://radicale.org/ns/sync/0000000000000000000000000000000000000000"),
          std::string("junk")}) {
        auto refused = sync(client, token);
        EXPECT_EQ(refused.error.failure, DavFailure::token_invalid) << token << ": " << refused.error.detail;
        EXPECT_TRUE(refused.value.changed.empty());
    }
}

TEST_F(RadicaleClientTest, NamesThatNeedPercentEncodingComeBackAsTheyWereWritten) {
    DavClient client(account());
    // A space, a plus, a percent sign that starts no valid escape, and a letter outside ASCII. The
    // client takes the decoded path and must hand the same string back from sync, listing and
    // fetch, or callers could not match hrefs by plain comparison.
    const std::string odd = base + "a b+c%d é.ics";
    auto created = put(client, odd, vtodo("odd", "odd"), std::nullopt);
    ASSERT_FALSE(created.error) << created.error.detail;

    auto all = sync(client, "");
    ASSERT_FALSE(all.error);
    EXPECT_EQ(hrefs_of(all.value.changed), std::set<std::string>{odd});
    auto listed = list_etags(client);
    ASSERT_FALSE(listed.error);
    EXPECT_EQ(hrefs_of(listed.value), std::set<std::string>{odd});
    auto fetched = fetch(client, {odd});
    ASSERT_EQ(fetched.value.size(), 1u);
    EXPECT_EQ(fetched.value[0].href, odd);
    EXPECT_EQ(fetched.value[0].etag, created.value);
    ASSERT_FALSE(remove(client, odd, created.value).error);
    EXPECT_TRUE(list_etags(client).value.empty());
}

TEST_F(RadicaleClientTest, ListEtagsNamesEveryTaskWithItsCurrentEtag) {
    DavClient client(account());
    EXPECT_TRUE(list_etags(client).value.empty());
    const std::string a = create(client, "a.ics", "a");
    const std::string b = create(client, "b.ics", "b");
    auto listed = list_etags(client);
    ASSERT_FALSE(listed.error) << listed.error.detail;
    std::map<std::string, std::string> etags;
    for (const DavResource& resource : listed.value) etags[resource.href] = resource.etag;
    // Comparing whole maps also fails on an href too many or too few, not just on a wrong ETag.
    EXPECT_EQ(etags, (std::map<std::string, std::string>{{base + "a.ics", a}, {base + "b.ics", b}}));
}

TEST_F(RadicaleClientTest, FetchGivesTheDataAndLeavesOutWhatIsMissing) {
    DavClient client(account());
    const std::string a = create(client, "a.ics", "alpha");
    // Only one of the two exists. The missing one is no error: it is simply absent from the
    // result, so a caller has to compare what it asked for with what it got.
    auto fetched = fetch(client, {base + "a.ics", base + "missing.ics"});
    ASSERT_FALSE(fetched.error) << fetched.error.detail;
    ASSERT_EQ(fetched.value.size(), 1u);
    EXPECT_EQ(fetched.value[0].href, base + "a.ics");
    EXPECT_EQ(fetched.value[0].etag, a);
    EXPECT_NE(fetched.value[0].data.find("SUMMARY:alpha"), std::string::npos);
    EXPECT_NE(fetched.value[0].data.find("BEGIN:VTODO"), std::string::npos);

    const int before = client.requests_sent();
    // An empty list is answered without a request, yet still through `done` and still after the
    // call has returned, as run() checks.
    auto nothing = fetch(client, {});
    EXPECT_FALSE(nothing.error);
    EXPECT_TRUE(nothing.value.empty());
    EXPECT_EQ(client.requests_sent(), before);
}

TEST_F(RadicaleClientTest, FetchSplitsManyHrefsIntoBatchesAndConcatenates) {
    DavClient client(account());
    // Five more than one batch holds, so that the second batch is only partly filled: exactly two
    // requests are expected, and losing the remainder would show in the set of hrefs.
    const std::size_t count = DavClient::fetch_batch_size + 5;
    std::vector<std::string> hrefs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = "t" + number + ".ics";
        create(client, name, "task " + number);
        hrefs.push_back(base + name);
    }
    const int before = client.requests_sent();
    auto fetched = fetch(client, hrefs);
    ASSERT_FALSE(fetched.error) << fetched.error.detail;
    EXPECT_EQ(client.requests_sent(), before + 2);
    EXPECT_EQ(hrefs_of(fetched.value), std::set<std::string>(hrefs.begin(), hrefs.end()));
}

TEST_F(RadicaleClientTest, FetchAsksAgainInSmallerBatchesWhenAnAnswerOutgrowsTheLimit) {
    std::vector<std::string> hrefs;
    {
        // A separate client with the default limit does the writing, so the small limits below
        // apply to reading alone.
        DavClient writer(account());
        for (int i = 0; i < 4; ++i) {
            const std::string name = "big" + std::to_string(i) + ".ics";
            // Summaries of 3000 characters, each of another letter. Under the 5000-byte limit
            // below one such resource fits in an answer, while two need more than 6000 bytes and
            // do not.
            create(writer, name, std::string(3000, static_cast<char>('a' + i)));
            hrefs.push_back(base + name);
        }
    }
    // Room for about one resource per answer.
    DavAccount small = account();
    small.max_response_bytes = 5000;
    DavClient client(small);
    auto fetched = fetch(client, hrefs);
    ASSERT_FALSE(fetched.error) << fetched.error.detail;
    EXPECT_EQ(hrefs_of(fetched.value), std::set<std::string>(hrefs.begin(), hrefs.end()));
    // Only a lower bound: how the client shrinks its batches is left open, as long as it asks more
    // than once and loses nothing.
    EXPECT_GT(client.requests_sent(), 1);

    // A single resource beyond the limit cannot be split.
    small.max_response_bytes = 1000;
    DavClient tiny(small);
    EXPECT_EQ(fetch(tiny, {hrefs[0]}).error.failure, DavFailure::too_large);
}

TEST_F(RadicaleClientTest, RemoveNeedsTheCurrentEtagAndAcceptsWhatIsAlreadyGone) {
    DavClient client(account());
    const std::string first = create(client, "a.ics", "first");
    auto second = put(client, base + "a.ics", vtodo("a.ics", "second"), first);
    ASSERT_FALSE(second.error);

    // The update above replaced the version that `first` names, so this delete must be refused and
    // the task must still be listed.
    auto stale = remove(client, base + "a.ics", first);
    EXPECT_EQ(stale.error.failure, DavFailure::precondition);
    EXPECT_FALSE(stale.value);
    EXPECT_EQ(hrefs_of(list_etags(client).value), std::set<std::string>{base + "a.ics"});

    auto removed = remove(client, base + "a.ics", second.value);
    ASSERT_FALSE(removed.error) << removed.error.detail;
    EXPECT_TRUE(removed.value);
    EXPECT_TRUE(list_etags(client).value.empty());

    // The same delete repeated with an ETag that no longer belongs to anything. It counts as
    // success because the state wanted has been reached, so a delete whose answer got lost can be
    // sent again.
    auto again = remove(client, base + "a.ics", second.value);
    EXPECT_FALSE(again.error) << again.error.detail;
    EXPECT_TRUE(again.value);
}

TEST_F(RadicaleClientTest, AWrongPasswordIsAuthEverywhereAndChangesNothing) {
    DavClient owner(account());
    const std::string a = create(owner, "a.ics", "kept");
    DavClient wrong(account("not-her-password"));

    // `a` is the current ETag, so nothing but the password can be the reason for the refusal.
    EXPECT_EQ(put(wrong, base + "a.ics", vtodo("a.ics", "overwritten"), a).error.failure, DavFailure::auth);
    EXPECT_EQ(put(wrong, base + "new.ics", vtodo("new.ics", "new"), std::nullopt).error.failure,
              DavFailure::auth);
    EXPECT_EQ(remove(wrong, base + "a.ics", a).error.failure, DavFailure::auth);
    auto refused_sync = sync(wrong, "");
    EXPECT_EQ(refused_sync.error.failure, DavFailure::auth);
    EXPECT_EQ(refused_sync.error.http_status, 401);
    EXPECT_EQ(list_etags(wrong).error.failure, DavFailure::auth);
    EXPECT_EQ(fetch(wrong, {base + "a.ics"}).error.failure, DavFailure::auth);
    EXPECT_EQ(discover(wrong).error.failure, DavFailure::auth);
    // One request each: a 401 is never answered with another try.
    EXPECT_EQ(wrong.requests_sent(), 7);

    auto listed = list_etags(owner);
    std::map<std::string, std::string> etags;
    for (const DavResource& resource : listed.value) etags[resource.href] = resource.etag;
    // a.ics is still at its old version and new.ics was never created.
    EXPECT_EQ(etags, (std::map<std::string, std::string>{{base + "a.ics", a}}));

    // The right password set afterwards works on the same client.
    wrong.set_password("secret-a");
    EXPECT_EQ(wrong.account().password, "secret-a");
    EXPECT_FALSE(list_etags(wrong).error);
}

TEST_F(RadicaleClientTest, AnotherUsersCollectionIsRefusedAsAuth) {
    // A second server with two users; the one from the fixture plays no part here. Anna's password
    // is right, so what is tested is a refusal for lack of rights, which is reported with the same
    // failure as a wrong password.
    RadicaleServer two({{"anna", "secret-a"}, {"bert", "secret-b"}});
    const std::string berts = two.make_task_collection("bert", "secret-b", "tasks");
    DavAccount anna;
    anna.server_url = two.url();
    anna.user = "anna";
    anna.password = "secret-a";
    anna.collection_url = berts;
    DavClient client(anna);
    EXPECT_EQ(list_etags(client).error.failure, DavFailure::auth);
    EXPECT_EQ(put(client, path_of(berts) + "x.ics", vtodo("x", "x"), std::nullopt).error.failure,
              DavFailure::auth);
}

TEST_F(RadicaleClientTest, AStoppedServerIsANetworkFailureAndARestartedOneServesTheSameData) {
    DavClient client(account());
    const std::string a = create(client, "a.ics", "a");
    auto before = sync(client, "");
    ASSERT_FALSE(before.error);

    // From here nobody listens on the port, so the connection is refused at once instead of
    // running into the timeout.
    server.stop();
    auto down = sync(client, before.value.sync_token);
    EXPECT_EQ(down.error.failure, DavFailure::network) << down.error.detail;
    EXPECT_EQ(down.error.cause, DavNetworkCause::refused) << down.error.detail;
    EXPECT_EQ(put(client, base + "b.ics", vtodo("b", "b"), std::nullopt).error.failure, DavFailure::network);

    server.start();
    // The client still uses its old URL and the token from before the stop, so the restart has to
    // bring back the same address, the same storage and a token that is still valid.
    auto after = sync(client, before.value.sync_token);
    ASSERT_FALSE(after.error) << after.error.detail;
    EXPECT_TRUE(after.value.changed.empty());
    EXPECT_TRUE(after.value.removed.empty());
    auto fetched = fetch(client, {base + "a.ics"});
    ASSERT_EQ(fetched.value.size(), 1u);
    EXPECT_EQ(fetched.value[0].etag, a);
}

TEST(DavClientTest, DestroyingTheClientWithAnAnswerPendingCallsNothing) {
    BadDavServer bad;
    // A failure already queued (refused before sending) and a request still in flight.
    for (const std::string& url : {std::string("http://192.0.2.1/tasks/"), bad.url() + "slow/?s=1"}) {
        // Declared outside the client's block because the callback holds a reference to it. It is
        // read only after the client is gone and the queued events have been processed.
        bool called = false;
        {
            DavAccount account;
            account.server_url = url;
            account.collection_url = url;
            DavClient client(account);
            client.list_etags([&called](const DavError&, std::vector<DavResource>) { called = true; });
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(called) << url;
    }
}

// The server that misbehaves, each way against the operation that meets it.
enum class Op { discover, sync, list, fetch, put, remove };

// One row of the table below: where to send which operation, and the failure and request count
// that must come out.
struct BadCase {
    const char* name;
    std::string path;  // under the bad server's URL; "{other}" stands for a second server's URL
    Op op;
    std::string token;  // for sync
    DavFailure expected;
    int requests;  // what requests_sent() must say afterwards
};

// Maps an operation to its wrapper and keeps only the error. The put is a create without an ETag,
// and the remove names an arbitrary strong ETag that passes the client's own check.
DavError run_op(DavClient& client, Op op, const std::string& token) {
    // The resource as an absolute URL, so the bad server's query (a redirect's target) stays on it.
    const std::string url = client.account().collection_url + "a.ics";
    switch (op) {
        case Op::discover:
            return discover(client).error;
        case Op::sync:
            return sync(client, token).error;
        case Op::list:
            return list_etags(client).error;
        case Op::fetch:
            return fetch(client, {url}).error;
        case Op::put:
            return put(client, url, vtodo("a", "a"), std::nullopt).error;
        case Op::remove:
            return remove(client, url, "\"e\"").error;
    }
    return {};
}

// Replaces the first occurrence only and returns the text unchanged if there is none, so it can be
// applied to every path, with a placeholder or without.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(DavClientTest, AServerThatMisbehavesGivesTheMatchingFailure) {
    BadDavServer bad;
    BadDavServer other("127.0.0.2");
    BadDavServer other_port;
    // The count separates a refusal from a follow-up. A redirect elsewhere is 1, as it is not
    // followed; one on the same server is 2; the endless loop is 6, the first request and five
    // hops. The same status can mean different things: 404 is not_found to a listing or a PUT but
    // success to a DELETE, and 501 to a sync is unsupported, not a server failure.
    const std::vector<BadCase> cases = {
        {"broken XML", "malformed/", Op::sync, "", DavFailure::malformed, 1},
        {"broken XML to multiget", "malformed/", Op::fetch, "", DavFailure::malformed, 1},
        {"HTML instead of a multistatus", "not-dav/", Op::list, "", DavFailure::malformed, 1},
        {"a multistatus without a sync-token", "no-token/", Op::sync, "", DavFailure::unsupported, 1},
        // No current-user-principal and no calendar-home-set: the user's folder is tried and listed.
        {"discovery with nothing to go on", "no-token/", Op::discover, "", DavFailure::none, 3},
        {"10 MB without a length", "huge/", Op::list, "", DavFailure::too_large, 1},
        {"10 MB with a length", "huge/?length=1", Op::sync, "", DavFailure::too_large, 1},
        {"redirect to another host", "redirect/?to={other}slow/", Op::sync, "", DavFailure::redirect_refused,
         1},
        {"redirect to another port", "redirect/?to={other_port}slow/", Op::fetch, "",
         DavFailure::redirect_refused, 1},
        {"redirect to https", "redirect/?to={https}slow/", Op::list, "", DavFailure::redirect_refused, 1},
        {"redirect on the same server", "redirect/?to=/slow/?s=0", Op::sync, "", DavFailure::none, 2},
        {"redirects for ever", "loop/", Op::list, "", DavFailure::redirect_refused, 6},
        {"500", "status/500/", Op::sync, "", DavFailure::server, 1},
        {"503 to a PUT", "status/503/", Op::put, "", DavFailure::server, 1},
        {"418", "status/418/", Op::list, "", DavFailure::http_other, 1},
        {"404 on the collection", "status/404/", Op::list, "", DavFailure::not_found, 1},
        {"404 to a PUT", "status/404/", Op::put, "", DavFailure::not_found, 1},
        {"404 to a DELETE is done", "status/404/", Op::remove, "", DavFailure::none, 1},
        {"410 to a DELETE is done", "status/410/", Op::remove, "", DavFailure::none, 1},
        {"412 to a DELETE", "status/412/", Op::remove, "", DavFailure::precondition, 1},
        {"401", "unauthorized/", Op::sync, "", DavFailure::auth, 1},
        {"401 to discovery", "unauthorized/", Op::discover, "", DavFailure::auth, 1},
        {"valid-sync-token refused", "token-invalid/", Op::sync, "old", DavFailure::token_invalid, 1},
        {"409 on a token", "status/409/", Op::sync, "old", DavFailure::token_invalid, 1},
        {"no sync-collection report", "no-sync/", Op::sync, "", DavFailure::unsupported, 1},
        {"501 to sync-collection", "status/501/", Op::sync, "", DavFailure::unsupported, 1},
        {"no answer in time", "slow/?s=5", Op::sync, "", DavFailure::timeout, 1},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the replacements does not matter: "{other}" ends in a brace and so does not
        // match the start of "{other_port}".
        std::string path = replaced(c.path, "{other}", other.url());
        path = replaced(path, "{other_port}", other_port.url());
        // Same host and same port as the bad server, so that the scheme alone makes it another
        // origin.
        path = replaced(path, "{https}", "https://127.0.0.1:" + std::to_string(bad.port()) + "/");
        DavAccount account;
        account.server_url = bad.url() + path;
        account.collection_url = bad.url() + path;
        account.user = "anna";
        account.password = "secret-a";
        // Short, so that the case that waits 5 seconds ends quickly; the other cases have to be
        // answered within it.
        account.timeout_ms = 300;
        // 256 KiB, far below the 10 MB answers, which must therefore be cut off whether or not
        // their length is announced.
        account.max_response_bytes = 256 * 1024;
        DavClient client(account);
        const DavError error = run_op(client, c.op, c.token);
        EXPECT_EQ(error.failure, c.expected) << error.detail;
        EXPECT_EQ(client.requests_sent(), c.requests);
        // The detail may end up in front of a user or in a log, so the password must not appear in
        // it.
        EXPECT_EQ(error.detail.find("secret-a"), std::string::npos);
    }
    // https to a server that speaks plain http: the handshake fails without any certificate to judge.
    {
        DavAccount account;
        account.collection_url = "https://127.0.0.1:" + std::to_string(bad.port()) + "/no-token/";
        DavClient client(account);
        const DavError error = run_op(client, Op::sync, "");
        EXPECT_EQ(error.failure, DavFailure::network) << error.detail;
        EXPECT_TRUE(error.fingerprint.empty());
    }

    const QJsonArray paths = bad.stats()["paths"].toArray();
    // The last step of discovery with nothing to go on: the user's name was appended to the
    // address given, and that folder was listed.
    EXPECT_TRUE(paths.contains(QStringLiteral("/no-token/anna/")));
    // The redirects elsewhere reached nobody there.
    EXPECT_EQ(other.stats()["requests"].toInt(), 0);
    EXPECT_EQ(other_port.stats()["requests"].toInt(), 0);

    // The client stopped reading both huge answers: the server could not write them out.
    QJsonObject stats = bad.stats();
    // The server notices the broken connections some time after the client has closed them, so
    // this polls every 50 ms, for about 30 seconds at most (600 rounds), and stops once both huge
    // answers are accounted for.
    for (int i = 0; i < 600 && stats["huge_broken"].toInt() + stats["huge_completed"].toInt() < 2; ++i) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
        stats = bad.stats();
    }
    EXPECT_EQ(stats["huge_broken"].toInt(), 2);
    EXPECT_EQ(stats["huge_completed"].toInt(), 0);
}

TEST(DavClientTest, AWriteOutsideTheCollectionOrWithAVersionItCannotNameIsNeverSent) {
    BadDavServer bad;
    DavAccount account;
    account.server_url = bad.url();
    account.collection_url = bad.url() + "hostile/u/tasks/";
    struct Case {
        std::string href;
        std::string etag;
        DavFailure expected;
    };
    // The right port and a path inside the collection, but another host: comparing the path alone
    // would let it through.
    const std::string other_host =
        "http://127.0.0.2:" + std::to_string(bad.port()) + "/hostile/u/tasks/a.ics";
    // An href is judged by where it leads after its dots are resolved:
    // "/hostile/u/tasks/../../etc/e.ics" starts like the collection but ends at
    // "/hostile/etc/e.ics". The collection's own URL is refused as well, since a DELETE there
    // would hit all of it. A weak ETag cannot be used because If-Match needs a strong one, and a
    // line break in an href or ETag could begin a header of its own.
    const std::vector<Case> cases = {
        {"/other/a.ics", "\"e\"", DavFailure::outside_collection},
        {"../../other/a.ics", "\"e\"", DavFailure::outside_collection},
        {"/hostile/u/tasks/../../etc/e.ics", "\"e\"", DavFailure::outside_collection},
        {"/hostile/u/tasks/", "\"e\"", DavFailure::outside_collection},
        {other_host, "\"e\"", DavFailure::outside_collection},
        {"/hostile/u/tasks/a\r\nX-Injected: yes.ics", "\"e\"", DavFailure::outside_collection},
        {"/hostile/u/tasks/a.ics", "W/\"e\"", DavFailure::precondition},
        {"/hostile/u/tasks/a.ics", "\"abc\"\r\nX-Injected: yes", DavFailure::precondition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href + " " + c.etag);
        DavClient client(account);
        EXPECT_EQ(put(client, c.href, vtodo("a", "a"), c.etag).error.failure, c.expected);
        EXPECT_EQ(remove(client, c.href, c.etag).error.failure, c.expected);
        // Both the put and the remove were refused by the client itself; nothing reached the
        // server.
        EXPECT_EQ(client.requests_sent(), 0);
    }
    // The same writes inside, at a version they name, go out.
    DavClient client(account);
    EXPECT_FALSE(put(client, "/hostile/u/tasks/new.ics", vtodo("n", "n"), std::nullopt).error);
    EXPECT_FALSE(remove(client, "/hostile/u/tasks/new.ics", "\"e\"").error);
    EXPECT_EQ(client.requests_sent(), 2);
    const QJsonObject stats = bad.stats();
    // Counted at the server: just the two permitted writes of this test arrived, none from the
    // loop above.
    EXPECT_EQ(stats["writes"].toArray().size(), 2);
    EXPECT_EQ(stats["injected_headers"].toInt(), 0);
}

TEST(DavClientTest, ATruncatedSyncAnswerIsContinuedAndMergedWithTheLaterPageWinning) {
    BadDavServer bad;
    DavAccount account;
    account.server_url = bad.url();
    account.collection_url = bad.url() + "truncated/";
    DavClient client(account);
    auto changes = sync(client, "");
    ASSERT_FALSE(changes.error) << changes.error.detail;
    EXPECT_EQ(client.requests_sent(), 2);
    // The token of the last page is the one to keep, since an earlier one would bring the later
    // page again at the next sync.
    EXPECT_EQ(changes.value.sync_token, "page-2");
    std::map<std::string, std::string> changed;
    for (const DavResource& resource : changes.value.changed) changed[resource.href] = resource.etag;
    // a.ics must come out once, at its later version, and b.ics only among the removed, so no href
    // is left in both lists for the caller to sort out.
    EXPECT_EQ(changed, (std::map<std::string, std::string>{{"/truncated/a.ics", "\"a2\""},
                                                           {"/truncated/c.ics", "\"c1\""}}));
    EXPECT_EQ(changes.value.removed, std::vector<std::string>{"/truncated/b.ics"});
}

TEST(DavClientTest, CalendarDataIsPassedOnAsTheServerSentIt) {
    BadDavServer bad;
    DavAccount account;
    account.server_url = bad.url();
    account.collection_url = bad.url() + "bad-ical/";
    DavClient client(account);
    auto fetched = fetch(client, {"/bad-ical/broken-1.ics"});
    ASSERT_FALSE(fetched.error) << fetched.error.detail;
    ASSERT_EQ(fetched.value.size(), 1u);
    EXPECT_EQ(fetched.value[0].href, "/bad-ical/broken-1.ics");
    EXPECT_EQ(fetched.value[0].etag, "\"e1\"");
    // The date is impossible, yet the text arrives unchanged and without an error: the client does
    // not validate calendar data, so whoever parses it must be ready for this.
    EXPECT_NE(fetched.value[0].data.find("DTSTART;VALUE=DATE:2026-99-99"), std::string::npos);
}

TEST(DavClientTest, PlainHttpBeyondThisMachineIsRefusedBeforeAnythingIsSent) {
    BadDavServer loopback_two("127.0.0.2");
    struct Case {
        std::string url;
        DavFailure expected;
    };
    // The rows cover a plain IPv4 address, a host name, an IPv6 address with a port, and a name
    // that merely begins like a loopback address and must not pass for one. Another scheme or an
    // unreadable URL is a bad address, not an insecure one.
    const std::vector<Case> cases = {
        {"http://192.0.2.1/tasks/", DavFailure::insecure_url},
        {"http://dav.example.org/anna/tasks/", DavFailure::insecure_url},
        {"http://[2001:db8::1]:5232/tasks/", DavFailure::insecure_url},
        {"http://127.1.2.3.example.org/tasks/", DavFailure::insecure_url},
        {"ftp://127.0.0.1/tasks/", DavFailure::network},
        {"not a url", DavFailure::network},
        // Loopback is allowed: this one reaches the server and gets its answer.
        {loopback_two.url() + "no-token/", DavFailure::unsupported},
    };
    for (const Case& c : cases) {
        for (Op op : {Op::discover, Op::sync, Op::list, Op::fetch, Op::put, Op::remove}) {
            SCOPED_TRACE(c.url + " op " + std::to_string(static_cast<int>(op)));
            DavAccount account;
            account.server_url = c.url;
            account.collection_url = c.url;
            account.user = "anna";
            account.password = "secret-a";
            DavClient client(account);
            const DavError error = run_op(client, op, "");
            // The six operations do not share one result at this path: a sync is unsupported
            // there, while discovery succeeds. So this row only checks that the address was not
            // refused and that something was sent.
            if (c.expected == DavFailure::unsupported) {
                EXPECT_NE(error.failure, DavFailure::insecure_url);
                EXPECT_GT(client.requests_sent(), 0);
            } else {
                EXPECT_EQ(error.failure, c.expected) << error.detail;
                if (c.expected == DavFailure::network) {
                    EXPECT_EQ(error.cause, DavNetworkCause::bad_address);
                }
                EXPECT_EQ(client.requests_sent(), 0);
            }
        }
    }
}

// A self-signed certificate made for the test, and Radicale serving https with it.
class TlsTest : public ::testing::Test {
protected:
    // The order is fixed: the certificate has to exist before its fingerprint can be read and
    // before the server can start with it. A skip or a failed ASSERT in here keeps the test body
    // from running.
    void SetUp() override {
        if (!QFile::exists(QStringLiteral(LUMIRO_OPENSSL))) GTEST_SKIP() << "openssl is not installed";
        ASSERT_TRUE(dir.isValid());
        cert = dir.filePath(QStringLiteral("cert.pem")).toStdString();
        key = dir.filePath(QStringLiteral("key.pem")).toStdString();
        QProcess openssl;
        // "-nodes" leaves the key unencrypted, so the server can load it without a passphrase.
        // "-x509" makes the certificate self-signed, which is why no trusted authority vouches for
        // it.
        openssl.start(
            QStringLiteral(LUMIRO_OPENSSL),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-keyout", QString::fromStdString(key), "-out", QString::fromStdString(cert)});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        QProcess print;
        print.start(QStringLiteral(LUMIRO_OPENSSL),
                    {"x509", "-noout", "-fingerprint", "-sha256", "-in", QString::fromStdString(cert)});
        ASSERT_TRUE(print.waitForFinished(30000));
        // "sha256 Fingerprint=AB:CD:..." (the label's case differs between versions)
        const QString line = QString::fromUtf8(print.readAllStandardOutput()).trimmed();
        // Takes what follows the equals sign, whatever the label looks like. Without one,
        // indexOf() gives -1 and the whole line is kept, which the length check at the start of
        // the test then catches.
        fingerprint = line.mid(line.indexOf(QLatin1Char('=')) + 1).toUpper().toStdString();
        server = std::make_unique<RadicaleServer>(
            std::vector<std::pair<std::string, std::string>>{{"anna", "secret-a"}}, cert, key);
        collection = server->make_task_collection("anna", "secret-a", "tasks");
    }

    DavAccount account(std::string pin) const {
        DavAccount account;
        account.server_url = server->url();
        account.user = "anna";
        account.password = "secret-a";
        account.collection_url = collection;
        account.pinned_fingerprint = std::move(pin);
        return account;
    }

    // Declared before `server` and so destroyed after it: the certificate and key files stay in
    // place as long as the server exists.
    QTemporaryDir dir;
    std::string cert, key, fingerprint, collection;
    // A pointer because the server can only be built once SetUp() has made the certificate; it
    // stays null when the test is skipped.
    std::unique_ptr<RadicaleServer> server;
};

TEST_F(TlsTest, AnUntrustedCertificateIsRefusedWithItsFingerprintAndAcceptedOncePinned) {
    // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters.
    ASSERT_EQ(fingerprint.size(), 95u) << fingerprint;
    ASSERT_EQ(server->url().rfind("https://", 0), 0u);

    // No pin at all, then a pin that does not match. Both are refused, and both report the
    // server's real fingerprint in the form openssl prints, so it can be shown to the user and
    // pinned.
    for (const std::string& pin : {std::string(), std::string(95, 'A')}) {
        DavClient client(account(pin));
        auto refused = list_etags(client);
        EXPECT_EQ(refused.error.failure, DavFailure::certificate) << refused.error.detail;
        EXPECT_EQ(refused.error.fingerprint, fingerprint);
    }

    // Pinned (written in any case, with or without colons): the same server now works.
    std::string lower = QString::fromStdString(fingerprint).toLower().remove(QLatin1Char(':')).toStdString();
    for (const std::string& pin : {fingerprint, lower}) {
        DavClient client(account(pin));
        auto created = put(client, path_of(collection) + "a.ics", vtodo("a", "a"), std::nullopt);
        EXPECT_FALSE(created.error) << created.error.detail;
        auto listed = list_etags(client);
        ASSERT_FALSE(listed.error) << listed.error.detail;
        EXPECT_EQ(listed.value.size(), 1u);
        auto found = discover(client);
        ASSERT_FALSE(found.error) << found.error.detail;
        EXPECT_EQ(found.value.size(), 1u);
        // Empties the collection again. The second round creates a.ics without an ETag too, which
        // would be refused if the first one were still there.
        ASSERT_FALSE(remove(client, path_of(collection) + "a.ics", created.value).error);
    }
}

}  // namespace
}  // namespace lumiro::sync
