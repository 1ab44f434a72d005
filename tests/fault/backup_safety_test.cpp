// Backups that can always be restored from: every copy is checked, a copy of
// a damaged database is kept aside without pushing a good backup out, the
// data is copied before anything replaces or wipes it, and a start that
// fails keeps what it found and offers the way back.
#include <QCoreApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/store/backup_folder.h"
#include "core/store/database.h"
#include "fault/fault_support.h"
#include "gui/settings/delete_all_dialog.h"
#include "support/app_harness.h"
#include "support/damaged_database.h"
#include "support/occurrences.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::damage_table_page;
using testing::local_instant;
using testing::occurrences;
using testing::PinnedClock;
using testing::PromptScript;
using testing::row_counts;
using testing::ScriptedPrompts;
using testing::TempWorkdir;

// The folder is looked up from the working directory and must exist, since the iterator throws
// when it does not.
std::vector<std::string> backups_in(backups::Group group) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("backups")) {
        const std::string name = entry.path().filename().string();
        if (backups::group_of(name) == group) names.push_back(name);
    }
    // Directory order is unspecified. Names carry their date and time, so for backups of different
    // seconds sorting puts the oldest first and the newest last.
    std::sort(names.begin(), names.end());
    return names;
}

// A store whose catalogue fills pages of its own, so that damage to it
// leaves the tasks, and so the start, readable.
void fill_store(const std::string& path, int tasks, int templates = 40) {
    // Rows are inserted with plain SQL in one transaction, which avoids a commit for each of them.
    Database store(path);
    auto connection = store.get_connection();
    sql::Transaction transaction(connection);
    auto add_template = connection.prepare("INSERT INTO templates (title, description) VALUES (?, ?)");
    for (int i = 0; i < templates; ++i) {
        // Forty descriptions of 200 characters make 8000 bytes, more than one page of 4096 bytes
        // can hold, so the templates spread over several pages.
        add_template.bind(1, "Template " + std::to_string(i)).bind(2, std::string(200, 't'));
        add_template.run();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // the next round depends on this.
        add_template.reset();
    }
    auto add_task = connection.prepare("INSERT INTO tasks (title, due_date) VALUES (?, '2030-01-01')");
    for (int i = 0; i < tasks; ++i) {
        add_task.bind(1, "Task " + std::to_string(i));
        add_task.run();
        add_task.reset();
    }
    transaction.commit();
}

class BackupSafety : public ::testing::Test {
protected:
    TempWorkdir dir;
    // The language is fixed before a window is made, because the tests compare prompts and button
    // labels with English text.
    void SetUp() override { dir.write("app_settings.json", R"({"language": "en"})"); }
};

TEST_F(BackupSafety, TenStartsOnADamagedDatabaseKeepEveryGoodBackupAndSaySo) {
    fill_store("lumiro.db", 20);
    {
        // The database object is gone before the page is damaged, so no connection of this test is
        // open while the file is altered underneath.
        Database db;
        for (int second = 0; second < 10; ++second) {
            // Moving the clock on by a second for each backup gives the ten files stamps from
            // 080000 to 080009.
            PinnedClock pinned(local_instant(2026, 1, 1, 8, 0, second));
            db.create_backup();
        }
    }
    const auto good = backups_in(backups::Group::regular);
    ASSERT_EQ(good.size(), 10u);
    damage_table_page("lumiro.db", "templates");

    for (int start = 0; start < 10; ++start) {
        PinnedClock pinned(local_instant(2026, 2, 1, 9, 0, start));
        // Each harness is one start of the program with a script of its own, so the prompt count
        // begins at zero every time. The queued answer declines the restore, which leaves the
        // database damaged for the next start.
        AppHarness h([](PromptScript& script) { script.yes_no_answers.push_back(false); });
        ASSERT_EQ(h.script->count("yes_no"), 1) << "start " << start;
        const auto* warning = h.script->last("yes_no");
        EXPECT_EQ(warning->title, "Warning");
        EXPECT_TRUE(warning->text.startsWith("The database is damaged: ")) << warning->text.toStdString();
        // The last of the sorted names is the one stamped 080009, so the warning must point to the
        // newest good backup and not just to some good one.
        EXPECT_TRUE(warning->text.contains(QString::fromStdString("backups/" + good.back())))
            << warning->text.toStdString();
    }

    // Ten damaged copies were made, yet the list of regular backups is unchanged: damaged ones are
    // rotated under a limit of their own.
    EXPECT_EQ(backups_in(backups::Group::regular), good);
    const auto damaged = backups_in(backups::Group::damaged);
    EXPECT_EQ(damaged.size(), backups::kKeepDamaged);
    for (const auto& name : damaged) EXPECT_TRUE(name.ends_with("_damaged.db")) << name;
    const std::string log = dir.read("logs/app.log");
    // The log runs on across the starts, so it counts all ten failed checks even though fewer
    // damaged copies are left in the folder.
    EXPECT_EQ(occurrences(log, "| ERROR | Backup check failed: backups/lumiro_backup_20260201_"), 10u) << log;
    EXPECT_EQ(occurrences(log, "Auto-backup created: backups/lumiro_backup_20260201_"), 0u) << log;
}

TEST_F(BackupSafety, TheWarningRestoresTheNewestGoodBackupPreselected) {
    fill_store("lumiro.db", 20);
    {
        PinnedClock pinned(local_instant(2026, 1, 1, 8, 0, 0));
        Database(std::string("lumiro.db")).create_backup();
    }
    const std::string good = "backups/lumiro_backup_20260101_080000.db";
    damage_table_page("lumiro.db", "templates");

    PinnedClock pinned(local_instant(2026, 2, 1, 9, 0, 0));
    // The first yes accepts the warning's offer and the second confirms the restore after the
    // button is pressed. Both are queued in advance because prompts are answered from the script
    // as they appear.
    AppHarness h([&](PromptScript& script) { script.yes_no_answers = {true, true}; });
    // The restore list opens on the backup the warning named.
    auto* list = h.window->findChild<QTreeWidget*>(QStringLiteral("restore_list"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    // The item carries the path of its backup as user data, so the check does not depend on how
    // the list words its rows.
    EXPECT_EQ(list->currentItem()->data(0, Qt::UserRole).toString().toStdString(), good);
    QTest::mouseClick(h.window->findChild<QPushButton*>(QStringLiteral("restore_button")), Qt::LeftButton);
    ASSERT_EQ(h.script->count("yes_no"), 2);
    EXPECT_TRUE(h.script->shown.back().kind == "info");
    // The message after the restore was shown last, so the confirmation is the entry before it.
    const auto& confirm = h.script->shown[h.script->shown.size() - 2];
    EXPECT_TRUE(
        confirm.text.contains("A backup of the current data is kept: backups/lumiro_backup_20260201_090000"
                              "_before_restore_damaged.db"))
        << confirm.text.toStdString();
    EXPECT_EQ(backups::quick_check("lumiro.db"), "ok");
    // The templates were the damaged table, so their full count shows that the data came from the
    // backup and not from the file it replaced.
    EXPECT_EQ(row_counts("lumiro.db").templates, 40);
    EXPECT_EQ(row_counts("lumiro.db").tasks, 20);
}

TEST_F(BackupSafety, BackupsOfOneSecondGetNamesOfTheirOwnAndTheNewestGoodOneSurvivesRotation) {
    fill_store("lumiro.db", 3);
    Database db;
    {
        // Two windows started in the same second write beside each other.
        PinnedClock pinned(local_instant(2026, 6, 1, 10, 0, 0));
        // The vector has its full size before the threads start, and they write to separate slots:
        // the first fills 0 to 4, the second 5 to 9. No element is shared, so no lock is needed
        // around the results.
        std::vector<std::string> paths(10);
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < 5; ++i) paths[static_cast<std::size_t>(w * 5 + i)] = db.create_backup();
            });
        }
        // Both threads must have finished before the paths are read and before the pinned clock
        // goes out of scope.
        for (auto& writer : writers) writer.join();
        std::sort(paths.begin(), paths.end());
        // On a sorted list unique returns the end only if no two neighbours are equal, so this
        // proves ten different names.
        EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
        EXPECT_EQ(backups_in(backups::Group::regular).size(), 10u);
        for (const auto& path : paths) EXPECT_EQ(backups::quick_check(path), "ok") << path;
    }
    // A clock set back names the new backup oldest of all; it is still the
    // one kept, and the oldest of the others makes room.
    PinnedClock earlier(local_instant(2020, 1, 1, 0, 0, 0));
    // This eleventh backup exceeds the limit. Rotation by name alone would delete it at once,
    // because 2020 sorts before the ten names from 2026.
    db.create_backup();
    EXPECT_EQ(backups_in(backups::Group::regular).size(), backups::kKeepRegular);
    EXPECT_TRUE(fs::exists("backups/lumiro_backup_20200101_000000.db"));
    // A full stop sorts before an underscore, so the name without a number comes ahead of the one
    // ending in _2 and is the one to go.
    EXPECT_FALSE(fs::exists("backups/lumiro_backup_20260601_100000.db"));
    EXPECT_TRUE(fs::exists("backups/lumiro_backup_20260601_100000_2.db"));
}

class SafetyCopies : public BackupSafety {
protected:
    // The click is handled before this returns, including the prompts it raises, so the scripted
    // answers must be queued before the call.
    void press(AppHarness& h, const char* name) {
        QTest::mouseClick(h.window->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
};

TEST_F(SafetyCopies, ImportAndDeleteAllCopyTheDataFirstAndKeepTheNewestThree) {
    fill_store("lumiro.db", 5);
    fill_store("other.db", 3);
    // Starting the program makes one regular backup, which the count after the imports relies on.
    AppHarness h;
    h.app->show_view(View::settings);
    for (int i = 0; i < 4; ++i) {
        PinnedClock pinned(local_instant(2026, 3, 1, 12, 0, i));
        // One import uses up two answers, the chosen file and the yes to the replacement, so both
        // are added anew in each round.
        h.script->file_answers.push_back(QStringLiteral("other.db"));
        h.script->yes_no_answers.push_back(true);
        press(h, "import_db_button");
        const auto* question = h.script->last("yes_no");
        // The second of the pinned clock is the last digit of the stamp, so the third round, with
        // i at 2, expects 120002.
        const QString name = QStringLiteral("backups/lumiro_backup_20260301_12000%1_before_import.db").arg(i);
        EXPECT_TRUE(question->text.startsWith("This will replace the current database. Continue?\n\n"));
        EXPECT_TRUE(question->text.endsWith("A backup of the current data is kept: " + name))
            << question->text.toStdString();
        EXPECT_EQ(h.script->last("info")->text, "Database imported!");
    }
    // The copy before the second import holds what the first one brought.
    EXPECT_EQ(row_counts("backups/lumiro_backup_20260301_120001_before_import.db").tasks, 3);
    // Four imports made four copies, and the one stamped 120000 had to go. It was the copy that
    // still held the five original tasks, so only the imported data remains in these three.
    EXPECT_EQ(backups_in(backups::Group::safety),
              (std::vector<std::string>{"lumiro_backup_20260301_120001_before_import.db",
                                        "lumiro_backup_20260301_120002_before_import.db",
                                        "lumiro_backup_20260301_120003_before_import.db"}));
    // The single regular backup is the one from the start: copies made before an import neither
    // count as regular backups nor push them out.
    EXPECT_EQ(backups_in(backups::Group::regular).size(), 1u);

    PinnedClock pinned(local_instant(2026, 3, 2, 12, 0, 0));
    h.app->delete_all_data();
    auto* dialog = h.window->findChild<DeleteAllDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The dialog is already open by now, but its confirmation appears only inside proceed_delete,
    // so the answer can still be queued here.
    h.script->yes_no_answers.push_back(true);
    dialog->proceed_delete();
    EXPECT_TRUE(h.script->last("yes_no")->text.endsWith(
        "A backup of the current data is kept: backups/lumiro_backup_20260302_120000_before_delete_all.db"));
    EXPECT_EQ(row_counts("lumiro.db").tasks, 0);
    // The three tasks are those from other.db, which shows that the copy was made before the
    // deletion emptied the store.
    EXPECT_EQ(row_counts("backups/lumiro_backup_20260302_120000_before_delete_all.db").tasks, 3);
}

TEST_F(SafetyCopies, AFileWithoutTasksIsImportedOnlyAfterAskingOnceMore) {
    fill_store("lumiro.db", 5);
    // SQLite opens a file of zero bytes as a valid database without tables, so this import is
    // questioned for its lack of tasks and not refused as unreadable.
    dir.write("empty.db", "");
    AppHarness h;
    h.app->show_view(View::settings);

    h.script->file_answers.push_back(QStringLiteral("empty.db"));
    // The yes answers the usual replacement question and the no answers the extra one about
    // missing tasks, so the import stops at the last moment.
    h.script->yes_no_answers = {true, false};
    press(h, "import_db_button");
    EXPECT_EQ(h.script->last("yes_no")->text,
              "The chosen file holds no tasks. After the replacement no task will be left. Continue?");
    EXPECT_EQ(row_counts("lumiro.db").tasks, 5);
    // No success message may appear, and the five tasks checked above show that refusing the
    // second question left the database alone.
    EXPECT_EQ(h.script->count("info"), 0);

    h.script->file_answers.push_back(QStringLiteral("empty.db"));
    // The same file is chosen again, this time with yes to both questions, to show that the extra
    // question warns but does not forbid.
    h.script->yes_no_answers = {true, true};
    press(h, "import_db_button");
    EXPECT_EQ(row_counts("lumiro.db").tasks, 0);
    EXPECT_EQ(h.script->last("info")->text, "Database imported!");
}

TEST_F(BackupSafety, AStartThatCannotOpenTheFileOffersTheNewestGoodBackup) {
    fs::create_directories("backups");
    fill_store("backups/lumiro_backup_20260101_080000.db", 7);
    dir.write("lumiro.db", "not a database, only named like one");
    // The script is shared because the prompts object is moved into the program, while the test
    // still has to read what was shown after the run has ended.
    auto script = std::make_shared<PromptScript>();
    // Zero picks the first entry of the box, the restore.
    script->choice_answers = {0};
    // Ends the event loop of the start that follows the restore.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    // The failed start, the restore and the start that follows all happen inside this one call,
    // and 0 means that the last of them ended normally.
    EXPECT_EQ(run_lumiro(std::make_unique<ScriptedPrompts>(script)), 0);

    // One box in all means that the second start opened the restored file without a further
    // question.
    ASSERT_EQ(script->count("choose"), 1);
    const auto* box = script->last("choose");
    EXPECT_TRUE(box->text.startsWith("Lumiro could not start:")) << box->text.toStdString();
    EXPECT_EQ(box->choices,
              (QStringList{"Restore the newest good backup", "Open the backups folder", "Close"}));
    EXPECT_EQ(row_counts("lumiro.db").tasks, 7);
    const auto aside = backups_in(backups::Group::safety);
    ASSERT_EQ(aside.size(), 1u);
    // The file that could not be opened is kept byte for byte, even though it is no database, so
    // whatever it held is not lost in the restore.
    EXPECT_EQ(dir.read("backups/" + aside.front()), "not a database, only named like one");
    EXPECT_NE(dir.read("logs/app.log").find("| ERROR | Start failed: file is not a database"),
              std::string::npos);
}

// The write-ahead log and the file as a crash leaves them: rows committed
// into the log of `path`, not yet into the file. Copies of the pair are
// written to `into` while the writing connection is still open.
void leave_log(const std::string& path, const std::string& into, const std::string& title) {
    // This connection must stay open until the copies are made. When the last connection closes,
    // SQLite normally moves the log into the file and deletes it, and there would be nothing left
    // to copy.
    sql::Connection writer(path);
    writer.exec("PRAGMA journal_mode = WAL");
    // Zero turns off the automatic checkpoint, so the 25 rows, each committed by itself, stay in
    // the log.
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    // A new file needs the table, while a store filled earlier already has one and keeps its own
    // columns.
    writer.exec("CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY, title TEXT)");
    auto insert = writer.prepare("INSERT INTO tasks (title) VALUES (?)");
    for (int i = 0; i < 25; ++i) {
        insert.bind(1, title + " " + std::to_string(i));
        insert.run();
        insert.reset();
    }
    fs::copy_file(path, into, fs::copy_options::overwrite_existing);
    fs::copy_file(path + "-wal", into + "-wal", fs::copy_options::overwrite_existing);
}

TEST_F(BackupSafety, ALogOfAnotherDatabaseIsNeverReplayedAndThePairIsKept) {
    fill_store("lumiro.db", 12);
    fs::create_directories("elsewhere");
    leave_log("elsewhere/other.db", "elsewhere/crashed.db", "Foreign");
    // The log is placed under the name SQLite expects beside lumiro.db, which is enough for it to
    // be taken as that database's own.
    fs::copy_file("elsewhere/crashed.db-wal", "lumiro.db-wal");
    // Both files are read before the start, because they are the reference for what must be kept
    // and for what must not change.
    const std::string file = dir.read("lumiro.db");
    const std::string log = dir.read("lumiro.db-wal");

    auto script = std::make_shared<PromptScript>();
    QMainWindow window;
    std::string kept;
    try {
        LumiroApp app(&window, std::make_unique<ScriptedPrompts>(script),
                      [] { return std::optional<std::string>{}; });
        ADD_FAILURE() << "the start went on with a foreign log";
    } catch (const StartupError& failure) {
        EXPECT_NE(std::string(failure.what()).find("belongs to another database"), std::string::npos)
            << failure.what();
        // The path of the kept copy travels in the exception. It is saved here so that the checks
        // below can run after the catch block.
        kept = failure.kept_copy;
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept.ends_with("_start_failed.db")) << kept;
    // The file and its log are compared separately: a copy of the database alone would lose the
    // rows that existed only in the log.
    EXPECT_EQ(dir.read(kept), file);
    EXPECT_EQ(dir.read(kept + "-wal"), log);
    // Nothing was replayed into the file.
    EXPECT_EQ(dir.read("lumiro.db"), file);
    EXPECT_NE(dir.read("logs/app.log").find("| WARNING | Files found at start kept as: " + kept),
              std::string::npos);
}

TEST_F(BackupSafety, ALogACrashLeftIsReplayedAndNoCopyStaysBehind) {
    fill_store("lumiro.db", 12);
    fs::create_directories("crash");
    // The writer closes when this call returns, which can move the rows into lumiro.db itself. The
    // pair saved in the crash folder is therefore copied back over it to bring back the state
    // before the close.
    leave_log("lumiro.db", "crash/lumiro.db", "Committed");
    fs::copy_file("crash/lumiro.db", "lumiro.db", fs::copy_options::overwrite_existing);
    fs::copy_file("crash/lumiro.db-wal", "lumiro.db-wal", fs::copy_options::overwrite_existing);
    // The shared memory file is an index to one particular log. Removing it makes SQLite build a
    // new one from the log just copied, and a missing file is no error here.
    fs::remove("lumiro.db-shm");

    AppHarness h;
    // Twelve tasks were in the file and 25 in the log, so 37 shows that the log was replayed in
    // full.
    EXPECT_EQ(row_counts("lumiro.db").tasks, 12 + 25);
    // The start went through, so a copy made as a precaution must be gone again, under its final
    // name as well as under one that begins with a dot.
    EXPECT_TRUE(backups_in(backups::Group::start_failed).empty());
    for (const auto& entry : fs::directory_iterator("backups"))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace
}  // namespace lumiro
