// Absurd and hostile input at each entry point of the store, the settings
// file and the translation lookup: each is refused with a clear message or
// handled as defined, and nothing stored changes unless the action succeeded.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/settings/settings_file.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "support/scoped_tmpdir.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::string_literals;
using testing::ScopedTmpdir;
using testing::StoreTest;
using testing::TempWorkdir;

// Feeds edge values to date parsing, task writes, search, import, the settings file and message
// patterns, and checks both the reported failure and the state left behind. The store tests
// snapshot rows or file bytes, make the call that must fail and compare again, so a partial write
// shows up even when the right exception came. File names are relative to a temporary working
// directory, so that directory has to exist before a file is made or opened. Very long texts are
// compared inside EXPECT_TRUE, which keeps them out of the failure output.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Reserves the full length first, so the appends do not reallocate while building megabytes. With
// times at 0 the result is an empty text.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// --- dates ---

TEST(BadDates, ParseDateAcceptsEveryFormItKnowsToTheEdgesOfTheCalendar) {
    struct Case {
        std::string text;
        Date expected;
    };
    // 29/02/2000 can only be read day first, and it exists because 2000 is divisible by 400 and so
    // is a leap year. The other slash form, 2024/2/29, starts with the year, so the parser has to
    // tell the two orders apart.
    const Case cases[] = {
        {"9999-12-31", Date{year{9999}, month{12}, day{31}}},
        {"0001-01-01", Date{year{1}, month{1}, day{1}}},
        {"31.12.9999", Date{year{9999}, month{12}, day{31}}},
        {"1/1/0001", Date{year{1}, month{1}, day{1}}},
        {"2024/2/29", Date{year{2024}, month{2}, day{29}}},
        {"29/02/2000", Date{year{2000}, month{2}, day{29}}},
        // Blanks of any script around the date, as a paste from a document brings them.
        {"\u00a0\u30002024-03-05\t\n ", Date{year{2024}, month{3}, day{5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty optional does not equal a Date, so this one comparison checks both that the
        // text was parsed and that it gave the right day.
        EXPECT_EQ(Database::parse_date(std::string_view(c.text)), c.expected);
    }
}

TEST(BadDates, ParseDateRefusesTheRestWithTheTextAsGiven) {
    // Beside impossible days, the list holds lookalikes: U+2212 minus signs for hyphens, then
    // fullwidth and Arabic-Indic digits for ASCII ones. 2147483648 is one more than a 32-bit int
    // holds, and the twenty nines exceed 64 bits, so a year that wrapped round could pass for a
    // valid one. The last text is 10 characters times 100,000, a million in all.
    const std::vector<std::string> texts = {"2024-02-30",
                                            "2023-02-29",
                                            "0000-01-01",
                                            "9999-12-32",
                                            "10000-01-01",
                                            "-2024-03-05",
                                            "+2024-03-05",
                                            "2024-3-05-",
                                            "2024--03-05",
                                            "2024-03-05\n2024-03-06",
                                            "2024\u221203\u221205",
                                            "\uff12\uff10\uff12\uff14-03-05",
                                            "\u0662\u0660\u0662\u0664-03-05",
                                            "   ",
                                            "abc",
                                            "danas",
                                            "2024-03-05T00:00:00",
                                            "05.03.24",
                                            "5.3.",
                                            "1.1.1.2024",
                                            "2024/13/01",
                                            "31/04/2024",
                                            "2147483648-01-01",
                                            "99999999999999999999-01-01",
                                            "\U0001F600",
                                            "\xff\xfe",
                                            std::string(5000, '1'),
                                            repeated("2024-03-05", 100000)};
    for (const std::string& text : texts) {
        // The trace shows at most 40 bytes, since one of the texts is a million characters long.
        SCOPED_TRACE(text.substr(0, 40));
        try {
            Database::parse_date(std::string_view(text));
            ADD_FAILURE() << "accepted";
        } catch (const InvalidValueError& failure) {
            // The message has to quote the whole text, however long. EXPECT_EQ would print both
            // copies on a mismatch, so the comparison is done inside EXPECT_TRUE.
            EXPECT_TRUE(std::string(failure.what()) ==
                        "Invalid date format: " + text + ". Expected YYYY-MM-DD");
        }
    }
    // A failure's text ends at a NUL character, so the message shows the date up to it.
    for (const std::string& text : {"2024-03-05\0"s, "\0"s, "2024-0\0-05"s}) {
        try {
            Database::parse_date(std::string_view(text));
            ADD_FAILURE() << "accepted";
        } catch (const InvalidValueError& failure) {
            // what() is read as a C string, so the closing hint is cut off along with the rest.
            // For "2024-0\0-05" the expected message ends in "2024-0", and for a lone NUL it is
            // just the prefix.
            EXPECT_EQ(std::string(failure.what()), "Invalid date format: " + text.substr(0, text.find('\0')));
        }
    }
}

class BadStoreInput : public StoreTest {
protected:
    // Returns each row of the five tables as text with the table's name in front, so two snapshots
    // can be compared with one equality. Ordering by rowid keeps unchanged data in the same order,
    // and SELECT * makes a change in any column count.
    std::vector<std::string> everything() {
        std::vector<std::string> rows;
        for (const char* table : {"people", "categories", "templates", "tasks", "task_history"}) {
            for (const auto& row : texts(std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
                rows.push_back(std::string(table) + "|" + row);
        }
        return rows;
    }
};

TEST_F(BadStoreInput, WritesWithARefusedDateStoreNothing) {
    const auto task = db.add_task({.title = "PDV", .due_date = "2026-04-15"});
    exec("INSERT INTO templates (title, category_id) VALUES ('Porez', 1)");
    const auto before = everything();
    // The s suffix matters for the fourth text: as a plain C string it would end at the NUL and
    // become the valid date 2024-03-05.
    for (const std::string& text :
         {"2024-02-30"s, "0000-01-01"s, "sutra"s, "2024-03-05\0"s, std::string(5000, '9')}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_THROW(db.add_task({.title = "novi", .due_date = text}), InvalidValueError);
        // The new title is valid by itself, so an update that wrote its fields before parsing the
        // date would show up in the snapshot below.
        EXPECT_THROW(db.update_task(task, {{"title", "promenjen"}, {"due_date", text}}), InvalidValueError);
        EXPECT_THROW(db.create_task_from_template(1, text), InvalidValueError);
        EXPECT_EQ(everything(), before);
    }
    // The calendar's edges themselves are ordinary dates.
    const auto last = db.add_task({.title = "last", .due_date = "31.12.9999"});
    const auto first = db.add_task({.title = "first", .due_date = "1.1.0001"});
    EXPECT_EQ(db.get_task(last)->due_date, "9999-12-31");
    EXPECT_EQ(db.get_task(first)->due_date, "0001-01-01");
    // No refresh is called in between: a task added with a date before today already reads as
    // OVERDUE.
    EXPECT_EQ(db.get_task(first)->status, "OVERDUE");
}

TEST_F(BadStoreInput, DatesBeyondTheCalendarAreRefusedAndNothingIsWritten) {
    for (const char* rule : {"DAILY", "WEEKLY", "MONTHLY", "YEARLY", "QUARTERLY"}) {
        SCOPED_TRACE(rule);
        // Completing a recurring task needs a next due date, and here even the smallest step
        // leaves the calendar: DAILY would need 10000-01-01.
        const auto task = db.add_task(
            {.title = "zadnji", .due_date = "9999-12-31", .is_recurring = true, .recurrence_rule = rule});
        const auto before = everything();
        // The completion has to fail as a whole. A DONE status or a history row left behind would
        // make the snapshots differ.
        EXPECT_THROW(db.complete_task(task), InvalidValueError);
        EXPECT_EQ(everything(), before);
        // History rows refer to tasks without a cascade, so they are deleted first.
        exec("DELETE FROM task_history; DELETE FROM tasks");
    }
    // kMax / 7 is the largest number of weeks whose days still fit 64 bits, while kMax weeks would
    // overflow the multiplication itself. 3,652,060 fits easily but is longer than the whole
    // calendar: from 0001-01-01 to 9999-12-31 is 739,684 + 2,912,374 = 3,652,058 days, as the
    // offsets at the end of this test show.
    for (const std::int64_t interval : {kMax, kMax / 7, kMax / 30, std::int64_t{3'652'060}}) {
        for (const char* rule : {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"}) {
            SCOPED_TRACE(std::string(rule) + " every " + std::to_string(interval));
            EXPECT_THROW(Database::_calculate_next_due_date("2026-03-10", rule, interval), InvalidValueError);
        }
    }
    // The lowest interval is treated like any interval below one.
    EXPECT_EQ(Database::_calculate_next_due_date("2026-03-10", "DAILY", kMin), "2026-03-11");

    // Reminder days far beyond the calendar, as a template can hold them.
    exec(
        "INSERT INTO templates (title, category_id, default_days_before_reminder) VALUES "
        "('max', 1, " +
        std::to_string(kMax) + "), ('min', 1, " + std::to_string(kMin) +
        "), ('just beyond', 1, 2912375), ('just before', 1, -739685)");
    // Taken after the templates are inserted, so the comparison at the end covers only what the
    // four failed calls did.
    const auto before = everything();
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE("template " + std::to_string(id));
        try {
            // With no date given, the due date is counted from the current day, 2026-03-10, plus
            // the template's reminder days.
            db.create_task_from_template(id);
            ADD_FAILURE() << "no failure";
        } catch (const InvalidValueError& failure) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // number of days that follows is left open.
            EXPECT_EQ(std::string(failure.what()).rfind("Date out of range: 2026-03-10 plus ", 0), 0u)
                << failure.what();
        }
    }
    EXPECT_EQ(everything(), before);
    // The last days the calendar can write are still reached.
    EXPECT_EQ(format_date(add_days(Date{year{2026}, month{3}, day{10}}, 2912374)), "9999-12-31");
    EXPECT_EQ(format_date(add_days(Date{year{2026}, month{3}, day{10}}, -739684)), "0001-01-01");
}

// --- texts ---

TEST_F(BadStoreInput, TextsOfAnySizeAndScriptAreStoredExactly) {
    // The piece is 29 bytes in UTF-8 and is repeated 32,768 times, which gives 950,272 bytes, a
    // little under a megabyte.
    const std::string megabyte = repeated("Porez 税务 ضريبة 🧾 ", 1024 * 1024 / 32);
    struct Case {
        const char* label;
        std::string title;
        std::string description;
        std::string found_by;
    };
    // The search texts are parts of the titles. "税申" sits in the middle of "增值税申报" with no blank
    // on either side, so a search by whole words would miss it.
    const std::vector<Case> cases = {
        {"a megabyte in four scripts", megabyte, megabyte, "税务"},
        {"emoji", "🧾🏠👨‍👩‍👧 račun", "🔥", "👨‍👩‍👧"},
        {"Chinese", "增值税申报", "每月十五日之前", "税申"},
        {"right to left", "\u202eضريبة الدخل", "\u05de\u05e1 \u05d4\u05db\u05e0\u05e1\u05d4", "ضريبة"},
        {"NUL characters", "pre\0post"s, "\0"s, "pre"},
        {"control characters", "tab\there\x01\x1f", "line\r\nbreak\v", "tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto id = db.add_task({.title = c.title, .description = c.description});
        const auto stored = db.get_task(id);
        // Stops the test here if the task is missing, because the next lines dereference the
        // optional.
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->title == c.title);
        EXPECT_TRUE(stored->description == c.description);
        const auto found = db.search_tasks(c.found_by);
        // Exactly one hit relies on the deletion at the end of each round: "ضريبة" occurs in the
        // first title as well as in the right-to-left one.
        EXPECT_EQ(found.size(), 1u);
        // Sends the same text through the update path too, where a title cut at its NUL would also
        // lose the added "!".
        db.update_task(id, {{"title", c.title + "!"}});
        EXPECT_TRUE(db.get_task(id)->title == c.title + "!");
        db.delete_task(id);
    }
}

// --- search ---

TEST_F(BadStoreInput, SearchTakesQuotesWildcardsBackslashesAndSqlAsText) {
    for (const char* title : {"O'Brien racun", "popust 100 posto", "popust 50%", "plan a_b", "C:\\putanja",
                              "\"navodnici\"", "Robert'); DROP TABLE tasks;--"}) {
        db.add_task({.title = title});
    }
    struct Case {
        std::string query;
        std::vector<std::string> titles;
    };
    // The backslash is no escape character in a search: "\\put" is one backslash in C++ and finds
    // the path, while "\\\\" is two and finds nothing. The queries with OR or UNION would return
    // extra rows if they were spliced into the SQL, so their expected lists are empty.
    const std::vector<Case> cases = {
        {"O'Brien", {"O'Brien racun"}},
        {"''", {}},
        {"\"navod", {"\"navodnici\""}},
        // "%" and "_" keep their meaning as the pattern's wildcards.
        {"50%", {"popust 50%"}},
        {"popust%posto", {"popust 100 posto"}},
        {"%%",
         {"O'Brien racun", "popust 100 posto", "popust 50%", "plan a_b", "C:\\putanja", "\"navodnici\"",
          "Robert'); DROP TABLE tasks;--"}},
        {"a_b", {"plan a_b"}},
        {"\\put", {"C:\\putanja"}},
        {"\\\\", {}},
        {"'); DROP TABLE tasks;--", {"Robert'); DROP TABLE tasks;--"}},
        {"' OR '1'='1", {}},
        {"\" OR 1=1 --", {}},
        {"x' UNION SELECT * FROM people --", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> found;
        for (const Task& task : db.search_tasks(c.query)) found.push_back(task.title);
        // Both lists are sorted before comparing, so the order in which the search returns its
        // hits is not part of this test.
        std::sort(found.begin(), found.end());
        auto expected = c.titles;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    // All seven tasks are still there, so the DROP TABLE text was not run, neither as a title nor
    // as a query.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 7);
    // Longer than the engine matches: nothing found, no failure, both lists alike.
    const std::string pasted(60000, 'p');
    EXPECT_TRUE(db.search_tasks(pasted).empty());
    EXPECT_TRUE(db.search_task_rows(pasted).empty());
}

// --- import ---

class BadImport : public StoreTest {
protected:
    // The base fixture's dir is constructed before this member, so its path can be used here. The
    // import test requires this folder to be empty after each refused file.
    ScopedTmpdir scratch{dir.file("scratch")};
};

TEST_F(BadImport, FilesThatAreNotOurDatabaseLeaveTheDataAsItWas) {
    db.add_person("Ana");
    db.add_task({.title = "PDV"});
    {
        Database source("whole.db");
        source.add_task({.title = "iz kopije"});
        // Two thousand rows spread the database over many pages, so that half of the file still
        // has a valid header but lacks pages it refers to.
        source.get_connection().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO people (name) SELECT 'osoba ' || i FROM n");
    }
    // Read only after the block has closed its connections, because closing the last one moves the
    // write-ahead log into whole.db.
    const std::string whole = dir.read("whole.db");
    dir.write("truncated.db", whole.substr(0, whole.size() / 2));
    // The first 100 bytes of an SQLite file are its header, so this copy has a genuine header and
    // no content.
    dir.write("header_only.db", whole.substr(0, 100));
    dir.write("notes.txt", repeated("Ovo je spisak za kupovinu, ne baza.\n", 100));
    dir.write("page.html", "<!DOCTYPE html><html><body>SQLite format 3</body></html>");
    // The 16 signature bytes include the closing NUL, which the s suffix keeps. What follows is
    // not a valid header.
    dir.write("fake_header.db", "SQLite format 3\0"s + std::string(4000, '\xff'));
    {
        // Tables of our names with other columns: the schema cannot be brought up to date.
        sql::Connection clash("clash.db");
        clash.exec(
            "CREATE TABLE tasks (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO tasks VALUES (1, 'x');");
    }
    {
        sql::Connection view("view.db");
        // categories is found by name and even has a name column, but SQLite does not allow
        // inserting into a plain view.
        view.exec("CREATE TABLE t (x); CREATE VIEW categories AS SELECT x AS name FROM t;");
    }
    fs::create_directories("folder.db");

    struct Case {
        const char* path;
        const char* message_start;
    };
    const Case cases[] = {
        {"truncated.db", "Import failed: database disk image is malformed"},
        {"header_only.db", "Import failed: "},
        {"notes.txt", "Import failed: file is not a database"},
        {"page.html", "Import failed: file is not a database"},
        {"fake_header.db", "Import failed: "},
        {"clash.db", "Import failed: no such column: due_date"},
        {"view.db", "Import failed: "},
        {"folder.db", "Import failed: "},
        {"missing.db", "Import failed: "},
        {"", "Import failed: "},
    };
    // The raw bytes are kept besides the titles, so a change to the file that leaves the task list
    // alike is noticed too.
    const std::string live = dir.read("lumiro.db");
    const auto tasks = titles(db.get_tasks());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A refused import is reported through the returned pair and not by an exception.
        const auto [ok, message] = db.import_database(c.path);
        EXPECT_FALSE(ok);
        EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
        EXPECT_EQ(dir.read("lumiro.db"), live);
        EXPECT_EQ(titles(db.get_tasks()), tasks);
        EXPECT_TRUE(fs::is_empty("scratch"));
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            // A search fixed to position 0 gives either 0 or npos, so npos means that the name
            // does not start with the prefix of an import's working copy.
            EXPECT_EQ(entry.path().filename().string().rfind(".lumiro.db.import-", 0), std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(BadImport, ForeignTablesBesideOursAreImportedAsTheyAre) {
    {
        sql::Connection foreign("foreign.db");
        foreign.exec(
            "CREATE TABLE bookmarks (url TEXT); INSERT INTO bookmarks VALUES ('https://example.org');");
    }
    EXPECT_EQ(db.import_database("foreign.db"),
              (std::pair<bool, std::string>{true, "Database imported successfully"}));
    EXPECT_EQ(texts("SELECT url FROM bookmarks"), std::vector<std::string>{"https://example.org"});
    // The imported file had no categories table, so the six default ones were added to it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories"), 6);
    EXPECT_TRUE(db.get_tasks().empty());
}

// --- the settings file ---

TEST(BadSettingsFile, AnythingButOurObjectMeansSerbianAndIsNeverOverwritten) {
    struct Case {
        const char* label;
        std::string content;
        const char* language;
        // Whether it is a JSON object, whose other members a new language keeps.
        bool object = false;
    };
    const std::vector<Case> cases = {
        {"garbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "sr"},
        {"an array", R"(["en", {"language": "en"}])", "sr"},
        {"a string", R"("en")", "sr"},
        {"null", "null", "sr"},
        {"empty", "", "sr"},
        {"a language with a NUL", "{\"language\": \"en\\u0000\"}", "sr", true},
        {"the language twice", R"({"language": "de", "language": "en"})", "en", true},
        {"a number for a language", R"({"language": 1e999})", "sr"},
        {"nested a hundred thousand deep", repeated("[", 100000) + repeated("]", 100000), "sr"},
        {"unclosed and deep", repeated("{\"a\":", 100000), "sr"},
        {"ten megabytes of members",
         "{" + repeated("\"padding\": \"" + std::string(100, 'x') + "\",", 90000) + "\"language\": \"de\"}",
         "de", true},
        {"ten megabytes of blanks", std::string(10 * 1024 * 1024, ' '), "sr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new directory for each case, so that the "zh" written in one round is not read in the
        // next.
        TempWorkdir dir;
        dir.write("app_settings.json", c.content);
        EXPECT_EQ(read_language_preference(), c.language);
        // An empty result means the preference was written. Otherwise it holds the error, and the
        // bytes of the file must be unchanged.
        const auto refused = write_language_preference("zh");
        if (!c.object) {
            EXPECT_TRUE(refused.has_value());
            EXPECT_TRUE(dir.read("app_settings.json") == c.content);
        } else {
            EXPECT_FALSE(refused.has_value()) << refused->message();
            EXPECT_EQ(read_language_preference(), "zh");
        }
    }
}

TEST(BadSettingsFile, ANameThatIsNoPlainFileIsNotRead) {
    struct Case {
        const char* label;
        // Called only after the working directory is set up, because the names are relative. It
        // returns void, as ASSERT_EQ needs inside the lambda.
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder", [] { fs::create_directories("app_settings.json/inner"); }},
        // Reading a pipe nobody writes to would wait for ever.
        {"a named pipe", [] { ASSERT_EQ(::mkfifo("app_settings.json", 0600), 0); }},
        {"a link to an endless device", [] { fs::create_symlink("/dev/zero", "app_settings.json"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempWorkdir dir;
        c.make();
        EXPECT_EQ(read_language_preference(), "sr");
        EXPECT_TRUE(write_language_preference("en").has_value());
        // symlink_status looks at the name itself and does not follow a link, so a write that had
        // replaced the link, pipe or folder with a regular file would be caught.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status("app_settings.json")));
    }
}

// --- the translation lookup ---

TEST(BadNamesInMessages, BracesInNamesAreShownAsTyped) {
    const std::vector<std::string> names = {"{name}",
                                            "{tasks}",
                                            "{{x}}",
                                            "{",
                                            "}",
                                            "}{",
                                            "{0}",
                                            "{name!r:>9}",
                                            "%s %d",
                                            "\0"s,
                                            "{" + repeated("{", 10000)};
    for (std::string_view language : Localization::kLanguages) {
        const Localization loc{std::string(language)};
        // Without arguments the lookup returns the pattern with its placeholders still in it,
        // which the expected texts are built from.
        const std::string pattern = loc.t("msg_confirm_delete_category");
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(language) + " " + name.substr(0, 20));
            std::string expected = pattern;
            // The count goes in before the name. For the name "{tasks}" the other order could put
            // 3 inside the inserted name. The lengths 7 and 6 are those of "{tasks}" and "{name}",
            // and a translation without its placeholder makes replace throw, since find then gives
            // npos.
            expected.replace(expected.find("{tasks}"), 7, "3");
            expected.replace(expected.find("{name}"), 6, name);
            EXPECT_TRUE(loc.t("msg_confirm_delete_category", {{"name", name}, {"tasks", 3}}) == expected);
            std::string exists = loc.t("msg_category_name_exists");
            exists.replace(exists.find("{name}"), 6, name);
            EXPECT_TRUE(loc.t("msg_category_name_exists", {{"name", name}}) == exists);
        }
    }
}

}  // namespace
}  // namespace lumiro
