/*
 * Sends the search box and the filters to whichever view is showing, the task table or the
 * dashboard. An empty query falls back to that view's normal display, and a failed query is
 * reported in the same view.
 */
#include <QFrame>
#include <QLineEdit>
#include <string_view>

#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::on_search() {
    // The placeholder put in while the window is being built searches nothing.
    if (!ui_initialized || !content_frame) return;
    if (current_view != "tasks" && current_view != "dashboard") return;

    const QString query = search_var().trimmed();
    // The hint text can be the box's real content, so it counts as no query.
    if (query.isEmpty() || query == tq("search_placeholder")) {
        if (current_view == "tasks") {
            refresh_tasks_table();
        } else {
            show_dashboard();
        }
        return;
    }

    const std::string text = query.toStdString();
    std::vector<TaskRow> results;
    try {
        // Results bypass the view's own filters and leave its selection and
        // details pane alone.
        if (current_view == "tasks") {
            // The table gets the total and a callback for one window of rows; the dashboard below
            // takes all rows at once. The callback holds its own copy of the text, independent of
            // this call's locals.
            fill_tasks_table(db->count_search_task_rows(text),
                             [this, text](std::int64_t offset, std::int64_t limit) {
                                 return db->search_task_rows_window(text, offset, limit);
                             });
            return;
        }
        results = db->search_task_rows(text);
    } catch (const std::exception& failure) {
        show_search_failure(failure);
        return;
    }
    show_dashboard(results);
}

void LumiroApp::show_search_failure(const std::exception& failure) {
    if (current_view == "tasks") {
        show_task_list_failure(failure);
    } else {
        show_dashboard_failure(failure);
    }
}

void LumiroApp::on_filter_change() {
    if (current_view == "tasks") {
        refresh_tasks_table();
    } else if (current_view == "dashboard") {
        show_dashboard();
    }
}

}  // namespace lumiro
