// The command-line demo generator killed with SIGKILL at chosen moments.
#include <sys/inotify.h>

#include <csignal>
#include <filesystem>

#include "core/store/database.h"
#include "fault/fault_support.h"
#include "fault/folder_watch.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::announced_sizes;
using testing::ChildProcess;
using testing::FolderWatch;
using testing::integrity_of;
using testing::row_counts;
using testing::RowCounts;
using testing::states_after_each_step;
using testing::TempWorkdir;

TEST(KilledGenerator, LeavesAWholeDatabaseWithEachStepAllThereOrNotAtAll) {
    struct Moment {
        const char* label;
        // The output line at whose arrival the generator is killed; empty: at once.
        const char* line;
    };
    const Moment moments[] = {
        {"right after it started", ""},
        {"sizes drawn", "Starting generation..."},
        {"writing people", "1. Generating people..."},
        {"writing categories", "2. Generating categories..."},
        {"writing templates", "3. Generating templates..."},
        {"writing tasks", "4. Generating tasks..."},
        {"part of the tasks written", "Generated 500/"},
        {"refreshing overdue tasks", "5. Running overdue status update..."},
        {"done", "Generation Complete!"},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.label);
        TempWorkdir dir;
        RowCounts start;
        {
            // A store in use: rows of every kind are there before the generator runs.
            Database db;
            db.add_person("Ana");
            db.add_task({.title = "Porez"});
            db.get_connection().exec("INSERT INTO templates (title, category_id) VALUES ('Servis', 1)");
        }
        start = row_counts("lumiro.db");
        const std::string before_kill = integrity_of("lumiro.db");
        ASSERT_EQ(before_kill, "ok");

        ChildProcess generator({LUMIRO_DEMO_EXE}, dir.path());
        generator.close_input();
        if (*moment.line) {
            ASSERT_TRUE(generator.wait_for_line(moment.line));
        }
        generator.kill_now();
        // After its last line the generator may have ended before the signal came.
        const int status = generator.wait();
        EXPECT_TRUE(status == -SIGKILL || status == 0) << status;

        EXPECT_EQ(integrity_of("lumiro.db"), "ok");
        const RowCounts found = row_counts("lumiro.db");
        std::vector<RowCounts> allowed = {start};
        if (const auto sizes = announced_sizes(generator.lines()))
            allowed = states_after_each_step(start, *sizes);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), found), allowed.end())
            << "found " << ::testing::PrintToString(found) << ", expected one of "
            << ::testing::PrintToString(allowed);

        // The next start opens the file as it is.
        Database reopened;
        EXPECT_EQ(row_counts("lumiro.db"), found);
        EXPECT_EQ(reopened.check_integrity(), (std::pair<bool, std::string>{true, "ok"}));
    }
}

TEST(KilledGenerator, WhileCreatingANewFileLeavesAFileTheNextStartCanOpen) {
    struct Moment {
        const char* label;
        std::uint32_t change;
        const char* name;
    };
    const Moment moments[] = {
        {"the file just created", IN_CREATE, "lumiro.db"},
        {"the file's header written", IN_MODIFY, "lumiro.db"},
        {"the log just created", IN_CREATE, "lumiro.db-wal"},
        {"the schema being logged", IN_MODIFY, "lumiro.db-wal"},
        {"the first connection closed", IN_DELETE, "lumiro.db-wal"},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.label);
        TempWorkdir dir;
        FolderWatch watch;
        const int folder = watch.add(dir.path());
        ChildProcess generator({LUMIRO_DEMO_EXE}, dir.path());
        generator.close_input();
        ASSERT_TRUE(watch.wait_for(folder, moment.change, moment.name));
        generator.kill_now();
        // After its last line the generator may have ended before the signal came.
        const int status = generator.wait();
        EXPECT_TRUE(status == -SIGKILL || status == 0) << status;

        // The kill lands a moment after the change was seen; on a busy
        // machine the generator may have finished whole steps by then.
        while (generator.read_line(std::chrono::milliseconds(100))) {
        }

        EXPECT_EQ(integrity_of("lumiro.db"), "ok");
        const RowCounts found = row_counts("lumiro.db");
        const RowCounts empty{0, 6, 0, 0};
        // Before the schema is whole, the file holds no table or an empty one.
        const bool unfinished = found.people <= 0 && found.templates <= 0 && found.tasks <= 0 &&
                                (found.categories == -1 || found.categories == 0);
        std::vector<RowCounts> allowed = {empty};
        if (const auto sizes = announced_sizes(generator.lines()))
            allowed = states_after_each_step(empty, *sizes);
        EXPECT_TRUE(unfinished || std::find(allowed.begin(), allowed.end(), found) != allowed.end())
            << "found " << ::testing::PrintToString(found);
        Database reopened;
        EXPECT_EQ(row_counts("lumiro.db"), unfinished ? empty : found);
    }
}

}  // namespace
}  // namespace lumiro
