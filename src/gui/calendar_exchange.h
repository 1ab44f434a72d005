#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/settings_file.h"
#include "gui/calendar_import_dialog.h"
#include "gui/dialog_context.h"
#include "gui/live_calendar_file.h"

class QWidget;

namespace lumiro {

// Writes the calendar the settings describe to `path`, replacing the file in
// one step; returns how many tasks it holds. Safe on any thread.
std::size_t write_calendar_file(const Database& db, const CalendarSettings& settings,
                                const std::string& path);

// A calendar file read and sorted against the tasks here, for the preview,
// with what imports it. Throws when the file cannot be read as a calendar.
struct CalendarImportPlan {
    std::vector<CalendarImportRow> rows;
    CalendarImportDialog::Apply apply;
};
CalendarImportPlan plan_calendar_import(Database& db, const std::string& path, const Localization& loc);

// The settings' calendar buttons and the calendar file kept up to date:
// opens the export dialog and the import preview, and reports the file's
// failures for the status area.
class CalendarExchange : public QObject {
    Q_OBJECT

public:
    CalendarExchange(const DialogContext& context, AppLogger& logger, QWidget* window);

    void show_export_dialog();
    void import_calendar();
    LiveCalendarFile& live_file() { return *live_; }
    // Writes the calendar file now if a change is still waiting.
    void flush() { live_->flush(); }

signals:
    // A line for the window's status area; empty when the last one no longer holds.
    void status(const QString& text);

private:
    // The saved settings, with the calendar file off when its path does not
    // pass the check for a path we did not choose in this run.
    CalendarSettings checked_saved_settings();

    DialogContext context_;
    AppLogger& logger_;
    QPointer<QWidget> window_;
    LiveCalendarFile* live_;
    std::string refused_path_;
};

}  // namespace lumiro
