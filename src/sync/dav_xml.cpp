/*
 * Writes the XML bodies of DAV and CalDAV requests and reads multistatus answers piece by piece.
 * feed() passes the XML reader's tokens to token(), which checks the entry's size and hands
 * elements to start_element() and end_element(). A stack of contexts records where an element
 * stands. Values gather in text_, move to props_ or response_, and reach out_ when their response
 * closes. The first failure stays in error_ and stops the reading, so the calls run feed() as
 * often as needed, then finish() once. The body writers keep no state.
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

// Compares the namespace URI and not the prefix, so an answer may use "D:", "d:" or a default
// namespace for the same element.
bool is(const QXmlStreamReader& xml, const QString& ns, const char* name) {
    return xml.namespaceUri() == ns && xml.name() == QLatin1String(name);
}

// The namespaces are declared before the root is started, so the writer puts them on the root
// element and uses d and c below it. A namespace not declared here, such as the one for getctag,
// gets a prefix generated by the writer.
void write_start(QXmlStreamWriter& xml) {
    xml.writeStartDocument();
    xml.writeNamespace(dav_ns, QStringLiteral("d"));
    xml.writeNamespace(caldav_ns, QStringLiteral("c"));
}

// writeEmptyElement closes its own element, so the two end calls belong to prop and propfind.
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

// What an open element means to the reader; the stack holds one for each open element. Elements
// that are not recognised become other, and so does everything inside them, so an href within an
// unknown property is not mistaken for the response's own.
enum class MultistatusReader::Context {
    multistatus,
    response,
    propstat,
    prop,
    resourcetype,
    components,
    principal,
    home,
    other,
};

// The value being collected, with none between values. The same element name maps to different
// fields by its parent: an href directly in a response, in a principal or in a home set, and a
// status in a response or in a propstat.
enum class MultistatusReader::Field {
    none,
    href,
    status,
    propstat_status,
    etag,
    calendar_data,
    display_name,
    ctag,
    principal_href,
    home_href,
    sync_token,
};

// The properties of one <propstat>, applied to the response only when its status is 2xx.
struct MultistatusReader::Props {
    std::optional<std::string> etag;
    std::optional<std::string> calendar_data;
    std::optional<std::string> display_name;
    // The has_ flags tell a property that was given but empty from one that was not given. A
    // principal without an href thus still replaces an earlier value, with nullopt.
    bool has_resourcetype = false;
    bool is_collection = false;
    bool is_calendar = false;
    std::optional<std::vector<std::string>> components;
    bool has_principal = false;
    std::optional<std::string> current_user_principal;
    bool has_home = false;
    std::optional<std::string> calendar_home_set;
    std::optional<std::string> ctag;
    int status = 0;
    bool has_status = false;

    // Copies only what this propstat contained, so several successful propstats add up; where two
    // give the same property, the later one wins.
    void apply_to(DavResponse& response) const {
        if (etag) response.etag = etag;
        if (calendar_data) response.calendar_data = calendar_data;
        if (display_name) response.display_name = display_name;
        if (has_resourcetype) {
            response.is_collection = is_collection;
            response.is_calendar = is_calendar;
        }
        if (components) response.components = components;
        if (has_principal) response.current_user_principal = current_user_principal;
        if (has_home) response.calendar_home_set = calendar_home_set;
        if (ctag) response.ctag = ctag;
    }
};

// Props is incomplete in the header. A shared_ptr needs the full type only here, where the object
// is made, and not where the reader is destroyed.
MultistatusReader::MultistatusReader(MultistatusLimits limits)
    : limits_(limits), props_(std::make_shared<Props>()), field_(Field::none) {}

// Keeps the first reason, since later ones may just follow from it. An empty error_ means healthy
// throughout the reader, so the reason must not be empty.
void MultistatusReader::fail(std::string why, bool bound) {
    if (!error_.empty()) return;
    error_ = std::move(why);
    over_bound_ = bound;
}

bool MultistatusReader::feed(const QByteArray& bytes) {
    if (!error_.empty()) return false;
    // An empty piece must not reach readNext(): the premature end it reports would make finish()
    // speak of an answer that ended early instead of an empty one.
    if (bytes.isEmpty()) return true;
    unparsed_bytes_ += static_cast<std::size_t>(bytes.size());
    xml_.addData(bytes);
    while (error_.empty()) {
        xml_.readNext();
        if (xml_.hasError()) {
            // Running out of bytes is normal between pieces. The XML reader keeps its place and
            // goes on after the next addData().
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) break;
            fail("unreadable XML at line " + std::to_string(xml_.lineNumber()) + ": " +
                     xml_.errorString().toStdString(),
                 false);
            break;
        }
        // A token was completed, so the count starts again. It grows over several calls only while
        // one token stays unfinished.
        unparsed_bytes_ = 0;
        token();
        if (xml_.atEnd()) break;
    }
    // One token that never ends (a text of gigabytes) is held by the XML reader until it does.
    if (error_.empty() && unparsed_bytes_ > limits_.max_entry_chars)
        fail("one part of the answer outgrew " + std::to_string(limits_.max_entry_chars) + " bytes", true);
    return error_.empty();
}

std::optional<DavMultistatus> MultistatusReader::finish() {
    // The XML reader cannot be told the input ended; a blank after the root is
    // allowed and makes it judge the bytes it still holds (a broken character).
    if (error_.empty() && root_closed_) {
        xml_.addData(QByteArray(" "));
        while (error_.empty() && !xml_.atEnd()) {
            xml_.readNext();
            if (xml_.hasError()) {
                if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    fail("unreadable XML at line " + std::to_string(xml_.lineNumber()) + ": " +
                             xml_.errorString().toStdString(),
                         false);
                break;
            }
        }
    }
    // Covers an answer that stops while elements are still open, which feed() cannot tell from one
    // whose next piece is still to come.
    if (error_.empty() && !root_closed_) {
        if (stack_.empty() && xml_.characterOffset() == 0 && !xml_.hasError()) {
            fail("an empty answer", false);
        } else {
            fail("unreadable XML at line " + std::to_string(xml_.lineNumber()) + ": the answer ended early",
                 false);
        }
    }
    if (!error_.empty()) return std::nullopt;
    // Moves the result out, so it can be fetched once.
    return std::move(out_);
}

void MultistatusReader::token() {
    // stack_[1] is the element directly below the root, so this holds at any depth within a
    // response. The closing tag is checked too, because the stack is popped after this test. Text
    // between responses does not count towards an entry.
    if (stack_.size() >= 2 && stack_[1] == Context::response &&
        static_cast<std::size_t>(xml_.characterOffset() - response_start_) > limits_.max_entry_chars) {
        return fail(
            "one entry of the answer outgrew " + std::to_string(limits_.max_entry_chars) + " characters",
            true);
    }
    switch (xml_.tokenType()) {
        case QXmlStreamReader::StartElement:
            return start_element();
        case QXmlStreamReader::EndElement:
            return end_element();
        case QXmlStreamReader::Characters:
            // Takes text directly inside the field's element and skips that of nested ones: an
            // href holding "/a", a child with "b" and then "c" gives "/ac".
            if (field_ != Field::none && static_cast<int>(stack_.size()) == field_depth_) {
                const std::size_t bound =
                    field_ == Field::calendar_data ? limits_.max_entry_chars : limits_.max_field_chars;
                // Tested before appending, so text_ does not grow past its bound. One value may
                // arrive as several Characters tokens, for example around a CDATA section, which
                // is why the sum is compared.
                if (static_cast<std::size_t>(text_.size() + xml_.text().size()) > bound)
                    return fail("a value in the answer outgrew " + std::to_string(bound) + " characters",
                                true);
                text_ += xml_.text();
            }
            break;
        default:
            break;
    }
}

void MultistatusReader::start_element() {
    // The new element is not on the stack yet: with a limit of 48 the 48th level is accepted and
    // the 49th refused.
    if (static_cast<int>(stack_.size()) >= limits_.max_depth)
        return fail("the answer nests deeper than " + std::to_string(limits_.max_depth) + " elements", true);
    if (root_closed_) return fail("a second root element", false);
    // The element is pushed at the end of start_element(), hence the + 1: token() and
    // end_element() see this depth while the element is the innermost one open.
    const auto collect = [this](Field field) {
        field_ = field;
        field_depth_ = static_cast<int>(stack_.size()) + 1;
        text_.clear();
    };
    Context context = Context::other;
    if (stack_.empty()) {
        if (!is(xml_, dav_ns, "multistatus"))
            return fail("not a multistatus: <" + xml_.name().toString().toStdString() + ">", false);
        // While a value is being collected the switch below is skipped, so elements inside it are
        // pushed as other and change nothing.
        context = Context::multistatus;
    } else if (field_ == Field::none) {
        switch (stack_.back()) {
            case Context::multistatus:
                if (is(xml_, dav_ns, "response")) {
                    if (out_.responses.size() >= limits_.max_entries)
                        return fail(
                            "the answer holds more than " + std::to_string(limits_.max_entries) + " entries",
                            true);
                    context = Context::response;
                    // A fresh response, so an entry that leaves out a property does not inherit
                    // one from the entry before.
                    response_ = DavResponse{};
                    has_href_ = false;
                    // The offset at this point lies after the start tag, so the entry is measured
                    // from there.
                    response_start_ = xml_.characterOffset();
                } else if (is(xml_, dav_ns, "sync-token")) {
                    collect(Field::sync_token);
                }
                break;
            case Context::response:
                if (is(xml_, dav_ns, "href")) {
                    collect(Field::href);
                } else if (is(xml_, dav_ns, "status")) {
                    collect(Field::status);
                } else if (is(xml_, dav_ns, "propstat")) {
                    // The reset keeps the values and the status of an earlier propstat, perhaps a
                    // 404 one, out of this one.
                    context = Context::propstat;
                    *props_ = Props{};
                }
                break;
            case Context::propstat:
                if (is(xml_, dav_ns, "prop")) {
                    context = Context::prop;
                } else if (is(xml_, dav_ns, "status")) {
                    collect(Field::propstat_status);
                }
                break;
            case Context::prop:
                if (is(xml_, dav_ns, "getetag")) {
                    collect(Field::etag);
                } else if (is(xml_, caldav_ns, "calendar-data")) {
                    collect(Field::calendar_data);
                } else if (is(xml_, dav_ns, "displayname")) {
                    collect(Field::display_name);
                } else if (is(xml_, calendarserver_ns, "getctag")) {
                    collect(Field::ctag);
                } else if (is(xml_, dav_ns, "resourcetype")) {
                    context = Context::resourcetype;
                    props_->has_resourcetype = true;
                    // A repeated resourcetype replaces the earlier one instead of adding to it.
                    props_->is_collection = props_->is_calendar = false;
                } else if (is(xml_, caldav_ns, "supported-calendar-component-set")) {
                    context = Context::components;
                    // Creates an empty list, so a set without any comp differs from a set that was
                    // not given, which stays nullopt.
                    props_->components.emplace();
                } else if (is(xml_, dav_ns, "current-user-principal")) {
                    context = Context::principal;
                    props_->has_principal = true;
                    props_->current_user_principal.reset();
                } else if (is(xml_, caldav_ns, "calendar-home-set")) {
                    context = Context::home;
                    props_->has_home = true;
                    props_->calendar_home_set.reset();
                }
                break;
            case Context::resourcetype:
                if (is(xml_, dav_ns, "collection")) props_->is_collection = true;
                if (is(xml_, caldav_ns, "calendar")) props_->is_calendar = true;
                break;
            case Context::components:
                // Names past the 64th are ignored without an error, and each is cut to 64
                // characters. Upper case lets "vtodo" compare equal to "VTODO".
                if (is(xml_, caldav_ns, "comp") && props_->components->size() < 64) {
                    props_->components->push_back(xml_.attributes()
                                                      .value(QStringLiteral("name"))
                                                      .left(64)
                                                      .toString()
                                                      .toUpper()
                                                      .toStdString());
                }
                break;
            case Context::principal:
                if (is(xml_, dav_ns, "href")) collect(Field::principal_href);
                break;
            case Context::home:
                if (is(xml_, dav_ns, "href")) collect(Field::home_href);
                break;
            case Context::other:
                break;
        }
    }
    // Pushed for unknown elements as well, because end_element() pops one entry for each closing
    // tag.
    stack_.push_back(context);
}

void MultistatusReader::end_element() {
    if (stack_.empty()) return;
    // The depth test lets a nested element close without ending the value around it.
    if (field_ != Field::none && static_cast<int>(stack_.size()) == field_depth_) {
        const Field field = field_;
        field_ = Field::none;
        // Counts each collected value, also one that is dropped later, such as a second href or a
        // property of a 404 propstat.
        kept_chars_ += static_cast<std::size_t>(text_.size());
        if (kept_chars_ > limits_.max_kept_chars)
            return fail(
                "the answer's values outgrew " + std::to_string(limits_.max_kept_chars) + " characters",
                true);
        const QString trimmed = text_.trimmed();
        switch (field) {
            case Field::href:
                // A response may name several hrefs (with a status); the first is the one we act on.
                if (!has_href_) {
                    response_.href = decoded_path(trimmed);
                    response_.href_text = trimmed;
                }
                has_href_ = true;
                break;
            case Field::status:
                // This is the status of the whole response. It is stored but does not decide which
                // propstats are applied.
                response_.status = status_code(trimmed);
                break;
            case Field::propstat_status:
                props_->status = status_code(trimmed);
                props_->has_status = true;
                break;
            case Field::etag:
                props_->etag = trimmed.toStdString();
                break;
            case Field::calendar_data:
                // Stored untrimmed, as is the display name, so their white space stays as the
                // server sent it. Tags, hrefs and tokens are trimmed because indentation in the
                // XML is not part of them.
                props_->calendar_data = text_.toStdString();
                break;
            case Field::display_name:
                props_->display_name = text_.toStdString();
                break;
            case Field::ctag:
                props_->ctag = trimmed.toStdString();
                break;
            case Field::principal_href:
                // The first href in the element wins; start_element() cleared the value when the
                // element opened.
                if (!props_->current_user_principal) props_->current_user_principal = decoded_path(trimmed);
                break;
            case Field::home_href:
                if (!props_->calendar_home_set) props_->calendar_home_set = decoded_path(trimmed);
                break;
            case Field::sync_token:
                // Stored even if empty, so a sync-token element without text gives an empty string
                // and not nullopt.
                out_.sync_token = trimmed.toStdString();
                break;
            case Field::none:
                break;
        }
        text_.clear();
    }
    // The popped context decides what is complete. A propstat closes before its response, so
    // response_ has all accepted properties by the time it is stored.
    const Context context = stack_.back();
    stack_.pop_back();
    if (context == Context::propstat) {
        // A propstat without a status is taken as found: some servers leave it out for 200.
        if (!props_->has_status || (props_->status >= 200 && props_->status < 300))
            props_->apply_to(response_);
    } else if (context == Context::response) {
        // One such entry fails the whole answer, not just itself. An href that decodes to an empty
        // path counts as missing.
        if (!has_href_ || response_.href.empty()) return fail("a response without an href", false);
        out_.responses.push_back(std::move(response_));
        response_ = DavResponse{};
    } else if (context == Context::multistatus) {
        root_closed_ = true;
    }
}

// The result of feed() can be ignored: a failure stays in the reader, and finish() then gives
// nullopt. On success error is overwritten with an empty string.
std::optional<DavMultistatus> read_multistatus(const QByteArray& body, std::string& error,
                                               MultistatusLimits limits) {
    MultistatusReader reader(limits);
    reader.feed(body);
    auto out = reader.finish();
    error = reader.error();
    return out;
}

bool names_dav_condition(const QByteArray& body, const QString& name) {
    QXmlStreamReader xml(body);
    // atEnd() is also true after a parse error, so broken XML or a body that is not XML ends the
    // loop. A match found before the broken part still counts.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == dav_ns &&
            xml.name() == name) {
            return true;
        }
    }
    return false;
}

int status_code(const QString& status_line) {
    const QStringList parts = status_line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The code is the second word, so "404" alone gives 0. In a propstat that 0 still counts as a
    // status and its properties are dropped, unlike those of a propstat with no status at all.
    if (parts.size() < 2) return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

QString encoded_path(const std::string& path) {
    QString text = QString::fromStdString(path);
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        // Drops the scheme, host and query of a URL. Its path is taken as already encoded, while a
        // plain path is encoded below.
        return QUrl(text).path(QUrl::FullyEncoded);
    }
    QUrl url;
    // DecodedMode takes a percent sign as a character of the name: "/a b%.ics" becomes
    // "/a%20b%25.ics".
    url.setPath(text, QUrl::DecodedMode);
    return url.path(QUrl::FullyEncoded);
}

std::string decoded_path(const QString& href) {
    // A path is read as a path even when it holds a colon; only a scheme makes it a URL.
    QString path = href;
    if (href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        path = QUrl(href).path(QUrl::FullyEncoded);
    }
    // An encoded slash turns into a plain one here, so the result no longer shows whether the href
    // had one. That is why the response keeps href_text beside the decoded path.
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

// The token is written back as the server gave it, with the writer escaping characters such as &
// for XML. An empty one asks for an initial sync. Level 1 limits the report to the collection's
// direct members.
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

// The VTODO filter has to sit inside the VCALENDAR one, since a calendar object is matched from
// its outermost component inwards.
QByteArray etag_query_body() {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    write_start(xml);
    xml.writeStartElement(caldav_ns, QStringLiteral("calendar-query"));
    xml.writeStartElement(dav_ns, QStringLiteral("prop"));
    xml.writeEmptyElement(dav_ns, QStringLiteral("getetag"));
    xml.writeEndElement();
    xml.writeStartElement(caldav_ns, QStringLiteral("filter"));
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

// Puts all hrefs into one request; splitting a long list is up to the caller. encoded_path undoes
// the decoding done on reading, and the writer then escapes for XML, so a name with & or a space
// survives both layers.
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
        // writeAttribute applies to the empty element just started, so it has to follow directly.
        // The element needs no end call; the four below close the component set, prop, set and
        // mkcalendar.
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
