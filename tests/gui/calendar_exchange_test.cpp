/*
 * Checks the iCalendar export, import and live file at three levels: the debounced live writer
 * with a recording callback, the two dialogs driven with lambdas or a real import plan, and the
 * full window with real files on disk. File choices come from h->script->file_answers, and what
 * the user saw is read back through last(), the status bar or h->script->shown. Writing, reading
 * and importing finish later than the call that starts them, so a test waits with QTRY_VERIFY
 * before it looks at a result. Slow work is held on a promise gate, which lets a test act while
 * the worker is known to be running.
 */
#include "gui/calendar_files/calendar_exchange.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/settings/live_file_path.h"
#include "gui/calendar_files/calendar_export_dialog.h"
#include "gui/calendar_files/calendar_import_dialog.h"
#include "gui/calendar_files/live_calendar_file.h"
#include "support/dialog_driver.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The members the callback uses are declared before live, so they are destroyed after it and a
// late write can't touch a dead mutex or vector. Keep live below them.
class LiveFile : public ViewTest {
protected:
    std::mutex lock;
    std::vector<CalendarSettings> writes;
    std::atomic<bool> failing{false};
    // The throw comes before the push, so a failed write leaves no trace in writes; its text "disk
    // full" is what the failed signal must carry. failing is atomic and writes is guarded because
    // the callback need not run on the test's thread.
    LiveCalendarFile live{db().events(), [this](const CalendarSettings& settings) {
                              if (failing) throw std::runtime_error("disk full");
                              const std::lock_guard guard(lock);
                              writes.push_back(settings);
                          }};
    // The relative path does no harm here: the callback records the settings and opens no file.
    CalendarSettings on{
        .alarm_days = 3, .live_file = true, .live_file_path = "k.ics", .todos = false, .all_tasks = false};

    // A short pause keeps settle_writes() quick, yet it is long enough for several changes made
    // back to back to fall into one write.
    void SetUp() override { live.set_pause(30); }
    std::size_t written() {
        const std::lock_guard guard(lock);
        return writes.size();
    }
    // With nothing waiting this returns at once, so a following check for an unchanged count means
    // that no write was even scheduled.
    void settle_writes() { QTRY_VERIFY(!live.pending()); }
};

// Changes in a row are one write after the pause; templates are not in the
// calendar, and with the file off nothing is written.
TEST_F(LiveFile, ChangesInARowAreOneWriteAfterThePause) {
    db().add_task({.title = "a"});
    settle_writes();
    EXPECT_EQ(written(), 0u);

    // Turning the file on counts as a change of its own: the count goes from 0 to 1 without a new
    // task, so the file exists before the next edit.
    live.set_settings(on);
    settle_writes();
    ASSERT_EQ(written(), 1u);
    EXPECT_EQ(writes.back(), on);

    // Two tasks and a person are added inside one pause, so the count moves from 1 to 2 and not to
    // 4.
    db().add_task({.title = "b"});
    db().add_task({.title = "c"});
    db().add_person("Ana");
    settle_writes();
    EXPECT_EQ(written(), 2u);

    db().add_template({.title = "t", .recurrence_rule = "YEARLY"});
    settle_writes();
    EXPECT_EQ(written(), 2u);

    // Default settings switch the file off again, so the task added next must leave the count at
    // 2.
    live.set_settings({});
    db().add_task({.title = "d"});
    settle_writes();
    EXPECT_EQ(written(), 2u);
}

// A failing write is reported once for a row of failures, never thrown at
// the user's action, and again after the file worked in between.
TEST_F(LiveFile, AFailureIsReportedOnceUntilAWriteSucceeds) {
    // Both spies have to exist before the settings are set, since a spy counts only what is
    // emitted after it is attached.
    QSignalSpy failed(&live, &LiveCalendarFile::failed);
    QSignalSpy ok(&live, &LiveCalendarFile::written);
    failing = true;
    live.set_settings(on);
    settle_writes();
    // This is the second failure in a row, after the one caused by set_settings, and the signal
    // count must still be 1.
    db().add_task({.title = "a"});
    settle_writes();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.front().at(0).toString(), "k.ics");
    EXPECT_EQ(failed.front().at(1).toString(), "disk full");

    // One good write ends the row of failures, so the next failure is news again: failed goes from
    // 1 to 2 while ok stays at 1.
    failing = false;
    db().add_task({.title = "b"});
    settle_writes();
    EXPECT_EQ(ok.count(), 1);
    failing = true;
    db().add_task({.title = "c"});
    settle_writes();
    EXPECT_EQ(failed.count(), 2);
}

// The pause is far longer than the test waits, so the one write can only come from flush(). The
// count is read straight after the call, which means flush() must have finished the write when it
// returns.
TEST_F(LiveFile, FlushWritesWhatIsWaitingAtOnce) {
    live.set_pause(60'000);
    live.set_settings(on);
    ASSERT_TRUE(live.pending());
    live.flush();
    EXPECT_EQ(written(), 1u);
}

// Builds the dialogs directly and hands them their work as a callable, so a test decides the
// counts, the failure or the moment at which the work ends.
class CalendarDialogs : public ViewTest {
protected:
    QWidget* dialog(const char* name) { return h->window->findChild<QWidget*>(name); }
};

// The dialog must open with the current settings, hand the changed ones to the writer, and store
// them only once the write has succeeded.
TEST_F(CalendarDialogs, ExportWritesWhatWasChosenAndRemembersIt) {
    std::vector<std::pair<CalendarSettings, std::string>> calls;
    bool fail = false;
    const CalendarSettings current{
        .alarm_days = 3, .live_file = false, .live_file_path = "", .todos = false, .all_tasks = false};
    // The writer's return value is the task count shown to the user: the 12 returned here is the
    // 12 in the final message. A throw takes the error path, and calls then stays empty.
    auto* shown = new CalendarExportDialog(
        probe().dialog_context(), current,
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

    // The same dialog is used again, so the choices made before the failure must have survived it.
    // calls has size 1 because the failed attempt was never recorded.
    fail = false;
    h->script->file_answers = {QStringLiteral("/tmp/out.ics")};
    testing::press(shown, "export_button");
    EXPECT_EQ(h->script->last("save_file")->request.default_suffix, ".ics");
    ASSERT_EQ(calls.size(), 1u);
    // The live path was empty in current and is filled from the path picked for the export,
    // because the live box is ticked. The file just written becomes the one kept up to date.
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

// One row for each of the states added, present, unchanged and skipped shows how they are counted
// and worded. The import then has to be a single step in the history.
TEST_F(CalendarDialogs, ImportPreviewListsEveryItemAndImportsAsOneStep) {
    using State = CalendarImportRow::State;
    std::vector<CalendarImportRow> rows = {
        {State::added, "Porez", "2026-04-01", ""},
        {State::present, "Kirija", "2026-03-15", ""},
        {State::unchanged, "Struja", "2026-03-20", ""},
        {State::skipped, "", "", "nije zadatak ni događaj"},
    };
    // Atomic because the import callable runs on a worker while the test reads the count.
    std::atomic<int> applied = 0;
    auto* shown = new CalendarImportDialog(
        probe().dialog_context(), "/tmp/x/kalendar.ics", rows,
        [&](const ImportProgress&) {
            ++applied;
            db().add_task({.title = "Porez"});
            return CalendarImportCount{1, 1, 1};
        },
        h->window);
    shown->show();
    // The summary is counted from the rows before any import has run, one per state here.
    EXPECT_EQ(testing::part<QLabel>(shown, "import_summary")->text(),
              "Novih: 1, ažurira se: 1, bez promene: 1, preskočeno: 1.");
    EXPECT_EQ(column(shown->table(), 0),
              (QStringList{"novo", "već postoji: ažurira se", "već postoji: bez promene", "preskočeno"}));
    EXPECT_EQ(column(shown->table(), 3).back(), "nije zadatak ni događaj");

    testing::press(shown, "import_button");
    QTRY_VERIFY(last("info") != nullptr);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(last("info")->text, "Kalendar je uvezen: 1 novih zadataka, 1 ažuriranih, 1 bez promene.");
    // The undo name uses the last part of the path: "/tmp/x/kalendar.ics" becomes "kalendar.ics".
    EXPECT_EQ(probe().history().undo_name(), "Kalendar uvezen: kalendar.ics");
    app().undo_last_change();
    EXPECT_TRUE(db().get_tasks().empty());
}

// Skipped and unchanged rows would alter nothing, so a preview made up of these alone must not
// offer the import, even though it has rows to show.
TEST_F(CalendarDialogs, NothingToImportLeavesOnlyCancel) {
    using State = CalendarImportRow::State;
    auto* shown = new CalendarImportDialog(
        probe().dialog_context(), "x.ics", {{State::skipped, "a", "", "?"}, {State::unchanged, "b", "", ""}},
        [](const ImportProgress&) { return CalendarImportCount{}; }, h->window);
    shown->show();
    EXPECT_FALSE(testing::part<QPushButton>(shown, "import_button")->isEnabled());
}

// Escape is Cancel: it closes the preview, and during the import it stops the import instead.
TEST_F(CalendarDialogs, EscapeClosesThePreview) {
    // The worker holds what it shares with the test, so an early return here
    // (a failed check) never leaves it waiting on, or writing to, a gone frame.
    struct Shared {
        std::promise<void> gate;
        // Initialised from gate, so it must stay declared after it: members are built in
        // declaration order.
        std::shared_future<void> opened = gate.get_future().share();
        std::atomic<bool> started = false;
        std::atomic<bool> released = false;
        // Called by the test and again at scope exit. The exchange lets only the first call
        // through, because a second set_value() on a promise throws.
        void release() {
            if (!released.exchange(true)) gate.set_value();
        }
    };
    const auto shared = std::make_shared<Shared>();
    // The deleter opens the gate and frees nothing; the shared_ptr still owns the object. Declared
    // after shared, it runs first, while the raw pointer is valid.
    const std::unique_ptr<Shared, void (*)(Shared*)> release_at_exit(shared.get(),
                                                                     [](Shared* s) { s->release(); });
    // A QPointer, since closing may delete the dialog, and the last check has to cope with either
    // a hidden or a deleted one.
    QPointer<CalendarImportDialog> shown = new CalendarImportDialog(
        probe().dialog_context(), "x.ics", {{CalendarImportRow::State::added, "a", "", ""}},
        [shared](const ImportProgress& progress) {
            shared->started = true;
            shared->opened.wait();
            // A false return from progress is how the worker learns of a cancel. It has to leave
            // by throwing ImportCancelled, so that the dialog can tell a cancel from a finished
            // import.
            if (!progress(0, 1)) throw ImportCancelled();
            return CalendarImportCount{1, 0, 0};
        },
        h->window);
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    testing::press(shown, "import_button");
    QTRY_VERIFY(shared->started);
    // The worker is still held at the gate, so this Escape can only ask it to stop. The preview
    // stays, and Cancel is disabled at once because the request is already made.
    QTest::keyClick(shown->table(), Qt::Key_Escape);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(testing::part<QPushButton>(shown, "cancel_button")->isEnabled());
    shared->release();
    QTRY_VERIFY(!shown->importing());
    // A cancel the user asked for is neither a success nor an error, so no message may appear.
    EXPECT_TRUE(h->script->shown.empty());

    // No import is running any more, so the same key now closes the window.
    QTest::keyClick(shown->table(), Qt::Key_Escape);
    QTRY_VERIFY(shown.isNull() || !shown->isVisible());
}

// The import runs on a worker with a bar and Cancel; Cancel, or closing the
// window, rolls it all back and leaves the preview open to try again.
TEST_F(CalendarDialogs, CancelDuringTheImportChangesNothingAndKeepsThePreview) {
    // Builds 300 entries with the UIDs t0 to t299, so none of them is taken for another and a full
    // import must give exactly 300 tasks.
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "BEGIN:VTODO\r\nUID:t" + std::to_string(i) + "\r\nSUMMARY:Zadatak " + std::to_string(i) +
                "\r\nEND:VTODO\r\n";
    dir.write("big.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n");
    // The plan has two halves: rows for the preview and apply for the work. Making it changes no
    // task, which is why the test can still expect an empty list after the cancel.
    CalendarImportPlan plan = plan_calendar_import(db(), dir.file("big.ics"), probe().loc());
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> started = false;
    auto* shown = new CalendarImportDialog(
        probe().dialog_context(), "big.ics", std::move(plan.rows),
        [&, real = plan.apply](const ImportProgress& progress) {
            started = true;
            opened.wait();
            return real(progress);
        },
        h->window);
    shown->show();
    // Taken before the import, so the checks measure the change: plus 0 after the cancel, plus 1
    // after the retry.
    const int steps = probe().history().steps();

    testing::press(shown, "import_button");
    QTRY_VERIFY(started);
    EXPECT_TRUE(shown->importing());
    EXPECT_TRUE(testing::part<QWidget>(shown, "import_progress")->isVisible());
    EXPECT_FALSE(testing::part<QPushButton>(shown, "import_button")->isEnabled());
    // Cancel and then close both arrive while the worker is held; neither may take away the window
    // the worker still reports to.
    testing::press(shown, "cancel_button");
    shown->close();
    EXPECT_TRUE(shown->isVisible());
    // Only now can the real import start and meet the cancel through its progress calls, so the
    // checks on tasks and history have to come after importing() turns false.
    gate.set_value();
    QTRY_VERIFY(!shown->importing());
    EXPECT_TRUE(db().get_tasks().empty());
    EXPECT_EQ(probe().history().steps(), steps);
    EXPECT_EQ(h->script->shown.size(), 0u);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(testing::part<QWidget>(shown, "import_progress")->isVisible());

    // Tried again, it goes through.
    ASSERT_TRUE(testing::part<QPushButton>(shown, "import_button")->isEnabled());
    testing::press(shown, "import_button");
    QTRY_VERIFY(last("info") != nullptr);
    EXPECT_EQ(last("info")->text, "Kalendar je uvezen: 300 novih zadataka, 0 ažuriranih, 0 bez promene.");
    EXPECT_EQ(db().get_tasks().size(), 300u);
    // 300 tasks, yet one history step: a single undo would take back the whole import.
    EXPECT_EQ(probe().history().steps(), steps + 1);
}

// The whole way through the window: the settings' buttons, a real file
// written and read back, and the calendar file kept up to date.
class CalendarThroughTheWindow : public ViewTest {
protected:
    void open_backup_tab() {
        app().show_view(View::settings);
        settle();
    }
    // Settles first so that the button is laid out before a real mouse click is sent to it. A
    // failed ASSERT leaves only this helper, not the calling test.
    void press(const char* name) {
        settle();
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QWidget* window_named(const char* name) { return h->window->findChild<QWidget*>(name); }
    // Binary mode keeps the CRLF line ends, so a file can be changed and written back byte for
    // byte. A file that can't be opened reads as an empty string, which lets QTRY_VERIFY poll for
    // content that is not there yet.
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
    // Ticking the box makes the exported file the live one; the later steps depend on it.
    testing::part<QCheckBox>(exporter, "live_file")->click();
    h->script->file_answers = {QString::fromStdString(file)};
    testing::press(exporter, "export_button");
    const std::string text = read(file);
    EXPECT_NE(text.find("SUMMARY:Porez"), std::string::npos);
    EXPECT_NE(text.find("RRULE:FREQ=YEARLY"), std::string::npos);

    // A change reaches the calendar file by itself.
    probe().calendar_exchange().live_file().set_pause(20);
    db().add_task({.title = "Kirija", .due_date = "2026-04-01"});
    QTRY_VERIFY(read(file).find("SUMMARY:Kirija") != std::string::npos);

    // Read back after a change made in the file: both tasks are already here, one is updated
    // and the other is left as it is.
    std::string changed = read(file);
    // Replaces the 14 characters of "SUMMARY:Kirija" and leaves the rest of the entry alone, so
    // the import still finds the existing task and updates it instead of adding a third.
    changed.replace(changed.find("SUMMARY:Kirija"), 14, "SUMMARY:Kirija za mart");
    dir.write("kalendar.ics", changed);
    h->script->file_answers = {QString::fromStdString(file)};
    press("import_calendar_button");
    QTRY_VERIFY(window_named("calendar_import_dialog") != nullptr);
    // A quick read leaves no progress window behind, shown or not.
    QTRY_COMPARE(window_named("calendar_import_progress"), nullptr);
    QPointer<QWidget> importer = window_named("calendar_import_dialog");
    EXPECT_EQ(testing::part<QLabel>(importer, "import_summary")->text(),
              "Novih: 0, ažurira se: 1, bez promene: 1, preskočeno: 0.");
    testing::press(importer, "import_button");
    // A successful import deletes its dialog, so the QPointer turning null marks the end, and the
    // counts can be read after it.
    QTRY_VERIFY(importer.isNull());
    EXPECT_EQ(db().get_tasks().size(), 2u);
    EXPECT_EQ(last("info")->text, "Kalendar je uvezen: 0 novih zadataka, 1 ažuriranih, 1 bez promene.");
    EXPECT_EQ(db().get_tasks().size(), 2u);
    EXPECT_EQ(db().count_search_task_rows("Kirija za mart"), 1);
    EXPECT_NE(read("logs/app.log").find("| INFO | Calendar imported from " + file), std::string::npos);
}

// The preview is read on a worker: a window with a bar and Cancel shows
// while it takes long, and Cancel ends it with nothing opened or asked.
TEST_F(CalendarThroughTheWindow, ReadingShowsProgressAndCancelStopsIt) {
    dir.write("k.ics", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:a\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> started = false;
    // Puts a gate in front of the real planner, so reading takes as long as the test wants. The
    // progress callback is passed on, which is how the cancel reaches the real reader.
    probe().calendar_exchange().set_planner([&](Database& store, const std::string& path,
                                                const Localization& loc, const ImportProgress& progress) {
        started = true;
        opened.wait();
        return plan_calendar_import(store, path, loc, progress);
    });
    open_backup_tab();
    h->script->file_answers = {QString::fromStdString(dir.file("k.ics"))};
    press("import_calendar_button");
    QTRY_VERIFY(started);
    QPointer<QWidget> progress = window_named("calendar_import_progress");
    ASSERT_FALSE(progress.isNull());
    QTRY_VERIFY(progress->isVisible());
    // The progress window stays up through both Cancel and close, as the reader is still at the
    // gate. It goes away once the exchange is idle.
    testing::press(progress, "cancel_button");
    progress->close();
    EXPECT_TRUE(progress->isVisible());
    gate.set_value();
    QTRY_VERIFY(probe().calendar_exchange().idle());
    QTRY_VERIFY(progress.isNull());
    EXPECT_EQ(window_named("calendar_import_dialog"), nullptr);
    EXPECT_EQ(h->script->shown.size(), 1u);  // the file dialog
}

// An entry that can't be read must not cost the user the others: "Dobar" is still listed, and
// "Dubok" appears with a reason.
TEST_F(CalendarThroughTheWindow, AnEntryNestedTooDeepIsListedWithItsReason) {
    std::string deep;
    // 20000 open levels before the first END are far past the 16 named in the reason, so the
    // reader has to give up on depth without running out of stack.
    for (int i = 0; i < 20000; ++i) deep += "BEGIN:VALARM\r\n";
    for (int i = 0; i < 20000; ++i) deep += "END:VALARM\r\n";
    // The outer lines end in a bare CR and the nested ones in CRLF, so both line ends have to be
    // accepted within one file.
    dir.write("deep.ics",
              "BEGIN:VCALENDAR\rBEGIN:VTODO\rSUMMARY:Dobar\rEND:VTODO\rBEGIN:VTODO\rSUMMARY:Dubok\r" + deep +
                  "END:VTODO\rEND:VCALENDAR\r");
    open_backup_tab();
    h->script->file_answers = {QString::fromStdString(dir.file("deep.ics"))};
    press("import_calendar_button");
    QTRY_VERIFY(window_named("calendar_import_dialog") != nullptr);
    auto* importer = static_cast<CalendarImportDialog*>(window_named("calendar_import_dialog"));
    EXPECT_EQ(column(importer->table(), 1), (QStringList{"Dobar", "Dubok"}));
    EXPECT_EQ(column(importer->table(), 3).back(), "delovi su ugnežđeni dublje od 16 nivoa");
}

// A file with no calendar in it ends in an error message that names the file and the cause, and no
// preview opens.
TEST_F(CalendarThroughTheWindow, AFileThatIsNoCalendarIsRefusedInTheUsersWords) {
    const std::string file = dir.file("not.ics");
    dir.write("not.ics", "hello");
    open_backup_tab();
    h->script->file_answers = {QString::fromStdString(file)};
    press("import_calendar_button");
    QTRY_VERIFY(last("error") != nullptr);
    EXPECT_EQ(last("error")->text,
              QString::fromStdString("Datoteka " + file +
                                     " ne može da se pročita kao kalendar: to nije iCalendar datoteka"));
    EXPECT_EQ(window_named("calendar_import_dialog"), nullptr);
}

// Nobody asked for this write at that moment, so its failure goes to the status bar and must not
// interrupt with a dialog. The folder doesn't exist, which makes the write fail.
TEST_F(CalendarThroughTheWindow, AFailingCalendarFileIsShownOnceInTheStatusArea) {
    probe().calendar_exchange().live_file().set_pause(20);
    probe().calendar_exchange().live_file().set_settings({.alarm_days = 3,
                                                          .live_file = true,
                                                          .live_file_path = "/nonexistent/folder/k.ics",
                                                          .todos = false,
                                                          .all_tasks = false});
    QTRY_VERIFY(!probe().calendar_exchange().live_file().pending());
    auto* bar = h->window->findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(
        bar->currentMessage().startsWith("Kalendarska datoteka /nonexistent/folder/k.ics nije ažurirana"));
    EXPECT_EQ(h->script->shown.size(), 0u);
}

// The calendar file named by the settings file, as the program finds it at
// start: whoever could edit that file chose the path, not the user.
class LiveFileFromTheSettings : public CalendarThroughTheWindow {
protected:
    // The smallest content used here as an existing calendar: it has no entries, so any write of
    // tasks would show as a difference.
    static constexpr const char* kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

    void start_with_live_file(const std::string& path) {
        // The running program has to be gone before the settings file is replaced; the new harness
        // then reads that file as it starts.
        h.reset();
        nlohmann::json settings = {{"calendar", {{"live_file", true}, {"live_file_path", path}}}};
        dir.write("app_settings.json", settings.dump());
        h = shown(std::make_unique<testing::AppHarness>());
        probe().calendar_exchange().live_file().set_pause(20);
    }
    // A change to the tasks, and time for the write it starts and for the
    // status the start queued.
    void change_and_settle() {
        db().add_task({.title = "Kirija", .due_date = "2026-04-01"});
        // With the file refused, pending() is false from the start and would prove nothing.
        // Waiting 60 against a pause of 20 gives an unwanted write the time to show itself.
        QTest::qWait(60);
        QTRY_VERIFY(!probe().calendar_exchange().live_file().pending());
        settle();
    }
    // Gives an empty string for a missing bar as well as for no message.
    QString status_line() {
        auto* bar = h->window->findChild<QStatusBar*>();
        return bar ? bar->currentMessage() : QString();
    }
    // Joins the files in the log folder, so a check doesn't depend on which of them holds the
    // line.
    std::string log_text() {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs")))
            text += read(entry.path().string());
        return text;
    }
};

TEST_F(LiveFileFromTheSettings, APathThatIsNotOursTurnsTheFileOffAndSaysWhyOnce) {
    namespace fs = std::filesystem;
    dir.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    dir.write("ours.ics", kCalendar);
    fs::create_directory(dir.file("folder"));
    // Opening a pipe for writing blocks until someone reads it, so the path must be refused by its
    // type before any attempt to open it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.ics").c_str(), 0600), 0);
    fs::create_symlink(dir.file("ours.ics"), dir.file("link.ics"));
    // Each case gives the path, the exact reason shown and a check that the refusal left the disk
    // as it was. The link points to a valid calendar, so being a link is the only ground for
    // refusing it, and its target is compared too. The last three paths don't exist yet and must
    // not be created.
    const struct {
        std::string path;
        const char* reason;
        std::function<bool()> untouched;
    } cases[] = {
        {dir.file("pipe.ics"), "to nije obična datoteka", [&] { return fs::is_fifo(dir.file("pipe.ics")); }},
        {dir.file("folder"), "to nije obična datoteka", [&] { return fs::is_empty(dir.file("folder")); }},
        {"/dev/null", "to nije obična datoteka", [] { return fs::is_character_file("/dev/null"); }},
        {dir.file("link.ics"), "to je simbolička veza",
         [&] { return fs::is_symlink(dir.file("link.ics")) && read(dir.file("ours.ics")) == kCalendar; }},
        {dir.file("passwd"), "postojeća datoteka nije iCalendar datoteka",
         [&] { return read(dir.file("passwd")) == "root:x:0:0:root:/root:/bin/bash\n"; }},
        {"k.ics", "putanja nije potpuna (apsolutna)", [&] { return !fs::exists(dir.file("k.ics")); }},
        {dir.file("missing/k.ics"), "njena fascikla ne postoji",
         [&] { return !fs::exists(dir.file("missing")); }},
        {dir.file("new.txt"), "nova kalendarska datoteka mora da se završava na .ics",
         [&] { return !fs::exists(dir.file("new.txt")); }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        start_with_live_file(item.path);
        // A change is what would start a write, so untouched() means something only after this.
        change_and_settle();
        EXPECT_FALSE(probe().calendar_exchange().live_file().active());
        EXPECT_TRUE(item.untouched());
        EXPECT_EQ(status_line(), QString::fromStdString("Kalendarska datoteka " + item.path +
                                                        " se ne ažurira: " + item.reason +
                                                        ". Izaberite je ponovo u izvozu kalendara."));
        EXPECT_NE(log_text().find("Calendar file from the settings refused: " + item.path),
                  std::string::npos);
        EXPECT_TRUE(h->script->shown.empty());
    }

    // The refused path is not offered again as the place to write.
    open_backup_tab();
    press("export_calendar_button");
    QWidget* exporter = window_named("calendar_export_dialog");
    ASSERT_NE(exporter, nullptr);
    EXPECT_FALSE(testing::part<QCheckBox>(exporter, "live_file")->isChecked());
    // nullopt answers the save dialog with a cancel; the test only needs the name that was
    // proposed. It is the default "lumiro.ics", not "new.txt" from the last case.
    h->script->file_answers = {std::nullopt};
    testing::press(exporter, "export_button");
    EXPECT_EQ(h->script->last("save_file")->request.proposed_name, "lumiro.ics");
}

// A new file in an existing folder is written; after a restart it is the
// same calendar file, kept up to date as before.
TEST_F(LiveFileFromTheSettings, ANewFileAndThenTheSameFileAfterARestartAreWritten) {
    const std::string file = dir.file("sub/kalendar.ics");
    std::filesystem::create_directory(dir.file("sub"));
    // The first round starts with only the folder there, so the path passes as a new .ics file. In
    // the second the file exists, written by the first, and passes because its content is a
    // calendar.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        start_with_live_file(file);
        EXPECT_TRUE(probe().calendar_exchange().live_file().active());
        change_and_settle();
        EXPECT_EQ(status_line(), QString());
        EXPECT_NE(read(file).find("SUMMARY:Kirija"), std::string::npos);
    }
}

// Checked at start is not enough: the file may be swapped for a link to
// someone else's file while the program runs.
TEST_F(LiveFileFromTheSettings, AFileSwappedForALinkWhileRunningIsNotWrittenThrough) {
    const std::string file = dir.file("kalendar.ics");
    dir.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    start_with_live_file(file);
    change_and_settle();
    ASSERT_NE(read(file).find("SUMMARY:Kirija"), std::string::npos);
    // The path was accepted at start and has been written once; only what lies behind it changes
    // now, so the next write has to look again.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(dir.file("passwd"), file);
    change_and_settle();
    // Neither the target nor the link may change: the write is refused, and the link isn't
    // replaced by a fresh file. The status says the file was not updated, the wording for a failed
    // write rather than for a path refused at start.
    EXPECT_EQ(read(dir.file("passwd")), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_TRUE(
        status_line().startsWith(QString::fromStdString("Kalendarska datoteka " + file + " nije ažurirana")))
        << status_line().toStdString();
}

// The user's choice in the export dialog is stored as the file it is: a
// relative answer becomes absolute, so it passes at the next start.
TEST_F(LiveFileFromTheSettings, AChosenRelativePathIsStoredResolved) {
    open_backup_tab();
    press("export_calendar_button");
    QWidget* exporter = window_named("calendar_export_dialog");
    ASSERT_NE(exporter, nullptr);
    testing::part<QCheckBox>(exporter, "live_file")->click();
    h->script->file_answers = {QStringLiteral("rel.ics")};
    testing::press(exporter, "export_button");
    const std::string stored = read_calendar_settings().live_file_path;
    // canonical() throws for a path that doesn't exist, so this line also shows that the export
    // really wrote the file in the test's folder.
    EXPECT_EQ(stored, std::filesystem::canonical(dir.file("rel.ics")).string());
    // nullopt means there is no reason to refuse the path. It is the same rule that turns down the
    // bare "k.ics" in the refusal cases.
    EXPECT_EQ(check_live_file_path(stored), std::nullopt);
}

}  // namespace
}  // namespace lumiro
