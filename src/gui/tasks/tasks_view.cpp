/*
 * Builds the task list with its filter bar, table and details pane, and carries out the pane's
 * actions on the selected task. Two kinds of list reach the one model through fill: reload queries
 * by the filter boxes, while show_search_results pages through a given list of ids, and search_
 * tells which of them is current. The actions work on selected_task_id_ rather than on table rows,
 * so they do not depend on the list keeping its selection. Store changes read the list again and
 * redraw the pane; a failed list read brings up the error panel until a fill succeeds.
 */
#include "gui/tasks/tasks_view.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <span>
#include <stdexcept>

#include "core/rules/recurrence.h"
#include "gui/common/error_panel.h"
#include "gui/common/shortcuts.h"
#include "gui/common/theme.h"
#include "gui/tasks/task_steps.h"
#include "gui/tasks/task_table_model.h"

namespace lumiro {
namespace {

// Enough for any description a person reads in the pane.
constexpr qsizetype kDetailsCharacters = 20000;

// Each status button has two backgrounds: idle, and marked for the status the shown task has now.
// show_task_details picks between them, and clear_details puts both back to idle.
constexpr const char* kOpenIdle = "#95a5a6";
constexpr const char* kOpenMarked = "#3498db";
constexpr const char* kDoneIdle = "#4ECDC4";
constexpr const char* kDoneMarked = "#27ae60";

// A status button: raised in its normal look, sunken when it names the
// task's current status.
QString status_button_style(const char* background, bool sunken) {
    // %1 is used twice, for the fill and the border colour; %2 is the border style and %3 the text
    // colour that theme::text_on picks for the background. A sunken button differs from a raised
    // one by "inset" in place of "outset".
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %3; font-family: Arial; font-size: 9pt; "
               "font-weight: bold; padding: 5px 10px; border: 2px %2 %1; }")
        .arg(QLatin1String(background), sunken ? QStringLiteral("inset") : QStringLiteral("outset"),
             QLatin1String(theme::text_on(background)));
}

QLabel* caption(const QString& text, QWidget* parent, int points = 10, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::arial(points, bold));
    return label;
}

QComboBox* make_filter_box(QWidget* parent, const QString& name, const QStringList& choices) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setFont(theme::arial(10));
    box->addItems(choices);
    // Together with the size policy below, this fixes the box's width hint at about 12 characters,
    // so a long translated choice does not stretch the filter bar.
    box->setMinimumContentsLength(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

}  // namespace

TasksView::TasksView(const DialogContext& context, std::shared_ptr<AppLogger> logger,
                     std::optional<std::string> date_filter, QWidget* parent)
    : QWidget(parent), context_(context), logger_(std::move(logger)), date_filter_(std::move(date_filter)) {
    // The parts of the view are made in the order they are stacked: header, filter bar, then the
    // content row with table and pane. The signals that tie them to the store come last, when the
    // widgets they touch exist.
    QWidget* view = this;
    setObjectName(QStringLiteral("tasks_view"));
    setStyleSheet(QStringLiteral("QWidget#tasks_view { background-color: white; }"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = caption(context_.tq("tasks_header"), view, 24, true);
    layout->addWidget(theme::padded(header, 20, 20, 20, 20));

    auto* bar_holder = new QWidget(view);
    auto* bar_holder_layout = new QVBoxLayout(bar_holder);
    bar_holder_layout->setContentsMargins(20, 10, 20, 10);
    auto* bar = new QFrame(bar_holder);
    bar->setObjectName(QStringLiteral("filter_bar"));
    bar->setFrameShape(QFrame::Panel);
    bar->setFrameShadow(QFrame::Raised);
    bar->setLineWidth(1);
    bar->setStyleSheet(QStringLiteral("QFrame#filter_bar { background-color: #f8f9fa; }"));
    bar_holder_layout->addWidget(bar);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(10, 10, 10, 10);
    bar_layout->setSpacing(5);
    status_filter_box_ =
        make_filter_box(bar, "status_filter_box",
                        {context_.tq("filter_status_all"), context_.tq("filter_status_open"),
                         context_.tq("filter_status_done"), context_.tq("filter_status_overdue")});
    // The three priorities are shown as stored codes, not translated; filters() compares the box's
    // text with these same words, so a change here needs one there.
    priority_filter_box_ = make_filter_box(bar, "priority_filter_box",
                                           {context_.tq("filter_priority_all"), "LOW", "NORMAL", "HIGH"});
    type_filter_box_ = make_filter_box(bar, "type_filter_box",
                                       {context_.tq("filter_type_all"), context_.tq("filter_type_single"),
                                        context_.tq("filter_type_recurring")});
    const std::pair<const char*, QComboBox*> filters[] = {{"filter_status", status_filter_box_},
                                                          {"filter_priority", priority_filter_box_},
                                                          {"filter_type", type_filter_box_}};
    for (const auto& [key, box] : filters) {
        bar_layout->addSpacing(5);
        QLabel* label = caption(context_.tq(key), bar);
        label->setBuddy(box);
        bar_layout->addWidget(label);
        bar_layout->addWidget(box);
        bar_layout->addSpacing(5);
        // The activated signal comes only from a choice the user makes. Setting the index in code,
        // as set_status_filter does, therefore does not read the list again by itself.
        connect(box, &QComboBox::activated, this, [this](int) { refresh(); });
    }
    bar_layout->addStretch(1);
    layout->addWidget(bar_holder);

    auto* content = new QWidget(view);
    auto* content_layout = new QHBoxLayout(content);
    content_layout->setContentsMargins(20, 10, 20, 10);
    content_layout->setSpacing(10);

    table_ = new QTreeView(content);
    table_->setObjectName(QStringLiteral("tasks_table"));
    table_->setAccessibleName(context_.tq("tasks_header"));
    theme::style_tree_view(table_);
    // Columns, headings and the widths further down are three parallel lists of seven, matched by
    // position: a column added or moved in one must be added or moved in the others. The table is
    // the model's parent, so the model goes away with it.
    model_ = new TaskTableModel(
        {TaskColumn::due, TaskColumn::title, TaskColumn::category, TaskColumn::priority, TaskColumn::person,
         TaskColumn::recurring, TaskColumn::status},
        {context_.tq("table_due_header"), context_.tq("table_name_header"),
         context_.tq("table_category_header"), context_.tq("table_priority_header"),
         context_.tq("table_responsible_header"), context_.tq("table_recurring_header"),
         context_.tq("table_status_header")},
        {context_.tq("label_na"), context_.tq("label_yes"), context_.tq("label_no")}, table_);
    table_->setModel(model_);
    // Queued: the failure is met while the table is drawn, which must not replace it there and then.
    connect(
        model_, &TaskTableModel::read_failed, this,
        [this](const QString& message) { show_failure(std::runtime_error(message.toStdString())); },
        Qt::QueuedConnection);
    int column = 0;
    for (int width : {120, 250, 120, 120, 120, 120, 120}) table_->setColumnWidth(column++, width);
    // Column 1 is the title, the widest of the columns.
    theme::let_column_give_way(table_, 1);
    // Has to come after setModel, which gives the table a new selection model; a connection made
    // earlier would listen to one no longer in use.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { on_task_select(); });
    content_layout->addWidget(table_, 1);

    auto* pane = new QFrame(content);
    pane->setObjectName(QStringLiteral("details_pane"));
    pane->setFixedWidth(300);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Raised);
    pane->setLineWidth(2);
    pane->setStyleSheet(QStringLiteral("QFrame#details_pane { background-color: #f8f9fa; }"));
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(10, 15, 10, 10);
    pane_layout->setSpacing(2);
    auto* pane_title = caption(context_.tq("task_details"), pane, 14, true);
    pane_layout->addWidget(theme::padded(pane_title, 0, 0, 0, 15));

    details_text_ = new QTextEdit(pane);
    details_text_->setObjectName(QStringLiteral("details_text"));
    details_text_->setAccessibleName(context_.tq("task_details"));
    details_text_->setFont(theme::arial(10));
    details_text_->setFrameShape(QFrame::NoFrame);
    // Text pasted or dropped here arrives without formatting.
    details_text_->setAcceptRichText(false);
    details_text_->setLineWrapMode(QTextEdit::WidgetWidth);
    details_text_->setStyleSheet(QStringLiteral("QTextEdit { background-color: white; }"));
    pane_layout->addWidget(details_text_, 1);
    pane_layout->addSpacing(8);

    pane_layout->addWidget(caption(context_.tq("change_status"), pane, 10, true));
    auto* status_row = new QWidget(pane);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(0, 0, 0, 0);
    status_layout->setSpacing(2);
    // The button faces carry the stored status codes untranslated, so the accessible names give
    // the translated wording.
    status_open_button_ = new QPushButton(QStringLiteral("📌 OPEN"), status_row);
    status_open_button_->setObjectName(QStringLiteral("status_open_button"));
    status_open_button_->setAccessibleName(context_.tq("a11y_mark_open"));
    status_done_button_ = new QPushButton(QStringLiteral("✅ DONE"), status_row);
    status_done_button_->setObjectName(QStringLiteral("status_done_button"));
    status_done_button_->setAccessibleName(context_.tq("a11y_mark_done"));
    // No task is selected at the start, so neither status is marked.
    status_open_button_->setStyleSheet(status_button_style(kOpenIdle, false));
    status_done_button_->setStyleSheet(status_button_style(kDoneIdle, false));
    status_done_button_->setToolTip(context_.tq("tip_status_done"));
    status_layout->addWidget(status_open_button_, 1);
    status_layout->addWidget(status_done_button_, 1);
    pane_layout->addWidget(status_row);
    connect(status_open_button_, &QPushButton::clicked, this,
            [this] { change_task_status(std::string(STATUS_OPEN)); });
    connect(status_done_button_, &QPushButton::clicked, this,
            [this] { change_task_status(std::string(STATUS_DONE)); });

    // One row for each action button: translation key, object name, colour, the method to run and
    // its shortcuts. An empty key list means the button can only be clicked, as with complete and
    // skip.
    const struct {
        const char* key;
        const char* name;
        const char* colour;
        void (TasksView::*action)();
        QList<QKeySequence> keys;
    } actions[] = {
        {"btn_complete_task", "complete_button", theme::kPrimary, &TasksView::complete_selected_task, {}},
        {"btn_skip_occurrence", "skip_button", theme::kCancel, &TasksView::skip_selected_occurrence, {}},
        {"btn_edit", "edit_button", theme::kEdit, &TasksView::edit_selected_task, keys::open_task()},
        {"btn_delete", "delete_button", theme::kDelete, &TasksView::delete_selected_task,
         keys::delete_task()},
    };
    for (const auto& action : actions) {
        auto* button = new QPushButton(context_.tq(action.key), pane);
        button->setObjectName(QLatin1String(action.name));
        button->setStyleSheet(theme::button_style(action.colour, 10, true, 10, 5));
        button->setCursor(Qt::PointingHandCursor);
        pane_layout->addWidget(button);
        // Copied out of the row because the lambdas outlive this local table; they capture the
        // method pointer by value.
        const auto method = action.action;
        connect(button, &QPushButton::clicked, this, [this, method] { (this->*method)(); });
        // Past this point come only the tooltip that names the keys and the binding itself, which
        // an action without keys does not need.
        if (action.keys.isEmpty()) continue;
        button->setToolTip(keys::tooltip(button->text(), action.keys));
        // Only while the table has the focus: Enter in a filter box or Delete
        // in the details text keep their usual meaning.
        keys::bind(table_, action.keys, Qt::WidgetWithChildrenShortcut,
                   [this, method] { (this->*method)(); });
    }
    content_layout->addWidget(pane);
    layout->addWidget(content, 1);
    content_ = content;
    // Lies in the same layout as the content and starts hidden. show_failure and fill hand both
    // widgets to the panel's own methods when one has to take the other's place.
    error_panel_ =
        new ErrorPanel(context_.tq("msg_view_unreadable"), context_.tq("msg_view_unreadable_hint"), view);
    error_panel_->hide();
    layout->addWidget(error_panel_, 1);

    // Any committed change to what the list shows reads it again, whoever made it.
    connect(&context_.db.events(), &StoreEvents::changed, this, [this](DataKinds kinds) {
        // Categories and people count as well as tasks, because the rows and the pane show their
        // names. A change of any other kind ends here without a read.
        if (!(kinds & (DataKinds(DataKind::tasks) | DataKind::categories | DataKind::people))) return;
        reload();
        // The pane shows the task as it is now: saved by the edit dialog, or gone.
        if (selected_task_id_) show_task_details(*selected_task_id_);
    });

    // The view shows at once; the list follows a moment later. The table is
    // the timer's context, so a view left within that moment is not filled,
    // and a search's results shown within it stay.
    QTimer::singleShot(10, table_, [this] {
        if (!search_) refresh();
    });
}

void TasksView::fill(std::int64_t count, TaskPageReader read,
                     std::optional<std::vector<TaskRow>> first_page) {
    // The view can outlast its model, so a fill that comes late is dropped.
    if (!model_) return;
    // May throw while reading the first page. The line after it is then not reached, so the error
    // panel only gives way once there are rows to show, and the caller reports the failure.
    model_->set_source(count, std::move(read), std::move(first_page));
    if (error_panel_) error_panel_->give_way_to(content_);
}

void TasksView::set_status_filter(const std::optional<std::string>& filter) {
    if (!status_filter_box_) return;
    // Starts from "all" and is replaced by the one filter that matches, so an empty or unknown
    // filter selects "all".
    const char* key = "filter_status_all";
    if (filter == FILTER_STATUS_OPEN) key = "filter_status_open";
    if (filter == FILTER_STATUS_DONE) key = "filter_status_done";
    if (filter == FILTER_STATUS_OVERDUE) key = "filter_status_overdue";
    // findText gives -1 when the text is not in the box; max turns that into index 0, the "all"
    // entry. The list itself is not read here, so a caller that changes the filter of a filled
    // view has to call refresh.
    status_filter_box_->setCurrentIndex(std::max(0, status_filter_box_->findText(context_.tq(key))));
}

TaskFilters TasksView::filters() const {
    TaskFilters filters;
    // Each box is read back by its visible text, compared with the same translations it was filled
    // from. The "all" entries match no branch and leave their field unset, so they put no
    // condition on the query.
    if (status_filter_box_) {
        const QString status = status_filter_box_->currentText();
        if (status == context_.tq("filter_status_open")) {
            filters.status_filter = std::string(FILTER_STATUS_OPEN);
        } else if (status == context_.tq("filter_status_done")) {
            filters.status_filter = std::string(FILTER_STATUS_DONE);
        } else if (status == context_.tq("filter_status_overdue")) {
            filters.status_filter = std::string(FILTER_STATUS_OVERDUE);
        }
    }
    if (priority_filter_box_) {
        const QString priority = priority_filter_box_->currentText();
        if (priority == "LOW" || priority == "NORMAL" || priority == "HIGH") {
            filters.priority_filter = priority.toUpper().toStdString();
        }
    }
    if (type_filter_box_) {
        const QString kind = type_filter_box_->currentText();
        if (kind == context_.tq("filter_type_single")) {
            filters.type_filter = std::string(FILTER_TYPE_SINGLE);
        } else if (kind == context_.tq("filter_type_recurring")) {
            filters.type_filter = std::string(FILTER_TYPE_RECURRING);
        }
    }
    // Given at construction and not shown in any box, so it applies on top of whatever the user
    // picks.
    filters.date_filter = date_filter_;
    return filters;
}

void TasksView::refresh() {
    // Must come before reload, which would otherwise ask for the search again instead of reading
    // by the filters. Choosing a filter thus ends a search.
    search_.reset();
    reload();
    // Other filters, another list: it starts at its top.
    if (table_) table_->scrollToTop();
}

void TasksView::show_search_results(const std::string& text,
                                    std::shared_ptr<const std::vector<std::int64_t>> ids,
                                    std::vector<TaskRow> first_page) {
    // A new query's results start at their top; the same one read again stays where it was.
    const bool new_query = search_ != text;
    // Set before the fill, so that a failed read still counts as a search and the next reload asks
    // for this query again.
    search_ = text;
    Database& db = context_.db;
    // Counted here because the reader below takes the list of ids over.
    const auto count = static_cast<std::int64_t>(ids->size());
    try {
        fill(
            count,
            [&db, ids = std::move(ids)](std::int64_t offset, std::int64_t limit) {
                // A task deleted since the scan leaves its page a row short.
                const auto size = static_cast<std::int64_t>(ids->size());
                // Both ends are kept inside the list. With 300 ids, the page at offset 256 with
                // limit 256 runs from 256 to 300 and asks for 44 rows; an offset past the end
                // gives an empty span.
                const std::int64_t from = std::clamp<std::int64_t>(offset, 0, size);
                const std::int64_t to =
                    std::clamp<std::int64_t>(from + std::max<std::int64_t>(limit, 0), from, size);
                return db.get_task_rows_by_ids(
                    std::span<const std::int64_t>(ids->data() + from, static_cast<std::size_t>(to - from)));
            },
            std::move(first_page));
    } catch (const std::exception& failure) {
        show_failure(failure);
        return;
    }
    if (new_query && table_) table_->scrollToTop();
}

void TasksView::reload() {
    if (!table_ || !model_) return;
    if (search_) {
        // A search may read every task: it is read off the interface thread.
        emit search_outdated(*search_);
        return;
    }
    Database& db = context_.db;
    try {
        // The reader keeps its own copy of the filters, so pages read later while scrolling belong
        // to the same query as the count, even if a box has changed in between. The store is
        // captured by reference and has to outlive the model.
        fill(db.count_task_rows(filters()),
             [&db, filters = filters()](std::int64_t offset, std::int64_t limit) {
                 return db.get_task_rows_window(filters, offset, limit);
             });
    } catch (const std::exception& failure) {
        show_failure(failure);
    }
}

void TasksView::show_failure(const std::exception& failure) {
    // The filters and the search stay, so a read that works again brings the list back.
    if (!error_panel_) return;
    // Logged only once the panel is known to exist; a late queued failure that finds no panel
    // leaves no trace.
    if (logger_) logger_->error(std::string("A view could not read its data: ") + failure.what());
    error_panel_->show_failure(QString::fromUtf8(failure.what()), content_);
}

void TasksView::on_task_select() {
    if (!table_ || !model_) return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // An empty selection changes nothing: the pane keeps its task and the buttons still act on it.
    // A list that was read again may have lost its highlighted row, and this keeps the work on
    // that task going.
    if (rows.isEmpty()) return;
    // The selected rows come in no promised order, so the topmost is looked for. With rows 7, 3
    // and 5 selected, the pane shows row 3.
    const auto first =
        std::min_element(rows.begin(), rows.end(),
                         [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // May read the row's page from the store. A row the list no longer has gives no id, and the
    // previous selection then stands.
    const auto id = model_->task_id(first->row());
    if (!id) return;
    selected_task_id_ = id;
    show_task_details(*id);
}

// Reads the task afresh and rewrites the whole pane from it, so it serves both a new selection and
// a change to the task already shown. It does not set selected_task_id_, but it does clear it when
// the task is gone.
void TasksView::show_task_details(std::int64_t task_id) {
    if (!details_text_) return;
    std::optional<Task> found;
    try {
        // One row by id: selecting must stay instant however long the list is.
        found = context_.db.get_task(task_id);
    } catch (const std::exception& failure) {
        // The store could not answer, which does not mean the task is gone: the old text and the
        // selection stay.
        context_.show_store_error(failure);
        return;
    }
    if (!found) {
        clear_details();
        return;
    }
    const Task& task = *found;
    const QString na = context_.tq("label_na");
    // A missing value and an empty one are treated alike, so both show the fallback.
    const auto text_or = [](const std::optional<std::string>& value, const QString& fallback) {
        return value && !value->empty() ? QString::fromStdString(*value) : fallback;
    };
    const bool recurring = task.is_recurring.value_or(0) != 0;
    QStringList lines;
    // The pane shows the start of an enormous text: laying out a megabyte
    // would hold the window for seconds. The edit dialog still has all of it.
    const auto clipped = [](const QString& text) {
        return theme::clip_for_display(text, kDetailsCharacters);
    };
    lines << context_.tq("details_name") + " " + clipped(QString::fromStdString(task.title)) << QString();
    lines << context_.tq("details_description")
          << clipped(text_or(task.description, context_.tq("msg_no_description"))) << QString();
    lines << context_.tq("details_due_date") + " " + text_or(task.due_date, na);
    lines << context_.tq("details_priority") + " " + text_or(task.priority, QStringLiteral("NORMAL"));
    QString status_line = context_.tq("details_status") + " " + text_or(task.status, QStringLiteral("OPEN"));
    // The stored status reads as done in this case; only the history tells that the task was
    // cancelled, so the word is added here.
    if (cancelled_elsewhere(task)) status_line += " (" + context_.tq("status_cancelled") + ")";
    lines << status_line;
    lines << context_.tq("details_category") + " " + text_or(task.category_name, na);
    lines << context_.tq("details_responsible") + " " + text_or(task.person_name, na);
    lines << context_.tq("details_recurring") + " " +
                 (recurring ? context_.tq("label_yes") : context_.tq("label_no"));
    if (recurring) {
        // A missing interval counts as 1, so the line reads "every 1" rather than leaving a gap.
        lines << context_.tq("details_rule") + " " + text_or(task.recurrence_rule, na) + " (" +
                     context_.tq("label_every") + " " +
                     QString::number(task.recurrence_interval.value_or(1)) + ")";
        std::optional<Date> due;
        try {
            due = Database::parse_date(task.due_date);
        } catch (const std::exception&) {
            // A due date that cannot be read only loses its word about the month's end.
        }
        // With no stored detail, the line above already gives rule and interval. A description is
        // added only when leaves_month_end finds that the due date calls for one.
        if (!task.recurrence_detail || task.recurrence_detail->empty()) {
            if (leaves_month_end(task.recurrence_rule.value_or(""), std::nullopt, due))
                lines << QString::fromStdString(describe_rule(task.recurrence_rule.value_or(""),
                                                              task.recurrence_interval.value_or(1),
                                                              std::nullopt, context_.loc, due));
        } else {
            const std::optional<RuleDetail> detail = parse_rule_detail(*task.recurrence_detail);
            // Detail that is there but does not parse is told apart from no detail: the pane says
            // the rule is unreadable, and the log gets the task's id and the raw text.
            if (detail) {
                lines << QString::fromStdString(describe_rule(task.recurrence_rule.value_or(""),
                                                              task.recurrence_interval.value_or(1), detail,
                                                              context_.loc, due));
            } else {
                lines << context_.tq("rule_unreadable");
                if (logger_)
                    logger_->warning("Task " + std::to_string(task.id) +
                                     " has a repeat rule that cannot be read: " + *task.recurrence_detail);
            }
        }
    } else if (task.recurrence_detail) {
        if (const auto detail = parse_rule_detail(*task.recurrence_detail);
            detail && !detail->server_rule.empty())
            lines << QString::fromStdString(describe_rule({}, 1, detail, context_.loc));
    }
    lines << QString() << context_.tq("details_created") + ": " + text_or(task.created_at, QString());
    if (task.completed_at && !task.completed_at->empty()) {
        lines << context_.tq("details_completed") + ": " + QString::fromStdString(*task.completed_at);
    }
    lines << history_lines(task);
    // Set as plain text in one go: markup in a title or description shows as typed, and the former
    // task's text is replaced completely.
    details_text_->setPlainText(lines.join('\n'));

    // Only an exact OPEN or DONE marks a button. A task with another status, such as OVERDUE, or
    // with none leaves both idle.
    const std::string status = task.status.value_or("");
    if (status_open_button_)
        status_open_button_->setStyleSheet(
            status_button_style(status == STATUS_OPEN ? kOpenMarked : kOpenIdle, status == STATUS_OPEN));
    if (status_done_button_)
        status_done_button_->setStyleSheet(
            status_button_style(status == STATUS_DONE ? kDoneMarked : kDoneIdle, status == STATUS_DONE));
}

// Sets the status directly through set_task_status. The complete button takes the other way,
// complete_as_step, whose message also tells about a next date.
void TasksView::change_task_status(const std::string& new_status) {
    if (!selected_task_id_) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_task"));
        return;
    }
    try {
        const auto task = context_.db.get_task(*selected_task_id_);
        if (!task) return;
        // Compared with the stored status, not with what the buttons show, so pressing the current
        // status makes no undo step and no message.
        const std::string current = task->status.value_or("");
        if (current == new_status) return;
        // The change runs inside the history step, under a name that holds the task's title, so
        // undo can name what it takes back.
        context_.history.perform(context_.history.name("undo_status_changed", task->title),
                                 [&] { context_.db.set_task_status(task->id, new_status); });
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"),
                          context_.tq("msg_status_changed", {{"status", new_status}}));
    show_task_details(*selected_task_id_);
}

void TasksView::complete_selected_task() {
    if (!selected_task_id_) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_task_warning"));
        return;
    }
    // A copy, so that the steps after the prompts stay with this task even if the selection
    // changes or is cleared meanwhile.
    const std::int64_t id = *selected_task_id_;
    std::optional<Task> task;
    try {
        task = context_.db.get_task(id);
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    // The task went away after it was selected: the pane is emptied instead of offering to
    // complete it.
    if (!task) {
        clear_details();
        return;
    }
    // Completing can be undone, so Enter goes ahead.
    if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"), context_.tq("msg_confirm_complete_task"),
                                     DefaultAnswer::yes))
        return;
    QString message;
    try {
        // Completing and wording the result share one try block, so the success prompt below
        // appears only when both went through.
        message = completion_message(context_, complete_as_step(context_, *task));
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"), message);
    show_task_details(id);
}

void TasksView::skip_selected_occurrence() {
    if (!selected_task_id_) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_task_warning"));
        return;
    }
    const std::int64_t id = *selected_task_id_;
    try {
        const std::optional<Task> task = context_.db.get_task(id);
        if (!task) {
            clear_details();
            return;
        }
        // Checked before the step is made, so a task that does not repeat gets an explanation and
        // leaves no entry in the undo history.
        if (task->is_recurring.value_or(0) == 0) {
            context_.prompts.info(context_.tq("msg_warning"), context_.tq("msg_skip_not_recurring"));
            return;
        }
        // The step hands back what skip_task returned, and that outcome decides both the text and
        // the heading of the prompt.
        const SkipOutcome outcome =
            context_.history.perform(context_.history.name("undo_task_skipped", task->title),
                                     [&] { return context_.db.skip_task(id); });
        // No message means there is nothing to tell, and the prompt is left out. The success
        // heading needs a move under a readable rule; a move with an unreadable rule is shown as a
        // warning although the date did change.
        if (const std::optional<QString> message = skip_message(context_, outcome)) {
            const bool plain = outcome.moved && !outcome.unreadable_rule;
            context_.prompts.info(context_.tq(plain ? "msg_success" : "msg_warning"), *message);
        }
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    show_task_details(id);
}

void TasksView::edit_selected_task() {
    if (!selected_task_id_) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_task_warning"));
        return;
    }
    // Only the id goes out; whoever listens opens the editor. What is saved there comes back
    // through the store's changed signal, which redraws the list and the pane.
    emit edit_requested(*selected_task_id_);
}

void TasksView::delete_selected_task() {
    if (!selected_task_id_) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_task"));
        return;
    }
    if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"), context_.tq("msg_confirm_delete"))) return;
    const std::int64_t id = *selected_task_id_;
    // Stays empty when the task is already gone or cannot be read, and the undo step is then named
    // without a title.
    std::string title;
    try {
        const std::optional<Task> task = context_.db.get_task(id);
        if (task) title = task->title;
    } catch (const std::exception&) {
        // Only the step's name needs the title; the deletion says what went wrong.
    }
    // The result is a pair of success flag and message, so a refused deletion is told from ok
    // rather than from an exception. The pane is cleared only after success, which keeps the task
    // selected if it could not be deleted.
    const auto [ok, message] = context_.history.perform(context_.history.name("undo_task_deleted", title),
                                                        [&] { return context_.db.delete_task(id); });
    if (!ok) {
        context_.prompts.error(context_.tq("msg_error"), QString::fromStdString(message));
        return;
    }
    clear_details();
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_task_deleted"));
}

// Gives the wording for one conflict. The two deletion kinds have fixed texts and an unreadable
// one shows its stored text as it is; only the values kind leaves the switch and builds its list
// below.
QString TasksView::conflict_text(const SyncConflict& conflict) const {
    switch (conflict.kind) {
        case SyncConflict::Kind::unreadable:
            return QString::fromStdString(conflict.text);
        case SyncConflict::Kind::remote_deleted:
            return context_.tq("conflict_remote_deleted");
        case SyncConflict::Kind::local_deleted:
            return context_.tq("conflict_local_deleted");
        case SyncConflict::Kind::values:
            break;
    }
    // Column names are shown as stored, and a value that was not set becomes a dash. A lost title
    // "Call" and an unset due_date read "title = Call; due_date = —".
    QStringList values;
    for (const auto& [column, value] : conflict.values)
        values << QString::fromStdString(column) + QStringLiteral(" = ") +
                      (value ? QString::fromStdString(*value) : QStringLiteral("—"));
    return context_.tq(conflict.local_lost ? "conflict_lost_local" : "conflict_lost_remote",
                       {{"values", values.join(QStringLiteral("; ")).toStdString()}});
}

// Done here and cancelled elsewhere read the same in the store; the history
// tells them apart by what made the task done last.
bool TasksView::cancelled_elsewhere(const Task& task) const {
    // A task with no status also differs from DONE and returns here, so the history is read only
    // for tasks that are done.
    if (task.status != STATUS_DONE) return false;
    try {
        const std::vector<HistoryEntry> history = context_.db.get_task_history(task.id);
        // Walks from the last entry back and stops at the first one that made the task done. Done,
        // reopened and then cancelled elsewhere gives true; cancelled elsewhere and later done
        // here gives false. Other actions are passed over.
        for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
            if (entry->action == HISTORY_CANCELLED_ELSEWHERE) return true;
            if (entry->action == HISTORY_DONE || entry->action == HISTORY_DONE_ELSEWHERE) return false;
        }
    } catch (const std::exception& failure) {
        if (logger_) logger_->error(std::string("A task's history could not be read: ") + failure.what());
    }
    return false;
}

// Builds the end of the pane: the history, then the earlier completions of a series. Each block
// brings its own blank line and heading, so one without entries adds nothing at all.
QStringList TasksView::history_lines(const Task& task) const {
    std::vector<HistoryEntry> history;
    std::vector<SeriesEntry> series;
    try {
        history = context_.db.get_task_history(task.id);
        // Read only for a repeating task; for others the list stays empty and its block is left
        // out.
        if (task.is_recurring.value_or(0) != 0) series = context_.db.get_series_done(task.id);
    } catch (const std::exception& failure) {
        // The task itself was read; its history is a secondary part of the pane.
        if (logger_) logger_->error(std::string("A task's history could not be read: ") + failure.what());
        return {};
    }
    // A sync conflict names the values that lost, so nothing is dropped unseen.
    std::vector<SyncConflict> conflicts;
    // The conflicts take a second read, made only if the history mentions one. If that read fails,
    // the history lines still appear, just without the lost values.
    if (std::any_of(history.begin(), history.end(),
                    [](const HistoryEntry& entry) { return entry.action == HISTORY_CONFLICT; })) {
        try {
            conflicts = context_.db.read_sync_conflicts(task.id);
        } catch (const std::exception& failure) {
            if (logger_)
                logger_->error(std::string("A task's sync conflicts could not be read: ") + failure.what());
        }
    }
    QStringList lines;
    if (!history.empty()) {
        lines << QString() << context_.tq("details_history");
        // Pairs by position: the first conflict entry of the history takes the first record read,
        // the second takes the second. This holds only while both lists come in the same order.
        std::size_t conflict = 0;
        for (const HistoryEntry& entry : history) {
            const std::string key = "history_" + entry.action;
            // A key with no translation is taken to come back unchanged. The line then shows the
            // stored action code instead of the raw key.
            const std::string action = context_.loc.t(key);
            QString line = QStringLiteral("  ") + QString::fromStdString(entry.timestamp) +
                           QStringLiteral("  ") +
                           QString::fromStdString(action == key ? entry.action : action);
            // The position moves on even when the record has no text to add, so later entries keep
            // their own records. Entries beyond the end of the records get the plain line.
            if (entry.action == HISTORY_CONFLICT && conflict < conflicts.size()) {
                const SyncConflict& read = conflicts[conflict++];
                if (!read.text.empty()) line += QStringLiteral(": ") + conflict_text(read);
            }
            lines << line;
        }
    }
    if (!series.empty()) {
        lines << QString() << context_.tq("details_series");
        for (const SeriesEntry& entry : series) {
            lines << QStringLiteral("  ") +
                         context_.tq("details_series_entry",
                                     {{"completed", entry.completed_at}, {"due", entry.due_date}});
        }
    }
    return lines;
}

// Forgets the task and empties the pane together, so that no action can reach a task the user no
// longer sees. The next action then asks for a selection first.
void TasksView::clear_details() {
    selected_task_id_.reset();
    if (details_text_) details_text_->clear();
    // No status is lit for a task that is no longer shown.
    if (status_open_button_) status_open_button_->setStyleSheet(status_button_style(kOpenIdle, false));
    if (status_done_button_) status_done_button_->setStyleSheet(status_button_style(kDoneIdle, false));
}

}  // namespace lumiro
