/*
 * Drives the calendar view with mouse and key events and checks the month label, the grid, the
 * badges on the days and the dialog of a single day. SetUp opens the view from the navigation
 * buttons; the tests then change months through go_to or the buttons and find each day by its
 * object name, "day_" plus the number. Tasks are stored after the view was first drawn, so the
 * tests that need them call show_view(View::calendar) again before they read badges or open a day.
 */
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "gui/calendar/calendar_view.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// Today is 10 March 2026.
class Calendar : public ViewTest {
protected:
    void SetUp() override { QTest::mouseClick(probe().nav_buttons().at(View::calendar), Qt::LeftButton); }

    QString label() { return probe().calendar_view()->month_label()->text(); }
    // Null for a day the shown month does not have; days_shown relies on this to find the end of
    // the month.
    QWidget* cell(int day) {
        return probe().calendar_view()->grid()->findChild<QWidget*>(QStringLiteral("day_%1").arg(day),
                                                                    Qt::FindDirectChildrenOnly);
    }
    // Row and column of a day in the grid; row 0 holds the weekday headings.
    std::pair<int, int> position(int day) {
        auto* grid = static_cast<QGridLayout*>(probe().calendar_view()->grid()->layout());
        int row = -1, column = -1, rows = 0, columns = 0;
        // The last two values are the row and column spans, which the call demands but no test
        // uses.
        grid->getItemPosition(grid->indexOf(cell(day)), &row, &column, &rows, &columns);
        return {row, column};
    }
    int days_shown() {
        // Counts up from day 1 to the first missing cell, so in February 2026 it stops at 28
        // because cell(29) is null.
        int days = 0;
        while (cell(days + 1)) ++days;
        return days;
    }
    QString badge(int day) {
        // An absent badge and an empty one both read as an empty string. The cell itself must
        // exist, so ask only for days of the shown month.
        auto* badge = cell(day)->findChild<QLabel*>("badge");
        return badge ? badge->text() : QString();
    }
    void go_to(int year, int month) {
        // Year and month become one running number, so the steps cross year ends: March 2026 is
        // 24315 and December 2025 is 24312, three steps back. At most one of the two loops runs.
        while (probe().calendar_view()->year() * 12 + probe().calendar_view()->month() > year * 12 + month)
            app().prev_month();
        while (probe().calendar_view()->year() * 12 + probe().calendar_view()->month() < year * 12 + month)
            app().next_month();
    }
    QWidget* open_day(int day) {
        settle();
        // The double click lands on a label inside the cell, not on the cell, so it also shows
        // that the day reacts to clicks on its contents.
        auto* number = cell(day)->findChild<QLabel*>();
        QTest::mouseDClick(number, Qt::LeftButton);
        QWidget* dialog = nullptr;
        // The click returns nothing, so the dialog is looked up among the top-level windows. The
        // visibility check skips closed dialogs that have not been destroyed yet.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == "day_dialog" && window->isVisible()) dialog = window;
        }
        // This records a failure but does not stop the test, so callers assert on the result
        // before using it.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(Calendar, MonthGridsStartOnTheirWeekday) {
    EXPECT_EQ(label(), "Mart 2026");
    // 1 March 2026 is a Sunday, the last column of a week that starts on Monday. The 31st lies 30
    // cells further: 6 + 30 = 36 = 5 * 7 + 1, hence row 6, column 1.
    EXPECT_EQ(position(1), std::make_pair(1, 6));
    EXPECT_EQ(position(31), std::make_pair(6, 1));
    EXPECT_EQ(days_shown(), 31);
    QStringList headings;
    auto* grid = static_cast<QGridLayout*>(probe().calendar_view()->grid()->layout());
    for (int column = 0; column < 7; ++column) {
        headings << static_cast<QLabel*>(grid->itemAtPosition(0, column)->widget())->text();
    }
    EXPECT_EQ(headings, (QStringList{"Pon", "Uto", "Sre", "Čet", "Pet", "Sub", "Ned"}));

    QTest::mouseClick(find<QPushButton>("prev_month_button"), Qt::LeftButton);
    EXPECT_EQ(label(), "Februar 2026");
    // Coming from a month of 31 days, this also fails if cells 29 to 31 are left over.
    EXPECT_EQ(days_shown(), 28);
    go_to(2025, 12);
    EXPECT_EQ(label(), "Decembar 2025");
    EXPECT_EQ(position(1), std::make_pair(1, 0));
    QTest::mouseClick(find<QPushButton>("next_month_button"), Qt::LeftButton);
    EXPECT_EQ(label(), "Januar 2026");
    // January is the edge case: one step back has to lower the year as well.
    go_to(2025, 1);
    app().prev_month();
    EXPECT_EQ(label(), "Decembar 2024");
    go_to(2024, 2);
    EXPECT_EQ(days_shown(), 29);
}

TEST_F(Calendar, BadgesCountStrictDatesAndTheDayDialogListsThem) {
    // The finished task still counts: the badge on the 5th expects 3, this one plus "kasni A" and
    // "kasni B".
    const auto done = db().add_task({.title = "plaćeno", .due_date = "2026-03-05"});
    db().update_task(done, {{"status", "DONE"}});
    db().add_task({.title = "kasni A", .due_date = "2026-03-05", .priority = "HIGH", .category_id = 1});
    db().add_task({.title = "kasni B", .due_date = "2026-03-05"});
    db().add_task({.title = "jedan", .due_date = "2026-03-20"});
    // Has the same day number as the tasks above, so a badge that compared only the day would show
    // one too many.
    db().add_task({.title = "other month", .due_date = "2026-04-05"});
    // Stored in forms the calendar does not read.
    db().add_task({.title = "dotted"});
    db().add_task({.title = "short"});
    // A second connection to the same file writes the dates with plain SQL, without going through
    // db().
    sql::Connection connection("lumiro.db");
    connection.exec(
        "UPDATE tasks SET due_date = '5.3.2026' WHERE title = 'dotted';"
        "UPDATE tasks SET due_date = '2026-3-5' WHERE title = 'short';");
    app().show_view(View::calendar);

    // The noun changes with the count: "zadatka" for 3, "zadatak" for 1, and no text for none.
    EXPECT_EQ(badge(5), "3 zadatka");
    EXPECT_EQ(badge(20), "1 zadatak");
    EXPECT_EQ(badge(6), "");

    QWidget* dialog = open_day(5);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Zadaci za 5.3.2026");
    auto* table = dialog->findChild<QTreeView*>("day_table");
    ASSERT_NE(table, nullptr);
    // Finished tasks come last, although this one was stored first.
    EXPECT_EQ(column(table, 0), (QStringList{"⚠️ kasni A", "⚠️ kasni B", "✅ plaćeno"}));
    EXPECT_EQ(column(table, 1), (QStringList{"Finansije & Porezi", "N/A", "N/A"}));
    EXPECT_EQ(column(table, 4), (QStringList{"2026-03-05", "2026-03-05", "2026-03-05"}));
    // Not modal: the main window goes on working while the dialog is open.
    EXPECT_FALSE(dialog->isModal());
    QTest::mouseClick(dialog->findChild<QPushButton*>("close_button"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Calendar, DayWithoutTasksSaysSo) {
    go_to(2025, 12);
    QWidget* dialog = open_day(9);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Zadaci za 9.12.2025");
    EXPECT_EQ(dialog->findChild<QLabel*>("day_heading")->text(), "Zadaci za 9.12.2025");
    EXPECT_EQ(dialog->findChild<QLabel*>("no_tasks_label")->text(), "Nema zadataka za ovaj datum");
    // A day without tasks gets no table at all, not an empty one.
    EXPECT_EQ(dialog->findChild<QTreeView*>(), nullptr);
    dialog->close();
}

// Unlike open_day, this reports no failure when nothing is found, because the keyboard test also
// uses it to prove that the dialog is gone.
QWidget* open_day_dialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "day_dialog" && window->isVisible()) return window;
    }
    return nullptr;
}

TEST_F(Calendar, TheKeyboardReachesOpensAndClosesDays) {
    db().add_task({.title = "osamnaesti", .due_date = "2026-03-18"});
    app().show_view(View::calendar);
    settle();
    // Tab enters the month at today, the arrows go from day to day and stop at its ends.
    find<QPushButton>("next_month_button")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cell(10));
    // Up and Down move by a week: 11 + 7 = 18 and 10 - 7 = 3. A second Up from 3 would give -4, so
    // the focus stays on 3.
    const struct {
        Qt::Key key;
        int day;
    } moves[] = {{Qt::Key_Right, 11}, {Qt::Key_Down, 18}, {Qt::Key_Up, 11},
                 {Qt::Key_Left, 10},  {Qt::Key_Up, 3},    {Qt::Key_Up, 3},
                 {Qt::Key_Down, 10},  {Qt::Key_Down, 17}, {Qt::Key_Right, 18}};
    for (const auto& move : moves) {
        // The key goes to whatever has the focus, so each move starts where the one before ended.
        QTest::keyClick(QApplication::focusWidget(), move.key);
        EXPECT_EQ(QApplication::focusWidget(), cell(move.day)) << move.day;
    }
    // Enter and Space open the day; Escape and Enter close it.
    for (const auto& [open, close] : {std::pair{Qt::Key_Return, Qt::Key_Escape},
                                      {Qt::Key_Space, Qt::Key_Enter},
                                      {Qt::Key_Enter, Qt::Key_Return}}) {
        QTest::keyClick(cell(18), open);
        QWidget* dialog = open_day_dialog();
        ASSERT_NE(dialog, nullptr) << open;
        EXPECT_EQ(dialog->windowTitle(), "Zadaci za 18.3.2026");
        // focusWidget() is null when no child of the dialog holds the focus; the key then goes to
        // the dialog itself.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, close);
        EXPECT_EQ(open_day_dialog(), nullptr) << close;
    }
}

TEST_F(Calendar, TheMonthButtonsStayPutAndF5KeepsTheMonth) {
    settle();
    auto* next = find<QPushButton>("next_month_button");
    // Measured relative to the window, so the window's own place on the screen does not matter.
    const QPoint place = next->mapTo(h->window, QPoint(0, 0));
    // Twelve clicks show every month name and every number of week rows that a year brings, either
    // of which could shift the button.
    for (int click = 0; click < 12; ++click) {
        QTest::mouseClick(next, Qt::LeftButton);
        settle();
        EXPECT_EQ(next->mapTo(h->window, QPoint(0, 0)), place) << label().toStdString();
    }
    EXPECT_EQ(label(), "Mart 2027");
    go_to(2025, 12);
    QTest::keyClick(h->window, Qt::Key_F5);
    EXPECT_EQ(label(), "Decembar 2025");
}

TEST_F(Calendar, TheDayDialogShowsEveryColumn) {
    for (int n = 0; n < 3; ++n)
        db().add_task({.title = "zadatak " + std::to_string(n), .due_date = "2026-03-12"});
    app().show_view(View::calendar);
    QWidget* dialog = open_day(12);
    ASSERT_NE(dialog, nullptr);
    settle();
    auto* table = dialog->findChild<QTreeView*>("day_table");
    QHeaderView* header = table->header();
    for (int c = 0; c < header->count(); ++c) {
        // The right edge of each column must lie inside the viewport, so nothing needs scrolling
        // sideways. The minimum width below keeps columns from passing by being squeezed.
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), table->viewport()->width())
            << c;
        EXPECT_GE(header->sectionSize(c), 100) << c;
    }
    dialog->close();
}

}  // namespace
}  // namespace lumiro
