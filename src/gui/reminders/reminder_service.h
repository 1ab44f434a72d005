#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/reminders/desktop_notifier.h"
#include "gui/reminders/reminder_clock.h"

namespace lumiro {

// Which tasks "Open" shows: the overdue ones, or the open ones of the
// nearest date range that holds what the reminder named.
enum class ReminderFocus { overdue, today, week, month };

// One notification that lists what is due, sent when the reminder clock
// says so: the count in the summary, the first five titles in the body.
// Tasks announced are stamped, so the same day never announces them twice.
// On a new day the overdue refresh runs first, so the counts are true.
class ReminderService : public QObject {
    Q_OBJECT

public:
    ReminderService(Database& db, const Localization& loc, AppLogger& logger, DesktopNotifier& notifier,
                    ReminderClock& clock, QObject* parent = nullptr);

    // Shows a reminder where no notification service is on the bus; false
    // when it could not be shown either. Without one, nothing is shown then.
    using Fallback = std::function<bool(const QString& summary, const QString& body)>;
    void set_fallback(Fallback fallback) { fallback_ = std::move(fallback); }

    void set_settings(const ReminderSettings& settings);
    const ReminderSettings& settings() const { return settings_; }
    // Works out who to remind and says so; returns how many tasks were
    // announced. Tasks are stamped as reminded only once the reminder was shown.
    std::size_t remind();
    // What "Open" shows for a list.
    static ReminderFocus focus_of(const ReminderList& list, const std::string& today);

    // The summary and body for a list, in the user's language.
    QString summary(const ReminderList& list) const;
    QString body(const ReminderList& list) const;

signals:
    // "Open" was chosen on the latest reminder.
    void open_requested(lumiro::ReminderFocus focus);
    // A new day's refresh changed statuses.
    void day_started();

private:
    Database& db_;
    const Localization& loc_;
    AppLogger& logger_;
    DesktopNotifier& notifier_;
    ReminderSettings settings_;
    ReminderFocus focus_ = ReminderFocus::overdue;
    Fallback fallback_;
};

}  // namespace lumiro
