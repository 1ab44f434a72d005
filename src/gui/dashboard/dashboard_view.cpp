/*
 * Draws the dashboard from top to bottom into one vertical layout: the title in the constructor,
 * then either the body from fill or an error panel from show_failure. fill takes figures, rows and
 * status counts from the store first, then adds three cards, a task table and a summary line.
 * Nothing added is removed again, so a second fill would add a second body. A double-click in the
 * table reads the task from the store once more and completes it.
 */
#include "gui/dashboard/dashboard_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/common/error_panel.h"
#include "gui/common/theme.h"
#include "gui/tasks/task_steps.h"
#include "gui/tasks/task_table_model.h"

namespace lumiro {
namespace {

// Builds one figure card. The name serves as object name, as style selector and as the stem of the
// number label's name: "kpi_today" gives "kpi_today_value". It must therefore be a valid style
// sheet identifier.
QFrame* make_card(QWidget* parent, const QString& name, const QString& caption, std::int64_t number,
                  const char* colour) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setFrameShape(QFrame::Panel);
    card->setFrameShadow(QFrame::Raised);
    // QLabel is itself a QFrame, so the selector names this one card; a bare QFrame rule would
    // reach the labels too. The three arguments are replaced in one pass, and %2 fills both the
    // background and the border.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 2px solid %2; }"
                                       "QLabel { color: %3; background: transparent; border: none; }")
                            .arg(name, QLatin1String(colour), QLatin1String(theme::text_on(colour))));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 15, 0, 15);
    layout->setSpacing(5);
    auto* caption_label = new QLabel(caption, card);
    caption_label->setFont(theme::arial(12, true));
    caption_label->setAlignment(Qt::AlignCenter);
    auto* number_label = new QLabel(QString::number(number), card);
    number_label->setObjectName(name + QStringLiteral("_value"));
    number_label->setFont(theme::arial(32, true));
    number_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption_label);
    layout->addWidget(number_label);
    return card;
}

}  // namespace

DashboardView::DashboardView(const DialogContext& context, std::shared_ptr<AppLogger> logger, QWidget* parent)
    : QWidget(parent), context_(context), logger_(std::move(logger)) {
    setObjectName(QStringLiteral("dashboard_view"));
    setStyleSheet(QStringLiteral("QWidget#dashboard_view { background-color: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(context_.tq("dashboard_title"), this);
    header->setFont(theme::arial(24, true));
    layout->addWidget(theme::padded(header, 20, 20, 20, 20));
}

// Takes the place of the body: the panel gets all the stretch under the title. The cast holds
// because the constructor installs a QVBoxLayout. The logger may be null, and then the failure is
// only shown.
void DashboardView::show_failure(const std::exception& failure) {
    auto* panel =
        new ErrorPanel(context_.tq("msg_view_unreadable"), context_.tq("msg_view_unreadable_hint"), this);
    static_cast<QVBoxLayout*>(layout())->addWidget(panel, 1);
    if (logger_) logger_->error(std::string("A view could not read its data: ") + failure.what());
    panel->show_failure(QString::fromUtf8(failure.what()));
}

void DashboardView::fill(const std::optional<std::vector<TaskRow>>& search_results) {
    // Everything is read before anything is drawn, so a failed read leaves
    // no half-built dashboard behind.
    DashboardStats stats;
    std::vector<TaskRow> focus_rows;
    std::map<std::string, std::int64_t> counts;
    try {
        stats = context_.db.get_dashboard_stats();
        // A search without hits is treated like no search: both show the focus list.
        if (search_results && !search_results->empty()) {
            // The smaller of the two sizes keeps the end iterator inside the vector: 25 results
            // give 10 rows, 3 results give 3.
            const auto shown = std::min<std::size_t>(search_results->size(), kSearchRowsShown);
            focus_rows.assign(search_results->begin(),
                              search_results->begin() + static_cast<std::ptrdiff_t>(shown));
        } else {
            // The store returns Task here while a search brings TaskRow, so each one is converted
            // and both sources can feed the same model.
            for (const Task& task : context_.db.get_focus_list(10)) focus_rows.push_back(TaskRow::of(task));
        }
        counts = context_.db.count_tasks_by_status();
    } catch (const std::exception& failure) {
        // Reached before any body widget exists, so the panel stands directly under the title.
        show_failure(failure);
        return;
    }

    QWidget* view = this;
    auto* layout = static_cast<QVBoxLayout*>(view->layout());

    auto* cards = new QWidget(view);
    auto* cards_layout = new QHBoxLayout(cards);
    cards_layout->setContentsMargins(30, 10, 30, 10);
    cards_layout->setSpacing(10);
    // Equal stretch factors let the three cards share the row's width evenly.
    cards_layout->addWidget(
        make_card(cards, "kpi_today", context_.tq("kpi_today"), stats.today, theme::kPrimary), 1);
    cards_layout->addWidget(
        make_card(cards, "kpi_overdue", context_.tq("kpi_overdue"), stats.overdue, theme::kDelete), 1);
    cards_layout->addWidget(
        make_card(cards, "kpi_next_7days", context_.tq("kpi_next_7days"), stats.next_7_days, theme::kEdit),
        1);
    layout->addWidget(cards);

    auto* focus = new QWidget(view);
    auto* focus_layout = new QVBoxLayout(focus);
    focus_layout->setContentsMargins(20, 20, 20, 20);
    focus_layout->setSpacing(10);
    auto* focus_title = new QLabel(context_.tq("focus_list"), focus);
    focus_title->setFont(theme::arial(18, true));
    focus_layout->addWidget(focus_title);

    auto* table = new QTreeView(focus);
    table->setObjectName(QStringLiteral("focus_table"));
    table->setAccessibleName(context_.tq("focus_list"));
    theme::style_tree_view(table);
    // The headings are listed in the same order as the columns; a column added or moved needs the
    // same change in both lists, and in the widths below. The table owns the model.
    auto* model = new TaskTableModel(
        {TaskColumn::due, TaskColumn::title, TaskColumn::category, TaskColumn::priority, TaskColumn::status},
        {context_.tq("table_due"), context_.tq("table_name"), context_.tq("table_category"),
         context_.tq("table_priority"), context_.tq("table_status")},
        {context_.tq("label_na"), context_.tq("label_yes"), context_.tq("label_no")}, table);
    model->set_tasks(std::move(focus_rows));
    table->setModel(model);
    int column = 0;
    // The widths follow setModel because the header has no sections to resize until a model
    // supplies the columns.
    for (int width : {150, 300, 150, 150, 150}) table->setColumnWidth(column++, width);
    // Seven and a half rows: 28 * 15 / 2 = 210 pixels. Multiplying first keeps the half row, which
    // 15 / 2 in integers would lose.
    table->setMinimumHeight(theme::kRowHeight * 15 / 2);
    focus_layout->addWidget(table, 1);
    layout->addWidget(focus, 1);

    // A double-click completes the task as the tasks view's Complete does:
    // a recurring task gets its next occurrence; one done already is dated again.
    connect(table, &QTreeView::doubleClicked, this, [this, table, model] {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        // selectedRows promises no order, so the topmost selected row is looked up by its number.
        // With rows 4 and 2 selected, row 2 is the one completed.
        const auto first =
            std::min_element(rows.begin(), rows.end(),
                             [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        const auto id = model->task_id(first->row());
        if (!id) return;
        try {
            // The table holds rows read when the dashboard was drawn. The task is read again so
            // that its present state is completed, and one that has gone since is passed over.
            const std::optional<Task> task = context_.db.get_task(*id);
            if (!task) return;
            complete_as_step(context_, *task);
        } catch (const std::exception& failure) {
            context_.show_store_error(failure);
            return;
        }
    });

    // A status without an entry in the map counts as 0, so the summary line has a number for each
    // of its three captions.
    const auto count_of = [&](std::string_view status) {
        const auto found = counts.find(std::string(status));
        return found == counts.end() ? std::int64_t{0} : found->second;
    };
    // Joined piece by piece: a translated caption may itself hold a "%".
    const QString line =
        QStringLiteral("📊 ") + context_.tq("status_open") + QStringLiteral(": ") +
        QString::number(count_of(STATUS_OPEN)) + QStringLiteral(" | ") + context_.tq("status_done") +
        QStringLiteral(": ") + QString::number(count_of(STATUS_DONE)) + QStringLiteral(" | ") +
        context_.tq("status_overdue") + QStringLiteral(": ") + QString::number(count_of(STATUS_OVERDUE));
    auto* summary = new QLabel(line, view);
    summary->setObjectName(QStringLiteral("summary_line"));
    summary->setFont(theme::arial(10));
    layout->addWidget(theme::padded(summary, 20, 10, 20, 10));
}

}  // namespace lumiro
