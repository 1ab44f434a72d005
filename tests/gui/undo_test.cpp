/*
 * Exercises undo and redo through the window's keys, its menu action and the notice at its foot,
 * and compares database contents to see whether a step was really taken back. Most actions go
 * through the window's own buttons and dialogs, which record them as steps; calls on db() only
 * prepare data and leave no step behind. Yes/no questions are answered from h->script, so an
 * answer must be set before the press that raises the question. Reads of the window come after
 * settle() or a waiting macro where the display may lag behind the store.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "gui/common/undo_history.h"
#include "gui/common/undo_notice.h"
#include "support/dialog_driver.h"
#include "support/store_actions.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The helpers send mouse and key events instead of calling the handlers, so focus, shortcuts and
// enabled state take part in the tests.
class UndoWindow : public ViewTest {
protected:
    // Two equal dumps mean that the stored rows are the same, which is a stronger check than
    // comparing the one field an action was meant to change.
    std::string dump() { return testing::dump_database(db().db_path); }
    UndoNotice* notice() { return find<UndoNotice>("undo_notice"); }
    // A key as the keyboard sends it: to the focused widget of the active window.
    void keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
        // Shortcuts work only in the active window, so pending events are settled first and
        // activation is then waited for. Without that the key could arrive before the window is
        // able to react to it.
        settle();
        h->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h->window));
        // With nothing focused there is no widget to receive the key, so it goes to the window
        // itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : h->window.data();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    void select_task(const QString& title) {
        app().show_view(View::tasks);
        auto* table = find<QTreeView>("tasks_table");
        // The table may fill after the view appears, so the click waits until there are rows to
        // search for the title.
        QTRY_VERIFY(table->model()->rowCount() > 0);
        click_row(table, title);
    }
    void press(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // Returns 0 when no task has the title. If several share it, the first one listed is taken.
    std::int64_t task_named(const std::string& title) {
        for (const Task& task : db().get_tasks())
            if (task.title == title) return task.id;
        return 0;
    }
};

// Each action of the window is one step: the notice names it, Ctrl+Z puts
// every row back as it was, Ctrl+Shift+Z and Ctrl+Y make it again.
TEST_F(UndoWindow, EachWindowActionIsOneStepThatTheKeysUndoAndRedo) {
    const auto ana = db().add_person("Ana");
    db().add_task({.title = "Porez", .due_date = "2026-03-20", .person_id = ana});
    db().add_task({.title = "Kirija",
                   .due_date = "2026-03-12",
                   .category_id = 1,
                   .is_recurring = true,
                   .recurrence_rule = "MONTHLY"});
    db().add_task(
        {.title = "Voda", .due_date = "2026-03-25", .is_recurring = true, .recurrence_rule = "WEEKLY"});
    const auto servis = db().add_template({.title = "Servis", .category_id = 3, .recurrence_rule = "YEARLY"});

    // One window action, with the step name that the notice and the menu are expected to show for
    // it.
    struct Case {
        const char* label;
        std::function<void()> act;
        QString named;
    };
    // The order matters: every case ends with its action redone, so later cases build on earlier
    // ones. "Porez" is renamed by the second case, and from then on has to be selected as "Porez
    // na imovinu".
    const std::vector<Case> cases = {
        {"new task in the dialog",
         [&] {
             app().show_new_task_dialog();
             QWidget* dialog = h->window->findChild<QWidget*>("task_dialog");
             testing::type_into(dialog, "title_entry", "Osiguranje");
             testing::press(dialog, "save_button");
         },
         "Zadatak dodat: Osiguranje"},
        {"edit in the dialog",
         [&] {
             app().show_edit_task_dialog(task_named("Porez"));
             QWidget* dialog = h->window->findChild<QWidget*>("task_dialog");
             testing::type_into(dialog, "title_entry", "Porez na imovinu");
             testing::press(dialog, "save_button");
         },
         "Zadatak izmenjen: Porez na imovinu"},
        {"status button",
         [&] {
             select_task("Porez na imovinu");
             press("status_done_button");
         },
         "Status promenjen: Porez na imovinu"},
        {"complete with the next occurrence",
         [&] {
             select_task("Kirija");
             // Assigning the list, rather than appending to it, drops any answer an earlier case
             // left unused, so this question gets exactly this reply.
             h->script->yes_no_answers = {true};
             press("complete_button");
         },
         "Zadatak završen: Kirija"},
        {"skip",
         [&] {
             select_task("Voda");
             press("skip_button");
         },
         "Ponavljanje preskočeno: Voda"},
        {"delete",
         [&] {
             select_task("Porez na imovinu");
             h->script->yes_no_answers = {true};
             press("delete_button");
         },
         "Zadatak obrisan: Porez na imovinu"},
        {"task from the catalogue", [&] { app().add_obligation_from_template(servis); },
         "Zadatak iz template-a: Servis"},
        {"person deleted with the tasks it was responsible for",
         [&] {
             app().show_settings();
             settle();
             auto* list = find<QTreeView>("people_list");
             // Row 0 is Ana, the only person this test adds. The Rows flag extends the selection
             // from one cell to the whole row.
             list->selectionModel()->select(list->model()->index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
             h->script->yes_no_answers = {true};
             press("delete_person_button");
         },
         "Osoba obrisana: Ana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same view, so none depends on where the previous one ended.
        app().show_view(View::dashboard);
        const auto before = dump();
        c.act();
        settle();
        const auto after = dump();
        // An action that changed nothing would make the comparisons after undo and redo succeed
        // without proving anything.
        ASSERT_NE(after, before);
        EXPECT_TRUE(notice()->isVisible());
        EXPECT_EQ(notice()->text(), c.named);
        // The ampersand marks the menu's shortcut letter and is part of the action's text.
        EXPECT_EQ(find<QAction>("undo_action")->text(), "&Poništi: " + c.named);

        keys(Qt::ControlModifier, Qt::Key_Z);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(notice()->text(), "Poništeno: " + c.named);
        keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
        EXPECT_EQ(dump(), after);
        // Undone a second time only so that Ctrl+Y has something to redo. Each of the two redo
        // shortcuts is thereby tested from the same state.
        keys(Qt::ControlModifier, Qt::Key_Z);
        keys(Qt::ControlModifier, Qt::Key_Y);
        EXPECT_EQ(dump(), after);
        EXPECT_EQ(notice()->text(), "Ponovljeno: " + c.named);
    }
    // All steps together, from the last back to the first.
    EXPECT_EQ(probe().history().steps(), static_cast<int>(cases.size()));
}

TEST_F(UndoWindow, TheNoticesButtonTakesTheStepBackAndOffersItAgain) {
    db().add_task({.title = "Porez"});
    select_task("Porez");
    h->script->yes_no_answers = {true};
    press("delete_button");
    ASSERT_EQ(db().get_tasks().size(), 0u);
    auto* button = find<QPushButton>("undo_notice_button");
    EXPECT_EQ(button->text(), "Poništi");
    // A click on the notice must not take the keyboard focus away from the view the user is
    // working in.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(db().get_tasks().size(), 1u);
    // The table lists the task again, with its own id.
    QTRY_COMPARE(find<QTreeView>("tasks_table")->model()->rowCount(), 1);
    EXPECT_TRUE(notice()->isVisible());
    // Looked up by name again instead of through the earlier pointer, so the check does not depend
    // on the notice keeping the same button object.
    EXPECT_EQ(find<QPushButton>("undo_notice_button")->text(), "Ponovi");
    QTest::mouseClick(find<QPushButton>("undo_notice_button"), Qt::LeftButton);
    EXPECT_EQ(db().get_tasks().size(), 0u);
}

// The notice takes room of its own at the window's foot: with a full table,
// no row lies under it, whether it offers Undo or Redo.
TEST_F(UndoWindow, TheNoticeCoversNoRowOfTheTable) {
    for (int i = 0; i < 60; ++i) db().add_task({.title = "Porez " + std::to_string(i)});
    select_task("Porez 0");
    auto* table = find<QTreeView>("tasks_table");
    // The notice and the table have different parents, so their rectangles can be compared only
    // after both are converted to the window's coordinates.
    const auto in_window = [this](QWidget* w) { return QRect(w->mapTo(h->window, QPoint(0, 0)), w->size()); };
    // Measured before any step exists and thus before the notice takes its room. The last check
    // compares against it.
    const QRect viewport_before = in_window(table->viewport());
    h->script->yes_no_answers = {true};
    press("delete_button");
    // The first round looks at the notice offering Undo and ends by pressing its button. The
    // second looks at the same place while it offers Redo.
    for (const bool undone : {false, true}) {
        const char* step = undone ? "after undo" : "after the change";
        settle();
        ASSERT_TRUE(notice()->isVisible()) << step;
        const QRect shown = in_window(notice());
        const QRect viewport = in_window(table->viewport());
        EXPECT_FALSE(shown.intersects(viewport)) << step << ": notice " << shown.y() << "+" << shown.height()
                                                 << ", rows " << viewport.y() << "+" << viewport.height();
        // Keeping clear of the rows is not enough: a notice pushed past the window's edge would
        // also pass the check above.
        EXPECT_TRUE(h->window->rect().contains(shown)) << step;
        if (!undone) press("undo_notice_button");
    }
    // Gone, it gives the room back.
    notice()->hide();
    settle();
    EXPECT_EQ(in_window(table->viewport()), viewport_before);
}

TEST_F(UndoWindow, TheSearchBoxKeepsItsOwnCtrlZ) {
    db().add_task({.title = "Porez"});
    select_task("Porez");
    h->script->yes_no_answers = {true};
    press("delete_button");
    // Focus moves to the box only after the deletion, so both the window's history and the box
    // have something that Ctrl+Z could take back.
    probe().search_entry()->setFocus();
    QTest::keyClicks(probe().search_entry(), "abc");
    QTest::keyClick(probe().search_entry(), Qt::Key_Z, Qt::ControlModifier);
    // The box took back its own typing; the deleted task stays deleted.
    EXPECT_EQ(db().get_tasks().size(), 0u);
    // The deletion is still the step waiting to be undone, so the key was used up by the box.
    EXPECT_TRUE(probe().history().can_undo());
}

// Another program changed what the step changed since: the undo is refused with the store's
// reason, nothing changes, and the step is still there to try again.
TEST_F(UndoWindow, AnUndoOverAnotherProgramsChangeIsRefusedAndTheStepStays) {
    const auto id = db().add_task({.title = "Porez"});
    select_task("Porez");
    press("status_done_button");
    ASSERT_TRUE(probe().history().can_undo());
    // A second connection to the same file stands for the other program. Its write does not pass
    // through the window's history.
    Database elsewhere(db().db_path);
    // The same field the step changed; a field it left alone would not stand in the way.
    elsewhere.set_task_status(id, std::string(STATUS_OPEN));
    // Taken after the foreign write, because a refused undo has to leave that write in place, not
    // bring back an earlier state.
    const auto changed = dump();

    auto* table = find<QTreeView>("tasks_table");
    // The list's last column.
    const int status_column = 6;
    // The window has not read the file again yet, so it still shows its own change. This makes the
    // later switch to OPEN evidence of a refresh.
    EXPECT_EQ(column(table, status_column), QStringList{"DONE"});

    keys(Qt::ControlModifier, Qt::Key_Z);
    ASSERT_NE(last("error"), nullptr);
    EXPECT_EQ(last("error")->text, QString::fromStdString(probe().loc().t("msg_undo_changed_elsewhere")));
    EXPECT_EQ(dump(), changed);
    // The list shows what the other program wrote, without waiting for F5.
    EXPECT_EQ(column(table, status_column), QStringList{"OPEN"});
    EXPECT_TRUE(find<QTextEdit>("details_text")->toPlainText().contains("OPEN"))
        << find<QTextEdit>("details_text")->toPlainText().toStdString();
    EXPECT_TRUE(probe().history().can_undo());
    // A refused step must not move to the redo side, where it would count as undone.
    EXPECT_FALSE(probe().history().can_redo());
    EXPECT_FALSE(notice()->isVisible());
}

// Replacing or wiping the data forgets the steps, and the question says so;
// with nothing to forget the question reads as it always did.
TEST_F(UndoWindow, DeleteAllForgetsTheStepsAndTheQuestionSaysSo) {
    const QString notice_text = QString::fromStdString(probe().loc().t("undo_forget_notice"));
    // Performed directly on the history, which gives one step to forget without going through any
    // dialog.
    probe().history().perform("x", [&] { db().add_task({.title = "Porez"}); });
    ASSERT_TRUE(probe().history().can_undo());

    app().delete_all_data();
    QWidget* dialog = h->window->findChild<QWidget*>("delete_all_dialog");
    ASSERT_NE(dialog, nullptr);
    // Answered No first: the question mentions the loss of the steps, but asking alone must not
    // discard them. The same dialog is then used for the second attempt.
    h->script->yes_no_answers = {false};
    testing::press(dialog, "proceed_button");
    EXPECT_TRUE(h->script->last("yes_no")->text.endsWith(notice_text));
    EXPECT_TRUE(probe().history().can_undo());

    h->script->yes_no_answers = {true};
    testing::press(dialog, "proceed_button");
    EXPECT_TRUE(db().get_tasks().empty());
    EXPECT_FALSE(probe().history().can_undo());
    EXPECT_FALSE(find<QAction>("undo_action")->isEnabled());

    // The history is empty by now, so the sentence about forgotten steps has to be absent from the
    // same question.
    app().delete_all_data();
    dialog = h->window->findChild<QWidget*>("delete_all_dialog");
    h->script->yes_no_answers = {false};
    testing::press(dialog, "proceed_button");
    EXPECT_FALSE(h->script->last("yes_no")->text.contains(notice_text));
}

TEST_F(UndoWindow, TheMenuAndTheNoticeSpeakTheUsersLanguage) {
    // A new start in German: the language is read as the window opens.
    h.reset();
    // Written while no application is running: the old one can no longer touch the settings file,
    // and the new one has not read it yet.
    dir.write("app_settings.json", R"({"language": "de"})");
    h = shown(std::make_unique<testing::AppHarness>());
    db().add_task({.title = "Steuer"});
    select_task("Steuer");
    h->script->yes_no_answers = {true};
    press("delete_button");
    EXPECT_EQ(notice()->text(), "Aufgabe gelöscht: Steuer");
    // The step's name is translated as well as the word in front of it, with the task's title left
    // as typed.
    EXPECT_EQ(find<QAction>("undo_action")->text(), "&Rückgängig: Aufgabe gelöscht: Steuer");
    EXPECT_EQ(find<QPushButton>("undo_notice_button")->text(), "Rückgängig");
}

}  // namespace
}  // namespace lumiro
