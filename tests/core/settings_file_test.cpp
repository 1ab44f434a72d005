/*
 * Checks how the settings in app_settings.json are read and written, section by section: language,
 * calendar, reminders and sync. Reading is lenient: what is missing or unusable becomes a default,
 * member by member. Writing is strict: it changes its own section, keeps the rest, and returns an
 * error without touching a file it cannot use; an empty result means success. The parsing tests
 * pass text straight to the *_settings_from functions. The others first make a TempWorkdir,
 * because the read and write functions take no path.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>

#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::TempWorkdir;

// Whatever is wrong with the file, the result is "sr" and not an error. "fr" shows that a
// well-formed but unsupported code is treated the same way, and the byte \xff can occur nowhere in
// valid UTF-8.
TEST(LanguagePreference, ReadFallsBackToSerbian) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file
        const char* expected;
    };
    const Case cases[] = {
        {"no file", nullptr, "sr"},
        {"saved", R"({"language": "de"})", "de"},
        {"foreign code", R"({"language": "fr"})", "sr"},
        {"invalid json", "{language: de", "sr"},
        {"not an object", R"(["de"])", "sr"},
        {"no member", R"({"theme": "dark"})", "sr"},
        {"not text", R"({"language": 5})", "sr"},
        {"not utf-8", "{\"language\": \"\xff\"}", "sr"},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so that no file is left over from the one before.
        TempWorkdir dir;
        if (c.content) dir.write("app_settings.json", c.content);
        EXPECT_EQ(read_language_preference(), c.expected) << c.what;
    }
}

// Read only up to a bound: a larger file counts as unreadable, for reading
// and writing alike, and is left as it is.
TEST(CalendarSettings, AFileLargerThanTheBoundIsReadAsNoneAndNotWritten) {
    TempWorkdir dir;
    // Ends inside the open "pad" string. The fill and the closing quote and brace are added below,
    // which keeps the text valid JSON at both sizes.
    const std::string head = R"({"calendar": {"live_file": true, "live_file_path": "/tmp/a.ics"}, "pad": ")";
    // The 2 stands for the closing quote and brace, so the text is exactly kLargestSettingsFile
    // bytes long. That size must still be read.
    const std::string at_bound = head + std::string(kLargestSettingsFile - head.size() - 2, 'x') + "\"}";
    dir.write("app_settings.json", at_bound);
    EXPECT_TRUE(read_calendar_settings().live_file);

    // Too long by the size of head plus 2. As the JSON itself is valid, only the size can explain
    // the defaults below.
    const std::string over = head + std::string(kLargestSettingsFile, 'x') + "\"}";
    dir.write("app_settings.json", over);
    EXPECT_EQ(read_calendar_settings(), CalendarSettings{});
    EXPECT_EQ(read_language_preference(), "sr");
    // Writing has to fail here: it could not keep members it has not read, and would replace the
    // user's file with a single section.
    EXPECT_TRUE(write_calendar_settings(CalendarSettings{}).has_value());
    EXPECT_EQ(dir.read("app_settings.json"), over);
}

TEST(LanguagePreference, WriteKeepsOtherMembersAndNonAsciiText) {
    TempWorkdir dir;
    dir.write("app_settings.json", R"({"window": {"w": 1}, "language": "sr", "ime": "Đorđe"})");
    EXPECT_EQ(write_language_preference("zh"), std::nullopt);
    // Compares the whole text: "language" keeps its place between the other members, the indent is
    // two spaces, "Đorđe" is not turned into escapes, and no newline follows the last brace.
    EXPECT_EQ(dir.read("app_settings.json"),
              "{\n  \"window\": {\n    \"w\": 1\n  },\n  \"language\": \"zh\",\n  \"ime\": \"Đorđe\"\n}");
    EXPECT_EQ(read_language_preference(), "zh");
}

// A missing file is not a failure for writing, unlike one that is there but cannot be used.
TEST(LanguagePreference, WriteCreatesTheFileWhenMissing) {
    TempWorkdir dir;
    EXPECT_EQ(write_language_preference("en"), std::nullopt);
    EXPECT_EQ(dir.read("app_settings.json"), "{\n  \"language\": \"en\"\n}");
}

TEST(LanguagePreference, UnusableFileIsLeftUntouchedAndTheReasonGiven) {
    // The first text is not JSON at all, the second is valid JSON but an array, which has no
    // members to keep or set.
    for (const char* content : {"{not json", "[1, 2]"}) {
        TempWorkdir dir;
        dir.write("app_settings.json", content);
        const auto failure = write_language_preference("en");
        // Ends the test if no error came back, since failure is dereferenced next.
        ASSERT_TRUE(failure.has_value()) << content;
        // The message must name the file, so that the user can tell which one to mend.
        EXPECT_NE(failure->message().find("app_settings.json"), std::string::npos);
        EXPECT_EQ(dir.read("app_settings.json"), content);
    }
}

// Calls the parser on text alone, so no directory is needed. Zero alarm days is a valid choice and
// is kept, while -1 and 366 fall back to 3. A fraction such as 2.5 is refused, not rounded.
TEST(CalendarSettings, EachMemberFallsBackToItsDefaultOnItsOwn) {
    const CalendarSettings defaults;
    struct Case {
        const char* content;
        CalendarSettings expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"[1]", defaults},
        {R"({"calendar": 5})", defaults},
        {R"({"calendar": {"alarm_days": 0, "live_file": true, "live_file_path": "/tmp/a.ics", "todos": true,
             "all_tasks": true}})",
         {.alarm_days = 0,
          .live_file = true,
          .live_file_path = "/tmp/a.ics",
          .todos = true,
          .all_tasks = true}},
        // Wrong kinds and ranges lose only themselves.
        {R"({"calendar": {"alarm_days": -1, "live_file": "yes", "live_file_path": "b.ics"}})",
         {.alarm_days = 3,
          .live_file = false,
          .live_file_path = "b.ics",
          .todos = false,
          .all_tasks = false}},
        {R"({"calendar": {"alarm_days": 366, "todos": true}})",
         {.alarm_days = 3, .live_file = false, .live_file_path = "", .todos = true, .all_tasks = false}},
        {R"({"calendar": {"alarm_days": 2.5}})", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(calendar_settings_from(c.content), c.expected) << c.content;
}

TEST(CalendarSettings, WriteKeepsTheLanguageAndReadsBack) {
    TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "de", "ime": "Đorđe"})");
    // Most members differ from their defaults, so a value lost on the way would show when read
    // back.
    const CalendarSettings chosen{.alarm_days = 7,
                                  .live_file = true,
                                  .live_file_path = "kalendar.ics",
                                  .todos = false,
                                  .all_tasks = true};
    EXPECT_EQ(write_calendar_settings(chosen), std::nullopt);
    EXPECT_EQ(read_calendar_settings(), chosen);
    EXPECT_EQ(read_language_preference(), "de");
    // Searches the raw text, since a reader would accept an escaped name just as well.
    EXPECT_NE(dir.read("app_settings.json").find("\"ime\": \"Đorđe\""), std::string::npos);

    // The same refusal as for the language: an error is returned and the broken text stays as it
    // was.
    dir.write("app_settings.json", "{not json");
    EXPECT_TRUE(write_calendar_settings(chosen).has_value());
    EXPECT_EQ(dir.read("app_settings.json"), "{not json");
}

// daily_time must be two digits, a colon and two digits, from "00:00" to "23:59". So "9:00",
// "09:60", "24:00" and a trailing space all give the default. default_days takes whole numbers
// from 0 to 365, and a switch must be a real boolean: 0 and "yes" do not count. Members not named
// in an expected value hold their defaults.
TEST(ReminderSettings, EachMemberFallsBackToItsDefaultOnItsOwn) {
    const ReminderSettings defaults;
    struct Case {
        const char* content;
        ReminderSettings expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"[1]", defaults},
        {R"({"reminders": "on"})", defaults},
        {R"({"reminders": {"enabled": false, "daily_time": "23:59", "default_days": 365, "tray": true,
             "tray_asked": true, "start_at_login": true}})",
         {.enabled = false,
          .daily_time = "23:59",
          .default_days = 365,
          .tray = true,
          .tray_asked = true,
          .start_at_login = true}},
        {R"({"reminders": {"daily_time": "00:00", "default_days": 0}})",
         {.daily_time = "00:00", .default_days = 0}},
        // Wrong kinds, ranges and forms lose only themselves.
        {R"({"reminders": {"enabled": 0, "daily_time": "24:00", "default_days": 366, "tray": true}})",
         {.tray = true}},
        {R"({"reminders": {"daily_time": "9:00", "default_days": -1, "tray_asked": "yes"}})", defaults},
        {R"({"reminders": {"daily_time": "09:60", "default_days": 2.5, "start_at_login": true}})",
         {.start_at_login = true}},
        {R"({"reminders": {"daily_time": "09:00 ", "default_days": "7"}})", defaults},
        {R"({"reminders": {"daily_time": 900}})", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(reminder_settings_from(c.content), c.expected) << c.content;
}

// Starts from a file that already has a language, a calendar section and an unrelated member, so
// that each can be looked for after the write.
TEST(ReminderSettings, WriteKeepsTheOtherMembersAndReadsBack) {
    TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "de", "calendar": {"alarm_days": 9}, "ime": "Đorđe"})");
    const ReminderSettings chosen{.enabled = false,
                                  .daily_time = "07:45",
                                  .default_days = 10,
                                  .tray = true,
                                  .tray_asked = true,
                                  .start_at_login = true};
    EXPECT_EQ(write_reminder_settings(chosen), std::nullopt);
    EXPECT_EQ(read_reminder_settings(), chosen);
    EXPECT_EQ(read_language_preference(), "de");
    // 9 is not the default of 3, so it can only come from the file and shows that the calendar
    // section survived.
    EXPECT_EQ(read_calendar_settings().alarm_days, 9);
    EXPECT_NE(dir.read("app_settings.json").find("\"ime\": \"Đorđe\""), std::string::npos);

    // The calendar's write keeps the reminders in turn.
    EXPECT_EQ(write_calendar_settings({}), std::nullopt);
    EXPECT_EQ(read_reminder_settings(), chosen);

    dir.write("app_settings.json", "{not json");
    EXPECT_TRUE(write_reminder_settings(chosen).has_value());
    EXPECT_EQ(dir.read("app_settings.json"), "{not json");
}

// The interval may be 0 to 1440 minutes; 1441 and -5 both fall back to 0.
TEST(SyncSettings, EachMemberFallsBackToItsDefaultOnItsOwn) {
    const SyncSettings defaults;
    // Has a value for each member, and is the expected result of the case that spells them all
    // out.
    const SyncSettings full{.server_url = "https://dav.example.org/",
                            .user = "anna",
                            .collection_url = "https://dav.example.org/anna/tasks/",
                            .interval_minutes = 1440,
                            .pinned_fingerprints = {{"dav.example.org", "AB:CD"}},
                            .send_reminders = false};
    const struct {
        const char* content;
        SyncSettings expected;
    } cases[] = {
        {"", defaults},
        {R"({"sync": []})", defaults},
        {R"({"sync": {"server_url": "https://dav.example.org/", "user": "anna",
             "collection_url": "https://dav.example.org/anna/tasks/", "interval_minutes": 1440,
             "pinned_fingerprints": {"dav.example.org": "AB:CD"}, "send_reminders": false}})",
         full},
        // Wrong kinds and ranges lose only themselves; a fingerprint that is no text is left out.
        {R"({"sync": {"user": "anna", "interval_minutes": 1441, "server_url": 5,
             "pinned_fingerprints": {"a": 1, "b": "EF"}}})",
         {.server_url = "",
          .user = "anna",
          .collection_url = "",
          .interval_minutes = 0,
          .pinned_fingerprints = {{"b", "EF"}}}},
        {R"({"sync": {"interval_minutes": -5, "pinned_fingerprints": ["AB"], "send_reminders": "no"}})",
         defaults},
        {R"({"sync": {"send_reminders": 0}})", defaults},
    };
    // Fingerprints are judged entry by entry: from {"a": 1, "b": "EF"} only "b" is kept, while an
    // array in place of the object gives none.
    for (const auto& c : cases) EXPECT_EQ(sync_settings_from(c.content), c.expected) << c.content;
}

// The sync section is added to a file that has none yet, beside the language and the reminders.
TEST(SyncSettings, WriteKeepsTheOtherMembersAndHoldsNoPassword) {
    TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "de", "reminders": {"default_days": 9}})");
    const SyncSettings chosen{.server_url = "http://127.0.0.1:5232/",
                              .user = "anna",
                              .collection_url = "http://127.0.0.1:5232/anna/tasks/",
                              .interval_minutes = 15,
                              .pinned_fingerprints = {{"127.0.0.1", "AB:CD"}},
                              .send_reminders = false};
    EXPECT_EQ(write_sync_settings(chosen), std::nullopt);
    EXPECT_EQ(read_sync_settings(), chosen);
    EXPECT_EQ(read_language_preference(), "de");
    EXPECT_EQ(read_reminder_settings().default_days, 9);
    // Looks for the word anywhere in the file, so a member of that name fails the test whichever
    // section it is in.
    EXPECT_EQ(dir.read("app_settings.json").find("password"), std::string::npos);
}

}  // namespace
}  // namespace lumiro
