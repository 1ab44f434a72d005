/*
 * Fills a database, draws the dashboard from it and reads back the counter labels, the five-column
 * list and the summary line. Each test that adds tasks stores them first and calls show_dashboard
 * afterwards, then compares the view with what was stored. The expected values take 2026-03-10 as
 * today. One test also goes the other way: a double-click in the list changes the stored task, and
 * the redrawn view has to follow.
 */
#include <QLabel>
#include <QLineEdit>

#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

class Dashboard : public ViewTest {
protected:
    QString card(const char* name) { return find<QLabel>((std::string(name) + "_value").c_str())->text(); }
    QTreeView* list() { return find<QTreeView>("focus_table"); }
    // What the window system delivers for a double-click: press, release,
    // the double-click event, release.
    void double_click(QPoint position) {
        settle();
        // Item views take mouse events on their viewport, and visualRect gives positions in its
        // coordinates.
        QWidget* viewport = list()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, position);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, position);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, position);
    }
};

TEST_F(Dashboard, EmptyDatabaseShowsZeros) {
    EXPECT_EQ(card("kpi_today"), "0");
    EXPECT_EQ(card("kpi_overdue"), "0");
    EXPECT_EQ(card("kpi_next_7days"), "0");
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(find<QLabel>("summary_line")->text(), "📊 Otvoreno: 0 | Završeno: 0 | Kasni: 0");
}

TEST_F(Dashboard, CountersListAndSummaryFromTheStore) {
    // Of the six tasks, "today", "soon", "reopened" and "undated" end up open, "finished" is done
    // and "late" is overdue, which gives the 4, 1 and 1 of the summary.
    db().add_task({.title = "today", .due_date = "2026-03-10", .priority = "HIGH", .category_id = 1});
    db().add_task({.title = "late", .due_date = "2026-03-01"});
    db().add_task({.title = "soon", .due_date = "2026-03-14", .priority = std::nullopt});
    const auto done = db().add_task({.title = "finished", .due_date = "2026-03-02"});
    db().update_task(done, {{"status", "DONE"}});
    const auto reopened = db().add_task({.title = "reopened", .due_date = "2026-03-03"});
    db().update_task(reopened, {{"status", "OPEN"}});
    db().add_task({.title = "undated"});
    app().show_dashboard();

    EXPECT_EQ(card("kpi_today"), "1");
    // A past-due task that was set back to open counts as overdue here...
    EXPECT_EQ(card("kpi_overdue"), "2");
    // Today belongs to the window: the two are the tasks due on 2026-03-10 and 2026-03-14.
    EXPECT_EQ(card("kpi_next_7days"), "2");
    // ...but not in the summary, which counts stored statuses.
    EXPECT_EQ(find<QLabel>("summary_line")->text(), "📊 Otvoreno: 4 | Završeno: 1 | Kasni: 1");
    // The finished task is left out, and the undated one stands after today's task but before the
    // later one, so this is not a plain sort by date.
    EXPECT_EQ(column(list(), 1), (QStringList{"late", "reopened", "today", "undated", "soon"}));
    EXPECT_EQ(column(list(), 0),
              (QStringList{"2026-03-01", "2026-03-03", "2026-03-10", "N/A", "2026-03-14"}));
    EXPECT_EQ(column(list(), 2), (QStringList{"N/A", "N/A", "Finansije & Porezi", "N/A", "N/A"}));
    // "soon" was stored without a priority and still reads NORMAL.
    EXPECT_EQ(column(list(), 3), (QStringList{"NORMAL", "NORMAL", "HIGH", "NORMAL", "NORMAL"}));
    EXPECT_EQ(column(list(), 4), (QStringList{"OVERDUE", "OPEN", "OPEN", "OPEN", "OPEN"}));
    QStringList headings;
    for (int i = 0; i < 5; ++i) headings << list()->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"Rok", "Naziv", "Kategorija", "Prioritet", "Status"}));
}

TEST_F(Dashboard, DoubleClickCompletesAndMakesTheNextOccurrence) {
    const auto id = db().add_task(
        {.title = "kirija", .due_date = "2026-03-09", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    db().add_task({.title = "next", .due_date = "2026-03-12"});
    app().show_dashboard();
    EXPECT_EQ(card("kpi_overdue"), "1");

    // A double-click away from any row, with nothing selected, changes nothing.
    settle();
    // Five pixels above the bottom edge lies below the two rows, so the click hits no index.
    double_click(QPoint(10, list()->viewport()->height() - 5));
    EXPECT_EQ(db().get_task(id)->status, "OVERDUE");

    // Row 0 is "kirija", whose due date is the earlier of the two.
    double_click(list()->visualRect(list()->model()->index(0, 1)).center());
    const auto task = db().get_task(id);
    EXPECT_EQ(task->status, "DONE");
    EXPECT_EQ(task->completed_at, "2026-03-10");
    // The series goes on a month later, and the list shows it.
    EXPECT_EQ(db().get_tasks().size(), 3u);
    EXPECT_EQ(column(list(), 1), (QStringList{"next", "kirija"}));
    // The new date is counted from the old due date, not from the day of completion: 2026-03-09
    // becomes 2026-04-09, not 2026-04-10.
    EXPECT_EQ(column(list(), 0), (QStringList{"2026-03-12", "2026-04-09"}));
    EXPECT_EQ(card("kpi_overdue"), "0");
    EXPECT_EQ(find<QLabel>("summary_line")->text(), "📊 Otvoreno: 2 | Završeno: 1 | Kasni: 0");
    EXPECT_TRUE(h->script->shown.empty());
    // The keyboard stays in the redrawn list, on the row that moved up; the search keeps its hint.
    EXPECT_EQ(QApplication::focusWidget(), list());
    EXPECT_EQ(list()->currentIndex().row(), 0);
    EXPECT_EQ(probe().search_entry()->text(), "Pretraži zadatke, osobe, tagove...");
}

TEST_F(Dashboard, SearchResultsReplaceTheListOnlyWhenThereAreSome) {
    for (int i = 0; i < 12; ++i)
        db().add_task({.title = "porez " + std::to_string(i), .due_date = "2026-04-01"});
    // This task does not match the search but is due before the others, so finding it in the first
    // row later proves that the ordinary list is back.
    db().add_task({.title = "drugo", .due_date = "2026-03-11"});
    std::vector<TaskRow> results = db().search_task_rows("porez");
    app().show_dashboard(results);
    // Twelve tasks match, but the list stops at ten.
    EXPECT_EQ(list()->model()->rowCount(), 10);
    EXPECT_EQ(column(list(), 1).front(), QString::fromStdString(results.front().title));
    app().show_dashboard(std::vector<TaskRow>{});
    EXPECT_EQ(column(list(), 1).front(), "drugo");
}

}  // namespace
}  // namespace lumiro
