#include "gui/reminders/reminder_clock.h"

namespace lumiro {

ReminderClock::ReminderClock(QTime daily_time, Now now, QObject* parent)
    : QObject(parent), now_(std::move(now)), daily_time_(daily_time) {
    if (!now_) now_ = [] { return QDateTime::currentDateTime(); };
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &ReminderClock::tick);
}

void ReminderClock::set_daily_time(QTime daily_time) {
    daily_time_ = daily_time;
    // A time moved to later today still reminds today.
    const QDateTime now = now_();
    if (daily_time_.isValid() && now.time() < daily_time_) daily_done_ = QDate();
}

void ReminderClock::start() {
    const QDateTime now = now_();
    last_date_ = now.date();
    // The start reminds already; a daily time passed before it does not remind again today.
    if (daily_time_.isValid() && now.time() >= daily_time_) daily_done_ = now.date();
    timer_.start();
    emit due(Reason::start);
}

void ReminderClock::tick() {
    const QDateTime now = now_();
    const QDate today = now.date();
    if (today != last_date_) {
        last_date_ = today;
        emit date_changed(today);
        // The new day's first look: past its daily time already (after a
        // night asleep), it reminds once for both reasons.
        if (daily_time_.isValid() && now.time() >= daily_time_) daily_done_ = today;
        emit due(Reason::new_day);
        return;
    }
    if (daily_time_.isValid() && now.time() >= daily_time_ && daily_done_ != today) {
        daily_done_ = today;
        emit due(Reason::daily_time);
    }
}

}  // namespace lumiro
