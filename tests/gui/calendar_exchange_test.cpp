#include "gui/calendar_exchange.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <atomic>
#include <fstream>
#include <mutex>

#include "gui/calendar_export_dialog.h"
#include "gui/calendar_import_dialog.h"
#include "gui/live_calendar_file.h"
#include "support/dialog_driver.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

class LiveFile : public ViewTest {
protected:
    std::mutex lock;
    std::vector<CalendarSettings> writes;
    std::atomic<bool> failing{false};
    LiveCalendarFile live{db().events(), [this](const CalendarSettings& settings) {
                              if (failing) throw std::runtime_error("disk full");
                              const std::lock_guard guard(lock);
                              writes.push_back(settings);
                          }};
    CalendarSettings on{
        .alarm_days = 3, .live_file = true, .live_file_path = "k.ics", .todos = false, .all_tasks = false};

    void SetUp() override { live.set_pause(30); }
    std::size_t written() {
        const std::lock_guard guard(lock);
        return writes.size();
    }
    void settle_writes() { QTRY_VERIFY(!live.pending()); }
};

// Changes in a row are one write after the pause; templates are not in the
// calendar, and with the file off nothing is written.
TEST_F(LiveFile, ChangesInARowAreOneWriteAfterThePause) {
    db().add_task({.title = "a"});
    settle_writes();
    EXPECT_EQ(written(), 0u);

    live.set_settings(on);
    settle_writes();
    ASSERT_EQ(written(), 1u);
    EXPECT_EQ(writes.back(), on);

    db().add_task({.title = "b"});
    db().add_task({.title = "c"});
    db().add_person("Ana");
    settle_writes();
    EXPECT_EQ(written(), 2u);

    db().add_template({.title = "t", .recurrence_rule = "YEARLY"});
    settle_writes();
    EXPECT_EQ(written(), 2u);

    live.set_settings({});
    db().add_task({.title = "d"});
    settle_writes();
    EXPECT_EQ(written(), 2u);
}

// A failing write is reported once for a row of failures, never thrown at
// the user's action, and again after the file worked in between.
TEST_F(LiveFile, AFailureIsReportedOnceUntilAWriteSucceeds) {
    QSignalSpy failed(&live, &LiveCalendarFile::failed);
    QSignalSpy ok(&live, &LiveCalendarFile::written);
    failing = true;
    live.set_settings(on);
    settle_writes();
    db().add_task({.title = "a"});
    settle_writes();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.front().at(0).toString(), "k.ics");
    EXPECT_EQ(failed.front().at(1).toString(), "disk full");

    failing = false;
    db().add_task({.title = "b"});
    settle_writes();
    EXPECT_EQ(ok.count(), 1);
    failing = true;
    db().add_task({.title = "c"});
    settle_writes();
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(LiveFile, FlushWritesWhatIsWaitingAtOnce) {
    live.set_pause(60'000);
    live.set_settings(on);
    ASSERT_TRUE(live.pending());
    live.flush();
    EXPECT_EQ(written(), 1u);
}

class CalendarDialogs : public ViewTest {
protected:
    QWidget* dialog(const char* name) { return h->window->findChild<QWidget*>(name); }
};

TEST_F(CalendarDialogs, ExportWritesWhatWasChosenAndRemembersIt) {
    std::vector<std::pair<CalendarSettings, std::string>> calls;
    bool fail = false;
    const CalendarSettings current{
        .alarm_days = 3, .live_file = false, .live_file_path = "", .todos = false, .all_tasks = false};
    auto* shown = new CalendarExportDialog(
        app().dialog_context(), current,
        [&](const CalendarSettings& settings, const std::string& path) -> std::size_t {
            if (fail) throw std::runtime_error("no space");
            calls.emplace_back(settings, path);
            return 12;
        },
        h->window);
    shown->show();
    QSignalSpy exported(shown, &CalendarExportDialog::exported);
    EXPECT_TRUE(testing::part<QRadioButton>(shown, "kind_events")->isChecked());
    EXPECT_TRUE(testing::part<QRadioButton>(shown, "scope_open")->isChecked());
    EXPECT_EQ(testing::part<QSpinBox>(shown, "alarm_days")->value(), 3);

    testing::part<QRadioButton>(shown, "kind_todos")->click();
    testing::part<QRadioButton>(shown, "scope_all")->click();
    testing::part<QSpinBox>(shown, "alarm_days")->setValue(7);
    testing::part<QCheckBox>(shown, "live_file")->click();

    // A failed write says why, stores nothing and leaves the dialog open.
    fail = true;
    h->script->file_answers = {QStringLiteral("/tmp/out.ics")};
    testing::press(shown, "export_button");
    EXPECT_EQ(last("error")->text, "Greška pri izvozu kalendara: no space");
    EXPECT_EQ(read_calendar_settings(), CalendarSettings{});
    EXPECT_TRUE(shown->isVisible());

    fail = false;
    h->script->file_answers = {QStringLiteral("/tmp/out.ics")};
    testing::press(shown, "export_button");
    EXPECT_EQ(h->script->last("save_file")->request.default_suffix, ".ics");
    ASSERT_EQ(calls.size(), 1u);
    const CalendarSettings expected{.alarm_days = 7,
                                    .live_file = true,
                                    .live_file_path = "/tmp/out.ics",
                                    .todos = true,
                                    .all_tasks = true};
    EXPECT_EQ(calls[0].second, "/tmp/out.ics");
    EXPECT_EQ(read_calendar_settings(), expected);
    EXPECT_EQ(last("info")->text,
              "Kalendar je sačuvan: /tmp/out.ics (12 zadataka). Ažuriraće se posle svake izmene.");
    ASSERT_EQ(exported.count(), 1);
    EXPECT_EQ(exported.front().at(0).value<CalendarSettings>(), expected);
}

TEST_F(CalendarDialogs, ImportPreviewListsEveryItemAndImportsAsOneStep) {
    using State = CalendarImportRow::State;
    std::vector<CalendarImportRow> rows = {
        {State::added, "Porez", "2026-04-01", ""},
        {State::present, "Kirija", "2026-03-15", ""},
        {State::skipped, "", "", "nije zadatak ni događaj"},
    };
    int applied = 0;
    auto* shown = new CalendarImportDialog(
        app().dialog_context(), "/tmp/x/kalendar.ics", rows,
        [&] {
            ++applied;
            db().add_task({.title = "Porez"});
            return CalendarImportCount{1, 1};
        },
        h->window);
    shown->show();
    EXPECT_EQ(testing::part<QLabel>(shown, "import_summary")->text(),
              "Novih: 1, već postoji: 1, preskočeno: 1.");
    EXPECT_EQ(column(shown->table(), 0), (QStringList{"novo", "već postoji: ažurira se", "preskočeno"}));
    EXPECT_EQ(column(shown->table(), 3).back(), "nije zadatak ni događaj");

    testing::press(shown, "import_button");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(last("info")->text, "Kalendar je uvezen: 1 novih zadataka, 1 ažuriranih.");
    EXPECT_EQ(app().history->undo_name(), "Kalendar uvezen: kalendar.ics");
    app().undo_last_change();
    EXPECT_TRUE(db().get_tasks().empty());
}

TEST_F(CalendarDialogs, NothingToImportLeavesOnlyCancel) {
    auto* shown = new CalendarImportDialog(
        app().dialog_context(), "x.ics", {{CalendarImportRow::State::skipped, "a", "", "?"}},
        [] { return CalendarImportCount{}; }, h->window);
    shown->show();
    EXPECT_FALSE(testing::part<QPushButton>(shown, "import_button")->isEnabled());
}

// The whole way through the window: the settings' buttons, a real file
// written and read back, and the calendar file kept up to date.
class CalendarThroughTheWindow : public ViewTest {
protected:
    void open_backup_tab() {
        app().show_view(View::settings);
        settle();
    }
    void press(const char* name) {
        settle();
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QWidget* window_named(const char* name) { return h->window->findChild<QWidget*>(name); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(CalendarThroughTheWindow, ExportedThenImportedIntoAFreshFileAndKeptUpToDate) {
    db().add_task(
        {.title = "Porez", .due_date = "2026-04-15", .is_recurring = true, .recurrence_rule = "YEARLY"});
    const std::string file = dir.file("kalendar.ics");
    open_backup_tab();
    press("export_calendar_button");
    QWidget* exporter = window_named("calendar_export_dialog");
    ASSERT_NE(exporter, nullptr);
    testing::part<QCheckBox>(exporter, "live_file")->click();
    h->script->file_answers = {QString::fromStdString(file)};
    testing::press(exporter, "export_button");
    const std::string text = read(file);
    EXPECT_NE(text.find("SUMMARY:Porez"), std::string::npos);
    EXPECT_NE(text.find("RRULE:FREQ=YEARLY"), std::string::npos);

    // A change reaches the calendar file by itself.
    app().calendar_exchange->live_file().set_pause(20);
    db().add_task({.title = "Kirija", .due_date = "2026-04-01"});
    QTRY_VERIFY(read(file).find("SUMMARY:Kirija") != std::string::npos);

    // Read back: both tasks are already here, so both are updates.
    h->script->file_answers = {QString::fromStdString(file)};
    press("import_calendar_button");
    QWidget* importer = window_named("calendar_import_dialog");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(testing::part<QLabel>(importer, "import_summary")->text(),
              "Novih: 0, već postoji: 2, preskočeno: 0.");
    testing::press(importer, "import_button");
    EXPECT_EQ(db().get_tasks().size(), 2u);
    EXPECT_NE(read("logs/app.log").find("| INFO | Calendar imported from " + file), std::string::npos);
}

TEST_F(CalendarThroughTheWindow, AFileThatIsNoCalendarIsRefusedInTheUsersWords) {
    const std::string file = dir.file("not.ics");
    dir.write("not.ics", "hello");
    open_backup_tab();
    h->script->file_answers = {QString::fromStdString(file)};
    press("import_calendar_button");
    ASSERT_NE(last("error"), nullptr);
    EXPECT_EQ(last("error")->text,
              QString::fromStdString("Datoteka " + file +
                                     " ne može da se pročita kao kalendar: to nije iCalendar datoteka"));
    EXPECT_EQ(window_named("calendar_import_dialog"), nullptr);
}

TEST_F(CalendarThroughTheWindow, AFailingCalendarFileIsShownOnceInTheStatusArea) {
    app().calendar_exchange->live_file().set_pause(20);
    app().calendar_exchange->live_file().set_settings({.alarm_days = 3,
                                                       .live_file = true,
                                                       .live_file_path = "/nonexistent/folder/k.ics",
                                                       .todos = false,
                                                       .all_tasks = false});
    QTRY_VERIFY(!app().calendar_exchange->live_file().pending());
    auto* bar = h->window->findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(
        bar->currentMessage().startsWith("Kalendarska datoteka /nonexistent/folder/k.ics nije ažurirana"));
    EXPECT_EQ(h->script->shown.size(), 0u);
}

}  // namespace
}  // namespace lumiro
