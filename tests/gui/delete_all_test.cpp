/*
 * Tests the dialog that wipes the database while keeping the tables the user ticks. Each test
 * starts from the same seeded rows, opens the dialog, clears some boxes and presses a button. The
 * answer to the final question has to be queued before the proceed button is pressed, because the
 * question is asked during that press. The outcome is then read from the recorded messages, from
 * the row counts of five tables and from whether the dialog is still open.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "gui/settings/delete_all_dialog.h"
#include "gui/tasks/task_table_model.h"
#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;
using testing::part;
using testing::press;
using testing::Shown;

class DeleteAllTest : public DialogTest {
protected:
    // A fatal failure while seeding makes gtest skip the test body, so no test runs on half-filled
    // tables.
    void SetUp() override { seed(); }

    // The call returns while the dialog is still open, so a test can work its boxes and buttons
    // afterwards. The result is null if no dialog appeared.
    QWidget* open() {
        h.app->delete_all_data();
        return open_dialog("delete_all_dialog");
    }
    static QCheckBox* option(QWidget* dialog, const char* name) { return part<QCheckBox>(dialog, name); }

    // Two people, two templates each with a person and a category, two tasks
    // with their history rows.
    void seed() {
        Database& db = h.probe().db();
        const std::int64_t ana = db.add_person("Ana");
        const std::int64_t marko = db.add_person("Marko", "računovođa");
        // Looks up the id by name and returns it as text, ready to be joined into the INSERT
        // below. The name goes between single quotes as it is, so it must not contain one.
        const auto category = [this](const char* name) {
            return std::to_string(
                scalar(std::string("SELECT id FROM categories WHERE name = '") + name + "'"));
        };
        exec(
            "INSERT INTO templates (title, category_id, recurrence_rule, person_id) VALUES ('Servis "
            "kotla', " +
            category("Oprema & Servisi") + ", 'YEARLY', " + std::to_string(ana) + "), ('PDV prijava', " +
            category("Finansije & Porezi") + ", 'MONTHLY', " + std::to_string(marko) + ")");
        // One object serves both tasks, so any field not set again carries over from the first to
        // the second.
        NewTask task;
        task.title = "Predati PDV";
        task.due_date = "2026-03-15";
        task.person_id = marko;
        task.category_id = std::stoll(category("Finansije & Porezi"));
        db.add_task(task);
        task.title = "Zameniti filter";
        task.due_date = "2026-04-01";
        task.person_id = ana;
        // Without this reset the second task would keep the category of the first.
        task.category_id = std::nullopt;
        db.add_task(task);
        // The 6 is the number of default categories. The two history rows come from add_task, as
        // nothing here writes them directly.
        ASSERT_EQ(counts(), "2|2|2|2|6");
    }
    // Rows of task_history, tasks, templates, people and categories.
    std::string counts() const {
        // Joins the counts with bars in a fixed order, so one string comparison covers the five
        // tables: "0|0|2|0|6" means that history, tasks and people are empty while two templates
        // and six categories remain.
        std::string out;
        for (const char* table : {"task_history", "tasks", "templates", "people", "categories"}) {
            if (!out.empty()) out += "|";
            out += std::to_string(scalar(std::string("SELECT COUNT(*) FROM ") + table));
        }
        return out;
    }
    QString text(std::string_view key, std::initializer_list<NamedValue> values = {}) const {
        return h.probe().tq(key, values);
    }
};

TEST_F(DeleteAllTest, OpensModalWithEverythingKeptAndCategoriesLocked) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), text("delete_all_options_title"));
    EXPECT_EQ(dialog->size(), QSize(700, 420));
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    // Nothing else in the application can be used while the choice is open.
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));

    auto* warning = part<QLabel>(dialog, "delete_all_warning");
    // It follows the boxes and says a backup comes first, instead of "cannot be undone".
    EXPECT_EQ(
        warning->text(),
        "UPOZORENJE: ova akcija briše podatke iz baze!\n\nBriše se:\n- svi zadaci i njihova istorija\n\n"
        "Zadržava se:\n- korisnici (osobe)\n- kategorije\n- template-i\n\nPre brisanja se pravi backup "
        "trenutnih podataka; iz njega se podaci mogu vratiti u Podešavanjima ▸ Backup i razmena podataka.");
    EXPECT_TRUE(warning->wordWrap());
    EXPECT_EQ(warning->width(), 660);
    EXPECT_TRUE(warning->font().bold());
    EXPECT_TRUE(warning->styleSheet().contains("#b00020"));

    struct Option {
        const char* name;
        const char* key;
        bool enabled;
    };
    // The categories box is ticked but disabled, because templates refer to categories and are
    // themselves kept at first.
    for (const Option& o : {Option{"keep_people", "delete_all_keep_people", true},
                            Option{"keep_categories", "delete_all_keep_categories", false},
                            Option{"keep_templates", "delete_all_keep_templates", true}}) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(option(dialog, o.name)->text(), text(o.key));
        EXPECT_TRUE(option(dialog, o.name)->isChecked());
        EXPECT_EQ(option(dialog, o.name)->isEnabled(), o.enabled);
    }
    EXPECT_EQ(part<QPushButton>(dialog, "proceed_button")->text(), text("btn_proceed"));
    EXPECT_TRUE(part<QPushButton>(dialog, "proceed_button")->styleSheet().contains("#FF6B6B"));
    EXPECT_TRUE(part<QPushButton>(dialog, "cancel_button")->styleSheet().contains("#95a5a6"));

    // Cancelling asks no question and shows no message, and the rows stay as seeded.
    press(dialog, "cancel_button");
    EXPECT_EQ(open_dialog("delete_all_dialog"), nullptr);
    EXPECT_EQ(counts(), "2|2|2|2|6");
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
}

TEST_F(DeleteAllTest, KeepingTemplatesForcesKeepingCategories) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // One click and the state of the boxes expected after it.
    struct Step {
        const char* click;
        bool templates;
        bool categories;
        bool categories_enabled;
    };
    // The steps build on each other, so their order matters. The categories box is clicked only
    // while the templates box is clear, since click() does nothing on a disabled button.
    const Step steps[] = {
        {"keep_templates", false, true, true},  // cleared: categories free, still kept
        {"keep_categories", false, false, true},
        {"keep_templates", true, true, false},  // set again: categories set and locked
        {"keep_templates", false, true, true},
        {"keep_categories", false, false, true},
        {"keep_categories", false, true, true},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        option(dialog, step.click)->click();
        EXPECT_EQ(option(dialog, "keep_templates")->isChecked(), step.templates);
        EXPECT_EQ(option(dialog, "keep_categories")->isChecked(), step.categories);
        EXPECT_EQ(option(dialog, "keep_categories")->isEnabled(), step.categories_enabled);
        // The people box is independent of the other two and stays ticked throughout.
        EXPECT_TRUE(option(dialog, "keep_people")->isChecked());
        const QString warning = part<QLabel>(dialog, "delete_all_warning")->text();
        // Takes the text after the "kept" heading. The list of what is deleted stands before it
        // and can name the same items, so searching the whole warning would prove nothing.
        const QString kept = warning.section(text("delete_all_kept_head"), 1);
        EXPECT_EQ(kept.contains(text("delete_all_item_templates")), step.templates) << warning.toStdString();
        EXPECT_EQ(kept.contains(text("delete_all_item_categories")), step.categories)
            << warning.toStdString();
    }
}

TEST_F(DeleteAllTest, EachChoiceDeletesTasksHistoryAndOnlyTheTablesNotKept) {
    // The boxes to clear, then the row counts and the "template|person" pairs expected after the
    // wipe.
    struct Case {
        const char* label;
        std::vector<const char*> clear;  // clicked in this order
        const char* counts;
        std::vector<std::string> template_people;
    };
    // Where both are cleared, templates come before categories, because the categories box is
    // locked until then. When people go but templates stay, the templates lose their person
    // instead of being deleted with them.
    const Case cases[] = {
        {"everything kept", {}, "0|0|2|2|6", {"Servis kotla|Ana", "PDV prijava|Marko"}},
        {"people go, templates stay",
         {"keep_people"},
         "0|0|2|0|6",
         {"Servis kotla|NULL", "PDV prijava|NULL"}},
        {"templates go, categories stay", {"keep_templates"}, "0|0|0|2|6", {}},
        {"templates and categories go", {"keep_templates", "keep_categories"}, "0|0|0|2|0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        h.script->shown.clear();
        // History goes before tasks and templates before people, so that no row is removed while
        // another still points to it.
        exec("DELETE FROM task_history; DELETE FROM tasks; DELETE FROM templates; DELETE FROM people");
        // Makes sure the default categories are there for seed(), which looks them up by name and
        // then checks that there are exactly six.
        h.probe().db().init_default_data();
        seed();
        h.app->show_view(View::tasks);
        // Remembered so that the rebuilt view can be told from this one after the wipe.
        const TaskTableModel* shown_model = h.probe().tasks_view()->model();
        ASSERT_NE(shown_model, nullptr);

        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        for (const char* name : c.clear) option(dialog, name)->click();
        h.script->yes_no_answers.push_back(true);
        press(dialog, "proceed_button");

        // Exactly two messages are expected: the final question, then the report of success.
        ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
        EXPECT_EQ(h.script->shown[0].kind, "yes_no");
        EXPECT_EQ(h.script->shown[0].title, text("msg_confirm"));
        EXPECT_TRUE(h.script->shown[0].text.startsWith(text("msg_delete_all_final") + "\n\n" +
                                                       text("delete_all_deleted_head")));
        // The empty name leaves just the fixed wording, so the check does not depend on what the
        // backup is called.
        EXPECT_TRUE(h.script->shown[0].text.contains(text("msg_safety_backup_kept", {{"name", ""}})))
            << h.script->shown[0].text.toStdString();
        EXPECT_EQ(h.script->shown[1].kind, "info");
        EXPECT_EQ(h.script->shown[1].title, text("msg_success"));
        EXPECT_EQ(h.script->shown[1].text, text("msg_delete_all_success"));
        EXPECT_EQ(counts(), c.counts);
        // The LEFT JOIN keeps templates that no longer have a person, and COALESCE turns the
        // missing name into the text NULL.
        EXPECT_EQ(rows("SELECT t.title, COALESCE(p.name, 'NULL') FROM templates t "
                       "LEFT JOIN people p ON p.id = t.person_id ORDER BY t.id"),
                  c.template_people);
        EXPECT_EQ(open_dialog("delete_all_dialog"), nullptr);
        // The view that was shown is built anew; the old one waits for deletion.
        EXPECT_EQ(h.probe().current_view(), View::tasks);
        EXPECT_NE(h.probe().tasks_view()->model(), nullptr);
        // Comparing addresses works because the old model still exists at this point. It has to
        // come before settle(), which lets the pending deletion run; after that a new model could
        // reuse the address.
        EXPECT_NE(h.probe().tasks_view()->model(), shown_model);
        settle();
    }
}

TEST_F(DeleteAllTest, IdsContinueAfterTheWipe) {
    // Both maxima are read before the wipe, as the empty tables could no longer supply them.
    const std::int64_t last_category = scalar("SELECT MAX(id) FROM categories");
    const std::int64_t last_task = scalar("SELECT MAX(id) FROM tasks");
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    option(dialog, "keep_templates")->click();
    option(dialog, "keep_categories")->click();
    option(dialog, "keep_people")->click();
    h.script->yes_no_answers.push_back(true);
    press(dialog, "proceed_button");
    ASSERT_EQ(counts(), "0|0|0|0|0");

    // An SQLite rowid table without AUTOINCREMENT starts again at 1 once it is empty. Going on
    // above the old maximum means that an id from before the wipe never comes to stand for a
    // different row.
    EXPECT_GT(h.probe().db().add_category("Nova"), last_category);
    NewTask task;
    task.title = "Prvi posle brisanja";
    EXPECT_GT(h.probe().db().add_task(task), last_task);
}

TEST_F(DeleteAllTest, NoAtTheFinalQuestionDeletesNothingAndKeepsTheChoices) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    option(dialog, "keep_templates")->click();
    option(dialog, "keep_people")->click();
    h.script->yes_no_answers.push_back(false);
    press(dialog, "proceed_button");

    // Only the question was shown; no success or error message follows a "no".
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "yes_no");
    EXPECT_TRUE(h.script->shown[0].text.startsWith(text("msg_delete_all_final") + "\n\n"));
    EXPECT_EQ(counts(), "2|2|2|2|6");
    // The same dialog is still open, with both cleared boxes as the user left them. Categories
    // stay unlocked because templates are still not kept.
    EXPECT_EQ(open_dialog("delete_all_dialog"), dialog);
    EXPECT_FALSE(option(dialog, "keep_templates")->isChecked());
    EXPECT_FALSE(option(dialog, "keep_people")->isChecked());
    EXPECT_TRUE(option(dialog, "keep_categories")->isEnabled());
}

TEST_F(DeleteAllTest, AFailureRollsEverythingBackAndKeepsTheDialogOpen) {
    // In the first case the lock is held until the press returns, so a longer wait could not
    // succeed and would only slow the test.
    h.probe().db().busy_timeout_ms = 20;
    struct Case {
        const char* label;
        bool lock;
        const char* cause;
    };
    // A refusal on the people table comes after history and tasks were already deleted.
    exec(
        "CREATE TRIGGER keep_people BEFORE DELETE ON people BEGIN SELECT RAISE(ABORT, 'people are kept'); "
        "END");
    // The trigger exists in both cases, so the expected cause is what tells them apart: "locked"
    // shows that the first attempt failed on the lock and not on the people table.
    const Case cases[] = {
        {"another connection holds the write lock", true, "locked"},
        {"a statement fails halfway", false, "people are kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        h.script->shown.clear();
        QWidget* dialog = open();
        ASSERT_NE(dialog, nullptr);
        option(dialog, "keep_templates")->click();
        option(dialog, "keep_categories")->click();
        option(dialog, "keep_people")->click();
        h.script->yes_no_answers.push_back(true);
        {
            // Lives only in this block. Its destruction closes the second connection and ends its
            // transaction, so the lock is gone before the rows are counted and the next case
            // starts. It stays empty when no lock is wanted.
            std::optional<sql::Connection> holder;
            if (c.lock) {
                // The relative name works only if the tests run in the directory that holds the
                // database.
                holder.emplace("lumiro.db");
                // BEGIN IMMEDIATE takes the write lock at once, while a plain BEGIN would wait for
                // the first write.
                holder->exec("BEGIN IMMEDIATE");
            }
            press(dialog, "proceed_button");
        }
        ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
        const Shown& failure = h.script->shown[1];
        EXPECT_EQ(failure.kind, "error");
        EXPECT_EQ(failure.title, text("msg_error"));
        // The empty cause leaves the fixed beginning of the message; the cause itself is checked
        // separately below.
        EXPECT_TRUE(failure.text.startsWith(text("msg_delete_all_error", {{"error", ""}})))
            << failure.text.toStdString();
        EXPECT_TRUE(failure.text.contains(c.cause)) << failure.text.toStdString();
        // Equal to the seeded counts, so the history and tasks deleted before the trigger fired
        // are back.
        EXPECT_EQ(counts(), "2|2|2|2|6");
        EXPECT_EQ(open_dialog("delete_all_dialog"), dialog);
        // The clicks toggle the boxes, so the next case needs a fresh dialog with all of them
        // ticked. Closing this one deletes it, and settle() gives that deletion time to happen.
        dialog->close();
        settle();
    }
}

}  // namespace
}  // namespace lumiro
