/*
 * Drives the new-template and edit-template dialogs through simulated typing and clicks, then
 * checks what reached the templates table, which messages were shown and whether the dialog is
 * still open. The fixture opens a dialog through the application object and hands it a callback
 * that counts successful saves. Tests locate widgets by object name, so renaming a widget in the
 * dialog breaks them at run time and not at compile time. People, rows and triggers that a test
 * needs are put in the database before its dialog is opened.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::choose;
using testing::DialogTest;
using testing::items;
using testing::part;
using testing::press;
using testing::type_into;

// Compared for exact equality with the contents of the category box, so the order matters, as does
// the lack of a blank entry.
const QStringList kCategoryNames = {"Bezbednost & Zakonske obaveze",
                                    "Dokumenti & Ugovori",
                                    "Finansije & Porezi",
                                    "Hotel / Apartmani",
                                    "Oprema & Servisi",
                                    "Ostalo"};

// The search covers nested children as well. Callers only test for membership, so the order of the
// labels doesn't matter.
QStringList captions(QWidget* dialog) {
    QStringList out;
    for (auto* label : dialog->findChildren<QLabel*>()) out << label->text();
    return out;
}

// Returns the code of the first checked button, or an empty string when none is checked, so a
// dialog that opens without a priority fails the comparison. The names it looks up are
// priority_LOW, priority_NORMAL and priority_HIGH.
QString checked_priority(QWidget* dialog) {
    for (const char* code : {"LOW", "NORMAL", "HIGH"}) {
        // The temporary byte array behind constData() lives until the end of the full expression,
        // long enough for the lookup. Storing the pointer in a variable first would leave it
        // dangling.
        if (part<QRadioButton>(dialog, QStringLiteral("priority_%1").arg(code).toLatin1().constData())
                ->isChecked())
            return code;
    }
    return {};
}

class TemplateDialogTest : public DialogTest {
protected:
    // Incremented by the callback given to both dialogs. GoogleTest builds a fresh fixture for
    // each test, so it starts at 0, but a test that loops over cases has to reset it itself when
    // it expects a count per case.
    int saved_calls = 0;

    // The callback captures this, so the dialog must not call it after the fixture is gone. The
    // result is null when no dialog is open, hence the ASSERT_NE after each call.
    QWidget* open_new(std::optional<std::int64_t> category_id = std::nullopt) {
        h.app->show_new_template_dialog(category_id, [this] { ++saved_calls; });
        return open_dialog("template_dialog");
    }
    QWidget* open_edit(std::int64_t template_id) {
        h.app->show_edit_template_dialog(template_id, [this] { ++saved_calls; });
        return open_dialog("template_dialog");
    }
    std::int64_t category_id(const std::string& name) const {
        return scalar("SELECT id FROM categories WHERE name = '" + name + "'");
    }
    // Gives one string per matching row, with columns joined by '|' and a null written as NULL, so
    // an empty text and a null stay distinct. Comparing with a one-element vector also proves that
    // the save didn't add a second row. The title is the trimmed one, as stored.
    std::vector<std::string> stored(const std::string& title) const {
        return rows(
            "SELECT title, category_id, description, priority, recurrence_rule, recurrence_interval, "
            "default_days_before_reminder, person_id FROM templates WHERE title = '" +
            title + "' ORDER BY id");
    }
};

TEST_F(TemplateDialogTest, NewDialogOpensModalWithDefaultsAndThePresetCategory) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> preset;
        QString shown_category;
    };
    // An id that matches no category has to behave like no preset at all, not fail or fall back to
    // the first category.
    const Case cases[] = {
        {"preset category", category_id("Ostalo"), "Ostalo"},
        {"unknown category id", 999, ""},
        {"no preset", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget* dialog = open_new(c.preset);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Novi template");
        EXPECT_EQ(dialog->size(), QSize(800, 750));
        EXPECT_EQ(dialog->parentWidget(), h.window.data());
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_TRUE(captions(dialog).contains("Naziv template-a:"));
        EXPECT_TRUE(captions(dialog).contains("Ponavljanje:"));

        auto* category = part<QComboBox>(dialog, "category_box");
        EXPECT_EQ(items(category), kCategoryNames);
        // The list has no blank entry, so an empty text here means that nothing is selected.
        EXPECT_EQ(category->currentText(), c.shown_category);
        EXPECT_EQ(checked_priority(dialog), "NORMAL");
        EXPECT_EQ(part<QComboBox>(dialog, "rule_box")->currentText(), "MONTHLY");
        EXPECT_EQ(items(part<QComboBox>(dialog, "rule_box")),
                  (QStringList{"DAILY", "WEEKLY", "MONTHLY", "YEARLY"}));
        EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), "1");
        EXPECT_EQ(part<QLineEdit>(dialog, "reminder_entry")->text(), "0");
        // With nobody in the database the box still offers a blank entry, which stands for no
        // person.
        EXPECT_EQ(items(part<QComboBox>(dialog, "person_box")), QStringList{""});
        EXPECT_EQ(part<QPushButton>(dialog, "save_button")->text(), "Sačuvaj");
        EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->styleSheet().contains("#4ECDC4"));
        EXPECT_TRUE(part<QPushButton>(dialog, "cancel_button")->styleSheet().contains("#95a5a6"));
        // WA_DeleteOnClose defers the deletion, so events have to settle before the next case
        // looks for a dialog by the same name.
        dialog->close();
        settle();
    }
}

TEST_F(TemplateDialogTest, NewTemplateIsStoredAsEnteredAndTheDialogCloses) {
    const std::int64_t ana = h.probe().db().add_person("Ana");
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "  Godisnji PDV  ");
    QTest::keyClicks(part<QPlainTextEdit>(dialog, "description_edit"), "  Predati do 15. ");
    // Return adds a line break to the description. Together with the outer spaces it must be
    // trimmed, leaving "Predati do 15." in the row.
    QTest::keyClick(part<QPlainTextEdit>(dialog, "description_edit"), Qt::Key_Return);
    choose(part<QComboBox>(dialog, "category_box"), "Finansije & Porezi");
    part<QRadioButton>(dialog, "priority_HIGH")->click();
    choose(part<QComboBox>(dialog, "rule_box"), "YEARLY");
    type_into(dialog, "interval_entry", "2");
    type_into(dialog, "reminder_entry", "5");
    choose(part<QComboBox>(dialog, "person_box"), "Ana");
    press(dialog, "save_button");

    EXPECT_EQ(stored("Godisnji PDV"),
              (std::vector<std::string>{"Godisnji PDV|" + std::to_string(category_id("Finansije & Porezi")) +
                                        "|Predati do 15.|HIGH|YEARLY|2|5|" + std::to_string(ana)}));
    // This is an ASSERT because the next lines index the first message, which would be out of
    // bounds on an empty list.
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "info");
    EXPECT_EQ(h.script->shown[0].title, "Uspeh");
    EXPECT_EQ(h.script->shown[0].text, "Template je kreiran!");
    EXPECT_EQ(saved_calls, 1);
    EXPECT_EQ(open_dialog("template_dialog"), nullptr);
}

TEST_F(TemplateDialogTest, NumbersMustBeWholeAndEmptyEntriesTakeTheirDefaults) {
    struct Case {
        const char* interval;
        const char* reminder;
        const char* stored;  // interval|reminder, or null when the save is refused
    };
    // Empty entries become 1 for the interval and 0 for the reminder. Zero and negative numbers
    // are accepted, and " +4 " is stored as 4 once the spaces and the sign are dropped. Fractions,
    // exponents such as 1e3, a lone minus and a number too large for 64 bits are refused.
    const Case cases[] = {
        {"", "", "1|0"},        {"0", "-3", "0|-3"},
        {" +4 ", " 7 ", "4|7"}, {"2.5", "0", nullptr},
        {"1", "abc", nullptr},  {"", "1e3", nullptr},
        {"-", "0", nullptr},    {"99999999999999999999", "0", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " / " + c.reminder);
        // Each case gets its own title, "Sablon 1", "Sablon 2" and so on, because rows from
        // earlier cases stay in the table and the query below selects by title.
        std::string title = "Sablon ";
        title += std::to_string(++n);
        // All cases share one fixture, so messages and the save count from the previous case must
        // be cleared first.
        h.script->shown.clear();
        saved_calls = 0;
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr);
        type_into(dialog, "title_entry", QString::fromStdString(title));
        type_into(dialog, "interval_entry", c.interval);
        type_into(dialog, "reminder_entry", c.reminder);
        press(dialog, "save_button");
        const auto row = rows(
            "SELECT recurrence_interval || '|' || default_days_before_reminder FROM templates "
            "WHERE title = '" +
            title + "'");
        if (c.stored) {
            EXPECT_EQ(row, std::vector<std::string>{c.stored});
            EXPECT_EQ(saved_calls, 1);
        } else {
            EXPECT_TRUE(row.empty());
            EXPECT_EQ(saved_calls, 0);
            ASSERT_EQ(h.script->shown.size(), 1u);
            EXPECT_EQ(h.script->shown[0].kind, "error");
            EXPECT_EQ(h.script->shown[0].title, "Greška");
            EXPECT_EQ(h.script->shown[0].text, "Unesite ceo broj, bez decimala i slova.");
            // Checked with ASSERT before the dialog is used again, since a dialog that had closed
            // might already be deleted.
            ASSERT_EQ(open_dialog("template_dialog"), dialog);
            // The refused text stays exactly as typed, so the user can correct it.
            EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), c.interval);
            // Only the refused cases need this, as a successful save closes the dialog itself.
            dialog->close();
        }
        settle();
    }
}

TEST_F(TemplateDialogTest, BlankTitleIsRefusedWithEachDialogsOwnMessage) {
    // The first row in the table gets id 1, which open_edit(1) below relies on.
    exec("INSERT INTO templates (title, recurrence_rule) VALUES ('Servis', 'MONTHLY')");
    struct Case {
        bool edit;
        const char* message;
    };
    for (const Case& c :
         {Case{false, "Naziv template-a je obavezan!"}, Case{true, "Naziv zadatka je obavezan!"}}) {
        SCOPED_TRACE(c.edit ? "edit" : "new");
        h.script->shown.clear();
        QWidget* dialog = c.edit ? open_edit(1) : open_new();
        ASSERT_NE(dialog, nullptr);
        type_into(dialog, "title_entry", "   ");
        press(dialog, "save_button");
        ASSERT_EQ(h.script->shown.size(), 1u);
        EXPECT_EQ(h.script->shown[0].kind, "error");
        EXPECT_EQ(h.script->shown[0].title, "Greška");
        EXPECT_EQ(h.script->shown[0].text, c.message);
        EXPECT_EQ(open_dialog("template_dialog"), dialog);
        dialog->close();
        settle();
    }
    // The edit case must leave the old title in place and the new case must add no row.
    EXPECT_EQ(rows("SELECT title FROM templates"), std::vector<std::string>{"Servis"});
    EXPECT_EQ(saved_calls, 0);
}

TEST_F(TemplateDialogTest, EditDialogShowsTheTemplateAndRewritesAllFields) {
    const std::int64_t ana = h.probe().db().add_person("Ana");
    // The nulls and the zero interval make the dialog fall back to its defaults when it shows this
    // template.
    exec(
        "INSERT INTO templates (title, category_id, description, priority, recurrence_rule, "
        "recurrence_interval, "
        "default_days_before_reminder, person_id) VALUES ('Tehnicki', " +
        std::to_string(category_id("Oprema & Servisi")) + ", NULL, 'LOW', NULL, 0, NULL, " +
        std::to_string(ana) + ")");
    QWidget* dialog = open_edit(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Izmeni template");
    EXPECT_TRUE(captions(dialog).contains("Naziv:"));
    EXPECT_TRUE(captions(dialog).contains("Pravilo ponavljanja:"));
    EXPECT_EQ(part<QLineEdit>(dialog, "title_entry")->text(), "Tehnicki");
    EXPECT_EQ(part<QPlainTextEdit>(dialog, "description_edit")->toPlainText(), "");
    EXPECT_EQ(items(part<QComboBox>(dialog, "category_box")), kCategoryNames);  // no empty choice
    EXPECT_EQ(part<QComboBox>(dialog, "category_box")->currentText(), "Oprema & Servisi");
    EXPECT_EQ(checked_priority(dialog), "LOW");
    EXPECT_EQ(part<QComboBox>(dialog, "rule_box")->currentText(), "MONTHLY");  // the template has no rule
    EXPECT_EQ(part<QLineEdit>(dialog, "interval_entry")->text(), "1");         // 0 shows as 1
    EXPECT_EQ(part<QLineEdit>(dialog, "reminder_entry")->text(), "0");
    EXPECT_EQ(part<QComboBox>(dialog, "person_box")->currentText(), "Ana");

    // Picking the blank entry removes the person, which is stored as NULL and not as an id.
    choose(part<QComboBox>(dialog, "person_box"), "");
    type_into(dialog, "title_entry", " Tehnicki pregled ");
    press(dialog, "save_button");

    // Saving writes back what the dialog showed, so fallbacks become real values: the null rule
    // turns into MONTHLY, interval 0 into 1, the null reminder into 0 and the null description
    // into an empty text.
    EXPECT_EQ(
        stored("Tehnicki pregled"),
        (std::vector<std::string>{"Tehnicki pregled|" + std::to_string(category_id("Oprema & Servisi")) +
                                  "||LOW|MONTHLY|1|0|NULL"}));
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "info");
    EXPECT_EQ(h.script->shown[0].text, "Template je ažuriran!");
    EXPECT_EQ(saved_calls, 1);
    EXPECT_EQ(open_dialog("template_dialog"), nullptr);
}

// An id without a row is ignored silently, with no dialog, no message and no callback.
TEST_F(TemplateDialogTest, EditDialogForAMissingTemplateOpensNothing) {
    h.app->show_edit_template_dialog(42, [this] { ++saved_calls; });
    EXPECT_EQ(open_dialog("template_dialog"), nullptr);
    EXPECT_TRUE(h.script->shown.empty());
    EXPECT_EQ(saved_calls, 0);
}

TEST_F(TemplateDialogTest, SharedNamesMapToTheFirstInListOrder) {
    const std::int64_t first_marko = h.probe().db().add_person("Marko");
    h.probe().db().add_person("Marko");
    h.probe().db().add_category("Dupla");
    h.probe().db().add_category("Dupla");
    const auto people = h.probe().db().get_people();
    const auto categories = h.probe().db().get_categories();
    // Works for both people and categories as long as their id is a std::int64_t, because every
    // return in the lambda must have the same type. Gives -1 when the name is absent.
    const auto first_named = [](const auto& list, const std::string& name) {
        for (const auto& row : list) {
            if (row.name == name) return row.id;
        }
        return std::int64_t{-1};
    };
    // Confirms that list order puts the earlier Marko first, which the final comparison depends
    // on.
    ASSERT_EQ(first_named(people, "Marko"), first_marko);

    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Zajednicko");
    // Both boxes now hold two entries with the same text. The saved row is expected to carry the
    // id of the first one in list order.
    choose(part<QComboBox>(dialog, "category_box"), "Dupla", 1);
    choose(part<QComboBox>(dialog, "person_box"), "Marko", 1);
    press(dialog, "save_button");
    EXPECT_EQ(rows("SELECT category_id, person_id FROM templates"),
              std::vector<std::string>{std::to_string(first_named(categories, "Dupla")) + "|" +
                                       std::to_string(first_marko)});
}

TEST_F(TemplateDialogTest, InsertFailureIsReportedAndTheDialogStaysOpen) {
    // The trigger aborts every insert with the message "no", which gives a database failure on
    // demand while the entered data is valid.
    exec("CREATE TRIGGER refuse_templates BEFORE INSERT ON templates BEGIN SELECT RAISE(ABORT, 'no'); END");
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Odbijen");
    press(dialog, "save_button");
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "error");
    EXPECT_EQ(h.script->shown[0].title, "Greška");
    // The new dialog puts a prefix before the database message, whereas the edit dialog shows the
    // message alone.
    EXPECT_EQ(h.script->shown[0].text, "Greška: no");
    EXPECT_EQ(open_dialog("template_dialog"), dialog);
    EXPECT_EQ(part<QLineEdit>(dialog, "title_entry")->text(), "Odbijen");
    EXPECT_EQ(saved_calls, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM templates"), 0);
}

TEST_F(TemplateDialogTest, UpdateFailureIsReportedAndTheDialogStaysOpen) {
    exec("INSERT INTO templates (title, recurrence_rule) VALUES ('Servis', 'WEEKLY')");
    // Blocks only updates, so the row inserted above is stored and can still be opened for
    // editing.
    exec(
        "CREATE TRIGGER refuse_changes BEFORE UPDATE ON templates BEGIN SELECT RAISE(ABORT, 'read only'); "
        "END");
    QWidget* dialog = open_edit(1);
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Servis klime");
    press(dialog, "save_button");
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "error");
    EXPECT_EQ(h.script->shown[0].title, "Greška");
    EXPECT_EQ(h.script->shown[0].text, "read only");
    EXPECT_EQ(open_dialog("template_dialog"), dialog);
    EXPECT_EQ(saved_calls, 0);
    // The old title shows that the refused update changed nothing.
    EXPECT_EQ(rows("SELECT title FROM templates"), std::vector<std::string>{"Servis"});
}

TEST_F(TemplateDialogTest, CancelAndEscapeSaveNothing) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Nista");
    // A plain QDialog may accept on Return and reject on Escape. Here neither key may save or
    // close, so the same dialog must still be open before Cancel is pressed.
    QTest::keyClick(part<QLineEdit>(dialog, "title_entry"), Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(open_dialog("template_dialog"), dialog);
    press(dialog, "cancel_button");
    EXPECT_EQ(open_dialog("template_dialog"), nullptr);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM templates"), 0);
    EXPECT_EQ(saved_calls, 0);
    EXPECT_TRUE(h.script->shown.empty());
}

}  // namespace
}  // namespace lumiro
