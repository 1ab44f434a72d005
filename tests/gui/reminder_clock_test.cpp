#include "gui/reminders/reminder_clock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace lumiro {
namespace {
using Reason = ReminderClock::Reason;

// The clock read at pinned moments: what each look decides.
TEST(ReminderClockTest, RemindsAtStartAtTheDailyTimeAndOnANewDay) {
    QDateTime now(QDate(2026, 3, 10), QTime(8, 0));
    ReminderClock clock(QTime(9, 0), [&] { return now; });
    QSignalSpy due(&clock, &ReminderClock::due);
    QSignalSpy new_date(&clock, &ReminderClock::date_changed);
    const auto reasons = [&] {
        std::vector<Reason> seen;
        for (const auto& call : due) seen.push_back(call.at(0).value<Reason>());
        due.clear();
        return seen;
    };

    clock.start();
    EXPECT_EQ(reasons(), std::vector<Reason>{Reason::start});
    struct Step {
        QDateTime at;
        std::vector<Reason> expected;
        bool new_day;
    };
    const Step steps[] = {
        {{QDate(2026, 3, 10), QTime(8, 59)}, {}, false},
        {{QDate(2026, 3, 10), QTime(9, 0)}, {Reason::daily_time}, false},
        {{QDate(2026, 3, 10), QTime(9, 1)}, {}, false},
        {{QDate(2026, 3, 10), QTime(23, 59)}, {}, false},
        // Midnight: the new day reminds and refreshes; its daily time still comes.
        {{QDate(2026, 3, 11), QTime(0, 0)}, {Reason::new_day}, true},
        {{QDate(2026, 3, 11), QTime(9, 0)}, {Reason::daily_time}, false},
        // Asleep for two days, woken after the daily time: one reminder, not two.
        {{QDate(2026, 3, 13), QTime(10, 30)}, {Reason::new_day}, true},
        {{QDate(2026, 3, 13), QTime(10, 31)}, {}, false},
    };
    for (const Step& step : steps) {
        now = step.at;
        new_date.clear();
        clock.tick();
        EXPECT_EQ(reasons(), step.expected) << step.at.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(new_date.count(), step.new_day ? 1 : 0) << step.at.toString(Qt::ISODate).toStdString();
    }
}

TEST(ReminderClockTest, AStartAfterTheDailyTimeDoesNotRemindTwice) {
    QDateTime now(QDate(2026, 3, 10), QTime(14, 0));
    ReminderClock clock(QTime(9, 0), [&] { return now; });
    QSignalSpy due(&clock, &ReminderClock::due);
    clock.start();
    now = now.addSecs(60);
    clock.tick();
    EXPECT_EQ(due.count(), 1);
    // Moved to later today, the daily time reminds again when it comes.
    clock.set_daily_time(QTime(15, 0));
    now = QDateTime(QDate(2026, 3, 10), QTime(15, 0));
    clock.tick();
    EXPECT_EQ(due.count(), 2);
}

}  // namespace
}  // namespace lumiro
