/*
 * Builds the task list view and carries out what the user does in it. A change in a filter box
 * rereads the list: the boxes' current texts become a TaskFilters, the store counts the matching
 * rows, and the model gets that count with a reader for the rows themselves. Selecting a row
 * stores its id in selected_task_id, the shared state on which the status buttons, completing,
 * editing and deleting act. After a status change both the list and the details pane are read
 * again, so they show what the store holds. Failures to read the list go to an error panel beside
 * the content, while other store failures are shown as messages.
 */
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
#include <stdexcept>

#include "gui/error_panel.h"
#include "gui/lumiro_app.h"
#include "gui/shortcuts.h"
#include "gui/task_table_model.h"
#include "gui/theme.h"

namespace lumiro {
namespace {

// Enough for any description a person reads in the pane.
constexpr qsizetype kDetailsCharacters = 20000;

// Backgrounds of the two status buttons: the Marked one belongs to the status the shown task has,
// the Idle one to the status it does not have.
constexpr const char* kOpenIdle = "#95a5a6";
constexpr const char* kOpenMarked = "#3498db";
constexpr const char* kDoneIdle = "#4ECDC4";
constexpr const char* kDoneMarked = "#27ae60";

// A status button: raised in its normal look, sunken when it names the
// task's current status.
QString status_button_style(const char* background, bool sunken) {
    // %1 occurs twice, so the border takes the background's colour and only its style tells the
    // states apart. For kOpenMarked and true the border reads "2px inset #3498db"; for kOpenIdle
    // and false it reads "2px outset #95a5a6".
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; font-family: Arial; font-size: 9pt; "
               "font-weight: bold; padding: 5px 10px; border: 2px %2 %1; }")
        .arg(QLatin1String(background), sunken ? QStringLiteral("inset") : QStringLiteral("outset"));
}

QLabel* caption(const QString& text, QWidget* parent, int points = 10, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::arial(points, bold));
    return label;
}

// The width hint comes from the minimum of 12 characters and not from the longest choice, so long
// translated entries do not stretch the filter bar. Adding the choices to an empty box makes the
// first one current.
QComboBox* make_filter_box(QWidget* parent, const QString& name, const QStringList& choices) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setFont(theme::arial(10));
    box->addItems(choices);
    box->setMinimumContentsLength(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

}  // namespace

// Does nothing without a content frame. The selection is forgotten first, because the new table
// starts with no selected row and the actions must not reach a task chosen in an earlier view. The
// widgets stored in members here are the ones the other methods read, so those methods test most
// of them for null before use.
void LumiroApp::show_tasks() {
    if (!content_frame) return;
    selected_task_id.reset();

    auto* view = new QWidget(content_frame);
    view->setObjectName(QStringLiteral("tasks_view"));
    // The object name in the selector keeps the white background on this widget; a bare rule would
    // be inherited by all its children.
    view->setStyleSheet(QStringLiteral("QWidget#tasks_view { background-color: white; }"));
    content_frame->layout()->addWidget(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = caption(tq("tasks_header"), view, 24, true);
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
    // These texts also serve as values: refresh_tasks_table compares the current text with the
    // same translations. The first entry matches none of its comparisons and therefore means no
    // restriction. A new choice needs a branch there as well.
    status_filter_box = make_filter_box(bar, "status_filter_box",
                                        {tq("filter_status_all"), tq("filter_status_open"),
                                         tq("filter_status_done"), tq("filter_status_overdue")});
    // The three priorities are not translated, because the chosen text itself is handed to the
    // store as the filter value.
    priority_filter_box =
        make_filter_box(bar, "priority_filter_box", {tq("filter_priority_all"), "LOW", "NORMAL", "HIGH"});
    type_filter_box =
        make_filter_box(bar, "type_filter_box",
                        {tq("filter_type_all"), tq("filter_type_single"), tq("filter_type_recurring")});
    // Pairs each caption's text key with its box. It copies the pointers, so it has to come after
    // all three boxes have been created.
    const std::pair<const char*, QComboBox*> filters[] = {{"filter_status", status_filter_box},
                                                          {"filter_priority", priority_filter_box},
                                                          {"filter_type", type_filter_box}};
    for (const auto& [key, box] : filters) {
        bar_layout->addSpacing(5);
        bar_layout->addWidget(caption(tq(key), bar));
        bar_layout->addWidget(box);
        bar_layout->addSpacing(5);
        // activated is emitted for a choice made by the user, also when the same entry is picked
        // again, but not when code sets the index. Code that changes a filter must call
        // refresh_tasks_table itself.
        connect(box, &QComboBox::activated, this, [this](int) { refresh_tasks_table(); });
    }
    bar_layout->addStretch(1);
    layout->addWidget(bar_holder);

    auto* content = new QWidget(view);
    auto* content_layout = new QHBoxLayout(content);
    content_layout->setContentsMargins(20, 10, 20, 10);
    content_layout->setSpacing(10);

    tasks_table = new QTreeView(content);
    tasks_table->setObjectName(QStringLiteral("tasks_table"));
    theme::style_tree_view(tasks_table);
    // Columns, headers and the widths set below correspond by position, seven of each, so a column
    // added or moved in one list must be changed in all three. The table is the model's parent and
    // deletes it along with itself.
    tasks_model =
        new TaskTableModel({TaskColumn::due, TaskColumn::title, TaskColumn::category, TaskColumn::priority,
                            TaskColumn::person, TaskColumn::recurring, TaskColumn::status},
                           {tq("table_due_header"), tq("table_name_header"), tq("table_category_header"),
                            tq("table_priority_header"), tq("table_responsible_header"),
                            tq("table_recurring_header"), tq("table_status_header")},
                           {tq("label_na"), tq("label_yes"), tq("label_no")}, tasks_table);
    tasks_table->setModel(tasks_model);
    // Queued: the failure is met while the table is drawn, which must not replace it there and then.
    connect(
        tasks_model, &TaskTableModel::read_failed, this,
        [this](const QString& message) { show_task_list_failure(std::runtime_error(message.toStdString())); },
        Qt::QueuedConnection);
    // Pairs widths with columns in order: 120 goes to column 0, due, and 250 to column 1, title.
    int column = 0;
    for (int width : {120, 250, 120, 120, 120, 120, 120}) tasks_table->setColumnWidth(column++, width);
    // The selection model is created by setModel, so this connection must follow it; setting
    // another model later would leave the connection on the old selection model.
    connect(tasks_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { on_task_select(); });
    content_layout->addWidget(tasks_table, 1);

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
    auto* pane_title = caption(tq("task_details"), pane, 14, true);
    pane_layout->addWidget(theme::padded(pane_title, 0, 0, 0, 15));

    details_text = new QTextEdit(pane);
    details_text->setObjectName(QStringLiteral("details_text"));
    details_text->setFont(theme::arial(10));
    details_text->setFrameShape(QFrame::NoFrame);
    details_text->setAcceptRichText(false);
    details_text->setLineWrapMode(QTextEdit::WidgetWidth);
    details_text->setStyleSheet(QStringLiteral("QTextEdit { background-color: white; }"));
    pane_layout->addWidget(details_text, 1);
    pane_layout->addSpacing(8);

    pane_layout->addWidget(caption(tq("change_status"), pane, 10, true));
    auto* status_row = new QWidget(pane);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(0, 0, 0, 0);
    status_layout->setSpacing(2);
    status_open_button = new QPushButton(QStringLiteral("📌 OPEN"), status_row);
    status_open_button->setObjectName(QStringLiteral("status_open_button"));
    status_done_button = new QPushButton(QStringLiteral("✅ DONE"), status_row);
    status_done_button->setObjectName(QStringLiteral("status_done_button"));
    // Both start unmarked because no task is shown yet; show_task_details restyles them for each
    // task it displays.
    status_open_button->setStyleSheet(status_button_style(kOpenIdle, false));
    status_done_button->setStyleSheet(status_button_style(kDoneIdle, false));
    status_layout->addWidget(status_open_button, 1);
    status_layout->addWidget(status_done_button, 1);
    pane_layout->addWidget(status_row);
    connect(status_open_button, &QPushButton::clicked, this,
            [this] { change_task_status(std::string(STATUS_OPEN)); });
    connect(status_done_button, &QPushButton::clicked, this,
            [this] { change_task_status(std::string(STATUS_DONE)); });

    // One row for each button under the status row: text key, object name, colour, the method it
    // runs and its shortcuts. An empty key list, as for completing, gives a button without
    // shortcut or tooltip hint.
    const struct {
        const char* key;
        const char* name;
        const char* colour;
        void (LumiroApp::*action)();
        QList<QKeySequence> keys;
    } actions[] = {
        {"btn_complete_task", "complete_button", theme::kPrimary, &LumiroApp::complete_selected_task, {}},
        {"btn_edit", "edit_button", theme::kEdit, &LumiroApp::edit_selected_task, keys::open_task()},
        {"btn_delete", "delete_button", theme::kDelete, &LumiroApp::delete_selected_task,
         keys::delete_task()},
    };
    for (const auto& action : actions) {
        auto* button = new QPushButton(tq(action.key), pane);
        button->setObjectName(QLatin1String(action.name));
        button->setStyleSheet(theme::button_style(action.colour, 10, true, 10, 5));
        button->setCursor(Qt::PointingHandCursor);
        pane_layout->addWidget(button);
        // The lambdas outlive this function, while action refers to an array local to it. Copying
        // the member pointer lets them capture a value that stays valid.
        const auto method = action.action;
        connect(button, &QPushButton::clicked, this, [this, method] { (this->*method)(); });
        if (action.keys.isEmpty()) continue;
        button->setToolTip(keys::tooltip(button->text(), action.keys));
        // Only while the table has the focus: Enter in a filter box or Delete
        // in the details text keep their usual meaning.
        keys::bind(tasks_table, action.keys, Qt::WidgetWithChildrenShortcut,
                   [this, method] { (this->*method)(); });
    }
    content_layout->addWidget(pane);
    layout->addWidget(content, 1);
    // Kept so that the list and the error panel can trade places below the filter bar:
    // fill_tasks_table brings the content back, and show_task_list_failure puts the panel in its
    // stead.
    tasks_content = content;
    tasks_error_panel = make_error_panel(view);
    layout->addWidget(tasks_error_panel, 1);

    // The view shows at once; the list follows a moment later. The table is
    // the timer's context, so a view left within that moment is not filled.
    QTimer::singleShot(10, tasks_table, [this] { refresh_tasks_table(); });
}

// Hands the model the row count together with the reader that fetches the rows later, in pieces.
// Both must come from the same filters, or the count would not fit the rows the reader delivers.
// Having a new source also ends an earlier failure display.
void LumiroApp::fill_tasks_table(std::int64_t count, TaskPageReader read) {
    if (!tasks_model) return;
    tasks_model->set_source(count, std::move(read));
    if (tasks_error_panel) tasks_error_panel->give_way_to(tasks_content);
}

// Turns the current choices into filters and reloads the list. A field left unset does not
// restrict: with the done status and HIGH chosen and everything else at its first entry, only
// status_filter and priority_filter are set. The comparisons use translated texts, so the boxes
// must have been filled in the language tq returns now.
void LumiroApp::refresh_tasks_table() {
    if (!tasks_table || !tasks_model) return;
    TaskFilters filters;
    if (status_filter_box) {
        const QString status = status_filter_box->currentText();
        if (status == tq("filter_status_open")) {
            filters.status_filter = std::string(FILTER_STATUS_OPEN);
        } else if (status == tq("filter_status_done")) {
            filters.status_filter = std::string(FILTER_STATUS_DONE);
        } else if (status == tq("filter_status_overdue")) {
            filters.status_filter = std::string(FILTER_STATUS_OVERDUE);
        }
    }
    if (priority_filter_box) {
        const QString priority = priority_filter_box->currentText();
        if (priority == "LOW" || priority == "NORMAL" || priority == "HIGH") {
            filters.priority_filter = priority.toUpper().toStdString();
        }
    }
    if (type_filter_box) {
        const QString kind = type_filter_box->currentText();
        if (kind == tq("filter_type_single")) {
            filters.type_filter = std::string(FILTER_TYPE_SINGLE);
        } else if (kind == tq("filter_type_recurring")) {
            filters.type_filter = std::string(FILTER_TYPE_RECURRING);
        }
    }
    // The date range is not chosen in the filter bar built above but comes from filter_var; a text
    // matching none of the three leaves the dates unrestricted.
    const QString date = filter_var();
    if (date == tq("filter_today")) {
        filters.date_filter = std::string(FILTER_DATE_TODAY);
    } else if (date == tq("filter_7days")) {
        filters.date_filter = std::string(FILTER_DATE_7D);
    } else if (date == tq("filter_30days")) {
        filters.date_filter = std::string(FILTER_DATE_30D);
    }
    try {
        // The count is read right here, so its failure lands in the catch below before the model
        // is touched. The rows are read later, after this try block has ended, and their failures
        // arrive through the model's read_failed signal instead.
        fill_tasks_table(db->count_task_rows(filters),
                         [this, filters](std::int64_t offset, std::int64_t limit) {
                             // filters is captured by value because the reader is used after
                             // refresh_tasks_table has returned. Later changes in the boxes do not
                             // affect it; they take effect through the next refresh, which
                             // supplies a new reader.
                             return db->get_task_rows_window(filters, offset, limit);
                         });
    } catch (const std::exception& failure) {
        show_task_list_failure(failure);
    }
}

void LumiroApp::show_task_list_failure(const std::exception& failure) {
    // The filters and the search stay, so a read that works again brings the list back.
    if (tasks_error_panel) show_read_failure(tasks_error_panel, failure, tasks_content);
}

// An empty selection is ignored, so selected_task_id and the pane keep the last task when a reload
// clears the table's selection.
void LumiroApp::on_task_select() {
    if (!tasks_table || !tasks_model) return;
    const QModelIndexList rows = tasks_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // selectedRows promises no order, so the topmost row is looked for: of rows 7, 3 and 5, row 3
    // decides what is shown.
    const auto first =
        std::min_element(rows.begin(), rows.end(),
                         [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // A row for which the model has no id leaves the previous selection in force.
    const auto id = tasks_model->task_id(first->row());
    if (!id) return;
    selected_task_id = id;
    show_task_details(*id);
}

// Reads the task anew and shows it in the pane and on the status buttons. The pane is written only
// after a successful read, so a failure or a task that no longer exists leaves the earlier text
// standing.
void LumiroApp::show_task_details(std::int64_t task_id) {
    if (!details_text) return;
    std::optional<Task> found;
    try {
        // One row by id: selecting must stay instant however long the list is.
        found = db->get_task(task_id);
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    if (!found) return;
    const Task& task = *found;
    const QString na = tq("label_na");
    // A missing value and an empty one are treated alike: both give the fallback.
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
    // Title and description are clipped separately, each to its own limit. The empty strings
    // become blank lines when the list is joined.
    lines << tq("details_name") + " " + clipped(QString::fromStdString(task.title)) << QString();
    lines << tq("details_description") << clipped(text_or(task.description, tq("msg_no_description")))
          << QString();
    lines << tq("details_due_date") + " " + text_or(task.due_date, na);
    lines << tq("details_priority") + " " + text_or(task.priority, QStringLiteral("NORMAL"));
    lines << tq("details_status") + " " + text_or(task.status, QStringLiteral("OPEN"));
    lines << tq("details_category") + " " + text_or(task.category_name, na);
    lines << tq("details_responsible") + " " + text_or(task.person_name, na);
    lines << tq("details_recurring") + " " + (recurring ? tq("label_yes") : tq("label_no"));
    if (recurring) {
        // The interval follows the rule in brackets, after the translated word for "every"; a
        // missing interval counts as 1, so an interval of 2 ends in "2)" and an absent one in
        // "1)".
        lines << tq("details_rule") + " " + text_or(task.recurrence_rule, na) + " (" + tq("label_every") +
                     " " + QString::number(task.recurrence_interval.value_or(1)) + ")";
    }
    lines << QString() << tq("details_created") + ": " + text_or(task.created_at, QString());
    if (task.completed_at && !task.completed_at->empty()) {
        lines << tq("details_completed") + ": " + QString::fromStdString(*task.completed_at);
    }
    // Set as plain text, so markup typed into a title or description appears literally.
    details_text->setPlainText(lines.join('\n'));

    const std::string status = task.status.value_or("");
    if (status_open_button)
        status_open_button->setStyleSheet(
            status_button_style(status == STATUS_OPEN ? kOpenMarked : kOpenIdle, status == STATUS_OPEN));
    if (status_done_button)
        status_done_button->setStyleSheet(
            status_button_style(status == STATUS_DONE ? kDoneMarked : kDoneIdle, status == STATUS_DONE));
}

// Sets the selected task's status without asking. The current status is read from the store and
// not taken from the pane; if it already equals the new one, or the task is gone, nothing is
// written and no message appears.
void LumiroApp::change_task_status(const std::string& new_status) {
    if (!selected_task_id) {
        prompts().warning(tq("msg_warning"), tq("msg_select_task"));
        return;
    }
    try {
        const auto task = db->get_task(*selected_task_id);
        if (!task) return;
        const std::string current = task->status.value_or("");
        if (current == new_status) return;
        db->set_task_status(*selected_task_id, new_status);
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    prompts().info(tq("msg_success"), tq("msg_status_changed", {{"status", new_status}}));
    // The list may lose the task here, for instance when it is set to done while the open filter
    // is active. Its id stays selected, so the pane can still show its new status.
    refresh_tasks_table();
    show_task_details(*selected_task_id);
}

// Unlike change_task_status, this asks for confirmation first and then writes the done status
// without comparing it with the current one.
void LumiroApp::complete_selected_task() {
    if (!selected_task_id) {
        prompts().warning(tq("msg_warning"), tq("msg_select_task_warning"));
        return;
    }
    if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_confirm_complete_task"))) return;
    try {
        db->set_task_status(*selected_task_id, std::string(STATUS_DONE));
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    prompts().info(tq("msg_success"), tq("msg_task_completed_success"));
    refresh_tasks_table();
    show_task_details(*selected_task_id);
}

void LumiroApp::edit_selected_task() {
    if (!selected_task_id) {
        prompts().warning(tq("msg_warning"), tq("msg_select_task_warning"));
        return;
    }
    show_edit_task_dialog(*selected_task_id);
}

void LumiroApp::delete_selected_task() {
    if (!selected_task_id) {
        prompts().warning(tq("msg_warning"), tq("msg_select_task"));
        return;
    }
    if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_confirm_delete"))) return;
    // A refused deletion comes back as a false flag with a message, which is shown as it is; the
    // list, the selection and the pane then stay unchanged.
    const auto [ok, message] = db->delete_task(*selected_task_id);
    if (!ok) {
        prompts().error(tq("msg_error"), QString::fromStdString(message));
        return;
    }
    refresh_tasks_table();
    // Cleared after the refresh, so whatever selection the reload caused is dropped too, and the
    // next action asks for a task instead of using the deleted id.
    selected_task_id.reset();
    if (details_text) details_text->clear();
    prompts().info(tq("msg_success"), tq("msg_task_deleted"));
}

}  // namespace lumiro
