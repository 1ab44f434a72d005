/*
 * Works the settings view as a user would, clicking its buttons and filling its fields, and then
 * checks the store, the files, the log and the message boxes. The fixture opens the view in
 * Serbian; the language tests start an application of their own, because the settings file has to
 * be written before the start. File and yes/no answers are queued in the script before the click
 * that needs them. Widgets are looked up again at each use, since some actions draw the view anew
 * and leave old pointers behind.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "core/settings/settings_file.h"
#include "gui/sync/sync_controller.h"
#include "support/damaged_database.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::ViewTest;

class Settings : public ViewTest {
protected:
    // The view is reached by its navigation button, so every test here also depends on that button
    // working.
    void SetUp() override { QTest::mouseClick(probe().nav_buttons().at(View::settings), Qt::LeftButton); }
    void press(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    QTabWidget* notebook() { return find<QTabWidget>("settings_notebook"); }
    QTreeView* people() { return find<QTreeView>("people_list"); }
    // Goes through the form, with its trimming, checks and messages; db().add_person() writes
    // straight to the store instead. The new texts replace what the fields held.
    void add_person(const QString& name, const QString& note) {
        find<QLineEdit>("person_name_entry")->setText(name);
        find<QLineEdit>("person_note_entry")->setText(note);
        press("add_person_button");
    }
};

TEST_F(Settings, TabsInOrder) {
    QStringList captions;
    for (int i = 0; i < notebook()->count(); ++i) captions << notebook()->tabText(i);
    // Qt reads a single & in a tab caption as the mark of a shortcut key, so the doubled one is
    // how a plain & is written.
    EXPECT_EQ(captions,
              (QStringList{"Korisnici / Odgovorni", "Backup i razmena podataka", "Jezik", "Podsetnici",
                           "Sinhronizacija", "Test && Demo Data", "Šifarnik obaveza"}));
    EXPECT_EQ(notebook()->currentIndex(), 0);
}

TEST(SettingsLanguage, ThePeopleTabSpeaksTheUsersLanguage) {
    // The folder is declared before the harness: it must hold the settings file when the
    // application starts, and it is destroyed after the application, in reverse order.
    testing::TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "de"})");
    testing::AppHarness h;
    h.app->show_view(View::settings);
    auto* notebook = h.window->findChild<QTabWidget*>("settings_notebook");
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->tabText(0), "Benutzer / Verantwortliche");
    QStringList captions;
    // Widget 0 is the people tab, so a label with the same text on another tab would not count.
    for (auto* label : notebook->widget(0)->findChildren<QLabel*>()) captions << label->text();
    EXPECT_TRUE(captions.contains("Beschreibung (Zuständigkeit):")) << captions.join('|').toStdString();
}

// Each language is listed in the current one and, where that differs, in its own.
TEST(SettingsLanguage, EachLanguageIsAlsoNamedInItsOwnWords) {
    struct Case {
        const char* current;
        // In the order of the codes looped over below, which the comparison relies on.
        QStringList names;  // sr, en, de, es, zh
    };
    // With sr current, German reads "Nemački (Deutsch)", while Serbian is plain "Srpski" because
    // both names are the same.
    const Case cases[] = {
        {"sr", {"Srpski", "Engleski (English)", "Nemački (Deutsch)", "Španski (Español)", "Kineski (中文)"}},
        {"zh", {"塞尔维亚语 (Srpski)", "英语 (English)", "德语 (Deutsch)", "西班牙语 (Español)", "中文"}},
        {"de",
         {"Serbisch (Srpski)", "Englisch (English)", "Deutsch", "Spanisch (Español)", "Chinesisch (中文)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // Each round has its own folder and application, so the language saved for one round
        // cannot reach the next.
        testing::TempWorkdir dir;
        dir.write("app_settings.json", std::string(R"({"language": ")") + c.current + R"("})");
        testing::AppHarness h;
        h.app->show_view(View::settings);
        QStringList names;
        for (const char* code : {"sr", "en", "de", "es", "zh"}) {
            auto* radio = h.window->findChild<QRadioButton*>(QStringLiteral("language_") + code);
            ASSERT_NE(radio, nullptr) << code;
            names << radio->text();
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(Settings, AddingPeople) {
    // A name of blanks counts as none: nothing is stored and a single warning appears, but the
    // note stays in its field so that it need not be typed again.
    add_person("   ", "nešto");
    EXPECT_TRUE(db().get_people().empty());
    ASSERT_EQ(h->script->shown.size(), 1u);
    EXPECT_EQ(last("warning")->text, "Unesite ime osobe; bez imena se osoba ne dodaje.");
    EXPECT_EQ(find<QLineEdit>("person_note_entry")->text(), "nešto");

    // The name is stored without its outer blanks, and a note of blanks is stored as no note, not
    // as an empty one. The list shows it as an empty cell.
    add_person("  Ana  ", "   ");
    EXPECT_EQ(last("info")->text, "Osoba je dodata!");
    ASSERT_EQ(db().get_people().size(), 1u);
    EXPECT_EQ(db().get_people()[0].name, "Ana");
    EXPECT_EQ(db().get_people()[0].note, std::nullopt);
    EXPECT_EQ(column(people(), 1), QStringList{""});
    EXPECT_EQ(find<QLineEdit>("person_name_entry")->text(), "");

    // A store failure keeps what was typed and the list as it was.
    sql::Connection connection("lumiro.db");
    // The trigger is written into the database file through a second connection, so it also
    // applies to the application's own inserts. RAISE(ABORT) makes the insert fail with the text
    // "refused", which the error box then shows.
    connection.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON people BEGIN SELECT RAISE(ABORT, 'refused'); END");
    add_person("Boris", "računi");
    EXPECT_EQ(last("error")->text, "refused");
    EXPECT_EQ(find<QLineEdit>("person_name_entry")->text(), "Boris");
    EXPECT_EQ(column(people(), 0), QStringList{"Ana"});
}

TEST_F(Settings, ListsFollowWhatTheStoreCommitsWithoutLeavingTheTab) {
    notebook()->setCurrentIndex(6);
    // A QPointer turns null once its widget is destroyed, so it tells a refilled view from a
    // redrawn one. A raw pointer could equal a new widget placed at the same address.
    const QPointer<QTabWidget> shown = notebook();
    // Written by another part of the program: the lists are refilled in place.
    db().add_person("Marko", "servis");
    // Read straight after the write, without settling first: the list must be up to date when the
    // store's call returns.
    EXPECT_EQ(column(people(), 0), QStringList{"Marko"});
    db().add_template({.title = "Godišnji servis", .category_id = 1});
    // Looked up inside the tab of category 1, the category of the new template, so the list of
    // another category cannot be taken for it.
    QTreeView* first_category = find<QWidget>("category_tab_1")->findChild<QTreeView*>("template_list");
    EXPECT_TRUE(column(first_category, 0).contains("Godišnji servis"));
    EXPECT_EQ(notebook(), shown.data());
    EXPECT_EQ(notebook()->currentIndex(), 6);
    // New categories mean new tabs: the view is drawn anew.
    db().add_category("Vozila");
    ASSERT_NE(notebook(), nullptr);
    // Holds whether the old notebook is already destroyed, which leaves the pointer null, or still
    // waits for its deletion.
    EXPECT_NE(notebook(), shown.data());
    EXPECT_TRUE(notebook()->tabText(6) == "Šifarnik obaveza");
}

// Cvijeta in row 2 is selected before Ana in row 0, so the lower row number must decide and not
// the order of selection. Only Ana goes, after one question.
TEST_F(Settings, DeletingTheTopmostSelectedPersonOnly) {
    const auto ana = db().add_person("Ana");
    db().add_person("Boris");
    db().add_person("Cvijeta");
    db().add_task({.title = "porez", .person_id = ana});
    app().show_settings();
    settle();
    auto* list = people();
    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    h->script->yes_no_answers = {true};
    press("delete_person_button");
    EXPECT_EQ(h->script->count("yes_no"), 1);
    EXPECT_EQ(column(people(), 0), (QStringList{"Boris", "Cvijeta"}));
    EXPECT_EQ(last("info")->text, "Osoba je obrisana!");
    // The task outlives its person and merely loses the link to her.
    EXPECT_EQ(db().get_tasks().front().person_id, std::nullopt);

    list->clearSelection();
    press("delete_person_button");
    // Still the one question from before: with nothing selected, the button asks nothing.
    EXPECT_EQ(h->script->count("yes_no"), 1);
}

TEST_F(Settings, ManualBackupAndItsFailure) {
    press("create_backup_button");
    const QString text = last("info")->text;
    ASSERT_TRUE(text.startsWith("Backup je kreiran: backups/lumiro_backup_")) << text.toStdString();
    // Cutting off the words before the path leaves the file name, which must exist on disk and not
    // only in the message.
    EXPECT_TRUE(fs::exists(text.mid(QString("Backup je kreiran: ").size()).toStdString()));
    EXPECT_NE(dir.read("logs/app.log").find("| INFO | Manual backup created: backups/lumiro_backup_"),
              std::string::npos);

    fs::remove_all("backups");
    // An ordinary file now has the folder's name, so no backup can be written below it and the
    // failure is a real one from the file system.
    dir.write("backups", "not a folder");
    press("create_backup_button");
    EXPECT_TRUE(last("error")->text.startsWith("Greška pri kreiranju backup-a: Backup failed: "))
        << last("error")->text.toStdString();
    EXPECT_NE(dir.read("logs/app.log").find("| ERROR | Manual backup failed: Backup failed: "),
              std::string::npos);
}

TEST_F(Settings, RestoringADamagedBackupChangesNothing) {
    db().add_person("Ana");
    testing::write_damaged_database("damaged.db");
    // Both answers are queued up front, because the second click runs through the file choice, the
    // question and the integrity check in one go.
    h->script->file_answers = {QString("damaged.db")};
    h->script->yes_no_answers = {true};
    press("restore_backup_button");
    // This button belongs to the restore dialog that the click before it opened.
    press("other_file_button");
    const auto* dialog = last("open_file");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->request.start_dir, "backups");
    EXPECT_EQ(dialog->request.filter, "Database files (*.db);;All files (*)");
    EXPECT_TRUE(last("error")->text.startsWith("Provera integriteta baze nije uspela\n\n"))
        << last("error")->text.toStdString();
    // Ana is still there, so the damaged file did not replace the database.
    EXPECT_EQ(db().get_people().size(), 1u);
}

// A badly damaged file has findings by the dozen: the box shows ten and
// counts the rest, and the log keeps every one.
TEST_F(Settings, ImportingABadlyDamagedFileShowsTenFindingsAndLogsThemAll) {
    db().add_person("Ana");
    // Thirty damaged rows give more findings than the box shows.
    testing::write_damaged_database("damaged.db", 30);
    h->script->file_answers = {QString("damaged.db")};
    h->script->yes_no_answers = {true};
    press("import_db_button");
    const QStringList lines = last("error")->text.split('\n');
    // Thirteen lines are the heading, an empty line, ten findings and the count of the rest: 30 -
    // 10 = 20. The findings therefore start at index 2 and the count stands at index 12.
    ASSERT_EQ(lines.size(), 13) << last("error")->text.toStdString();
    EXPECT_EQ(lines[0], "Provera integriteta baze nije uspela");
    EXPECT_TRUE(lines[2].contains("row")) << lines[2].toStdString();
    EXPECT_EQ(lines[12], "… i još 20");
    const std::string log = dir.read("logs/app.log");
    EXPECT_NE(log.find("Database integrity check failed: "), std::string::npos);
    // The last of the thirty findings must be in the log although the box stops at ten.
    EXPECT_NE(log.find("row 30 missing from index idx_notes_body"), std::string::npos);
    EXPECT_EQ(db().get_people().size(), 1u);
}

TEST_F(Settings, ExportThenImportShowsTheImportedData) {
    db().add_person("Ana");
    app().show_settings();
    // The scripted answer is taken as it stands, so the file is called "copy" without a suffix;
    // the suffix is checked only in what the dialog was asked for.
    h->script->file_answers = {QString("copy")};
    press("export_db_button");
    const auto* dialog = last("save_file");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->request.default_suffix, ".db");
    EXPECT_EQ(last("info")->text, "Baza podataka je eksportovana u copy");
    ASSERT_TRUE(fs::exists("copy"));

    // Boris is added after the export, so his absence at the end proves that the data came from
    // the copy.
    add_person("Boris", "");
    EXPECT_EQ(column(people(), 0), (QStringList{"Ana", "Boris"}));
    // Cancelling the file dialog ends the action quietly.
    h->script->file_answers = {std::nullopt};
    press("import_db_button");
    // Without a file there is nothing to confirm, so the question about replacing the database
    // must not appear.
    EXPECT_EQ(h->script->count("yes_no"), 0);

    h->script->file_answers = {QString("copy")};
    h->script->yes_no_answers = {true};
    press("import_db_button");
    EXPECT_TRUE(last("yes_no")->text.startsWith("Ovo će zameniti trenutnu bazu podataka. Nastaviti?\n\n"));
    EXPECT_EQ(last("info")->text, "Baza podataka je uvezena!");
    EXPECT_EQ(column(people(), 0), QStringList{"Ana"});
}

TEST_F(Settings, SpreadsheetExportSaysWhenThereIsNothingToWrite) {
    // The file is asked for before the tasks are counted, so even the export with nothing to write
    // uses up an answer.
    h->script->file_answers = {QString("tasks.xlsx")};
    press("export_excel_button");
    EXPECT_EQ(last("save_file")->request.default_suffix, ".xlsx");
    EXPECT_EQ(last("save_file")->request.filter, "Excel files (*.xlsx);;All files (*)");
    EXPECT_EQ(last("info")->text, "Nema zadataka za eksport; fajl nije napravljen.");
    EXPECT_FALSE(fs::exists("tasks.xlsx"));

    db().add_task({.title = "porez"});
    h->script->file_answers = {QString("tasks.xlsx")};
    press("export_excel_button");
    EXPECT_EQ(last("info")->text, "Zadaci su eksportovani u tasks.xlsx");
    EXPECT_TRUE(fs::exists("tasks.xlsx"));

    // The folder does not exist, so the writing itself fails, and the reason goes to both the box
    // and the log.
    h->script->file_answers = {QString("no_such_folder/tasks.xlsx")};
    press("export_excel_button");
    EXPECT_TRUE(last("error")->text.startsWith("Greška pri eksportu: ")) << last("error")->text.toStdString();
    EXPECT_NE(
        dir.read("logs/app.log").find("| ERROR | Spreadsheet export to no_such_folder/tasks.xlsx failed: "),
        std::string::npos);
}

TEST_F(Settings, LanguageTabChangesOnlyToAnotherLanguage) {
    EXPECT_TRUE(find<QRadioButton>("language_sr")->isChecked());
    // Serbian is already in use, so saving it asks nothing and shows no message.
    press("save_language_button");
    EXPECT_TRUE(h->script->shown.empty());
    find<QRadioButton>("language_de")->setChecked(true);
    // The no must leave the application running: the harness counts restarts, and the count stays
    // at zero.
    h->script->yes_no_answers = {false};
    press("save_language_button");
    EXPECT_EQ(last("yes_no")->text, "Promena jezika zahteva restart aplikacije. Nastaviti?");
    EXPECT_EQ(h->restarts, 0);
}

TEST_F(Settings, SendingRemindersToTheServerIsOnUntilTurnedOffAndStaysOff) {
    // A function and not a pointer, because the check box is needed again after the view was left
    // and reopened, when the old widget may be gone.
    const auto box = [this] { return find<QCheckBox>("sync_reminders_check"); };
    EXPECT_EQ(box()->text(), "Šalji podsetnike na server");
    EXPECT_TRUE(box()->isChecked());
    box()->setChecked(false);
    press("sync_save_button");
    // The choice has to reach both the settings file and the running sync controller; either alone
    // would leave the two in disagreement.
    EXPECT_FALSE(read_sync_settings().send_reminders);
    EXPECT_FALSE(probe().sync().settings().send_reminders);
    app().show_view(View::dashboard);
    app().show_view(View::settings);
    EXPECT_FALSE(box()->isChecked());
}

TEST_F(Settings, RefreshAllRebuildsOnTheFirstTab) {
    notebook()->setCurrentIndex(2);
    db().add_person("Nova");
    // One answer for each press: the first refuses and leaves the third tab open, the second
    // agrees and the view is rebuilt on its first tab.
    h->script->yes_no_answers = {false, true};
    press("refresh_all_button");
    EXPECT_EQ(notebook()->currentIndex(), 2);
    press("refresh_all_button");
    EXPECT_EQ(find<QTabWidget>("settings_notebook")->currentIndex(), 0);
    EXPECT_EQ(column(people(), 0), QStringList{"Nova"});
    EXPECT_EQ(last("info")->text, "Svi podaci su osveženi!");
}

}  // namespace
}  // namespace lumiro
