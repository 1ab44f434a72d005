// A server's multistatus answer (sync-collection, calendar-query, PROPFIND,
// multiget) as the client reads it: in pieces as it arrives, each entry's
// href judged against the collection, each ETag against the grammar. The
// first byte picks the size of the pieces.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <string>

#include "sync/dav_href.h"
#include "sync/dav_xml.h"

namespace {

using namespace lumiro::sync;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool has_control(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

std::string described(const DavMultistatus& read) {
    std::string out = read.sync_token.value_or("-");
    for (const DavResponse& r : read.responses) {
        out += "\n" + r.href_text.toStdString() + "|" + std::to_string(r.status) + "|" +
               r.etag.value_or("-") + "|" + r.calendar_data.value_or("-") + "|" + r.ctag.value_or("-");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    MultistatusLimits limits;
    limits.max_entries = 256;
    limits.max_entry_chars = 16 * 1024;
    limits.max_field_chars = 1024;
    limits.max_kept_chars = 64 * 1024;
    limits.max_depth = 24;

    MultistatusReader once(limits);
    once.feed(body);
    const auto whole = once.finish();
    check(whole || !once.error().empty());
    MultistatusReader reader(limits);
    for (qsizetype at = 0; at < body.size(); at += piece) {
        if (!reader.feed(body.mid(at, piece))) break;
    }
    const auto pieces = reader.finish();
    // Where a bound falls may depend on the pieces, and so may the XML
    // reader's own verdict on a malformed answer: Qt's incremental reader
    // misses a "]]>" split between two pieces, and judges bytes after the root
    // by how they arrive (a broken character it still holds, an unknown
    // encoding). Those verdicts are Qt's; a refusal of our own, or what is
    // read, may not depend on the pieces.
    const auto judged_by_qt = [](const MultistatusReader& r) {
        return r.error().starts_with("unreadable XML at line") &&
               !r.error().ends_with("the answer ended early");
    };
    if (!once.over_bound() && !reader.over_bound() && !judged_by_qt(once) && !judged_by_qt(reader))
        check(static_cast<bool>(whole) == static_cast<bool>(pieces));
    if (whole && pieces) check(described(*whole) == described(*pieces));
    if (!whole) return 0;
    check(whole->responses.size() <= limits.max_entries);

    const QUrl collection(QStringLiteral("https://dav.example.org/u/tasks/"));
    const std::string folder = "/u/tasks/";
    for (const DavResponse& response : whole->responses) {
        const HrefCheck checked = check_href(collection, response.href_text);
        if (checked.kind == HrefCheck::Kind::refused) {
            check(!checked.reason.empty());
        } else {
            check(!has_control(checked.path));
            check(checked.path.rfind("/u/tasks", 0) == 0);
            check(checked.path.find("/../") == std::string::npos &&
                  checked.path.find("/./") == std::string::npos);
        }
        if (checked.kind == HrefCheck::Kind::member) {
            check(checked.path.size() > folder.size() && checked.path.rfind(folder, 0) == 0);
            check(!checked.path.ends_with("/..") && !checked.path.ends_with("/."));
            // What the store keeps names the same place when it is written to.
            const HrefCheck stored = check_stored_href(collection, checked.path);
            check(stored.kind == HrefCheck::Kind::member && stored.path == checked.path);
        }
        if (response.etag && is_entity_tag(*response.etag)) check(!has_control(*response.etag));
        if (response.etag && is_strong_entity_tag(*response.etag)) check(!response.etag->starts_with("W/"));
    }
    if (whole->sync_token && is_usable_token(*whole->sync_token)) check(!has_control(*whole->sync_token));
    return 0;
}
