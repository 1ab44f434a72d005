/*
 * Drives the reminder service end to end: tasks go into a temporary database, a look at the clock
 * makes the service gather what is due, and the result is read from a recording notification
 * service on a private bus or from a fallback callback. Time comes from two places, the pinned
 * date and the `now` that the reminder clock reads, so a test that moves to another day sets both
 * before it ticks. Announced tasks carry the date of their last reminder, which keeps a second
 * look the same day silent.
 */
#include "gui/reminders/reminder_service.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "support/pinned_clock.h"
#include "support/private_bus.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {

// The reminders through the real D-Bus path, with today pinned to 10 March 2026.
class Reminders : public ::testing::Test {
protected:
    testing::TempWorkdir dir;
    // Held in an optional so that emplace can change the day in the middle of a test; the old pin
    // is destroyed before the new one is made.
    std::optional<testing::PinnedClock> pinned{std::in_place, 2026, 3, 10};
    testing::PrivateSessionBus bus;
    AppLogger log{dir.file("logs")};
    Database db{dir.file("lumiro.db")};
    Localization loc{"en"};
    QDateTime now{QDate(2026, 3, 10), QTime(8, 0)};
    ReminderClock clock{QTime(9, 0), [this] { return now; }};

    void SetUp() override { ASSERT_TRUE(bus.started()); }
    std::int64_t task(const char* title, std::optional<std::string> due,
                      std::optional<std::int64_t> days = {}) {
        NewTask t{.title = title, .due_date = std::move(due)};
        t.reminder_days = days;
        return db.add_task(t);
    }
};

TEST_F(Reminders, OneGroupedNotificationOfWhatIsDueAndNotTwiceADay) {
    testing::RecordingNotifications service;
    ASSERT_TRUE(service.serve(bus.connect("service")));
    DesktopNotifier notifier(bus.connect("program"));
    ReminderService reminders(db, loc, log, notifier, clock);
    reminders.set_settings({});
    QSignalSpy opened(&reminders, &ReminderService::open_requested);

    task("in three days", "2026-03-13");
    task("in four days", "2026-03-14");
    task("overdue", "2026-03-05");
    task("today", "2026-03-10");
    const auto done = task("done", "2026-03-11");
    db.set_task_status(done, std::string(STATUS_DONE));
    // Counted from 10 March, the 18th is 8 days off and inside ten, while the 11th is 1 day off
    // and outside a window of 0. With no window of their own, the 13th counts and the 14th does
    // not.
    task("own window of ten", "2026-03-18", 10);
    task("own window of none", "2026-03-11", 0);
    task("undated", std::nullopt);

    clock.start();
    QTRY_COMPARE(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].summary, "Lumiro: 4 obligations due");
    EXPECT_EQ(service.calls[0].body,
              "⚠ overdue (overdue, 2026-03-05)\n• today (today)\n• in three days (2026-03-13)\n"
              "• own window of ten (2026-03-18)");

    // The daily time the same day: everything was announced already.
    now = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
    clock.tick();
    // There is no condition to wait for when a call must not come, so the bus gets 100 ms to
    // deliver one.
    QTest::qWait(100);
    EXPECT_EQ(service.calls.size(), 1u);

    // The next day: again, with "in four days" now inside its window.
    now = QDateTime(QDate(2026, 3, 11), QTime(0, 1));
    pinned.emplace(2026, 3, 11);
    clock.tick();
    QTRY_COMPARE(service.calls.size(), 2u);
    // Yesterday's "today" is overdue now, and the own window of none falls due today.
    EXPECT_EQ(service.calls[1].summary, "Lumiro: 6 obligations due");

    service.invoke("open");
    QTRY_COMPARE(opened.count(), 1);
    EXPECT_EQ(opened.front().at(0).value<ReminderFocus>(), ReminderFocus::overdue);
}

TEST_F(Reminders, WithoutAServiceTheFallbackShowsItOrNothingIsStamped) {
    DesktopNotifier notifier(bus.connect("alone"));
    ReminderService reminders(db, loc, log, notifier, clock);
    reminders.set_settings({});
    const auto id = task("overdue", "2026-03-01");
    // Nowhere to show it: not stamped, so a later reminder today tries again.
    EXPECT_EQ(reminders.remind(), 0u);
    EXPECT_FALSE(db.get_task(id)->last_reminded);

    QStringList shown;
    // Returning true reports the reminder as shown, which is what lets the task be stamped.
    reminders.set_fallback([&](const QString& summary, const QString& body) {
        shown << summary << body;
        return true;
    });
    EXPECT_EQ(reminders.remind(), 1u);
    EXPECT_EQ(shown, (QStringList{"Lumiro: 1 obligation due", "⚠ overdue (overdue, 2026-03-01)"}));
    EXPECT_EQ(db.get_task(id)->last_reminded, "2026-03-10");
    // Switched off, nothing at all.
    ReminderSettings off;
    off.enabled = false;
    reminders.set_settings(off);
    // Overdue and not yet stamped, so the 0 below comes from the switch and not from the
    // once-a-day rule.
    task("another", "2026-03-02");
    EXPECT_EQ(reminders.remind(), 0u);
    EXPECT_EQ(shown.size(), 2);
}

}  // namespace
}  // namespace lumiro
