/*
 * Decides what a reminder says, where it is shown and which tasks view "Open" leads to. A due
 * signal from the clock runs remind(): it reads the list, stores the focus, builds the texts,
 * tries the notifier and then the fallback, and stamps the tasks once one of them has taken the
 * message. The focus is shared state, written by remind() and read when the notifier reports
 * "Open". On a date change the overdue statuses are refreshed before day_started is emitted.
 */
#include "gui/reminders/reminder_service.h"

#include <QTime>
#include <algorithm>
#include <chrono>

#include "core/base/clock.h"

namespace lumiro {

ReminderService::ReminderService(Database& db, const Localization& loc, AppLogger& logger,
                                 DesktopNotifier& notifier, ReminderClock& clock, QObject* parent)
    : QObject(parent), db_(db), loc_(loc), logger_(logger), notifier_(notifier) {
    connect(&clock, &ReminderClock::date_changed, this, [this] {
        // The clock emits date_changed before due, so this refresh comes ahead of the new day's
        // reminder; a failure is logged and does not hold that reminder back.
        try {
            db_.update_overdue_status();
        } catch (const std::exception& failure) {
            logger_.error(std::string("Overdue refresh on a new day failed: ") + failure.what());
        }
        emit day_started();
    });
    connect(&clock, &ReminderClock::due, this, [this] { remind(); });
    connect(&notifier_, &DesktopNotifier::open_requested, this, [this] { emit open_requested(focus_); });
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
    // Adds a closing line for tasks left out of the list: a total of 8 with 5 items gives a count
    // of 3. The check also keeps the unsigned subtraction from wrapping.
    if (list.total() > list.items.size()) {
        lines << QString::fromStdString(loc_.t(
            "reminder_more", {{"count", static_cast<std::int64_t>(list.total() - list.items.size())}}));
    }
    return lines.join(QLatin1Char('\n'));
}

// Picks the narrowest view that covers the announced tasks, with overdue ones taking precedence.
// The count of coming tasks shown relies on today's items standing before them in the list.
ReminderFocus ReminderService::focus_of(const ReminderList& list, const std::string& today) {
    if (list.overdue > 0) return ReminderFocus::overdue;
    if (list.soon == 0) return ReminderFocus::today;
    // The coming ones are listed by date, so the last one shown is the furthest,
    // unless some were left out; those may lie anywhere within their window.
    const std::size_t soon_shown = list.items.size() - std::min(list.items.size(), list.today);
    // With 6 tasks for today and 5 items listed, the capped subtraction above gives 0 coming tasks
    // shown instead of wrapping around.
    const std::optional<Date> first = read_iso_date(today);
    const std::optional<Date> last =
        list.items.empty() ? std::nullopt : read_iso_date(list.items.back().due_date);
    // With 3 for today, 4 coming and 5 items, only 2 coming ones are shown, so the furthest date
    // is unknown and the wider view is used. A date that cannot be read ends here too, which also
    // protects the dereferences below.
    if (soon_shown < list.soon || !first || !last) return ReminderFocus::month;
    const auto days = (std::chrono::sys_days(*last) - std::chrono::sys_days(*first)).count();
    // The seventh day still counts as the week: from 1 May, a last date of 8 May gives week and 9
    // May gives month.
    return days <= 7 ? ReminderFocus::week : ReminderFocus::month;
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
    // Stored before sending, because "Open" comes back later without the list.
    focus_ = focus_of(list, today);
    const QString text_summary = summary(list);
    const QString text_body = body(list);
    // True means the call was posted, not that the service accepted it; a refusal arrives later
    // through failed.
    if (!notifier_.notify(text_summary, text_body, QString::fromStdString(loc_.t("reminder_open")))) {
        // An unset fallback counts the same as one that returns false.
        if (!fallback_ || !fallback_(text_summary, text_body)) {
            // Not stamped: the next reminder today tries again.
            logger_.warning(
                "No notification service on the session bus and no tray on the desktop; "
                "the reminder could not be shown: " +
                text_summary.toStdString());
            return 0;
        }
        logger_.info("No notification service on the session bus; the reminder is the tray's message");
    }
    // Stamping comes last so that a reminder nobody could show stays unstamped. If the write
    // fails, the message is already out, so the total is still returned.
    try {
        db_.mark_reminded(list.ids, today);
    } catch (const std::exception& failure) {
        logger_.error(std::string("Reminded tasks could not be stamped: ") + failure.what());
    }
    return list.total();
}

}  // namespace lumiro
