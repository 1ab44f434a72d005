/*
 * Checks how data leaves and enters the store: as a database file that can be exported and
 * imported, and as a spreadsheet that is only exported. The live database is lumiro.db in a
 * temporary working folder, which the relative paths refer to. Databases are compared as lines of
 * text made by dump(); spreadsheets are unpacked by unzip_all(), parsed by sheet_rows() and
 * compared cell by cell. Where a file is replaced or the folder listed afterwards, connections sit
 * in inner blocks so that they are closed first. Many tests also check which files remain on disk.
 */
#include <gtest/gtest.h>
#include <unzip.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/damaged_database.h"
#include "support/joined_rows.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::ScopedTmpdir;
using testing::TempWorkdir;

// Every table with its definition and its rows, in a stable order.
std::vector<std::string> dump(sql::Connection& connection) {
    std::vector<std::string> lines;
    std::vector<std::string> tables;
    {
        // The names are collected first and this statement ends with its block, so it is no longer
        // open while the tables themselves are read. SQLite's own tables, such as sqlite_sequence,
        // count as tables here too, but indexes are not part of the dump.
        auto statement =
            connection.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (statement.step()) {
            tables.push_back(statement.get_text(0));
            lines.push_back(statement.get_text(1));
        }
    }
    for (const auto& table : tables) {
        // Ordering by rowid makes two dumps comparable line by line; it also means that a table
        // declared WITHOUT ROWID would make the query fail.
        for (auto& line :
             testing::joined_rows(connection, "SELECT * FROM \"" + table + "\" ORDER BY rowid", table))
            lines.push_back(std::move(line));
    }
    return lines;
}

// First column of each row. A null becomes the word NULL, so a stored text "NULL" looks the same.
std::vector<std::string> texts(sql::Connection& connection, const std::string& query) {
    std::vector<std::string> values;
    auto statement = connection.prepare(query);
    while (statement.step()) values.push_back(statement.is_null(0) ? "NULL" : statement.get_text(0));
    return values;
}

// Every finding of the engine's check, one per line.
std::string integrity_of(const std::string& path) {
    sql::Connection connection(path);
    // SQLite answers with the single row "ok" when it finds nothing wrong, otherwise with one row
    // per finding.
    auto statement = connection.prepare("PRAGMA integrity_check");
    std::string findings;
    while (statement.step()) {
        // The line break goes between findings and not after the last one, because the import's
        // error message is compared with this text exactly.
        if (!findings.empty()) findings += '\n';
        findings += statement.get_text(0);
    }
    return findings;
}

// In the order of their ids, which is how the imported categories are read back.
const std::vector<std::string> kDefaultCategoryNames = {"Finansije & Porezi", "Dokumenti & Ugovori",
                                                        "Oprema & Servisi",   "Bezbednost & Zakonske obaveze",
                                                        "Hotel / Apartmani",  "Ostalo"};

class Exchange : public ::testing::Test {
protected:
    // The order of these members matters: scratch takes its path from dir, and db finds its file
    // in the working folder, so dir has to be set up first. They are destroyed in reverse, db
    // before the folder.
    TempWorkdir dir;
    ScopedTmpdir scratch{dir.file("scratch")};
    Database db;

    std::vector<std::string> live_dump() {
        auto connection = db.get_connection();
        return dump(connection);
    }

    // Gives task 1 a value in nearly every column and task 2 as many nulls as possible, so both
    // kinds have to survive a round trip. The title with & and < also tests the escaping in the
    // spreadsheet. The fixed ids assume a new store: category 1 is there already, and the first
    // person and task get id 1.
    void seed() {
        auto connection = db.get_connection();
        connection.exec(R"(
            INSERT INTO people (name, note) VALUES ('Ana', 'računovođa');
            INSERT INTO tasks (title, description, due_date, priority, status, category_id, person_id,
                               is_recurring, recurrence_rule, recurrence_interval, completed_at,
                               recurrence_detail)
            VALUES ('Porez & PDV <Q1>', 'prijava do 15.', '2024-04-15', 'HIGH', 'OPEN', 1, 1, 1, 'MONTHLY', 3,
                    NULL, 'BYMONTHDAY=15;X-SHIFT=NEXT'),
                   ('Servis klime', NULL, NULL, 'LOW', 'DONE', NULL, NULL, 0, NULL, 1, '2024-03-01', NULL);
            INSERT INTO templates (title, category_id, person_id) VALUES ('Godišnji porez', 1, 1);
            INSERT INTO task_history (task_id, action) VALUES (1, 'created');
        )");
    }

    // The working folder holds exactly these files besides the scratch
    // folder, and the scratch folder is empty.
    void expect_only_files(const std::set<std::string>& expected) {
        std::set<std::string> present;
        // Lists one level only, folders included. A leftover log such as lumiro.db-wal counts as
        // an extra file, so connections to the live database should be closed before this is
        // called.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "scratch") present.insert(name);
        }
        EXPECT_EQ(present, expected);
        EXPECT_TRUE(fs::is_empty(dir.file("scratch")));
    }
};

TEST_F(Exchange, ExportThenImportRestoresTheExportedData) {
    seed();
    const auto exported = live_dump();
    // The export has to replace a file that is already there, even one that is not a database.
    dir.write("copy.db", "an older export");

    db.export_database("copy.db");
    {
        // The same pages as the live file; only the header's counters are the copy's own.
        sql::Connection copy("copy.db");
        EXPECT_EQ(dump(copy), exported);
    }
    EXPECT_EQ(integrity_of("copy.db"), "ok");
    // The copy takes over the modification time of the live file, so nothing may write to
    // lumiro.db between the export and this line.
    EXPECT_EQ(fs::last_write_time("copy.db"), fs::last_write_time("lumiro.db"));

    {
        // Deleted, added and changed rows in one go: the import must bring back the first, drop
        // the second and reset the third.
        auto connection = db.get_connection();
        connection.exec(R"(
            DELETE FROM task_history;
            DELETE FROM tasks WHERE id = 2;
            INSERT INTO people (name) VALUES ('Marko');
            UPDATE categories SET color = '#000000';
        )");
    }
    // Without a real difference at this point, the equality after the import would prove nothing.
    ASSERT_NE(live_dump(), exported);
    // The replaced file keeps the access rights the live file had.
    const auto rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // Mode 0640, so that rights given by default to a newly written file are unlikely to match by
    // chance.
    fs::permissions("lumiro.db", rights);

    EXPECT_EQ(db.import_database("copy.db"),
              std::make_pair(true, std::string("Database imported successfully")));
    EXPECT_EQ(live_dump(), exported);
    EXPECT_EQ(fs::status("lumiro.db").permissions(), rights);
    // copy.db is still there, so the import reads its source and does not move it away.
    expect_only_files({"lumiro.db", "copy.db"});
}

TEST_F(Exchange, ImportDropsTheSideFilesOfTheOldDatabase) {
    seed();
    db.export_database("copy.db");
    const auto exported = live_dump();
    {
        // A log left behind by a crash: its frames belong to the old file and
        // must not be replayed into the imported one.
        auto connection = db.get_connection();
        // Keeps the new row's frames in the log instead of letting SQLite move them into the main
        // file on its own.
        connection.exec("PRAGMA wal_autocheckpoint = 0");
        connection.exec("INSERT INTO tasks (title) VALUES ('only in the old log')");
        // Copied while the connection is open, because SQLite normally removes the log when the
        // last connection closes.
        fs::copy_file("lumiro.db-wal", "stale-wal");
    }
    // Only now, with the connection closed, can the log be put back beside the database without
    // being removed again.
    fs::rename("stale-wal", "lumiro.db-wal");
    // An empty log would hold no frames to replay, and the test would pass without testing
    // anything.
    ASSERT_GT(fs::file_size("lumiro.db-wal"), 0u);

    EXPECT_TRUE(db.import_database("copy.db").first);
    EXPECT_EQ(live_dump(), exported);
    expect_only_files({"lumiro.db", "copy.db"});
}

TEST_F(Exchange, FailedImportLeavesTheLiveFileAlone) {
    seed();
    db.export_database("copy.db");

    testing::write_damaged_database("damaged.db");
    // Taken before the import, so that the expected message can quote the same findings word for
    // word.
    const std::string damage = integrity_of("damaged.db");
    ASSERT_NE(damage, "ok");

    std::string text;
    // 50 lines of 35 bytes make 1750, well beyond SQLite's 100-byte header, so the file is refused
    // for its content and not for being too short.
    for (int i = 0; i < 50; ++i) text += "A shopping list is not a database.\n";
    dir.write("notes.txt", text);

    struct Case {
        const char* label;
        const char* path;
        std::string message;
        // Empty when the message is exact, else a name that follows the prefix.
        std::string mentions;
    };
    // A folder where the old log would be cannot be removed, so the healthy
    // copy fails only while it replaces the live file.
    const std::string blocked_log = "lumiro.db-wal";
    // The first two messages are known in full. The last two contain wording from the system or
    // the library, so just the prefix and the file name are checked.
    const std::vector<Case> cases = {
        {"damaged database", "damaged.db", "Database integrity check failed: " + damage, ""},
        {"text file", "notes.txt", "Import failed: file is not a database", ""},
        {"missing file", "nowhere.db", "Import failed: ", "nowhere.db"},
        {"replacement blocked", "copy.db", "Import failed: ", blocked_log},
    };
    // Bytes and rows are both kept: the bytes are compared after each case, the rows once at the
    // end, which also shows that the database still opens.
    const std::string live_bytes = dir.read("lumiro.db");
    const auto live_rows = live_dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool blocked = c.mentions == blocked_log;
        // The inner folder matters: an empty folder can be removed like a file, one with content
        // cannot.
        if (blocked) fs::create_directories(blocked_log + "/keep");
        const auto [ok, message] = db.import_database(c.path);
        // Cleared before the checks, since the folder listing below would otherwise report it as
        // an extra entry.
        if (blocked) fs::remove_all(blocked_log);
        EXPECT_FALSE(ok);
        if (c.mentions.empty()) {
            EXPECT_EQ(message, c.message);
        } else {
            // rfind with position 0 looks at the start only, so this means "begins with".
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        }
        EXPECT_EQ(dir.read("lumiro.db"), live_bytes);
        // nowhere.db is not in the list: opening a missing source must not create it, as SQLite
        // does by default.
        expect_only_files({"lumiro.db", "copy.db", "damaged.db", "notes.txt"});
    }
    EXPECT_EQ(live_dump(), live_rows);
}

TEST_F(Exchange, ImportOfAnOlderFileAddsTheMissingSchema) {
    {
        // A file with just two tables, where templates lacks the columns person_id and
        // recurrence_detail. The import has to add those, the other tables and the indexes, and
        // keep the rows.
        sql::Connection old("old.db");
        old.exec(R"(
            CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, color TEXT,
                                     created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            INSERT INTO categories (name, color) VALUES ('Moja', '#123456');
            CREATE TABLE templates (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL,
                                    category_id INTEGER, description TEXT, priority TEXT DEFAULT 'NORMAL',
                                    recurrence_rule TEXT, recurrence_interval INTEGER DEFAULT 1,
                                    default_days_before_reminder INTEGER,
                                    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
            INSERT INTO templates (title, category_id) VALUES ('Registracija vozila', 1);
        )");
    }

    EXPECT_TRUE(db.import_database("old.db").first);
    auto connection = db.get_connection();
    // Columns are listed in table order and SQLite appends added ones, so the two new columns come
    // after created_at, the last of the old table.
    const auto columns = texts(connection, "SELECT name FROM pragma_table_info('templates')");
    EXPECT_EQ(std::vector<std::string>(columns.end() - 2, columns.end()),
              (std::vector<std::string>{"person_id", "recurrence_detail"}));
    // ifnull is needed because a null person_id would turn the whole joined line into null.
    EXPECT_EQ(texts(connection,
                    "SELECT title || '|' || category_id || '|' || ifnull(person_id, 'NULL') "
                    "FROM templates"),
              std::vector<std::string>{"Registracija vozila|1|NULL"});
    // A file with categories gets none added.
    EXPECT_EQ(texts(connection, "SELECT name FROM categories"), std::vector<std::string>{"Moja"});
    // The filter leaves out SQLite's internal tables, such as the sqlite_sequence that
    // AUTOINCREMENT brings along.
    EXPECT_EQ(texts(connection,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"categories", "people", "store_meta", "sync_collection", "sync_task",
                                        "task_history", "tasks", "templates"}));
    // The old file creates no index of its own, so all 13 come from the import. A new index with
    // this prefix in the schema means a new number here.
    EXPECT_EQ(
        texts(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
        std::vector<std::string>{"13"});
}

TEST_F(Exchange, ImportWithoutCategoriesYieldsTheDefaults) {
    struct Case {
        const char* label;
        std::function<void()> make;
    };
    // SQLite reads a zero-length file as a database without tables, so the second case is a valid
    // import and not a damaged file.
    const std::vector<Case> cases = {
        {"empty categories table",
         [] {
             sql::Connection file("bare.db");
             file.exec(
                 "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "color TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
         }},
        {"zero-length file", [this] { dir.write("bare.db", ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case builds bare.db anew; in the first round there is nothing to remove, which is
        // not an error.
        fs::remove("bare.db");
        c.make();
        {
            auto connection = db.get_connection();
            // Replaces the live categories with one of another name, so the defaults found after
            // the import cannot be leftovers from before it.
            connection.exec("DELETE FROM categories; INSERT INTO categories (name) VALUES ('Moja');");
        }

        EXPECT_TRUE(db.import_database("bare.db").first);
        auto connection = db.get_connection();
        EXPECT_EQ(texts(connection, "SELECT name FROM categories ORDER BY id"), kDefaultCategoryNames);
        EXPECT_EQ(texts(connection, "SELECT COUNT(*) FROM tasks"), std::vector<std::string>{"0"});
    }
}

// --- spreadsheet ---

std::map<std::string, std::string> unzip_all(const std::string& path) {
    // Reads the whole archive into memory, as entry name to content. A file that is not an archive
    // is recorded as a failure and gives an empty map.
    std::map<std::string, std::string> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        ADD_FAILURE() << path << " is not a zip archive";
        return entries;
    }
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        // Entry names must be shorter than this buffer, because minizip adds the closing zero only
        // if there is room for it.
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK) << name;
        std::string content;
        char buffer[65536];
        int read = 0;
        while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) content.append(buffer, read);
        // The read returns 0 at the end of an entry and a negative number on an error, so anything
        // but 0 here means broken content.
        EXPECT_EQ(read, 0) << name;
        unzCloseCurrentFile(zip);
        entries[name] = content;
    }
    unzClose(zip);
    return entries;
}

// One cell as the sheet stores it. The kind is part of the comparison: a number 1 and a text "1"
// are different cells.
struct Cell {
    bool number = false;
    std::string text;
    bool operator==(const Cell&) const = default;
};
// Used by the test framework to print a mismatch; cut to 60 bytes because some cells hold tens of
// thousands.
std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    return out << (cell.number ? "number " : "text ") << '"' << cell.text.substr(0, 60) << '"';
}

struct SheetRow {
    int number = 0;
    std::map<int, Cell> cells;  // by column, from 0; empty cells are absent
};

// Turns a reference such as "B7" into a column from 0, reading capital letters as digits from 1 to
// 26 and stopping at the row number. "A1" gives 1 - 1 = 0, "AB12" gives 1 * 26 + 2 - 1 = 27, and a
// missing reference gives -1.
int column_index(QStringView reference) {
    int column = 0;
    for (QChar c : reference) {
        if (!c.isLetter()) break;
        column = column * 26 + (c.unicode() - 'A' + 1);
    }
    return column - 1;
}

// Walks the XML once: a row element opens a new row, a c element sets column and kind, and the v
// or t inside it stores the value. An empty cell has neither and so stays absent. Texts must be
// written inline, since for a shared string the index would be taken as the text.
std::vector<SheetRow> sheet_rows(const std::string& xml) {
    std::vector<SheetRow> rows;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    int column = -1;
    bool number = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView name = reader.name();
        if (name == u"row") {
            rows.push_back({reader.attributes().value("r").toInt(), {}});
        } else if (name == u"c") {
            column = column_index(reader.attributes().value("r"));
            const QStringView type = reader.attributes().value("t");
            // In this format a cell without a type attribute is a number.
            number = type.isEmpty() || type == u"n";
        } else if ((name == u"v" || name == u"t") && !rows.empty()) {
            rows.back().cells[column] = Cell{number, reader.readElementText().toStdString()};
        }
    }
    // Malformed XML ends the loop early, so without this check a cut-off sheet would look like a
    // short one.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return rows;
}

// What a task's row holds: numbers for the integer fields, texts for the
// others, nothing for nulls.
std::map<int, Cell> expected_cells(const Task& task) {
    std::map<int, Cell> cells;
    // Both helpers move on by one column even when they store nothing, so a null leaves a gap and
    // does not shift the fields after it. The calls below must therefore follow the order of the
    // headings, from id in column 0 to person_name in column 15.
    int column = 0;
    const auto number = [&](const std::optional<std::int64_t>& value) {
        if (value) cells[column] = Cell{true, std::to_string(*value)};
        ++column;
    };
    const auto text = [&](const std::optional<std::string>& value) {
        // An empty text is treated like a null: no cell is expected for it.
        if (value && !value->empty()) cells[column] = Cell{false, *value};
        ++column;
    };
    number(task.id);
    text(task.title);
    text(task.description);
    text(task.due_date);
    text(task.priority);
    text(task.status);
    number(task.category_id);
    number(task.person_id);
    number(task.is_recurring);
    text(task.recurrence_rule);
    number(task.recurrence_interval);
    text(task.created_at);
    text(task.updated_at);
    text(task.completed_at);
    text(task.category_name);
    text(task.person_name);
    return cells;
}

// With no tasks the export returns without an error and leaves no file, not even one with
// headings.
TEST_F(Exchange, SpreadsheetOfNoTasksIsNotWritten) {
    db.export_to_excel("tasks.xlsx");
    EXPECT_FALSE(fs::exists("tasks.xlsx"));
    expect_only_files({"lumiro.db"});
}

TEST_F(Exchange, SpreadsheetHoldsEveryTaskInListOrder) {
    seed();
    dir.write("tasks.xlsx", "an older export");

    db.export_to_excel("tasks.xlsx");
    expect_only_files({"lumiro.db", "tasks.xlsx"});
    const auto entries = unzip_all("tasks.xlsx");
    // Stops the test here if the entry is absent, as at() would throw on the next line.
    ASSERT_TRUE(entries.count("xl/workbook.xml"));
    const std::string& workbook = entries.at("xl/workbook.xml");
    EXPECT_NE(workbook.find("<sheet name=\"Tasks\""), std::string::npos) << workbook;
    // First and last match are the same, so there is one. The blank in the pattern keeps the
    // enclosing sheets element from matching.
    EXPECT_EQ(workbook.find("<sheet "), workbook.rfind("<sheet ")) << "more than one worksheet";
    ASSERT_TRUE(entries.count("xl/worksheets/sheet1.xml"));
    const auto rows = sheet_rows(entries.at("xl/worksheets/sheet1.xml"));

    const std::vector<Task> tasks = db.get_tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // One row more than there are tasks, for the headings.
    ASSERT_EQ(rows.size(), tasks.size() + 1);
    const std::vector<std::string> headings = {
        "id",           "title",           "description",         "due_date",
        "priority",     "status",          "category_id",         "person_id",
        "is_recurring", "recurrence_rule", "recurrence_interval", "created_at",
        "updated_at",   "completed_at",    "category_name",       "person_name"};
    std::map<int, Cell> heading_cells;
    for (std::size_t i = 0; i < headings.size(); ++i)
        heading_cells[static_cast<int>(i)] = Cell{false, headings[i]};
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].cells, heading_cells);

    // The first data row is the task the list shows first, its id a number.
    EXPECT_EQ(rows[1].cells.at(0), (Cell{true, std::to_string(tasks.front().id)}));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE("task " + std::to_string(tasks[i].id));
        // Sheet rows count from 1 and the headings take the first, so the task at index 0 stands
        // in row 2.
        EXPECT_EQ(rows[i + 1].number, static_cast<int>(i + 2));
        EXPECT_EQ(rows[i + 1].cells, expected_cells(tasks[i]));
    }
    // The seeded task without a description, due date or person leaves those cells empty.
    const auto plain = std::find_if(rows.begin(), rows.end(), [](const SheetRow& row) {
        return row.cells.count(1) && row.cells.at(1).text == "Servis klime";
    });
    ASSERT_NE(plain, rows.end());
    // Columns of description, due date, category and person ids, recurrence rule, and the names of
    // category and person. The fixed numbers check the gaps without relying on expected_cells().
    for (int empty : {2, 3, 6, 7, 9, 14, 15}) EXPECT_EQ(plain->cells.count(empty), 0u) << "column " << empty;
}

TEST_F(Exchange, SpreadsheetCutsOverlongTextsAtACharacterBoundary) {
    const std::string e_acute = "\xC3\xA9";
    const std::string smiley = "\xF0\x9F\x98\x80";  // two UTF-16 units in Excel's count
    std::string accented;
    std::string accented_cut;
    // 40000 characters of two bytes each but one UTF-16 unit, cut to 32767 characters, or 65534
    // bytes: the limit counts units and not bytes.
    for (int i = 0; i < 40000; ++i) accented += e_acute;
    for (int i = 0; i < 32767; ++i) accented_cut += e_acute;
    struct Case {
        const char* label;
        std::string description;
        std::string expected;
    };
    // The pair cases turn on one unit: 32766 + 2 = 32768 is over the limit, so the emoji is
    // dropped whole and 32766 letters remain, while 32765 + 2 = 32767 just fits. Half a pair must
    // not be left behind.
    const std::vector<Case> cases = {
        {"at the limit", std::string(32767, 'a'), std::string(32767, 'a')},
        {"plain text over the limit", std::string(40000, 'b'), std::string(32767, 'b')},
        {"two-byte characters", accented, accented_cut},
        {"pair split by the limit", std::string(32766, 'c') + smiley + "tail", std::string(32766, 'c')},
        {"pair ending at the limit", std::string(32765, 'd') + smiley + "tail",
         std::string(32765, 'd') + smiley},
    };
    // Rows are matched to cases by id, so the test does not depend on the order of the list. The
    // pointers stay valid because cases is not changed.
    std::map<std::string, const Case*> by_id;
    {
        auto connection = db.get_connection();
        auto insert = connection.prepare("INSERT INTO tasks (title, description) VALUES (?, ?)");
        for (const auto& c : cases) {
            insert.bind(1, c.label).bind(2, c.description);
            insert.run();
            // A statement that has run must be reset before SQLite accepts new values for it.
            insert.reset();
            by_id[std::to_string(connection.last_insert_rowid())] = &c;
        }
    }

    db.export_to_excel("long.xlsx");
    const auto rows = sheet_rows(unzip_all("long.xlsx").at("xl/worksheets/sheet1.xml"));
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Case& c = *by_id.at(rows[i].cells.at(0).text);
        SCOPED_TRACE(c.label);
        // Compared by length first and then with a plain true or false, so that a mismatch does
        // not print two texts of 32767 characters.
        EXPECT_EQ(rows[i].cells.at(2).text.size(), c.expected.size());
        EXPECT_TRUE(rows[i].cells.at(2).text == c.expected);
    }
}

TEST_F(Exchange, SpreadsheetKeepsAwkwardTextsReadable) {
    using namespace std::string_literals;
    struct Case {
        const char* label;
        std::string title;
        std::string expected;
    };
    // Expected values are what an XML reader gives back, so markup returns unchanged unless it was
    // escaped twice. Bytes 1, 0x1F and 0x0B become _xHHHH_ escapes, while tab and line break stay.
    // The lone 0xFF and the unfinished 0xC3 each become U+FFFD. Texts with a NUL need the s
    // suffix, or they would end at the first one.
    const std::vector<Case> cases = {
        {"scripts and emoji", "增值税 🧾 \u202eضريبة \u05de\u05e1",
         "增值税 🧾 \u202eضريبة \u05de\u05e1"},
        {"markup", "<b>&amp;</b> \"x\" 'y'", "<b>&amp;</b> \"x\" 'y'"},
        {"control characters", "tab\tline\nend", "tab\tline\nend"},
        {"characters XML cannot hold", "a\001b\037\013c", "a_x0001_b_x001F__x000B_c"},
        {"broken UTF-8", "a\377b\303", "a\ufffdb\ufffd"},
        {"NUL characters", "pre\0mid\0post"s, "premidpost"},
        {"only a NUL", "\0"s, ""},
    };
    {
        auto connection = db.get_connection();
        auto insert = connection.prepare("INSERT INTO tasks (title, description) VALUES (?, ?)");
        for (const auto& c : cases) {
            // The label travels along as the description and later tells which case a row belongs
            // to, since the title itself may come back changed.
            insert.bind(1, c.title).bind(2, c.label);
            insert.run();
            insert.reset();
        }
    }
    db.export_to_excel("awkward.xlsx");
    const auto rows = sheet_rows(unzip_all("awkward.xlsx").at("xl/worksheets/sheet1.xml"));
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string label = rows[i].cells.at(2).text;
        const auto c =
            std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return label == k.label; });
        ASSERT_NE(c, cases.end()) << label;
        SCOPED_TRACE(c->label);
        // The title that was just a NUL ends up empty and has no cell, so an absent cell is read
        // as an empty text.
        EXPECT_EQ(rows[i].cells.count(1) ? rows[i].cells.at(1).text : std::string(), c->expected);
    }
}

TEST_F(Exchange, ExportToAPathThatCannotBeWrittenThrowsAndWritesNothing) {
    // An empty list writes no spreadsheet, so the spreadsheet export needs tasks to reach the
    // point of writing.
    seed();
    // A folder with content cannot be replaced by a file, which makes its path an impossible
    // target.
    fs::create_directories("taken/inner");
    struct Operation {
        const char* label;
        std::function<void(const std::string&)> run;
    };
    const std::vector<Operation> operations = {
        {"database copy", [this](const std::string& path) { db.export_database(path); }},
        {"spreadsheet", [this](const std::string& path) { db.export_to_excel(path); }},
    };
    // Two reasons to fail: the parent folder does not exist, or the target is itself a folder.
    // Each is tried with both exports.
    for (const std::string& target : {dir.file("missing/export.out"), dir.file("taken")}) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(operation.label) + " to " + target);
            try {
                operation.run(target);
                // Reached only if the export did not throw; it records the failure and lets the
                // remaining combinations run.
                ADD_FAILURE() << "no failure";
            } catch (const Error& failure) {
                // The message has to name the full target path, so that the user can tell which
                // file was meant.
                EXPECT_NE(std::string(failure.what()).find(target), std::string::npos) << failure.what();
            }
            // The export must not create the missing parent folder, and the checks below show that
            // the existing folder keeps its content and no partial file stays behind.
            EXPECT_FALSE(fs::exists("missing"));
            EXPECT_TRUE(fs::is_directory("taken/inner"));
            expect_only_files({"lumiro.db", "taken"});
        }
    }
}

}  // namespace
}  // namespace lumiro
