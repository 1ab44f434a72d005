#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/logger.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/common/dialog_context.h"
#include "gui/common/prompts.h"
#include "gui/common/undo_controls.h"

class QFrame;
class QMainWindow;
class QPushButton;
class QWidget;

namespace lumiro {

class BackgroundRead;
class BackupActions;
class CalendarExchange;
class CalendarView;
class DashboardView;
class PasswordStore;
class SearchBar;
class ReminderCenter;
class SyncController;
class TasksView;
struct ReminderSettings;
struct ReminderSetup;
enum class ReminderFocus;

// The views the sidebar switches between, in its order.
enum class View { dashboard, tasks, calendar, settings };
// The view's name as the log and the object names spell it.
std::string_view view_name(View view);
// Every view, in the sidebar's order.
std::vector<View> all_views();

inline constexpr const char* kWindowTitle = "Kestrova - Task & Obligations Planner";
inline constexpr const char* kDatabaseFile = "lumiro.db";

// The store could not be opened at start. When the files found at start were
// copied aside first, kept_copy names the copy.
class StartupError : public Error {
public:
    StartupError(const std::string& message, std::string kept) : Error(message), kept_copy(std::move(kept)) {}
    std::string kept_copy;
};

// The application: owns the window's frame, the translation lookup, the log
// and the store for the life of the process. Every view is drawn into the
// content frame by the builder of its row in the view table.
class LumiroApp : public QObject {
    Q_OBJECT

public:
    // Replaces the process by a fresh start; returns only on failure, with the reason.
    using RestartFunction = std::function<std::optional<std::string>()>;

    // Runs the whole start-up sequence; throws when the log or the store
    // cannot be opened. Without prompts the real message boxes are used;
    // without a restart function the process is really replaced.
    explicit LumiroApp(QMainWindow* root, std::unique_ptr<Prompts> prompts = nullptr,
                       RestartFunction restart = nullptr);
    ~LumiroApp() override;

    LumiroApp(const LumiroApp&) = delete;
    LumiroApp& operator=(const LumiroApp&) = delete;

    void show_view(View view);
    // Drawn without lighting a navigation entry. Non-empty search results
    // replace the dashboard's focus list.
    void show_dashboard(const std::optional<std::vector<TaskRow>>& search_results = std::nullopt);
    void show_tasks();
    void show_calendar();
    void show_settings();

    // The tasks view's own actions, while it is shown.
    void refresh_tasks_table();
    void on_task_select();
    void show_task_details(std::int64_t task_id);
    void change_task_status(const std::string& new_status);
    void complete_selected_task();
    void edit_selected_task();
    void delete_selected_task();
    std::optional<std::int64_t> selected_task_id() const;

    // The calendar view's months, while it is shown; the day's tasks in a non-modal list.
    void prev_month();
    void next_month();
    void refresh_calendar();
    void show_day_tasks(int year, int month, int day, const std::vector<TaskRow>& tasks);

    void show_new_task_dialog();
    void show_edit_task_dialog(std::int64_t task_id);
    // on_saved runs once after a successful save.
    void show_new_template_dialog(std::optional<std::int64_t> category_id = std::nullopt,
                                  std::function<void()> on_saved = nullptr);
    void show_edit_template_dialog(std::int64_t template_id, std::function<void()> on_saved = nullptr);
    void show_edit_categories_dialog();
    // Turns a template into a dated recurring task and shows the tasks view.
    void add_obligation_from_template(std::optional<std::int64_t> template_id);
    void delete_all_data();
    void show_test_summary_dialog();
    void run_performance_tests();
    void generate_demo_data();
    void change_language(const std::string& code);
    // The language kept in the settings file; the reason when the choice could not be stored.
    std::string load_language_preference() const;
    std::optional<SettingsWriteFailure> save_language_preference(const std::string& code) const;

    // Edit > Undo. A refusal of the store is shown and leaves the steps as they were.
    void undo_last_change();

    // The top bar's search as typing would start it, and the date filter as choosing it would.
    void on_search();
    void on_filter_change();
    // The search box's text and the date filter's chosen text.
    QString search_var() const;
    QString filter_var() const;

    // Reminds at once and then at the user's times; the window is shown by then.
    void start_reminders(ReminderSetup setup);
    // The window brought back (from the tray, or from behind others) and raised.
    void open_window();
    // "Open" on a reminder: the tasks view on the tasks it named.
    void show_reminded_tasks(ReminderFocus focus);
    void on_closing();

private:
    friend class FrameProbe;

    // The title bar's close button runs the close sequence.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const;
    Prompts& prompts() { return *prompts_; }
    // The store, texts and prompts a dialog works with.
    DialogContext dialog_context() const { return {*db_, *loc_, *prompts_, *history_}; }

    // Opens the store and refreshes overdue tasks; throws StartupError.
    void open_store();
    void setup_theme();
    void create_ui();
    void create_top_bar(QWidget* parent);
    void create_sidebar(QWidget* parent);
    // The Edit menu with Undo and Redo, and the notice that names each step.
    void create_undo_controls();
    // File (backup, restore, import and export, quit), then after Edit: View and Help.
    void create_file_menu();
    void create_view_and_help_menus();
    void show_shortcuts_help();
    void show_about();
    // The window's keyboard shortcuts, named in the tooltips of their buttons.
    void create_shortcuts();
    // Ctrl+1 to Ctrl+N and F5: show_view, with the keyboard focus kept out of the search entry.
    void switch_view_by_key(View view);
    // Builds the view into the content frame, in place of what was there.
    void build_view(View view);
    void cleanup_resources() noexcept;

    // Stores the reminder settings, puts them to work and writes or removes
    // the autostart entry; a failure is shown and what could be done is kept.
    void save_reminder_settings(const ReminderSettings& settings);
    // After the data was replaced or wiped: offers to empty the server's collection too.
    void offer_to_empty_remote();
    // Shows a failure of the store in an error box titled msg_error; the
    // window goes on working.
    void show_store_error(const std::exception& failure);

    // What the frame redraws when a dialog reports a change.
    void redraw_after_template_saved(bool edited);
    // A record means edit, none means new.
    void show_task_dialog(const std::optional<Task>& task);
    void show_template_dialog(std::optional<TaskTemplate> edited, std::optional<std::int64_t> category_id,
                              std::function<void()> on_saved);
    void clear_content();
    // A new dashboard in the content frame, with its title only.
    DashboardView* start_dashboard();
    // The dashboard with the failure of its read in place of its body.
    void show_dashboard_failure(const std::exception& failure);

    // The box was emptied: the view shown goes back to its own list.
    void on_search_cleared();
    // The search for the view shown, read off the interface thread.
    void run_search(const QString& query);
    // A search is waiting for typing to pause or for its read.
    bool search_pending() const;
    // The tasks view's search: its count and first page.
    void read_tasks_search(const std::string& text);
    // The search could not read the tasks: the list it was to fill shows why.
    void show_search_failure(const std::exception& failure);
    // Redraws what the frame draws itself after a committed write.
    void on_store_changed(DataKinds kinds);
    void stop_watching();
    // Whether closing the window leaves the program in the tray; asks the
    // first time, and none when the user cancelled the close.
    std::optional<bool> keep_in_tray();

    QPointer<QMainWindow> root_;
    std::unique_ptr<Localization> loc_;
    std::shared_ptr<AppLogger> logger_;
    std::unique_ptr<Database> db_;
    // The steps the window's changes can be undone by, for as long as it runs.
    std::unique_ptr<UndoHistory> history_;
    // Backup, restore and import, with the checks and the copies taken first.
    std::unique_ptr<BackupActions> backup_actions_;
    // The calendar export and import, and the calendar file kept up to date.
    std::unique_ptr<CalendarExchange> calendar_exchange_;
    // The desktop reminders and the tray icon, once start_reminders ran.
    std::unique_ptr<ReminderCenter> reminders_;
    // The sync password's keeper, and the sync with the calendar server.
    std::unique_ptr<PasswordStore> passwords_;
    std::unique_ptr<SyncController> sync_;
    View current_view_ = View::dashboard;
    bool ui_initialized_ = false;
    std::map<View, QPushButton*> nav_buttons_;
    QPointer<QFrame> content_frame_;
    QPointer<SearchBar> search_bar_;
    QPointer<QPushButton> new_task_button_;
    // The views while they are shown.
    QPointer<TasksView> tasks_view_;
    QPointer<CalendarView> calendar_view_;

    std::unique_ptr<Prompts> prompts_;
    QPointer<UndoControls> undo_controls_;
    std::unique_ptr<BackgroundRead> search_reads_;
    RestartFunction restart_;
    bool closing_ = false;
    const QObject* watched_root_ = nullptr;
};

// The whole program: builds the window and the application and runs the
// event loop. A start-up failure is shown in a critical box and on standard
// error, and the result is non-zero.
int run_lumiro(std::unique_ptr<Prompts> startup_prompts = nullptr);

}  // namespace lumiro
