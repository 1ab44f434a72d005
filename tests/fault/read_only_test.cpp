// Folders the program cannot write: the backups folder, the database's folder.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "fault/fault_support.h"
#include "support/app_harness.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::PromptScript;
using testing::ScriptedPrompts;
using testing::TempWorkdir;

// Makes access rights count for this thread while the object lives, also
// when the tests run as root, whose file-access privileges would otherwise
// write into any folder.
class AccessRightsEnforced {
public:
    AccessRightsEnforced() {
        if (::geteuid() != 0) return;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~AccessRightsEnforced() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    AccessRightsEnforced(const AccessRightsEnforced&) = delete;
    AccessRightsEnforced& operator=(const AccessRightsEnforced&) = delete;

    // Whether a folder without write permission really refuses a new file here.
    static bool in_force(const std::string& scratch_folder) {
        fs::create_directories(scratch_folder);
        fs::permissions(scratch_folder, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string probe = scratch_folder + "/probe";
        const bool written = std::ofstream(probe).good();
        fs::permissions(scratch_folder, fs::perms::owner_all);
        fs::remove_all(scratch_folder);
        return !written;
    }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec;

bool log_has(const TempWorkdir& dir, const std::string& text) {
    return dir.read("logs/app.log").find(text) != std::string::npos;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ReadOnlyFolder : public ::testing::Test {
protected:
    TempWorkdir dir;
    AccessRightsEnforced rights;

    void SetUp() override {
        if (!AccessRightsEnforced::in_force(dir.file("probe_folder")))
            GTEST_SKIP() << "access rights are not enforced for this user";
    }
    void TearDown() override {
        // The temporary folder must be removable again.
        std::error_code ignored;
        for (const char* folder : {".", "backups"})
            fs::permissions(dir.file(folder), fs::perms::owner_all, ignored);
    }

    static void press(AppHarness& h, const char* name) {
        QTest::mouseClick(h.window->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
};

TEST_F(ReadOnlyFolder, BackupsFolderFailsTheBackupsAndTheProgramStarts) {
    { AppHarness first_start; }
    const std::set<std::string> backups = names_in("backups");
    ASSERT_EQ(backups.size(), 1u);
    fs::permissions("backups", kReadOnlyFolder);

    AppHarness h;
    EXPECT_TRUE(h.probe().ui_initialized());
    EXPECT_TRUE(h.script->shown.empty());
    EXPECT_TRUE(
        log_has(dir, "| ERROR | Failed to create auto-backup: Backup failed: Permission denied: backups/"))
        << dir.read("logs/app.log");

    h.app->show_view(View::settings);
    press(h, "create_backup_button");
    ASSERT_EQ(h.script->count("error"), 1);
    EXPECT_EQ(h.script->last("error")->title, "Greška");
    const QString text = h.script->last("error")->text;
    EXPECT_TRUE(text.startsWith("Greška pri kreiranju backup-a: Backup failed: Permission denied: backups/"))
        << text.toStdString();
    EXPECT_TRUE(log_has(dir, "| ERROR | Manual backup failed: Backup failed: Permission denied: backups/"));
    EXPECT_EQ(names_in("backups"), backups);

    // Writable again, the same button works.
    fs::permissions("backups", fs::perms::owner_all);
    press(h, "create_backup_button");
    EXPECT_EQ(h.script->count("info"), 1);
}

TEST_F(ReadOnlyFolder, DatabaseFolderTurningReadOnlyFailsEachWriteWithAMessage) {
    AppHarness h;
    h.probe().db().add_person("Ana");
    h.app->show_view(View::settings);
    const auto data = dir.read("lumiro.db");
    fs::permissions(dir.path(), kReadOnlyFolder);

    press(h, "create_backup_button");
    ASSERT_EQ(h.script->count("error"), 1);
    const QString cause = h.script->last("error")->text;
    EXPECT_TRUE(cause.startsWith("Greška pri kreiranju backup-a: Backup failed: ")) << cause.toStdString();

    h.window->findChild<QLineEdit*>("person_name_entry")->setText("Marko");
    press(h, "add_person_button");
    EXPECT_EQ(h.script->count("error"), 2);
    EXPECT_EQ(h.window->findChild<QLineEdit*>("person_name_entry")->text(), "Marko");

    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(dir.read("lumiro.db"), data);
    press(h, "add_person_button");
    press(h, "create_backup_button");
    EXPECT_EQ(h.script->count("error"), 2);
    EXPECT_EQ(h.script->count("info"), 2);
    EXPECT_EQ(h.probe().db().get_people().size(), 2u);
}

// The engine keeps its log and shared-memory files beside the database, so
// in a folder where they cannot be made it cannot open the file at all, not
// even for reading; start-up says so and ends, and the file stays as it was.
TEST_F(ReadOnlyFolder, DatabaseFolderAtStartUpIsReportedAndTheFileIsKept) {
    {
        AppHarness first_start;
        first_start.probe().db().add_person("Ana");
    }
    const auto data = dir.read("lumiro.db");
    fs::permissions(dir.path(), kReadOnlyFolder);

    auto script = std::make_shared<PromptScript>();
    script->choice_answers = {2};  // Close
    EXPECT_EQ(run_lumiro(std::make_unique<ScriptedPrompts>(script)), 1);
    ASSERT_EQ(script->count("choose"), 1);
    // Worded in the interface language (Serbian when nothing is saved); standard error keeps English.
    EXPECT_TRUE(script->last("choose")->text.startsWith("Lumiro nije mogao da se pokrene:"))
        << script->last("choose")->text.toStdString();
    EXPECT_EQ(dir.read("lumiro.db"), data);
}

}  // namespace
}  // namespace lumiro
