/*
 * Tests the calendar that opens beside the due date entry of the new-task dialog. Text in the
 * entry decides which day the calendar opens on, and a day chosen by mouse or keyboard is written
 * back as an ISO date, which the save button then stores. The tests follow that path through real
 * clicks and keys, and also check that closing the calendar leaves the dialog open. An empty entry
 * stands for 2026-03-10, the day the tests run on.
 */
#include "gui/common/date_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QTableView>
#include <utility>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;
using testing::part;
using testing::press;
using testing::type_into;

class DatePicker : public DialogTest {
protected:
    // Returns null when no dialog appeared, so callers assert on the result. The check in here is
    // an EXPECT because gtest's ASSERT macros only work in functions that return void.
    QWidget* open_new() {
        h.app->show_new_task_dialog();
        QWidget* dialog = open_dialog("task_dialog");
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
    static QLineEdit* entry(QWidget* dialog) { return part<QLineEdit>(dialog, "due_date_entry"); }
    // Opens the calendar with the button beside the entry.
    static QCalendarWidget* open_popup(QWidget* dialog) {
        QTest::mouseClick(part<QWidget>(dialog, "due_date_button"), Qt::LeftButton);
        // The cast gives null when no popup is open or when the popup is something other than a
        // calendar.
        auto* popup = qobject_cast<QCalendarWidget*>(QApplication::activePopupWidget());
        EXPECT_NE(popup, nullptr);
        return popup;
    }
    // The grid of days inside the calendar.
    static QTableView* grid(QCalendarWidget* popup) {
        // Qt gives its inner day table this object name; QCalendarWidget has no public accessor
        // for it.
        return popup->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    }
    // Finds the first cell with the given text, row by row, skipping the heading in row 0, and
    // returns an invalid index if there is none. The grid also shows days of the neighbouring
    // months, so only numbers from the middle of a month are unambiguous: in April 2026, which
    // begins on a Wednesday, "30" would find 30 March.
    static QModelIndex cell(QTableView* days, const QString& text) {
        for (int row = 0; row < days->model()->rowCount(); ++row)
            for (int column = 0; column < days->model()->columnCount(); ++column) {
                const QModelIndex index = days->model()->index(row, column);
                if (row > 0 && index.data().toString() == text) return index;
            }
        return {};
    }
};

TEST_F(DatePicker, OpensOnTheEntrysDateInAnyAcceptedFormElseOnTodayWithMondayFirst) {
    // Slashed and dotted dates put the day first, so 05/04/2026 is 5 April, and spaces around the
    // date are ignored. An impossible date such as 30 February, or an unfinished one, falls back
    // to today.
    const struct {
        const char* typed;
        QDate shown;
    } cases[] = {
        {"", QDate(2026, 3, 10)},          {"2026-04-05", QDate(2026, 4, 5)},
        {" 5.4.2026 ", QDate(2026, 4, 5)}, {"05/04/2026", QDate(2026, 4, 5)},
        {"2026/4/5", QDate(2026, 4, 5)},   {"30.02.2026", QDate(2026, 3, 10)},
        {"2026-04-", QDate(2026, 3, 10)},
    };
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    for (const auto& c : cases) {
        entry(dialog)->setText(c.typed);
        QCalendarWidget* popup = open_popup(dialog);
        ASSERT_NE(popup, nullptr) << c.typed;
        EXPECT_EQ(popup->selectedDate(), c.shown) << c.typed;
        EXPECT_EQ(popup->firstDayOfWeek(), Qt::Monday);
        // The heading row of the grid begins with Monday's name.
        EXPECT_EQ(grid(popup)->model()->index(0, 0).data().toString(),
                  popup->locale().dayName(1, QLocale::ShortFormat));
        QTest::keyClick(grid(popup), Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.typed;
        // Escape closes only the calendar and writes nothing.
        EXPECT_EQ(entry(dialog)->text(), c.typed);
        EXPECT_EQ(open_dialog("task_dialog"), dialog);
    }
}

TEST_F(DatePicker, TheButtonsTipIsTheDueDateCaptionWithoutItsColon) {
    for (const auto& [language, tip] :
         {std::pair{"sr", "Rok (YYYY-MM-DD)"}, std::pair{"de", "Fälligkeitsdatum (JJJJ-MM-TT)"},
          std::pair{"zh", "截止日期（YYYY-MM-DD）"}}) {
        // The language is set before the dialog is opened, so the tip is read from a dialog built
        // in that language.
        h.probe().loc().set_language(language);
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr) << language;
        EXPECT_EQ(part<QWidget>(dialog, "due_date_button")->toolTip().toStdString(), tip) << language;
        press(dialog, "cancel_button");
        settle();
    }
}

TEST_F(DatePicker, AClickedOrEnteredDayIsWrittenAsIsoDateAndSaved) {
    QWidget* dialog = open_new();
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Servis kotla");
    // Puts the calendar on April 2026, so that clicking "20" has to give 2026-04-20.
    entry(dialog)->setText("5.4.2026");

    QCalendarWidget* popup = open_popup(dialog);
    ASSERT_NE(popup, nullptr);
    QTableView* days = grid(popup);
    const QModelIndex twentieth = cell(days, "20");
    ASSERT_TRUE(twentieth.isValid());
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(twentieth).center());
    EXPECT_EQ(entry(dialog)->text(), "2026-04-20");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // By keyboard: a day to the right, then Enter.
    popup = open_popup(dialog);
    ASSERT_NE(popup, nullptr);
    // The date just written is read back when the calendar opens again, so the arrow key starts
    // from the 20th.
    EXPECT_EQ(popup->selectedDate(), QDate(2026, 4, 20));
    QTest::keyClick(grid(popup), Qt::Key_Right);
    QTest::keyClick(grid(popup), Qt::Key_Return);
    EXPECT_EQ(entry(dialog)->text(), "2026-04-21");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The Enter that chose the day did not reach the dialog.
    EXPECT_EQ(open_dialog("task_dialog"), dialog);
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();

    press(dialog, "save_button");
    EXPECT_EQ(rows("SELECT title, due_date FROM tasks"), std::vector<std::string>{"Servis kotla|2026-04-21"});
}

TEST_F(DatePicker, DatesTypedByHandInEveryAcceptedFormAreStillSaved) {
    for (const char* typed : {"2026-04-05", "5.4.2026", "05/04/2026", "2026/4/5"}) {
        QWidget* dialog = open_new();
        ASSERT_NE(dialog, nullptr);
        type_into(dialog, "title_entry", typed);
        // A day picked first and then typed over: what is typed counts.
        QCalendarWidget* popup = open_popup(dialog);
        ASSERT_NE(popup, nullptr);
        // The entry is still empty here, so Enter accepts today's date.
        QTest::keyClick(grid(popup), Qt::Key_Return);
        EXPECT_EQ(entry(dialog)->text(), "2026-03-10");
        type_into(dialog, "due_date_entry", typed);
        EXPECT_EQ(entry(dialog)->text(), typed);
        press(dialog, "save_button");
        // A refused date would leave the dialog open, with the reason among the shown texts.
        EXPECT_EQ(open_dialog("task_dialog"), nullptr) << typed << "\n" << shown_texts().toStdString();
        settle();
    }
    // One distinct date shows that the four forms were stored alike, and the count shows that none
    // of the four tasks was lost.
    EXPECT_EQ(rows("SELECT DISTINCT due_date FROM tasks"), std::vector<std::string>{"2026-04-05"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 4);
}

}  // namespace
}  // namespace lumiro
