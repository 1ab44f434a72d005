#include "core/settings/live_file_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/base/staged_file.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::TempWorkdir;

constexpr const char* kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

class LiveFilePath : public ::testing::Test {
protected:
    TempWorkdir dir;
    void SetUp() override {
        dir.write("ours.ics", kCalendar);
        dir.write("bom.ics", std::string("\xef\xbb\xbf") + "begin:vcalendar\r\n");
        dir.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
        dir.write("empty.ics", "");
        fs::create_directory(dir.file("folder"));
        ASSERT_EQ(::mkfifo(dir.file("pipe.ics").c_str(), 0600), 0);
        fs::create_symlink(dir.file("ours.ics"), dir.file("link.ics"));
        fs::create_symlink(dir.file("nowhere.ics"), dir.file("dangling.ics"));
    }
};

// What a path from the settings file may be: only a file that is already a
// calendar or a new .ics file in an existing folder, never through a link.
TEST_F(LiveFilePath, OnlyACalendarFileOrANewIcsFileInAFolderPasses) {
    using R = LiveFileRefusal;
    const struct {
        std::string path;
        std::optional<R> refusal;
    } cases[] = {
        {dir.file("ours.ics"), std::nullopt},
        {dir.file("bom.ics"), std::nullopt},
        {dir.file("new.ics"), std::nullopt},
        {dir.file("NEW.ICS"), std::nullopt},
        {dir.file("new.txt"), R::not_ics},
        {dir.file("passwd"), R::not_calendar},
        {dir.file("empty.ics"), R::not_calendar},
        {dir.file("folder"), R::not_a_file},
        {dir.file("folder") + "/", R::not_a_file},
        {dir.file("pipe.ics"), R::not_a_file},
        {"/dev/null", R::not_a_file},
        {dir.file("link.ics"), R::link},
        {dir.file("dangling.ics"), R::link},
        {dir.file("missing/k.ics"), R::no_folder},
        {dir.file("ours.ics/k.ics"), R::no_folder},
        {"k.ics", R::not_absolute},
        {"../../../../etc/x.ics", R::not_absolute},
        {"", R::not_absolute},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(check_live_file_path(item.path), item.refusal);
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.ics")));
}

// The path stored for a file chosen in the dialog passes that check at the
// next start, wherever the program then runs and whatever link was chosen.
TEST_F(LiveFilePath, AChosenPathIsStoredAbsoluteWithItsLinksResolved) {
    EXPECT_EQ(chosen_live_file_path("ours.ics"), fs::canonical(dir.file("ours.ics")).string());
    EXPECT_EQ(chosen_live_file_path("folder/../new.ics"), (fs::canonical(dir.path()) / "new.ics").string());
    EXPECT_EQ(chosen_live_file_path(dir.file("link.ics")), fs::canonical(dir.file("ours.ics")).string());
    for (const char* chosen : {"ours.ics", "folder/../new.ics", "link.ics"}) {
        SCOPED_TRACE(chosen);
        EXPECT_EQ(check_live_file_path(chosen_live_file_path(chosen)), std::nullopt);
    }
}

// Whatever path a writer is given, a rename never puts the calendar in place
// of a folder, FIFO or device; the file through a link is written, not the link.
TEST_F(LiveFilePath, AWriteNeverReplacesWhatIsNoRegularFile) {
    for (const std::string& path : {dir.file("folder"), dir.file("pipe.ics"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(write_file_atomically(path, kCalendar), Error);
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.ics")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pipe")) << entry.path();

    write_file_atomically(dir.file("link.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.ics")));
    EXPECT_EQ(dir.read("ours.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
}

}  // namespace
}  // namespace lumiro
