#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/base/logger.h"
#include "core/base/records.h"
#include "gui/common/dialog_context.h"
#include "gui/common/error_panel.h"

namespace lumiro {

// The month calendar: the month's tasks counted on each day, the month
// buttons, and a window with one day's tasks on a double-click or Enter. It owns its
// widgets and the month shown; it opens on today's month.
class CalendarView : public QWidget {
    Q_OBJECT

public:
    CalendarView(const DialogContext& context, std::shared_ptr<AppLogger> logger, QWidget* parent);

    void prev_month();
    void next_month();
    // Reads the shown month's tasks again; a failed read shows why in place of the grid.
    void refresh();
    // A window over `window` listing the day's tasks as they are now.
    static void show_day_tasks(const DialogContext& context, QWidget* window, int year, int month, int day,
                               const std::vector<TaskRow>& tasks);

    int year() const { return year_; }
    int month() const { return month_; }
    QLabel* month_label() const { return month_label_; }
    QWidget* grid() const { return grid_; }
    // The cell of a day of the shown month, nothing for any other day.
    QWidget* day_cell(int day) const;
    // Moves the keyboard focus to a day of the shown month.
    void focus_day(int day);

private:
    void set_tab_day(int day);

    DialogContext context_;
    std::shared_ptr<AppLogger> logger_;
    int year_ = 2000;
    int month_ = 1;
    int tab_day_ = 0;  // the one day the Tab key stops at
    QPointer<QLabel> month_label_;
    QPointer<QWidget> grid_;
    // Stands in for the grid while the month's tasks cannot be read.
    QPointer<ErrorPanel> error_panel_;
};

}  // namespace lumiro
