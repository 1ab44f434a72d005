/*
 * Feeds literal WebDAV answers to the multistatus reader and checks the fields that come out, then
 * checks the opposite direction, where paths and request bodies are built. The three answers at
 * the top are shared, read-only input, each used by one test that depends on its exact order and
 * spelling. Successful reads return an optional-like result, so those tests assert on it before
 * dereferencing and print the error text if it is empty. No test depends on another, and no
 * network is involved.
 */
#include "sync/dav_xml.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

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

// Uses a `d:` prefix where the sync answer uses a default namespace, so matching has to go by
// namespace URI and not by prefix. The second response carries its 404 inside the propstat, next
// to empty property elements.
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

// The three responses cover a plain collection, a calendar that lists its components, and a
// calendar whose component set is reported as 404. The lowercase `vjournal` exercises case
// folding, and the nested unknown element must be skipped without its text leaking into a known
// field.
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

    struct Expected {
        std::string href;
        int status;
        std::optional<std::string> etag;
    };
    // Status 0 stands for a response with no status of its own: the 200 and 404 lines inside a
    // propstat are not copied there. The first href shows the decoding, with `%20` becoming a
    // space and `%C3%A9` becoming é; the second loses its scheme and host.
    const std::vector<Expected> expected = {
        {"/anna/tasks/a bé.ics", 0, "\"e-1\""},
        {"/anna/tasks/gone.ics", 404, std::nullopt},
        {"/anna/tasks/no-etag.ics", 0, std::nullopt},
    };
    // The size assertion above keeps this index in range, since both lists hold three entries.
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
    // The weak marker and the quotes are part of the etag and must survive unchanged.
    EXPECT_EQ(read->responses[0].etag, "W/\"42\"");
    // The CDATA section closes on a line of its own, so the final newline belongs to the data.
    EXPECT_EQ(read->responses[0].calendar_data, "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    EXPECT_EQ(read->responses[1].href, "/remote.php/dav/calendars/anna/tasks/missing.ics");
    // An empty element under a 404 propstat has to read as absent, not as an empty string.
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
    // Names come back in document order and in upper case, so `vjournal` is expected as
    // `VJOURNAL`.
    EXPECT_EQ(tasks.components, (std::vector<std::string>{"VTODO", "VJOURNAL"}));

    const DavResponse& any = read->responses[2];
    EXPECT_TRUE(any.is_calendar);
    // A calendar that does not report its components leaves the field unset, which callers can
    // tell apart from a list.
    EXPECT_FALSE(any.components);
}

TEST(DavXmlTest, RefusesWhatIsNotAReadableMultistatus) {
    struct Case {
        const char* name;
        const char* body;
    };
    // Several of these are well-formed XML and must be refused for their content: the wrong root,
    // the wrong namespace, the missing href. The last one begins with a complete multistatus, so
    // it is only caught by reading on past the root's end tag.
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
        // A fresh string per case means a non-empty value was set by this call and not left over
        // from an earlier one.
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
    // The right local names in a foreign namespace do not count as a match.
    EXPECT_FALSE(names_dav_condition(R"(<error xmlns="urn:x"><valid-sync-token/></error>)",
                                     QStringLiteral("valid-sync-token")));
    // A body that cannot be parsed yields a plain false.
    EXPECT_FALSE(names_dav_condition("not xml at all <<<", QStringLiteral("valid-sync-token")));
}

TEST(DavXmlTest, PathsAreEncodedForRequestsAndDecodedFromAnswers) {
    struct Case {
        std::string decoded;
        QString encoded;
    };
    // Slashes stay as separators, while `?` and `#` are escaped because they would otherwise begin
    // a query or fragment. A literal `%` becomes `%25`, so that decoding gives back the same path.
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
    // Kept out of the table because it only works one way: scheme, host and port are dropped, so
    // encoding the result cannot restore the input.
    EXPECT_EQ(decoded_path(QStringLiteral("https://h.example:8443/a%2Bb/c.ics")), "/a+b/c.ics");
}

TEST(DavXmlTest, RequestBodiesAreWellFormedAndCarryTheirValues) {
    // Paths are passed in decoded form; the builder does the percent-encoding itself.
    const QByteArray multiget = multiget_body({"/anna/tasks/a b.ics", "/anna/tasks/<&>.ics"});
    const QByteArray sync = sync_collection_body("http://radicale.org/ns/sync/a&b");
    for (const QByteArray& body :
         {current_user_principal_body(), calendar_home_set_body(), calendar_listing_body(), sync,
          etag_query_body(), multiget, mkcalendar_body("T & T", {"VTODO"})}) {
        // The reader reports its end on the first error as well as at the end of the document, so
        // the loop always stops and the error check afterwards tells the two apart.
        QXmlStreamReader xml(body);
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << body.toStdString();
    }
    EXPECT_TRUE(multiget.contains("/anna/tasks/a%20b.ics"));
    // An ampersand may legally stay in a URL path, so either XML escaping or percent-encoding is
    // accepted here.
    EXPECT_TRUE(multiget.contains("/anna/tasks/%3C&amp;%3E.ics") ||
                multiget.contains("/anna/tasks/%3C%26%3E.ics"));
    // The token is opaque text, so it is escaped for XML but not percent-encoded: its colon and
    // slashes remain.
    EXPECT_TRUE(sync.contains("http://radicale.org/ns/sync/a&amp;b"));
}

}  // namespace
}  // namespace lumiro::sync
