// Backups and exports taken while the demo generator writes from another process.
#include <filesystem>
#include <functional>

#include "core/store/database.h"
#include "fault/fault_support.h"
#include "support/app_harness.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::announced_sizes;
using testing::ChildProcess;
using testing::integrity_of;
using testing::row_counts;
using testing::RowCounts;
using testing::states_after_each_step;
using testing::TempWorkdir;

// Each test passes its own way of copying, as a callable that returns the copy's path, to one
// shared loop. The loop runs the generator, works out beforehand every state its transactions can
// leave, and checks each copy against that list.
class CopiesWhileAnotherProcessWrites : public ::testing::Test {
protected:
    // Declared before db, so the folder exists when db opens its file and outlasts it on teardown.
    TempWorkdir dir;
    Database db;
    // Every state the live file passed through; a copy must hold one of them.
    std::vector<RowCounts> states;

    void expect_whole_state(const std::string& copy) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(integrity_of(copy), "ok");
        const RowCounts found = row_counts(copy);
        // An intact file is not enough: a copy holding only part of one step's rows can pass the
        // integrity check, but its counts match no listed state.
        EXPECT_NE(std::find(states.begin(), states.end(), found), states.end())
            << "found " << ::testing::PrintToString(found) << ", expected one of "
            << ::testing::PrintToString(states);
    }

    // Runs the generator a few times in a row in another process, taking
    // copies one after the other for as long as it writes.
    void take_copies_while_generating(const std::function<std::string()>& take_copy) {
        states = {row_counts("lumiro.db")};
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("generator run " + std::to_string(run + 1));
            ChildProcess generator({LUMIRO_DEMO_EXE}, dir.path());
            generator.close_input();
            ASSERT_TRUE(generator.wait_for_line("Starting generation..."));
            const auto sizes = announced_sizes(generator.lines());
            ASSERT_TRUE(sizes);
            const auto steps = states_after_each_step(states.back(), *sizes);
            // steps[0] repeats states.back(), so it is skipped. From {0, 6, 0, 0} with 57 people
            // and 4 categories announced, the list gains {57, 6, 0, 0}, then {57, 10, 0, 0}, and
            // so on: four states a run.
            states.insert(states.end(), steps.begin() + 1, steps.end());
            int copies = 0;
            while (generator.running()) {
                expect_whole_state(take_copy());
                ++copies;
            }
            EXPECT_EQ(generator.wait(), 0);
            EXPECT_GT(copies, 0) << "the generator ended before a copy was taken";
        }
        EXPECT_EQ(row_counts("lumiro.db"), states.back());
        expect_whole_state(take_copy());
        // With the writer gone, a copy must hold the newest state; the check above would accept an
        // older one.
        EXPECT_EQ(row_counts(take_copy()), states.back());
    }
};

TEST_F(CopiesWhileAnotherProcessWrites, ManualBackupHoldsAWholeState) {
    take_copies_while_generating([&] { return db.create_backup(); });
    // Rotation and names are those of any backup.
    int backups = 0;
    for (const auto& entry : fs::directory_iterator("backups")) {
        EXPECT_EQ(entry.path().filename().string().rfind("lumiro_backup_", 0), 0u) << entry.path();
        ++backups;
    }
    EXPECT_LE(backups, 10);
}

TEST_F(CopiesWhileAnotherProcessWrites, DatabaseExportHoldsAWholeState) {
    int number = 0;
    take_copies_while_generating([&] {
        // The names cycle through 1, 2, 3, 0, so from the fifth export on an existing file is the
        // target.
        const std::string path = "export_" + std::to_string(++number % 4) + ".db";
        db.export_database(path);
        return path;
    });
}

TEST_F(CopiesWhileAnotherProcessWrites, StartUpBackupHoldsAWholeState) {
    take_copies_while_generating([&] {
        testing::AppHarness started;
        const std::string log = dir.read("logs/app.log");
        const std::string marker = "Auto-backup created: ";
        // The last match is the newest backup, as the log may hold earlier starts.
        const std::size_t at = log.rfind(marker);
        EXPECT_NE(at, std::string::npos) << log;
        // The lambda returns a string, which rules out ASSERT_NE; the live file's name stands in
        // after the recorded failure.
        if (at == std::string::npos) return std::string("lumiro.db");
        // With the marker (21 characters) at 100 and the line end at 150, the path is the 29
        // characters from 121.
        return log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
    });
}

}  // namespace
}  // namespace lumiro
