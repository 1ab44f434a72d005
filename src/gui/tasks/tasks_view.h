#pragma once

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/logger.h"
#include "core/base/records.h"
#include "gui/common/dialog_context.h"
#include "gui/common/error_panel.h"
#include "gui/tasks/task_table_model.h"

namespace lumiro {

// The tasks view: the list under its filters (or a search's matches), the
// selected task's details and the buttons that change it. It owns its
// widgets and the selection; the list is read a page at a time.
class TasksView : public QWidget {
    Q_OBJECT

public:
    // Draws the view at once; the list follows a moment later.
    TasksView(const DialogContext& context, std::shared_ptr<AppLogger> logger,
              std::optional<std::string> date_filter, QWidget* parent);

    // The top bar's quick date filter (FILTER_DATE_*), applied with the view's own.
    void set_date_filter(std::optional<std::string> filter) { date_filter_ = std::move(filter); }
    // Sets the view's status filter (FILTER_STATUS_*; none for all statuses), as choosing it would.
    void set_status_filter(const std::optional<std::string>& filter);
    // Shows the list under the filters; a search shown gives way to it.
    void refresh();
    // Shows a search's matches read elsewhere: the ids of all of them in
    // order and the rows of the first page; later pages are read by id.
    void show_search_results(const std::string& text, std::shared_ptr<const std::vector<std::int64_t>> ids,
                             std::vector<TaskRow> first_page);
    // Reads again what is shown: the list here, the search through search_outdated.
    void reload();
    // Shows the `count` tasks that `read` gives a page at a time; throws,
    // leaving the table as it was, when the first page cannot be read.
    void fill(std::int64_t count, TaskPageReader read,
              std::optional<std::vector<TaskRow>> first_page = std::nullopt);
    // The list could not be read: its place shows why.
    void show_failure(const std::exception& failure);

    void on_task_select();
    void show_task_details(std::int64_t task_id);
    void change_task_status(const std::string& new_status);
    void complete_selected_task();
    // Moves a recurring task on to its next date without completing it.
    void skip_selected_occurrence();
    void edit_selected_task();
    void delete_selected_task();

    std::optional<std::int64_t> selected_task_id() const { return selected_task_id_; }
    QTreeView* table() const { return table_; }
    TaskTableModel* model() const { return model_; }
    ErrorPanel* error_panel() const { return error_panel_; }

signals:
    // The user asked to edit the selected task.
    void edit_requested(std::int64_t task_id);
    // The search shown must be read again; its results come back through show_search_results.
    void search_outdated(const std::string& text);

private:
    TaskFilters filters() const;
    // Nothing selected: the pane empty and neither status button lit.
    void clear_details();
    // The pane's history part: what happened to the task, and for a recurring
    // one the earlier completed occurrences of its series.
    QStringList history_lines(const Task& task) const;
    bool cancelled_elsewhere(const Task& task) const;
    // A sync conflict's record of what gave way, in the user's words.
    QString conflict_text(const SyncConflict& conflict) const;

    DialogContext context_;
    std::shared_ptr<AppLogger> logger_;
    std::optional<std::string> date_filter_;
    // The search shown instead of the filtered list, if any.
    std::optional<std::string> search_;
    std::optional<std::int64_t> selected_task_id_;
    QPointer<QTreeView> table_;
    QPointer<TaskTableModel> model_;
    QPointer<QComboBox> status_filter_box_;
    QPointer<QComboBox> priority_filter_box_;
    QPointer<QComboBox> type_filter_box_;
    QPointer<QTextEdit> details_text_;
    QPointer<QPushButton> status_open_button_;
    QPointer<QPushButton> status_done_button_;
    // The table and details pane, and what stands in for them while the list cannot be read.
    QPointer<QWidget> content_;
    QPointer<ErrorPanel> error_panel_;
};

}  // namespace lumiro
