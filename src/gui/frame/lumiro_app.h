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

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTimer;
class QTextEdit;
class QTreeView;
class QWidget;

namespace lumiro {

class BackgroundRead;
class BackupActions;
class CalendarExchange;
class CalendarView;
class DashboardView;
class ErrorPanel;
class PasswordStore;
class ReminderCenter;
class SyncController;
class TasksView;
struct ReminderSettings;
struct ReminderSetup;
struct SyncSettings;
enum class ReminderFocus;

// The views the sidebar switches between, in its order.
enum class View { dashboard, tasks, calendar, settings };
// The view's name as the log and the object names spell it.
std::string_view view_name(View view);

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
// and the store for the life of the process. Every view is drawn into
// `content_frame` by one of its builders.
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

    QPointer<QMainWindow> root;
    std::unique_ptr<Localization> loc;
    std::shared_ptr<AppLogger> logger;
    std::unique_ptr<Database> db;
    // The steps the window's changes can be undone by, for as long as it runs.
    std::unique_ptr<UndoHistory> history;
    // Backup, restore and import, with the checks and the copies taken first.
    std::unique_ptr<BackupActions> backup_actions;
    // The calendar export and import, and the calendar file kept up to date.
    std::unique_ptr<CalendarExchange> calendar_exchange;
    // The desktop reminders and the tray icon, once start_reminders ran.
    std::unique_ptr<ReminderCenter> reminders;
    // The sync password's keeper, and the sync with the calendar server.
    std::unique_ptr<PasswordStore> passwords;
    std::unique_ptr<SyncController> sync;
    View current_view = View::dashboard;
    bool ui_initialized = false;
    std::map<View, QPushButton*> nav_buttons;
    QPointer<QFrame> content_frame;
    QPointer<QLineEdit> search_entry;
    QPointer<QComboBox> filter_box;
    QPointer<QPushButton> new_task_button;

    // The views while they are shown.
    QPointer<TasksView> tasks_view;
    QPointer<CalendarView> calendar_view;

    Prompts& prompts() { return *prompts_; }

    // The search box's text and the date filter's chosen text.
    QString search_var() const;
    QString filter_var() const;
    // The date filter's choice as the store names it; none for all dates.
    std::optional<std::string> date_filter() const;

    // A translated text as a QString.
    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const;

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
    UndoControls* undo_controls() const { return undo_controls_; }
    // The window's keyboard shortcuts (shortcuts.cpp), named in the tooltips of their buttons.
    void create_shortcuts();
    // Ctrl+F: the search entry takes the focus, as a click would give it.
    void focus_search();
    // Ctrl+1 to Ctrl+4 and F5: show_view, with the keyboard focus kept out of the search entry.
    void switch_view_by_key(View view);
    void show_view(View view);

    std::string load_language_preference() const;
    // Returns the reason when the preference could not be stored.
    std::optional<SettingsWriteFailure> save_language_preference(const std::string& code) const;
    void change_language(const std::string& code);

    void cleanup_resources() noexcept;
    void on_closing();

    // Reminds at once and then at the user's times; the window is shown by then.
    void start_reminders(ReminderSetup setup);
    // The window brought back (from the tray, or from behind others) and raised.
    void open_window();
    // "Open" on a reminder: the tasks view on the tasks it named.
    void show_reminded_tasks(ReminderFocus focus);
    // Stores the reminder settings, puts them to work and writes or removes
    // the autostart entry; a failure is shown and what could be done is kept.
    void save_reminder_settings(const ReminderSettings& settings);
    // Stores the sync settings (never the password, which goes to the secret
    // store) and puts them to work.
    void save_sync_settings(const SyncSettings& settings, const QString& password);
    // After the data was replaced or wiped: offers to empty the server's collection too.
    void offer_to_empty_remote();

    // Shows a failure of the store in an error box titled msg_error; the
    // window goes on working.
    void show_store_error(const std::exception& failure);

    // Dashboard (dashboard_view.cpp). Non-empty search results replace the focus list.
    void show_dashboard(const std::optional<std::vector<TaskRow>>& search_results = std::nullopt);

    // Tasks view: the frame shows it; these delegate to it while it is shown.
    void show_tasks();
    void refresh_tasks_table();
    void on_task_select();
    void show_task_details(std::int64_t task_id);
    void change_task_status(const std::string& new_status);
    void complete_selected_task();
    void edit_selected_task();
    void delete_selected_task();
    std::optional<std::int64_t> selected_task_id() const;

    // The store, texts and prompts a dialog works with.
    DialogContext dialog_context() const { return {*db, *loc, *prompts_, *history}; }

    // Edit > Undo and Redo: the latest step taken back or made again. A
    // refusal of the store is shown and leaves the steps as they were.
    void undo_last_change();
    void redo_last_change();

    // Task dialog (task_dialog.cpp): a record means edit, none means new.
    void show_new_task_dialog();
    void show_edit_task_dialog(std::int64_t task_id);
    void show_task_dialog(const std::optional<Task>& task = std::nullopt);

    // Template dialogs (template_dialogs.cpp). on_saved runs once after a successful save.
    void show_new_template_dialog(std::optional<std::int64_t> category_id = std::nullopt,
                                  std::function<void()> on_saved = nullptr);
    void show_edit_template_dialog(std::int64_t template_id, std::function<void()> on_saved = nullptr);

    // Calendar view: the frame shows it; these delegate to it while it is shown.
    void show_calendar();
    void prev_month();
    void next_month();
    void refresh_calendar();
    // Opens a non-modal dialog listing the day's tasks as they are now.
    void show_day_tasks(int year, int month, int day, const std::vector<TaskRow>& tasks);

    // Settings view: the frame shows it and does what it asks for.
    void show_settings();
    // Turns a template into a dated recurring task and shows the tasks view.
    void add_obligation_from_template(std::optional<std::int64_t> template_id);

    // Categories dialog (categories_dialog.cpp).
    void show_edit_categories_dialog();
    // The delete-all options dialog (delete_all_dialog.cpp).
    void delete_all_data();

    // Diagnostics: the test summary (test_summary_dialog.cpp) and the
    // performance and stress tests (performance_dialog.cpp), both modal.
    void show_test_summary_dialog();
    void run_performance_tests();
    // The demo data button of the settings' test tab.
    void generate_demo_data();

    // Search and quick date filter of the top bar, for the view shown.
    void on_search();
    // A search is waiting for typing to pause or for its read.
    bool search_pending() const;
    void on_filter_change();
    // The search could not read the tasks: the list it was to fill shows why.
    void show_search_failure(const std::exception& failure);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Opens the store and refreshes overdue tasks; throws StartupError.
    void open_store();
    // What the frame redraws when a dialog reports a change.
    void redraw_after_template_saved(bool edited);
    void show_template_dialog(std::optional<TaskTemplate> edited, std::optional<std::int64_t> category_id,
                              std::function<void()> on_saved);
    void clear_content();
    // A new dashboard in the content frame, with its title only.
    DashboardView* start_dashboard();
    // The dashboard with the failure of its read in place of its body.
    void show_dashboard_failure(const std::exception& failure);
    // Replaces the live database by a chosen file (restore and import share it).
    void show_search_placeholder();
    // The search, once typing has paused, read off the interface thread.
    void run_search();
    // The query the view shown is filtered by; empty for none.
    QString active_query() const;
    // The box takes the view's part: usable where the view filters by it,
    // greyed out with a word why elsewhere, its query kept for the way back.
    void fit_search_box_to(View view);
    // The tasks view's search: its count and first page.
    void read_tasks_search(const std::string& text);
    // Redraws what the frame draws itself after a committed write.
    void on_store_changed(DataKinds kinds);
    void stop_watching();
    // Whether closing the window leaves the program in the tray; asks the
    // first time, and none when the user cancelled the close.
    std::optional<bool> keep_in_tray();

    std::unique_ptr<Prompts> prompts_;
    QPointer<UndoControls> undo_controls_;
    QTimer* search_pause_ = nullptr;
    // The query typed before a view without search was shown.
    QString held_query_;
    std::unique_ptr<BackgroundRead> search_reads_;
    RestartFunction restart_;
    bool closing_ = false;
    const QObject* watched_root_ = nullptr;
    const QObject* watched_search_ = nullptr;
};

// The whole program: builds the window and the application and runs the
// event loop. A start-up failure is shown in a critical box and on standard
// error, and the result is non-zero.
int run_lumiro(std::unique_ptr<Prompts> startup_prompts = nullptr);

}  // namespace lumiro
