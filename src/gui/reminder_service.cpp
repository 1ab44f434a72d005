/*
 * Turns clock signals into one desktop notification about tasks that are due. The constructor
 * connects the clock and the notifier to this object, so a due signal runs remind(), which reads
 * the list from the database, builds the texts, hands them to the notifier and then stamps the
 * announced tasks. A chosen "Open" or an absent notification service is passed on as a signal.
 * Exceptions from the three database calls are logged and go no further.
 */
#include "gui/reminder_service.h"

#include <QTime>

#include "core/clock.h"

namespace lumiro {

ReminderService::ReminderService(Database& db, const Localization& loc, AppLogger& logger,
                                 DesktopNotifier& notifier, ReminderClock& clock, QObject* parent)
    : QObject(parent), db_(db), loc_(loc), logger_(logger), notifier_(notifier) {
    connect(&clock, &ReminderClock::date_changed, this, [this] {
        try {
            // An exception must not leave a slot, so a failed refresh is logged and day_started is
            // still emitted.
            db_.update_overdue_status();
        } catch (const std::exception& failure) {
            logger_.error(std::string("Overdue refresh on a new day failed: ") + failure.what());
        }
        emit day_started();
    });
    connect(&clock, &ReminderClock::due, this, [this] { remind(); });
    connect(&notifier_, &DesktopNotifier::open_requested, this,
            [this] { emit open_requested(last_had_overdue_); });
    connect(&notifier_, &DesktopNotifier::failed, this, [this](const QString& reason) {
        logger_.warning("The notification service refused the reminder: " + reason.toStdString());
    });
}

void ReminderService::set_settings(const ReminderSettings& settings) {
    settings_ = settings;
}

QString ReminderService::summary(const ReminderList& list) const {
    return QString::fromStdString(loc_.counted("reminder_summary", static_cast<std::int64_t>(list.total())));
}

QString ReminderService::body(const ReminderList& list) const {
    QStringList lines;
    for (const ReminderItem& item : list.items) {
        const char* key = item.when == ReminderItem::When::overdue ? "reminder_line_overdue"
                          : item.when == ReminderItem::When::today ? "reminder_line_today"
                                                                   : "reminder_line_soon";
        lines << QString::fromStdString(loc_.t(key, {{"title", item.title}, {"date", item.due_date}}));
    }
    // The comparison keeps the unsigned subtraction from wrapping; with a total of 8 and 5 items
    // listed, the extra line gets a count of 3.
    if (list.total() > list.items.size()) {
        lines << QString::fromStdString(loc_.t(
            "reminder_more", {{"count", static_cast<std::int64_t>(list.total() - list.items.size())}}));
    }
    return lines.join(QLatin1Char('\n'));
}

std::size_t ReminderService::remind() {
    if (!settings_.enabled) return 0;
    const std::string today = format_date(clock::today());
    ReminderList list;
    try {
        list = db_.get_due_reminders(today, settings_.default_days);
    } catch (const std::exception& failure) {
        logger_.error(std::string("Reminders could not be read: ") + failure.what());
        return 0;
    }
    if (list.total() == 0) return 0;
    // Kept because "Open" arrives after this list is gone, and the handler then has only this flag
    // to pass on.
    last_had_overdue_ = list.overdue > 0;
    const QString text_summary = summary(list);
    const QString text_body = body(list);
    if (!notifier_.notify(text_summary, text_body, QString::fromStdString(loc_.t("reminder_open")))) {
        logger_.info("No notification service on the session bus; the reminder goes to the tray");
        emit fallback_requested(text_summary, text_body);
    }
    // A failed stamp is only logged, since the reminder has already been handed over, and the full
    // total is still returned.
    try {
        db_.mark_reminded(list.ids, today);
    } catch (const std::exception& failure) {
        logger_.error(std::string("Reminded tasks could not be stamped: ") + failure.what());
    }
    return list.total();
}

}  // namespace lumiro
