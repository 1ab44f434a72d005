#pragma once

#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/calendar_files/icalendar.h"
#include "gui/common/dialog_context.h"

class QCloseEvent;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace lumiro {

// One item of a calendar file as the preview lists it, in the user's words.
struct CalendarImportRow {
    enum class State { added, present, unchanged, skipped };
    State state = State::added;
    QString title;
    QString due;
    // Why it is skipped, or what of it could not be kept as it was.
    QString note;
};

// What importing did: tasks added, updated, and present but left as they were.
struct CalendarImportCount {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::size_t unchanged = 0;
};

// What a worker reading or importing a calendar and the window showing it
// share: how far the work came, drawn on `bar`, and whether Cancel was pressed.
class ImportProgressLink {
public:
    ImportProgressLink();
    void attach(QProgressBar* bar);
    // For the worker: draws its progress (on the interface thread) and
    // answers whether to go on.
    ImportProgress reporter() const;
    void cancel() { state_->cancelled = true; }
    bool cancelled() const { return state_->cancelled; }
    void reset();

private:
    struct State {
        std::atomic<bool> cancelled{false};
        // In thousandths, so that the window is told only when the bar moves.
        std::atomic<int> shown{-1};
        QPointer<QProgressBar> bar;
    };
    std::shared_ptr<State> state_;
};

// "Reading the calendar…" with a bar and Cancel, while the preview is read
// on a worker. Closing the window cancels too; finish() closes it for good.
class CalendarImportProgress : public QWidget {
    Q_OBJECT

public:
    CalendarImportProgress(const DialogContext& context, QWidget* parent);
    ImportProgressLink& link() { return link_; }
    void finish();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cancel();

    QPushButton* cancel_ = nullptr;
    ImportProgressLink link_;
    bool finished_ = false;
};

// The preview of "Import calendar (.ics)": what will be new, what is already
// here (and will be updated), what is skipped and why; Import then takes
// the good part in one transaction, on a worker, with progress and Cancel.
class CalendarImportDialog : public QWidget {
    Q_OBJECT

public:
    // Imports what the preview lists, telling `progress` how far it came;
    // throws the reason (ImportCancelled when told to stop), having changed
    // nothing. Runs on a worker thread.
    using Apply = std::function<CalendarImportCount(const ImportProgress& progress)>;

    CalendarImportDialog(const DialogContext& context, const QString& file,
                         const std::vector<CalendarImportRow>& rows, Apply apply, QWidget* parent);
    // Waits for an import under way, told to stop first.
    ~CalendarImportDialog() override;

    void import_rows();
    QTreeView* table() const { return table_; }
    bool importing() const { return importing_; }

signals:
    // The tasks were imported and the window has closed.
    void imported();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cancel();
    void finish_import(Database::Recorded recorded, CalendarImportCount count);

    DialogContext context_;
    QString file_;
    Apply apply_;
    QTreeView* table_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ImportProgressLink link_;
    bool importing_ = false;
    QThreadPool pool_;
};

}  // namespace lumiro
