/*
 * Speaks CalDAV for one account: finds its calendars, lists, syncs and fetches their members, and
 * writes or deletes single resources. An operation builds a Request and gives it to send; start
 * puts it on the wire, take_in reads the answer, finish judges it and conclude queues the
 * callback. An answer with status 207 is parsed while it arrives, other bodies are gathered for
 * the error checks. Hrefs of members, whether stored or sent by the server, are checked against
 * the collection's URL before use. Timeouts, size caps and redirects are handled below the
 * operations, which see only an error or an Answer.
 */
#include "sync/dav_client.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "sync/dav_href.h"
#include "sync/dav_xml.h"

namespace lumiro::sync {

namespace {

// What QNetworkReply may hold unread before it stops reading from the socket; with the
// reads in readyRead this bounds an answer's memory to the cap plus this much.
constexpr qint64 read_buffer_bytes = qint64{64} * 1024;
// Counted over the whole exchange: five redirects are followed and the sixth ends it as
// redirect_refused.
constexpr int max_redirects = 5;
// Pages of a truncated sync-collection answer followed before giving what was gathered.
constexpr int max_sync_pages = 50;

bool is_loopback_host(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Where a request may go: https anywhere, plain http only on this machine.
DavError check_url(const QUrl& url) {
    // A returned DavError that tests false means the URL may be used. An empty or relative address
    // has no host and stops here, so it is reported as bad_address and not as a matter of the
    // scheme.
    if (!url.isValid() || url.host().isEmpty()) {
        return {.failure = DavFailure::network,
                .http_status = 0,
                .detail = "not a usable URL",
                .fingerprint = {},
                .cause = DavNetworkCause::bad_address};
    }
    // QUrl keeps schemes in lower case, so an exact comparison also covers an address typed as
    // "HTTPS".
    if (url.scheme() == QLatin1String("https")) return {};
    if (url.scheme() == QLatin1String("http")) {
        if (is_loopback_host(url.host())) return {};
        return {.failure = DavFailure::insecure_url,
                .http_status = 0,
                .detail = "plain http to " + url.host().toStdString() + " is refused; use https",
                .fingerprint = {}};
    }
    return {.failure = DavFailure::network,
            .http_status = 0,
            .detail = "not an http(s) URL: " + url.scheme().toStdString(),
            .fingerprint = {},
            .cause = DavNetworkCause::bad_address};
}

// A name or password written into an address is dropped; the credentials sent are those of the
// account, in the header that start builds.
QUrl without_user_info(QUrl url) {
    url.setUserInfo(QString());
    return url;
}

// Gives upper-case pairs joined by colons, in the style of "AB:CD". A null certificate gives an
// empty string, which the sslErrors handler refuses to compare with a pin.
std::string fingerprint_of(const QSslCertificate& certificate) {
    if (certificate.isNull()) return {};
    return certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
}

// Only the hex digits count, so "ab cd", "AB:CD" and "abcd" name the same certificate.
std::string hex_digits(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7f can
        // be.
        if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(c));
    }
    return out;
}

// Strips all closing slashes but keeps a lone "/", so the root stays a path: "/cal/work//" gives
// "/cal/work" and "/" stays as it is.
std::string trimmed_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool same_path(const std::string& a, const std::string& b) {
    return trimmed_slash(a) == trimmed_slash(b);
}

QUrl as_directory(QUrl url) {
    // Resolving a relative path drops what follows the base's last slash: "x" against "/dav/al"
    // gives "/dav/x", against "/dav/al/" it gives "/dav/al/x". The path is handled in encoded form
    // so that an escaped slash inside a name is not turned into a separator.
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) url.setPath(path + QLatin1Char('/'), QUrl::StrictMode);
    return url;
}

QUrl resolved_path(const QUrl& base, const std::string& path) {
    QUrl relative;
    // The path is taken as decoded text, so a percent sign stands for itself and is encoded once;
    // an already encoded path would be encoded twice. Only a path is set, so scheme, host and port
    // come from the base whatever the server wrote.
    relative.setPath(QString::fromStdString(path), QUrl::DecodedMode);
    return base.resolved(relative);
}

DavError make_error(DavFailure failure, int status, std::string detail) {
    return {.failure = failure,
            .http_status = status,
            .detail = std::move(detail),
            .fingerprint = {},
            .cause = DavNetworkCause::other};
}

DavError connection_error(const QNetworkReply& reply) {
    // The status stays 0 because there is no complete answer behind these errors. A timeout
    // noticed by Qt gets the same failure as one from our own timers, and refused and
    // host_not_found keep their cause so that callers can tell them apart.
    const std::string detail = reply.errorString().toStdString();
    switch (reply.error()) {
        case QNetworkReply::TimeoutError:
            return make_error(DavFailure::timeout, 0, detail);
        case QNetworkReply::ConnectionRefusedError: {
            DavError error = make_error(DavFailure::network, 0, detail);
            error.cause = DavNetworkCause::refused;
            return error;
        }
        case QNetworkReply::HostNotFoundError: {
            DavError error = make_error(DavFailure::network, 0, detail);
            error.cause = DavNetworkCause::host_not_found;
            return error;
        }
        default:
            return make_error(DavFailure::network, 0, detail);
    }
}

// The failure for a status the operation did not expect.
DavError status_error(int status, const QByteArray& body, const std::string& what) {
    // Statuses without a branch below, such as 400 or 409, keep this value. Callers come here only
    // after ruling out the statuses they accept.
    DavFailure failure = DavFailure::http_other;
    if (status == 401) {
        failure = DavFailure::auth;
    } else if (status == 403) {
        // A 403 carrying a DAV:error names a precondition of the request, not a refusal of the user.
        failure =
            names_dav_condition(body, QStringLiteral("error")) ? DavFailure::http_other : DavFailure::auth;
    } else if (status == 412) {
        failure = DavFailure::precondition;
    } else if (status == 404 || status == 410) {
        failure = DavFailure::not_found;
    } else if (status >= 500 && status < 600) {
        failure = DavFailure::server;
    }
    return make_error(failure, status, what + " answered HTTP " + std::to_string(status));
}

bool success(int status) {
    return status >= 200 && status < 300;
}

}  // namespace

const char* failure_name(DavFailure failure) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when one is added; a value outside the enumeration falls through to "unknown".
    switch (failure) {
        case DavFailure::none:
            return "none";
        case DavFailure::network:
            return "network";
        case DavFailure::timeout:
            return "timeout";
        case DavFailure::server:
            return "server";
        case DavFailure::auth:
            return "auth";
        case DavFailure::precondition:
            return "precondition";
        case DavFailure::not_found:
            return "not_found";
        case DavFailure::token_invalid:
            return "token_invalid";
        case DavFailure::unsupported:
            return "unsupported";
        case DavFailure::redirect_refused:
            return "redirect_refused";
        case DavFailure::insecure_url:
            return "insecure_url";
        case DavFailure::certificate:
            return "certificate";
        case DavFailure::too_large:
            return "too_large";
        case DavFailure::malformed:
            return "malformed";
        case DavFailure::http_other:
            return "http_other";
        case DavFailure::outside_collection:
            return "outside_collection";
    }
    return "unknown";
}

// One request from send to conclude. A redirect gets a new reply, timer, body and reader, while
// the request, the callback, the deadline, the redirect count and any failure carry over. The
// handlers on the reply and on the deadline share ownership, and live_ holds only weak pointers,
// so the exchange dies once those objects are gone.
struct DavClient::Exchange {
    Request request;
    std::function<void(const DavError&, Answer)> answered;
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> timer;     // the current reply's; stopped with it, so it cannot stop a redirect's
    QPointer<QTimer> deadline;  // the whole request's, redirects included
    QByteArray body;
    std::unique_ptr<MultistatusReader> reader;  // a 207 read as it arrives
    std::size_t bytes_seen = 0;
    // Needed beside reader: a null reader means "status not known yet" before the choice and
    // "gather the body" after it.
    bool sink_chosen = false;
    int redirects = 0;
    DavError failure;  // set when we stop the exchange ourselves (timeout, size, certificate)
    bool concluded = false;
};

DavClient::DavClient(DavAccount account, QObject* parent)
    : QObject(parent), account_(std::move(account)), network_(new QNetworkAccessManager(this)) {
    // Redirects are ours to judge, and nothing may be cached between accounts.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Without a jar, cookies from one answer are not kept for the next request.
    network_->setCookieJar(nullptr);
}

DavClient::~DavClient() {
    // Nothing may call back into a client that is going away.
    const auto replies = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        // Must come before abort, which emits finished at once and would run finish on a client
        // already being destroyed. Operations still open at this point end without their callback
        // being called.
        reply->disconnect(this);
        reply->abort();
    }
}

const DavAccount& DavClient::account() const {
    return account_;
}

void DavClient::set_password(std::string password) {
    // Read again by start for each reply, so the new password applies from the next request or
    // redirect on; a request already on the wire keeps the old one.
    account_.password = std::move(password);
}

int DavClient::requests_sent() const {
    // Counts replies, not operations: a request redirected twice adds 3, and one refused by
    // check_url adds nothing.
    return requests_sent_;
}

void DavClient::later(std::function<void()> fn) {
    // The function runs from the event loop after the current call has returned, so a callback
    // does not run inside a reply's signal or before the public method has returned. Work still
    // queued when the client is destroyed is dropped with it.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

QUrl DavClient::collection_url() const {
    // The closing slash is for judging hrefs and building member URLs. The PROPFIND and REPORT
    // requests on the collection use the account's address without adding one.
    return as_directory(without_user_info(QUrl(QString::fromStdString(account_.collection_url))));
}

// Turns a stored href into the URL for a PUT or DELETE. `refused` is written only when nothing is
// returned, so callers read it only in that case.
std::optional<QUrl> DavClient::member_url(const std::string& href, DavError& refused) const {
    const QUrl collection = collection_url();
    if (DavError unusable = check_url(collection)) {
        refused = unusable;
        return std::nullopt;
    }
    const HrefCheck check = check_stored_href(collection, href);
    if (check.kind != HrefCheck::Kind::member) {
        refused =
            make_error(DavFailure::outside_collection, 0,
                       check.kind == HrefCheck::Kind::collection ? "the collection itself" : check.reason);
        return std::nullopt;
    }
    QUrl url = collection;
    // Only the path is replaced, so the request goes to the collection's own scheme, host and
    // port, whatever the stored href held.
    url.setPath(QString::fromStdString(check.path), QUrl::DecodedMode);
    return url;
}

// There are three outcomes: a member gives its path, the collection itself gives nothing and
// leaves no trace, and a refused href gives nothing but is noted for take_refused.
std::optional<std::string> DavClient::accept(const DavResponse& response) {
    const HrefCheck check = check_href(collection_url(), response.href_text);
    if (check.kind == HrefCheck::Kind::member) return check.path;
    if (check.kind == HrefCheck::Kind::refused) {
        // The name as the server wrote it, made harmless for a log line.
        QString shown = response.href_text.left(200);
        for (QChar& c : shown) {
            // Covers the control characters below 0x20 and from 0x7f to 0x9f, so "a", a line break
            // and "b" become "a?b" and the name stays on one line. It was cut to 200 units before.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) c = QChar(u'?');
        }
        refused_.push_back({shown.toStdString(), "refused: " + check.reason});
    }
    return std::nullopt;
}

std::vector<SyncSkipped> DavClient::take_refused() {
    // Hands the list over and leaves it empty, so a refusal is given out once. Until then refusals
    // from several operations pile up in the same list.
    return std::exchange(refused_, {});
}

void DavClient::abort_all(const DavError& why) {
    for (const std::weak_ptr<Exchange>& weak : live_) {
        const std::shared_ptr<Exchange> exchange = weak.lock();
        if (!exchange || exchange->concluded || exchange->failure) continue;
        // The failure must be set before the abort: abort runs finish at once, and without it
        // finish would report a plain cancelled connection. An exchange that has already failed
        // keeps its first reason. The callbacks are queued by conclude, so none of them can change
        // live_ during this loop.
        exchange->failure = why;
        if (exchange->reply) exchange->reply->abort();
    }
}

// Calls `answered` once, from the event loop, for failures and answers alike, unless the client is
// destroyed first. The URL is checked here for the first hop; finish holds redirects to the same
// origin.
void DavClient::send(Request request, std::function<void(const DavError&, Answer)> answered) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    exchange->request.url = without_user_info(exchange->request.url);
    exchange->answered = std::move(answered);
    if (DavError refused = check_url(exchange->request.url)) {
        conclude(exchange, refused, {});
        return;
    }
    // Ended exchanges are dropped here, which keeps live_ from growing with the number of
    // requests.
    std::erase_if(live_, [](const std::weak_ptr<Exchange>& weak) { return weak.expired(); });
    live_.push_back(exchange);
    // A server that trickles its answer never falls silent long enough for the other timer.
    auto* deadline = new QTimer(this);
    exchange->deadline = deadline;
    deadline->setSingleShot(true);
    // The handler shares ownership of the exchange, so the deadline keeps it alive until conclude
    // disposes of the timer. It records the reason and aborts; the report itself comes from
    // finish.
    connect(deadline, &QTimer::timeout, this, [exchange, ms = account_.request_deadline_ms] {
        if (exchange->failure || exchange->concluded) return;
        exchange->failure = make_error(
            DavFailure::timeout, 0,
            "the answer was not complete within the deadline of " + std::to_string(ms / 1000) + " s");
        if (exchange->reply) exchange->reply->abort();
    });
    // Started once, before the first reply, and not restarted by progress or redirects. A setting
    // of zero or less becomes 1 ms, so it does not mean "no limit".
    deadline->start(std::max(1, account_.request_deadline_ms));
    start(exchange);
}

// Sends one hop. send calls it first and finish calls it again for each redirect, so what belongs
// to a single reply is reset here, and the deadline and the redirect count are left alone.
void DavClient::start(const std::shared_ptr<Exchange>& exchange) {
    const Request& wanted = exchange->request;
    QNetworkRequest request(wanted.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Credentials go in our own header; QNetworkAccessManager must not offer cached ones or ask.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The header goes out with the first request, without waiting for a 401 challenge. It is left
    // off only when both user and password are empty. A colon in the password does no harm, as
    // Basic authentication splits at the first one.
    if (!account_.user.empty() || !account_.password.empty()) {
        const QByteArray pair = QByteArray::fromStdString(account_.user + ":" + account_.password);
        request.setRawHeader("Authorization", "Basic " + pair.toBase64());
    }
    request.setRawHeader("User-Agent", "Lumiro");
    if (!wanted.content_type.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, wanted.content_type);
    // These come last, so a header of the same name set above would be replaced.
    for (const auto& [name, value] : wanted.headers) request.setRawHeader(name, value);

    // A redirect's answer may have left bytes here; without the reset they would be counted and
    // parsed as the start of the next one.
    exchange->body.clear();
    exchange->reader.reset();
    exchange->bytes_seen = 0;
    exchange->sink_chosen = false;
    QNetworkReply* reply = network_->sendCustomRequest(request, wanted.method, wanted.body);
    ++requests_sent_;
    exchange->reply = reply;
    reply->setReadBufferSize(read_buffer_bytes);

    // As a child of the reply it is deleted with it. It measures silence, not the total time: with
    // 10 s allowed, an answer bringing some bytes every 5 s goes on until the deadline ends it.
    auto* timer = new QTimer(reply);
    exchange->timer = timer;
    timer->setSingleShot(true);
    timer->setInterval(std::max(1, account_.timeout_ms));

    const std::size_t cap = account_.max_response_bytes;
    // The first failure wins, and the abort then leads to finish, which reports it. The checks
    // keep a late signal from overwriting the reason or aborting an exchange that is already over.
    const auto stop = [exchange](DavError failure) {
        if (exchange->failure || exchange->concluded) return;
        exchange->failure = std::move(failure);
        if (exchange->reply) exchange->reply->abort();
    };
    const auto too_large = [stop, cap](qint64 bytes) {
        stop(make_error(
            DavFailure::too_large, 0,
            "the answer outgrew " + std::to_string(cap) + " bytes (" + std::to_string(bytes) + " seen)"));
    };

    connect(timer, &QTimer::timeout, this, [stop, ms = account_.timeout_ms] {
        stop(make_error(DavFailure::timeout, 0, "no answer within " + std::to_string(ms) + " ms"));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, exchange, reply, too_large, cap] {
        choose_sink(*exchange, *reply);
        // A listing parsed on arrival is not held as a whole, so its announced length is no ground
        // to refuse it; the reader's limits bound it instead. Any answer that is not a 207 goes on
        // to the length check, even if a listing was asked for.
        if (exchange->reader && exchange->request.listing) return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized answer before its body is read. A length may be missing, as in a
        // chunked answer, and then only the count in take_in applies.
        if (length.isValid() && length.toULongLong() > cap) too_large(length.toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, exchange, reply, timer, stop] {
        if (exchange->failure) return;
        timer->start();
        if (DavError failure = take_in(*exchange, *reply)) stop(std::move(failure));
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [timer](qint64, qint64) { timer->start(); });
    // Bytes going out count as life too, so a long PUT is not ended as silent while its body is
    // still being sent.
    connect(reply, &QNetworkReply::uploadProgress, this, [timer](qint64, qint64) { timer->start(); });
    connect(reply, &QNetworkReply::sslErrors, this, [this, exchange, reply](const QList<QSslError>& errors) {
        QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
        for (const QSslError& error : errors) {
            // The configuration may not hold the peer's certificate yet; the first error that
            // carries one then supplies it.
            if (certificate.isNull()) certificate = error.certificate();
        }
        const std::string fingerprint = fingerprint_of(certificate);
        // Both must be non-empty, since two empty strings would otherwise count as a match. This
        // runs only when the ordinary check has reported errors, and a matching pin then accepts
        // them whatever they are, expiry or host name included.
        if (!fingerprint.empty() && !account_.pinned_fingerprint.empty() &&
            hex_digits(fingerprint) == hex_digits(account_.pinned_fingerprint)) {
            reply->ignoreSslErrors(errors);
            return;
        }
        // Not ignoring the errors ends the handshake; `finished` then reports this.
        std::string detail = "the server's certificate is not trusted";
        if (!errors.isEmpty()) detail += ": " + errors.first().errorString().toStdString();
        if (!exchange->failure) {
            // The fingerprint goes along with the failure, so the caller has the very value that a
            // pin is compared with.
            exchange->failure = {.failure = DavFailure::certificate,
                                 .http_status = 0,
                                 .detail = std::move(detail),
                                 .fingerprint = fingerprint};
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, exchange] { finish(exchange); });
    timer->start();
}

// The order of the checks matters. Our own failure comes first because an abort also looks like a
// connection error; then come connection errors, then the bytes still unread, and only a complete
// answer is judged by its status.
void DavClient::finish(const std::shared_ptr<Exchange>& exchange) {
    QNetworkReply* reply = exchange->reply;
    if (!reply || exchange->concluded) return;
    reply->deleteLater();
    // Together with the check above this makes a second call for the same reply do nothing; on a
    // redirect, start puts the new reply here.
    exchange->reply = nullptr;
    if (exchange->timer) exchange->timer->stop();
    if (exchange->failure) {
        conclude(exchange, exchange->failure, {});
        return;
    }
    // Below 200 the codes are the connection's (refused, dropped, TLS, proxy), even when a status
    // line had already arrived: what was read is not the whole answer.
    const int code = reply->error();
    // Qt reports HTTP failures with higher codes, for example 203 for a 404 and 401 for a 500, so
    // those pass on to be judged by status.
    if (code > 0 && code < 200) {
        conclude(exchange, connection_error(*reply), {});
        return;
    }
    // The last bytes may not have been read by readyRead. This also chooses a sink for an answer
    // that has no body.
    if (DavError failure = take_in(*exchange, *reply)) {
        conclude(exchange, failure, {});
        return;
    }

    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status_attribute.isValid()) {
        conclude(exchange, make_error(DavFailure::network, 0, reply->errorString().toStdString()), {});
        return;
    }
    const int status = status_attribute.toInt();
    const QUrl url = reply->url();

    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty()) {
            conclude(exchange, make_error(DavFailure::http_other, status, "a redirect without a Location"),
                     {});
            return;
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(location));
        // start adds the credentials to each hop, so another origin would receive them. Staying on
        // the same scheme, host and port also means that the check made in send still holds for
        // the target.
        if (!same_origin(url, target)) {
            conclude(exchange,
                     make_error(DavFailure::redirect_refused, status,
                                "a redirect to another host, port or scheme: " +
                                    without_user_info(target).toString(QUrl::RemoveQuery).toStdString()),
                     {});
            return;
        }
        if (exchange->redirects >= max_redirects) {
            conclude(exchange, make_error(DavFailure::redirect_refused, status, "too many redirects"), {});
            return;
        }
        ++exchange->redirects;
        // Only the address changes: method, body and headers are sent again for all five codes,
        // 303 included, as a PROPFIND or REPORT turned into a GET would ask for something else.
        exchange->request.url = target;
        start(exchange);
        return;
    }
    // Handled here for all operations, so their callbacks meet a 401 as an error and not as an
    // answer with a status.
    if (status == 401) {
        conclude(exchange,
                 make_error(DavFailure::auth, status, "the server refused the user name or password"), {});
        return;
    }
    // From here on other statuses, such as 404 or 412, are delivered without an error if there is
    // nothing else wrong. Each operation must judge the status itself.
    Answer answer;
    answer.status = status;
    answer.body = std::move(exchange->body);
    if (exchange->reader) {
        answer.multistatus = exchange->reader->finish();
        if (!answer.multistatus) {
            const DavFailure kind =
                exchange->reader->over_bound() ? DavFailure::too_large : DavFailure::malformed;
            conclude(exchange, make_error(kind, status, exchange->reader->error()), {});
            return;
        }
    }
    answer.etag = reply->rawHeader("ETag");
    answer.url = url;
    conclude(exchange, {}, std::move(answer));
}

// Called when the headers arrive and again by take_in, whichever comes first with a known status.
// Only a 207 gets a reader; other bodies are gathered, as status_error and sync_page look for DAV
// conditions in them.
void DavClient::choose_sink(Exchange& exchange, QNetworkReply& reply) {
    if (exchange.sink_chosen) return;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    exchange.sink_chosen = true;
    if (status.toInt() != 207) return;
    MultistatusLimits limits;
    limits.max_entries = account_.max_entries;
    limits.max_entry_chars = account_.max_response_bytes;
    exchange.reader = std::make_unique<MultistatusReader>(limits);
}

// Returns the failure without aborting, because it has two callers: readyRead aborts through stop,
// while finish has a reply that is already over and concludes directly.
DavError DavClient::take_in(Exchange& exchange, QNetworkReply& reply) {
    choose_sink(exchange, reply);
    const std::size_t cap = account_.max_response_bytes;
    // Only a 207 to a request marked as a listing escapes the total cap. The 207 answers to fetch
    // are parsed on arrival too, but are still counted.
    const bool bounded = !exchange.reader || !exchange.request.listing;
    // Read no more than one byte past the cap: enough to know it was passed.
    while (reply.bytesAvailable() > 0) {
        // With a cap of 100 and 90 bytes seen, up to 11 are asked for: getting 10 gives exactly
        // 100 and passes, getting 11 gives 101 and fails.
        const qint64 room = bounded ? static_cast<qint64>(cap) - static_cast<qint64>(exchange.bytes_seen) + 1
                                    : read_buffer_bytes;
        const QByteArray piece = reply.read(std::clamp<qint64>(room, 1, read_buffer_bytes));
        // A read that gives nothing would otherwise repeat for as long as bytes are reported as
        // available.
        if (piece.isEmpty()) break;
        exchange.bytes_seen += static_cast<std::size_t>(piece.size());
        if (bounded && exchange.bytes_seen > cap) {
            return make_error(DavFailure::too_large, 0,
                              "the answer outgrew " + std::to_string(cap) + " bytes (" +
                                  std::to_string(exchange.bytes_seen) + " seen)");
        }
        if (!exchange.reader) {
            exchange.body += piece;
        } else if (!exchange.reader->feed(piece)) {
            return make_error(exchange.reader->over_bound() ? DavFailure::too_large : DavFailure::malformed,
                              207, exchange.reader->error());
        }
    }
    return {};
}

void DavClient::conclude(const std::shared_ptr<Exchange>& exchange, const DavError& error, Answer answer) {
    if (exchange->concluded) return;
    exchange->concluded = true;
    // Deleted later, not at once, because this may run inside the timer's own timeout signal: the
    // deadline aborts the reply, which leads through finish to here. Its deletion also releases
    // the handler's share in the exchange.
    if (exchange->deadline) exchange->deadline->deleteLater();
    auto answered = std::move(exchange->answered);
    later([answered = std::move(answered), error, answer = std::move(answer)] { answered(error, answer); });
}

namespace {

// The multistatus of a 207 answer, or the failure to report.
template <typename A>
std::optional<DavMultistatus> read_207(A& answer, const std::string& what, DavError& error) {
    // Takes the multistatus out of the answer, so it can be called once for each. A 200 with a web
    // page becomes malformed, a 404 becomes not_found; discover_root relies on that difference
    // from network failures to decide on its second try.
    const int status = answer.status;
    if (status != 207 || !answer.multistatus) {
        error = success(status)
                    ? make_error(DavFailure::malformed, status,
                                 what + " gave HTTP " + std::to_string(status) + ", not a multistatus")
                    : status_error(status, answer.body, what);
        return std::nullopt;
    }
    return std::move(answer.multistatus);
}

}  // namespace

void DavClient::discover(Done<std::vector<DavCollection>> done) {
    // Discovery is a chain of root, principal and home. The callback is shared along it, so that
    // whichever step ends the chain can call it.
    auto shared_done = std::make_shared<Done<std::vector<DavCollection>>>(std::move(done));
    const QUrl server = as_directory(without_user_info(QUrl(QString::fromStdString(account_.server_url))));
    discover_root(server, std::nullopt, shared_done);
}

// first_failure also marks the second try: it is empty for the address given and set for the
// well-known one, which keeps the method from trying a third time.
void DavClient::discover_root(const QUrl& root, std::optional<DavError> first_failure,
                              std::shared_ptr<Done<std::vector<DavCollection>>> done) {
    Request request{.method = "PROPFIND",
                    .url = root,
                    .body = current_user_principal_body(),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "0"}},
                    .listing = true};
    send(std::move(request), [this, root, first_failure = std::move(first_failure), done = std::move(done)](
                                 const DavError& error, Answer answer) {
        DavError failure = error;
        std::optional<DavMultistatus> multistatus;
        if (!failure) multistatus = read_207(answer, "the server's PROPFIND", failure);
        if (!multistatus) {
            // The address given may be the site rather than its DAV root: ask the
            // well-known address of the same origin (RFC 6764), once, unless the
            // connection or the account itself is the trouble.
            // A 403 there may only mean the path is not the user's.
            const bool worth_asking = failure.failure == DavFailure::not_found ||
                                      failure.failure == DavFailure::malformed ||
                                      failure.failure == DavFailure::http_other || failure.http_status == 403;
            if (!first_failure && worth_asking) {
                QUrl well_known = root;
                well_known.setPath(QStringLiteral("/.well-known/caldav"));
                return discover_root(well_known, failure, done);
            }
            // The failure of the address the account gave is preferred: if that answered 404 and
            // the well-known one 401, the caller gets not_found.
            return (*done)(first_failure.value_or(failure), {});
        }
        // Paths in the answer are the answering URL's, after any redirect.
        const QUrl base = as_directory(answer.url.isValid() ? answer.url : root);
        for (const DavResponse& response : multistatus->responses) {
            if (response.current_user_principal && !response.current_user_principal->empty()) {
                return discover_principal(resolved_path(base, *response.current_user_principal), done);
            }
        }
        // Without current-user-principal, the usual layout: the user's folder under the server's.
        QUrl principal = resolved_path(base, account_.user + "/");
        // For the user "al" and an answer from "/dav/" this asks "/dav/al/".
        discover_principal(principal, done);
    });
}

void DavClient::discover_principal(const QUrl& principal,
                                   std::shared_ptr<Done<std::vector<DavCollection>>> done) {
    Request request{.method = "PROPFIND",
                    .url = principal,
                    .body = calendar_home_set_body(),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "0"}},
                    .listing = true};
    send(std::move(request), [this, principal, done = std::move(done)](const DavError& error, Answer answer) {
        if (error) return (*done)(error, {});
        DavError failure;
        auto multistatus = read_207(answer, "the principal's PROPFIND", failure);
        if (!multistatus) return (*done)(failure, {});
        for (const DavResponse& response : multistatus->responses) {
            // The first non-empty home is used and any further ones are not looked at.
            if (response.calendar_home_set && !response.calendar_home_set->empty()) {
                return discover_home(as_directory(resolved_path(principal, *response.calendar_home_set)),
                                     done);
            }
        }
        // A principal without a calendar home keeps its calendars itself.
        discover_home(as_directory(principal), done);
    });
}

void DavClient::discover_home(const QUrl& home, std::shared_ptr<Done<std::vector<DavCollection>>> done) {
    Request request{.method = "PROPFIND",
                    .url = home,
                    .body = calendar_listing_body(),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "1"}},
                    .listing = true};
    send(std::move(request), [home, done = std::move(done)](const DavError& error, Answer answer) {
        if (error) return (*done)(error, {});
        DavError failure;
        auto multistatus = read_207(answer, "the calendar home's PROPFIND", failure);
        if (!multistatus) return (*done)(failure, {});
        const std::string home_path = decoded_path(home.path(QUrl::FullyEncoded));
        std::vector<DavCollection> collections;
        for (const DavResponse& response : multistatus->responses) {
            // A Depth 1 answer also lists the home itself, which is skipped here. Closing slashes
            // are ignored in the comparison, as servers may write the path either way.
            if (!response.is_calendar || same_path(response.href, home_path)) continue;
            if (response.status != 0 && !success(response.status)) continue;
            DavCollection collection;
            collection.url = as_directory(resolved_path(home, response.href)).toString().toStdString();
            collection.display_name = response.display_name.value_or("");
            if (collection.display_name.empty()) {
                // A calendar without a name is called after the last part of its path:
                // "/cal/work/" gives "work". The slash must go first, or the part after the last
                // one would be empty.
                const std::string path = trimmed_slash(response.href);
                collection.display_name = path.substr(path.find_last_of('/') + 1);
            }
            // No component set means the calendar takes every component.
            collection.supports_vtodo =
                !response.components || std::find(response.components->begin(), response.components->end(),
                                                  "VTODO") != response.components->end();
            collections.push_back(std::move(collection));
        }
        (*done)({}, std::move(collections));
    });
}

// The pages of one sync-collection read so far. A later page speaks of a later
// state: what it says of an href replaces what an earlier page said.
struct DavClient::Paging {
    DavChanges changes;
    // The index points into changes.removed or changes.changed according to the flag. It stays
    // valid because entries are blanked and not erased until take.
    std::unordered_map<std::string, std::pair<bool, std::size_t>> where;  // href -> (removed, index)

    // If "/c/a" was changed on page 1 and is removed on page 2, its entry in changed is blanked
    // here, removed() then lists it, and take drops the blank. An href not seen before is left
    // alone.
    void forget(const std::string& href) {
        const auto found = where.find(href);
        if (found == where.end()) return;
        const auto [removed, index] = found->second;
        if (removed) {
            changes.removed[index].clear();
        } else {
            changes.changed[index].href.clear();
        }
        where.erase(found);
    }
    void changed(std::string href, std::string etag) {
        forget(href);
        where[href] = {false, changes.changed.size()};
        // The href is moved only here, after it has served as a key, and the index was noted
        // before the list grew.
        changes.changed.push_back({.href = std::move(href), .etag = std::move(etag), .data = {}});
    }
    void removed(std::string href) {
        forget(href);
        where[href] = {true, changes.removed.size()};
        changes.removed.push_back(std::move(href));
    }
    // Call it once, at the end: erasing the blanks shifts the entries, so the indexes in `where`
    // no longer fit.
    DavChanges take() {
        std::erase_if(changes.changed, [](const DavResource& r) { return r.href.empty(); });
        std::erase_if(changes.removed, [](const std::string& href) { return href.empty(); });
        return std::move(changes);
    }
};

namespace {

// The server's ETag when it is one; anything else counts as none, so the resource is read again.
std::string checked_etag(const std::optional<std::string>& etag) {
    return etag && is_entity_tag(*etag) ? *etag : std::string();
}

}  // namespace

// The caller gets the pages merged into one result with the last token. If a later page fails, the
// changes from the earlier ones are not delivered.
void DavClient::sync_collection(const std::string& token, Done<DavChanges> done) {
    sync_page(token, std::make_shared<Paging>(), 1, std::make_shared<Done<DavChanges>>(std::move(done)));
}

void DavClient::sync_page(const std::string& token, std::shared_ptr<Paging> paging, int page,
                          std::shared_ptr<Done<DavChanges>> done) {
    const QUrl collection = without_user_info(QUrl(QString::fromStdString(account_.collection_url)));
    Request request{.method = "REPORT",
                    .url = collection,
                    .body = sync_collection_body(token),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "0"}},
                    .listing = true};
    send(std::move(request), [this, token, paging = std::move(paging), page, done = std::move(done)](
                                 const DavError& error, Answer answer) {
        if (error) return (*done)(error, {});
        const int status = answer.status;
        if (!success(status)) {
            const std::string detail = "sync-collection answered HTTP " + std::to_string(status);
            // The checks run from the most exact to the most general: a named condition first,
            // then what the status suggests. Swapping them would let the broad 4xx rule below hide
            // an unsupported report.
            if ((status == 403 || status == 409 || status == 412) &&
                names_dav_condition(answer.body, QStringLiteral("valid-sync-token"))) {
                return (*done)(make_error(DavFailure::token_invalid, status, detail), {});
            }
            if (names_dav_condition(answer.body, QStringLiteral("supported-report")) || status == 501) {
                return (*done)(make_error(DavFailure::unsupported, status, detail), {});
            }
            // Another 4xx is put down to the token if one was sent. A 400 thus gives token_invalid
            // with a token, and unsupported for the same request with an empty one.
            if (!token.empty() && status >= 400 && status < 500) {
                return (*done)(make_error(DavFailure::token_invalid, status, detail), {});
            }
            if (status == 400 || status == 405 || status == 415) {
                return (*done)(make_error(DavFailure::unsupported, status, detail), {});
            }
            return (*done)(status_error(status, answer.body, "sync-collection"), {});
        }
        DavError failure;
        auto multistatus = read_207(answer, "sync-collection", failure);
        if (!multistatus) return (*done)(failure, {});
        if (!multistatus->sync_token || multistatus->sync_token->empty()) {
            return (*done)(make_error(DavFailure::unsupported, status, "sync-collection gave no sync-token"),
                           {});
        }
        // The token goes back to the server in our next request.
        if (!is_usable_token(*multistatus->sync_token)) {
            return (*done)(
                make_error(DavFailure::unsupported, status, "sync-collection gave an unusable sync-token"),
                {});
        }
        const QUrl folder = collection_url();
        bool truncated = false;
        for (DavResponse& response : multistatus->responses) {
            // A response about the collection itself is no member; its 507 is the sign that the
            // listing was cut short.
            if (check_href(folder, response.href_text).kind == HrefCheck::Kind::collection) {
                truncated = truncated || response.status == 507;
                continue;
            }
            std::optional<std::string> href = accept(response);
            if (!href) continue;
            // A 404 or 410 means the member is gone; no status or a 2xx means it is new or
            // changed. With any other status it goes into neither list.
            if (response.status == 404 || response.status == 410) {
                paging->removed(std::move(*href));
            } else if (response.status == 0 || success(response.status)) {
                paging->changed(std::move(*href), checked_etag(response.etag));
            }
        }
        paging->changes.sync_token = *multistatus->sync_token;
        // The server cut the answer short (507 on the collection): the rest follows from its new token.
        if (truncated && page < max_sync_pages && paging->changes.sync_token != token) {
            // A token equal to the one just sent would bring the same page again, so it ends the
            // paging, as does the page limit. What was gathered is then delivered with the newest
            // token, from which a later sync can go on.
            return sync_page(paging->changes.sync_token, paging, page + 1, done);
        }
        (*done)({}, paging->take());
    });
}

void DavClient::collection_tag(Done<std::string> done) {
    const QUrl collection = without_user_info(QUrl(QString::fromStdString(account_.collection_url)));
    Request request{.method = "PROPFIND",
                    .url = collection,
                    .body = collection_tag_body(),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "0"}},
                    .listing = true};
    send(std::move(request), [this, done = std::move(done)](const DavError& error, Answer answer) {
        if (error) return done(error, {});
        DavError failure;
        auto multistatus = read_207(answer, "the collection's PROPFIND", failure);
        if (!multistatus) return done(failure, {});
        const QUrl folder = collection_url();
        // A Depth 0 answer speaks of the collection alone, whatever href it writes for it.
        for (const DavResponse& response : multistatus->responses) {
            // With several responses only the collection's own may supply the tag, since another
            // one would describe something else.
            const bool ours = multistatus->responses.size() == 1 ||
                              check_href(folder, response.href_text).kind == HrefCheck::Kind::collection;
            if (ours && response.ctag) return done({}, is_usable_token(*response.ctag) ? *response.ctag : "");
        }
        // A missing tag is not an error: the caller gets an empty string, as it does for a tag
        // that cannot be used.
        done({}, {});
    });
}

// Gives paths and ETags with data left empty; fetch is the method that brings the contents.
void DavClient::list_etags(Done<std::vector<DavResource>> done) {
    const QUrl collection = without_user_info(QUrl(QString::fromStdString(account_.collection_url)));
    Request request{.method = "REPORT",
                    .url = collection,
                    .body = etag_query_body(),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "1"}},
                    .listing = true};
    send(std::move(request), [this, done = std::move(done)](const DavError& error, Answer answer) {
        if (error) return done(error, {});
        DavError failure;
        auto multistatus = read_207(answer, "calendar-query", failure);
        if (!multistatus) return done(failure, {});
        const QUrl folder = collection_url();
        std::vector<DavResource> resources;
        for (DavResponse& response : multistatus->responses) {
            if (check_href(folder, response.href_text).kind == HrefCheck::Kind::collection) continue;
            if (response.status != 0 && !success(response.status)) continue;
            // A member listed without its ETag is still there: it is read again, never taken for gone.
            std::optional<std::string> href = accept(response);
            if (!href) continue;
            resources.push_back({.href = std::move(*href), .etag = checked_etag(response.etag), .data = {}});
        }
        done({}, std::move(resources));
    });
}

void DavClient::fetch(const std::vector<std::string>& hrefs, Done<std::vector<DavResource>> done) {
    auto batches = std::make_shared<std::vector<std::vector<std::string>>>();
    // With a batch size of 2, five hrefs become batches of 2, 2 and 1. An empty list makes no
    // batch, so fetch_batches reports an empty result without a request.
    for (std::size_t i = 0; i < hrefs.size(); i += fetch_batch_size) {
        const auto end =
            hrefs.begin() + static_cast<std::ptrdiff_t>(std::min(hrefs.size(), i + fetch_batch_size));
        batches->emplace_back(hrefs.begin() + static_cast<std::ptrdiff_t>(i), end);
    }
    // Taken from the back, so the first batch goes at the end of the list.
    std::reverse(batches->begin(), batches->end());
    fetch_batches(batches, std::make_shared<std::vector<DavResource>>(),
                  std::make_shared<Done<std::vector<DavResource>>>(std::move(done)));
}

void DavClient::fetch_batches(std::shared_ptr<std::vector<std::vector<std::string>>> batches,
                              std::shared_ptr<std::vector<DavResource>> found,
                              std::shared_ptr<Done<std::vector<DavResource>>> done) {
    if (batches->empty()) {
        // Queued so that the callback comes from the event loop even when nothing had to be sent.
        later([found = std::move(found), done = std::move(done)] { (*done)({}, std::move(*found)); });
        return;
    }
    std::vector<std::string> batch = std::move(batches->back());
    batches->pop_back();
    const QUrl collection = without_user_info(QUrl(QString::fromStdString(account_.collection_url)));
    Request request{.method = "REPORT",
                    .url = collection,
                    .body = multiget_body(batch),
                    .content_type = "application/xml; charset=utf-8",
                    .headers = {{"Depth", "1"}}};
    send(std::move(request), [this, batch, batches = std::move(batches), found = std::move(found),
                              done = std::move(done)](const DavError& error, Answer answer) mutable {
        // A batch of 5 is split into 2 and 3. The second half is pushed first, so the first half
        // lies at the back and goes next, which keeps the order. Halving ends at one resource; if
        // that alone is too large, the whole fetch fails.
        if (error.failure == DavFailure::too_large && batch.size() > 1) {
            // Big resources: ask for the same ones in two smaller answers.
            const auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
            batches->emplace_back(middle, batch.end());
            batches->emplace_back(batch.begin(), middle);
            return fetch_batches(batches, found, done);
        }
        if (error) return (*done)(error, {});
        DavError failure;
        auto multistatus = read_207(answer, "calendar-multiget", failure);
        if (!multistatus) return (*done)(failure, {});
        for (DavResponse& response : multistatus->responses) {
            if (response.status != 0 && !success(response.status)) continue;
            // A resource without data is left out, so the result may be shorter than the list
            // asked for; callers must match by href and not by position.
            if (!response.calendar_data) continue;
            std::optional<std::string> href = accept(response);
            if (!href) continue;
            found->push_back({.href = std::move(*href),
                              .etag = checked_etag(response.etag),
                              .data = std::move(*response.calendar_data)});
        }
        fetch_batches(batches, found, done);
    });
}

void DavClient::put(const std::string& href, const std::string& ics,
                    const std::optional<std::string>& if_match, Done<std::string> done) {
    DavError refused;
    const std::optional<QUrl> url = member_url(href, refused);
    if (!url) return later([refused, done = std::move(done)] { done(refused, {}); });
    // If-Match compares strongly, so a weak tag could not match. The call fails with the same kind
    // as a 412 would, but with status 0, as nothing was sent.
    if (if_match && !is_strong_entity_tag(*if_match)) {
        const DavError unsent = make_error(DavFailure::precondition, 0,
                                           "the server's ETag is weak or unreadable; the PUT was not sent");
        return later([unsent, done = std::move(done)] { done(unsent, {}); });
    }
    Request request{.method = "PUT",
                    .url = *url,
                    .body = QByteArray::fromStdString(ics),
                    .content_type = "text/calendar; charset=utf-8",
                    .headers = {}};
    // With a tag, the write replaces only the version the caller knows; without one, it only
    // creates. In both cases the server answers 412 when its state differs, and status_error turns
    // that into precondition.
    if (if_match) {
        request.headers.emplaceBack("If-Match", QByteArray::fromStdString(*if_match));
    } else {
        request.headers.emplaceBack("If-None-Match", "*");
    }
    send(std::move(request), [done = std::move(done)](const DavError& error, const Answer& answer) {
        if (error) return done(error, {});
        if (!success(answer.status)) return done(status_error(answer.status, answer.body, "PUT"), {});
        const std::string etag = answer.etag.toStdString();
        // An empty string still means the PUT succeeded; the server merely gave no readable ETag
        // for what it stored.
        done({}, is_entity_tag(etag) ? etag : std::string());
    });
}

void DavClient::remove(const std::string& href, const std::string& etag, Done<bool> done) {
    DavError refused;
    const std::optional<QUrl> url = member_url(href, refused);
    if (!url) return later([refused, done = std::move(done)] { done(refused, false); });
    // Only a known but unusable tag stops the removal; an empty one passes, and no condition is
    // then sent.
    if (!etag.empty() && !is_strong_entity_tag(etag)) {
        const DavError unsent = make_error(
            DavFailure::precondition, 0, "the server's ETag is weak or unreadable; the DELETE was not sent");
        return later([unsent, done = std::move(done)] { done(unsent, false); });
    }
    Request request{.method = "DELETE", .url = *url, .body = {}, .content_type = {}, .headers = {}};
    // Without a known ETag the removal is unconditional.
    if (!etag.empty()) request.headers.emplaceBack("If-Match", QByteArray::fromStdString(etag));
    send(std::move(request), [done = std::move(done)](const DavError& error, const Answer& answer) {
        if (error) return done(error, false);
        // A resource that is already gone counts as removed, so repeating a DELETE whose answer
        // was lost still succeeds.
        if (success(answer.status) || answer.status == 404 || answer.status == 410) return done({}, true);
        done(status_error(answer.status, answer.body, "DELETE"), false);
    });
}

}  // namespace lumiro::sync
