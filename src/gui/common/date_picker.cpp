/*
 * Opens a month calendar next to a date entry and writes the chosen day back into it. The button
 * reads the entry's text to pick the starting day, places the popup within the screen, and
 * choose() fills the entry and closes the popup. Entry and popup are held by guarded pointers,
 * since either can be destroyed while the button lives.
 */
#include "gui/common/date_picker.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <string>

#include "core/base/clock.h"
#include "core/store/database.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

QDate to_qdate(const Date& date) {
    return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                 static_cast<int>(static_cast<unsigned>(date.day())));
}

// The date the entry holds in any form the store reads, else today.
QDate start_date(const QLineEdit* entry) {
    try {
        const std::string text = entry->text().trimmed().toStdString();
        // Text that parses to no date, like text that throws, falls through to today.
        if (const auto typed = Database::parse_date(std::string_view(text))) return to_qdate(*typed);
    } catch (const std::exception&) {
        // Half-typed or unreadable text: the calendar opens on today.
    }
    return to_qdate(clock::today());
}

}  // namespace

QLocale locale_for_language(const std::string& code) {
    if (code == "sr") return QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia);
    if (code == "de") return QLocale(QLocale::German, QLocale::Germany);
    if (code == "es") return QLocale(QLocale::Spanish, QLocale::Spain);
    if (code == "zh") return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // Any other code, an empty one included, gets British English.
    return QLocale(QLocale::English, QLocale::UnitedKingdom);
}

DatePickerButton::DatePickerButton(QLineEdit* entry, const QLocale& locale, QWidget* parent)
    : QToolButton(parent), entry_(entry), locale_(locale) {
    setText(QStringLiteral("📅"));
    setFont(theme::arial(12));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(entry->sizeHint().height());
    connect(this, &QToolButton::clicked, this, &DatePickerButton::open_popup);
}

QCalendarWidget* DatePickerButton::popup() const {
    return popup_;
}

void DatePickerButton::open_popup() {
    if (!entry_) return;
    // Closing also schedules deletion through WA_DeleteOnClose, so at most one calendar stays open
    // per button.
    if (popup_) popup_->close();
    // A child of this button, so the popup works inside a modal dialog.
    auto* calendar = new QCalendarWidget(this);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setObjectName(QStringLiteral("date_popup"));
    calendar->setLocale(locale_);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(start_date(entry_));
    // A click emits clicked, while Enter or a double click emits activated; both are needed for
    // mouse and keyboard.
    connect(calendar, &QCalendarWidget::clicked, this, &DatePickerButton::choose);
    connect(calendar, &QCalendarWidget::activated, this, &DatePickerButton::choose);
    popup_ = calendar;

    // Roomier than its own minimum, for easier clicking.
    calendar->resize(calendar->sizeHint().expandedTo(QSize(300, 220)));
    // Under the entry, kept on the screen.
    QPoint position = entry_->mapToGlobal(QPoint(0, entry_->height()));
    if (const QScreen* screen = entry_->screen()) {
        const QRect area = screen->availableGeometry();
        // Flips above the entry when there is no room below: with an entry from y 980 to 1010, a
        // calendar 220 high and a screen bottom of 1079, 1230 is too low, so it goes to 760.
        if (position.y() + calendar->height() > area.bottom())
            position.setY(entry_->mapToGlobal(QPoint(0, 0)).y() - calendar->height());
        // On a screen from 0 to 1919, a calendar 300 wide wanted at 1800 moves to 1619. The inner
        // max keeps the upper bound from falling below the lower one, which std::clamp requires,
        // when the calendar is wider than the screen.
        position.setX(
            std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - calendar->width())));
    }
    calendar->move(position);
    calendar->show();
    calendar->setFocus(Qt::PopupFocusReason);
}

void DatePickerButton::choose(const QDate& date) {
    if (!date.isValid()) return;
    if (entry_) {
        // setText emits textChanged but not textEdited, so listeners for typing alone do not hear
        // of the choice.
        entry_->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
        entry_->setFocus(Qt::OtherFocusReason);
    }
    if (popup_) popup_->close();
}

}  // namespace lumiro
