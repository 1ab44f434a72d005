/*
 * Builds the clock, notifier, service and tray, and connects them into one reminder system. The
 * clock triggers the service, which tries the notifier first and the tray's message second;
 * requests from either side leave through this object's signals. Changes to tasks in the database
 * also lead, after a short pause, to a new overdue count on the tray. Nothing is announced before
 * start() or a call to apply() that switches reminders on.
 */
#include "gui/reminders/reminder_center.h"

#include <QSystemTrayIcon>

namespace lumiro {

namespace {

// Text that does not parse gives an invalid QTime; the clock then skips the daily reminder but
// still fires at start and on a new day.
QTime daily_time_of(const ReminderSettings& settings) {
    return QTime::fromString(QString::fromStdString(settings.daily_time), QStringLiteral("HH:mm"));
}

}  // namespace

ReminderCenter::ReminderCenter(Database& db, const Localization& loc, AppLogger& logger, ReminderSetup setup,
                               const ReminderSettings& settings, QObject* parent)
    : QObject(parent), db_(db), logger_(logger) {
    clock_ = std::make_unique<ReminderClock>(daily_time_of(settings), std::move(setup.now));
    notifier_ = std::make_unique<DesktopNotifier>(setup.bus);
    service_ = std::make_unique<ReminderService>(db, loc, logger, *notifier_, *clock_);
    // Set before start(), whose first due signal makes the service read these settings at once.
    service_->set_settings(settings);
    tray_ = std::make_unique<ReminderTray>(
        loc, setup.tray_available.value_or(QSystemTrayIcon::isSystemTrayAvailable()));

    connect(service_.get(), &ReminderService::open_requested, this, &ReminderCenter::open_requested);
    // The result matters: the service stamps the tasks only when this returns true.
    service_->set_fallback(
        [this](const QString& summary, const QString& body) { return tray_->show_message(summary, body); });
    connect(tray_.get(), &ReminderTray::open_requested, this,
            [this] { emit open_requested(ReminderFocus::overdue); });
    connect(tray_.get(), &ReminderTray::new_task_requested, this, &ReminderCenter::new_task_requested);
    connect(tray_.get(), &ReminderTray::quit_requested, this, &ReminderCenter::quit_requested);

    overdue_pause_.setSingleShot(true);
    overdue_pause_.setInterval(300);
    // Each task change restarts the pause, so writes at 0, 100 and 200 ms lead to one read at
    // about 500 ms.
    connect(&overdue_pause_, &QTimer::timeout, this, &ReminderCenter::refresh_overdue);
    if (tray_->available()) {
        connect(&db_.events(), &StoreEvents::changed, this, [this](DataKinds kinds) {
            if (kinds & DataKind::tasks) overdue_pause_.start();
        });
    }
}

// Members are destroyed in reverse order, which would take the tray first; the explicit reset
// removes the service, whose fallback uses tray_, ahead of it.
ReminderCenter::~ReminderCenter() {
    // The service listens to the notifier and the clock; it goes before them.
    service_.reset();
}

void ReminderCenter::start() {
    refresh_overdue();
    clock_->start();
}

void ReminderCenter::apply(const ReminderSettings& settings) {
    // Must be read before set_settings() overwrites the old value.
    const bool switched_on = settings.enabled && !service_->settings().enabled;
    service_->set_settings(settings);
    // With 09:00 already passed, a change at 14:00 to 18:00 clears the clock's done mark, so it
    // fires again at 18:00.
    clock_->set_daily_time(daily_time_of(settings));
    // Switched on again, what is due now is named now, not at tomorrow's time.
    if (switched_on) service_->remind();
}

void ReminderCenter::refresh_overdue() {
    if (!tray_->available()) return;
    try {
        // Counted as the dashboard counts them.
        tray_->set_overdue(db_.get_dashboard_stats().overdue);
    } catch (const std::exception& failure) {
        logger_.warning(std::string("The overdue count for the tray could not be read: ") + failure.what());
    }
}

}  // namespace lumiro
