/*
 * Drives the task list as a user would, with clicks, key strokes and combo box choices, and checks
 * the outcome in the widgets, in the store behind db() and in the record of prompts shown. A test
 * usually adds its tasks, opens the view, acts and then compares. The prompts are scripted, so a
 * yes or no has to be queued in yes_no_answers before pressing a button that asks. Expected dates
 * take today to be 2026-03-10. LongTaskList puts 3000 tasks under the same view to see that it
 * reads and holds them by pages.
 */
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "core/rules/recurrence.h"
#include "gui/common/error_panel.h"
#include "gui/common/prompts.h"
#include "gui/tasks/task_table_model.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The helpers look widgets up by object name on each call, so they act on whatever view is up at
// the time.
class TasksView : public ViewTest {
protected:
    // Waits for rows unless the store has no tasks, as an empty table would never pass the first
    // half of the check. A test that went on sooner would find no row to click.
    void open_view() {
        QTest::mouseClick(probe().nav_buttons().at(View::tasks), Qt::LeftButton);
        // The table fills a moment after the view is built.
        QTRY_VERIFY(table()->model()->rowCount() > 0 || db().get_tasks().empty());
    }
    QTreeView* table() { return find<QTreeView>("tasks_table"); }
    QString details() { return find<QTextEdit>("details_text")->toPlainText(); }
    void press(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    void choose(const char* box_name, const QString& text) {
        auto* box = find<QComboBox>(box_name);
        // findText gives -1 for a text the box lacks, and that index clears the choice, so the
        // text must match an entry exactly.
        box->setCurrentIndex(box->findText(text));
        // setCurrentIndex doesn't send activated, which Qt keeps for a choice made by the user, so
        // it is sent by hand.
        emit box->activated(box->currentIndex());
    }
    // The date filter box comes from the probe and not by object name, but it needs the same two
    // steps as choose().
    void choose_date_filter(const QString& text) {
        probe().filter_box()->setCurrentIndex(probe().filter_box()->findText(text));
        emit probe().filter_box()->activated(probe().filter_box()->currentIndex());
    }
};

TEST_F(TasksView, FillsAMomentAfterItIsBuiltWithTheRowFormat) {
    const auto ana = db().add_person("Ana");
    db().add_task({.title = "PDV",
                   .due_date = "2026-03-15",
                   .priority = "HIGH",
                   .category_id = 1,
                   .person_id = ana,
                   .is_recurring = true,
                   .recurrence_rule = "MONTHLY"});
    // No priority at all, which the table shows as NORMAL.
    db().add_task({.title = "bare", .priority = std::nullopt});
    app().show_view(View::tasks);
    // Read before the event loop gets a turn: the view starts out empty and its rows come later.
    EXPECT_EQ(table()->model()->rowCount(), 0);
    QTRY_COMPARE(table()->model()->rowCount(), 2);
    QStringList first, second;
    for (int c = 0; c < 7; ++c) {
        first << table()->model()->index(0, c).data().toString();
        second << table()->model()->index(1, c).data().toString();
    }
    // The task without a due date comes first, though it was added last.
    EXPECT_EQ(first, (QStringList{"N/A", "bare", "N/A", "NORMAL", "N/A", "Ne", "OPEN"}));
    EXPECT_EQ(second, (QStringList{"2026-03-15", "PDV", "Finansije & Porezi", "HIGH", "Ana", "Da", "OPEN"}));
}

TEST_F(TasksView, FiltersCombineWithTheQuickDateFilter) {
    db().add_task(
        {.title = "high recurring", .due_date = "2026-03-10", .priority = "HIGH", .is_recurring = true});
    db().add_task({.title = "high single", .due_date = "2026-03-10", .priority = "HIGH"});
    const auto done = db().add_task({.title = "done today", .due_date = "2026-03-10"});
    db().update_task(done, {{"status", "DONE"}});
    // Recurring but not HIGH, so the first pair of filters must leave it out; due on the 30th, it
    // also fails the filter for today.
    db().add_task({.title = "later", .due_date = "2026-03-30", .is_recurring = true});
    open_view();

    choose("priority_filter_box", "HIGH");
    choose("type_filter_box", "Ponavljajući");
    EXPECT_EQ(column(table(), 1), QStringList{"high recurring"});

    choose("priority_filter_box", "Svi");
    choose("type_filter_box", "Svi");
    choose("status_filter_box", "Završeni");
    EXPECT_EQ(column(table(), 1), QStringList{"done today"});
    // The store's date filters never list done tasks.
    choose_date_filter("Danas");
    EXPECT_EQ(table()->model()->rowCount(), 0);
    // Lifts the status filter alone. The date filter stays on and leaves the two unfinished tasks
    // due on 2026-03-10.
    choose("status_filter_box", "Svi");
    EXPECT_EQ(column(table(), 1), (QStringList{"high single", "high recurring"}));  // newest first
    choose_date_filter("Sve");
    EXPECT_EQ(table()->model()->rowCount(), 4);
}

// Row r shows task r + 1, so a test can tell the expected title from the row alone.
class LongTaskList : public TasksView {
protected:
    static constexpr int kTasks = 3000;
    // The most rows the model may hold at once, however far the list is scrolled.
    static constexpr std::size_t kHeldBound = TaskTableModel::kPageRows * TaskTableModel::kKeptPages;

    // Tasks due one a day, so the list's order is their numbering.
    void SetUp() override {
        auto connection = db().get_connection();
        // One statement writes the 3000 rows, and the number in it must equal kTasks. For i = 1 it
        // gives "task 0001", due 2026-01-02. The four digits matter to the search below: "task 2"
        // then matches 2000 to 2999, a thousand tasks, and not 2 or 20.
        connection.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO tasks (title, description, due_date) SELECT printf('task %04d', i), "
            "'about ' || i, date('2026-01-01', '+' || i || ' days') FROM n");
    }
    TaskTableModel& model() { return *probe().tasks_view()->model(); }
    // The title of the last row, once it has been scrolled to and drawn.
    QString last_row_shown() {
        table()->scrollToBottom();
        settle();
        // Draws at once instead of waiting for a paint event, so the model is asked for the rows
        // in view before the title is read.
        table()->viewport()->repaint();
        const QModelIndex last = model().index(model().rowCount() - 1, 1);
        // Asking for the title would load the page by itself, so this makes sure that the row
        // really is on screen.
        EXPECT_TRUE(table()->viewport()->rect().intersects(table()->visualRect(last)));
        return last.data().toString();
    }
};

TEST_F(LongTaskList, HoldsOnlyPagesItShowsAndScrollsToTheLastTask) {
    open_view();
    settle();
    EXPECT_EQ(model().rowCount(), kTasks);
    // Filling the view must read no more than the first page, though the table counts 3000 rows.
    EXPECT_LE(model().held_rows(), std::size_t{TaskTableModel::kPageRows});

    probe().search_entry()->clear();
    EXPECT_EQ(last_row_shown(), "task 3000");
    EXPECT_LE(model().held_rows(), kHeldBound);

    // A search in the view is read the same way.
    QTest::keyClicks(probe().search_entry(), "task 2");
    search_done();
    EXPECT_EQ(model().rowCount(), 1000);
    // A new query's results start at their top, so no deep page is read for them.
    settle();
    EXPECT_EQ(table()->indexAt(QPoint(1, 1)).row(), 0);
    // Had the view stayed at the bottom, the page with row 999 would be held besides the first and
    // break this bound.
    EXPECT_LE(model().held_rows(), std::size_t{TaskTableModel::kPageRows});
    EXPECT_EQ(last_row_shown(), "task 2999");
}

TEST_F(LongTaskList, ARowFarDownShowsItsTaskAndGoesWithIt) {
    open_view();
    const QModelIndex far = model().index(2700, 1);
    settle();
    // The click goes to a point in the viewport, so the row has to be scrolled into it first.
    table()->scrollTo(far);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(far).center());
    // Asks the store itself for the one row at offset 2700, which checks the selection without
    // relying on the model.
    const auto id = db().get_task_rows_window({}, 2700, 1).front().id;
    EXPECT_EQ(app().selected_task_id(), id);
    EXPECT_TRUE(details().startsWith("Naziv: task 2701\n\nOpis:\nabout 2701\n")) << details().toStdString();
    EXPECT_LE(model().held_rows(), kHeldBound);

    h->script->yes_no_answers = {true};
    press("delete_button");
    EXPECT_FALSE(db().get_task(id).has_value());
    EXPECT_EQ(model().rowCount(), kTasks - 1);
    // The rows below moved up by one, so row 2700 now shows what row 2701 did: task 2702.
    EXPECT_EQ(model().index(2700, 1).data().toString(), "task 2702");
}

TEST_F(LongTaskList, APageThatCannotBeReadShowsWhyInPlaceOfTheList) {
    open_view();
    {
        auto connection = db().get_connection();
        // The first page is already in the model, so the list still stands; the next page it asks
        // for finds no table of this name.
        connection.exec("ALTER TABLE tasks RENAME TO tasks_away");
    }
    // Goes to rows outside the first page, which sets off the failing read.
    table()->scrollToBottom();
    settle();
    QTRY_VERIFY(probe().tasks_view()->error_panel()->isVisible());
    EXPECT_TRUE(probe().tasks_view()->error_panel()->message().contains("no such table: tasks"))
        << probe().tasks_view()->error_panel()->message().toStdString();
    EXPECT_FALSE(table()->isVisible());
    // The reason goes to the panel alone; no prompt is put up for it.
    EXPECT_TRUE(h->script->shown.empty());
    // Gives the table its name back before the fixture is taken down.
    db().get_connection().exec("ALTER TABLE tasks_away RENAME TO tasks");
}

TEST_F(TasksView, DetailsTextLineByLine) {
    const auto ana = db().add_person("Ana");
    const auto id = db().add_task({.title = "PDV",
                                   .due_date = "2026-03-15",
                                   .priority = "HIGH",
                                   .category_id = 1,
                                   .person_id = ana,
                                   .description = "mesečna prijava",
                                   .is_recurring = true,
                                   .recurrence_rule = "MONTHLY",
                                   .recurrence_interval = 2});
    // Sets only the date. The status stays OPEN, yet the text below has its Završen line, so that
    // line depends on the date and not on the status.
    db().update_task(id, {{"completed_at", "2026-03-09"}});
    db().add_task({.title = "bare"});
    open_view();
    click_row(table(), "PDV");
    EXPECT_EQ(app().selected_task_id(), id);
    // Read back from the store, because the test can't know the time of creation beforehand.
    const std::string created = *db().get_task(id)->created_at;
    // The whole text is compared, so a line too many fails as well: setting completed_at above
    // must leave no entry of its own in the history.
    EXPECT_EQ(
        details().toStdString(),
        "Naziv: PDV\n\nOpis:\nmesečna prijava\n\nRok: 2026-03-15\nPrioritet: HIGH\nStatus: OPEN\n"
        "Kategorija: Finansije & Porezi\nOdgovorni: Ana\nPonavljanje: Da\nPravilo: MONTHLY (svaki 2)\n\n"
        "Kreiran: " +
            created + "\nZavršen: 2026-03-09\n\nIstorija:\n  " + db().get_task_history(id).at(0).timestamp +
            "  kreiran");
    // The button of the task's current status is marked by its colour, #3498db for OPEN and
    // #27ae60 for DONE. Later tests rely on these two.
    EXPECT_TRUE(find<QPushButton>("status_open_button")->styleSheet().contains("#3498db"));
    EXPECT_FALSE(find<QPushButton>("status_done_button")->styleSheet().contains("#27ae60"));

    click_row(table(), "bare");
    EXPECT_TRUE(details().contains("Opis:\nNema opisa\n"));
    EXPECT_TRUE(details().contains("Rok: N/A\n"));
    EXPECT_TRUE(details().contains("Kategorija: N/A\nOdgovorni: N/A\nPonavljanje: Ne\n\nKreiran: "));
    EXPECT_FALSE(details().contains("Pravilo"));
    EXPECT_FALSE(details().contains("Završen"));
}

// A rule's detail is told in words under the rule; one that cannot be read says so and is kept.
TEST_F(TasksView, DetailsTellTheRuleInWordsOrThatItCannotBeRead) {
    const auto month_end = db().add_task({.title = "kraj meseca",
                                          .due_date = "2026-03-31",
                                          .is_recurring = true,
                                          .recurrence_rule = "MONTHLY",
                                          .recurrence_detail = "BYMONTHDAY=-1"});
    const auto broken = db().add_task({.title = "pokvareno",
                                       .due_date = "2026-03-31",
                                       .is_recurring = true,
                                       .recurrence_rule = "MONTHLY",
                                       .recurrence_detail = "BYMONTHDAY=-1"});
    // Written through a connection of its own, so db() has no part in putting the unreadable
    // detail there. The name is relative, so it finds the test's store only from the working
    // directory.
    sql::Connection("lumiro.db")
        .exec("UPDATE tasks SET recurrence_detail = 'BYWHEN=SOMETIMES' WHERE id = " + std::to_string(broken));
    open_view();
    click_row(table(), "kraj meseca");
    // BYMONTHDAY=-1 counts from the end of the month, hence month_days {-1}. The wording is asked
    // of describe_rule, so this test pins where the summary stands and not how it reads.
    const std::string summary = describe_rule("MONTHLY", 1, RuleDetail{.month_days = {-1}}, probe().loc());
    EXPECT_TRUE(details().contains("Pravilo: MONTHLY (svaki 1)\n" + QString::fromStdString(summary)))
        << details().toStdString();
    click_row(table(), "pokvareno");
    EXPECT_TRUE(details().contains("Pravilo: MONTHLY (svaki 1)\n(nečitljivo pravilo)"))
        << details().toStdString();
    // Showing a rule writes nothing back, whether it could be read or not.
    EXPECT_EQ(db().get_task(broken)->recurrence_detail, "BYWHEN=SOMETIMES");
    EXPECT_EQ(db().get_task(month_end)->recurrence_detail, "BYMONTHDAY=-1");
}

TEST_F(TasksView, FollowsWhatTheStoreCommitsAndKeepsASearchShown) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    open_view();
    // A QPointer turns null when its widget is destroyed, so the comparison below fails if the
    // view was rebuilt, even if a new table got the old address.
    const QPointer<QTreeView> shown = table();
    // Written by another part of the program: the same view reads it again.
    const auto later = db().add_task({.title = "Porez kasnije", .due_date = "2026-03-25"});
    // Compared without waiting, so the table must be up to date by the time add_task returns.
    EXPECT_EQ(column(table(), 1), (QStringList{"Porez", "Porez kasnije"}));
    EXPECT_EQ(table(), shown.data());

    probe().search_entry()->setText("kasnije");
    // The search runs a little after the text changes, hence the retries.
    QTRY_COMPARE(column(table(), 1), QStringList{"Porez kasnije"});
    // The commit must refresh the rows found without dropping the search: the one row stays and
    // gets its new status.
    db().set_task_status(later, "DONE");
    search_done();
    EXPECT_EQ(column(table(), 1), QStringList{"Porez kasnije"});
    EXPECT_EQ(table()->model()->index(0, 6).data().toString(), "DONE");
}

TEST_F(TasksView, StatusButtons) {
    const auto done = db().add_task({.title = "done", .due_date = "2026-03-20"});
    db().update_task(done, {{"status", "DONE"}, {"completed_at", "2026-03-08"}});
    // Due before today. Its status is then neither OPEN nor DONE, which is why neither button is
    // marked further down.
    const auto late = db().add_task({.title = "late", .due_date = "2026-03-01"});
    db().update_task(late, {{"completed_at", "2026-02-01"}});
    open_view();

    click_row(table(), "done");
    EXPECT_TRUE(find<QPushButton>("status_done_button")->styleSheet().contains("#27ae60"));
    // Pressing the button of the status the task already has puts up no message.
    press("status_done_button");
    EXPECT_TRUE(h->script->shown.empty());

    press("status_open_button");
    EXPECT_EQ(last("info")->text, "Status zadatka je promenjen na OPEN");
    EXPECT_EQ(db().get_task(done)->status, "OPEN");
    // Going from DONE to OPEN clears the completion date. The late task was not DONE, so it keeps
    // its old date when set to OPEN, until DONE writes today's over it.
    EXPECT_EQ(db().get_task(done)->completed_at, std::nullopt);
    // The table is refilled with nothing selected; the pane shows the new status.
    EXPECT_TRUE(table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(details().contains("Status: OPEN"));
    EXPECT_TRUE(find<QPushButton>("status_open_button")->styleSheet().contains("#3498db"));

    click_row(table(), "late");
    EXPECT_FALSE(find<QPushButton>("status_open_button")->styleSheet().contains("#3498db"));
    EXPECT_FALSE(find<QPushButton>("status_done_button")->styleSheet().contains("#27ae60"));
    press("status_open_button");
    EXPECT_EQ(db().get_task(late)->status, "OPEN");
    EXPECT_EQ(db().get_task(late)->completed_at, "2026-02-01");
    press("status_done_button");
    EXPECT_EQ(db().get_task(late)->completed_at, "2026-03-10");
}

TEST_F(TasksView, CompleteMakesTheNextOccurrenceAndSaysWhen) {
    const auto id = db().add_task(
        {.title = "weekly", .due_date = "2026-03-12", .is_recurring = true, .recurrence_rule = "WEEKLY"});
    open_view();
    click_row(table(), "weekly");
    // One answer for each press of complete_button below, used in order. The first is a refusal
    // and must leave the task OPEN.
    h->script->yes_no_answers = {false, true, true};
    press("complete_button");
    EXPECT_EQ(db().get_task(id)->status, "OPEN");
    press("complete_button");
    EXPECT_EQ(last("yes_no")->text, "Da li ste sigurni da želite da završite ovaj zadatak?");
    // Completing can be undone: Enter completes.
    EXPECT_EQ(last("yes_no")->by_default, DefaultAnswer::yes);
    // The next date counts from the due date and not from the day of completion: 2026-03-12 plus 7
    // days is the 19th, though today is the 10th.
    EXPECT_EQ(last("info")->text, "Zadatak je završen. Sledeći rok: 2026-03-19.");
    EXPECT_EQ(db().get_task(id)->status, "DONE");
    EXPECT_EQ(db().get_task(id)->completed_at, "2026-03-10");
    const auto tasks = db().get_tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // Picks the new task by id, so the order of get_tasks doesn't matter.
    const auto next = tasks[0].id == id ? tasks[1] : tasks[0];
    EXPECT_EQ(next.due_date, "2026-03-19");
    EXPECT_EQ(next.status, "OPEN");
    // The pane tells what happened to it.
    EXPECT_TRUE(details().contains("Istorija:")) << details().toStdString();
    EXPECT_TRUE(details().contains("  završen")) << details().toStdString();
    // Done already: it asks, is dated again, and the series gets no second next occurrence.
    press("complete_button");
    EXPECT_EQ(last("info")->text, "Zadatak je završen!");
    EXPECT_EQ(db().get_tasks().size(), 2u);
    // The next occurrence lists the one before it.
    app().show_view(View::tasks);
    QTRY_VERIFY(table()->model()->rowCount() == 2);
    // With the earliest due date on top, row 0 is the finished task of the 12th and row 1 its
    // successor of the 19th.
    table()->selectionModel()->setCurrentIndex(
        table()->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(app().selected_task_id(), next.id);
    EXPECT_TRUE(details().contains("Ranije u ovoj seriji:\n  završen 2026-03-10 (rok 2026-03-12)"))
        << details().toStdString();
}

// A rule the planner cannot follow is completed all the same, and the message
// says what became of the series; a date past 9999-12-31 is refused in words.
TEST_F(TasksView, CompleteAndSkipSayWhenTheRuleCannotBeFollowed) {
    // Each task is skipped first and completed afterwards, so the completed text starts from the
    // due date that the skip left.
    struct Case {
        const char* title;
        const char* due;
        const char* rule;
        std::optional<std::string> detail;
        const char* completed;
        const char* skipped;
    };
    // The first rule falls back to plain monthly steps: the skip takes 2026-03-31 to 2026-04-30,
    // as April has no 31st, and completing goes on from the 30th to 2026-05-30. The other two get
    // no next date: hours are finer than the days the planner follows, and a week has a single
    // Monday, so there is no 366th to pick.
    const Case cases[] = {
        {"banana", "2026-03-31", "MONTHLY", "BYMONTHDAY=banana",
         "Zadatak je završen. Pravilo ponavljanja ne može da se pročita, pa sledeći rok (2026-05-30) sledi "
         "prosto pravilo „svakih N“.",
         "Ponavljanje je preskočeno. Pravilo ponavljanja ne može da se pročita, pa novi rok (2026-04-30) "
         "sledi prosto pravilo „svakih N“."},
        {"svaki sat", "2026-03-31", "HOURLY", std::nullopt,
         "Zadatak je završen. Pravilo ponavljanja ne može da se pročita (planer prati dane, ne sate), pa "
         "sledeće ponavljanje nije napravljeno.",
         "Pravilo ponavljanja ne može da se pročita (planer prati dane, ne sate); nema sledećeg roka na "
         "koji bi se prešlo."},
        {"nikad", "2026-03-31", "WEEKLY", "BYDAY=MO;BYSETPOS=366",
         "Zadatak je završen. Pravilo ponavljanja ne daje nijedan sledeći datum, pa se serija ovde završava.",
         "Pravilo ponavljanja ne daje nijedan sledeći datum; nema roka na koji bi se prešlo."},
    };
    for (const Case& c : cases) {
        db().add_task({.title = c.title,
                       .due_date = c.due,
                       .is_recurring = true,
                       .recurrence_rule = c.rule,
                       .recurrence_detail = c.detail});
    }
    // One day later would need a five-digit year, so completing this task has to fail as a whole
    // and leave it OPEN.
    const auto last_day = db().add_task(
        {.title = "zadnji", .due_date = "9999-12-31", .is_recurring = true, .recurrence_rule = "DAILY"});
    open_view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        click_row(table(), c.title);
        press("skip_button");
        EXPECT_EQ(last("info")->text.toStdString(), c.skipped);
    }
    // After the skip, a rule read as every N completes from its new date.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        click_row(table(), c.title);
        // Queued anew for each task, as each completion asks once.
        h->script->yes_no_answers = {true};
        press("complete_button");
        EXPECT_EQ(last("info")->text.toStdString(), c.completed);
    }
    click_row(table(), "zadnji");
    h->script->yes_no_answers = {true};
    press("complete_button");
    EXPECT_EQ(last("error")->text,
              "Sledeći rok bi pao posle 31.12.9999, poslednjeg datuma koji planer može da zapiše; ništa nije "
              "promenjeno.");
    EXPECT_EQ(db().get_task(last_day)->status, "OPEN");
}

// The real question box gives the default answer to Enter.
TEST(QtPromptsTest, EnterGivesTheDefaultAnswer) {
    for (const auto& [by_default, expected] :
         {std::pair{DefaultAnswer::yes, true}, std::pair{DefaultAnswer::no, false}}) {
        // ask_yes_no blocks until its box is closed, so the key press has to come from a timer
        // that fires inside the box's own event loop.
        QTimer press_enter;
        QObject::connect(&press_enter, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick may come before the box is up. It then does nothing, and the next one 20 ms
            // later tries again.
            if (box && box->isVisible()) QTest::keyClick(box, Qt::Key_Return);
        });
        press_enter.start(20);
        QtPrompts prompts;
        EXPECT_EQ(prompts.ask_yes_no("Potvrda", "Da li?", by_default), expected);
    }
}

TEST_F(TasksView, TheDoneButtonOnlySetsTheStatusAndSaysSo) {
    const auto id = db().add_task(
        {.title = "weekly", .due_date = "2026-03-12", .is_recurring = true, .recurrence_rule = "WEEKLY"});
    open_view();
    EXPECT_EQ(
        find<QPushButton>("status_done_button")->toolTip(),
        "Menja samo status: ponavljajući zadatak ne dobija sledeće ponavljanje (za to služi „Završi“).");
    click_row(table(), "weekly");
    press("status_done_button");
    EXPECT_EQ(db().get_task(id)->status, "DONE");
    // This is the difference from complete_button, which would have added the task of the
    // following week.
    EXPECT_EQ(db().get_tasks().size(), 1u);
}

TEST_F(TasksView, SkipMovesARecurringTaskOnAndRefusesOthers) {
    const auto monthly = db().add_task(
        {.title = "kirija", .due_date = "2026-03-31", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    db().add_task({.title = "jednom", .due_date = "2026-03-20"});
    open_view();
    click_row(table(), "jednom");
    press("skip_button");
    EXPECT_EQ(last("info")->text, "Samo ponavljajući zadatak ima ponavljanja koja se mogu preskočiti.");
    click_row(table(), "kirija");
    press("skip_button");
    // A month on from the 31st lands on the last day April has. The task itself is moved and not
    // copied, so the store still holds just the two added above.
    EXPECT_EQ(last("info")->text, "Ponavljanje je preskočeno. Novi rok: 2026-04-30.");
    EXPECT_EQ(db().get_task(monthly)->due_date, "2026-04-30");
    EXPECT_EQ(db().get_task(monthly)->status, "OPEN");
    EXPECT_EQ(db().get_tasks().size(), 2u);
    EXPECT_TRUE(details().contains("  preskočen")) << details().toStdString();
}

TEST_F(TasksView, DeleteThenEveryButtonWarns) {
    db().add_task({.title = "keep"});
    const auto id = db().add_task({.title = "remove"});
    open_view();
    click_row(table(), "remove");
    // Without this, the later check that the mark is gone could pass for a button that was never
    // marked.
    ASSERT_TRUE(find<QPushButton>("status_open_button")->styleSheet().contains("#3498db"));
    // The first press is refused and must delete nothing; the second goes through.
    h->script->yes_no_answers = {false, true};
    press("delete_button");
    EXPECT_TRUE(db().get_task(id).has_value());
    press("delete_button");
    EXPECT_FALSE(db().get_task(id).has_value());
    EXPECT_EQ(last("info")->text, "Zadatak je obrisan!");
    EXPECT_EQ(column(table(), 1), QStringList{"keep"});
    EXPECT_EQ(details(), "");
    EXPECT_FALSE(find<QPushButton>("status_open_button")->styleSheet().contains("#3498db"));
    EXPECT_FALSE(find<QPushButton>("status_done_button")->styleSheet().contains("#27ae60"));
    EXPECT_FALSE(app().selected_task_id().has_value());

    const std::pair<const char*, const char*> buttons[] = {
        {"status_open_button", "Molimo izaberite zadatak."},
        {"status_done_button", "Molimo izaberite zadatak."},
        {"complete_button", "Molimo izaberite zadatak."},
        {"skip_button", "Molimo izaberite zadatak."},
        {"edit_button", "Molimo izaberite zadatak."},
        {"delete_button", "Molimo izaberite zadatak."}};
    for (const auto& [button, text] : buttons) {
        // Counted anew for each button, so each must give exactly one warning of its own.
        const int before = h->script->count("warning");
        press(button);
        EXPECT_EQ(h->script->count("warning"), before + 1) << button;
        EXPECT_EQ(last("warning")->title, "Upozorenje");
        EXPECT_EQ(last("warning")->text, text);
    }
}

TEST_F(TasksView, FailedDeleteShowsTheStoresMessageAndKeepsTheSelection) {
    const auto id = db().add_task({.title = "locked"});
    open_view();
    click_row(table(), "locked");
    // Keeps the test quick: the store waits only 10 ms for a lock, and its pauses between tries
    // take no time.
    db().busy_timeout_ms = 10;
    db().retry_sleep = [](std::chrono::duration<double>) {};
    sql::Connection holder("lumiro.db");
    // BEGIN IMMEDIATE takes SQLite's write lock without writing anything, so the delete through
    // db() is turned away until the rollback.
    holder.exec("BEGIN IMMEDIATE");
    h->script->yes_no_answers = {true};
    press("delete_button");
    holder.rollback();
    EXPECT_EQ(last("error")->text, "Database error: database is locked");
    EXPECT_EQ(app().selected_task_id(), id);
    EXPECT_TRUE(details().contains("Naziv: locked"));
}

TEST_F(TasksView, ComingBackRemembersNoTask) {
    db().add_task({.title = "one"});
    open_view();
    click_row(table(), "one");
    // Leaving for another view and returning must drop the selection, so that edit_button has no
    // earlier task to open.
    QTest::mouseClick(probe().nav_buttons().at(View::dashboard), Qt::LeftButton);
    open_view();
    EXPECT_FALSE(app().selected_task_id().has_value());
    EXPECT_EQ(details(), "");
    press("edit_button");
    EXPECT_EQ(last("warning")->text, "Molimo izaberite zadatak.");
}

}  // namespace
}  // namespace lumiro

namespace lumiro {
namespace {

TEST_F(TasksView, AfterAnEditTheDetailsShowTheSavedTask) {
    db().add_task({.title = "staro ime", .due_date = "2026-03-20"});
    open_view();
    click_row(table(), "staro ime");
    press("edit_button");
    // The dialog is a window of its own, so it is looked for among the top-level widgets. The
    // press above has to return while the dialog is still open, or the test could not fill it in.
    QWidget* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A closed dialog can linger until it is deleted, hence the check that it is visible.
        if (window->objectName() == "task_dialog" && window->isVisible()) dialog = window;
    }
    // Ends the test here, since the next lines would go through a null pointer.
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("title_entry")->setText("novo ime");
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    EXPECT_TRUE(details().contains("novo ime")) << details().toStdString();
    EXPECT_FALSE(details().contains("staro ime"));
}

// The name column gives way so that every column is in view, from the
// default size down to the smallest the window allows.
TEST_F(TasksView, EveryColumnIsInViewAtTheDefaultAndTheSmallestSize) {
    db().add_task({.title = "jedan", .due_date = "2026-03-12"});
    open_view();
    for (const QSize size : {QSize(1400, 800), QSize(1200, 700)}) {
        h->window->resize(size);
        settle();
        QHeaderView* header = table()->header();
        for (int c = 0; c < header->count(); ++c) {
            // A column's right edge is its position plus its width; it may touch the edge of the
            // viewport but not pass it.
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
                      table()->viewport()->width())
                << size.width() << " column " << c;
        }
        // Giving way has a limit: the name column keeps at least 150 pixels in the 1400 window and
        // 80 in the 1200 one.
        EXPECT_GE(header->sectionSize(1), size.width() == 1400 ? 150 : 80) << size.width();
    }
}

}  // namespace
}  // namespace lumiro
