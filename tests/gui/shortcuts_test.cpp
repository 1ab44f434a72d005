/*
 * Presses keys in the running main window and checks which view, dialog, prompt or focus change
 * results. Keys go to the focused widget of the active window, so the fixture activates the main
 * window first, and tests that open a dialog close it and activate the main window again before
 * pressing more keys. Views fill in after a switch, so contents are read after settling or by
 * waiting for the rows. Questions are answered from the script queued before the key is pressed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "gui/common/app_icon.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The form shown to users on the running platform, such as "Ctrl+N", which is what the tooltips
// are compared with.
QString native(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

class Shortcuts : public ViewTest {
protected:
    // Shortcuts of an inactive window do not fire. A failed assertion here makes the test
    // framework skip the test body, so no keys are sent to a wrong window.
    void SetUp() override {
        h->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h->window));
    }

    // A key as the keyboard sends it: to the focused widget of the active window.
    static void key(QKeyCombination pressed) {
        // With no focused widget the key goes to the window itself, where window-wide shortcuts
        // still work.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, pressed.key(), pressed.keyboardModifiers());
    }

    // The shown window of that name; closed ones wait for deletion and are skipped.
    QWidget* open_window(const char* name) const {
        // Searching direct children is enough, as the dialogs belong to the main window itself,
        // and it skips widgets deeper inside the views.
        for (QWidget* window : h->window->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
            if (window->isVisible()) return window;
        return nullptr;
    }
    int open_windows(const char* name) const {
        int count = 0;
        for (QWidget* window : h->window->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
            count += window->isVisible() ? 1 : 0;
        return count;
    }

    // Stores the tasks before switching to the view, so they are there when it loads. Two titles
    // get the dates 2026-03-20 and 2026-03-21. The wait compares the row count with the number of
    // titles, so the database must hold no other tasks. The returned table is valid until the view
    // is rebuilt.
    QTreeView* tasks_view_with(std::initializer_list<const char*> titles) {
        // One day apart, so the table lists them in the order given.
        int day = 20;
        for (const char* title : titles)
            db().add_task({.title = title, .due_date = "2026-03-" + std::to_string(day++)});
        key(Qt::CTRL | Qt::Key_2);
        const int expected = static_cast<int>(titles.size());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return probe().tasks_view()->table()->model()->rowCount() == expected; }));
        return probe().tasks_view()->table();
    }
};

TEST_F(Shortcuts, CtrlDigitsSwitchViewsAndF5RebuildsTheCurrentOne) {
    // The dashboard comes last because it is the view at start; pressing its key first would
    // change nothing.
    const struct {
        QKeyCombination keys;
        View view;
        const char* widget;
    } cases[] = {
        {Qt::CTRL | Qt::Key_2, View::tasks, "tasks_view"},
        {Qt::CTRL | Qt::Key_3, View::calendar, "calendar_view"},
        {Qt::CTRL | Qt::Key_4, View::settings, "settings_notebook"},
        {Qt::CTRL | Qt::Key_1, View::dashboard, "dashboard_view"},
    };
    for (const auto& c : cases) {
        key(c.keys);
        // The view and the lit button change at once and are checked before settling, while the
        // view's own widget is looked for afterwards.
        EXPECT_EQ(probe().current_view(), c.view);
        EXPECT_TRUE(probe().nav_buttons().at(c.view)->styleSheet().contains("#3498db")) << view_name(c.view);
        settle();
        EXPECT_NE(h->window->findChild<QWidget*>(c.widget), nullptr) << view_name(c.view);
    }
    // Leaving the focused task list did not push the focus into the search entry.
    EXPECT_FALSE(probe().search_entry()->hasFocus());
    EXPECT_EQ(probe().search_entry()->text(), probe().tq("search_placeholder"));

    // A task stored behind the view's back shows up after F5, with the filter choice kept.
    key(Qt::CTRL | Qt::Key_2);
    settle();
    // A guarded pointer to the old table. It turning null after F5 shows that the view was built
    // anew and not just refilled.
    QPointer<QTreeView> before = probe().tasks_view()->table();
    db().add_task({.title = "added elsewhere", .due_date = "2026-03-12"});
    key(Qt::Key_F5);
    EXPECT_EQ(probe().current_view(), View::tasks);
    settle();
    EXPECT_TRUE(before.isNull());
    // The new table receives its rows after it has been built, so the title column is polled.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return column(probe().tasks_view()->table(), 1) == QStringList{"added elsewhere"}; }));

    key(Qt::CTRL | Qt::Key_1);
    settle();
    // The task due on 2026-03-12 is the one counted here. The second, due on 2026-03-11, raises
    // the figure to 2, but not before F5 rebuilds the dashboard.
    EXPECT_EQ(find<QLabel>("kpi_next_7days_value")->text(), "1");
    db().add_task({.title = "second", .due_date = "2026-03-11"});
    key(Qt::Key_F5);
    settle();
    EXPECT_EQ(probe().current_view(), View::dashboard);
    EXPECT_EQ(find<QLabel>("kpi_next_7days_value")->text(), "2");
}

TEST_F(Shortcuts, CtrlNOpensOneNewTaskDialog) {
    key(Qt::CTRL | Qt::Key_N);
    QWidget* dialog = open_window("task_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), probe().tq("task_new"));
    // Until the dialog is active, the keys below would still go to the main window and the test
    // would check the wrong thing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Inside the dialog the main window's keys do nothing, so no second one opens.
    key(Qt::CTRL | Qt::Key_N);
    key(Qt::Key_F5);
    EXPECT_EQ(open_windows("task_dialog"), 1);
    // The same pointer as before, so the first dialog was kept and not exchanged for another.
    EXPECT_EQ(open_window("task_dialog"), dialog);
    dialog->close();
}

TEST_F(Shortcuts, CtrlFFocusesTheSearchEntryAndTakesThePlaceholderAway) {
    QLineEdit* search = probe().search_entry();
    ASSERT_EQ(search->text(), probe().tq("search_placeholder"));
    ASSERT_FALSE(search->hasFocus());
    key(Qt::CTRL | Qt::Key_F);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(search->palette().color(QPalette::Text), QColor("black"));

    // A query typed earlier is selected, so typing replaces it.
    QTest::keyClicks(search, "porez");
    key(Qt::CTRL | Qt::Key_2);
    // Moves the focus away explicitly, so that the second Ctrl+F has to bring it back.
    probe().tasks_view()->table()->setFocus();
    ASSERT_FALSE(search->hasFocus());
    key(Qt::CTRL | Qt::Key_F);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->selectedText(), "porez");
}

TEST_F(Shortcuts, DeleteInTheTasksTableAsksThenDeletes) {
    QTreeView* table = tasks_view_with({"keep", "remove"});
    click_row(table, "remove");
    // Delete acts on the table that has the focus, so the click must have left it there.
    ASSERT_TRUE(table->hasFocus());

    // The first press is answered with no and must leave both rows; the second is answered with
    // yes and removes one.
    h->script->yes_no_answers = {false, true};
    key(Qt::Key_Delete);
    EXPECT_EQ(h->script->count("yes_no"), 1);
    EXPECT_EQ(last("yes_no")->text, probe().tq("msg_confirm_delete"));
    EXPECT_EQ(column(table, 1).join(' '), "keep remove");
    key(Qt::Key_Delete);
    EXPECT_EQ(h->script->count("yes_no"), 2);
    EXPECT_EQ(column(table, 1).join(' '), "keep");
    EXPECT_EQ(last("info")->text, probe().tq("msg_task_deleted"));

    // Nothing selected any more: the same warning as the button's.
    key(Qt::Key_Delete);
    EXPECT_EQ(last("warning")->text, probe().tq("msg_select_task"));
    // The count stays at 2: with no row selected, the third press stops at the warning and never
    // reaches the question.
    EXPECT_EQ(h->script->count("yes_no"), 2);
}

TEST_F(Shortcuts, EnterInTheTasksTableEditsTheSelectedTask) {
    QTreeView* table = tasks_view_with({"first", "second"});
    // Keyboard only: Ctrl+2 left the focus in the list.
    ASSERT_TRUE(table->hasFocus());
    // No row is current yet, so Down moves to the first one, and Return must open that task.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QWidget* edited = open_window("task_dialog");
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->findChild<QLineEdit*>("title_entry")->text(), "first");
    edited->close();
    settle();
    // The closed dialog had been the active window, so the main window is activated again before
    // more keys are sent.
    h->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h->window));

    // The main Enter key and the one on the number pad have different key codes, so both are
    // tried.
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        click_row(table, "second");
        key(enter);
        QWidget* dialog = open_window("task_dialog");
        ASSERT_NE(dialog, nullptr) << enter;
        EXPECT_EQ(dialog->windowTitle(), probe().tq("task_edit"));
        EXPECT_EQ(dialog->findChild<QLineEdit*>("title_entry")->text(), "second");
        dialog->close();
        settle();
        h->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h->window));
    }

    // Enter and Delete elsewhere in the view keep their usual meaning.
    auto* status_box = find<QComboBox>("status_filter_box");
    // With the focus in the filter box, the two keys must not reach the table's actions: no dialog
    // opens, no question is asked and both rows remain.
    status_box->setFocus();
    key(Qt::Key_Return);
    key(Qt::Key_Delete);
    EXPECT_EQ(open_window("task_dialog"), nullptr);
    EXPECT_EQ(h->script->count("yes_no"), 0);
    EXPECT_EQ(column(table, 1).join(' '), "first second");
}

TEST_F(Shortcuts, ButtonsNameTheirShortcutsInTheirTooltips) {
    // The edit and delete buttons belong to the tasks view, so it has to be built before they can
    // be found.
    key(Qt::CTRL | Qt::Key_2);
    settle();
    const struct {
        QWidget* widget;
        QKeySequence keys;
    } cases[] = {
        {probe().new_task_button(), QKeySequence(QKeySequence::New)},
        {probe().search_entry(), QKeySequence(QKeySequence::Find)},
        {probe().nav_buttons().at(View::dashboard), QKeySequence(Qt::CTRL | Qt::Key_1)},
        {probe().nav_buttons().at(View::tasks), QKeySequence(Qt::CTRL | Qt::Key_2)},
        {probe().nav_buttons().at(View::calendar), QKeySequence(Qt::CTRL | Qt::Key_3)},
        {probe().nav_buttons().at(View::settings), QKeySequence(Qt::CTRL | Qt::Key_4)},
        {find<QPushButton>("edit_button"), QKeySequence(Qt::Key_Enter)},
        {find<QPushButton>("delete_button"), QKeySequence(QKeySequence::Delete)},
    };
    for (const auto& c : cases) {
        // The shortcut is expected in brackets at the end of the tooltip; the words before it are
        // translated and are not checked.
        EXPECT_TRUE(c.widget->toolTip().endsWith("(" + native(c.keys) + ")"))
            << c.widget->objectName().toStdString() << ": " << c.widget->toolTip().toStdString();
    }
}

TEST_F(Shortcuts, TheWindowCarriesTheProgramIcon) {
    const QIcon icon = h->window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Rendered at 48 by 48, so that the pixel at 24, 24 lies in the middle. An icon can be
    // non-null and still draw nothing, which is why a pixel is examined.
    const QImage image = icon.pixmap(QSize(48, 48)).toImage();
    ASSERT_FALSE(image.isNull());
    // Drawn, not blank: the middle of the icon is opaque.
    EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255);
}

}  // namespace
}  // namespace lumiro
