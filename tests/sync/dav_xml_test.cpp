/*
 * Runs WebDAV answers, error bodies, hrefs and entity tags through the readers and checks of the
 * sync code, and its request bodies through Qt's XML parser. Three fixed server answers are
 * shared: read_multistatus takes each whole for field-by-field checks, then MultistatusReader
 * takes them again in pieces through feed() and finish(), and described() turns both readings into
 * text to compare. listing() builds larger bodies for the size bounds. The tests change no shared
 * state, so their order does not matter.
 */
#include "sync/dav_xml.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "sync/dav_href.h"

namespace lumiro::sync {
namespace {

// Answers shaped as Radicale, Nextcloud and others write them.
const char* const sync_answer = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <response>
    <href>/anna/tasks/a%20b%C3%A9.ics</href>
    <propstat><prop><getetag>"e-1"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>
  </response>
  <response>
    <href>https://dav.example.org/anna/tasks/gone.ics</href>
    <status>HTTP/1.1 404 Not Found</status>
  </response>
  <response>
    <href>/anna/tasks/no-etag.ics</href>
    <propstat><prop/><status>HTTP/1.1 200 OK</status></propstat>
    <propstat><prop><getetag/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  </response>
  <sync-token>http://radicale.org/ns/sync/abc</sync-token>
</multistatus>)";

// The DAV: names carry a prefix here and none in sync_answer, so a reader has to match namespace
// and local name, not the tag as written. The CDATA lines start at the left edge because their
// whitespace is part of the value compared; indenting them would break the test.
const char* const multiget_answer =
    R"(<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">
 <d:response>
  <d:href>/remote.php/dav/calendars/anna/tasks/x.ics</d:href>
  <d:propstat>
   <d:prop><d:getetag>W/"42"</d:getetag><cal:calendar-data><![CDATA[BEGIN:VCALENDAR
END:VCALENDAR
]]></cal:calendar-data></d:prop>
   <d:status>HTTP/1.1 200 OK</d:status>
  </d:propstat>
 </d:response>
 <d:response>
  <d:href>/remote.php/dav/calendars/anna/tasks/missing.ics</d:href>
  <d:propstat><d:prop><d:getetag/><cal:calendar-data/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
 </d:response>
</d:multistatus>)";

// The first and third responses hold one propstat with 200 and one with 404, so properties have to
// be kept or dropped per propstat, not per response. The nested X elements have to be skipped to
// their matching end tag for the rest to be read in its place.
const char* const home_answer = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:X="http://example.org/ns">
 <D:response><D:href>/anna/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
   <C:calendar-home-set><D:href>/anna/</D:href></C:calendar-home-set>
   <D:current-user-principal><D:href>/principals/anna%40example.org/</D:href></D:current-user-principal>
  </D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><D:displayname/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
 </D:response>
 <D:response><D:href>/anna/tasks/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype>
   <D:displayname>Tasks &amp; chores</D:displayname>
   <C:supported-calendar-component-set><C:comp name="VTODO"/><C:comp name="vjournal"/></C:supported-calendar-component-set>
   <X:unknown><X:nested>ignored</X:nested></X:unknown>
  </D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
 </D:response>
 <D:response><D:href>/anna/any/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype></D:prop>
  <D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><C:supported-calendar-component-set/></D:prop>
  <D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
 </D:response>
</D:multistatus>)";

TEST(DavXmlTest, ReadsSyncAnswersWithDecodedHrefsRemovalsAndMissingEtags) {
    std::string error;
    auto read = read_multistatus(sync_answer, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->sync_token, "http://radicale.org/ns/sync/abc");
    ASSERT_EQ(read->responses.size(), 3u);

    // A status of 0 means the response has no status element directly under it. The 200 and 404
    // inside a propstat apply to its properties and do not show up in this field.
    struct Expected {
        std::string href;
        int status;
        std::optional<std::string> etag;
    };
    // In the first row %20 becomes a space and %C3%A9 the one letter é; in the second the absolute
    // URL loses its scheme and host. The third answer has an empty getetag under a 404 propstat,
    // which is expected as unset, not as an empty string.
    const std::vector<Expected> expected = {
        {"/anna/tasks/a bé.ics", 0, "\"e-1\""},
        {"/anna/tasks/gone.ics", 404, std::nullopt},
        {"/anna/tasks/no-etag.ics", 0, std::nullopt},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read->responses[i].href, expected[i].href) << i;
        EXPECT_EQ(read->responses[i].status, expected[i].status) << i;
        EXPECT_EQ(read->responses[i].etag, expected[i].etag) << i;
        EXPECT_FALSE(read->responses[i].calendar_data) << i;
    }
}

TEST(DavXmlTest, ReadsMultigetDataKeepingWeakEtagsAndDroppingNotFoundProperties) {
    std::string error;
    auto read = read_multistatus(multiget_answer, error);
    ASSERT_TRUE(read) << error;
    EXPECT_FALSE(read->sync_token);
    ASSERT_EQ(read->responses.size(), 2u);
    EXPECT_EQ(read->responses[0].etag, "W/\"42\"");
    EXPECT_EQ(read->responses[0].calendar_data, "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    EXPECT_EQ(read->responses[1].href, "/remote.php/dav/calendars/anna/tasks/missing.ics");
    EXPECT_FALSE(read->responses[1].etag);
    EXPECT_FALSE(read->responses[1].calendar_data);
}

TEST(DavXmlTest, ReadsDiscoveryProperties) {
    std::string error;
    auto read = read_multistatus(home_answer, error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->responses.size(), 3u);
    const DavResponse& home = read->responses[0];
    EXPECT_TRUE(home.is_collection);
    EXPECT_FALSE(home.is_calendar);
    EXPECT_EQ(home.calendar_home_set, "/anna/");
    EXPECT_EQ(home.current_user_principal, "/principals/anna@example.org/");
    EXPECT_FALSE(home.display_name);

    const DavResponse& tasks = read->responses[1];
    EXPECT_TRUE(tasks.is_calendar);
    EXPECT_EQ(tasks.display_name, "Tasks & chores");
    EXPECT_EQ(tasks.components, (std::vector<std::string>{"VTODO", "VJOURNAL"}));

    const DavResponse& any = read->responses[2];
    EXPECT_TRUE(any.is_calendar);
    // The property came back under 404, so components is unset; that keeps a server that does not
    // state its components apart from one that lists none.
    EXPECT_FALSE(any.components);
}

TEST(DavXmlTest, RefusesWhatIsNotAReadableMultistatus) {
    struct Case {
        const char* name;
        const char* body;
    };
    // Some of these bodies are broken or unfinished XML; others parse but have the wrong root, the
    // wrong namespace or a response without an href. In the last one a complete multistatus is
    // followed by a second element, so a reading may not be handed out as soon as the root closes.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "<html><body>Hello</body>"},
        {"another root", R"(<error xmlns="DAV:"><valid-sync-token/></error>)"},
        {"root outside the DAV: namespace", R"(<multistatus xmlns="urn:other"/>)"},
        {"cut off", R"(<multistatus xmlns="DAV:"><response><href>/a</href><propstat>)"},
        {"mismatched tags", R"(<multistatus xmlns="DAV:"><response><href>/a</response></multistatus>)"},
        {"a response without an href", R"(<multistatus xmlns="DAV:"><response><status>HTTP/1.1 200 OK</status>
            </response></multistatus>)"},
        {"trailing garbage", R"(<multistatus xmlns="DAV:"/><more/>)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read_multistatus(c.body, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_LT(error.size(), 200u) << c.name;
    }
}

TEST(DavXmlTest, FindsDavConditionsInErrorBodies) {
    const QByteArray body = R"(<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>)";
    EXPECT_TRUE(names_dav_condition(body, QStringLiteral("valid-sync-token")));
    EXPECT_FALSE(names_dav_condition(body, QStringLiteral("supported-report")));
    EXPECT_FALSE(names_dav_condition(R"(<error xmlns="urn:x"><valid-sync-token/></error>)",
                                     QStringLiteral("valid-sync-token")));
    EXPECT_FALSE(names_dav_condition("not xml at all <<<", QStringLiteral("valid-sync-token")));
}

TEST(DavXmlTest, PathsAreEncodedForRequestsAndDecodedFromAnswers) {
    struct Case {
        std::string decoded;
        QString encoded;
    };
    // A percent sign has to become %25 or what follows could be taken for an escape, and a bare ?
    // or # would begin a query or fragment and cut the path short. The letter é gives two escapes,
    // one for each of its UTF-8 bytes. Slashes stay as separators.
    const std::vector<Case> cases = {
        {"/anna/tasks/a.ics", QStringLiteral("/anna/tasks/a.ics")},
        {"/anna/tasks/a b.ics", QStringLiteral("/anna/tasks/a%20b.ics")},
        {"/anna/tasks/100%.ics", QStringLiteral("/anna/tasks/100%25.ics")},
        {"/anna/tasks/é?#.ics", QStringLiteral("/anna/tasks/%C3%A9%3F%23.ics")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded_path(c.decoded), c.encoded) << c.decoded;
        EXPECT_EQ(decoded_path(c.encoded), c.decoded) << c.decoded;
    }
    EXPECT_EQ(decoded_path(QStringLiteral("https://h.example:8443/a%2Bb/c.ics")), "/a+b/c.ics");
}

TEST(DavXmlTest, RequestBodiesAreWellFormedAndCarryTheirValues) {
    const QByteArray multiget = multiget_body({"/anna/tasks/a b.ics", "/anna/tasks/<&>.ics"});
    const QByteArray sync = sync_collection_body("http://radicale.org/ns/sync/a&b");
    for (const QByteArray& body :
         {current_user_principal_body(), calendar_home_set_body(), calendar_listing_body(), sync,
          etag_query_body(), multiget, mkcalendar_body("T & T", {"VTODO"})}) {
        // The parser works forward and meets errors as it goes, so the body is read to its end
        // before hasError() is asked. atEnd() also turns true at an error, which stops the loop on
        // a broken body.
        QXmlStreamReader xml(body);
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << body.toStdString();
    }
    EXPECT_TRUE(multiget.contains("/anna/tasks/a%20b.ics"));
    // The path is encoded twice, as a URL and then as XML text. The ampersand may stay bare in the
    // URL and be escaped for XML, or become %26 already; both name the same path.
    EXPECT_TRUE(multiget.contains("/anna/tasks/%3C&amp;%3E.ics") ||
                multiget.contains("/anna/tasks/%3C%26%3E.ics"));
    EXPECT_TRUE(sync.contains("http://radicale.org/ns/sync/a&amp;b"));
}

// Everything read, as one line per response, for comparing two readings.
std::string described(const DavMultistatus& read) {
    // A dash marks an unset field, so an unset ETag gives |-| and an empty one ||, and a reading
    // that confuses the two does not compare equal.
    std::string out = "token=" + read.sync_token.value_or("-") + "\n";
    for (const DavResponse& r : read.responses) {
        out += r.href + "|" + r.href_text.toStdString() + "|" + std::to_string(r.status) + "|" +
               r.etag.value_or("-") + "|" + r.calendar_data.value_or("-") + "|" +
               r.display_name.value_or("-") + "|" + std::to_string(r.is_collection) +
               std::to_string(r.is_calendar) + "|" + r.current_user_principal.value_or("-") + "|" +
               r.calendar_home_set.value_or("-") + "|";
        if (r.components) {
            for (const std::string& name : *r.components) out += name + ",";
        }
        out += "\n";
    }
    return out;
}

TEST(DavXmlTest, AnAnswerReadInPiecesOfAnySizeReadsAsAWhole) {
    for (const char* answer : {sync_answer, multiget_answer, home_answer}) {
        const QByteArray body(answer);
        std::string error;
        const auto whole = read_multistatus(body, error);
        ASSERT_TRUE(whole) << error;
        // Small pieces cut through tags, entity references and the CDATA marks, so the reader has
        // to carry unfinished input from one feed() to the next. Each size gets its own reader,
        // and finish() comes once, after the last piece.
        for (const qsizetype piece : {1, 2, 3, 7, 64, 1000}) {
            MultistatusReader reader;
            for (qsizetype at = 0; at < body.size(); at += piece)
                ASSERT_TRUE(reader.feed(body.mid(at, piece)));
            const auto pieces = reader.finish();
            ASSERT_TRUE(pieces) << reader.error();
            EXPECT_EQ(described(*pieces), described(*whole)) << "pieces of " << piece;
        }
    }
    // A broken character after the root, held back by the decoder until more comes, is seen at the end.
    MultistatusReader reader;
    // Each feed() succeeds, even the one with the stray byte; the failure shows at finish(), so a
    // caller has to check that too when feed() refused nothing. The text is broken, not too large,
    // hence over_bound() stays false.
    for (const char c : QByteArray(R"(<multistatus xmlns="DAV:"/>)") + "\xa1")
        ASSERT_TRUE(reader.feed(QByteArray(1, c)));
    EXPECT_FALSE(reader.finish());
    EXPECT_FALSE(reader.over_bound());
}

// The inside text goes in as raw XML, unescaped, and a name without a prefix falls into the DAV:
// namespace. With the default, an entry comes to about 100 characters.
QByteArray listing(int entries, const QByteArray& inside = "<getetag>\"e\"</getetag>") {
    QByteArray body = R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
    for (int i = 0; i < entries; ++i) {
        body += "<response><href>/c/" + QByteArray::number(i) + ".ics</href><propstat><prop>" + inside +
                "</prop></propstat></response>";
    }
    return body + "</multistatus>";
}

TEST(DavXmlTest, BoundsHoldPerEntryAndByCountButNotOnTheWholeListing) {
    MultistatusLimits limits;
    limits.max_entries = 1000;
    limits.max_entry_chars = 4096;
    limits.max_field_chars = 256;
    limits.max_kept_chars = 40000;
    limits.max_depth = 16;
    struct Case {
        const char* name;
        QByteArray body;
        bool over_bound;  // else read
    };
    // 1000 entries of about 100 characters make a body near 100000, above both 4096 and 40000, and
    // are still read: the entry bound starts again with each response, and markup does not count
    // as kept. 100 entries with 500 characters of data pass one by one but keep 50000 together. An
    // ETag of 302 characters breaks the field bound of 256, which calendar data of 3000 does not
    // fall under.
    const Case cases[] = {
        {"a listing much larger than one entry's bound", listing(1000), false},
        {"one entry more than the count", listing(1001), true},
        {"entries that keep more than the answer may",
         listing(100, "<C:calendar-data>" + QByteArray(500, 'x') + "</C:calendar-data>"), true},
        {"a long ETag", listing(1, "<getetag>\"" + QByteArray(300, 'e') + "\"</getetag>"), true},
        {"calendar data within the entry's bound",
         listing(1, "<C:calendar-data>" + QByteArray(3000, 'x') + "</C:calendar-data>"), false},
        {"calendar data beyond it",
         listing(1, "<C:calendar-data>" + QByteArray(5000, 'x') + "</C:calendar-data>"), true},
        {"many small unknown properties in one entry", listing(1, QByteArray("<x/>").repeated(2000)), true},
        {"nesting deeper than the bound",
         listing(1, QByteArray("<x>").repeated(20) + QByteArray("</x>").repeated(20)), true},
        {"nesting within it", listing(1, QByteArray("<x>").repeated(8) + QByteArray("</x>").repeated(8)),
         false},
    };
    // multistatus, response, propstat and prop already make four levels, so 8 more come to 12,
    // within 16, and 20 more to 24. The 2000 empty elements carry no text, yet their 8000
    // characters of markup exceed the 4096 for one entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultistatusReader reader(limits);
        for (qsizetype at = 0; at < c.body.size(); at += 512) reader.feed(c.body.mid(at, 512));
        const auto read = reader.finish();
        EXPECT_EQ(!read, c.over_bound) << reader.error();
        EXPECT_EQ(reader.over_bound(), c.over_bound) << reader.error();
    }
    // A text that never ends is refused while it arrives, not once it is whole.
    MultistatusReader reader(limits);
    ASSERT_TRUE(reader.feed(R"(<multistatus xmlns="DAV:"><response><href>/)"));
    bool refused = false;
    // About a million characters are on offer and the loop ends at the first refusal. Without a
    // check during arrival, an href that does not close would pile up in memory until finish().
    for (int i = 0; i < 1000 && !refused; ++i) refused = !reader.feed(QByteArray(1024, 'x'));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(reader.over_bound());
}

TEST(DavXmlTest, HrefsAreAcceptedOnlyInsideTheCollection) {
    // The final slash matters for relative hrefs: a.ics resolves to /u/tasks/a.ics, while against
    // /u/tasks it would replace the last segment and give /u/a.ics.
    const QUrl collection(QStringLiteral("https://dav.example.org:8443/u/tasks/"));
    using Kind = HrefCheck::Kind;
    struct Case {
        const char* href;
        Kind kind;
        std::string path;  // for the accepted ones
    };
    // Hrefs are trimmed and resolved against the collection, and the host is compared without
    // regard to case. /u/tasksX/a.ics is refused although it begins with the same letters, since
    // whole segments have to match. An absolute URL must agree in scheme, host and port and carry
    // no user name; https without a port means 443, not 8443.
    const Case cases[] = {
        {"/u/tasks/a.ics", Kind::member, "/u/tasks/a.ics"},
        {"a.ics", Kind::member, "/u/tasks/a.ics"},
        {"  /u/tasks/a%20b%C3%A9.ics\n", Kind::member, "/u/tasks/a bé.ics"},
        {"/u/tasks/sub/../a.ics", Kind::member, "/u/tasks/a.ics"},
        {"./a.ics", Kind::member, "/u/tasks/a.ics"},
        {"https://DAV.example.org:8443/u/tasks/a.ics", Kind::member, "/u/tasks/a.ics"},
        {"//dav.example.org:8443/u/tasks/a.ics", Kind::member, "/u/tasks/a.ics"},
        {"/u/tasks/100%25.ics", Kind::member, "/u/tasks/100%.ics"},
        {"/u/tasks/", Kind::collection, "/u/tasks/"},
        {"/u/tasks", Kind::collection, "/u/tasks"},
        {"https://dav.example.org:8443/u/tasks/a/..", Kind::collection, "/u/tasks/"},
        {"../../other/a.ics", Kind::refused, ""},
        {"/other/b.ics", Kind::refused, ""},
        {"/u/tasks/../../etc/e.ics", Kind::refused, ""},
        {"/u/tasks/..", Kind::refused, ""},
        {"/u/tasksX/a.ics", Kind::refused, ""},
        {"/u/tasks/%2e%2e/%2e%2e/etc/e.ics", Kind::refused, ""},
        {"/u/tasks/%2E%2E%2Fx.ics", Kind::refused, ""},
        {"/u/tasks/a%2Fb.ics", Kind::refused, ""},
        {"/u/tasks/a%00.ics", Kind::refused, ""},
        {"/u/tasks/a%0d%0aX: y.ics", Kind::refused, ""},
        {"/u/tasks/a%zz.ics", Kind::refused, ""},
        {"/u/tasks/a%2", Kind::refused, ""},
        {"/u/tasks/a%C3.ics", Kind::refused, ""},
        {"/u/tasks/a.ics?x=1", Kind::refused, ""},
        {"/u/tasks/a.ics#f", Kind::refused, ""},
        {"http://dav.example.org:8443/u/tasks/a.ics", Kind::refused, ""},
        {"https://dav.example.org/u/tasks/a.ics", Kind::refused, ""},
        {"https://evil.example.org:8443/u/tasks/a.ics", Kind::refused, ""},
        {"https://anna@dav.example.org:8443/u/tasks/a.ics", Kind::refused, ""},
        {"//evil.example.org/u/tasks/a.ics", Kind::refused, ""},
        {"", Kind::refused, ""},
    };
    for (const Case& c : cases) {
        // Escapes are decoded before the path is judged: %2e%2e is a step up like .., and %2F
        // would split one name into two segments. %zz and %2 are not complete escapes, and %C3
        // opens a two-byte UTF-8 character that lacks its second byte.
        const HrefCheck check = check_href(collection, QString::fromUtf8(c.href));
        EXPECT_EQ(check.kind, c.kind) << c.href << ": " << check.reason;
        if (c.kind == Kind::refused) {
            EXPECT_FALSE(check.reason.empty()) << c.href;
        } else {
            EXPECT_EQ(check.path, c.path) << c.href;
        }
    }
    // Control characters in the text itself, and a stored path, decoded, that points outside.
    EXPECT_EQ(check_href(collection, QStringLiteral("/u/tasks/a\r\nX: y.ics")).kind, Kind::refused);
    // A stored path is already decoded, so a percent sign is an ordinary character in it, as are ?
    // and # below; check_href would take the same text for a broken escape or a query.
    EXPECT_EQ(check_stored_href(collection, "/u/tasks/a b%.ics").kind, Kind::member);
    EXPECT_EQ(check_stored_href(collection, "/u/tasks/a b%.ics").path, "/u/tasks/a b%.ics");
    EXPECT_EQ(check_stored_href(collection, "/u/tasks/a?b#c.ics").path, "/u/tasks/a?b#c.ics");
    for (const char* stored : {"/other/a.ics", "/u/tasks/../../etc/e.ics", "../../x.ics", "/u/tasks/a\n.ics",
                               "https://evil.example.org:8443/u/tasks/a.ics"})
        EXPECT_EQ(check_stored_href(collection, stored).kind, Kind::refused) << stored;
}

TEST(DavXmlTest, EntityTagsAndTokensAreCheckedBeforeTheyReachAHeader) {
    struct Case {
        std::string text;
        bool valid;
        bool strong;
    };
    // The quotes belong to the tag, so an empty pair is valid and abc without them is not. A weak
    // tag is valid but not strong, and its prefix has to be a capital W. CR LF would end a header
    // line and start another. The NUL case passes its length, 5, because a string built from the
    // literal alone would stop at the NUL.
    const std::vector<Case> cases = {
        {"\"abc\"", true, true},
        {"\"\"", true, true},
        {"W/\"42\"", true, false},
        {"\"a-b_c/d:1\\xc3\\xa9\"", true, true},
        {"abc", false, false},
        {"\"abc", false, false},
        {"\"a\"b\"", false, false},
        {"\"abc\"\r\nX-Injected: yes", false, false},
        {"\"a b\"", false, false},
        {"w/\"42\"", false, false},
        {"W/abc", false, false},
        {std::string("\"a\0b\"", 5), false, false},
        {"\"" + std::string(600, 'e') + "\"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_entity_tag(c.text), c.valid) << c.text;
        EXPECT_EQ(is_strong_entity_tag(c.text), c.strong) << c.text;
    }
    EXPECT_TRUE(is_usable_token("http://radicale.org/ns/sync/abc"));
    EXPECT_FALSE(is_usable_token("abc\r\nX: y"));
    EXPECT_FALSE(is_usable_token(std::string(9000, 't')));
}

TEST(DavXmlTest, DotSegmentsAreRemovedAsRfc3986Says) {
    // In the first row the single dot drops out, the first .. removes c and the second removes b,
    // leaving /a/g. A .. at the root has nothing to remove and vanishes. A dot segment at the end
    // leaves its slash, and the empty segment in /a//b is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c/./../../g", "/a/g"},
        {"mid/content=5/../6", "mid/6"},
        {"/a/..", "/"},
        {"/../../x", "/x"},
        {"/a/b/", "/a/b/"},
        {"/a/./", "/a/"},
        {"/a//b/../c", "/a//c"},
        {"/", "/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(without_dot_segments(in), out) << in;
}

}  // namespace
}  // namespace lumiro::sync
