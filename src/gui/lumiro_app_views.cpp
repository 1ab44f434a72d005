// The frame's view switch: the table of views, the sidebar built from it,
// the keyboard shortcuts that switch, and the search and date filter of the
// top bar, which go to the view shown.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <future>

#include "gui/background_read.h"
#include "gui/calendar_view.h"
#include "gui/dashboard_view.h"
#include "gui/error_panel.h"
#include "gui/lumiro_app.h"
#include "gui/settings_view.h"
#include "gui/shortcuts.h"
#include "gui/tasks_view.h"
#include "gui/theme.h"

namespace lumiro {
namespace {

// One entry per view: adding a view means a class of its own and a line here.
struct ViewEntry {
    View view;
    const char* name;  // the sidebar button's object name is nav_<name>
    const char* nav_key;
    void (*show)(LumiroApp& app);
};
constexpr ViewEntry kViews[] = {
    {View::dashboard, "dashboard", "nav_dashboard", [](LumiroApp& app) { app.show_dashboard(); }},
    {View::tasks, "tasks", "nav_tasks", [](LumiroApp& app) { app.show_tasks(); }},
    {View::calendar, "calendar", "nav_calendar", [](LumiroApp& app) { app.show_calendar(); }},
    {View::settings, "settings", "nav_settings", [](LumiroApp& app) { app.show_settings(); }},
};

QString nav_button_style(const char* background) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; font-family: Arial; font-size: 11pt; "
               "text-align: left; padding: 12px 20px; border: none; }")
        .arg(QLatin1String(background));
}

}  // namespace

std::string_view view_name(View view) {
    for (const ViewEntry& entry : kViews) {
        if (entry.view == view) return entry.name;
    }
    return {};
}

void LumiroApp::create_sidebar(QWidget* parent) {
    auto* sidebar = new QFrame(parent);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(200);
    sidebar->setStyleSheet(
        QStringLiteral("QFrame#sidebar { background-color: %1; }").arg(QLatin1String(theme::kSidebar)));
    parent->layout()->addWidget(sidebar);

    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(tq("app_title"), sidebar);
    title->setObjectName(QStringLiteral("app_title"));
    title->setFont(theme::arial(16, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setAlignment(Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(title);
    layout->addSpacing(20);

    for (const ViewEntry& entry : kViews) {
        auto* button = new QPushButton(tq(entry.nav_key), sidebar);
        button->setObjectName(QStringLiteral("nav_%1").arg(QLatin1String(entry.name)));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(nav_button_style(theme::kNavIdle));
        auto* holder = new QWidget(sidebar);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(5, 2, 5, 2);
        holder_layout->addWidget(button);
        layout->addWidget(holder);
        const View view = entry.view;
        connect(button, &QPushButton::clicked, this, [this, view] { show_view(view); });
        nav_buttons[view] = button;
    }
    layout->addStretch(1);
}

void LumiroApp::create_shortcuts() {
    // Window shortcuts: the modal dialogs are windows of their own, so none
    // of these reaches into them.
    keys::bind(root, keys::new_task(), Qt::WindowShortcut, [this] { show_new_task_dialog(); });
    keys::bind(root, keys::find(), Qt::WindowShortcut, [this] { focus_search(); });
    keys::bind(root, keys::refresh(), Qt::WindowShortcut, [this] { switch_view_by_key(current_view); });
    new_task_button->setToolTip(keys::tooltip(new_task_button->text(), keys::new_task()));
    search_entry->setToolTip(keys::tooltip(tq("search_placeholder"), keys::find()));

    int position = 0;
    for (const ViewEntry& entry : kViews) {
        const QList<QKeySequence> sequence = keys::view(position++);
        const View view = entry.view;
        keys::bind(root, sequence, Qt::WindowShortcut, [this, view] { switch_view_by_key(view); });
        QPushButton* button = nav_buttons.at(view);
        button->setToolTip(keys::tooltip(button->text(), sequence));
    }
}

void LumiroApp::switch_view_by_key(View view) {
    // The focused widget may belong to the view about to be replaced; Qt
    // would then hand the focus on to the search entry, whose placeholder
    // would vanish. The content area holds it instead, as at start-up.
    if (content_frame && content_frame->isAncestorOf(QApplication::focusWidget())) content_frame->setFocus();
    show_view(view);
    // From the keyboard the task list is the place to go on from: arrows,
    // then Enter or Delete.
    if (current_view == View::tasks && tasks_view) tasks_view->table()->setFocus(Qt::ShortcutFocusReason);
}

void LumiroApp::focus_search() {
    if (!search_entry) return;
    // The focus change goes through the entry's own focus handling, which
    // takes the grey placeholder away; a real query is selected for retyping.
    search_entry->setFocus(Qt::ShortcutFocusReason);
    if (search_entry->text() != tq("search_placeholder")) search_entry->selectAll();
}

void LumiroApp::clear_content() {
    if (!content_frame) return;
    QLayout* layout = content_frame->layout();
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    // Views are switched from their own buttons' handlers, so a view must not
    // be deleted under the handler that is running: take it out of the window
    // now and let the event loop delete it. It hears no more of the store.
    const auto children = content_frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (db) QObject::disconnect(&db->events(), nullptr, child, nullptr);
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

void LumiroApp::show_view(View view) {
    current_view = view;
    // A search under way was for the view being left.
    if (search_reads_) search_reads_->cancel();
    for (auto& [shown, button] : nav_buttons) {
        button->setStyleSheet(nav_button_style(shown == view ? theme::kNavActive : theme::kNavIdle));
    }
    clear_content();
    for (const ViewEntry& entry : kViews) {
        if (entry.view == view) entry.show(*this);
    }
}

void LumiroApp::on_store_changed(DataKinds kinds) {
    // The dashboard is drawn anew from the store; the other views listen themselves.
    if (current_view == View::dashboard && (kinds & DataKind::tasks) && content_frame) show_dashboard();
}

DashboardView* LumiroApp::start_dashboard() {
    clear_content();
    auto* view = new DashboardView(dialog_context(), logger, content_frame);
    content_frame->layout()->addWidget(view);
    return view;
}

void LumiroApp::show_dashboard(const std::optional<std::vector<TaskRow>>& search_results) {
    if (content_frame) start_dashboard()->fill(search_results);
}

void LumiroApp::show_dashboard_failure(const std::exception& failure) {
    if (content_frame) start_dashboard()->show_failure(failure);
}

void LumiroApp::show_tasks() {
    if (!content_frame) return;
    tasks_view = new TasksView(dialog_context(), logger, date_filter(), content_frame);
    content_frame->layout()->addWidget(tasks_view);
    connect(tasks_view, &TasksView::edit_requested, this, &LumiroApp::show_edit_task_dialog);
    connect(tasks_view, &TasksView::search_outdated, this, &LumiroApp::read_tasks_search);
}

void LumiroApp::refresh_tasks_table() {
    if (tasks_view) tasks_view->refresh();
}

void LumiroApp::on_task_select() {
    if (tasks_view) tasks_view->on_task_select();
}

void LumiroApp::show_task_details(std::int64_t task_id) {
    if (tasks_view) tasks_view->show_task_details(task_id);
}

void LumiroApp::change_task_status(const std::string& new_status) {
    if (tasks_view) tasks_view->change_task_status(new_status);
}

void LumiroApp::complete_selected_task() {
    if (tasks_view) tasks_view->complete_selected_task();
}

void LumiroApp::edit_selected_task() {
    if (tasks_view) tasks_view->edit_selected_task();
}

void LumiroApp::delete_selected_task() {
    if (tasks_view) tasks_view->delete_selected_task();
}

std::optional<std::int64_t> LumiroApp::selected_task_id() const {
    return tasks_view ? tasks_view->selected_task_id() : std::nullopt;
}

void LumiroApp::show_calendar() {
    if (!content_frame) return;
    calendar_view = new CalendarView(dialog_context(), logger, content_frame);
    content_frame->layout()->addWidget(calendar_view);
}

void LumiroApp::prev_month() {
    if (calendar_view) calendar_view->prev_month();
}

void LumiroApp::next_month() {
    if (calendar_view) calendar_view->next_month();
}

void LumiroApp::refresh_calendar() {
    if (calendar_view) calendar_view->refresh();
}

void LumiroApp::show_day_tasks(int year, int month, int day, const std::vector<TaskRow>& tasks) {
    CalendarView::show_day_tasks(dialog_context(), root.data(), year, month, day, tasks);
}

void LumiroApp::show_settings() {
    if (!content_frame) return;
    clear_content();
    auto* view = new SettingsView(dialog_context(), logger, *backup_actions, content_frame);
    content_frame->layout()->addWidget(view);
    connect(view, &SettingsView::redraw_requested, this, [this] { show_view(current_view); });
    connect(view, &SettingsView::delete_all_requested, this, &LumiroApp::delete_all_data);
    connect(view, &SettingsView::language_chosen, this, &LumiroApp::change_language);
    connect(view, &SettingsView::demo_data_requested, this, &LumiroApp::generate_demo_data);
    connect(view, &SettingsView::test_summary_requested, this, &LumiroApp::show_test_summary_dialog);
    connect(view, &SettingsView::performance_test_requested, this, &LumiroApp::run_performance_tests);
    connect(view, &SettingsView::categories_edit_requested, this, &LumiroApp::show_edit_categories_dialog);
    connect(view, &SettingsView::new_template_requested, this,
            [this](std::int64_t category_id) { show_new_template_dialog(category_id); });
    connect(view, &SettingsView::edit_template_requested, this,
            [this](std::int64_t template_id) { show_edit_template_dialog(template_id); });
    connect(view, &SettingsView::obligation_requested, this,
            [this](std::int64_t template_id) { add_obligation_from_template(template_id); });
}

std::optional<std::string> LumiroApp::date_filter() const {
    const QString date = filter_var();
    if (date == tq("filter_today")) return std::string(FILTER_DATE_TODAY);
    if (date == tq("filter_7days")) return std::string(FILTER_DATE_7D);
    if (date == tq("filter_30days")) return std::string(FILTER_DATE_30D);
    return std::nullopt;
}

void LumiroApp::on_search() {
    // The placeholder put in while the window is being built searches nothing.
    if (!ui_initialized || !content_frame) return;
    if (current_view != View::tasks && current_view != View::dashboard) return;

    const QString query = search_var().trimmed();
    if (query.isEmpty() || query == tq("search_placeholder")) {
        search_pause_->stop();
        search_reads_->cancel();
        if (current_view == View::tasks) {
            if (tasks_view) tasks_view->refresh();
        } else {
            show_dashboard();
        }
        return;
    }
    // Typing goes on undisturbed; the search runs once it pauses.
    search_pause_->start();
}

bool LumiroApp::search_pending() const {
    return (search_pause_ && search_pause_->isActive()) || (search_reads_ && !search_reads_->idle());
}

void LumiroApp::run_search() {
    const QString query = search_var().trimmed();
    if (query.isEmpty() || query == tq("search_placeholder")) return;
    const std::string text = query.toStdString();
    const Database* store = db.get();
    const auto failed = [this](const std::exception& failure) { show_search_failure(failure); };
    if (current_view == View::tasks && tasks_view) {
        read_tasks_search(text);
    } else if (current_view == View::dashboard) {
        search_reads_->start<std::vector<TaskRow>>(
            [store, text] {
                return store->search_task_rows_window(text, 0, DashboardView::kSearchRowsShown);
            },
            [this](std::vector<TaskRow> found) {
                if (current_view == View::dashboard) show_dashboard(found);
            },
            failed);
    }
}

void LumiroApp::read_tasks_search(const std::string& text) {
    const Database* store = db.get();
    struct Found {
        std::int64_t count;
        std::vector<TaskRow> first_page;
    };
    search_reads_->start<Found>(
        [store, text] {
            // Both scan the tasks; side by side they take the time of one.
            auto count =
                std::async(std::launch::async, [store, text] { return store->count_search_task_rows(text); });
            std::vector<TaskRow> first_page =
                store->search_task_rows_window(text, 0, TaskTableModel::kPageRows);
            return Found{count.get(), std::move(first_page)};
        },
        [this, text](Found found) {
            // Results bypass the view's own filters and leave its selection and details pane alone.
            if (current_view == View::tasks && tasks_view)
                tasks_view->show_search_results(text, found.count, std::move(found.first_page));
        },
        [this](const std::exception& failure) { show_search_failure(failure); });
}

void LumiroApp::show_search_failure(const std::exception& failure) {
    if (current_view == View::tasks) {
        if (tasks_view) tasks_view->show_failure(failure);
    } else {
        show_dashboard_failure(failure);
    }
}

void LumiroApp::on_filter_change() {
    if (current_view == View::tasks) {
        if (!tasks_view) return;
        tasks_view->set_date_filter(date_filter());
        tasks_view->refresh();
    } else if (current_view == View::dashboard) {
        show_dashboard();
    }
}

}  // namespace lumiro
