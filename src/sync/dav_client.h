#pragma once
// Qt Core + Qt Network only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/records.h"
#include "sync/dav_xml.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace lumiro::sync {

enum class DavFailure {
    none,
    network,           // refused, dropped, DNS, TLS handshake other than the certificate
    timeout,           // silent for DavAccount::timeout_ms, or not done by a deadline (request or sync)
    server,            // 5xx
    auth,              // 401 (and 403 on the principal/collection)
    precondition,      // 412: the If-Match / If-None-Match did not hold
    not_found,         // 404 / 410 on a single resource
    token_invalid,     // sync-collection refused our token (valid-sync-token precondition): start from empty
    unsupported,       // the collection does not offer sync-collection
    redirect_refused,  // a redirect to another host, port or scheme
    insecure_url,      // plain http:// to a host that is not a loopback address
    certificate,       // TLS verification failed and the fingerprint is not the pinned one
    too_large,         // an answer or one entry of it outgrew its bound (stop reading at once)
    malformed,         // an XML answer that cannot be read, or one missing what it must hold
    http_other,        // any other unexpected status
    outside_collection,  // a write to an href outside the collection: never sent
};

// The enumerator's name ("precondition"), for logs and test output.
const char* failure_name(DavFailure failure);

// What kind of `network` failure it was, so the user is told where to look.
enum class DavNetworkCause {
    other,
    refused,         // nothing listens at that host and port
    host_not_found,  // the name does not resolve
    bad_address,     // the URL is not one a request can go to
};

struct DavError {
    DavFailure failure = DavFailure::none;
    int http_status = 0;
    std::string detail;       // English, for the log; never holds the password
    std::string fingerprint;  // with `certificate`: SHA-256 of the server's certificate, "AB:CD:..."
    DavNetworkCause cause = DavNetworkCause::other;  // with `network`
    explicit operator bool() const { return failure != DavFailure::none; }
};

struct DavAccount {
    std::string server_url;  // e.g. "https://dav.example.org/" or "http://127.0.0.1:5232/"
    std::string user;
    std::string password;
    std::string collection_url;      // absolute URL of the task collection (from discover(), or typed)
    std::string pinned_fingerprint;  // a self-signed certificate the user accepted, "AB:CD:..."; empty: none
    int timeout_ms = 30000;          // silence allowed between two pieces of an answer
    // However the server trickles, one request ends by this (redirects included), and a whole
    // sync by the other; what the server confirmed until then is kept.
    int request_deadline_ms = 180000;
    int sync_deadline_ms = 30 * 60 * 1000;
    // An answer that is not a listing (multiget, errors, PUT), and one entry of a listing. A listing
    // as a whole grows with the collection: it is bounded by its entries (MultistatusLimits).
    std::size_t max_response_bytes = 8u << 20;
    std::size_t max_entries = 300000;
};

struct DavCollection {
    std::string url;  // absolute
    std::string display_name;
    bool supports_vtodo = false;
};

struct DavResource {
    std::string href;  // absolute path as the server names it ("/user/tasks/abc.ics"), decoded
    std::string etag;  // as the server sends it, quotes included; empty when none or not an entity-tag
    std::string data;  // calendar-data; empty when not asked for
};

struct DavChanges {
    std::string sync_token;
    std::vector<DavResource> changed;  // href + etag, no data
    std::vector<std::string> removed;  // hrefs
};

class DavClient : public QObject {
    Q_OBJECT
public:
    explicit DavClient(DavAccount account, QObject* parent = nullptr);
    ~DavClient() override;
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    template <typename T>
    using Done = std::function<void(const DavError&, T)>;

    const DavAccount& account() const;
    void set_password(std::string password);

    // All asynchronous on the calling thread's event loop; `done` is called exactly once, later
    // (never from inside the call), also on failure (then with a default T).
    // PROPFIND current-user-principal -> calendar-home-set -> Depth 1 listing with
    // supported-calendar-component-set; every calendar collection, supports_vtodo set.
    // A server address that does not answer as a DAV root is tried once more at the
    // same origin's /.well-known/caldav.
    void discover(Done<std::vector<DavCollection>> done);
    // REPORT sync-collection on collection_url (sync-level 1); an empty token asks for everything.
    // An answer the server truncated (507 on the collection) is continued with the token it gave,
    // and the pages come back merged as one.
    void sync_collection(const std::string& token, Done<DavChanges> done);
    // PROPFIND Depth 0 of the collection's getctag, which changes whenever anything in the
    // collection does: the cheapest question a server answers. Empty when it offers none.
    void collection_tag(Done<std::string> done);
    // REPORT calendar-query (VCALENDAR/VTODO) with getetag only: every resource's href and etag
    // (empty when the server gave none).
    void list_etags(Done<std::vector<DavResource>> done);
    // REPORT calendar-multiget with getetag + calendar-data, in batches (the client picks the size so
    // one answer stays well inside the limit); resources the server reports missing are left out.
    void fetch(const std::vector<std::string>& hrefs, Done<std::vector<DavResource>> done);
    // PUT text/calendar. With if_match: "If-Match: <etag>"; without: "If-None-Match: *" (create only).
    // An if_match that is weak or no entity-tag cannot name a version: nothing is sent and the
    // answer is `precondition`, as if the server had refused, so the caller reads the server's copy
    // first and never overwrites it blindly.
    // Gives the new ETag from the answer's header, or empty when the server sent none (or a bad one).
    void put(const std::string& href, const std::string& ics, const std::optional<std::string>& if_match,
             Done<std::string> done);
    // DELETE with "If-Match: <etag>"; a resource already gone (404/410) counts as success. An empty
    // etag deletes unconditionally; a weak or bad one is `precondition`, unsent, as for put().
    void remove(const std::string& href, const std::string& etag, Done<bool> done);
    // Requests sent since construction (the idle sync is one request).
    int requests_sent() const;
    // The hrefs the listings and fetches refused (outside the collection, unreadable), with the
    // reason, since the last call; they were never passed on.
    std::vector<SyncSkipped> take_refused();
    // Ends every request in flight now with `why`; each answers once, as always.
    void abort_all(const DavError& why);

    // How many hrefs one calendar-multiget asks for; a batch whose answer outgrows
    // max_response_bytes is split in halves and asked again.
    static constexpr std::size_t fetch_batch_size = 100;

private:
    // One HTTP exchange as the operations see it, after redirects.
    struct Answer {
        int status = 0;
        QByteArray body;  // empty for a 207 read as a multistatus
        std::optional<DavMultistatus> multistatus;
        QByteArray etag;  // the ETag header, empty when none
        QUrl url;         // the URL that answered
    };
    struct Request {
        QByteArray method;
        QUrl url;
        QByteArray body;
        QByteArray content_type;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // A 207 answer that lists the collection: read as it arrives, no bound on its whole size.
        bool listing = false;
    };

    struct Exchange;
    // Sends `request` (following redirects that stay on the same scheme, host and port) and calls
    // `answered` once, queued, with either a transport failure or the server's answer. Statuses are
    // left to the caller, except that 401 always becomes `auth`.
    void send(Request request, std::function<void(const DavError&, Answer)> answered);
    void start(const std::shared_ptr<Exchange>& exchange);
    void finish(const std::shared_ptr<Exchange>& exchange);
    // A 207 goes to a multistatus reader as it arrives, anything else into the body.
    void choose_sink(Exchange& exchange, QNetworkReply& reply);
    DavError take_in(Exchange& exchange, QNetworkReply& reply);
    void conclude(const std::shared_ptr<Exchange>& exchange, const DavError& error, Answer answer);
    // Calls `fn` from the event loop, and only while this client lives.
    void later(std::function<void()> fn);
    // Where a write to the stored href goes, or the refusal when that is outside the collection.
    std::optional<QUrl> member_url(const std::string& href, DavError& refused) const;
    QUrl collection_url() const;
    // The collection's member named by a listing's response; refused ones are remembered.
    std::optional<std::string> accept(const DavResponse& response);
    void discover_root(const QUrl& root, std::optional<DavError> first_failure,
                       std::shared_ptr<Done<std::vector<DavCollection>>> done);
    void discover_principal(const QUrl& principal, std::shared_ptr<Done<std::vector<DavCollection>>> done);
    void discover_home(const QUrl& home, std::shared_ptr<Done<std::vector<DavCollection>>> done);
    struct Paging;
    void sync_page(const std::string& token, std::shared_ptr<Paging> paging, int page,
                   std::shared_ptr<Done<DavChanges>> done);
    void fetch_batches(std::shared_ptr<std::vector<std::vector<std::string>>> batches,
                       std::shared_ptr<std::vector<DavResource>> found,
                       std::shared_ptr<Done<std::vector<DavResource>>> done);

    DavAccount account_;
    QNetworkAccessManager* network_;
    int requests_sent_ = 0;
    std::vector<SyncSkipped> refused_;
    std::vector<std::weak_ptr<Exchange>> live_;
};

}  // namespace lumiro::sync
