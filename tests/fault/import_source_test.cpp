// What an import or restore reads and what it replaces: a source whose
// newest rows are still in its write-ahead log, a database reached through
// symbolic links, and a disk without room beside the database.
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "core/store/database.h"
#include "fault/fault_support.h"
#include "support/app_harness.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::row_counts;
using testing::TempWorkdir;

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A database of ours holding `in_file` tasks in the file and 25 more
// committed only to its log, as a crash or another program leaves it:
// the pair is copied to `path` while the writer still holds it open.
void write_source_with_log(const std::string& path, int in_file) {
    const std::string original = path + ".original";
    {
        Database store(original);
        auto connection = store.get_connection();
        for (int i = 0; i < in_file; ++i)
            connection.exec("INSERT INTO tasks (title, due_date) VALUES ('In the file', '2030-01-01')");
    }
    sql::Connection writer(original);
    writer.exec("PRAGMA journal_mode = WAL");
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < 25; ++i)
        writer.exec("INSERT INTO tasks (title, due_date) VALUES ('Only in the log', '2030-01-01')");
    fs::copy_file(original, path);
    fs::copy_file(original + "-wal", path + "-wal");
}

class ImportSource : public ::testing::Test {
protected:
    TempWorkdir dir;
    void SetUp() override {
        dir.write("app_settings.json", R"({"language": "en"})");
        Database("lumiro.db").add_person("Ana");
    }
    static void import_from(AppHarness& h, const char* file) {
        h.app->show_view(View::settings);
        h.script->file_answers = {QString(file)};
        h.script->yes_no_answers = {true};
        QTest::mouseClick(h.window->findChild<QPushButton*>("import_db_button"), Qt::LeftButton);
    }
};

TEST_F(ImportSource, RowsStillInTheSourcesLogArriveAndTheSourceIsNotWritten) {
    fs::create_directories("source");
    write_source_with_log("source/lumiro.db", 5);
    const std::string file = bytes_of("source/lumiro.db");
    const std::string log = bytes_of("source/lumiro.db-wal");

    // The same reading serves the import from the window and the restore
    // offered when the program cannot start.
    {
        AppHarness h;
        import_from(h, "source/lumiro.db");
        EXPECT_EQ(h.script->last("info")->text, "Database imported!");
        EXPECT_NE(dir.read("logs/app.log").find("| INFO | Database imported from source/lumiro.db"),
                  std::string::npos)
            << dir.read("logs/app.log");
    }
    EXPECT_EQ(row_counts("lumiro.db").tasks, 30);
    EXPECT_EQ(row_counts("lumiro.db").people, 0);

    Database("lumiro.db").add_person("Boris");
    const ImportOutcome restored = replace_database_file("lumiro.db", "source/lumiro.db");
    EXPECT_TRUE(restored.ok) << restored.message;
    EXPECT_EQ(row_counts("lumiro.db").tasks, 30);
    EXPECT_EQ(row_counts("lumiro.db").people, 0);

    EXPECT_EQ(bytes_of("source/lumiro.db"), file);
    EXPECT_EQ(bytes_of("source/lumiro.db-wal"), log);
    EXPECT_FALSE(fs::exists("source/lumiro.db-shm"));
}

TEST_F(ImportSource, ALinkedDatabaseStaysALinkAndItsTargetIsReplaced) {
    fs::create_directories("synced");
    fs::rename("lumiro.db", "synced/lumiro.db");
    // A chain: lumiro.db -> via.db -> synced/lumiro.db.
    fs::create_symlink("synced/lumiro.db", "via.db");
    fs::create_symlink("via.db", "lumiro.db");
    {
        Database other("other.db");
        other.add_task({.title = "From the other file"});
    }
    {
        AppHarness h;
        import_from(h, "other.db");
        EXPECT_EQ(h.script->last("info")->text, "Database imported!");
    }
    EXPECT_TRUE(fs::is_symlink("lumiro.db"));
    EXPECT_TRUE(fs::is_symlink("via.db"));
    EXPECT_EQ(fs::read_symlink("lumiro.db"), "via.db");
    EXPECT_EQ(row_counts("synced/lumiro.db").tasks, 1);
    EXPECT_EQ(row_counts("synced/lumiro.db").people, 0);
    // Nothing was staged or left in the folder of the link.
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find("partial") == std::string::npos && name.find("import") == std::string::npos)
            << name;
    }
}

TEST_F(ImportSource, NoRoomBesideTheDatabaseSaysSoInTheInterfaceLanguageAndChangesNothing) {
    {
        Database other("other.db");
        for (int i = 0; i < 50; ++i)
            other.add_task({.title = "Task " + std::to_string(i) + std::string(2000, 'x')});
    }
    // The copy needs the file's size and a margin, rounded up to whole megabytes.
    for (const auto& [language, start, end] :
         {std::tuple{"en", "Not enough space beside the database (needs ", " MB)."},
          std::tuple{"de", "Nicht genug Speicherplatz im Ordner der Datenbank (benötigt ", " MB)."}}) {
        SCOPED_TRACE(language);
        dir.write("app_settings.json", std::string(R"({"language": ")") + language + "\"}");
        AppHarness h;
        h.probe().db().free_space = [](const fs::path&) { return std::optional<std::uintmax_t>(4096); };
        import_from(h, "other.db");
        ASSERT_NE(h.script->last("error"), nullptr);
        const std::string message = h.script->last("error")->text.toStdString();
        EXPECT_TRUE(message.starts_with(start) && message.ends_with(end)) << message;
        EXPECT_GE(std::stoi(message.substr(std::string(start).size())), 1) << message;
        EXPECT_EQ(h.probe().db().get_people().size(), 1u);
        EXPECT_EQ(row_counts("lumiro.db").tasks, 0);
        for (const auto& entry : fs::directory_iterator("."))
            EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
        EXPECT_NE(
            dir.read("logs/app.log").find("| ERROR | Import failed: not enough space beside the database"),
            std::string::npos)
            << dir.read("logs/app.log");
    }
}

}  // namespace
}  // namespace lumiro
