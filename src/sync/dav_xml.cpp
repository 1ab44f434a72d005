/*
 * Turns WebDAV and CalDAV answers into plain structures and builds the XML bodies of the requests.
 * Reading goes down one level per helper, from multistatus to response, propstat and prop, all
 * sharing one stream reader; a helper must leave it at the end of the element it was given, or its
 * caller loses its place. Properties gather in a scratch struct and reach the response once their
 * status is known. Paths are percent-decoded on the way in and encoded again on the way out, so
 * code between the two handles the decoded form.
 */
#include "sync/dav_xml.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace lumiro::sync {

namespace {

const QString dav_ns = QStringLiteral("DAV:");
const QString caldav_ns = QStringLiteral("urn:ietf:params:xml:ns:caldav");
const QString calendarserver_ns = QStringLiteral("http://calendarserver.org/ns/");

// Matches on the namespace URI and local name, so the prefix a server picks does not matter. The
// test reads the reader's current token, so it has to come before readElementText() or
// skipCurrentElement(), which move on to the end tag.
bool is(const QXmlStreamReader& xml, const QString& ns, const char* name) {
    return xml.namespaceUri() == ns && xml.name() == QLatin1String(name);
}

// Reads the <href> children of the current element (current-user-principal, calendar-home-set)
// and returns the first, decoded.
std::optional<std::string> read_href_child(QXmlStreamReader& xml) {
    // Stays unset when the element holds no href, as when a server answers with another child in
    // its place.
    std::optional<std::string> found;
    while (xml.readNextStartElement()) {
        if (is(xml, dav_ns, "href")) {
            std::string href = decoded_path(xml.readElementText().trimmed());
            // Later hrefs are still read to their end, because the loop needs the reader past each
            // child before it asks for the next sibling.
            if (!found) found = std::move(href);
        } else {
            xml.skipCurrentElement();
        }
    }
    return found;
}

// The properties of one <prop>, applied to the response only when the propstat's status is 2xx.
struct Props {
    // An unset optional means the server did not send the property; an empty string or list means
    // it sent an empty one. apply() relies on that difference.
    std::optional<std::string> etag;
    std::optional<std::string> calendar_data;
    std::optional<std::string> display_name;
    // The two flags below cannot show "not sent" by themselves, so this one records that a
    // resourcetype element was seen, even one without children as for a plain resource.
    bool has_resourcetype = false;
    bool is_collection = false;
    bool is_calendar = false;
    std::optional<std::vector<std::string>> components;
    std::optional<std::string> current_user_principal;
    std::optional<std::string> calendar_home_set;
    std::optional<std::string> ctag;
};

// Fills `props` without knowing whether the values count: the status belongs to the enclosing
// propstat and may come after the prop. Each branch consumes its element whole, unknown ones
// included, so that the loop stays on the direct children of prop.
void read_prop(QXmlStreamReader& xml, Props& props) {
    while (xml.readNextStartElement()) {
        if (is(xml, dav_ns, "getetag")) {
            // Trimming drops whitespace from the XML layout but keeps the quotes, which are part
            // of the ETag and must go back unchanged in If-Match.
            props.etag = xml.readElementText().trimmed().toStdString();
        } else if (is(xml, caldav_ns, "calendar-data")) {
            // Left untrimmed, unlike the ETag, so the calendar text is kept as the XML reader
            // delivers it.
            props.calendar_data = xml.readElementText().toStdString();
        } else if (is(xml, dav_ns, "displayname")) {
            props.display_name = xml.readElementText().toStdString();
        } else if (is(xml, dav_ns, "resourcetype")) {
            props.has_resourcetype = true;
            while (xml.readNextStartElement()) {
                if (is(xml, dav_ns, "collection")) props.is_collection = true;
                if (is(xml, caldav_ns, "calendar")) props.is_calendar = true;
                // Runs for matched elements too, since the tests above look at the start tag
                // without consuming anything.
                xml.skipCurrentElement();
            }
        } else if (is(xml, caldav_ns, "supported-calendar-component-set")) {
            std::vector<std::string> names;
            while (xml.readNextStartElement()) {
                if (is(xml, caldav_ns, "comp")) {
                    // Upper-cased so that callers can compare with "VTODO" whatever case the
                    // server wrote: "vtodo" is stored as "VTODO".
                    names.push_back(
                        xml.attributes().value(QStringLiteral("name")).toString().toUpper().toStdString());
                }
                xml.skipCurrentElement();
            }
            // Assigned even when no comp was found, which keeps "an empty set" apart from "no set
            // sent".
            props.components = std::move(names);
        } else if (is(xml, dav_ns, "current-user-principal")) {
            props.current_user_principal = read_href_child(xml);
        } else if (is(xml, caldav_ns, "calendar-home-set")) {
            props.calendar_home_set = read_href_child(xml);
        } else if (is(xml, calendarserver_ns, "getctag")) {
            props.ctag = xml.readElementText().trimmed().toStdString();
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Copies just what this propstat carried. One response may hold several propstats, say one with
// 200 and one with 404, and a later one must not wipe values an earlier one supplied.
void apply(const Props& props, DavResponse& response) {
    if (props.etag) response.etag = props.etag;
    if (props.calendar_data) response.calendar_data = props.calendar_data;
    if (props.display_name) response.display_name = props.display_name;
    if (props.has_resourcetype) {
        response.is_collection = props.is_collection;
        response.is_calendar = props.is_calendar;
    }
    if (props.components) response.components = props.components;
    if (props.current_user_principal) response.current_user_principal = props.current_user_principal;
    if (props.calendar_home_set) response.calendar_home_set = props.calendar_home_set;
    if (props.ctag) response.ctag = props.ctag;
}

// Collects first and decides at the end, since prop and status may come in either order. Without
// the check, a getetag listed under 404 as an empty element would turn into an empty ETag instead
// of an unset one.
void read_propstat(QXmlStreamReader& xml, DavResponse& response) {
    Props props;
    int status = 0;
    bool has_status = false;
    while (xml.readNextStartElement()) {
        if (is(xml, dav_ns, "prop")) {
            read_prop(xml, props);
        } else if (is(xml, dav_ns, "status")) {
            // A status line that cannot be read gives 0 here, and with has_status set the
            // properties are then dropped; only a missing status element lets them through.
            status = status_code(xml.readElementText());
            has_status = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    // A propstat without a status is taken as found: some servers leave it out for 200.
    if (!has_status || (status >= 200 && status < 300)) apply(props, response);
}

// Appends one entry to `out`, or notes an error and appends nothing. The error does not stop the
// parse: read_multistatus() goes on and rejects the whole answer at the end.
void read_response(QXmlStreamReader& xml, DavMultistatus& out, std::string& error) {
    DavResponse response;
    bool has_href = false;
    while (xml.readNextStartElement()) {
        if (is(xml, dav_ns, "href")) {
            // A response may name several hrefs (with a status); the first is the one we act on.
            QString text = xml.readElementText().trimmed();
            if (!has_href) response.href = decoded_path(text);
            has_href = true;
        } else if (is(xml, dav_ns, "status")) {
            // This is the status of the resource itself, a direct child of response; the one
            // inside a propstat covers just its properties and is handled in read_propstat().
            response.status = status_code(xml.readElementText());
        } else if (is(xml, dav_ns, "propstat")) {
            read_propstat(xml, response);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!has_href || response.href.empty()) {
        // Keeps the first message when several responses lack an href.
        if (error.empty()) error = "a response without an href";
        return;
    }
    out.responses.push_back(std::move(response));
}

// Declares both prefixes before any element is open, so the writer puts them on the root that the
// caller starts next and the elements below reuse them.
void write_start(QXmlStreamWriter& xml) {
    xml.writeStartDocument();
    xml.writeNamespace(dav_ns, QStringLiteral("d"));
    xml.writeNamespace(caldav_ns, QStringLiteral("c"));
}

// Builds a propfind body asking for the given properties, as pairs of namespace and name. A
// namespace that write_start() did not declare, such as that of getctag, gets a prefix generated
// by the writer.
QByteArray propfind(const std::vector<std::pair<QString, QString>>& props) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(dav_ns, QStringLiteral("propfind"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    for (const auto& [ns, name] : props) xml.writeEmptyElement(ns, name);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

}  // namespace

// Gives the parsed answer or nothing, never a partial result; `error` is empty on success and
// holds the reason otherwise.
std::optional<DavMultistatus> read_multistatus(const QByteArray& body, std::string& error) {
    error.clear();
    QXmlStreamReader xml(body);
    DavMultistatus out;
    if (!xml.readNextStartElement()) {
        error = xml.hasError() ? "unreadable XML: " + xml.errorString().toStdString() : "an empty answer";
        return std::nullopt;
    }
    if (!is(xml, dav_ns, "multistatus")) {
        error = "not a multistatus: <" + xml.name().toString().toStdString() + ">";
        return std::nullopt;
    }
    while (xml.readNextStartElement()) {
        if (is(xml, dav_ns, "response")) {
            read_response(xml, out, error);
        } else if (is(xml, dav_ns, "sync-token")) {
            out.sync_token = xml.readElementText().trimmed().toStdString();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Anything after the root (or a broken root) is an error as well.
    while (!xml.atEnd() && !xml.hasError()) xml.readNext();
    // The helpers do not report broken XML themselves: their loops just end once the reader is in
    // error. This check catches those cases, and its message replaces one about a missing href.
    if (xml.hasError()) {
        error = "unreadable XML at line " + std::to_string(xml.lineNumber()) + ": " +
                xml.errorString().toStdString();
        return std::nullopt;
    }
    // The XML was well formed, but read_response() met a response without an href.
    if (!error.empty()) return std::nullopt;
    return out;
}

// Looks for a DAV: element of this name at any depth, for example a precondition inside an error
// body. A body that is empty or not XML gives false, because atEnd() also turns true on a parse
// error.
bool names_dav_condition(const QByteArray& body, const QString& name) {
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == dav_ns &&
            xml.name() == name) {
            return true;
        }
    }
    return false;
}

// Takes the second word as the code: "HTTP/1.1 404 Not Found" gives 404. A lone "404" has too few
// words and gives 0, as does a second word that is not a number.
int status_code(const QString& status_line) {
    const QStringList parts = status_line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

// Counterpart of decoded_path(). A full URL is taken as encoded already and is cut down to its
// path; anything else counts as a decoded path.
QString encoded_path(const std::string& path) {
    QString text = QString::fromStdString(path);
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        return QUrl(text).path(QUrl::FullyEncoded);
    }
    QUrl url;
    // DecodedMode takes a percent sign literally, so "/u/50% a.ics" becomes "/u/50%25%20a.ics" and
    // decodes back to the same path.
    url.setPath(text, QUrl::DecodedMode);
    return url.path(QUrl::FullyEncoded);
}

std::string decoded_path(const QString& href) {
    // A path is read as a path even when it holds a colon; only a scheme makes it a URL.
    QString path = href;
    if (href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // The path is taken still encoded so that the line below decodes exactly once: "%2520"
        // ends as "%20", not as a space. Both forms of href thus give the same path.
        path = QUrl(href).path(QUrl::FullyEncoded);
    }
    return QUrl::fromPercentEncoding(path.toUtf8()).toStdString();
}

QByteArray current_user_principal_body() {
    return propfind({{dav_ns, QStringLiteral("current-user-principal")}});
}

QByteArray calendar_home_set_body() {
    return propfind({{caldav_ns, QStringLiteral("calendar-home-set")}});
}

QByteArray calendar_listing_body() {
    return propfind({{dav_ns, QStringLiteral("resourcetype")},
                     {dav_ns, QStringLiteral("displayname")},
                     {caldav_ns, QStringLiteral("supported-calendar-component-set")}});
}

// With an empty token the sync-token element is still written, just without text, which is how a
// first sync asks for everything.
QByteArray sync_collection_body(const std::string& token) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(dav_ns, QStringLiteral("sync-collection"));
    xml.writeTextElement(dav_ns, QStringLiteral("sync-token"), QString::fromStdString(token));
    xml.writeTextElement(dav_ns, QStringLiteral("sync-level"), QStringLiteral("1"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

QByteArray collection_tag_body() {
    return propfind({{calendarserver_ns, QStringLiteral("getctag")}});
}

QByteArray etag_query_body() {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(caldav_ns, QStringLiteral("calendar-query"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEndElement();
    xml.writeStartElement(caldav_ns, QStringLiteral("filter"));
    // The filters nest as the data does, the VTODO component inside its VCALENDAR, so both must be
    // closed before the filter element.
    xml.writeStartElement(caldav_ns, QStringLiteral("comp-filter"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("VCALENDAR"));
    xml.writeStartElement(caldav_ns, QStringLiteral("comp-filter"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("VTODO"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

// Expects decoded hrefs, as read_response() yields them, and encodes each one again for the
// server.
QByteArray multiget_body(const std::vector<std::string>& hrefs) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(caldav_ns, QStringLiteral("calendar-multiget"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEmptyElement(caldav_ns, QStringLiteral("calendar-data"));
    xml.writeEndElement();
    for (const std::string& href : hrefs)
        xml.writeTextElement(dav_ns, QStringLiteral("href"), encoded_path(href));
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

QByteArray mkcalendar_body(const std::string& display_name, const std::vector<std::string>& components) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(caldav_ns, QStringLiteral("mkcalendar"));
    xml.writeStartElement(dav_ns, QStringLiteral("set"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeTextElement(dav_ns, QStringLiteral("displayname"), QString::fromStdString(display_name));
    xml.writeStartElement(caldav_ns, QStringLiteral("supported-calendar-component-set"));
    for (const std::string& name : components) {
        // An attribute may still follow an empty element, because the writer leaves the tag open
        // until the next write.
        xml.writeEmptyElement(caldav_ns, QStringLiteral("comp"));
        xml.writeAttribute(QStringLiteral("name"), QString::fromStdString(name));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}

}  // namespace lumiro::sync
