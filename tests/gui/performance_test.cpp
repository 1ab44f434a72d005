/*
 * Drives the performance dialog as a user would and checks the entries it gathers, the text it
 * shows, the report it exports and what a run leaves in the task store and the backups folder. The
 * fixture tests call open(), which swaps the dialog's clock, then run(), which presses the button
 * and returns the entries, so the expected times are exact however fast the machine is. Entries
 * are often checked by index, and the indexes after the stress test heading shift with the number
 * of lines that step writes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "gui/diagnostics/performance_dialog.h"
#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using std::chrono::milliseconds;
using testing::DialogTest;
using testing::PaintWatch;
using testing::part;
using testing::press;

// Sixty signs, as long as the underline that the export test matches with ={60}.
const QString kRule(60, u'=');

// An entry adds at most one to each count, however many marks it holds: "✅ PASS" is one pass and
// "❌ FAIL" one failure. The match is on substrings, so PASSWORD counts as a pass, and an error
// message quoted in an entry can change the totals.
TEST(PerformanceOutcome, CountsPassedAndFailedByExactText) {
    struct Case {
        const char* entry;
        int passed;
        int failed;
    };
    // The warning sign adds to neither count, so a slow step lowers the passed total without
    // raising the failed one.
    const Case cases[] = {
        {"1. Dashboard KPI Load: 1.00ms ✅", 1, 0},
        {"1. Dashboard KPI Load: 1000.00ms ⚠️", 0, 0},
        {"\n7. Database Integrity Check: 1.00ms ✅ PASS", 1, 0},
        {"   ❌ FAIL", 0, 1},
        {"5. Backup Creation: ERROR - Backup failed: Not a directory", 0, 1},
        {"   First error: FAIL inside the message", 0, 1},
        {"   First error: PASSWORD ERROR", 1, 1},     // one entry in both counts
        {"   First error: error, pass, fail", 0, 0},  // case matters
        {"   Errors: 0", 0, 0},
        {"6. Stress Test - Rapid Status Changes:", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const performance::Outcome outcome = performance::count_outcomes({QString::fromUtf8(c.entry)});
        EXPECT_EQ(outcome.passed, c.passed);
        EXPECT_EQ(outcome.failed, c.failed);
    }
    QStringList all;
    for (const Case& c : cases) all << QString::fromUtf8(c.entry);
    // The counts of a list are the sums of its entries: rows 1, 3 and 7 give the 3 passes, rows 4
    // to 7 the 4 failures. Row 7 is in both, so the two totals need not add up to the number of
    // entries.
    const performance::Outcome total = performance::count_outcomes(all);
    EXPECT_EQ(total.passed, 3);
    EXPECT_EQ(total.failed, 4);
}

// Today is 2026-03-10. Unless a test says otherwise, every time measured is
// 1 ms: the injected clock moves 1 ms at each reading.
class PerformanceTest : public DialogTest {
protected:
    // Goes through the application's own command, so the dialog gets its real parent and modality.
    // Returns null when no such dialog is open, hence the ASSERT_NE after each call.
    PerformanceDialog* open() {
        h.app->run_performance_tests();
        auto* dialog = qobject_cast<PerformanceDialog*>(open_dialog("performance_dialog"));
        if (!dialog) return nullptr;
        tick(dialog, milliseconds(1));
        // A user presses the run button on a window already drawn; the forced
        // repaints draw only then.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    }
    // The time point lives inside the lambda and moves on at each call. With a step of 300 ms the
    // readings are 300, 600, 900, so a start and an end read one after the other are 300 ms apart
    // whatever happens between them. An extra reading inside a measured step would double its
    // time.
    static void tick(PerformanceDialog* dialog, milliseconds step) {
        dialog->now = [at = PerformanceDialog::Clock::time_point{}, step]() mutable { return at += step; };
    }
    // The press returns only when the run is over, so the results can be read on the next line.
    static QStringList run(PerformanceDialog* dialog) {
        press(dialog, "run_button");
        return dialog->results();
    }
    // The text on screen is not always the entries joined: after a critical error it holds the
    // message, which results() lacks.
    static QString shown(PerformanceDialog* dialog) {
        return part<QPlainTextEdit>(dialog, "results_text")->toPlainText();
    }

    // `count` tasks cycling through OPEN, DONE and OVERDUE, due on dates that
    // do not follow the status.
    void seed(int count) {
        // One transaction around all the inserts, so that hundreds of rows cost a single commit.
        std::string sql = "BEGIN;";
        const char* statuses[] = {"OPEN", "DONE", "OVERDUE"};
        for (int i = 0; i < count; ++i) {
            // The day offset (i * 7) % 40 runs through all of 0 to 39 before it repeats, while the
            // status repeats every 3 rows. Row 6, for example, is OPEN and due 2 days after 1
            // March, and row 7 is DONE and due 9 days after it.
            sql += "INSERT INTO tasks (title, due_date, status) VALUES ('zadatak " + std::to_string(i) +
                   "', date('2026-03-01', '+" + std::to_string((i * 7) % 40) + " days'), '" +
                   statuses[i % 3] + "');";
        }
        exec(sql + "COMMIT;");
    }
    // Id to status of every task.
    std::map<std::int64_t, std::string> statuses() const {
        // A row arrives as its columns joined by a bar, so "7|OPEN" is cut at the first bar into
        // the key 7 and the value OPEN.
        std::map<std::int64_t, std::string> out;
        for (const std::string& row : rows("SELECT id, status FROM tasks")) {
            const auto bar = row.find('|');
            out[std::stoll(row.substr(0, bar))] = row.substr(bar + 1);
        }
        return out;
    }
    // Takes the order from get_tasks(), not from the ids, because the stress test changes tasks in
    // list order. Gives fewer ids than asked when the list is shorter.
    std::vector<std::int64_t> first_in_list(std::size_t count) const {
        std::vector<std::int64_t> ids;
        for (const Task& task : h.probe().db().get_tasks()) {
            if (ids.size() == count) break;
            ids.push_back(task.id);
        }
        return ids;
    }
    // Counts only files whose name matches the backup pattern; anything else in the folder is
    // ignored.
    std::size_t backup_files() const {
        return QDir(QString::fromStdString(dir.file("backups")))
            .entryList({"lumiro_backup_*.db"}, QDir::Files)
            .size();
    }
};

TEST_F(PerformanceTest, OpensIdleWithItsButtons) {
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Performance & Stress Test");
    // Handles the pending layout requests now, so that a layout that would resize the window does
    // it before the size is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    auto* text = part<QPlainTextEdit>(dialog, "results_text");
    EXPECT_EQ(text->toPlainText(), "");
    EXPECT_EQ(text->font().family(), "Courier");
    EXPECT_EQ(text->font().pointSize(), 9);
    EXPECT_EQ(part<QPushButton>(dialog, "run_button")->text(), "▶ Pokreni Testove");
    EXPECT_TRUE(part<QPushButton>(dialog, "run_button")->styleSheet().contains("#28a745"));
    EXPECT_EQ(part<QPushButton>(dialog, "close_button")->text(), "Zatvori");
    // There is nothing to export before the first run, so the button does not exist yet.
    EXPECT_EQ(dialog->findChild<QPushButton*>("export_button"), nullptr);
    EXPECT_EQ(backup_files(), 1u);  // the one of the start

    press(dialog, "close_button");
    EXPECT_EQ(open_dialog("performance_dialog"), nullptr);
    EXPECT_EQ(backup_files(), 1u);
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
}

TEST_F(PerformanceTest, EmptyStoreRunPassesEveryStep) {
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The totals are taken before the closing lines are added: the five timed steps and the
    // integrity check give 6, and the ✅ of the overall status is not among them. With no tasks the
    // stress test writes one line that counts neither way.
    const QStringList expected = {"1. Dashboard KPI Load: 1.00ms ✅",
                                  "2. Tasks Table Refresh (0 tasks): 1.00ms ✅",
                                  "3. Filter Change (Status=Open): 1.00ms ✅",
                                  "4. Search (query='test'): 1.00ms ✅",
                                  "5. Backup Creation: 1.00ms ✅",
                                  "\n6. Stress Test - Rapid Status Changes:",
                                  "   No tasks available for stress test",
                                  "\n7. Database Integrity Check: 1.00ms ✅ PASS",
                                  "\n" + kRule,
                                  "SUMMARY:",
                                  kRule,
                                  "Passed: 6, Failed: 0",
                                  "Overall Status: ✅ ALL TESTS PASSED"};
    EXPECT_EQ(run(dialog), expected);
    EXPECT_EQ(shown(dialog), expected.join('\n'));
    EXPECT_NE(dialog->findChild<QPushButton*>("export_button"), nullptr);
    EXPECT_TRUE(part<QPushButton>(dialog, "run_button")->isEnabled());
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();
}

TEST_F(PerformanceTest, MarkersCompareEachStepWithItsTarget) {
    struct Case {
        int step_ms;
        QStringList markers;  // steps 1 to 5
        const char* passed;
    };
    // The steps sit on both sides of each limit. A time equal to the limit is already too slow:
    // 299 ms passes steps 3 and 4, 300 ms does not. Steps 1 and 2 turn at 1000 ms, and step 5 has
    // turned by 3000 ms. The integrity check has no such limit here, so it is the one pass left in
    // the last row.
    const Case cases[] = {
        {299, {"✅", "✅", "✅", "✅", "✅"}, "Passed: 6, Failed: 0"},
        {300, {"✅", "✅", "⚠️", "⚠️", "✅"}, "Passed: 4, Failed: 0"},
        {999, {"✅", "✅", "⚠️", "⚠️", "✅"}, "Passed: 4, Failed: 0"},
        {1000, {"⚠️", "⚠️", "⚠️", "⚠️", "✅"}, "Passed: 2, Failed: 0"},
        {3000, {"⚠️", "⚠️", "⚠️", "⚠️", "⚠️"}, "Passed: 1, Failed: 0"},
    };
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // All cases share one dialog, so the size check of 13 also shows that a run starts a new list
    // instead of adding to the old one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_ms);
        tick(dialog, milliseconds(c.step_ms));
        const QStringList entries = run(dialog);
        ASSERT_EQ(entries.size(), 13) << entries.join('\n').toStdString();
        const QString time = QString::number(c.step_ms) + ".00ms ";
        for (int step = 0; step < 5; ++step) {
            EXPECT_TRUE(entries[step].endsWith(time + c.markers[step])) << entries[step].toStdString();
        }
        EXPECT_EQ(entries[11], c.passed);
        // Slow is not failed.
        EXPECT_EQ(entries[12], "Overall Status: ✅ ALL TESTS PASSED");
    }
}

TEST_F(PerformanceTest, StressTestFlipsTheFirst200TasksAndASecondRunFlipsThemBack) {
    // More tasks than the 200 the stress test changes, so the last 50 must come out untouched.
    seed(250);
    const std::map<std::int64_t, std::string> before = statuses();
    const std::vector<std::int64_t> changed = first_in_list(200);
    ASSERT_EQ(changed.size(), 200u);

    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QStringList progress;
    // Records the last line of the text each time its viewport is painted and skips repeats. This
    // proves that progress really reaches the screen during the run, which the final text could
    // not show. The viewport is compared because a scroll area paints its content there and not on
    // itself.
    PaintWatch watch([&](QObject* watched) {
        auto* text = dialog->findChild<QPlainTextEdit*>("results_text");
        if (watched != text->viewport()) return;
        const QString last = text->toPlainText().section(u'\n', -1);
        if (progress.isEmpty() || progress.back() != last) progress << last;
    });
    const QStringList first = run(dialog);
    // With tasks the stress test writes four lines from index 5, so the integrity check moves to
    // index 9 and the totals to 13. Its own "✅ PASS" raises the passed count from 6 to 7.
    EXPECT_EQ(first.mid(5, 5),
              (QStringList{"\n6. Stress Test - Rapid Status Changes:", "   Processed 200 changes in 1.00ms",
                           "   Errors: 0", "   ✅ PASS", "\n7. Database Integrity Check: 1.00ms ✅ PASS"}));
    EXPECT_EQ(first[1], "2. Tasks Table Refresh (250 tasks): 1.00ms ✅");
    EXPECT_EQ(first.mid(13), (QStringList{"Passed: 7, Failed: 0", "Overall Status: ✅ ALL TESTS PASSED"}));
    // Progress shows after every 50th change. The empty first element is a paint made while the
    // text ended in an empty line.
    EXPECT_EQ(progress, (QStringList{"", "   Running stress test...", "   Processing... 50/200",
                                     "   Processing... 100/200", "   Processing... 150/200",
                                     "   Processing... 200/200", "Overall Status: ✅ ALL TESTS PASSED"}));

    std::map<std::int64_t, std::string> expected = before;
    // DONE becomes OPEN, and both OPEN and OVERDUE become DONE.
    for (std::int64_t id : changed) expected[id] = before.at(id) == "DONE" ? "OPEN" : "DONE";
    EXPECT_EQ(statuses(), expected);
    // Only the status moved: no completion dates came or went.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM tasks WHERE completed_at IS NOT NULL"),
              std::vector<std::string>{"0"});

    // The second run has to reach the same 200 tasks, so this also fails if the list order comes
    // to depend on the status.
    run(dialog);
    // Two flips restore DONE and OPEN, but OVERDUE goes to DONE and then to OPEN, so that status
    // is lost.
    for (std::int64_t id : changed) expected[id] = before.at(id) == "DONE" ? "DONE" : "OPEN";
    EXPECT_EQ(statuses(), expected);
    // Makes sure that the changed tasks included OVERDUE ones; without them the case above would
    // go unchecked.
    int overdue_now_open = 0;
    for (std::int64_t id : changed)
        overdue_now_open += before.at(id) == "OVERDUE" && expected.at(id) == "OPEN";
    EXPECT_GT(overdue_now_open, 0);
}

TEST_F(PerformanceTest, FailedChangesAreCountedAndOnlyTheFirstIsDescribed) {
    seed(100);
    const std::vector<std::int64_t> order = first_in_list(100);
    // The 50th and the 70th task in list order refuse a new status.
    for (const auto& [position, name] : {std::pair{49, "first"}, std::pair{69, "second"}}) {
        // The trigger fires only for an update of the status of that one task. ABORT undoes just
        // the failing statement and hands its text to the caller as the error, so the two names
        // tell which failure was described.
        exec(std::string("CREATE TRIGGER frozen_") + name +
             " BEFORE UPDATE OF status ON tasks WHEN OLD.id = " +
             std::to_string(order[static_cast<std::size_t>(position)]) + " BEGIN SELECT RAISE(ABORT, '" +
             name + " frozen'); END");
    }

    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QStringList progress;
    PaintWatch watch([&](QObject* watched) {
        auto* text = dialog->findChild<QPlainTextEdit*>("results_text");
        if (watched != text->viewport()) return;
        const QString last = text->toPlainText().section(u'\n', -1);
        if (last.startsWith("   Processing")) progress << last;
    });
    const QStringList entries = run(dialog);
    // The processed count leaves out the failures: 100 tasks less 2 gives 98. The line for the
    // first error comes before it, which pushes the totals on to index 14.
    EXPECT_EQ(entries.mid(5, 5),
              (QStringList{"\n6. Stress Test - Rapid Status Changes:", "   First error: first frozen",
                           "   Processed 98 changes in 1.00ms", "   Errors: 2", "   ❌ FAIL"}));
    EXPECT_EQ(entries.mid(14),
              (QStringList{"Passed: 6, Failed: 1", "Overall Status: ⚠️ SOME TESTS FAILED"}));
    // The 50th change failed, so only the 100th shows progress.
    EXPECT_EQ(progress, QStringList{"   Processing... 100/100"});
}

TEST_F(PerformanceTest, AFailingBackupIsReportedAndTheOtherStepsStillRun) {
    // The application has already started and made its first backup. A plain file in place of the
    // folder makes the next one fail.
    std::filesystem::remove_all(dir.file("backups"));
    dir.write("backups", "not a folder");
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const QStringList entries = run(dialog);
    ASSERT_EQ(entries.size(), 13) << entries.join('\n').toStdString();
    EXPECT_TRUE(entries[4].startsWith("5. Backup Creation: ERROR - ")) << entries[4].toStdString();
    // Something must follow the dash: the reason for the failure is part of the entry.
    EXPECT_GT(entries[4].size(), QString("5. Backup Creation: ERROR - ").size());
    EXPECT_EQ(entries[6], "   No tasks available for stress test");
    EXPECT_EQ(entries[7], "\n7. Database Integrity Check: 1.00ms ✅ PASS");
    // Four timed steps and the integrity check pass, and the ERROR entry is the one failure.
    EXPECT_EQ(entries[11], "Passed: 5, Failed: 1");
    EXPECT_EQ(entries[12], "Overall Status: ⚠️ SOME TESTS FAILED");
}

TEST_F(PerformanceTest, EachRunAddsOneBackupAndOneExportButton) {
    // A clock that moves on, so that every backup gets a name of its own.
    clock::set_now_source([at = testing::local_instant(2026, 3, 10)]() mutable { return at += 1; });
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const std::size_t at_start = backup_files();
    for (std::size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        run(dialog);
        EXPECT_EQ(backup_files(), at_start + n);
        // A second run must not leave two export buttons side by side.
        EXPECT_EQ(dialog->findChildren<QPushButton*>("export_button").size(), 1);
    }
    // The added export button must not change the window's size either, once the layout has
    // settled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
}

TEST_F(PerformanceTest, ExportWritesTheEntriesOfTheRun) {
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const QStringList entries = run(dialog);
    const QString path = QString::fromStdString(dir.file("perf.txt"));
    // The scripted answers are used up in order, one for each file dialog, so each has to be
    // queued before its press.
    h.script->file_answers.push_back(path);
    press(dialog, "export_button");

    // The script records the file dialog as well as the message after it: the request is at 0 and
    // the message at 1.
    ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
    const auto& request = h.script->shown[0].request;
    EXPECT_EQ(request.filter, "Text files (*.txt);;All files (*)");
    EXPECT_EQ(request.default_suffix, ".txt");
    EXPECT_EQ(request.proposed_name, "performance_test_report.txt");
    EXPECT_EQ(h.script->shown[1].kind, "info");
    EXPECT_EQ(h.script->shown[1].title, "Uspeh");
    EXPECT_EQ(h.script->shown[1].text, "Izveštaj sačuvan u " + path);

    const QString written = QString::fromUtf8(QByteArray::fromStdString(dir.read("perf.txt")));
    // The time of the report is matched by shape only. The match starts at the first character, so
    // its length is also the offset at which the entries begin.
    const QString header_pattern =
        "^Lumiro - Performance & Stress Test Report\n={60}\n\nGenerated: "
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n\n";
    const QRegularExpressionMatch header = QRegularExpression(header_pattern).match(written);
    ASSERT_TRUE(header.hasMatch()) << written.toStdString();
    EXPECT_EQ(written.mid(header.capturedLength()), entries.join('\n'));
    EXPECT_TRUE(written.endsWith("Overall Status: ✅ ALL TESTS PASSED"));

    // A failed write keeps the dialog, and cancelling writes nothing.
    h.script->file_answers.push_back(QString::fromStdString(dir.file("nema/perf.txt")));
    // The folder in this path was never made, so the file cannot be opened. The request and the
    // error bring the record to 4.
    press(dialog, "export_button");
    ASSERT_EQ(h.script->shown.size(), 4u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[3].kind, "error");
    EXPECT_EQ(h.script->shown[3].title, "Greška");
    EXPECT_TRUE(h.script->shown[3].text.startsWith("Greška pri čuvanju izveštaja:\n"));
    h.script->file_answers.push_back(std::nullopt);
    press(dialog, "export_button");
    // Cancelling adds only the request itself, with no message after it.
    EXPECT_EQ(h.script->shown.size(), 5u);
    EXPECT_EQ(open_dialog("performance_dialog"), dialog);
}

TEST_F(PerformanceTest, ACriticalErrorStopsTheRunAndKeepsWhatWasGathered) {
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The dashboard counts read the tasks alone; the task list also needs the people.
    exec("ALTER TABLE people RENAME TO people_elsewhere");
    // Step 1 was complete before the failure, so it stays. Neither later steps nor a summary
    // follow.
    const QStringList entries = run(dialog);
    EXPECT_EQ(entries, QStringList{"1. Dashboard KPI Load: 1.00ms ✅"});
    const QString text = shown(dialog);
    // The error replaces the progress in the text but never becomes an entry, so the export below
    // does not contain it.
    EXPECT_TRUE(
        text.startsWith("Pokretanje performance testova...\n\n\n\n❌ Critical error during testing: "
                        "no such table: people\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Error")) << text.toStdString();  // the failure's type
    EXPECT_EQ(backup_files(), 1u);                              // stopped before the backup
    // The export button appears even after a stopped run, so that the entries gathered can still
    // be saved.
    EXPECT_EQ(dialog->findChildren<QPushButton*>("export_button").size(), 1);
    EXPECT_NE(dialog->findChild<QPushButton*>("export_button"), nullptr);
    EXPECT_TRUE(part<QPushButton>(dialog, "run_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(dialog, "close_button")->isEnabled());

    h.script->file_answers.push_back(QString::fromStdString(dir.file("perf.txt")));
    press(dialog, "export_button");
    const QString written = QString::fromUtf8(QByteArray::fromStdString(dir.read("perf.txt")));
    EXPECT_TRUE(written.endsWith("\n\n1. Dashboard KPI Load: 1.00ms ✅")) << written.toStdString();
    EXPECT_FALSE(written.contains("Critical"));
}

TEST_F(PerformanceTest, WhileRunningTheButtonsAreOffAndClosingIsRefused) {
    PerformanceDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    bool probed = false;
    // These start as true, the opposite of what is expected, so a probe that did not run could not
    // pass.
    bool close_accepted = true;
    bool run_enabled = true;
    bool close_enabled = true;
    // A copy, because the next statement overwrites the member. Calling dialog->now from inside
    // the new function would call itself without end.
    const auto inner = dialog->now;
    // The clock is read in the middle of a run, which makes it a hook for looking at the dialog
    // while it works. The flag limits the probe to the first reading.
    dialog->now = [&, inner] {
        if (!probed) {
            probed = true;
            run_enabled = part<QPushButton>(dialog, "run_button")->isEnabled();
            close_enabled = part<QPushButton>(dialog, "close_button")->isEnabled();
            close_accepted = dialog->close();
        }
        return inner();
    };
    const QStringList entries = run(dialog);
    ASSERT_TRUE(probed);
    EXPECT_FALSE(run_enabled);
    EXPECT_FALSE(close_enabled);
    EXPECT_FALSE(close_accepted);
    // The full list shows that the refused close did not cut the run short.
    EXPECT_EQ(entries.size(), 13);
    EXPECT_EQ(open_dialog("performance_dialog"), dialog);
    // Closing works again once the run is over.
    press(dialog, "close_button");
    EXPECT_EQ(open_dialog("performance_dialog"), nullptr);
}

}  // namespace
}  // namespace lumiro
