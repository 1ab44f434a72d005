#pragma once

#include <QObject>
#include <QString>
#include <cstddef>

#include "core/database.h"
#include "core/localization.h"
#include "core/logger.h"
#include "core/settings_file.h"
#include "gui/desktop_notifier.h"
#include "gui/reminder_clock.h"

namespace lumiro {

// One notification that lists what is due, sent when the reminder clock
// says so: the count in the summary, the first five titles in the body.
// Tasks announced are stamped, so the same day never announces them twice.
// On a new day the overdue refresh runs first, so the counts are true.
class ReminderService : public QObject {
    Q_OBJECT

public:
    ReminderService(Database& db, const Localization& loc, AppLogger& logger, DesktopNotifier& notifier,
                    ReminderClock& clock, QObject* parent = nullptr);

    void set_settings(const ReminderSettings& settings);
    const ReminderSettings& settings() const { return settings_; }
    // Works out who to remind and says so; returns how many tasks were announced.
    std::size_t remind();

    // The summary and body for a list, in the user's language.
    QString summary(const ReminderList& list) const;
    QString body(const ReminderList& list) const;

signals:
    // "Open" was chosen: the tasks view, on the overdue tasks when there were any.
    void open_requested(bool overdue);
    // No notification service answers: the tray may show these instead.
    void fallback_requested(const QString& summary, const QString& body);
    // A new day's refresh changed statuses.
    void day_started();

private:
    Database& db_;
    const Localization& loc_;
    AppLogger& logger_;
    DesktopNotifier& notifier_;
    ReminderSettings settings_;
    bool last_had_overdue_ = false;
};

}  // namespace lumiro
