/*
 * Drives the restore dialog of a running application and checks both what it offers and what a
 * restore does to the data. The fixture fills the backup folder with real checked backups renamed
 * to fixed times, then opens the dialog through the program's own restore action. The tests find a
 * row by the path it holds, act on it by key, mouse or button, and compare the people in the
 * database, the log and the recorded message boxes. Answers to those boxes are queued in the
 * script before the input that asks for them.
 */
#include "gui/backups/restore_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "core/store/backup_folder.h"
#include "support/dialog_driver.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::DialogTest;
using testing::part;
using testing::press;

class RestoreDialogTest : public DialogTest {
protected:
    void SetUp() override {
        // The titles, kinds and messages expected below are the English ones, so the language is
        // set before a dialog is built.
        h.probe().loc().set_language("en");
        // The start's own backup would sort above the ones the tests name.
        fs::remove_all(backups::kFolder);
        // The folder must exist even when empty: folder_files() iterates it, and a
        // directory_iterator throws on a missing folder.
        fs::create_directories(backups::kFolder);
    }

    // A checked backup of the data as it is now, under `name`.
    std::string backup_as(const std::string& name) {
        // The store is given only the folder and names the file itself, so the name a test needs,
        // with its time and kind, comes from the rename below.
        const BackupReport made = h.probe().db().create_checked_backup(backups::kFolder);
        // An ASSERT needs a function returning void, so a failed check is recorded here and the
        // helper goes on.
        EXPECT_TRUE(made.passed) << made.check_result;
        const fs::path target = fs::path(backups::kFolder) / name;
        fs::rename(made.path, target);
        return target.string();
    }
    // The action returns with the dialog still open, which lets the test look it up by name and
    // drive it. Callers check the result for null before using it.
    QWidget* open() {
        h.probe().backup_actions().restore_backup();
        return open_dialog("restore_dialog");
    }
    static QTreeWidget* list(QWidget* dialog) { return part<QTreeWidget>(dialog, "restore_list"); }
    // A row keeps the path of its backup as user data of column 0. The visible text would not do
    // as a key, since two backups of the same second show the same time. Null means no row holds
    // the path.
    static QTreeWidgetItem* row_of(QWidget* dialog, const std::string& path) {
        QTreeWidget* rows = list(dialog);
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            if (rows->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::fromStdString(path))
                return rows->topLevelItem(i);
        }
        return nullptr;
    }
    // A set, because a directory_iterator gives its entries in no fixed order and the tests
    // compare the folder before and after.
    static std::set<std::string> folder_files() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(backups::kFolder))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(RestoreDialogTest, ListsTheRestorableBackupsNewestFirstWithTimeKindAndSize) {
    // Made in another order than they were taken.
    const std::string march_1 = backup_as("lumiro_backup_20260301_090000.db");
    const std::string march_10 = backup_as("lumiro_backup_20260310_174501_before_import.db");
    const std::string march_5 = backup_as("lumiro_backup_20260305_120000.db");
    // A second backup of the same second carries _2. It shows the same time as march_5, yet must
    // be listed above it as the newer one.
    const std::string march_5_again = backup_as("lumiro_backup_20260305_120000_2.db");
    // Neither a damaged copy, a side file nor a stranger is offered.
    backup_as("lumiro_backup_20260309_080000_damaged.db");
    dir.write("backups/lumiro_backup_20260301_090000.db-wal", "");
    dir.write("backups/notes.txt", "x");

    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Restore a backup");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    // The whole list is compared, so a wrong order fails and so does an entry for the damaged
    // copy, the side file or the notes.
    EXPECT_EQ(qobject_cast<RestoreDialog*>(dialog)->listed(),
              QStringList({QString::fromStdString(march_10), QString::fromStdString(march_5_again),
                           QString::fromStdString(march_5), QString::fromStdString(march_1)}));
    QTreeWidget* rows = list(dialog);
    // Time and kind come from the file name: 20260310_174501_before_import gives 10/03/2026
    // 17:45:01 and "Before an import", while a name without such an ending is a plain "Backup".
    const struct {
        const char* time;
        const char* kind;
    } expected[] = {{"10/03/2026 17:45:01", "Before an import"},
                    {"05/03/2026 12:00:00", "Backup"},
                    {"05/03/2026 12:00:00", "Backup"},
                    {"01/03/2026 09:00:00", "Backup"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows->topLevelItem(i)->text(0), expected[i].time);
        EXPECT_EQ(rows->topLevelItem(i)->text(1), expected[i].kind);
        EXPECT_TRUE(rows->topLevelItem(i)->text(2).endsWith(" kB"))
            << rows->topLevelItem(i)->text(2).toStdString();
    }
    // The newest is chosen, so Enter at once restores it.
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(0));
    EXPECT_TRUE(part<QLabel>(dialog, "restore_hint")->text().startsWith("Backups in the folder backups"));
}

TEST_F(RestoreDialogTest, TheTimeIsWrittenAsTheUsersLanguageWritesIt) {
    // The name has both a counter and a kind after the time; neither may disturb the reading of
    // 20260310_174501.
    const std::string name = "lumiro_backup_20260310_174501_2_before_restore.db";
    const struct {
        const char* language;
        const char* time;
    } cases[] = {{"sr", "10.3.26. 17:45:01"},
                 {"en", "10/03/2026 17:45:01"},
                 {"de", "10.03.26 17:45:01"},
                 {"es", "10/3/26 17:45:01"},
                 {"zh", "2026/3/10 17:45:01"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.language);
        EXPECT_EQ(RestoreDialog::time_text(name, Localization(item.language)), item.time);
    }
    // No digits at all, an x inside a date of the right length, and a name without the usual
    // prefix: each gives an empty text instead of a made-up time.
    for (const char* unnamed : {"lumiro_backup_.db", "lumiro_backup_2026x310_174501.db", "backup.db"})
        EXPECT_EQ(RestoreDialog::time_text(unnamed, Localization("en")), QString()) << unnamed;
}

// Enter and a double-click on a row, and the button, each restore the row
// chosen through the one restore of the program: its question, its safety copy
// and its message.
TEST_F(RestoreDialogTest, TheChosenRowIsRestoredThroughTheUsualPath) {
    NewTask task;
    task.title = "Porez";
    task.due_date = "2026-03-15";
    h.probe().db().add_task(task);
    std::vector<std::string> made;
    for (const char* name : {"Ana", "Marko", "Jelena"}) {
        h.probe().db().add_person(name);
        // The size is read before the push, so the names run from 20260301 to 20260303. Backup 0
        // holds Ana, backup 1 adds Marko and backup 2 Jelena: index n means n + 1 people.
        made.push_back(backup_as("lumiro_backup_2026030" + std::to_string(made.size() + 1) + "_090000.db"));
    }
    // The order makes every restore visible in the number of people: it goes from 3 to 1, then to
    // 3, then to 2. A restore that did nothing would leave the old count and fail.
    const struct {
        const char* how;
        std::size_t backup;
    } cases[] = {{"enter", 0}, {"double-click", 2}, {"button", 1}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.how);
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        QTreeWidgetItem* row = row_of(dialog, made[item.backup]);
        ASSERT_NE(row, nullptr);
        list(dialog)->setCurrentItem(row);
        h.script->yes_no_answers = {true};
        const std::string how = item.how;
        if (how == "enter") {
            list(dialog)->setFocus();
            QTest::keyClick(list(dialog), Qt::Key_Return);
        } else if (how == "double-click") {
            // visualItemRect() gives viewport coordinates, so the mouse events go to the viewport
            // and not to the tree itself.
            QWidget* viewport = list(dialog)->viewport();
            const QPoint centre = list(dialog)->visualItemRect(row).center();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
        } else {
            press(dialog, "restore_button");
        }
        // The queued yes has been used up, which shows that the question was really asked.
        EXPECT_TRUE(h.script->yes_no_answers.empty());
        ASSERT_NE(h.script->last("yes_no"), nullptr);
        EXPECT_TRUE(
            h.script->last("yes_no")->text.startsWith("This will replace the current database with backup. "
                                                      "Continue?\n\nA backup of the current data is kept: "));
        EXPECT_EQ(h.script->last("info")->text, "Backup restored successfully!")
            << shown_texts().toStdString();
        EXPECT_EQ(h.probe().db().get_people().size(), item.backup + 1);
        // The line break after the path pins its end, so a longer path that merely begins the same
        // does not match.
        EXPECT_NE(dir.read("logs/app.log").find("Backup restored from " + made[item.backup] + "\n"),
                  std::string::npos);
        settle();
        EXPECT_EQ(open_dialog("restore_dialog"), nullptr);
        // Emptied for the next round, where last() could otherwise find this round's question and
        // message.
        h.script->shown.clear();
    }
}

TEST_F(RestoreDialogTest, CancelEscapeAndNoOtherFileChangeNothing) {
    h.probe().db().add_person("Ana");
    backup_as("lumiro_backup_20260301_090000.db");
    // Marko is added after the backup, so a restore by mistake would show as one person instead of
    // two.
    h.probe().db().add_person("Marko");
    const auto before = folder_files();
    const struct {
        const char* how;
        std::function<void(QWidget*)> act;
    } cases[] = {
        {"cancel", [](QWidget* dialog) { press(dialog, "cancel_button"); }},
        {"escape", [](QWidget* dialog) { QTest::keyClick(list(dialog), Qt::Key_Escape); }},
        {"other file, none chosen",
         [this](QWidget* dialog) {
             // An empty answer stands for a file dialog closed without a choice.
             h.script->file_answers = {std::nullopt};
             press(dialog, "other_file_button");
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.how);
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        item.act(dialog);
        settle();
        EXPECT_EQ(open_dialog("restore_dialog"), nullptr);
        EXPECT_EQ(h.script->count("yes_no"), 0) << shown_texts().toStdString();
        EXPECT_EQ(h.probe().db().get_people().size(), 2u);
        // An unchanged folder also shows that no safety copy was made, as a restore that went
        // ahead would keep one.
        EXPECT_EQ(folder_files(), before);
    }
    // The shown boxes are not cleared between the rounds, so a single entry at the end proves that
    // cancel and escape opened nothing and that the third round asked only for a file.
    const auto* question = h.script->last("open_file");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(question->request.start_dir, "backups");
    EXPECT_EQ(question->request.filter, "Database files (*.db);;All files (*)");
}

TEST_F(RestoreDialogTest, AnEmptyFolderSaysSoAndOffersOnlyAnotherFile) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(list(dialog)->topLevelItemCount(), 0);
    EXPECT_EQ(part<QLabel>(dialog, "restore_hint")->text(), "The folder backups holds no backup.");
    // With no row to choose there is nothing to restore, but a file from elsewhere can still be
    // picked.
    EXPECT_FALSE(part<QPushButton>(dialog, "restore_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(dialog, "other_file_button")->isEnabled());
}

}  // namespace
}  // namespace lumiro
