/*
 * Drives the task dialog through its widgets and checks what ends up in the database, which
 * messages are shown and whether the window stays open. A typical test opens the dialog, fills
 * fields by object name, presses save, then compares a task row written as text joined by bars.
 * Prompts do not block: a script records them in h.script->shown and supplies the yes or no
 * answers. That record grows with each prompt, so a test that saves more than once clears it
 * between the steps it checks. The cases cover new tasks, edits, tasks made from a template,
 * refused input and repeated presses.
 */
#include "gui/tasks/task_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTreeView>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::choose;
using testing::DialogTest;
using testing::items;
using testing::part;
using testing::press;
using testing::type_into;

// The expected rows below follow this column order. In "Platiti
// racun||NULL|NORMAL|OPEN|NULL|NULL|0|NULL|1" the description is an empty string, while the due
// date, category, person and rule are NULL.
constexpr const char* kTaskColumns =
    "SELECT title, description, due_date, priority, status, category_id, person_id, is_recurring, "
    "recurrence_rule, recurrence_interval FROM tasks";

class TaskDialogTest : public DialogTest {
protected:
    // The result is null when no dialog opened, so the tests assert on it before touching any
    // field.
    QWidget* open_new() {
        h.app->show_new_task_dialog();
        return open_dialog("task_dialog");
    }
    // The condition is pasted between the column list and ORDER BY, so it must bring its own
    // leading space and the word WHERE.
    std::vector<std::string> task_rows(const std::string& where = "") const {
        return rows(std::string(kTaskColumns) + where + " ORDER BY id");
    }
    // The name goes into the SQL text unescaped and must not contain a single quote. The id comes
    // back as text because callers paste it into SQL or into an expected row.
    std::string id_of(const char* table, const std::string& name) const {
        return std::to_string(
            scalar(std::string("SELECT id FROM ") + table + " WHERE name = '" + name + "'"));
    }
    // Counts everything shown since the record was last cleared, so one extra prompt fails it too.
    // Only "info" expects the title "Uspeh"; another kind expects "Greška", which makes this
    // unsuitable for yes/no questions. A failed ASSERT leaves this helper only, and the calling
    // test goes on.
    void expect_one_prompt(const char* kind, const QString& text) const {
        ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
        EXPECT_EQ(h.script->shown[0].kind, kind);
        EXPECT_EQ(h.script->shown[0].title, QString(kind) == "info" ? "Uspeh" : "Greška");
        EXPECT_EQ(h.script->shown[0].text, text);
    }
    // Chooses "from the catalogue" on a new-task dialog.
    static void use_catalogue(QWidget* dialog) { part<QRadioButton>(dialog, "type_template")->click(); }
};

TEST_F(TaskDialogTest, NewTaskWithOnlyATitleSavesTheDefaults) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromStdString(h.probe().loc().t("task_new")));
    EXPECT_EQ(dialog->size(), QSize(700, 880));
    // The window belongs to the main window, blocks the rest of the application while it is open,
    // and is deleted once closed. Pointers to its widgets must therefore not be used after a
    // successful save.
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(part<QRadioButton>(dialog, "type_single")->isChecked());
    EXPECT_FALSE(part<QWidget>(dialog, "template_section")->isVisible());
    EXPECT_TRUE(part<QRadioButton>(dialog, "priority_NORMAL")->isChecked());
    // "N/A" comes first and stands for no category; left selected, it is stored as NULL. The
    // people list has nothing else, since no person has been added.
    EXPECT_EQ(items(part<QComboBox>(dialog, "category_box")),
              (QStringList{"N/A", "Bezbednost & Zakonske obaveze", "Dokumenti & Ugovori",
                           "Finansije & Porezi", "Hotel / Apartmani", "Oprema & Servisi", "Ostalo"}));
    EXPECT_EQ(items(part<QComboBox>(dialog, "person_box")), QStringList{"N/A"});
    EXPECT_FALSE(part<QCheckBox>(dialog, "recurring_check")->isChecked());
    EXPECT_EQ(part<QComboBox>(dialog, "rule_box")->currentText(), "MONTHLY");
    EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), "1");
    EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->styleSheet().contains("#4ECDC4"));
    EXPECT_TRUE(part<QPushButton>(dialog, "cancel_button")->styleSheet().contains("#95a5a6"));

    // The spaces around the title are dropped on the way to the database, while the one inside it
    // stays.
    type_into(dialog, "title_entry", "  Platiti racun  ");
    press(dialog, "save_button");
    EXPECT_EQ(task_rows(), std::vector<std::string>{"Platiti racun||NULL|NORMAL|OPEN|NULL|NULL|0|NULL|1"});
    expect_one_prompt("info", "Zadatak je kreiran!");
    EXPECT_EQ(open_dialog("task_dialog"), nullptr);
}

TEST_F(TaskDialogTest, BlankTitleIsRefusedAndTheDialogStaysUsable) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    // Spaces alone count as an empty title, so the check has to look at the trimmed text.
    type_into(dialog, "title_entry", "   ");
    QTest::keyClicks(part<QPlainTextEdit>(dialog, "description_edit"), "opis");
    press(dialog, "save_button");
    expect_one_prompt("error", "Naziv zadatka je obavezan!");
    EXPECT_EQ(open_dialog("task_dialog"), dialog);
    // A refused save must leave the button enabled and the description intact, or the user could
    // not correct the title and try again in the same window.
    EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());
    EXPECT_EQ(part<QPlainTextEdit>(dialog, "description_edit")->toPlainText(), "opis");
    EXPECT_TRUE(task_rows().empty());

    type_into(dialog, "title_entry", "Sada ima naziv");
    press(dialog, "save_button");
    EXPECT_EQ(task_rows(),
              std::vector<std::string>{"Sada ima naziv|opis|NULL|NORMAL|OPEN|NULL|NULL|0|NULL|1"});
}

TEST_F(TaskDialogTest, TypedDueDatesAreStoredAsIsoOrRefusedWithTheStoresMessage) {
    struct Case {
        const char* typed;
        const char* stored;  // due_date|status, or null when refused
        const char* message;
    };
    // Day first with dots or slashes, and year first without leading zeros, all become ISO dates.
    // "31.2.2026" has an accepted form but names a day that does not exist, so it gets the same
    // message as a word. The statuses hold only while the store's current date is after 5 March
    // and no later than 20 March 2026.
    const Case cases[] = {
        {"5.3.2026", "2026-03-05|OVERDUE", nullptr},
        {" 2026-4-1 ", "2026-04-01|OPEN", nullptr},
        {"20/03/2026", "2026-03-20|OPEN", nullptr},
        {"sutra", nullptr, "Nevažeći format datuma: „sutra“. Očekuje se YYYY-MM-DD."},
        {"31.2.2026", nullptr, "Nevažeći format datuma: „31.2.2026“. Očekuje se YYYY-MM-DD."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        h.script->shown.clear();
        // Tasks from earlier cases stay in the table, so a numbered title lets the query below
        // find this case's row alone.
        const std::string title = "Rok " + std::to_string(++n);
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr);
        type_into(dialog, "title_entry", QString::fromStdString(title));
        type_into(dialog, "due_date_entry", c.typed);
        press(dialog, "save_button");
        // A task saved without a date would still return a row here, so an empty result means that
        // no task was created at all.
        const auto row = rows("SELECT due_date || '|' || status FROM tasks WHERE title = '" + title + "'");
        if (c.stored) {
            EXPECT_EQ(row, std::vector<std::string>{c.stored});
            EXPECT_EQ(open_dialog("task_dialog"), nullptr);
        } else {
            EXPECT_TRUE(row.empty());
            expect_one_prompt("error", c.message);
            ASSERT_EQ(open_dialog("task_dialog"), dialog);
            EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());
            // The refused text stays exactly as typed, ready to be corrected.
            EXPECT_EQ(part<QLineEdit>(dialog, "due_date_entry")->text(), c.typed);
            // A refused save leaves the window open. It is closed here so that the next case does
            // not find the old dialog under the same name.
            dialog->close();
        }
        settle();
    }
}

TEST_F(TaskDialogTest, SavingTwiceInARowCreatesOneTask) {
    h.app->show_new_task_dialog();
    // QPointer becomes null by itself when the dialog is deleted, so the check after the first
    // save can tell a closed window from a destroyed one.
    QPointer<TaskDialog> dialog = h.window->findChild<TaskDialog*>("task_dialog");
    ASSERT_FALSE(dialog.isNull());
    type_into(dialog, "title_entry", "Jednom");
    QPointer<QPushButton> save = part<QPushButton>(dialog, "save_button");
    // Calling save_task() directly goes past the disabled button. The second call therefore tests
    // that the dialog itself refuses to save again, not merely that the button cannot be clicked.
    dialog->save_task();
    // The closed window is only deleted later, so a second press can still arrive.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(save->isEnabled());
    dialog->save_task();
    // One row and one message show that the second call neither stored a task nor reported a
    // second success.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
    expect_one_prompt("info", "Zadatak je kreiran!");
}

TEST_F(TaskDialogTest, RuleAndIntervalCountOnlyWhenRecurringIsOn) {
    struct Case {
        bool recurring;
        const char* rule;
        const char* interval;
        const char* stored;  // is_recurring|rule|interval, or null when refused
        const char* message;
    };
    // With recurring off, even "abc" is ignored and the defaults are stored. With it on, " 3 " and
    // "+2" are read as 3 and 2. "2.5" and the empty text are not whole numbers, while 0 and -2 are
    // but fall below 1, hence the two different messages.
    const Case cases[] = {
        {false, "YEARLY", "abc", "0|NULL|1", nullptr},
        {false, "DAILY", "7", "0|NULL|1", nullptr},
        {true, "WEEKLY", " 3 ", "1|WEEKLY|3", nullptr},
        {true, "MONTHLY", "+2", "1|MONTHLY|2", nullptr},
        {true, "YEARLY", "2.5", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {true, "YEARLY", "", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {true, "DAILY", "0", nullptr, "Interval ponavljanja mora biti najmanje 1."},
        {true, "DAILY", "-2", nullptr, "Interval ponavljanja mora biti najmanje 1."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.recurring ? "on " : "off ") + c.rule + " '" + c.interval + "'");
        h.script->shown.clear();
        const std::string title = "Ponavljanje " + std::to_string(++n);
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr);
        type_into(dialog, "title_entry", QString::fromStdString(title));
        // The rule and interval are filled in even when recurring is off; that is how the first
        // two cases show that they are left out of the saved task.
        part<QCheckBox>(dialog, "recurring_check")->setChecked(c.recurring);
        choose(part<QComboBox>(dialog, "rule_box"), c.rule);
        type_into(dialog, "interval_entry", c.interval);
        press(dialog, "save_button");
        // In SQL, joining with NULL makes the whole text NULL, so IFNULL is needed to see a
        // missing rule as "0|NULL|1".
        const auto row = rows(
            "SELECT is_recurring || '|' || IFNULL(recurrence_rule, 'NULL') || '|' || recurrence_interval "
            "FROM tasks WHERE title = '" +
            title + "'");
        if (c.stored) {
            EXPECT_EQ(row, std::vector<std::string>{c.stored});
        } else {
            EXPECT_TRUE(row.empty());
            expect_one_prompt("error", c.message);
            ASSERT_EQ(open_dialog("task_dialog"), dialog);
            EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());
            dialog->close();
        }
        settle();
    }
}

TEST_F(TaskDialogTest, EditShowsTheTaskAndSavesEveryField) {
    const std::int64_t ana = h.probe().db().add_person("Ana");
    // Every field gets a value other than the new-task default, so a field the dialog failed to
    // load would show up in the checks below.
    NewTask task;
    task.title = "Servis kotla";
    task.description = "Godisnji";
    task.due_date = "2026-05-01";
    task.priority = "HIGH";
    task.category_id = std::stoll(id_of("categories", "Oprema & Servisi"));
    task.person_id = ana;
    task.is_recurring = true;
    task.recurrence_rule = "YEARLY";
    task.recurrence_interval = 2;
    const std::int64_t id = h.probe().db().add_task(task);

    h.app->show_edit_task_dialog(id);
    QWidget* dialog = open_dialog("task_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromStdString(h.probe().loc().t("task_edit")));
    // An existing task offers no choice between a single task and the catalogue. findChild() is
    // used because it simply returns null for a widget that is not there.
    EXPECT_EQ(dialog->findChild<QRadioButton*>("type_template"), nullptr);
    EXPECT_EQ(part<QLineEdit>(dialog, "title_entry")->text(), "Servis kotla");
    EXPECT_EQ(part<QPlainTextEdit>(dialog, "description_edit")->toPlainText(), "Godisnji");
    EXPECT_EQ(part<QLineEdit>(dialog, "due_date_entry")->text(), "2026-05-01");
    EXPECT_TRUE(part<QRadioButton>(dialog, "priority_HIGH")->isChecked());
    EXPECT_EQ(part<QComboBox>(dialog, "category_box")->currentText(), "Oprema & Servisi");
    EXPECT_EQ(part<QComboBox>(dialog, "person_box")->currentText(), "Ana");
    EXPECT_TRUE(part<QCheckBox>(dialog, "recurring_check")->isChecked());
    EXPECT_EQ(part<QComboBox>(dialog, "rule_box")->currentText(), "YEARLY");
    EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), "2");

    // An unreadable date is refused by the store and nothing changes.
    type_into(dialog, "due_date_entry", "uskoro");
    press(dialog, "save_button");
    expect_one_prompt("error", "Nevažeći format datuma: „uskoro“. Očekuje se YYYY-MM-DD.");
    ASSERT_EQ(open_dialog("task_dialog"), dialog);

    // A past date on an open task leaves it open; recurring off clears the rule.
    h.script->shown.clear();
    // type_into replaces the old text: the row saved below holds the new title once, not appended
    // to "Servis kotla".
    type_into(dialog, "title_entry", "Servis kotla i bojlera");
    // 1 February is earlier than the 5 March that makes a new task OVERDUE above, yet this edited
    // task is expected to stay OPEN. Editing keeps the status instead of working it out again from
    // the date.
    type_into(dialog, "due_date_entry", "1.2.2026");
    part<QRadioButton>(dialog, "priority_LOW")->click();
    choose(part<QComboBox>(dialog, "category_box"), "N/A");
    choose(part<QComboBox>(dialog, "person_box"), "N/A");
    // The box was loaded as checked, so one click turns it off. The stored rule then goes from
    // YEARLY to NULL and the interval from 2 back to 1, although nobody touched those two fields.
    part<QCheckBox>(dialog, "recurring_check")->click();
    press(dialog, "save_button");
    expect_one_prompt("info", "Zadatak je ažuriran!");
    EXPECT_EQ(task_rows(), std::vector<std::string>{
                               "Servis kotla i bojlera|Godisnji|2026-02-01|LOW|OPEN|NULL|NULL|0|NULL|1"});
    EXPECT_EQ(open_dialog("task_dialog"), nullptr);
}

TEST_F(TaskDialogTest, EditForAMissingTaskOpensNothing) {
    // The database holds no tasks, so 77 matches nothing. The call returns without a window and
    // also without an error message.
    h.app->show_edit_task_dialog(77);
    EXPECT_EQ(open_dialog("task_dialog"), nullptr);
    EXPECT_TRUE(h.script->shown.empty());
}

TEST_F(TaskDialogTest, SavingATaskDeletedElsewhereKeepsTheInputAndOffersANewTask) {
    const std::int64_t id = h.probe().db().add_task({.title = "Registracija", .due_date = "2026-07-01"});
    h.app->show_edit_task_dialog(id);
    QWidget* dialog = open_dialog("task_dialog");
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Registracija auta");
    // The delete happens behind the open dialog, which still holds the old id. It must succeed, or
    // the save below would be an ordinary update and the question would never come.
    ASSERT_TRUE(h.probe().db().delete_task(id).first);

    // Answering no must lose nothing: the window stays, the typed title stays, and no row is
    // written.
    h.script->yes_no_answers = {false};
    press(dialog, "save_button");
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "yes_no");
    EXPECT_EQ(h.script->shown[0].text,
              QString::fromStdString(h.probe().loc().t("msg_task_missing_save_as_new")));
    ASSERT_EQ(open_dialog("task_dialog"), dialog);
    EXPECT_EQ(part<QLineEdit>(dialog, "title_entry")->text(), "Registracija auta");
    EXPECT_TRUE(task_rows().empty());

    h.script->shown.clear();
    h.script->yes_no_answers = {true};
    press(dialog, "save_button");
    // The question is asked again on the second press, so it is prompt 0 and the success message
    // is prompt 1.
    ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[1].text, "Zadatak je kreiran!");
    // The old row is gone, so the due date in the new one can only come from the form, together
    // with the changed title.
    EXPECT_EQ(task_rows(),
              std::vector<std::string>{"Registracija auta||2026-07-01|NORMAL|OPEN|NULL|NULL|0|NULL|1"});
    EXPECT_EQ(open_dialog("task_dialog"), nullptr);
}

TEST_F(TaskDialogTest, EmptyCatalogueShowsTheHintUntilATemplateIsCreatedFromTheDialog) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    use_catalogue(dialog);
    // The same two widgets are checked again after the template is created, which shows that the
    // open dialog refreshes them in place.
    auto* chooser = part<QComboBox>(dialog, "template_box");
    auto* hint = part<QLabel>(dialog, "empty_catalog_hint");
    EXPECT_TRUE(part<QWidget>(dialog, "template_section")->isVisible());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(chooser->count(), 0);

    press(dialog, "new_template_button");
    QWidget* template_dialog = open_dialog("template_dialog");
    ASSERT_NE(template_dialog, nullptr);
    // The template form starts with a blank category, and saving it that way stores NULL. The
    // chooser then shows the entry as "Registracija (N/A)".
    EXPECT_EQ(part<QComboBox>(template_dialog, "category_box")->currentText(), "");
    type_into(template_dialog, "title_entry", "Registracija");
    press(template_dialog, "save_button");
    EXPECT_EQ(open_dialog("template_dialog"), nullptr);
    EXPECT_EQ(rows("SELECT title, category_id FROM templates"),
              std::vector<std::string>{"Registracija|NULL"});

    EXPECT_EQ(items(chooser), QStringList{"Registracija (N/A)"});
    EXPECT_EQ(chooser->currentText(), "");  // offered, not chosen
    EXPECT_FALSE(hint->isVisible());

    part<QRadioButton>(dialog, "type_single")->click();
    EXPECT_FALSE(part<QWidget>(dialog, "template_section")->isVisible());
}

TEST_F(TaskDialogTest, ChosenTemplateFillsTheFormButTheTaskComesFromTheTemplate) {
    const std::int64_t ana = h.probe().db().add_person("Ana");
    const std::string finance = id_of("categories", "Finansije & Porezi");
    // The template is written with SQL directly so that it has a value in every field the task
    // should inherit, including the person and an interval of 2.
    exec(
        "INSERT INTO templates (title, category_id, description, priority, recurrence_rule, "
        "recurrence_interval, "
        "default_days_before_reminder, person_id) VALUES ('PDV', " +
        finance + ", 'Mesecna prijava', 'HIGH', 'YEARLY', 2, 5, " + std::to_string(ana) + ")");
    struct Case {
        const char* typed_due;
        const char* stored_due;
    };
    // With no date typed, the template path supplies 2026-03-15 itself; a typed date takes its
    // place, so "20.4.2026" is stored as 2026-04-20.
    for (const Case& c : {Case{"", "2026-03-15"}, Case{"20.4.2026", "2026-04-20"}}) {
        SCOPED_TRACE(c.typed_due);
        h.script->shown.clear();
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr);
        use_catalogue(dialog);
        EXPECT_FALSE(part<QLabel>(dialog, "empty_catalog_hint")->isVisible());
        choose(part<QComboBox>(dialog, "template_box"), "PDV (Finansije & Porezi)");
        EXPECT_EQ(part<QLineEdit>(dialog, "title_entry")->text(), "PDV");
        EXPECT_EQ(part<QPlainTextEdit>(dialog, "description_edit")->toPlainText(), "Mesecna prijava");
        EXPECT_TRUE(part<QRadioButton>(dialog, "priority_HIGH")->isChecked());
        EXPECT_EQ(part<QComboBox>(dialog, "category_box")->currentText(), "Finansije & Porezi");
        // The form does not show the template's person, but the saved task has Ana's id all the
        // same, because that value is taken from the template.
        EXPECT_EQ(part<QComboBox>(dialog, "person_box")->currentText(), "N/A");  // untouched
        EXPECT_TRUE(part<QCheckBox>(dialog, "recurring_check")->isChecked());
        EXPECT_EQ(part<QComboBox>(dialog, "rule_box")->currentText(), "YEARLY");
        EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), "2");

        // These edits are there to be ignored. The saved row still says PDV and HIGH, and the
        // message names PDV, so of the fields changed here only the due date counts.
        type_into(dialog, "title_entry", "Nesto drugo");
        part<QRadioButton>(dialog, "priority_LOW")->click();
        type_into(dialog, "due_date_entry", c.typed_due);
        press(dialog, "save_button");
        expect_one_prompt("info", "Obaveza 'PDV' je dodata u vaše zadatke!");
        EXPECT_EQ(open_dialog("task_dialog"), nullptr);
        settle();
        EXPECT_EQ(
            task_rows(std::string(" WHERE due_date = '") + c.stored_due + "'"),
            std::vector<std::string>{"PDV|Mesecna prijava|" + std::string(c.stored_due) + "|HIGH|OPEN|" +
                                     finance + "|" + std::to_string(ana) + "|1|YEARLY|2"});
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 2);
}

TEST_F(TaskDialogTest, TemplatePathFailuresKeepTheDialogOpen) {
    exec("INSERT INTO templates (title, recurrence_rule) VALUES ('Servis', 'MONTHLY')");
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    use_catalogue(dialog);
    choose(part<QComboBox>(dialog, "template_box"), "Servis (N/A)");

    type_into(dialog, "due_date_entry", "nikad");
    press(dialog, "save_button");
    expect_one_prompt("error", "Nevažeći format datuma: „nikad“. Očekuje se YYYY-MM-DD.");
    EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());

    // A template deleted after it was chosen matches nothing: no task, no message.
    h.script->shown.clear();
    exec("DELETE FROM templates");
    // The date field still holds "nikad" from the first attempt, yet no date error appears this
    // time: a missing template ends the save quietly.
    press(dialog, "save_button");
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
    EXPECT_EQ(open_dialog("task_dialog"), dialog);
    EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(TaskDialogTest, CatalogueTypeWithoutAChosenTemplateSavesTheForm) {
    exec("INSERT INTO templates (title, recurrence_rule) VALUES ('Servis', 'MONTHLY')");
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    use_catalogue(dialog);
    // Confirms that nothing is chosen although a template exists. Saving then follows the ordinary
    // form path, where a title is required and the template plays no part.
    ASSERT_EQ(part<QComboBox>(dialog, "template_box")->currentText(), "");
    press(dialog, "save_button");
    expect_one_prompt("error", "Naziv zadatka je obavezan!");

    type_into(dialog, "title_entry", "Rucno");
    press(dialog, "save_button");
    EXPECT_EQ(task_rows(), std::vector<std::string>{"Rucno||NULL|NORMAL|OPEN|NULL|NULL|0|NULL|1"});
}

TEST_F(TaskDialogTest, SharedNamesMapToTheFirstInListOrder) {
    h.probe().db().add_category("Dupla");
    h.probe().db().add_category("Dupla");
    h.probe().db().add_person("Marko");
    h.probe().db().add_person("Marko");
    // Finds the first match in the order the store returns the list, so the test does not assume
    // that the lower id comes first. A missing name gives "none", which cannot equal a stored id
    // and shows up plainly in the failure.
    const auto first_named = [](const auto& list, const std::string& name) {
        for (const auto& row : list) {
            if (row.name == name) return std::to_string(row.id);
        }
        return std::string("none");
    };
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Zajednicko");
    choose(part<QComboBox>(dialog, "category_box"), "Dupla", 1);
    choose(part<QComboBox>(dialog, "person_box"), "Marko", 1);
    press(dialog, "save_button");
    EXPECT_EQ(rows("SELECT category_id, person_id FROM tasks"),
              std::vector<std::string>{first_named(h.probe().db().get_categories(), "Dupla") + "|" +
                                       first_named(h.probe().db().get_people(), "Marko")});
}

TEST_F(TaskDialogTest, SavingRefillsTheTasksTableWhenItIsShown) {
    // The tasks view has to be on screen before the dialog saves, since this test is about
    // refreshing a table that is already shown.
    h.app->show_view(View::tasks);
    ASSERT_NE(h.probe().tasks_view()->table(), nullptr);
    EXPECT_EQ(h.probe().tasks_view()->table()->model()->rowCount(), 0);
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Vidljiv odmah");
    press(dialog, "save_button");
    // The row count is read straight after the press, without settle(), so the refill has to be
    // part of the save.
    EXPECT_EQ(h.probe().tasks_view()->table()->model()->rowCount(), 1);
}

TEST_F(TaskDialogTest, EnterAndEscapeDoNothingAndCancelSavesNothing) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Ne cuvaj");
    // In an ordinary Qt dialog, Return presses the default button and Escape closes the window.
    // Neither may happen here, so a stray key cannot save or discard a half-filled form.
    QTest::keyClick(part<QLineEdit>(dialog, "title_entry"), Qt::Key_Return);
    QTest::keyClick(part<QLineEdit>(dialog, "title_entry"), Qt::Key_Escape);
    // Escape goes to the window itself as well, in case the text field kept the earlier one from
    // reaching it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(open_dialog("task_dialog"), dialog);
    // Cancel closes at once and asks nothing, even though a title was typed.
    press(dialog, "cancel_button");
    EXPECT_EQ(open_dialog("task_dialog"), nullptr);
    EXPECT_TRUE(task_rows().empty());
    EXPECT_TRUE(h.script->shown.empty());
}

}  // namespace
}  // namespace lumiro
