/*
 * Shows how far a calendar read or import has come, and previews the entries before they are
 * imported. The worker and the windows share a small state object: the worker reports progress
 * through it and learns from the answer whether to go on, while Cancel sets its flag. The import
 * runs on the dialog's own pool, and its recorded changes return by a queued call to be kept as an
 * undo step. Neither window closes while its work is running; a close request becomes a
 * cancellation, and the window goes once the worker has answered.
 */
#include "gui/calendar_files/calendar_import_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;
// A read or import quicker than this shows no window of its own.
constexpr int kProgressDelayMs = 300;

const char* state_key(CalendarImportRow::State state) {
    switch (state) {
        case CalendarImportRow::State::added:
            return "import_state_new";
        case CalendarImportRow::State::present:
            return "import_state_present";
        case CalendarImportRow::State::unchanged:
            return "import_state_unchanged";
        case CalendarImportRow::State::skipped:
            return "import_state_skipped";
    }
    return "import_state_skipped";
}

// The range of 0 to 1000 matches the permille values that the reporter sends, so changing one
// means changing the other.
QProgressBar* progress_bar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("import_progress"));
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

// The state is held by shared_ptr because reporters copy the pointer: a worker or a queued update
// can still use it after the window that made the link is gone.
ImportProgressLink::ImportProgressLink() : state_(std::make_shared<State>()) {}

void ImportProgressLink::attach(QProgressBar* bar) {
    state_->bar = bar;
}

void ImportProgressLink::reset() {
    state_->cancelled = false;
    // No permille value is -1, so the first report after a reset differs from it and reaches the
    // bar, even when it is 0.
    state_->shown = -1;
    if (state_->bar) state_->bar->setValue(0);
}

// The returned function is called on the worker. Its result is the way to stop: true means carry
// on, false means that Cancel was pressed.
ImportProgress ImportProgressLink::reporter() const {
    return [state = state_](std::size_t done, std::size_t total) {
        // With 3 of 7 done this gives 3 * 1000 / 7 = 428. Capping done at total keeps the value
        // within the bar's range, and a total of 0 counts as complete, which also avoids dividing
        // by zero.
        const int permille = total == 0 ? 1000 : static_cast<int>(std::min(done, total) * 1000 / total);
        // Posts an update only when the visible value changes. With 100000 entries, reports 100 to
        // 199 all give 1, so they cause one event instead of a hundred and do not flood the
        // interface thread.
        if (state->shown.exchange(permille) != permille) {
            // The bar is the interface thread's; so is the pointer's check.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, permille] {
                    if (state->bar) state->bar->setValue(permille);
                },
                Qt::QueuedConnection);
        }
        return !state->cancelled;
    };
}

CalendarImportProgress::CalendarImportProgress(const DialogContext& context, QWidget* parent)
    : QWidget(parent) {
    form::make_modal_window(this, "calendar_import_progress", context.tq("calendar_import_title"), 420, 140);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, kSide, kSide, kSide);
    layout->setSpacing(10);
    auto* label = new QLabel(context.tq("calendar_import_reading"), this);
    layout->addWidget(label);
    QProgressBar* bar = progress_bar(this);
    layout->addWidget(bar);
    link_.attach(bar);
    cancel_ = form::action_button(context.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &CalendarImportProgress::cancel);
    // The timer is tied to this window and is dropped with it. A read that ended within the delay
    // has set finished_, so no window flashes up afterwards.
    QTimer::singleShot(kProgressDelayMs, this, [this] {
        if (!finished_) show();
    });
}

// Only asks the worker to stop. The window remains until finish() is called, and the disabled
// button shows that the request was taken.
void CalendarImportProgress::cancel() {
    link_.cancel();
    cancel_->setEnabled(false);
}

void CalendarImportProgress::finish() {
    // Set before close(), because closeEvent would otherwise treat this as a request to cancel and
    // ignore it.
    finished_ = true;
    close();
}

void CalendarImportProgress::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    // The worker answers soon after; the window goes then.
    cancel();
    event->ignore();
}

CalendarImportDialog::CalendarImportDialog(const DialogContext& context, const QString& file,
                                           const std::vector<CalendarImportRow>& rows, Apply apply,
                                           QWidget* parent)
    : QWidget(parent), context_(context), file_(file), apply_(std::move(apply)) {
    pool_.setMaxThreadCount(1);
    form::make_modal_window(this, "calendar_import_dialog", context_.tq("calendar_import_title"), 900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, kSide, kSide, kSide);
    layout->setSpacing(10);

    auto* heading = new QLabel(file, this);
    heading->setObjectName(QStringLiteral("import_file"));
    heading->setFont(theme::arial(10, true));
    // A QLabel guesses the format by default, so a file name containing something like <b> would
    // be rendered as markup.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    std::size_t counts[4] = {0, 0, 0, 0};
    auto* model = new QStandardItemModel(0, 4, this);
    model->setHorizontalHeaderLabels({context_.tq("import_col_state"), context_.tq("import_col_title"),
                                      context_.tq("import_col_due"), context_.tq("import_col_note")});
    for (const CalendarImportRow& row : rows) {
        // The state's numeric value is the index, so this and the summary rely on added, present,
        // unchanged and skipped being 0 to 3. A further state needs a larger array.
        ++counts[static_cast<int>(row.state)];
        QList<QStandardItem*> items{new QStandardItem(context_.tq(state_key(row.state))),
                                    new QStandardItem(row.title), new QStandardItem(row.due),
                                    new QStandardItem(row.note)};
        for (QStandardItem* item : items) item->setEditable(false);
        if (row.state == CalendarImportRow::State::skipped) {
            for (QStandardItem* item : items) item->setForeground(QColor(QStringLiteral("#b00020")));
        }
        items[3]->setToolTip(row.note);
        model->appendRow(items);
    }
    table_ = new QTreeView(this);
    table_->setObjectName(QStringLiteral("import_preview"));
    table_->setRootIsDecorated(false);
    table_->setAlternatingRowColors(true);
    table_->setUniformRowHeights(true);
    table_->setModel(model);
    table_->setFont(theme::arial(10));
    table_->setColumnWidth(0, 170);
    table_->setColumnWidth(1, 280);
    table_->setColumnWidth(2, 110);
    table_->header()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    // Only new and already present entries give the import something to write. With 5 unchanged
    // and 2 skipped rows the sum is 0, so the import button stays disabled and Cancel gets the
    // focus.
    const std::size_t importable = counts[0] + counts[1];
    auto* summary = new QLabel(
        context_.tq(
            "import_summary",
            {{"new", counts[0]}, {"present", counts[1]}, {"unchanged", counts[2]}, {"skipped", counts[3]}}),
        this);
    summary->setObjectName(QStringLiteral("import_summary"));
    summary->setFont(theme::arial(10));
    layout->addWidget(summary);

    progress_ = progress_bar(this);
    progress_->hide();
    layout->addWidget(progress_);
    link_.attach(progress_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    import_ =
        form::action_button(context_.tq("btn_calendar_import"), "import_button", theme::kPrimary, true, this);
    import_->setEnabled(importable > 0);
    cancel_ = form::action_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    buttons->addWidget(import_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(import_, &QPushButton::clicked, this, &CalendarImportDialog::import_rows);
    connect(cancel_, &QPushButton::clicked, this, &CalendarImportDialog::cancel);
    form::tab_chain({table_, import_, cancel_});
    // A window of its own, not a QDialog, so Escape is not Cancel by itself.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &CalendarImportDialog::cancel);
    (importable > 0 ? static_cast<QWidget*>(import_) : cancel_)->setFocus();
}

// The task on the pool captures this dialog, so it has to end before the members go. Cancelling
// first spares the wait for a complete import.
CalendarImportDialog::~CalendarImportDialog() {
    link_.cancel();
    pool_.waitForDone();
}

// Does two jobs: before an import it closes the preview, and during one it asks the worker to stop
// and leaves the window open until finish_import runs.
void CalendarImportDialog::cancel() {
    if (!importing_) {
        close();
        return;
    }
    link_.cancel();
    cancel_->setEnabled(false);
}

void CalendarImportDialog::closeEvent(QCloseEvent* event) {
    if (!importing_) {
        event->accept();
        return;
    }
    // The import rolls back and answers; the preview stays until then.
    cancel();
    event->ignore();
}

void CalendarImportDialog::import_rows() {
    if (importing_) return;
    importing_ = true;
    import_->setEnabled(false);
    // Must precede the start of the task. After a cancelled attempt the flag is still set, and a
    // new import would stop at its first report.
    link_.reset();
    progress_->show();
    Database& db = context_.db;
    // Copies apply_ instead of moving it, so the import can be started again after a cancellation
    // or a failure.
    pool_.start([this, &db, apply = apply_, report = link_.reporter()] {
        CalendarImportCount count;
        // Recorded here, on the thread that writes; kept as a step on the interface thread.
        auto recorded =
            std::make_shared<Database::Recorded>(db.record_through_failure([&] { count = apply(report); }));
        QMetaObject::invokeMethod(
            this, [this, recorded, count] { finish_import(std::move(*recorded), count); },
            Qt::QueuedConnection);
    });
}

void CalendarImportDialog::finish_import(Database::Recorded recorded, CalendarImportCount count) {
    // Cleared first, since close() at the end is accepted only when no import is running. Cancel
    // is enabled again because cancel() may have disabled it.
    importing_ = false;
    progress_->hide();
    cancel_->setEnabled(true);
    try {
        // A cancelled or failed import surfaces here as an exception, which is why this call sits
        // in the try block. The step is named after the last part of the path: "/tmp/team.ics"
        // gives "team.ics".
        context_.history.keep(context_.history.name("undo_calendar_imported",
                                                    file_.section(QLatin1Char('/'), -1).toStdString()),
                              std::move(recorded));
    } catch (const ImportCancelled&) {
        // A cancellation needs no message. The preview stays open with its button enabled, so the
        // user can try again or close it.
        import_->setEnabled(true);
        return;
    } catch (const std::exception& failure) {
        import_->setEnabled(true);
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_calendar_import_failed", {{"error", failure.what()}}));
        return;
    }
    context_.prompts.info(
        context_.tq("msg_success"),
        context_.tq("msg_calendar_imported",
                    {{"added", count.added}, {"updated", count.updated}, {"unchanged", count.unchanged}}));
    close();
    emit imported();
}

}  // namespace lumiro
