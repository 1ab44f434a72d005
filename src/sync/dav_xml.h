#pragma once
// Request bodies for the WebDAV/CalDAV reports we send, and a reader for the
// multistatus answers. Qt Core only.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumiro::sync {

// One <response> of a multistatus, with the properties of its 2xx propstats only: a
// property the server reports as 404 counts as absent.
struct DavResponse {
    std::string href;   // the path, percent-decoded; an absolute URL in the answer is cut to its path
    QString href_text;  // the href as the answer wrote it, for check_href
    int status = 0;  // the response's own <status> (sync-collection removals, missing resources); 0 if none
    std::optional<std::string> etag;
    std::optional<std::string> calendar_data;
    std::optional<std::string> display_name;
    bool is_collection = false;
    bool is_calendar = false;
    // The component names of supported-calendar-component-set; nullopt when not given.
    std::optional<std::vector<std::string>> components;
    std::optional<std::string> current_user_principal;  // the href inside, as a decoded path
    std::optional<std::string> calendar_home_set;       // the first href inside, as a decoded path
    // The collection's getctag (calendarserver.org): changes whenever anything in it does.
    std::optional<std::string> ctag;
};

struct DavMultistatus {
    std::vector<DavResponse> responses;
    std::optional<std::string> sync_token;
};

// What one multistatus may hold. The answer as a whole has no size bound: a
// real collection's listing grows with it; each entry, the count and what the
// entries keep of it do.
struct MultistatusLimits {
    std::size_t max_entries = 300000;
    std::size_t max_entry_chars = 8u << 20;                // one <response>, its calendar data included
    std::size_t max_field_chars = std::size_t{64} * 1024;  // an href, ETag, name, token
    // The values the entries keep, together; a listing of 300,000 keeps about 20 million.
    std::size_t max_kept_chars = 64u << 20;
    int max_depth = 48;
};

// Reads a DAV:multistatus as its bytes arrive, keeping only the entries it
// has read: what it consumed of the text is dropped.
class MultistatusReader {
public:
    explicit MultistatusReader(MultistatusLimits limits = {});
    // False once the answer is refused; error() says why.
    bool feed(const QByteArray& bytes);
    // The whole answer has arrived.
    std::optional<DavMultistatus> finish();
    const std::string& error() const { return error_; }
    // Whether a bound (not the XML) refused it.
    bool over_bound() const { return over_bound_; }

private:
    enum class Context;
    enum class Field;
    void token();
    void start_element();
    void end_element();
    void fail(std::string why, bool bound);

    MultistatusLimits limits_;
    QXmlStreamReader xml_;
    DavMultistatus out_;
    std::vector<Context> stack_;
    std::string error_;
    bool over_bound_ = false;
    bool root_closed_ = false;
    std::size_t unparsed_bytes_ = 0;  // fed since the last token
    std::size_t kept_chars_ = 0;

    DavResponse response_;
    qint64 response_start_ = 0;
    bool has_href_ = false;
    struct Props;
    std::shared_ptr<Props> props_;
    Field field_;
    int field_depth_ = 0;
    QString text_;
};

// Reads a whole DAV:multistatus at once. On failure gives nullopt and a short English reason in `error`.
std::optional<DavMultistatus> read_multistatus(const QByteArray& body, std::string& error,
                                               MultistatusLimits limits = {});

// Whether `body` holds an element `name` in the DAV: namespace anywhere (a DAV:error's
// precondition such as valid-sync-token or supported-report). Tolerates any body.
bool names_dav_condition(const QByteArray& body, const QString& name);

// "HTTP/1.1 404 Not Found" -> 404; 0 when it cannot be read.
int status_code(const QString& status_line);

// A percent-decoded path (or an absolute URL, of which the path is used) as it goes into an
// <href> or a request's URL path.
QString encoded_path(const std::string& path);
// The decoded path of an href as a server writes it (a path or an absolute URL).
std::string decoded_path(const QString& href);

QByteArray current_user_principal_body();
QByteArray calendar_home_set_body();
// resourcetype, displayname and supported-calendar-component-set.
QByteArray calendar_listing_body();
QByteArray sync_collection_body(const std::string& token);
// getctag only, for a Depth 0 PROPFIND of the collection.
QByteArray collection_tag_body();
// calendar-query for every VTODO, getetag only.
QByteArray etag_query_body();
// calendar-multiget for `hrefs` (decoded paths), getetag and calendar-data.
QByteArray multiget_body(const std::vector<std::string>& hrefs);
// MKCALENDAR with a display name and the given supported components ("VTODO").
QByteArray mkcalendar_body(const std::string& display_name, const std::vector<std::string>& components);

}  // namespace lumiro::sync
