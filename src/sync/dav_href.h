#pragma once
// What a server may name: the hrefs, entity tags and tokens of its answers,
// checked before anything of them reaches the store, a header or a URL.
// Qt Core only.

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace lumiro::sync {

struct HrefCheck {
    enum class Kind {
        member,      // inside the collection: `path` is where it lives
        collection,  // the collection itself
        refused,     // anywhere else, or unreadable: `reason` says why
    };
    Kind kind = Kind::refused;
    std::string path;    // percent-decoded, dot segments removed
    std::string reason;  // English, for the skipped list and the log
};

// Where the server's href `href` (an absolute URL, a path or a relative
// reference, as written in the answer) points, judged against the collection
// at `collection` (absolute). Percent-decoding is done once, then dot
// segments are removed, then the path must lie below the collection's at a
// segment boundary on the same scheme, host and port. Control characters,
// an encoded slash, a query, a fragment or user info refuse it.
HrefCheck check_href(const QUrl& collection, const QString& href);
// The same for a decoded path as the store keeps it.
HrefCheck check_stored_href(const QUrl& collection, const std::string& path);

// RFC 3986 remove_dot_segments on a path; linear in its length.
std::string without_dot_segments(std::string_view path);

// RFC 7232 entity-tag: W/? DQUOTE *etagc DQUOTE, bounded in length.
bool is_entity_tag(std::string_view text);
// An entity tag that may go into If-Match: a valid one that is not weak.
bool is_strong_entity_tag(std::string_view text);
// A token from the server that we store and send back (sync-token, getctag):
// bounded, without control characters.
bool is_usable_token(std::string_view text);

// Same scheme, host (case-insensitive) and effective port.
bool same_origin(const QUrl& a, const QUrl& b);

}  // namespace lumiro::sync
