/*
 * Walks dialogs with real Tab key presses and checks that focus visits the fields in the expected
 * order. Each table row holds a function that opens one dialog, the object name of that window and
 * the names expected along the way. The test opens the window, activates it, lets walk() collect
 * the names for one round, compares the two lists as joined strings and closes the window before
 * the next row.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <functional>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;
using testing::part;

class TabOrder : public DialogTest {
protected:
    // The field focused when the window opens, then every field Tab reaches
    // until it comes back round to that one.
    static QStringList walk(QWidget* dialog) {
        QStringList names;
        // On a window, focusWidget() gives the child that holds or would receive its focus. With
        // none, the list stays empty and the comparison fails instead of a null widget being used.
        QWidget* first = dialog->focusWidget();
        if (!first) return names;
        names << first->objectName();
        QWidget* current = first;
        // The longest round expected below has 19 fields, so 30 steps are ample. The limit ends
        // the walk when focus never returns to the first field, for example when a text box keeps
        // Tab for itself.
        for (int step = 0; step < 30; ++step) {
            QTest::keyClick(current, Qt::Key_Tab);
            current = dialog->focusWidget();
            if (!current || current == first) break;
            names << current->objectName();
        }
        return names;
    }
};

TEST_F(TabOrder, EveryDialogStartsOnItsFirstFieldAndTabsTopToBottom) {
    // One priority button stands for its whole group, because Tab enters an exclusive radio group
    // at the checked button.
    const QStringList task_fields = {
        "title_entry",     "description_edit", "due_date_entry", "due_date_button", "reminder_days_spin",
        "priority_NORMAL", "category_box",     "person_box",     "recurring_check", "rule_box",
        "interval_entry",  "save_button",      "cancel_button"};
    // The task's fields with these of the repeat section between the interval and the buttons.
    const auto with_repeat = [&](const QStringList& repeat) {
        // save_button is at index 11, so this keeps the eleven names up to interval_entry, then
        // adds the repeat fields and the two buttons.
        return task_fields.mid(0, task_fields.indexOf("save_button")) + repeat +
               QStringList{"save_button", "cancel_button"};
    };
    const auto recurring = [this](const char* detail) {
        // The detail string decides which repeat fields the edit dialog shows. The task is added
        // when its row is opened, not while the table is built.
        return h.probe().db().add_task({.title = "recurring",
                                        .is_recurring = true,
                                        .recurrence_rule = "MONTHLY",
                                        .recurrence_detail = detail});
    };
    const struct {
        const char* what;
        std::function<void()> open;
        const char* window;
        QStringList fields;
    } cases[] = {
        // A new task starts on its name; the kind of task is a Tab further round.
        {"new task", [this] { h.app->show_new_task_dialog(); }, "task_dialog",
         task_fields + QStringList{"type_single"}},
        {"new task from the catalogue",
         [this] {
             h.app->show_new_task_dialog();
             // The mouse click also moves focus to the radio button, so this round starts at
             // type_template and not at title_entry.
             QTest::mouseClick(part<QRadioButton>(open_dialog("task_dialog"), "type_template"),
                               Qt::LeftButton);
         },
         "task_dialog", QStringList{"type_template", "template_box", "new_template_button"} + task_fields},
        {"edited task",
         [this] { h.app->show_edit_task_dialog(h.probe().db().add_task({.title = "edited"})); },
         "task_dialog", task_fields},
        // The repeat section comes in under the interval once the task recurs.
        {"recurring task",
         [this] {
             h.app->show_new_task_dialog();
             // setChecked() leaves focus where it was, so the round still starts on the title and
             // reaches type_single last.
             part<QCheckBox>(open_dialog("task_dialog"), "recurring_check")->setChecked(true);
         },
         "task_dialog",
         with_repeat({"repeat_preset", "repeat_shift", "repeat_ends"}) + QStringList{"type_single"}},
        // The fields of a preset and an end join the round where they are drawn.
        {"weekday and count",
         [this, recurring] { h.app->show_edit_task_dialog(recurring("BYDAY=2TU;COUNT=3")); }, "task_dialog",
         with_repeat({"repeat_preset", "repeat_ordinal", "repeat_weekday", "repeat_shift", "repeat_ends",
                      "repeat_count"})},
        {"day and end date",
         [this, recurring] { h.app->show_edit_task_dialog(recurring("BYMONTHDAY=15;UNTIL=20271231")); },
         "task_dialog",
         with_repeat({"repeat_preset", "repeat_day", "repeat_shift", "repeat_ends", "repeat_until",
                      "repeat_until_button"})},
        {"new template", [this] { h.app->show_new_template_dialog(); }, "template_dialog",
         QStringList{"title_entry", "description_edit", "category_box", "priority_NORMAL", "rule_box",
                     "interval_entry", "repeat_preset", "repeat_shift", "repeat_ends", "reminder_entry",
                     "person_box", "save_button", "cancel_button"}},
        {"categories", [this] { h.app->show_edit_categories_dialog(); }, "categories_dialog",
         QStringList{"category_list", "name_entry", "save_button", "add_button", "delete_button",
                     "cancel_button"}},
        // Categories stay while templates are kept, so that box is skipped.
        {"delete all", [this] { h.app->delete_all_data(); }, "delete_all_dialog",
         QStringList{"keep_people", "keep_templates", "proceed_button", "cancel_button"}},
        {"calendar day",
         [this] {
             // The row is handed straight to the window and is not stored in the database first.
             TaskRow task;
             task.id = 1;
             task.title = "shown";
             h.app->show_day_tasks(2026, 3, 10, {task});
         },
         "day_dialog", QStringList{"day_table", "close_button"}},
        {"empty calendar day", [this] { h.app->show_day_tasks(2026, 3, 11, {}); }, "day_dialog",
         QStringList{"close_button"}},
    };
    for (const auto& c : cases) {
        c.open();
        QWidget* dialog = open_dialog(c.window);
        ASSERT_NE(dialog, nullptr) << c.what;
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog)) << c.what;
        EXPECT_EQ(walk(dialog).join(' ').toStdString(), c.fields.join(' ').toStdString()) << c.what;
        // Several rows share a window name, so each window is closed before that name is looked up
        // again.
        dialog->close();
        settle();
    }
}

}  // namespace
}  // namespace lumiro
