#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>

#include "core/settings/settings_file.h"
#include "gui/common/dialog_context.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace lumiro {

// What the file dialogs of the calendar export and import offer.
inline constexpr const char* kCalendarFileFilter = "iCalendar (*.ics);;All files (*)";

// "Export calendar (.ics)": events for calendars or to-dos for task programs,
// the open and overdue tasks or all of them, the reminder before each, and
// whether the file is kept up to date after every change.
class CalendarExportDialog : public QWidget {
    Q_OBJECT

public:
    // Writes the calendar the settings describe to the path, replacing the
    // file in one step; returns how many tasks it holds; throws the reason.
    using Writer = std::function<std::size_t(const CalendarSettings&, const std::string& path)>;

    CalendarExportDialog(const DialogContext& context, const CalendarSettings& current, Writer writer,
                         QWidget* parent);

    // The choices as the dialog shows them; the path is the live file's.
    CalendarSettings chosen() const;
    void export_calendar();

signals:
    // The file was written and the choices stored; the window has closed.
    void exported(const lumiro::CalendarSettings& settings);

private:
    void build();

    DialogContext context_;
    CalendarSettings current_;
    Writer writer_;
    QPointer<QRadioButton> events_;
    QPointer<QRadioButton> todos_;
    QPointer<QRadioButton> open_only_;
    QPointer<QRadioButton> all_tasks_;
    QPointer<QSpinBox> alarm_days_;
    QPointer<QCheckBox> live_;
};

}  // namespace lumiro
