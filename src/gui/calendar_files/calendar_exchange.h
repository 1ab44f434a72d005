#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "gui/calendar_files/calendar_import_dialog.h"
#include "gui/calendar_files/live_calendar_file.h"
#include "gui/common/dialog_context.h"

class QWidget;

namespace lumiro {

// Writes the calendar the settings describe to `path`, replacing the file in
// one step; returns how many tasks it holds. Safe on any thread.
std::size_t write_calendar_file(const Database& db, const CalendarSettings& settings,
                                const std::string& path);

// A calendar file read and sorted against the tasks here, for the preview,
// with what imports it. Throws when the file cannot be read as a calendar,
// and ImportCancelled when `progress` said to stop. Safe on any thread.
struct CalendarImportPlan {
    std::vector<CalendarImportRow> rows;
    CalendarImportDialog::Apply apply;
};
CalendarImportPlan plan_calendar_import(Database& db, const std::string& path, const Localization& loc,
                                        const ImportProgress& progress = {});

// The settings' calendar buttons and the calendar file kept up to date:
// opens the export dialog and the import preview, and reports the file's
// failures for the status area.
class CalendarExchange : public QObject {
    Q_OBJECT

public:
    CalendarExchange(const DialogContext& context, AppLogger& logger, QWidget* window);
    // Stops a calendar read or import under way and waits for it.
    ~CalendarExchange() override;

    void show_export_dialog();
    // Asks for a file, reads its preview on a worker, with progress and
    // Cancel, and opens the preview.
    void import_calendar();
    // What reads the preview; tests put one in that waits for them.
    using Planner = std::function<CalendarImportPlan(Database&, const std::string&, const Localization&,
                                                     const ImportProgress&)>;
    void set_planner(Planner planner) { planner_ = std::move(planner); }
    // No preview is being read.
    bool idle() const { return !reading_; }
    LiveCalendarFile& live_file() { return *live_; }
    // Writes the calendar file now if a change is still waiting.
    void flush() { live_->flush(); }

signals:
    // A line for the window's status area; empty when the last one no longer holds.
    void status(const QString& text);

private:
    void preview_read(const QString& path, const std::shared_ptr<CalendarImportPlan>& plan,
                      const std::string& error, bool cancelled);
    // The saved settings, with the calendar file off when its path does not
    // pass the check for a path we did not choose in this run.
    CalendarSettings checked_saved_settings();

    DialogContext context_;
    AppLogger& logger_;
    QPointer<QWidget> window_;
    LiveCalendarFile* live_;
    Planner planner_ = [](Database& db, const std::string& path, const Localization& loc,
                          const ImportProgress& progress) {
        return plan_calendar_import(db, path, loc, progress);
    };
    QPointer<CalendarImportProgress> reading_;
    QPointer<CalendarImportDialog> dialog_;
    QThreadPool pool_;
    std::string refused_path_;
};

}  // namespace lumiro
