#pragma once

#include <QLocale>
#include <QPointer>
#include <QToolButton>
#include <string>

class QCalendarWidget;
class QLineEdit;

namespace lumiro {

// The small button beside a date entry: it opens a month calendar (weeks
// start on Monday) under the entry, and the day chosen there is written into
// the entry as YYYY-MM-DD. The entry itself stays free text.
class DatePickerButton : public QToolButton {
    Q_OBJECT

public:
    DatePickerButton(QLineEdit* entry, const QLocale& locale, QWidget* parent);

    void open_popup();
    // The calendar while it is open.
    QCalendarWidget* popup() const;

private:
    void choose(const QDate& date);

    QPointer<QLineEdit> entry_;
    QPointer<QCalendarWidget> popup_;
    QLocale locale_;
};

// The locale of an interface language code, for month and day names.
QLocale locale_for_language(const std::string& code);

}  // namespace lumiro
