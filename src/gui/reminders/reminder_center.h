#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/reminders/desktop_notifier.h"
#include "gui/reminders/reminder_clock.h"
#include "gui/reminders/reminder_service.h"
#include "gui/reminders/reminder_tray.h"

namespace lumiro {

// Where the reminders go and what tells the time; the tests put a private
// bus, a pinned clock and a tray of their choosing here.
struct ReminderSetup {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ReminderClock::Now now = nullptr;
    // Whether the desktop shows tray icons; unset asks the desktop.
    std::optional<bool> tray_available = std::nullopt;
};

// The reminders of a running window: the clock that says when, the
// notification that says what, the tray icon with the overdue count, and
// the fallback to the tray's own message where the desktop has no
// notification service. The frame decides what "Open", "New task" and
// "Quit" do.
class ReminderCenter : public QObject {
    Q_OBJECT

public:
    ReminderCenter(Database& db, const Localization& loc, AppLogger& logger, ReminderSetup setup,
                   const ReminderSettings& settings, QObject* parent = nullptr);
    ~ReminderCenter() override;

    // The first reminder, then one look at the clock each minute.
    void start();
    // New settings take effect at once: a later daily time still reminds today.
    void apply(const ReminderSettings& settings);
    const ReminderSettings& settings() const { return service_->settings(); }
    // Reads the overdue count for the tray now.
    void refresh_overdue();

    ReminderTray& tray() { return *tray_; }
    ReminderClock& clock() { return *clock_; }
    ReminderService& service() { return *service_; }
    DesktopNotifier& notifier() { return *notifier_; }

signals:
    void open_requested(lumiro::ReminderFocus focus);
    void new_task_requested();
    void quit_requested();

private:
    Database& db_;
    AppLogger& logger_;
    std::unique_ptr<ReminderClock> clock_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<ReminderService> service_;
    std::unique_ptr<ReminderTray> tray_;
    // Many writes in a row read the count once.
    QTimer overdue_pause_;
};

}  // namespace lumiro
