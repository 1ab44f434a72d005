// An import or a restore killed with SIGKILL at chosen moments.
#include <sys/inotify.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "core/store/database.h"
#include "fault/fault_support.h"
#include "fault/folder_watch.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::fault_helper;
using testing::FolderWatch;
using testing::integrity_of;
using testing::row_counts;
using testing::ScopedTmpdir;
using testing::TempWorkdir;
using testing::texts;

// A store whose one person names it, with enough tasks that copying it takes
// a moment.
void write_store(const std::string& path, const std::string& marker, int tasks) {
    Database store(path);
    store.add_person(marker);
    auto connection = store.get_connection();
    sql::Transaction transaction(connection);
    auto insert = connection.prepare("INSERT INTO tasks (title, description, due_date) VALUES (?, ?, ?)");
    const std::string description(300, 'x');
    for (int i = 0; i < tasks; ++i) {
        insert.bind(1, marker + " " + std::to_string(i)).bind(2, description).bind(3, "2026-05-01");
        insert.run();
        insert.reset();
    }
    transaction.commit();
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class KilledImport : public ::testing::Test {
protected:
    TempWorkdir dir;
    ScopedTmpdir scratch{dir.file("scratch")};

    void SetUp() override {
        write_store("pristine.db", "OLD", 12000);
        write_store("new.db", "NEW", 9000);
        fs::create_directories("backups");
        write_store("backups/lumiro_backup_20260101_080000.db", "BACKUP", 6000);
    }
};

TEST_F(KilledImport, LiveFileIsTheOldOrTheNewDatabaseAndTheNextStartLeavesNoTemporaryFile) {
    struct Source {
        const char* action;
        const char* path;
        const char* marker;
    };
    const Source sources[] = {
        {"import", "new.db", "NEW"},
        {"restore", "backups/lumiro_backup_20260101_080000.db", "BACKUP"},
    };
    struct Moment {
        const char* label;
        std::uint32_t change;
        const char* prefix;
        const char* suffix;
    };
    // All in the database's folder: nothing goes to the system's temporary folder.
    const Moment moments[] = {
        {"copying beside the live file", IN_MODIFY, ".lumiro.db.import-", ""},
        {"checking the copy's integrity", IN_CREATE, ".lumiro.db.import-", "-wal"},
        // The check's connection removes the copy's log as it closes, right
        // before the upgrade opens the copy again.
        {"bringing the schema up to date", IN_DELETE, ".lumiro.db.import-", "-wal"},
        {"renamed over the live file", IN_MOVED_TO, "lumiro.db", ""},
        {"the next import begun", IN_CREATE, ".lumiro.db.import-", ""},
    };
    const std::set<std::string> kept = {"backups", "new.db", "pristine.db", "scratch"};
    const std::int64_t old_tasks = row_counts("pristine.db").tasks;
    const std::string new_bytes = dir.read("new.db");

    for (const Source& source : sources) {
        const std::int64_t new_tasks = row_counts(source.path).tasks;
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(source.action) + ", killed while " + moment.label);
            fs::copy_file("pristine.db", "lumiro.db", fs::copy_options::overwrite_existing);

            FolderWatch watch;
            const int folder = watch.add(dir.path());
            ChildProcess importer(fault_helper({"import", "lumiro.db", source.path}), dir.path());
            if (std::string(moment.label) == "the next import begun") {
                // The first import ends before the watched creation of the second.
                ASSERT_TRUE(importer.wait_for_line("imported"));
            }
            ASSERT_TRUE(watch.wait_for(folder, moment.change, moment.prefix, moment.suffix));
            importer.kill_now();
            EXPECT_EQ(importer.wait(), -SIGKILL);

            EXPECT_EQ(integrity_of("lumiro.db"), "ok");
            const auto people = texts("lumiro.db", "SELECT name FROM people");
            const std::int64_t tasks = row_counts("lumiro.db").tasks;
            const bool is_old = people == std::vector<std::string>{"OLD"} && tasks == old_tasks;
            const bool is_new = people == std::vector<std::string>{source.marker} && tasks == new_tasks;
            EXPECT_TRUE(is_old || is_new)
                << ::testing::PrintToString(people) << " with " << tasks << " tasks";
            EXPECT_EQ(dir.read("new.db"), new_bytes);

            // The next start.
            {
                Database reopened;
                EXPECT_EQ(reopened.check_integrity().first, true);
            }
            std::set<std::string> expected = kept;
            expected.insert("lumiro.db");
            // Killed while reading the source, the importer leaves the empty log
            // and the shared memory SQLite made beside it, as any reader of a
            // file in write-ahead-log mode would; the next reader uses them.
            std::set<std::string> present = names_in(dir.path());
            for (const char* side : {"new.db-wal", "new.db-shm"}) present.erase(side);
            EXPECT_EQ(present, expected);
            EXPECT_TRUE(fs::is_empty(dir.file("scratch")))
                << ::testing::PrintToString(names_in(dir.file("scratch")));
        }
    }
}

TEST_F(KilledImport, LeftoversOfAnImportStillRunningElsewhereStay) {
    // Another process of the program, alive, is in the middle of an import.
    ChildProcess other(fault_helper({"hold", "pristine.db", "60000"}), dir.path());
    ASSERT_EQ(other.read_line(), "locked");
    const std::string alive = std::to_string(other.pid());
    const std::vector<std::string> theirs = {".lumiro.db.import-" + alive + "-Ab12Cd",
                                             "scratch/lumiro_import_" + alive + "-Ef34Gh.db"};
    // What killed processes left: ids of no running process, and a name from
    // before names carried an id.
    const std::vector<std::string> orphans = {
        ".lumiro.db.import-999999999-Zz99Yy", ".lumiro.db.import-999999999-Zz99Yy-wal",
        ".lumiro.db.import-Qq11Rr", "scratch/lumiro_import_999999999-Xx77Ww.db"};
    // Names of other programs, even alike, are none of ours.
    const std::vector<std::string> foreign = {".lumiro.db.importer", "scratch/lumiro_imports.txt",
                                              ".other.db.import-999999999-Aa00Bb"};
    for (const auto& name : theirs) dir.write(name, "x");
    for (const auto& name : orphans) dir.write(name, "x");
    for (const auto& name : foreign) dir.write(name, "x");

    fs::copy_file("pristine.db", "lumiro.db");
    Database reopened;
    for (const auto& name : theirs) EXPECT_TRUE(fs::exists(name)) << name;
    for (const auto& name : orphans) EXPECT_FALSE(fs::exists(name)) << name;
    for (const auto& name : foreign) EXPECT_TRUE(fs::exists(name)) << name;
}

}  // namespace
}  // namespace lumiro
