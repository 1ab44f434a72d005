#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "gui/dialog_context.h"

class QTreeView;

namespace lumiro {

// One item of a calendar file as the preview lists it, in the user's words.
struct CalendarImportRow {
    enum class State { added, present, skipped };
    State state = State::added;
    QString title;
    QString due;
    // Why it is skipped, or what of it could not be kept as it was.
    QString note;
};

// What importing did: tasks added and tasks updated.
struct CalendarImportCount {
    std::size_t added = 0;
    std::size_t updated = 0;
};

// The preview of "Import calendar (.ics)": what will be new, what is already
// here (and will be updated), what is skipped and why; Import then takes
// the good part in one transaction.
class CalendarImportDialog : public QWidget {
    Q_OBJECT

public:
    // Imports what the preview lists; throws the reason, having changed nothing.
    using Apply = std::function<CalendarImportCount()>;

    CalendarImportDialog(const DialogContext& context, const QString& file,
                         std::vector<CalendarImportRow> rows, Apply apply, QWidget* parent);

    void import_rows();
    QTreeView* table() const { return table_; }

signals:
    // The tasks were imported and the window has closed.
    void imported();

private:
    DialogContext context_;
    QString file_;
    Apply apply_;
    QTreeView* table_ = nullptr;
};

}  // namespace lumiro
