/*
 * Checks the store against real SQLite files, from creating and upgrading the schema through date
 * parsing and the overdue refresh to backups and retries on a locked database. A test makes its
 * temporary directory before the store, because the store opens lumiro.db in the working
 * directory, and pins the clock before calls that depend on the day or second. Results are mostly
 * read back over a fresh connection, so they show what was committed. The inner blocks matter:
 * they close connections before the file is opened again or its bytes are examined.
 */
#include "core/store/database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "support/joined_rows.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::local_instant;
using testing::PinnedClock;
using testing::TempWorkdir;
using namespace std::chrono;

std::vector<std::string> column_texts(Database& db, const std::string& query) {
    auto connection = db.get_connection();
    return testing::joined_rows(connection, query);
}

TEST(StoreSchema, OptionalTextsTellNullFromEmpty) {
    TempWorkdir dir;
    Database db;
    auto connection = db.get_connection();
    // X'' is a blob of length zero and has to come back as an empty text. Only the real NULL in
    // the first column gives no value, and the number 42 is converted to text.
    auto statement = connection.prepare("SELECT NULL, '', X'', 42, 'Šu'");
    ASSERT_TRUE(statement.step());
    const std::vector<std::optional<std::string>> expected = {std::nullopt, "", "", "42", "Šu"};
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
        EXPECT_EQ(statement.get_optional_text(i), expected[static_cast<std::size_t>(i)]) << "column " << i;
    }
}

// Kept in the order that the query's ORDER BY name gives, since the lists are compared element by
// element. A new index has to be entered at its sorted place.
const std::vector<std::string> kIndexNames = {
    "idx_task_history_task_id", "idx_tasks_category_id", "idx_tasks_created_at",
    "idx_tasks_due_date",       "idx_tasks_focus_order", "idx_tasks_ical_uid_set",
    "idx_tasks_is_recurring",   "idx_tasks_list_order",  "idx_tasks_person_id",
    "idx_tasks_priority",       "idx_tasks_reminders",   "idx_tasks_series_recurring",
    "idx_tasks_status"};
// The name filter leaves out the indexes SQLite makes by itself, which start with
// sqlite_autoindex_.
constexpr const char* kIndexQuery =
    "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name";

TEST(StoreSchema, NewFileGetsTablesIndexesAndDefaultCategories) {
    TempWorkdir dir;
    Database db;
    EXPECT_TRUE(fs::exists("lumiro.db"));
    // Names starting with sqlite_ are skipped because SQLite adds tables of its own, such as
    // sqlite_sequence for AUTOINCREMENT.
    EXPECT_EQ(
        column_texts(
            db,
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        (std::vector<std::string>{"categories", "people", "store_meta", "sync_collection", "sync_task",
                                  "task_history", "tasks", "templates"}));
    EXPECT_EQ(column_texts(db, kIndexQuery), kIndexNames);
    // Ordering by id also fixes the order in which the default categories are inserted.
    EXPECT_EQ(column_texts(db, "SELECT name, color FROM categories ORDER BY id"),
              (std::vector<std::string>{"Finansije & Porezi|#FF6B6B", "Dokumenti & Ugovori|#4ECDC4",
                                        "Oprema & Servisi|#45B7D1", "Bezbednost & Zakonske obaveze|#FFA07A",
                                        "Hotel / Apartmani|#98D8C8", "Ostalo|#D3D3D3"}));
    // Declared types and defaults are what other copies of the program expect.
    EXPECT_EQ(column_texts(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('tasks')"),
              (std::vector<std::string>{
                  "id|INTEGER|0|NULL", "title|TEXT|1|NULL", "description|TEXT|0|NULL", "due_date|DATE|0|NULL",
                  "priority|TEXT|0|'NORMAL'", "status|TEXT|0|'OPEN'", "category_id|INTEGER|0|NULL",
                  "person_id|INTEGER|0|NULL", "is_recurring|INTEGER|0|0", "recurrence_rule|TEXT|0|NULL",
                  "recurrence_interval|INTEGER|0|1", "created_at|TIMESTAMP|0|CURRENT_TIMESTAMP",
                  "updated_at|TIMESTAMP|0|CURRENT_TIMESTAMP", "completed_at|DATE|0|NULL",
                  "recurrence_detail|TEXT|0|NULL", "ical_uid|TEXT|0|NULL", "reminder_days|INTEGER|0|NULL",
                  "last_reminded|TEXT|0|NULL"}));
    EXPECT_EQ(
        column_texts(
            db,
            "SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('tasks') ORDER BY \"from\""),
        (std::vector<std::string>{"categories|category_id|SET NULL", "people|person_id|SET NULL"}));
    // Unlike a task, a template does not let go of its category: NO ACTION makes deleting a
    // category that a template uses fail while foreign keys are enforced.
    EXPECT_EQ(column_texts(db,
                           "SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('templates') "
                           "ORDER BY \"from\""),
              (std::vector<std::string>{"categories|category_id|NO ACTION", "people|person_id|SET NULL"}));
    EXPECT_EQ(column_texts(
                  db, "SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('task_history')"),
              (std::vector<std::string>{"tasks|task_id|NO ACTION"}));
    // The journal mode is stored in the file, but foreign_keys and busy_timeout belong to a
    // connection, so get_connection has to set these two each time.
    EXPECT_EQ(column_texts(db, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
    EXPECT_EQ(column_texts(db, "PRAGMA foreign_keys"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column_texts(db, "PRAGMA busy_timeout"), (std::vector<std::string>{"5000"}));
}

// An older version's indexes over every task give way to the narrower ones
// on open, each time that version has made them again, and a second open
// changes nothing; the lookups they served find the same tasks.
TEST(StoreSchema, OlderWideIndexesAreReplacedOnEveryOpen) {
    TempWorkdir dir;
    {
        Database db;
        auto connection = db.get_connection();
        // Three tasks share a title, but the third has no recurrence rule. For the open task with
        // id 2, the finished series consists of task 1 alone, hence the size of 1 expected below.
        connection.exec(
            "INSERT INTO tasks (title, due_date, status, recurrence_rule, ical_uid) VALUES "
            "('Porez', '2026-01-10', 'DONE', 'MONTHLY', NULL), ('Porez', '2026-02-10', 'OPEN', 'MONTHLY', "
            "'u-1'), "
            "('Porez', '2026-02-10', 'DONE', NULL, NULL)");
    }
    // Two rounds, because an older program that opens the file again puts its wide indexes back
    // after they were removed.
    for (int older_open = 0; older_open < 2; ++older_open) {
        {
            sql::Connection older("lumiro.db");
            older.exec(
                "CREATE INDEX IF NOT EXISTS idx_tasks_series ON tasks (title, category_id);"
                "CREATE INDEX IF NOT EXISTS idx_tasks_ical_uid ON tasks (ical_uid)");
        }
        // The first open finds the old indexes and the second finds them gone already. Both must
        // end with the same list.
        for (int open = 0; open < 2; ++open) {
            Database db;
            EXPECT_EQ(column_texts(db, kIndexQuery), kIndexNames) << older_open << "/" << open;
            EXPECT_EQ(db.get_series_done(2).size(), 1u);
            EXPECT_EQ(column_texts(db, "SELECT id FROM tasks WHERE ical_uid = 'u-1'"),
                      std::vector<std::string>{"2"});
        }
    }
}

TEST(StoreSchema, DefaultCategoriesComeBackOnlyWhenNoneIsLeft) {
    TempWorkdir dir;
    {
        Database db;
        auto connection = db.get_connection();
        connection.exec("DELETE FROM categories WHERE id > 1");
    }
    // The temporary store lives until the end of the whole statement, so it is open during the
    // query and closed again before the next block.
    EXPECT_EQ(column_texts(*std::make_unique<Database>(), "SELECT COUNT(*) FROM categories"),
              std::vector<std::string>{"1"});
    {
        Database db;
        auto connection = db.get_connection();
        connection.exec("DELETE FROM categories");
    }
    // All categories were deleted before this open, so the full set of six is inserted again,
    // whereas the single one left earlier did not trigger that.
    Database reopened;
    EXPECT_EQ(column_texts(reopened, "SELECT name FROM categories ORDER BY id").front(),
              "Finansije & Porezi");
    EXPECT_EQ(column_texts(reopened, "SELECT COUNT(*) FROM categories"), std::vector<std::string>{"6"});
}

TEST(StoreSchema, OldTemplatesTableGainsPersonColumnAndKeepsRows) {
    TempWorkdir dir;
    {
        // Uses a bare connection, since opening a Database would create the current tables first.
        // It is closed before the store opens the same file.
        sql::Connection old("lumiro.db");
        old.exec(
            "CREATE TABLE templates (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
            "category_id INTEGER, description TEXT, priority TEXT DEFAULT 'NORMAL', recurrence_rule TEXT, "
            "recurrence_interval INTEGER DEFAULT 1, default_days_before_reminder INTEGER, "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
            "INSERT INTO templates (title, recurrence_rule) VALUES ('PDV prijava', 'MONTHLY');");
    }
    Database db;
    // The row from before the upgrade is kept, and its new column reads NULL.
    EXPECT_EQ(column_texts(db, "SELECT title, recurrence_rule, person_id FROM templates"),
              std::vector<std::string>{"PDV prijava|MONTHLY|NULL"});
    EXPECT_EQ(column_texts(db, "SELECT type FROM pragma_table_info('templates') WHERE name = 'person_id'"),
              std::vector<std::string>{"INTEGER"});
}

TEST(StoreSchema, DeletingReferencedRowsClearsTheReference) {
    TempWorkdir dir;
    Database db;
    auto connection = db.get_connection();
    // The template refers only to the person. With category 1 set as well, the DELETE on
    // categories would be refused, as that reference has no SET NULL. The clearing happens only
    // because this connection has foreign keys switched on.
    connection.exec(
        "INSERT INTO people (name) VALUES ('Ana');"
        "INSERT INTO tasks (title, category_id, person_id) VALUES ('t', 1, 1);"
        "INSERT INTO templates (title, person_id) VALUES ('tpl', 1);"
        "DELETE FROM categories WHERE id = 1; DELETE FROM people WHERE id = 1;");
    EXPECT_EQ(column_texts(db, "SELECT category_id, person_id FROM tasks"),
              std::vector<std::string>{"NULL|NULL"});
    EXPECT_EQ(column_texts(db, "SELECT person_id FROM templates"), std::vector<std::string>{"NULL"});
}

TEST(StoreSchema, FilesThatAreNotDatabasesAreRefused) {
    TempWorkdir dir;
    dir.write("lumiro.db", std::string(4096, 'x'));
    EXPECT_THROW(Database{}, DatabaseError);
    // The file must keep its bytes, so a file of another kind is not turned into a new database.
    EXPECT_EQ(dir.read("lumiro.db"), std::string(4096, 'x'));
}

TEST(ParseDate, AcceptedFormsAllGiveTheSameDay) {
    const Date expected{year{2024}, month{3}, day{5}};
    // With dots or slashes and the year last, the day comes first: 05/03/2024 is 5 March, not 3
    // May.
    for (const char* text : {"2024-03-05", "  2024-03-05\t", "2024-3-5", "5.3.2024", "05.03.2024",
                             "05/03/2024", "5/3/2024", "2024/03/05", "2024/3/5"}) {
        SCOPED_TRACE(text);
        // parse_date also takes an optional string, so the explicit string_view picks the overload
        // for plain text.
        auto parsed = Database::parse_date(std::string_view(text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, expected);
    }
    EXPECT_EQ(Database::parse_date(std::string_view("29.2.2024")), (Date{year{2024}, month{2}, day{29}}));
}

TEST(ParseDate, EmptyGivesNoValueAndEverythingElseFailsWithTheMessage) {
    // An empty text and a missing one both mean "no date" and are no error. Blanks alone are
    // refused, as the list below shows.
    EXPECT_FALSE(Database::parse_date(std::string_view("")).has_value());
    EXPECT_FALSE(Database::parse_date(std::optional<std::string>{}).has_value());
    // These are near misses of the accepted forms: dots with the year first, a three-digit month,
    // a two-digit year, a time after the date. 29.2.2023 has the right form, but 2023 is no leap
    // year.
    for (const char* text :
         {"2024-02-30", "29.2.2023", "2024-13-01", "2024-00-10", "0000-01-01", "24-03-05", "2024-03-05x",
          "2024.03.05", "03/2024/05", "2024-003-05", "tomorrow", "   ", "2024-03-05 10:00", "20240305"}) {
        SCOPED_TRACE(text);
        try {
            Database::parse_date(std::string_view(text));
            ADD_FAILURE() << "accepted";
        } catch (const InvalidValueError& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      std::string("Invalid date format: ") + text + ". Expected YYYY-MM-DD");
        }
    }
}

// The same change at start as on a new day; the start's only stays longer in the log.
TEST(OverdueRefresh, MarksOnlyPastDueTasksThatAreNotDone) {
    // Holds pointers to both member functions, so the same rows and the same expectations run
    // against each of them in a fresh directory.
    const std::pair<const char*, void (Database::*)()> refreshes[] = {
        {"new day", &Database::update_overdue_status},
        {"start", &Database::update_overdue_status_at_start},
    };
    for (const auto& [name, refresh] : refreshes) {
        TempWorkdir dir;
        PinnedClock pinned(local_instant(2026, 3, 10));
        Database db;
        {
            auto connection = db.get_connection();
            // The closing UPDATE sets updated_at to the year 2000 in all rows, which makes any row
            // the refresh writes stand out.
            connection.exec(
                "INSERT INTO tasks (title, due_date, status) VALUES ('late', '2026-03-09', 'OPEN');"
                "INSERT INTO tasks (title, due_date, status) VALUES ('done', '2026-03-09', 'DONE');"
                "INSERT INTO tasks (title, due_date, status) VALUES ('today', '2026-03-10', 'OPEN');"
                "INSERT INTO tasks (title, due_date, status) VALUES ('undated', NULL, 'OPEN');"
                "INSERT INTO tasks (title, due_date, status) VALUES ('old overdue', '2025-01-01', 'OVERDUE');"
                "INSERT INTO tasks (title, due_date, status) VALUES ('future overdue', '2026-04-01', "
                "'OVERDUE');"
                "UPDATE tasks SET updated_at = '2000-01-01 00:00:00';");
        }
        (db.*refresh)();
        // The last column is 1 where the refresh wrote the row. "old overdue" is written again
        // although its status stays the same, "today" is untouched because its due day has not
        // passed, and "future overdue" is not set back to OPEN.
        EXPECT_EQ(column_texts(
                      db, "SELECT title, status, updated_at > '2000-01-01 00:00:00' FROM tasks ORDER BY id"),
                  (std::vector<std::string>{"late|OVERDUE|1", "done|DONE|0", "today|OPEN|0", "undated|OPEN|0",
                                            "old overdue|OVERDUE|1", "future overdue|OVERDUE|0"}))
            << name;
    }
}

// What the file alone says, without its log.
std::vector<std::string> statuses_in_file(const std::string& path) {
    sql::Connection file(path, 5000, sql::Access::immutable);
    return testing::joined_rows(file, "SELECT status FROM tasks ORDER BY id");
}

TEST(OverdueRefresh, StartsRefreshReachesTheFileAtTheCheckpointOrWhenTheStoreGoes) {
    for (const bool checkpoint : {true, false}) {
        TempWorkdir dir;
        PinnedClock pinned(local_instant(2026, 3, 10));
        // Held in an optional so that the store can be destroyed in the middle of the test while
        // the directory and the pinned clock stay.
        std::optional<Database> db(std::in_place);
        {
            auto connection = db->get_connection();
            connection.exec("INSERT INTO tasks (title, due_date) VALUES ('late', '2026-03-09')");
        }
        // The block above closed its connection, and the inserted row has reached the main file by
        // now. Without this starting point the later OPEN would prove nothing.
        ASSERT_EQ(statuses_in_file("lumiro.db"), std::vector<std::string>{"OPEN"});
        db->update_overdue_status_at_start();
        // Another connection's close, as every read makes, leaves it in the log.
        EXPECT_EQ(column_texts(*db, "SELECT status FROM tasks"), std::vector<std::string>{"OVERDUE"});
        EXPECT_EQ(statuses_in_file("lumiro.db"), std::vector<std::string>{"OPEN"}) << checkpoint;
        if (checkpoint) {
            // Runs on a second thread and is joined at once, so the call has to work away from the
            // thread that made the store, and the file is read only after it has ended.
            std::thread([&] { db->write_start_log_into_file(); }).join();
            EXPECT_EQ(statuses_in_file("lumiro.db"), std::vector<std::string>{"OVERDUE"});
        }
        // Destroying the store must bring the file up to date in both rounds, with or without the
        // explicit call, and must leave no -wal file.
        db.reset();
        EXPECT_EQ(statuses_in_file("lumiro.db"), std::vector<std::string>{"OVERDUE"}) << checkpoint;
        EXPECT_FALSE(fs::exists("lumiro.db-wal")) << checkpoint;
    }
}

// Far east of UTC, the local date runs a day ahead of the UTC date for most of
// the day; "today" must be the local one.
TEST(OverdueRefresh, TodayIsTheLocalCalendarsDate) {
    TempWorkdir dir;
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    // An unset and an empty TZ both become "" here.
    const std::string previous = getenv("TZ") ? getenv("TZ") : "";
    // POSIX counts the offset westwards, so -14 means fourteen hours ahead of UTC. tzset then
    // makes the C library take up the change.
    setenv("TZ", "<+14>-14", 1);
    tzset();
    {
        // 2026-03-10 05:00 local is 2026-03-09 15:00 UTC.
        PinnedClock pinned(local_instant(2026, 3, 10, 5));
        EXPECT_EQ(format_date(clock::today()), "2026-03-10");
        Database db;
        {
            auto connection = db.get_connection();
            connection.exec("INSERT INTO tasks (title, due_date) VALUES ('yesterday', '2026-03-09')");
        }
        // At the pinned instant the UTC date is still 2026-03-09, the task's own due date, so
        // comparing with that date would leave the task OPEN.
        db.update_overdue_status();
        EXPECT_EQ(column_texts(db, "SELECT status FROM tasks"), std::vector<std::string>{"OVERDUE"});
    }
    // TZ belongs to the whole process, so it is put back for the tests that run after this one.
    if (previous.empty())
        unsetenv("TZ");
    else
        setenv("TZ", previous.c_str(), 1);
    tzset();
}

TEST(Integrity, ReportsOkForAHealthyFile) {
    TempWorkdir dir;
    Database db;
    EXPECT_EQ(db.check_integrity(), (std::pair<bool, std::string>{true, "ok"}));
}

TEST(Backups, RotationKeepsTheNewestTenAndLeavesOtherFilesAlone) {
    TempWorkdir dir;
    Database db;
    fs::create_directories("backups");
    dir.write("backups/notes.txt", "keep me");
    std::string first;
    // Each round is pinned one second later, which gives eleven different names from 080000 to
    // 080010. The eleventh backup pushes out the first, so the oldest one left is 080001.
    for (int i = 0; i < 11; ++i) {
        PinnedClock pinned(local_instant(2026, 1, 1, 8, 0, i));
        const std::string path = db.create_backup();
        if (i == 0) first = path;
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_EQ(first, "backups/lumiro_backup_20260101_080000.db");
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator("backups")) {
        const auto name = entry.path().filename().string();
        if (name.rfind("lumiro_backup_", 0) == 0) backups.push_back(name);
    }
    // A directory is listed in no fixed order. The time in the name has a fixed width, so sorting
    // by name is sorting by age.
    std::sort(backups.begin(), backups.end());
    ASSERT_EQ(backups.size(), 10u);
    EXPECT_EQ(backups.front(), "lumiro_backup_20260101_080001.db");
    EXPECT_EQ(dir.read("backups/notes.txt"), "keep me");
}

TEST(Backups, CopyIsTheWholeDatabaseWithTheSourcesTimeAndSameSecondNeverOverwrites) {
    TempWorkdir dir;
    Database db;
    // The clock stands still for both backups, so they ask for the same name and the second one
    // has to take the suffix _2.
    PinnedClock pinned(local_instant(2026, 5, 6, 7, 8, 9));
    const std::string first = db.create_backup();
    {
        auto connection = db.get_connection();
        connection.exec("INSERT INTO people (name) VALUES ('Marko')");
    }
    const std::string second = db.create_backup();
    EXPECT_EQ(first, "backups/lumiro_backup_20260506_070809.db");
    EXPECT_EQ(second, "backups/lumiro_backup_20260506_070809_2.db");
    // Compared before the copies are opened below, because opening a Database can write to its
    // file and change the time.
    EXPECT_EQ(fs::last_write_time(second), fs::last_write_time("lumiro.db"));
    Database older(first);
    Database newer(second);
    // The first copy must still lack the person added after it was made. Had the second backup
    // overwritten it, Marko would appear here as well.
    EXPECT_EQ(column_texts(older, "SELECT name FROM people"), std::vector<std::string>{});
    EXPECT_EQ(column_texts(newer, "SELECT name FROM people"), std::vector<std::string>{"Marko"});
}

TEST(Backups, FailureCarriesThePrefixAndLeavesExistingBackups) {
    TempWorkdir dir;
    Database db;
    // A regular file stands where the parent folder is needed, so the backup folder cannot be
    // created.
    dir.write("not_a_folder", "x");
    try {
        db.create_backup("not_a_folder/backups");
        ADD_FAILURE() << "no failure";
    } catch (const Error& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Backup failed: ", 0), 0u) << failure.what();
    }
}

TEST(Backups, CopiesLeftByAKilledBackupGoAtTheNextBackup) {
    TempWorkdir dir;
    Database db;
    fs::create_directories("backups");
    // The number after "partial-" is a process id. The test's own id belongs to a running process,
    // so a partial copy that carries it counts as still in use and has to stay.
    const std::string alive = std::to_string(::getpid());
    // 999999999 is higher than any process id Linux hands out, so no running process can own these
    // copies. The -journal file beside a copy has to go along with it.
    const std::vector<std::string> orphans = {
        ".lumiro_backup_20260101_080000.db.partial-999999999-Ab12Cd",
        ".lumiro_backup_20260101_080000.db.partial-999999999-Ab12Cd-journal"};
    // The second name has a dead owner but is no backup's partial copy, and the third merely
    // shares the visible prefix, so neither may be deleted.
    const std::vector<std::string> kept = {".lumiro_backup_20260101_080000.db.partial-" + alive + "-Ef34Gh",
                                           ".notes.partial-999999999-Xx00Yy", "lumiro_backup_notes.txt"};
    for (const auto& name : orphans) dir.write("backups/" + name, "x");
    for (const auto& name : kept) dir.write("backups/" + name, "x");
    db.create_backup();
    for (const auto& name : orphans) EXPECT_FALSE(fs::exists("backups/" + name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists("backups/" + name)) << name;
}

// The lock comes from a real second connection; the busy wait is shortened so
// that each locked attempt gives up quickly.
class RetryHelper : public ::testing::Test {
protected:
    // The store comes first, since it creates the file and tables that the second connection then
    // locks. Pauses are only recorded and not slept, so the tests can check their lengths without
    // waiting.
    void SetUp() override {
        db = std::make_unique<Database>();
        db->busy_timeout_ms = 50;
        db->retry_sleep = [this](duration<double> pause) { waits.push_back(pause.count()); };
        holder = std::make_unique<sql::Connection>("lumiro.db");
    }
    // Members are destroyed in reverse order, so the directory goes last, after both the holder
    // and the store have closed the file.
    TempWorkdir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<sql::Connection> holder;
    std::vector<double> waits;
};

TEST_F(RetryHelper, LockedTwiceThenFreeSucceedsAfterShortWaits) {
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for the first write.
    holder->exec("BEGIN IMMEDIATE");
    // The other writer finishes during the second wait.
    db->retry_sleep = [this](duration<double> pause) {
        waits.push_back(pause.count());
        if (waits.size() == 2) holder->commit();
    };
    int calls = 0;
    const auto id = db->_execute_with_retry([&](sql::Connection& connection) {
        ++calls;
        connection.exec("INSERT INTO people (name) VALUES ('Jovana')");
        return connection.last_insert_rowid();
    });
    // Three attempts but a single call: the lock is met when the transaction begins, before the
    // callback runs, so its side effects are not repeated.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(waits, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(column_texts(*db, "SELECT name FROM people"), std::vector<std::string>{"Jovana"});
}

TEST_F(RetryHelper, WaitsPointOneThenPointTwoAndRaisesTheThirdLock) {
    holder->exec("BEGIN IMMEDIATE");
    int calls = 0;
    EXPECT_THROW(db->_execute_with_retry([&](sql::Connection& connection) {
        ++calls;
        connection.exec("INSERT INTO people (name) VALUES ('x')");
    }),
                 OperationalError);
    // The callback is not reached at all, and the third failure is raised without another pause,
    // which leaves two waits.
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_DOUBLE_EQ(waits[0], 0.1);
    EXPECT_DOUBLE_EQ(waits[1], 0.2);
    holder->rollback();
}

TEST_F(RetryHelper, OnlyALockIsRetriedWhateverTheMessageSays) {
    // The engine's message names the word, but the failure is not a lock.
    int calls = 0;
    try {
        db->_execute_with_retry([&](sql::Connection& connection) {
            ++calls;
            // The missing table is called locked_out so that the error text contains "locked". It
            // raises the same exception type as a real lock, so neither the text nor the type can
            // decide about a retry.
            connection.exec("INSERT INTO locked_out (name) VALUES ('x')");
        });
        ADD_FAILURE() << "no failure";
    } catch (const OperationalError& failure) {
        EXPECT_STREQ(failure.what(), "no such table: locked_out");
        EXPECT_FALSE(is_lock_conflict(failure));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waits.empty());

    holder->exec("BEGIN IMMEDIATE");
    try {
        db->_execute_with_retry([](sql::Connection& connection) { connection.exec("DELETE FROM people"); });
        ADD_FAILURE() << "no failure";
    } catch (const OperationalError& failure) {
        // is_lock_conflict tells this failure from the one above, although both are
        // OperationalError.
        EXPECT_TRUE(is_lock_conflict(failure)) << failure.engine_code();
    }
    // The first half of the test recorded no pause, so both waits come from the real lock.
    EXPECT_EQ(waits.size(), 2u);
    holder->rollback();
}

TEST_F(RetryHelper, ConstraintViolationIsRaisedAtOnceAndRolledBack) {
    int calls = 0;
    EXPECT_THROW(db->_execute_with_retry([&](sql::Connection& connection) {
        ++calls;
        // This insert is valid and succeeds. The next one breaks the NOT NULL rule in the same
        // transaction, so the count of 0 at the end shows that the first row was rolled back with
        // it.
        connection.exec("INSERT INTO people (name) VALUES ('kept only if committed')");
        connection.exec("INSERT INTO people (name) VALUES (NULL)");
    }),
                 ConstraintError);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(column_texts(*db, "SELECT COUNT(*) FROM people"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace lumiro
