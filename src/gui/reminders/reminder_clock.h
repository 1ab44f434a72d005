#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QTimer>
#include <functional>

namespace lumiro {

// When to remind: once at start, when the daily time passes, and when the
// local date changes while the program runs (midnight, or waking from
// sleep, when timers are late), so the reminders and the overdue counts are
// always today's. It looks at the clock once a minute rather than trusting
// one long timer, which a suspended machine would make fire late or never.
class ReminderClock : public QObject {
    Q_OBJECT

public:
    enum class Reason { start, daily_time, new_day };
    Q_ENUM(Reason)
    using Now = std::function<QDateTime()>;
    static constexpr int kTickMs = 60 * 1000;

    // `now` gives the local time; the tests pin it.
    explicit ReminderClock(QTime daily_time, Now now = nullptr, QObject* parent = nullptr);

    void set_daily_time(QTime daily_time);
    QTime daily_time() const { return daily_time_; }
    // Emits `due(start)` and begins looking at the clock.
    void start();
    // One look at the clock; the timer calls it each minute.
    void tick();

signals:
    void due(lumiro::ReminderClock::Reason reason);
    // The local date is another one than at the last look.
    void date_changed(const QDate& today);

private:
    Now now_;
    QTime daily_time_;
    QTimer timer_;
    QDate last_date_;
    // The day the daily time last caused a reminder.
    QDate daily_done_;
};

}  // namespace lumiro
