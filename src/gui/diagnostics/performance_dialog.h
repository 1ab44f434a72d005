#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "core/base/logger.h"
#include "gui/common/dialog_context.h"

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace lumiro {

namespace performance {

// "✅" for a time below its target, "⚠️" at or above it.
QString speed_marker(double elapsed_ms, double target_ms);

// Milliseconds with exactly two decimals.
QString format_ms(double elapsed_ms);

struct Outcome {
    int passed = 0;
    int failed = 0;
};

// Passed: entries containing "✅" or "PASS"; failed: entries containing
// "❌", "FAIL" or "ERROR". Case matters, and one entry can count as both.
Outcome count_outcomes(const QStringList& entries);

}  // namespace performance

// Times a fixed series of store operations against their targets, changes
// the status of up to 200 tasks, checks the file's integrity and reports.
// Runs on the user-interface thread; forced repaints show the progress.
class PerformanceDialog : public QWidget {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    PerformanceDialog(const DialogContext& context, std::shared_ptr<AppLogger> logger, QWidget* parent);

    void run_tests();
    // The result entries of the last run, without any critical error text.
    const QStringList& results() const { return results_; }
    bool running() const { return running_; }

    // The source of the times measured; replaceable so that tests can make
    // steps look slow without being slow.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void show_text(const QString& text);
    double elapsed_ms(Clock::time_point since) const;
    // The entry of a timed step: label, time and speed marker.
    static QString timed_entry(const QString& label, double elapsed, double target_ms);
    void stress_test();
    void report_critical(const QString& error, const QString& trace);
    void add_export_button();

    DialogContext context_;
    std::shared_ptr<AppLogger> logger_;
    QPointer<QPlainTextEdit> text_box_;
    QPointer<QPushButton> run_button_;
    QPointer<QPushButton> close_button_;
    QPointer<QWidget> export_row_;
    QVBoxLayout* buttons_ = nullptr;
    QStringList results_;
    bool running_ = false;
    QString current_step_;
};

}  // namespace lumiro
