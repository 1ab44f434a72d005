/*
 * Judges text that a server supplied before other code uses it. check_href turns an href into a
 * decoded path and compares it with the collection's: checks on the raw text come first, then the
 * origin, one percent-decoding, the removal of dot segments and last the prefix comparison. That
 * order matters, because dots written as %2e%2e show up as dots only once decoded.
 * check_stored_href encodes a decoded path and sends it the same way, so both follow one set of
 * rules. Nothing here keeps state between calls.
 */
#include "sync/dav_href.h"

#include <vector>

namespace lumiro::sync {

namespace {

constexpr std::size_t max_href_chars = 8192;
constexpr std::size_t max_entity_tag_bytes = 512;
constexpr std::size_t max_token_bytes = 8192;

// Covers C0, DEL and the C1 range up to 0x9f. A UTF-8 byte may fall into that last range as part
// of a longer character, so percent_decoded limits its byte test to values below 0x80.
bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

HrefCheck refused(std::string reason) {
    return {.kind = HrefCheck::Kind::refused, .path = {}, .reason = std::move(reason)};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX once. Refuses what would change the path's shape or reach a
// header: an encoded slash, control characters, broken escapes, bytes that
// are not UTF-8.
bool percent_decoded(const std::string& raw, std::string& out, std::string& reason) {
    out.clear();
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // An escape needs two more characters: in "%41" i + 2 is 2 and the size 3, so it is
            // read, while "%4" gives -1. A bad high digit leaves low at -1 too, so one test of low
            // covers both.
            const int high = i + 2 < raw.size() ? hex_value(raw[i + 1]) : -1;
            const int low = high >= 0 ? hex_value(raw[i + 2]) : -1;
            if (low < 0) {
                reason = "a broken percent-encoding";
                return false;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
            // Once decoded, this slash could not be told from a separator, and one name would turn
            // into two segments.
            if (c == '/') {
                reason = "an encoded slash";
                return false;
            }
        }
        if (is_control(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            reason = "a control character";
            return false;
        }
        out += c;
    }
    // fromUtf8 puts replacement characters in place of malformed bytes, so such a name does not
    // convert back to the same bytes.
    const QString text = QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
    if (text.toUtf8().toStdString() != out) {
        reason = "a name that is not UTF-8";
        return false;
    }
    // C1 controls take two bytes in UTF-8 and pass the byte test above: %C2%85 is caught here as
    // U+0085.
    for (const QChar ch : text) {
        if (is_control(ch.unicode())) {
            reason = "a control character";
            return false;
        }
    }
    return true;
}

std::string directory_of(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::string without_dot_segments(std::string_view path) {
    // Empty segments are kept like names: "/a/" splits into "a" and "", and joining them restores
    // the final slash. "/a/b/.." leaves just "a" with trailing_slash set, which gives "/a/".
    std::vector<std::string_view> segments;
    const bool absolute = !path.empty() && path.front() == '/';
    std::size_t start = absolute ? 1 : 0;
    bool trailing_slash = false;
    // The bound is inclusive so that a path ending in a slash still yields its last, empty
    // segment.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == ".") {
            trailing_slash = last;
        } else if (segment == "..") {
            // At the top there is nothing to remove, so "/../x" becomes "/x".
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else {
            segments.push_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string out;
    out.reserve(path.size() + 1);
    if (absolute) out += '/';
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i];
    }
    if (trailing_slash && !out.empty() && out.back() != '/') out += '/';
    return out;
}

bool same_origin(const QUrl& a, const QUrl& b) {
    const auto default_port = [](const QUrl& url) {
        return url.scheme() == QLatin1String("https") ? 443 : 80;
    };
    // An unstated port counts as 443 for https and 80 otherwise, so an https URL with :443 matches
    // one without a port.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(default_port(a)) == b.port(default_port(b));
}

HrefCheck check_href(const QUrl& collection, const QString& href_text) {
    const QString href = href_text.trimmed();
    if (href.isEmpty()) return refused("an empty href");
    if (static_cast<std::size_t>(href.size()) > max_href_chars) return refused("an href too long");
    for (const QChar ch : href) {
        if (is_control(ch.unicode())) return refused("a control character in the href");
    }
    // Tested before decoding, so a name holding %3F passes: there the mark belongs to the path.
    if (href.contains(QLatin1Char('?')) || href.contains(QLatin1Char('#')))
        return refused("an href with a query or fragment");

    const std::string collection_raw = collection.path(QUrl::FullyEncoded).toStdString();
    std::string raw_path;
    const bool has_scheme = href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                            href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // A reference starting with "//" names a host and borrows the collection's scheme. It has to
    // be tested before the single slash, which would take the host for a folder.
    if (has_scheme || href.startsWith(QLatin1String("//"))) {
        const qsizetype authority_at = href.indexOf(QLatin1String("//")) + 2;
        qsizetype path_at = href.indexOf(QLatin1Char('/'), authority_at);
        if (path_at < 0) path_at = href.size();
        const QString authority = href.mid(authority_at, path_at - authority_at);
        if (authority.contains(QLatin1Char('@'))) return refused("an href with user info");
        // Stepping back three characters drops "://": for an https href authority_at is 8, and
        // left(5) is the scheme.
        const QString scheme = has_scheme ? href.left(authority_at - 3) : collection.scheme();
        // QUrl gets the scheme and authority alone. The path is cut from the raw text, so
        // percent_decoded sees its escapes as they were written.
        const QUrl origin(scheme + QLatin1String("://") + authority + QLatin1Char('/'), QUrl::StrictMode);
        if (!origin.isValid() || origin.host().isEmpty()) return refused("an href that is not a URL");
        if (!same_origin(origin, collection)) return refused("an href on another server");
        raw_path = href.mid(path_at).toStdString();
        if (raw_path.empty()) raw_path.push_back('/');
    } else if (href.startsWith(QLatin1Char('/'))) {
        raw_path = href.toStdString();
    } else {
        // A relative reference: against the collection, which is a folder.
        raw_path = directory_of(collection_raw);
        raw_path.append(href.toStdString());
    }

    std::string decoded;
    std::string reason;
    if (!percent_decoded(raw_path, decoded, reason)) return refused(reason + " in the href");
    const std::string path = without_dot_segments(decoded);

    std::string collection_decoded;
    // The collection's path takes the same steps as the href, so different escaping of the same
    // name does not make them differ.
    if (!percent_decoded(collection_raw, collection_decoded, reason))
        return refused("the collection's own path");
    const std::string folder = directory_of(without_dot_segments(collection_decoded));
    // The second test accepts the collection named without its final slash; the returned path
    // keeps the form the href had.
    if (path == folder || directory_of(path) == folder)
        return {.kind = HrefCheck::Kind::collection, .path = path, .reason = {}};
    // folder ends in a slash, so "/cal/work2/a" is not below "/cal/work/". A ".." has been
    // resolved by now: "/cal/work/../x" arrives as "/cal/x" and is refused.
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
        return {.kind = HrefCheck::Kind::member, .path = path, .reason = {}};
    return refused("an href outside the collection");
}

HrefCheck check_stored_href(const QUrl& collection, const std::string& path) {
    const QString text = QString::fromStdString(path);
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return check_href(collection, text);
    // Stored paths are decoded: encode every byte that is not plain so the
    // decoding above gives the same path back.
    QUrl url;
    // DecodedMode takes a percent sign literally: "50%.ics" is encoded as "50%25.ics" and decodes
    // to the same name again.
    url.setPath(text, QUrl::DecodedMode);
    QString encoded = url.path(QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('?'), QLatin1String("%3F")).replace(QLatin1Char('#'), QLatin1String("%23"));
    // Without this test check_href would read the text as a reference relative to the collection.
    if (!encoded.startsWith(QLatin1Char('/'))) return refused("a stored href that is not a path");
    return check_href(collection, encoded);
}

bool is_entity_tag(std::string_view text) {
    if (text.size() > max_entity_tag_bytes) return false;
    if (text.starts_with("W/")) text.remove_prefix(2);
    // A lone quote is both front and back, so the length has to be tested as well.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (const char c : text.substr(1, text.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        // Leaves out the space, the inner quote (0x22), DEL and control characters.
        if (!(byte == 0x21 || (byte >= 0x23 && byte <= 0x7e) || byte >= 0x80)) return false;
    }
    return true;
}

bool is_strong_entity_tag(std::string_view text) {
    return is_entity_tag(text) && !text.starts_with("W/");
}

// An empty token passes, and so do bytes from 0x80 up.
bool is_usable_token(std::string_view text) {
    if (text.size() > max_token_bytes) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace lumiro::sync
