/*
 * Shows one month as a grid of day cells, with a count on the days that have tasks, and opens a
 * window listing a day's tasks on request. The shown month lives in year_ and month_; the month
 * buttons change them and then call refresh, which throws the old cells away, reads the month's
 * tasks in one query and builds new cells. A cell calls back to open its list, or with a step in
 * days to move the focus. Cells are found again by object name, and tab_day_ remembers which of
 * them the Tab key reaches.
 */
#include "gui/calendar/calendar_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <chrono>

#include "core/base/clock.h"
#include "gui/common/error_panel.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/tasks/task_table_model.h"

namespace lumiro {
namespace {

// Indexed with month_ - 1, so the order is fixed and month_ has to stay within 1 to 12.
constexpr std::array<const char*, 12> kMonthKeys = {"month_january", "month_february", "month_march",
                                                    "month_april",   "month_may",      "month_june",
                                                    "month_july",    "month_august",   "month_september",
                                                    "month_october", "month_november", "month_december"};
// Monday comes first because the index is the grid column, and refresh derives the column of the
// 1st from the ISO weekday, which also starts on Monday.
constexpr std::array<const char*, 7> kDayKeys = {
    "day_monday", "day_tuesday", "day_wednesday", "day_thursday", "day_friday", "day_saturday", "day_sunday"};

// A day of the grid; a double-click on it or on anything in it opens its
// tasks, and so do Enter and Space when it has the focus. The arrow keys
// move the focus to the neighbouring day through `on_move`.
class DayCell : public QFrame {
public:
    DayCell(QWidget* parent, std::function<void()> on_open, std::function<void(int)> on_move)
        : QFrame(parent), on_open_(std::move(on_open)), on_move_(std::move(on_move)) {
        // Only one day at a time is on the Tab chain: Tab enters the month
        // and leaves it again, the arrows go from day to day.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            on_open_();
            event->accept();
            return;
        }
        // Other buttons keep the default handling. The labels inside a cell do not take mouse
        // events, so a double-click on the number or the badge arrives here too.
        QFrame::mouseDoubleClickEvent(event);
    }
    // Handled keys return without the base call, which leaves the event accepted. The base class
    // ignores the rest, so they travel on to the parent widget.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                on_open_();
                return;
            case Qt::Key_Left:
                on_move_(-1);
                return;
            case Qt::Key_Right:
                on_move_(1);
                return;
            case Qt::Key_Up:
                // A row of the grid is a week, so up and down are steps of seven days.
                on_move_(-7);
                return;
            case Qt::Key_Down:
                on_move_(7);
                return;
            default:
                QFrame::keyPressEvent(event);
        }
    }
    // The tint and the thicker frame are what show the keyboard user where the focus is.
    // focusOutEvent has to put back the same white and width of 1 that refresh gives a new cell.
    void focusInEvent(QFocusEvent* event) override {
        paint(QColor(0xd8, 0xf3, 0xf1));
        setLineWidth(2);
        QFrame::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        paint(Qt::white);
        setLineWidth(1);
        QFrame::focusOutEvent(event);
    }

private:
    // Changes the Window role alone and keeps the rest of the palette. The colour shows because
    // refresh turns on autoFillBackground for the cell.
    void paint(const QColor& colour) {
        QPalette shade = palette();
        shade.setColor(QPalette::Window, colour);
        setPalette(shade);
    }

    std::function<void()> on_open_;
    std::function<void(int)> on_move_;
};

// A list to look at: Escape or Enter puts it away again, wherever the focus
// is in it (the table passes both keys on).
class DayDialog : public QWidget {
public:
    // Qt::Window makes it a window of its own although it has a parent; the parent still owns it
    // and destroys it if it goes first.
    explicit DayDialog(QWidget* parent) : QWidget(parent, Qt::Window) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
            event->key() == Qt::Key_Enter) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// The day of a due date written exactly as "YYYY-MM-DD" in the given month;
// any other form belongs to no day.
int day_in_month(const std::string& text, int year, int month) {
    // Returns 0 for "no day", which no real day uses. "2027-1-5" has 8 characters and stops here,
    // while "2027-01-05" goes on and gives 5 for January 2027.
    if (text.size() != 10) return 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 4 || i == 7;
        if (hyphen ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return 0;
    }
    // The right shape is not yet a date: "2027-13-45" gets through the loop above. The parsed
    // result is therefore tested before its year and month are compared.
    const auto date = read_iso_date(text);
    if (!date || static_cast<int>(date->year()) != year ||
        static_cast<int>(static_cast<unsigned>(date->month())) != month) {
        return 0;
    }
    return static_cast<int>(static_cast<unsigned>(date->day()));
}

}  // namespace

// Builds the title, the month buttons, the grid and the error panel, then fills the grid for
// today's month. refresh uses the label, the grid and the panel, so it has to come last.
CalendarView::CalendarView(const DialogContext& context, std::shared_ptr<AppLogger> logger, QWidget* parent)
    : QWidget(parent), context_(context), logger_(std::move(logger)) {
    QWidget* view = this;
    view->setObjectName(QStringLiteral("calendar_view"));
    view->setStyleSheet(QStringLiteral("QWidget#calendar_view { background-color: white; }"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(context_.tq("calendar_title"), view);
    header->setFont(theme::arial(24, true));
    layout->addWidget(theme::padded(header, 20, 20, 20, 20));

    auto* area = new QWidget(view);
    auto* area_layout = new QVBoxLayout(area);
    area_layout->setContentsMargins(20, 10, 20, 10);
    area_layout->setSpacing(0);

    auto* navigation = new QWidget(area);
    auto* navigation_layout = new QHBoxLayout(navigation);
    navigation_layout->setContentsMargins(0, 10, 0, 10);
    navigation_layout->setSpacing(0);
    auto* previous = new QPushButton(QStringLiteral("◀"), navigation);
    previous->setObjectName(QStringLiteral("prev_month_button"));
    previous->setAccessibleName(context_.tq("a11y_prev_month"));
    auto* next = new QPushButton(QStringLiteral("▶"), navigation);
    next->setObjectName(QStringLiteral("next_month_button"));
    next->setAccessibleName(context_.tq("a11y_next_month"));
    previous->setFont(theme::plain_symbols(10));
    next->setFont(theme::plain_symbols(10));
    month_label_ = new QLabel(navigation);
    month_label_->setObjectName(QStringLiteral("month_label"));
    month_label_->setFont(theme::arial(16, true));
    // As wide as the widest month of the language, so the ▶ button stays
    // under the pointer however many times it is clicked.
    int widest = 0;
    // Measured with the label's own font, so this must follow setFont. The " 0000" added to each
    // name keeps room for the space and a four-digit year.
    const QFontMetrics month_metrics(month_label_->font());
    for (const char* key : kMonthKeys)
        widest =
            std::max(widest, month_metrics.horizontalAdvance(context_.tq(key) + QStringLiteral(" 0000")));
    month_label_->setFixedWidth(widest + 4);
    month_label_->setAlignment(Qt::AlignCenter);
    navigation_layout->addWidget(previous);
    navigation_layout->addSpacing(5 + 20);
    navigation_layout->addWidget(month_label_);
    navigation_layout->addSpacing(20 + 5);
    navigation_layout->addWidget(next);
    navigation_layout->addStretch(1);
    connect(previous, &QPushButton::clicked, this, [this] { prev_month(); });
    connect(next, &QPushButton::clicked, this, [this] { next_month(); });
    area_layout->addWidget(navigation);

    grid_ = new QWidget(area);
    grid_->setObjectName(QStringLiteral("calendar_grid"));
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    // The grid and the error panel have the same stretch in the same layout; with one of them
    // hidden, the other gets all the height below the buttons.
    area_layout->addWidget(grid_, 1);
    // The month buttons stay with it, so another month can still be tried.
    error_panel_ =
        new ErrorPanel(context_.tq("msg_view_unreadable"), context_.tq("msg_view_unreadable_hint"), area);
    error_panel_->hide();
    area_layout->addWidget(error_panel_, 1);
    layout->addWidget(area, 1);

    const Date today = clock::today();
    year_ = static_cast<int>(today.year());
    month_ = static_cast<int>(static_cast<unsigned>(today.month()));
    refresh();
}

// Wraps before refresh reads month_: from January 2027 it goes to month 12 of 2026, so the index
// into kMonthKeys stays valid.
void CalendarView::prev_month() {
    if (month_ == 1) {
        month_ = 12;
        --year_;
    } else {
        --month_;
    }
    refresh();
}

// The mirror of prev_month: December 2026 becomes month 1 of 2027.
void CalendarView::next_month() {
    if (month_ == 12) {
        month_ = 1;
        ++year_;
    } else {
        ++month_;
    }
    refresh();
}

// Rebuilds everything in the grid from year_ and month_. The headings are made before the read and
// the cells after it, so a failed read leaves a grid without days.
void CalendarView::refresh() {
    auto* grid = static_cast<QGridLayout*>(grid_->layout());
    // takeAt only takes the item out of the layout, so the widget and the item are both deleted by
    // hand. Deleting at once, not later, means no old "day_5" is left for day_cell to find beside
    // the new one. It also means refresh must not be called from within a cell's own event
    // handler, which would destroy the cell while it runs.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A QGridLayout does not drop rows once it has had them. Without this reset, a five-week month
    // shown after a six-week one would keep an empty, stretched sixth row.
    for (int row = 0; row < grid->rowCount(); ++row) grid->setRowStretch(row, 0);
    // Set before the cells are built, since their accessible names are put together from this
    // text.
    month_label_->setText(context_.tq(kMonthKeys[static_cast<std::size_t>(month_ - 1)]) + QLatin1Char(' ') +
                          QString::number(year_));

    for (int column = 0; column < 7; ++column) {
        auto* heading = new QLabel(context_.tq(kDayKeys[static_cast<std::size_t>(column)]), grid_);
        heading->setFont(theme::arial(10, true));
        heading->setAlignment(Qt::AlignCenter);
        heading->setStyleSheet(QStringLiteral("QLabel { background-color: #e0e0e0; }"));
        const QFontMetrics metrics(heading->font());
        // At least twelve digits wide, which also sets the least width of the whole column of days
        // below.
        heading->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 12);
        heading->setFixedHeight(metrics.lineSpacing() * 2 + 4);
        grid->addWidget(heading, 0, column);
        grid->setColumnStretch(column, 1);
    }

    namespace chrono = std::chrono;
    const chrono::year_month shown{chrono::year{year_}, chrono::month{static_cast<unsigned>(month_)}};
    // The calendar type works out the length of the month, leap years included: 29 for February
    // 2028, 28 for February 2027.
    const int days =
        static_cast<int>(static_cast<unsigned>(chrono::year_month_day_last{shown / chrono::last}.day()));
    // iso_encoding counts Monday as 1 and Sunday as 7, so subtracting 1 gives the column. 1
    // January 2027 is a Friday: 5 - 1 = 4, the fifth column.
    const int first_column =
        static_cast<int>(chrono::weekday{chrono::sys_days{shown / 1}}.iso_encoding()) - 1;

    // One pass over the month's tasks, however many there are.
    std::vector<std::vector<TaskRow>> by_day(static_cast<std::size_t>(days) + 1);
    try {
        // The bounds are zero-padded text in the form of the due dates, such as "2027-01-01" and
        // "2027-01-31". Each takes ten characters and the closing null with a four-digit year.
        char first[16], last_day[16];
        std::snprintf(first, sizeof first, "%04d-%02d-01", year_, month_);
        std::snprintf(last_day, sizeof last_day, "%04d-%02d-%02d", year_, month_, days);
        for (TaskRow& task : context_.db.get_task_rows_due_between(first, last_day)) {
            // A row whose due date is not an exact date of this month gives 0 and is left out of
            // every cell. by_day has one entry more than the month has days, so the day number is
            // the index and entry 0 stays empty.
            const int day = day_in_month(task.due_date, year_, month_);
            if (day > 0) by_day[static_cast<std::size_t>(day)].push_back(std::move(task));
        }
    } catch (const std::exception& failure) {
        // Empty days would claim a month without tasks.
        if (logger_) logger_->error(std::string("A view could not read its data: ") + failure.what());
        // The old cells are gone by now, so day_cell finds nothing until a later refresh succeeds.
        // The months can still be changed, as the return leaves year_ and month_ as they are.
        error_panel_->show_failure(QString::fromUtf8(failure.what()), grid_);
        return;
    }
    error_panel_->give_way_to(grid_);

    int row = 1;
    int column = first_column;
    for (int day = 1; day <= days; ++day) {
        // Copied so that the handler keeps the month its cell was built for, whatever year_ and
        // month_ hold later.
        const int year_shown = year_;
        const int month_shown = month_;
        // The list is moved into a shared constant vector, so copies of the handler share it
        // instead of copying the tasks. The badge and the window opened from the cell therefore
        // agree: both use what this refresh read.
        auto tasks =
            std::make_shared<const std::vector<TaskRow>>(std::move(by_day[static_cast<std::size_t>(day)]));
        // The second callback turns a step into a day number. Left on the 1st asks for day 0,
        // which has no cell, and focus_day then does nothing.
        auto* cell = new DayCell(
            grid_,
            [this, year_shown, month_shown, day, tasks] {
                show_day_tasks(context_, window(), year_shown, month_shown, day, *tasks);
            },
            [this, day](int step) { focus_day(day + step); });
        // day_cell looks the cell up by this name, so the two patterns must stay the same.
        cell->setObjectName(QStringLiteral("day_%1").arg(day));
        cell->setAccessibleName(QStringLiteral("%1 %2").arg(day).arg(month_label_->text()));
        cell->setFrameShape(QFrame::Panel);
        cell->setFrameShadow(QFrame::Raised);
        cell->setLineWidth(1);
        // Needed for the palette colour to be painted, both the white set here and the tint a
        // focused cell gets.
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, Qt::white);
        cell->setPalette(palette);
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(2, 2, 2, 2);
        cell_layout->setSpacing(2);
        auto* number = new QLabel(QString::number(day), cell);
        number->setFont(theme::arial(10, true));
        cell_layout->addWidget(number, 0, Qt::AlignLeft | Qt::AlignTop);
        if (!tasks->empty()) {
            auto* badge = new QLabel(QString::fromStdString(context_.loc.counted(
                                         "calendar_badge", static_cast<std::int64_t>(tasks->size()))),
                                     cell);
            badge->setObjectName(QStringLiteral("badge"));
            badge->setFont(theme::arial(8));
            badge->setStyleSheet(
                QStringLiteral("QLabel { background-color: %1; color: %2; padding: 1px 3px; }")
                    .arg(QLatin1String(theme::kPrimary), QLatin1String(theme::text_on(theme::kPrimary))));
            cell_layout->addWidget(badge, 0, Qt::AlignRight);
        }
        cell_layout->addStretch(1);
        grid->addWidget(cell, row, column);
        // After Sunday the next day starts a new row in the Monday column.
        if (++column == 7) {
            column = 0;
            ++row;
        }
    }
    // When the month ends on a Sunday, row has already moved on to an unused one. February 2027
    // runs from a Monday to a Sunday and ends with row 5, column 0, so 4 rows; March 2027 ends
    // with row 5, column 3, so 5 rows.
    const int rows = column == 0 ? row - 1 : row;
    for (int r = 1; r <= rows; ++r) grid->setRowStretch(r, 1);

    const Date today = clock::today();
    const bool this_month = static_cast<int>(today.year()) == year_ &&
                            static_cast<int>(static_cast<unsigned>(today.month())) == month_;
    // The new cells all start outside the Tab chain, so one has to be put on it or the keyboard
    // could not enter the month.
    set_tab_day(this_month ? static_cast<int>(static_cast<unsigned>(today.day())) : 1);
}

// Gives null for a day such as 0 or 32, and also once the grid is gone. Looking at direct children
// alone keeps the search out of the cells' own labels.
QWidget* CalendarView::day_cell(int day) const {
    return grid_ ? grid_->findChild<QWidget*>(QStringLiteral("day_%1").arg(day), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// Takes the old day off the Tab chain before putting the new one on, so at most one is on it.
// After a month change tab_day_ may name a day the new month lacks, such as 31 in February; the
// lookup then gives null and is skipped. Callers pass a day that has a cell.
void CalendarView::set_tab_day(int day) {
    if (QWidget* previous = day_cell(tab_day_)) previous->setFocusPolicy(Qt::ClickFocus);
    if (QWidget* cell = day_cell(day)) {
        cell->setFocusPolicy(Qt::StrongFocus);
        tab_day_ = day;
    }
}

void CalendarView::focus_day(int day) {
    QWidget* cell = day_cell(day);
    if (!cell) return;  // the arrows stop at the month's first and last day
    // The Tab stop moves along with the focus, so a later Tab leaves the month from this day, and
    // coming back lands on it again.
    set_tab_day(day);
    cell->setFocus(Qt::TabFocusReason);
}

// Shows the list it is given and does not read the database. The window is not modal, so several
// days can be open side by side.
void CalendarView::show_day_tasks(const DialogContext& context, QWidget* window, int year, int month, int day,
                                  const std::vector<TaskRow>& tasks) {
    auto* dialog = new DayDialog(window);
    dialog->setObjectName(QStringLiteral("day_dialog"));
    // No pointer to the window is kept here; closing it by the button, by a key or by its frame is
    // what frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Day, month and year are written without leading zeros, as in "5.1.2027".
    const QString title = context.tq("calendar_tasks_for") + QLatin1Char(' ') +
                          QStringLiteral("%1.%2.%3").arg(day).arg(month).arg(year);
    dialog->setWindowTitle(title);
    theme::fit_to_screen(dialog, QSize(800, 600), QSize());
    dialog->setStyleSheet(QStringLiteral("QWidget#day_dialog { background-color: white; }"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("day_heading"));
    heading->setFont(theme::arial(18, true));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(theme::padded(heading, 0, 15, 0, 15));

    // Stays null on a day without tasks, and is passed on to the tab chain below as it is.
    QTreeView* table = nullptr;
    if (tasks.empty()) {
        auto* empty = new QLabel(context.tq("msg_no_tasks_for_date"), dialog);
        empty->setObjectName(QStringLiteral("no_tasks_label"));
        empty->setFont(theme::arial(12));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
        layout->addWidget(theme::padded(empty, 0, 50, 0, 50));
        layout->addStretch(1);
    } else {
        table = new QTreeView(dialog);
        table->setObjectName(QStringLiteral("day_table"));
        table->setAccessibleName(title);
        theme::style_tree_view(table);
        // The columns, their headings and the widths below are matched by position, so a new
        // column needs an entry in all three lists. The table is the model's parent because
        // setModel does not take ownership.
        auto* model = new TaskTableModel(
            {TaskColumn::marked_title, TaskColumn::category, TaskColumn::priority, TaskColumn::status,
             TaskColumn::due},
            {context.tq("table_name"), context.tq("table_category"), context.tq("table_priority"),
             context.tq("table_status"), context.tq("table_due")},
            {context.tq("label_na"), context.tq("label_yes"), context.tq("label_no")}, table);
        model->set_tasks(tasks);
        table->setModel(model);
        int column = 0;
        // Together 850 pixels, more than the 800 asked for the window, so the first column is
        // named as the one to give way.
        for (int width : {250, 150, 150, 150, 150}) table->setColumnWidth(column++, width);
        theme::let_column_give_way(table, 0);
        layout->addWidget(theme::padded(table, 10, 10, 10, 10), 1);
    }

    auto* close = new QPushButton(context.tq("btn_close"), dialog);
    close->setObjectName(QStringLiteral("close_button"));
    close->setStyleSheet(theme::button_style(theme::kCancel, 12, true, 30, 10));
    connect(close, &QPushButton::clicked, dialog, &QWidget::close);
    auto* button_row = new QHBoxLayout();
    button_row->setContentsMargins(0, 15, 0, 15);
    button_row->addStretch(1);
    button_row->addWidget(close);
    button_row->addStretch(1);
    layout->addLayout(button_row);
    form::tab_chain({table, close});
    // In front of the main window and over its middle, while leaving it usable.
    dialog->winId();
    // The window handle exists only after winId has created the native window. The link to the
    // main window is set before show, so it holds from the first moment the list is visible.
    // `window` may be a child widget, hence window->window(), but it must not be null.
    if (QWindow* handle = dialog->windowHandle())
        handle->setTransientParent(window->window()->windowHandle());
    theme::centre_on(dialog, window);
    dialog->show();
}

}  // namespace lumiro
