/*
 * Shows what an import would do and carries it out on request. The constructor turns the rows into
 * a read-only table, counts them by state, and offers Import only if at least one row is new or
 * already present. The rows serve for display alone: import_rows() runs the closure it was given,
 * inside the undo history, and reports the counts that come back. A failure leaves the dialog
 * open, while success closes it before imported is emitted.
 */
#include "gui/calendar_import_dialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/form_widgets.h"
#include "gui/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;

const char* state_key(CalendarImportRow::State state) {
    switch (state) {
        case CalendarImportRow::State::added:
            return "import_state_new";
        case CalendarImportRow::State::present:
            return "import_state_present";
        case CalendarImportRow::State::skipped:
            return "import_state_skipped";
    }
    // A state outside the enumerators is labelled as skipped, the label that promises no import.
    return "import_state_skipped";
}

}  // namespace

CalendarImportDialog::CalendarImportDialog(const DialogContext& context, const QString& file,
                                           std::vector<CalendarImportRow> rows, Apply apply, QWidget* parent)
    : QWidget(parent), context_(context), file_(file), apply_(std::move(apply)) {
    form::make_modal_window(this, "calendar_import_dialog", context_.tq("calendar_import_title"), 900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, kSide, kSide, kSide);
    layout->setSpacing(10);

    auto* heading = new QLabel(file, this);
    heading->setObjectName(QStringLiteral("import_file"));
    heading->setFont(theme::arial(10, true));
    // Without this the label would guess the format, and a file name containing markup could be
    // rendered instead of shown as written.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    // Indexed by the numeric value of State: 0 is added, 1 is present, 2 is skipped. Reordering
    // the enumerators or adding one means changing this array and its uses below.
    std::size_t counts[3] = {0, 0, 0};
    auto* model = new QStandardItemModel(0, 4, this);
    model->setHorizontalHeaderLabels({context_.tq("import_col_state"), context_.tq("import_col_title"),
                                      context_.tq("import_col_due"), context_.tq("import_col_note")});
    for (const CalendarImportRow& row : rows) {
        ++counts[static_cast<int>(row.state)];
        // The items follow the order of the four header labels; index 3, used for the tooltip, is
        // the note.
        QList<QStandardItem*> items{new QStandardItem(context_.tq(state_key(row.state))),
                                    new QStandardItem(row.title), new QStandardItem(row.due),
                                    new QStandardItem(row.note)};
        // Standard items are editable by default, and an edit here would change the table without
        // affecting the import.
        for (QStandardItem* item : items) item->setEditable(false);
        if (row.state == CalendarImportRow::State::skipped) {
            for (QStandardItem* item : items) item->setForeground(QColor(QStringLiteral("#b00020")));
        }
        // The full note stays readable when the column is too narrow for it.
        items[3]->setToolTip(row.note);
        model->appendRow(items);
    }
    table_ = new QTreeView(this);
    table_->setObjectName(QStringLiteral("import_preview"));
    table_->setRootIsDecorated(false);
    table_->setAlternatingRowColors(true);
    // Lets the view take one row's height for the whole table instead of measuring every row,
    // which helps with large files.
    table_->setUniformRowHeights(true);
    table_->setModel(model);
    table_->setFont(theme::arial(10));
    table_->setColumnWidth(0, 170);
    table_->setColumnWidth(1, 280);
    table_->setColumnWidth(2, 110);
    table_->header()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    // Rows already present count as well, because importing updates them. With 5 new, 2 present
    // and 1 skipped this is 7 and Import is enabled; with skipped rows only it is 0, and the focus
    // goes to Cancel.
    const std::size_t importable = counts[0] + counts[1];
    auto* summary = new QLabel(
        context_.tq("import_summary", {{"new", counts[0]}, {"present", counts[1]}, {"skipped", counts[2]}}),
        this);
    summary->setObjectName(QStringLiteral("import_summary"));
    summary->setFont(theme::arial(10));
    layout->addWidget(summary);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* import =
        form::action_button(context_.tq("btn_calendar_import"), "import_button", theme::kPrimary, true, this);
    import->setEnabled(importable > 0);
    auto* cancel =
        form::action_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    buttons->addWidget(import);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(import, &QPushButton::clicked, this, &CalendarImportDialog::import_rows);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    form::tab_chain({table_, import, cancel});
    (importable > 0 ? static_cast<QWidget*>(import) : cancel)->setFocus();
}

void CalendarImportDialog::import_rows() {
    CalendarImportCount count;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // perform() runs the closure as one named step of the history and passes its count back.
        // The name uses the text after the last slash, so "/tmp/plan.ics" appears as "plan.ics".
        count =
            context_.history.perform(context_.history.name("undo_calendar_imported",
                                                           file_.section(QLatin1Char('/'), -1).toStdString()),
                                     [&] { return apply_(); });
    } catch (const std::exception& failure) {
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_calendar_import_failed", {{"error", failure.what()}}));
        // The window stays open, so the user can try again or cancel.
        return;
    }
    context_.prompts.info(
        context_.tq("msg_success"),
        context_.tq("msg_calendar_imported", {{"added", count.added}, {"updated", count.updated}}));
    close();
    emit imported();
}

}  // namespace lumiro
