#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimeEdit>
#include <filesystem>
#include <optional>

#include "core/settings/autostart.h"
#include "gui/reminders/reminder_center.h"
#include "support/dialog_driver.h"
#include "support/private_bus.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The reminders in the running window: a private session bus, the clock
// pinned to 10 March 2026 at 08:00, the tray as each test needs it.
class RemindersInWindow : public ViewTest {
protected:
    testing::PrivateSessionBus bus;
    testing::RecordingNotifications service;
    QDateTime now{QDate(2026, 3, 10), QTime(8, 0)};

    void SetUp() override { ASSERT_TRUE(bus.started()) << "dbus-daemon did not start"; }

    void start(bool with_service, bool tray = false) {
        if (with_service) {
            ASSERT_TRUE(service.serve(bus.connect(QStringLiteral("service"))));
        }
        app().start_reminders({.bus = bus.connect(QStringLiteral("program")),
                               .now = [this] { return now; },
                               .tray_available = tray});
    }
    std::int64_t task(const char* title, const char* due) {
        return db().add_task({.title = title, .due_date = due});
    }
    QStringList listed() {
        settle();
        EXPECT_TRUE(probe().tasks_view());
        return probe().tasks_view() ? column(probe().tasks_view()->table(), 1) : QStringList();
    }
    std::string log_text() const {
        QFile file(QString::fromStdString(dir.file("logs/app.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
};

struct OpenCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> tasks;
    const char* date_filter;
    const char* status_filter;
    QStringList listed;
};

class OpenFromReminder : public RemindersInWindow, public ::testing::WithParamInterface<OpenCase> {};

// "Open", chosen on the desktop's notification (ActionInvoked on the bus),
// raises the window on the tasks view filtered to what the reminder named.
TEST_P(OpenFromReminder, ShowsTheTasksViewFilteredToWhatWasNamed) {
    for (const auto& [title, due] : GetParam().tasks) task(title, due);
    app().show_view(View::settings);
    start(true);
    QTRY_COMPARE(service.calls.size(), 1u);
    service.invoke(QStringLiteral("open"));
    QTRY_COMPARE(probe().current_view(), View::tasks);
    EXPECT_TRUE(h->window->isVisible());
    EXPECT_EQ(probe().filter_box()->currentText(), probe().tq(GetParam().date_filter));
    EXPECT_EQ(find<QComboBox>("status_filter_box")->currentText(), probe().tq(GetParam().status_filter));
    QTRY_COMPARE(listed(), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFromReminder,
    ::testing::Values(OpenCase{"overdue_first",
                               {{"Kasni", "2026-03-05"}, {"Uskoro", "2026-03-12"}, {"Daleko", "2026-06-01"}},
                               "filter_all",
                               "filter_status_overdue",
                               {"Kasni"}},
                      OpenCase{"today_only",
                               {{"Danas", "2026-03-10"}, {"Daleko", "2026-06-01"}},
                               "filter_today",
                               "filter_status_all",
                               {"Danas"}},
                      OpenCase{"within_the_week",
                               {{"Danas", "2026-03-10"}, {"Uskoro", "2026-03-13"}, {"Daleko", "2026-06-01"}},
                               "filter_7days",
                               "filter_status_all",
                               {"Danas", "Uskoro"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no notification service and no tray the reminder cannot be shown:
// the log says why, the tasks are not stamped as reminded, and the window
// works on.
TEST_F(RemindersInWindow, WithoutServiceOrTrayTheLogSaysWhyAndTheWindowGoesOn) {
    const auto id = task("Kasni", "2026-03-05");
    start(false);
    QTRY_VERIFY(log_text().find("no tray on the desktop") != std::string::npos);
    EXPECT_NE(log_text().find("Lumiro: 1 obaveza dospeva"), std::string::npos);
    EXPECT_FALSE(db().get_task(id)->last_reminded);
    app().show_view(View::tasks);
    EXPECT_EQ(listed(), QStringList{"Kasni"});
}

// A new local date while the program runs refreshes the overdue statuses
// and reminds again of what the new day brings.
TEST_F(RemindersInWindow, ANewDayRefreshesOverdueAndRemindsAgain) {
    const auto id = task("Danas", "2026-03-10");
    task("Za četiri dana", "2026-03-14");
    start(true);
    QTRY_COMPARE(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].summary, "Lumiro: 1 obaveza dospeva");

    testing::PinnedClock tomorrow(2026, 3, 11);
    now = QDateTime(QDate(2026, 3, 11), QTime(0, 2));
    probe().reminders()->clock().tick();
    QTRY_COMPARE(service.calls.size(), 2u);
    EXPECT_EQ(db().get_task(id)->status, std::string(STATUS_OVERDUE));
    EXPECT_EQ(service.calls[1].summary, "Lumiro: 2 obaveze dospevaju");
    EXPECT_TRUE(service.calls[1].body.startsWith(QStringLiteral("⚠ Danas")));
}

// The tray: the overdue count on its icon and in its tooltip, its menu, and
// closing the window asked about once, then hiding into the tray.
TEST_F(RemindersInWindow, TheTrayCountsOverdueAndKeepsTheProgramWhenChosen) {
    task("Kasni", "2026-03-05");
    start(true, true);
    ReminderTray& tray = probe().reminders()->tray();
    EXPECT_EQ(tray.overdue(), 1);
    EXPECT_EQ(tray.tooltip(), "Lumiro: 1 zakasneli zadatak");
    task("Još jedan", "2026-03-01");
    QTRY_COMPARE(tray.overdue(), 2);
    EXPECT_EQ(tray.tooltip(), "Lumiro: 2 zakasnela zadatka");

    QStringList entries;
    for (QAction* action : tray.menu()->actions())
        if (!action->isSeparator()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Otvori", "Novi zadatak", "Izađi"}));

    // The first close asks. Cancel, or the box closed, keeps the window open and asks again next time.
    for (const int cancelled : {2, -1}) {
        h->script->choice_answers.push_back(cancelled);
        h->window->close();
        EXPECT_TRUE(h->window->isVisible()) << cancelled;
        EXPECT_FALSE(read_reminder_settings().tray_asked) << cancelled;
    }
    EXPECT_EQ(h->script->last("choose")->title, "Sistemska traka");
    // "Keep in tray" keeps the program in the tray, hidden.
    h->script->choice_answers.push_back(0);
    h->window->close();
    ASSERT_EQ(h->script->count("choose"), 3);
    EXPECT_FALSE(h->window->isVisible());
    const ReminderSettings stored = read_reminder_settings();
    EXPECT_TRUE(stored.tray);
    EXPECT_TRUE(stored.tray_asked);

    // "Open" in the menu brings it back; the next close does not ask again.
    tray.menu()->actions().front()->trigger();
    EXPECT_TRUE(h->window->isVisible());
    h->window->close();
    EXPECT_EQ(h->script->count("choose"), 3);
    EXPECT_FALSE(h->window->isVisible());
}

// The reminders tab stores its choices beside the other settings, puts them
// to work at once, and writes or removes the autostart entry.
TEST_F(RemindersInWindow, TheSettingsTabStoresAppliesAndWritesTheAutostartEntry) {
    dir.write("app_settings.json", R"({"language": "sr", "calendar": {"alarm_days": 5}})");
    const QByteArray config_before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", config_before); });
    start(true);
    app().show_view(View::settings);
    settle();

    find<QTimeEdit>("reminder_time_edit")->setTime(QTime(7, 30));
    find<QSpinBox>("reminder_default_days_spin")->setValue(5);
    find<QCheckBox>("reminders_autostart_check")->setChecked(true);
    QTest::mouseClick(find<QPushButton>("save_reminders_button"), Qt::LeftButton);

    ReminderSettings stored = read_reminder_settings();
    EXPECT_EQ(stored.daily_time, "07:30");
    EXPECT_EQ(stored.default_days, 5);
    EXPECT_TRUE(stored.start_at_login);
    EXPECT_EQ(read_calendar_settings().alarm_days, 5);
    EXPECT_EQ(probe().reminders()->clock().daily_time(), QTime(7, 30));
    EXPECT_EQ(probe().reminders()->settings(), stored);
    EXPECT_EQ(h->window->statusBar()->currentMessage(), "Podešavanja podsetnika su sačuvana.");
    EXPECT_TRUE(std::filesystem::exists(dir.file("config/autostart/lumiro.desktop")));

    find<QCheckBox>("reminders_autostart_check")->setChecked(false);
    find<QCheckBox>("reminders_enabled_check")->setChecked(false);
    EXPECT_FALSE(find<QSpinBox>("reminder_default_days_spin")->isEnabled());
    QTest::mouseClick(find<QPushButton>("save_reminders_button"), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(dir.file("config/autostart/lumiro.desktop")));
    EXPECT_FALSE(read_reminder_settings().enabled);

    // An entry that cannot be written is said, and the choice is not stored as made.
    dir.write("blocked", "a file where the folder should be");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("blocked")));
    find<QCheckBox>("reminders_autostart_check")->setChecked(true);
    QTest::mouseClick(find<QPushButton>("save_reminders_button"), Qt::LeftButton);
    ASSERT_EQ(h->script->count("error"), 1);
    EXPECT_TRUE(
        h->script->last("error")->text.startsWith("Stavka za pokretanje pri prijavi nije promenjena:"));
    EXPECT_FALSE(read_reminder_settings().start_at_login);
    EXPECT_EQ(h->script->count("info"), 0);
}

// The task's own reminder window: stored from the dialog, shown again on
// edit, and "default" stores none.
TEST_F(RemindersInWindow, TheTaskDialogKeepsTheTasksOwnWindow) {
    app().show_new_task_dialog();
    QWidget* dialog = h->window->findChild<QWidget*>(QStringLiteral("task_dialog"));
    ASSERT_NE(dialog, nullptr);
    auto* spin = testing::part<QSpinBox>(dialog, "reminder_days_spin");
    EXPECT_EQ(spin->text(), "podrazumevano");
    testing::type_into(dialog, "title_entry", "Servis kotla");
    spin->setValue(10);
    testing::press(dialog, "save_button");
    const std::int64_t id = db().get_tasks().front().id;
    EXPECT_EQ(db().get_task(id)->reminder_days, 10);

    app().show_edit_task_dialog(id);
    QWidget* edit = nullptr;
    for (QWidget* window : h->window->findChildren<QWidget*>(QStringLiteral("task_dialog")))
        if (window->isVisible()) edit = window;
    ASSERT_NE(edit, nullptr);
    spin = testing::part<QSpinBox>(edit, "reminder_days_spin");
    EXPECT_EQ(spin->value(), 10);
    spin->setValue(spin->minimum());
    testing::press(edit, "save_button");
    EXPECT_FALSE(db().get_task(id)->reminder_days);
}

}  // namespace
}  // namespace lumiro
