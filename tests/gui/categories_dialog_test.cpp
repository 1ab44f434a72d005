/*
 * Tests the dialog that adds, renames and deletes categories by clicking and typing in it, then
 * comparing the database and the messages shown. A test calls open(), prepares the dialog with
 * pick() and type_name(), and presses a button. Messages pile up in h.script->shown, so it is
 * cleared before a step that counts them, and yes/no answers are queued before the press that
 * asks. A successful rename or delete closes the dialog and an addition leaves it open, while a
 * refused or failed action must leave the dialog, its selection and the stored rows as they were.
 */
#include "gui/settings/categories_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;
using testing::part;
using testing::press;
using testing::Shown;

// Kept in the order the dialog lists them, by name, so tests can insert a new name at its expected
// row.
const QStringList kDefaultNames = {"Bezbednost & Zakonske obaveze",
                                   "Dokumenti & Ugovori",
                                   "Finansije & Porezi",
                                   "Hotel / Apartmani",
                                   "Oprema & Servisi",
                                   "Ostalo"};

class CategoriesDialogTest : public DialogTest {
protected:
    // Returns null when no dialog appeared, so callers assert on the result.
    QWidget* open() {
        h.app->show_edit_categories_dialog();
        QWidget* dialog = open_dialog("categories_dialog");
        if (dialog) {
            // Clicks are aimed at row positions, which are dependable only once the window is
            // really on the screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
    static QListWidget* list(QWidget* dialog) { return part<QListWidget>(dialog, "category_list"); }
    static QLineEdit* name_entry(QWidget* dialog) { return part<QLineEdit>(dialog, "name_entry"); }
    // Types into the name field; letters the test keyboard lacks, such as "Š", are inserted.
    static void type_name(QWidget* dialog, const QString& text) {
        QLineEdit* entry = name_entry(dialog);
        // Picking a row fills the field with its name, so the old text has to go first.
        entry->clear();
        for (const QChar ch : text) {
            // keyClick takes a plain char, which holds only the ASCII part here. "Kuća" is thus
            // typed as K, u, then ć (U+0107) is inserted, then a.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(entry, static_cast<char>(ch.unicode()));
            } else {
                entry->insert(QString(ch));
            }
        }
    }

    static QStringList shown_names(QWidget* dialog) {
        QStringList names;
        for (int row = 0; row < list(dialog)->count(); ++row) names << list(dialog)->item(row)->text();
        return names;
    }
    // The text of the selected row, empty when none is selected.
    static QString selected_name(QWidget* dialog) {
        const auto items = list(dialog)->selectedItems();
        return items.isEmpty() ? QString() : items.front()->text();
    }
    static void press_at(QWidget* dialog, QPoint point) {
        // An item view receives its mouse events through the viewport, and visualItemRect uses the
        // same coordinates.
        QTest::mouseClick(list(dialog)->viewport(), Qt::LeftButton, {}, point);
    }
    // Clicks the row showing this name, as the user picks a category.
    static void pick(QWidget* dialog, const QString& name) {
        const auto found = list(dialog)->findItems(name, Qt::MatchExactly);
        // Stops only this helper, not the test that called it; the failure is still recorded.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Scrolling comes before the rectangle is read, because the rectangle moves with the
        // scroll position.
        list(dialog)->scrollToItem(found.front());
        press_at(dialog, list(dialog)->visualItemRect(found.front()).center());
    }

    // The view drawn in the content area now; a rebuild puts a new one there.
    QWidget* current_page() const {
        // Direct children only, so that a widget inside the page is not taken for the page. Tests
        // keep the pointer and compare it later to see whether the view was rebuilt.
        const auto pages =
            h.probe().content_frame()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return pages.isEmpty() ? nullptr : pages.front();
    }

    // Expected texts come from the application's own lookup, so these checks follow a change of
    // wording.
    QString text(std::string_view key, std::initializer_list<NamedValue> values = {}) const {
        return h.probe().tq(key, values);
    }
    std::vector<std::string> stored() const {
        // Ordered by id, so two snapshots are equal exactly when no row was added, removed,
        // renamed or recoloured in between.
        return rows("SELECT id, name, color FROM categories ORDER BY id");
    }
    std::int64_t category_id(const std::string& name) const {
        // The name goes into the SQL unescaped, so it must not contain a single quote.
        return scalar("SELECT id FROM categories WHERE name = '" + name + "'");
    }
    void expect_only_prompt(const char* kind, const char* title, const QString& message) const {
        // Has to be an assertion, since the lines below read the first entry. It also catches a
        // second message that a test did not expect.
        ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
        EXPECT_EQ(h.script->shown[0].kind, kind);
        EXPECT_EQ(h.script->shown[0].title, title);
        EXPECT_EQ(h.script->shown[0].text, message);
    }
    void add_task_in(const std::string& title, std::int64_t category) {
        NewTask task;
        task.title = title;
        task.due_date = "2026-03-20";
        task.category_id = category;
        h.probe().db().add_task(task);
    }
};

TEST_F(CategoriesDialogTest, OpensModalWithTheStoredCategoriesInNameOrder) {
    // These two get the highest ids but belong at the two ends of the list, so the check fails if
    // the dialog orders by id.
    h.probe().db().add_category("Zdravlje");
    h.probe().db().add_category("Administracija");
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), text("btn_edit_categories"));
    EXPECT_EQ(part<QLabel>(dialog, "categories_heading")->text(), text("btn_edit_categories"));
    EXPECT_EQ(dialog->size(), QSize(600, 500));
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // A closed dialog destroys itself, which is why tests open a new one after closing instead of
    // using the old pointer again.
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));

    QStringList expected = kDefaultNames;
    expected.prepend("Administracija");
    expected.append("Zdravlje");
    EXPECT_EQ(shown_names(dialog), expected);
    EXPECT_EQ(list(dialog)->selectionMode(), QAbstractItemView::SingleSelection);
    // Opens with no row selected and an empty field, so Save and Delete have nothing to act on
    // until a row is picked.
    EXPECT_TRUE(list(dialog)->selectedItems().isEmpty());
    EXPECT_TRUE(name_entry(dialog)->text().isEmpty());

    struct Button {
        const char* name;
        const char* key;
        const char* colour;
        bool bold;
    };
    for (const Button& b : {Button{"save_button", "btn_save", "#4ECDC4", true},
                            Button{"add_button", "btn_add_category", "#28a745", true},
                            Button{"delete_button", "btn_delete_category", "#FF6B6B", true},
                            Button{"cancel_button", "btn_cancel", "#95a5a6", false}}) {
        SCOPED_TRACE(b.name);
        auto* button = part<QPushButton>(dialog, b.name);
        EXPECT_EQ(button->text(), text(b.key));
        // An auto-default button in a QDialog reacts to Enter, so Enter in the name field could
        // otherwise save or delete.
        EXPECT_FALSE(button->autoDefault());
        EXPECT_TRUE(button->styleSheet().contains(b.colour));
        EXPECT_TRUE(button->styleSheet().contains(b.bold ? "font-weight: bold" : "font-weight: normal"));
    }

    press(dialog, "cancel_button");
    EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
}

TEST_F(CategoriesDialogTest, RefusedNamesChangeNothingAndLeaveTheDialogAsItWas) {
    // Gives the caron cases a name to collide with: "šUMA" equals "Šuma" only if the comparison
    // ignores case beyond ASCII.
    h.probe().db().add_category("Šuma");
    struct Case {
        const char* label;
        const char* button;
        const char* selected;  // null: no row is picked
        const char* typed;
        QString message;
    };
    // The message quotes the name without its outer spaces: "  šUMA " is reported as "šUMA", while
    // the field keeps what was typed.
    const Case cases[] = {
        {"add, lower case of a default", "add_button", nullptr, "finansije & porezi",
         text("msg_category_name_exists", {{"name", "finansije & porezi"}})},
        {"rename another to upper case", "save_button", "Ostalo", "FINANSIJE & POREZI",
         text("msg_category_name_exists", {{"name", "FINANSIJE & POREZI"}})},
        {"add, lower-case letter with a caron", "add_button", "Ostalo", "  šUMA ",
         text("msg_category_name_exists", {{"name", "šUMA"}})},
        {"rename, upper-case letter with a caron", "save_button", "Hotel / Apartmani", "ŠUMA",
         text("msg_category_name_exists", {{"name", "ŠUMA"}})},
        {"add, a name stored after the dialog opened", "add_button", nullptr, "nova",
         text("msg_category_name_exists", {{"name", "nova"}})},
        {"rename, a name stored after the dialog opened", "save_button", "Ostalo", "NOVA",
         text("msg_category_name_exists", {{"name", "NOVA"}})},
        {"add, blank name", "add_button", nullptr, "   ", text("msg_category_name_required")},
        {"rename to a blank name", "save_button", "Ostalo", "", text("msg_category_name_required")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        h.script->shown.clear();
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        // Stored behind the open dialog's back, so its list does not show the name and the refusal
        // has to come from the stored rows.
        const std::int64_t nova = h.probe().db().add_category("Nova");
        // Taken after "Nova" was added, so the comparison covers only what the button does.
        const auto before = stored();
        if (c.selected) pick(dialog, c.selected);
        type_name(dialog, c.typed);
        press(dialog, c.button);

        expect_only_prompt("error", "Greška", c.message);
        EXPECT_EQ(stored(), before);
        // Compares the pointer, so a dialog that closed and opened again would fail too.
        EXPECT_EQ(open_dialog("categories_dialog"), dialog);
        EXPECT_EQ(selected_name(dialog), c.selected ? QString(c.selected) : QString());
        EXPECT_EQ(name_entry(dialog)->text(), c.typed);
        dialog->close();
        // Lets the closed dialog go before the next round opens another under the same object
        // name.
        settle();
        // Without this, the next round would start with "Nova" already stored.
        exec("DELETE FROM categories WHERE id = " + std::to_string(nova));
    }
}

TEST_F(CategoriesDialogTest, SaveRenamesTheSelectedCategoryKeepingItsColour) {
    struct Case {
        const char* selected;
        const char* typed;
        const char* stored_name;
    };
    // The rounds share one database and the renames stay, so each case starts from a different
    // category.
    const Case cases[] = {
        {"Ostalo", "OSTALO", "OSTALO"},  // only the case differs: still a real rename
        {"Hotel / Apartmani", "  Hotel & Apartmani  ", "Hotel & Apartmani"},
        {"Finansije & Porezi", "finansije & porezi", "finansije & porezi"},  // its own name in lower case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        h.script->shown.clear();
        // Read before the rename, since afterwards the old name no longer finds the row.
        const std::int64_t id = category_id(c.selected);
        const auto colour = rows("SELECT color FROM categories WHERE id = " + std::to_string(id));
        // Makes sure there is a colour to lose; with NULL the comparison after the rename would
        // prove little.
        ASSERT_NE(colour, std::vector<std::string>{"NULL"});
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        pick(dialog, c.selected);
        EXPECT_EQ(name_entry(dialog)->text(), c.selected);
        type_name(dialog, c.typed);
        press(dialog, "save_button");

        expect_only_prompt("info", "Uspeh", text("msg_category_updated"));
        EXPECT_EQ(rows("SELECT name FROM categories WHERE id = " + std::to_string(id)),
                  std::vector<std::string>{c.stored_name});
        EXPECT_EQ(rows("SELECT color FROM categories WHERE id = " + std::to_string(id)), colour);
        // Still six, so the row was changed in place and not stored a second time.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories"), 6);
        EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
        settle();
    }
}

TEST_F(CategoriesDialogTest, SavingTheUnchangedNameOnlySaysSoAndStaysOpen) {
    // The second form shows that outer spaces are removed before the comparison with the stored
    // name.
    for (const char* typed : {"Ostalo", "  Ostalo  "}) {
        SCOPED_TRACE(typed);
        h.script->shown.clear();
        const auto before = stored();
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        pick(dialog, "Ostalo");
        type_name(dialog, typed);
        press(dialog, "save_button");

        expect_only_prompt("info", "Uspeh", text("msg_category_not_changed"));
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(open_dialog("categories_dialog"), dialog);
        EXPECT_EQ(selected_name(dialog), "Ostalo");
        dialog->close();
        settle();
    }
}

TEST_F(CategoriesDialogTest, AnAddedCategoryHasNoColourIsSelectedAndIsWhatSaveAndDeleteActOn) {
    // The settings view is opened first so that its page can be compared before and after each
    // change.
    h.app->show_view(View::settings);
    const QWidget* page = current_page();
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // A row is selected before the addition, so the test can tell whether the later Save acts on
    // the new category or still on this one.
    pick(dialog, "Bezbednost & Zakonske obaveze");
    type_name(dialog, "  Kuća ");
    press(dialog, "add_button");

    expect_only_prompt("info", "Uspeh", text("msg_category_added"));
    const std::int64_t kuca = category_id("Kuća");
    EXPECT_EQ(rows("SELECT name, color FROM categories WHERE id = " + std::to_string(kuca)),
              std::vector<std::string>{"Kuća|NULL"});
    // The settings view was rebuilt beneath; the dialog stays open above it.
    EXPECT_EQ(h.probe().current_view(), View::settings);
    EXPECT_NE(current_page(), page);
    page = current_page();
    ASSERT_EQ(open_dialog("categories_dialog"), dialog);
    QStringList expected = kDefaultNames;
    // "Kuća" sorts after "Hotel / Apartmani" at row 3 and before "Oprema & Servisi", so it lands
    // at row 4.
    expected.insert(4, "Kuća");
    EXPECT_EQ(shown_names(dialog), expected);
    EXPECT_EQ(selected_name(dialog), "Kuća");
    EXPECT_EQ(list(dialog)->currentRow(), 4);
    EXPECT_EQ(name_entry(dialog)->text(), "Kuća");

    h.script->shown.clear();
    // No row is picked in between: the addition itself must have moved the selection. The check by
    // id below fails if another category was renamed.
    type_name(dialog, "Kuća i dvorište");
    press(dialog, "save_button");
    expect_only_prompt("info", "Uspeh", text("msg_category_updated"));
    EXPECT_EQ(rows("SELECT name, color FROM categories WHERE id = " + std::to_string(kuca)),
              std::vector<std::string>{"Kuća i dvorište|NULL"});
    EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
    EXPECT_NE(current_page(), page);
    settle();

    // A second addition, deleted at once.
    h.script->shown.clear();
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    type_name(dialog, "Privremeno");
    press(dialog, "add_button");
    const std::int64_t temporary = category_id("Privremeno");
    // A higher id confirms that the lookup found a newly stored row.
    ASSERT_GT(temporary, kuca);
    page = current_page();
    h.script->yes_no_answers.push_back(true);
    press(dialog, "delete_button");
    ASSERT_EQ(h.script->count("yes_no"), 1);
    // The question is asked even when no task uses the category; the count is then 0.
    EXPECT_EQ(h.script->last("yes_no")->text,
              text("msg_confirm_delete_category", {{"name", "Privremeno"}, {"tasks", 0}}));
    EXPECT_EQ(h.script->last("info")->text, text("msg_category_deleted"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories WHERE id = " + std::to_string(temporary)), 0);
    EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
    EXPECT_NE(current_page(), page);
}

TEST_F(CategoriesDialogTest, DeleteIsRefusedWhileTemplatesUseTheCategory) {
    const std::string oprema = std::to_string(category_id("Oprema & Servisi"));
    for (const char* title : {"Servis kotla", "Servis klime", "Atest lifta"})
        exec("INSERT INTO templates (title, category_id, recurrence_rule) VALUES ('" + std::string(title) +
             "', " + oprema + ", 'YEARLY')");
    // One task besides the three templates: the message must say 3, so tasks are not counted in
    // it.
    add_task_in("Servis bojlera", category_id("Oprema & Servisi"));
    const auto before = stored();
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    pick(dialog, "Oprema & Servisi");
    press(dialog, "delete_button");

    // No question may appear before the refusal, because the helper accepts a single message.
    expect_only_prompt("error", "Greška", text("msg_category_delete_blocked_templates", {{"count", 3}}));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(open_dialog("categories_dialog"), dialog);
    EXPECT_EQ(selected_name(dialog), "Oprema & Servisi");

    // Once the templates have moved, the same category can go.
    exec("UPDATE templates SET category_id = " + std::to_string(category_id("Ostalo")));
    h.script->shown.clear();
    h.script->yes_no_answers.push_back(true);
    // The same dialog with the same selection, not reopened, so the templates must be counted at
    // each press and not once on opening.
    press(dialog, "delete_button");
    EXPECT_EQ(h.script->count("yes_no"), 1);
    EXPECT_EQ(h.script->last("info")->text, text("msg_category_deleted"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories WHERE id = " + oprema), 0);
    EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
}

TEST_F(CategoriesDialogTest, DeletingACategoryWithTasksAsksWithTheirCountAndLeavesThemWithoutCategory) {
    const std::int64_t documents = category_id("Dokumenti & Ugovori");
    add_task_in("Ugovor o zakupu", documents);
    add_task_in("Produženje pasoša", documents);
    // Lies in another category, so the count in the question must be 2, not 3.
    add_task_in("Porez na imovinu", category_id("Finansije & Porezi"));
    const auto before = stored();
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    pick(dialog, "Dokumenti & Ugovori");

    // The first answer is no, which must leave everything in place; the second press then goes
    // through with yes.
    h.script->yes_no_answers.push_back(false);
    press(dialog, "delete_button");
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    // Refers to an entry of the list, so it must not be used after the clear() further down.
    const Shown& question = h.script->shown[0];
    EXPECT_EQ(question.kind, "yes_no");
    EXPECT_EQ(question.title, "Potvrda");
    EXPECT_EQ(question.text,
              text("msg_confirm_delete_category", {{"name", "Dokumenti & Ugovori"}, {"tasks", 2}}));
    // Checks the wording itself as well, so the count is proven to reach the visible text.
    EXPECT_TRUE(question.text.contains("Zadaci u ovoj kategoriji: 2"));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(open_dialog("categories_dialog"), dialog);

    h.script->shown.clear();
    h.script->yes_no_answers.push_back(true);
    press(dialog, "delete_button");
    // First the question, then the confirmation.
    ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[1].kind, "info");
    EXPECT_EQ(h.script->shown[1].text, text("msg_category_deleted"));
    EXPECT_EQ(open_dialog("categories_dialog"), nullptr);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories WHERE id = " + std::to_string(documents)), 0);
    // The tasks outlive their category: both rows are still there, with NULL in place of its id.
    EXPECT_EQ(rows("SELECT title, category_id FROM tasks WHERE title != 'Porez na imovinu' ORDER BY id"),
              (std::vector<std::string>{"Ugovor o zakupu|NULL", "Produženje pasoša|NULL"}));
    for (const Task& task : h.probe().db().get_tasks()) {
        if (task.title != "Porez na imovinu") {
            // The same seen through the Database class: a task without a category has no category
            // name.
            EXPECT_EQ(task.category_name, std::nullopt) << task.title;
        }
    }
}

TEST_F(CategoriesDialogTest, SaveAndDeleteWithoutASelectionWarn) {
    for (const auto& [button, key] : {std::pair{"save_button", "msg_select_category_edit"},
                                      std::pair{"delete_button", "msg_select_category_delete"}}) {
        SCOPED_TRACE(button);
        h.script->shown.clear();
        const auto before = stored();
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        // Text in the field alone is not enough: Save needs a selected row to rename, and typing
        // must not select one.
        type_name(dialog, "Razno");
        press(dialog, button);
        expect_only_prompt("warning", "Upozorenje", text(key));
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(open_dialog("categories_dialog"), dialog);
        dialog->close();
        settle();
    }
}

TEST_F(CategoriesDialogTest, APressSelectsTheNearestRowAndTheSelectionSurvivesTyping) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QListWidget* categories = list(dialog);

    pick(dialog, "Finansije & Porezi");
    EXPECT_EQ(selected_name(dialog), "Finansije & Porezi");
    EXPECT_EQ(name_entry(dialog)->text(), "Finansije & Porezi");

    // Typing changes only the field. If it dropped the selection, Save would no longer know which
    // category to rename.
    type_name(dialog, "Nešto drugo");
    EXPECT_EQ(selected_name(dialog), "Finansije & Porezi");
    EXPECT_EQ(name_entry(dialog)->text(), "Nešto drugo");

    const QRect last_row = categories->visualItemRect(categories->item(categories->count() - 1));
    // Three pixels above the lower edge, in the blank space under the rows.
    const int below = categories->viewport()->height() - 3;
    // If the rows reached this far down, the press would hit one directly and say nothing about
    // the nearest-row rule.
    ASSERT_GT(below, last_row.bottom() + 5) << "the rows fill the list";
    press_at(dialog, QPoint(last_row.center().x(), below));
    EXPECT_EQ(selected_name(dialog), "Ostalo");
    // The current row has to move with the selection, as the Up key below starts from it.
    EXPECT_EQ(categories->currentRow(), categories->count() - 1);
    EXPECT_EQ(name_entry(dialog)->text(), "Ostalo");

    // The keyboard moves the selection as well, and the field follows.
    QTest::keyClick(categories, Qt::Key_Up);
    EXPECT_EQ(selected_name(dialog), "Oprema & Servisi");
    EXPECT_EQ(name_entry(dialog)->text(), "Oprema & Servisi");
    EXPECT_EQ(categories->selectedItems().size(), 1);
    dialog->close();
    settle();

    // In an empty list a press does nothing.
    exec("DELETE FROM categories");
    // A new dialog is needed, since the one before was filled while there were still categories.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    // One press near the top and one near the bottom, as there is no nearest row for either.
    press_at(dialog, QPoint(10, 10));
    press_at(dialog, QPoint(10, list(dialog)->viewport()->height() - 3));
    EXPECT_TRUE(list(dialog)->selectedItems().isEmpty());
    EXPECT_TRUE(name_entry(dialog)->text().isEmpty());
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
}

TEST_F(CategoriesDialogTest, StoreFailuresAreShownAndTheDialogStaysOpen) {
    // Makes a blocked write give up after 20 ms, and the empty retry_sleep removes the pauses
    // between attempts, so the test does not wait for the lock.
    h.probe().db().busy_timeout_ms = 20;
    h.probe().db().retry_sleep = [](std::chrono::duration<double>) {};
    struct Case {
        const char* button;
        QString prefix;
    };
    // Formatting a message with an empty error leaves its fixed beginning, which the shown text
    // must start with. The empty prefix for Save matches any text, so that case rests on the
    // checks for the title and for "locked".
    const Case cases[] = {
        {"save_button", ""},  // the engine's own text under msg_error
        {"add_button", text("msg_error_adding_category", {{"error", ""}})},
        {"delete_button", text("msg_error_deleting_category", {{"error", ""}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        h.script->shown.clear();
        const auto before = stored();
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        pick(dialog, "Ostalo");
        type_name(dialog, "Razno");
        // Only Delete asks a question, so only that round queues an answer; one left over could be
        // taken by a later question.
        if (QLatin1String(c.button) == QLatin1String("delete_button"))
            h.script->yes_no_answers.push_back(true);
        {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, so the write started by the
            // button fails. Leaving the block closes this connection and gives the lock back
            // before the next round.
            sql::Connection holder("lumiro.db");
            holder.exec("BEGIN IMMEDIATE");
            press(dialog, c.button);
        }
        // Looks for the last error instead of a single message, because the Delete round shows its
        // question first.
        const Shown* failure = h.script->last("error");
        ASSERT_NE(failure, nullptr) << shown_texts().toStdString();
        EXPECT_EQ(failure->title, "Greška");
        EXPECT_TRUE(failure->text.startsWith(c.prefix)) << failure->text.toStdString();
        EXPECT_TRUE(failure->text.contains("locked")) << failure->text.toStdString();
        // A failed write must not be followed by a success message.
        EXPECT_EQ(h.script->count("info"), 0);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(open_dialog("categories_dialog"), dialog);
        EXPECT_EQ(selected_name(dialog), "Ostalo");
        // The typed name survives the failure, so the user can press the button again without
        // retyping.
        EXPECT_EQ(name_entry(dialog)->text(), "Razno");
        dialog->close();
        settle();
    }
}

}  // namespace
}  // namespace lumiro
