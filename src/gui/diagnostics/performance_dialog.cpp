/*
 * Runs a fixed series of timed store operations on the calling thread and shows the results as
 * lines of text. run_tests collects the entries in results_, stress_test adds its own, and
 * count_outcomes derives the summary by searching them for marks and words, so their wording is
 * part of the logic. current_step_ is set before each step so that report_critical can name the
 * one that threw. running_ blocks a second run and the closing of the window until the run ends;
 * then a button to export the entries is added.
 */
#include "gui/diagnostics/performance_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui/backups/backup_actions.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/diagnostics/report_file.h"

namespace lumiro {

namespace performance {

// The target itself is already too slow: 999.9 against 1000 gets the check mark, 1000 gets the
// warning sign. count_outcomes looks for neither the warning sign nor a time, so a slow step
// counts as neither passed nor failed.
QString speed_marker(double elapsed_ms, double target_ms) {
    return elapsed_ms < target_ms ? QStringLiteral("✅") : QStringLiteral("⚠️");
}

QString format_ms(double elapsed_ms) {
    return QString::number(elapsed_ms, 'f', 2);
}

// Counts entries, not marks: "✅ PASS" in one entry adds one. The search is case-sensitive, so the
// stress test's "Errors: 0" line does not match "ERROR". An entry that holds marks of both kinds
// would count on both sides, and one with none is ignored.
Outcome count_outcomes(const QStringList& entries) {
    Outcome outcome;
    for (const QString& entry : entries) {
        if (entry.contains(QStringLiteral("✅")) || entry.contains(QLatin1String("PASS"))) ++outcome.passed;
        if (entry.contains(QStringLiteral("❌")) || entry.contains(QLatin1String("FAIL")) ||
            entry.contains(QLatin1String("ERROR")))
            ++outcome.failed;
    }
    return outcome;
}

}  // namespace performance

namespace {

constexpr const char* kTitle = "Performance & Stress Test";
constexpr std::size_t kStressTasks = 200;
constexpr std::size_t kProgressEvery = 50;

// A button centred in a row of its own with 10 px above and below.
QWidget* centred_row(QPushButton* button, QWidget* parent) {
    // Stretches of equal weight on both sides hold the button in the middle at its own width. The
    // row becomes the button's parent, so deleting the row deletes the button too; run_tests
    // relies on this to remove the old export button.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->addStretch(1);
    layout->addWidget(button);
    layout->addStretch(1);
    button->setParent(row);
    return row;
}

// The failure's type, readable where the compiler can tell it.
QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the pointer must release it with std::free,
    // not delete. It turns a name such as "St13runtime_error" into "std::runtime_error"; on a
    // non-zero status the raw name below is used.
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return QString::fromUtf8(readable.get());
#endif
    return QString::fromUtf8(type.name());
}

}  // namespace

PerformanceDialog::PerformanceDialog(const DialogContext& context, std::shared_ptr<AppLogger> logger,
                                     QWidget* parent)
    : QWidget(parent), context_(context), logger_(std::move(logger)) {
    form::make_modal_window(this, "performance_dialog", QString::fromUtf8(kTitle), 800, 600);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    build();
}

void PerformanceDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(QString::fromUtf8(kTitle), this);
    title->setObjectName(QStringLiteral("performance_title"));
    title->setFont(theme::arial(16, true));
    layout->addWidget(theme::padded(title, 20, 20, 20, 20));

    text_box_ = new QPlainTextEdit(this);
    text_box_->setObjectName(QStringLiteral("results_text"));
    text_box_->setAccessibleName(context_.tq("a11y_test_results"));
    text_box_->setFont(report::report_font());
    text_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_box_->setReadOnly(true);
    layout->addWidget(theme::padded(text_box_, 20, 10, 20, 10), 1);

    // Kept as a member because add_export_button appends its row here after a run, below Run and
    // Close.
    buttons_ = new QVBoxLayout();
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->setSpacing(0);
    run_button_ = form::action_button(QStringLiteral("▶ Pokreni Testove"), "run_button", theme::kCreate, true,
                                      this, 12, 20, 10);
    run_button_->setAccessibleName(context_.tq("a11y_run_tests"));
    close_button_ =
        form::action_button(QStringLiteral("Zatvori"), "close_button", theme::kCancel, true, this, 10, 15, 5);
    close_button_->setAccessibleName(context_.tq("btn_close"));
    buttons_->addWidget(centred_row(run_button_, this));
    buttons_->addWidget(centred_row(close_button_, this));
    layout->addLayout(buttons_);

    connect(run_button_, &QPushButton::clicked, this, [this] { run_tests(); });
    connect(close_button_, &QPushButton::clicked, this, [this] { close(); });
}

void PerformanceDialog::closeEvent(QCloseEvent* event) {
    // A repaint in the middle of a run can deliver the window's close
    // request; the run still writes into this window afterwards.
    if (running_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Replaces the whole text, so callers pass everything that should stay visible, not just the new
// lines. The cursor goes to the end so that the newest lines are in view.
void PerformanceDialog::show_text(const QString& text) {
    text_box_->setPlainText(text);
    text_box_->moveCursor(QTextCursor::End);
    text_box_->ensureCursorVisible();
    // The run blocks the event loop; only a forced repaint shows the text now.
    repaint();
}

double PerformanceDialog::elapsed_ms(Clock::time_point since) const {
    return std::chrono::duration<double, std::milli>(now() - since).count();
}

// For example, a label of "1. Dashboard KPI Load: " with 12.5 ms against a target of 1000 gives
// "1. Dashboard KPI Load: 12.50ms ✅". The mark at the end is what count_outcomes finds.
QString PerformanceDialog::timed_entry(const QString& label, double elapsed, double target_ms) {
    return label + performance::format_ms(elapsed) + QStringLiteral("ms ") +
           performance::speed_marker(elapsed, target_ms);
}

void PerformanceDialog::run_tests() {
    // A repaint during the run can deliver events, so the flag stops a nested call from clearing
    // results_ under the run in progress.
    if (running_) return;
    running_ = true;
    run_button_->setEnabled(false);
    close_button_->setEnabled(false);
    // Only the export of the run shown is offered.
    delete export_row_.data();

    // Dropping the old export row above does no harm on the first run, when the pointer is still
    // null. The old button had its own copy of the entries, so clearing here touches nothing it
    // used.
    results_.clear();
    show_text(QStringLiteral("Pokretanje performance testova...\n\n"));
    Database& db = context_.db;
    try {
        current_step_ = QStringLiteral("1. Dashboard KPI Load");
        auto started = now();
        // The figures themselves are not needed; only the time of the call is measured.
        db.get_dashboard_stats();
        double elapsed = elapsed_ms(started);
        results_ << timed_entry(QStringLiteral("1. Dashboard KPI Load: "), elapsed, 1000);

        current_step_ = QStringLiteral("2. Tasks Table Refresh");
        started = now();
        // The count is taken inside the timed part and goes into the label, so a reader can relate
        // the time to the amount of data.
        const std::size_t all_tasks = db.get_tasks().size();
        elapsed = elapsed_ms(started);
        results_ << timed_entry(QStringLiteral("2. Tasks Table Refresh (") + QString::number(all_tasks) +
                                    QStringLiteral(" tasks): "),
                                elapsed, 1000);

        current_step_ = QStringLiteral("3. Filter Change (Status=Open)");
        started = now();
        db.get_tasks(TaskFilters{.status_filter = std::string(FILTER_STATUS_OPEN)});
        elapsed = elapsed_ms(started);
        results_ << timed_entry(QStringLiteral("3. Filter Change (Status=Open): "), elapsed, 300);

        current_step_ = QStringLiteral("4. Search (query='test')");
        started = now();
        db.search_tasks("test");
        elapsed = elapsed_ms(started);
        results_ << timed_entry(QStringLiteral("4. Search (query='test'): "), elapsed, 300);

        current_step_ = QStringLiteral("5. Backup Creation");
        // A failed backup has its own handler: it becomes an "ERROR" entry, which counts as
        // failed, and the run goes on. An exception from another store call made directly in this
        // function ends the run in the outer handlers.
        try {
            started = now();
            db.create_backup();
            elapsed = elapsed_ms(started);
            results_ << timed_entry(QStringLiteral("5. Backup Creation: "), elapsed, 3000);
        } catch (const std::exception& failure) {
            results_ << QStringLiteral("5. Backup Creation: ERROR - ") + QString::fromUtf8(failure.what());
        }

        current_step_ = QStringLiteral("6. Stress Test - Rapid Status Changes");
        results_ << QStringLiteral("\n6. Stress Test - Rapid Status Changes:");
        // The entries so far are drawn now because the stress test can take a while and the window
        // shows nothing new by itself meanwhile.
        show_text(results_.join(u'\n') + QStringLiteral("\n   Running stress test..."));
        stress_test();

        current_step_ = QStringLiteral("7. Database Integrity Check");
        started = now();
        const auto [intact, answer] = db.check_integrity();
        elapsed = elapsed_ms(started);
        // This step has no time target; only the answer of the check decides the mark. The leading
        // line break leaves an empty line before the entry once the entries are joined.
        results_ << QStringLiteral("\n7. Database Integrity Check: ") + performance::format_ms(elapsed) +
                        QStringLiteral("ms ") +
                        (intact ? QStringLiteral("✅ PASS") : QStringLiteral("❌ FAIL"));
        if (!intact) results_ << QStringLiteral("   Message: ") + QString::fromStdString(answer);

        const QString rule(60, u'=');
        results_ << QStringLiteral("\n") + rule << QStringLiteral("SUMMARY:") << rule;
        // Counted before the closing lines are added, since "ALL TESTS PASSED" holds "PASS" and a
        // check mark and would count itself. With tasks present, each timed step on target and no
        // errors, the result is 7 passed: steps 1 to 5, the stress test and the integrity check.
        const performance::Outcome outcome = performance::count_outcomes(results_);
        results_ << QStringLiteral("Passed: %1, Failed: %2").arg(outcome.passed).arg(outcome.failed);
        // Only failures decide the overall status. A run whose steps were all slow but none failed
        // still reads as passed.
        results_ << QStringLiteral("Overall Status: ") + (outcome.failed == 0
                                                              ? QStringLiteral("✅ ALL TESTS PASSED")
                                                              : QStringLiteral("⚠️ SOME TESTS FAILED"));
        show_text(results_.join(u'\n'));
    } catch (const std::exception& failure) {
        // typeid on a reference to a polymorphic type gives the type actually thrown, so the text
        // names the derived exception rather than std::exception.
        report_critical(QString::fromUtf8(failure.what()),
                        QStringLiteral("Exception type: ") + type_name(typeid(failure)));
    } catch (...) {
        report_critical(QStringLiteral("unknown failure"), QStringLiteral("Exception type: unknown"));
    }

    // Stands after the handlers, so a run that was cut short also gets its export button and gives
    // Run and Close back. A return placed inside the try block would leave running_ set and the
    // window impossible to close.
    add_export_button();
    running_ = false;
    run_button_->setEnabled(true);
    close_button_->setEnabled(true);
}

void PerformanceDialog::stress_test() {
    // The clock starts before the task list is read, so the reported time covers that read and the
    // progress repaints as well as the updates.
    const auto started = now();
    std::vector<Task> tasks = context_.db.get_tasks();
    // At most the first 200 tasks are used, which bounds how long the window stays blocked.
    if (tasks.size() > kStressTasks) tasks.resize(kStressTasks);
    // Without tasks the entry carries no mark, so the stress test counts as neither passed nor
    // failed and the total can reach only 6.
    if (tasks.empty()) {
        results_ << QStringLiteral("   No tasks available for stress test");
        return;
    }

    const QString total = QString::number(tasks.size());
    int successes = 0;
    int errors = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        // Each update is a real change of value: a done task becomes open, and a task in whatever
        // other state becomes done. The new status is written to the store.
        const std::string new_status(task.status == STATUS_DONE ? STATUS_OPEN : STATUS_DONE);
        bool changed = false;
        // Caught per task, so one refused update does not stop the rest.
        try {
            context_.db.update_task(task.id, {{"status", new_status}});
            changed = true;
            ++successes;
        } catch (const std::exception& failure) {
            // Only the first failure's text is kept; the others are merely counted, so 200 equal
            // failures do not fill the report.
            if (errors == 0)
                results_ << QStringLiteral("   First error: ") + QString::fromUtf8(failure.what());
            ++errors;
        }
        const std::size_t handled = i + 1;
        // With 200 tasks the progress appears at 50, 100, 150 and 200. A multiple of 50 whose
        // update failed is skipped. The progress line goes to the box only and is not added to
        // results_.
        if (changed && handled % kProgressEvery == 0) {
            show_text(results_.join(u'\n') + QStringLiteral("\n   Processing... ") +
                      QString::number(handled) + u'/' + total);
        }
    }
    const double elapsed = elapsed_ms(started);
    results_ << QStringLiteral("   Processed %1 changes in ").arg(successes) +
                    performance::format_ms(elapsed) + QStringLiteral("ms");
    results_ << QStringLiteral("   Errors: %1").arg(errors);
    // The entry that decides this step's outcome: one error is enough for "FAIL".
    results_ << QStringLiteral("   ") + (errors == 0 ? QStringLiteral("✅ PASS") : QStringLiteral("❌ FAIL"));
}

// Adds the failure below whatever the box shows at that moment instead of replacing it. No forced
// repaint is needed, because the run ends here and the event loop draws the box soon after.
void PerformanceDialog::report_critical(const QString& error, const QString& trace) {
    if (logger_) {
        logger_->error("Performance test stopped at " + current_step_.toStdString() + ": " +
                       error.toStdString());
    }
    text_box_->setPlainText(text_box_->toPlainText() +
                            QStringLiteral("\n\n❌ Critical error during testing: ") + error + u'\n' + trace +
                            QStringLiteral("\nDuring: ") + current_step_);
    text_box_->moveCursor(QTextCursor::End);
    text_box_->ensureCursorVisible();
}

void PerformanceDialog::add_export_button() {
    auto* export_button = form::action_button(QStringLiteral("💾 Export Report"), "export_button",
                                              theme::kPrimary, true, this, 10, 15, 5);
    export_button->setAccessibleName(context_.tq("a11y_export_report"));
    // Remembered so that the next run can delete the row, and the button with it, before it
    // starts.
    export_row_ = centred_row(export_button, this);
    buttons_->addWidget(export_row_);
    // The entries of this run, as the dialog showed them; a later run replaces the button.
    const QStringList entries = results_;
    connect(export_button, &QPushButton::clicked, this, [this, entries] {
        // The report is put together in the inner function, so the "Generated" stamp is the time
        // of the export, not of the run. Both functions hold the entries by value and do not
        // depend on results_, which the next run clears.
        report::export_report(context_.prompts, QStringLiteral("performance_test_report.txt"), [entries] {
            return QStringLiteral("Lumiro - Performance & Stress Test Report\n") + QString(60, u'=') +
                   QStringLiteral("\n\nGenerated: ") +
                   QString::fromStdString(clock::local_stamp("%Y-%m-%d %H:%M:%S")) + QStringLiteral("\n\n") +
                   entries.join(u'\n');
        });
    });
}

}  // namespace lumiro
