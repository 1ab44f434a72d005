/*
 * Builds the main window and connects the store, backups, calendar files, sync, reminders and undo
 * history to it. One content area holds one view at a time: the kViews table lists the views,
 * show_view switches between them, and current_view_ decides where searches, filter changes and
 * store changes go. Views and dialogs report back by signals, and the frame decides what is
 * redrawn. Searches read the store in the background and check the current view again before
 * showing anything. run_lumiro drives the whole life: it builds the window and frame, offers
 * recovery when that throws, starts the reminders, runs the event loop and then takes the frame
 * down before the window.
 */
#include "gui/frame/lumiro_app.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <span>

#include "core/settings/autostart.h"
#include "core/settings/failure_text.h"
#include "core/settings/settings_file.h"
#include "core/store/demo_data_generator.h"
#include "gui/backups/backup_actions.h"
#include "gui/calendar/calendar_view.h"
#include "gui/calendar_files/calendar_exchange.h"
#include "gui/common/app_icon.h"
#include "gui/common/background_read.h"
#include "gui/common/error_panel.h"
#include "gui/common/shortcuts.h"
#include "gui/common/theme.h"
#include "gui/common/undo_controls.h"
#include "gui/common/undo_history.h"
#include "gui/dashboard/dashboard_view.h"
#include "gui/diagnostics/performance_dialog.h"
#include "gui/diagnostics/test_summary_dialog.h"
#include "gui/frame/restart.h"
#include "gui/frame/search_bar.h"
#include "gui/reminders/reminder_center.h"
#include "gui/settings/categories_dialog.h"
#include "gui/settings/delete_all_dialog.h"
#include "gui/settings/settings_view.h"
#include "gui/sync/password_store.h"
#include "gui/sync/sync_controller.h"
#include "gui/tasks/task_dialog.h"
#include "gui/tasks/tasks_view.h"
#include "gui/tasks/template_dialogs.h"

namespace lumiro {
namespace {

// What a view is built with: the store and texts, the log, and the frame it
// asks for dialogs and redraws.
struct ViewContext {
    DialogContext dialogs;
    std::shared_ptr<AppLogger> logger;
    LumiroApp& frame;
    BackupActions& backups;
    SyncController& sync;
    CalendarExchange& calendar_files;
    // The top bar's date filter, for a view that filters by it.
    std::optional<std::string> date_filter;
    // The view shown, drawn anew.
    std::function<void()> redraw;
    // The search in the box read again for the tasks view.
    std::function<void(const std::string&)> search_outdated;
    std::function<void(const ReminderSettings&)> save_reminder_settings;
};

// The content widget must already have a layout. The concrete type is handed back so that a
// builder can connect the view's own signals before it returns a plain QWidget.
template <typename ViewType>
ViewType* place(ViewType* view, QWidget* content) {
    content->layout()->addWidget(view);
    return view;
}

// The empty optional asks for the dashboard without search results. A query still in the box is
// applied afterwards, when show_view restarts the search pause.
QWidget* build_dashboard(const ViewContext& context, QWidget* content) {
    auto* view = place(new DashboardView(context.dialogs, context.logger, content), content);
    view->fill(std::nullopt);
    return view;
}

// The date filter goes in at construction, so the view's first fill already respects it. The
// connections name the frame as receiver, so Qt drops them when either the view or the frame is
// destroyed.
QWidget* build_tasks(const ViewContext& context, QWidget* content) {
    auto* view = place(new TasksView(context.dialogs, context.logger, context.date_filter, content), content);
    QObject::connect(view, &TasksView::edit_requested, &context.frame, &LumiroApp::show_edit_task_dialog);
    QObject::connect(view, &TasksView::search_outdated, &context.frame, context.search_outdated);
    return view;
}

QWidget* build_calendar(const ViewContext& context, QWidget* content) {
    return place(new CalendarView(context.dialogs, context.logger, content), content);
}

// The settings view carries out none of these requests itself: each goes out as a signal to the
// frame or the calendar exchange, which own the dialogs and the redraw.
QWidget* build_settings(const ViewContext& context, QWidget* content) {
    auto* view = place(
        new SettingsView(context.dialogs, context.logger, context.backups, context.sync, content), content);
    // The context is a local of build_view and is gone once the view is built. The lambdas below
    // therefore capture this pointer by value and never the context.
    LumiroApp* frame = &context.frame;
    QObject::connect(view, &SettingsView::redraw_requested, frame, context.redraw);
    QObject::connect(view, &SettingsView::delete_all_requested, frame, &LumiroApp::delete_all_data);
    QObject::connect(view, &SettingsView::calendar_export_requested, &context.calendar_files,
                     &CalendarExchange::show_export_dialog);
    QObject::connect(view, &SettingsView::calendar_import_requested, &context.calendar_files,
                     &CalendarExchange::import_calendar);
    QObject::connect(view, &SettingsView::language_chosen, frame, &LumiroApp::change_language);
    QObject::connect(view, &SettingsView::reminder_settings_chosen, frame, context.save_reminder_settings);
    QObject::connect(view, &SettingsView::demo_data_requested, frame, &LumiroApp::generate_demo_data);
    QObject::connect(view, &SettingsView::test_summary_requested, frame,
                     &LumiroApp::show_test_summary_dialog);
    QObject::connect(view, &SettingsView::performance_test_requested, frame,
                     &LumiroApp::run_performance_tests);
    QObject::connect(view, &SettingsView::categories_edit_requested, frame,
                     &LumiroApp::show_edit_categories_dialog);
    // The frame's template methods also take a callback to run after saving. The lambda leaves it
    // at its default, because the frame redraws the settings by itself once a template is saved.
    QObject::connect(view, &SettingsView::new_template_requested, frame,
                     [frame](std::int64_t category_id) { frame->show_new_template_dialog(category_id); });
    QObject::connect(view, &SettingsView::edit_template_requested, frame,
                     [frame](std::int64_t template_id) { frame->show_edit_template_dialog(template_id); });
    QObject::connect(view, &SettingsView::obligation_requested, frame,
                     [frame](std::int64_t template_id) { frame->add_obligation_from_template(template_id); });
    return view;
}

// One row per view, in the sidebar's order: adding a view means a class of
// its own, a value of View and a row here.
struct ViewEntry {
    View view;
    const char* name;  // the sidebar button's object name is nav_<name>
    // Text key for the view's name, used by the sidebar button, the View menu and the shortcuts
    // help alike.
    const char* nav_key;
    // The top bar's search and date filter apply to it.
    bool searchable;
    // Creates the view inside the content widget and puts it in that widget's layout; build_view
    // calls it after clearing the old view.
    QWidget* (*build)(const ViewContext& context, QWidget* content);
};
// Row order sets more than the sidebar: the View menu and the shortcuts help both number the rows
// from 0 for keys::view, so moving a row also moves its shortcut. The dashboard has position 0 and
// the settings have position 3.
constexpr ViewEntry kViews[] = {
    {View::dashboard, "dashboard", "nav_dashboard", true, build_dashboard},
    {View::tasks, "tasks", "nav_tasks", true, build_tasks},
    {View::calendar, "calendar", "nav_calendar", false, build_calendar},
    {View::settings, "settings", "nav_settings", false, build_settings},
};

// Null for a View value without a row. The callers turn that into "not searchable", an empty name,
// or no view built.
const ViewEntry* entry_of(View view) {
    for (const ViewEntry& entry : kViews) {
        if (entry.view == view) return &entry;
    }
    return nullptr;
}

bool searchable(View view) {
    const ViewEntry* entry = entry_of(view);
    return entry && entry->searchable;
}

}  // namespace

std::vector<View> all_views() {
    std::vector<View> views;
    for (const ViewEntry& entry : kViews) views.push_back(entry.view);
    return views;
}

// The returned view points at a string literal in the table, so it stays valid for the whole run.
std::string_view view_name(View view) {
    const ViewEntry* entry = entry_of(view);
    return entry ? entry->name : std::string_view();
}

}  // namespace lumiro

namespace lumiro {

// The order of construction matters. Prompts and texts come first, then the log, because
// open_store already writes to it, then the store, and only then the objects that take references
// to these. The widgets come last, since the menus connect straight to some of those objects. An
// exception from open_store leaves the constructor and reaches run_lumiro.
LumiroApp::LumiroApp(QMainWindow* main_window, std::unique_ptr<Prompts> prompts, RestartFunction restart)
    : root_(main_window), prompts_(std::move(prompts)), restart_(std::move(restart)) {
    if (!prompts_) prompts_ = std::make_unique<QtPrompts>(main_window);
    // Left replaceable by the caller; change_language calls it and reads an empty result as no
    // failure.
    if (!restart_) restart_ = [] { return restart_process(); };

    loc_ = std::make_unique<Localization>(load_language_preference());

    root_->setWindowTitle(QString::fromUtf8(kWindowTitle));
    theme::fit_to_screen(root_, QSize(1400, 800), QSize(1200, 700));
    // Dialogs take the icon from their parent, the main window.
    root_->setWindowIcon(app_icon());

    logger_ = init_logger();
    logger_->info("Application started");

    open_store();
    history_ = std::make_unique<UndoHistory>(*db_, *loc_);
    backup_actions_ = std::make_unique<BackupActions>(*db_, *loc_, *prompts_, *logger_, *history_);
    backup_actions_->set_window(root_.data());
    connect(backup_actions_.get(), &BackupActions::data_replaced, this, [this] { show_view(current_view_); });
    connect(&db_->events(), &StoreEvents::changed, this, &LumiroApp::on_store_changed);
    calendar_exchange_ = std::make_unique<CalendarExchange>(dialog_context(), *logger_, root_);
    // QMainWindow::statusBar() creates a bar when there is none, so the clearing branch looks for
    // an existing one instead of asking for it.
    connect(calendar_exchange_.get(), &CalendarExchange::status, this, [this](const QString& text) {
        if (text.isEmpty()) {
            // The status area appears only once it has something to say.
            if (auto* bar = root_->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
                bar->clearMessage();
        } else {
            root_->statusBar()->showMessage(text);
        }
    });
    passwords_ = std::make_unique<PasswordStore>();
    sync_ = std::make_unique<SyncController>(*db_, *loc_, *prompts_, *logger_, *passwords_);
    sync_->set_settings(read_sync_settings());
    connect(sync_.get(), &SyncController::status, this,
            [this](const QString& text) { root_->statusBar()->showMessage(text); });
    // This note disappears after 5000 ms, five seconds, while the progress texts connected above
    // have no timeout and stay until something replaces them.
    connect(sync_.get(), &SyncController::settings_saved, this,
            [this] { root_->statusBar()->showMessage(tq("sync_settings_saved"), 5000); });
    // A second slot on data_replaced. Qt runs slots in the order they were connected, so the
    // restored data is redrawn before the user is asked about the server's copy.
    connect(backup_actions_.get(), &BackupActions::data_replaced, this, &LumiroApp::offer_to_empty_remote);
    backup_actions_->start_startup_backup();

    current_view_ = View::dashboard;
    // While this is false, run_search and on_search_cleared ignore what the search bar emits,
    // because the widgets and views they would touch are still being made.
    ui_initialized_ = false;

    setup_theme();
    // The title bar's close button runs the close sequence.
    watched_root_ = root_;
    root_->installEventFilter(this);
    create_ui();
    ui_initialized_ = true;
    // Drawn directly, not through show_view, so no navigation entry is lit at start.
    show_dashboard();
}

// Takes things down by who uses whom: first what acts on the history, then the users of the store,
// then the background readers. What remains is destroyed with the members.
LumiroApp::~LumiroApp() {
    // The menu and the notice belong to the window, which may outlive the history_ they act on.
    delete undo_controls_.data();
    // The reminders_ and the sync_ use the store; they go before it.
    reminders_.reset();
    sync_.reset();
    // The exit hook: harmless after on_closing already cleaned up.
    cleanup_resources();
    // No search may still be reading when the store goes.
    if (search_reads_) search_reads_->wait();
    // May be the second call after on_closing; repeating it changes nothing.
    stop_watching();
    // Lets the start's backup check end before the store it reports on goes.
    backup_actions_.reset();
}

// Works in three steps: copy the files as found, check the copied state for a log that must not be
// replayed, then open the store. A failed copy is only logged; nothing is held then, so the log
// check is skipped and the store is opened directly. The two later steps end in a StartupError
// that names the kept copy, or carries an empty name when there is none.
void LumiroApp::open_store() {
    // Opening the store replays a write-ahead log into the file for good, so
    // the pair as found is copied first and kept when the start goes wrong.
    backups::StartCopy found;
    try {
        found = backups::StartCopy::take(kDatabaseFile, backups::kFolder);
    } catch (const std::exception& failure) {
        logger_->warning(std::string("Could not copy the files found at start: ") + failure.what());
    }
    // Called while a StartupError is being put together, so a failure to keep the copy must not
    // replace the error that matters. It is logged and becomes an empty name, which offer_recovery
    // takes as nothing to mention.
    const auto keep_found = [&]() -> std::string {
        if (!found.held()) return {};
        try {
            std::string kept = found.keep();
            logger_->warning("Files found at start kept as: " + kept);
            return kept;
        } catch (const std::exception& failure) {
            logger_->error(std::string("Could not keep the files found at start: ") + failure.what());
            return {};
        }
    };
    if (found.held()) {
        // Opening read-write would replay the log into the file for good.
        const std::string problem = backups::check_log_found_at_start(kDatabaseFile);
        // An empty string means that the check found nothing wrong.
        if (!problem.empty()) {
            logger_->error("Database not opened: " + problem);
            throw StartupError("The database was not opened: " + problem, keep_found());
        }
    }
    // The overdue update shares the try block with the opening, so a store that opens but fails on
    // its first work is treated as one that did not open.
    try {
        db_ = std::make_unique<Database>(kDatabaseFile);
        db_->update_overdue_status_at_start();
    } catch (const std::exception& failure) {
        throw StartupError(failure.what(), keep_found());
    }
}

QString LumiroApp::tq(std::string_view key, std::initializer_list<NamedValue> values) const {
    return QString::fromStdString(loc_->t(key, values));
}

void LumiroApp::setup_theme() {
    try {
        theme::apply_application_theme();
    } catch (...) {
        // Without the flat theme the program still works with the toolkit's own look.
    }
}

// The build order carries dependencies: create_top_bar makes the button that create_shortcuts
// gives a tooltip, and create_sidebar fills nav_buttons_, which create_view_and_help_menus looks
// up. Both must come before the menus and shortcuts.
void LumiroApp::create_ui() {
    auto* central = new QWidget(root_);
    central->setObjectName(QStringLiteral("central"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* top_holder = new QWidget(central);
    auto* top_layout = new QVBoxLayout(top_holder);
    top_layout->setContentsMargins(5, 5, 5, 0);
    create_top_bar(top_holder);
    outer->addWidget(top_holder);

    auto* container = new QWidget(central);
    auto* container_layout = new QHBoxLayout(container);
    container_layout->setContentsMargins(5, 5, 5, 5);
    container_layout->setSpacing(5);
    create_sidebar(container);

    content_frame_ = new QFrame(container);
    content_frame_->setObjectName(QStringLiteral("content_frame"));
    content_frame_->setStyleSheet(QStringLiteral("QFrame#content_frame { background-color: white; }"));
    // The window opens with the focus here, not in the search box, so the
    // search placeholder stays visible until the user goes to the box.
    content_frame_->setFocusPolicy(Qt::ClickFocus);
    // The window is not shown yet; Qt remembers the request and gives the focus here once the
    // window becomes active.
    content_frame_->setFocus();
    // clear_content and the view builders use this layout without testing for it, so it has to
    // exist before the first view is drawn.
    auto* content_layout = new QVBoxLayout(content_frame_);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(0);
    // The stretch of 1 gives the content all the width the sidebar leaves. In a container 1400
    // pixels wide that is 1400 less two margins of 5, the 5 of spacing and the fixed 200 of the
    // sidebar, so 1185.
    container_layout->addWidget(content_frame_, 1);
    outer->addWidget(container, 1);

    root_->setCentralWidget(central);
    create_file_menu();
    create_shortcuts();
    create_undo_controls();
    create_view_and_help_menus();
}

namespace {

QAction* menu_action(QMenu* menu, const QString& text, const char* name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

}  // namespace

void LumiroApp::create_file_menu() {
    QMenu* file = root_->menuBar()->addMenu(tq("menu_file"));
    file->setObjectName(QStringLiteral("file_menu"));
    // The same calls as the buttons of the settings' backup tab.
    connect(menu_action(file, tq("action_backup"), "backup_action"), &QAction::triggered, this,
            [this] { backup_actions_->create_backup(); });
    connect(menu_action(file, tq("action_restore"), "restore_action"), &QAction::triggered, this,
            [this] { backup_actions_->restore_backup(); });
    file->addSeparator();
    connect(menu_action(file, tq("action_import_database"), "import_database_action"), &QAction::triggered,
            this, [this] { backup_actions_->import_database(); });
    // The receiver is the exchange object itself, not a lambda on the frame, so calendar_exchange_
    // has to exist before the menus are built.
    connect(menu_action(file, tq("action_import_calendar"), "import_calendar_action"), &QAction::triggered,
            calendar_exchange_.get(), &CalendarExchange::import_calendar);
    connect(menu_action(file, tq("action_export_calendar"), "export_calendar_action"), &QAction::triggered,
            calendar_exchange_.get(), &CalendarExchange::show_export_dialog);
    connect(menu_action(file, tq("action_export_database"), "export_database_action"), &QAction::triggered,
            this, [this] { backup_actions_->export_database(); });
    connect(menu_action(file, tq("action_export_spreadsheet"), "export_spreadsheet_action"),
            &QAction::triggered, this, [this] { backup_actions_->export_spreadsheet(); });
    file->addSeparator();
    QAction* quit = menu_action(file, tq("action_quit"), "quit_action");
    // The standard key gives the platform's own list of quit shortcuts, which may hold several or
    // none.
    quit->setShortcuts(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    // Quit ends the program even when closing the window would keep it in the tray.
    connect(quit, &QAction::triggered, this, &LumiroApp::on_closing);
}

void LumiroApp::show_shortcuts_help() {
    // Duplicates are removed after the conversion to text, because what must not repeat is what
    // the reader sees. Several keys are joined with commas, as in "Name: A, B".
    const auto line = [](const QString& what, const QList<QKeySequence>& keys) {
        QStringList written;
        for (const QKeySequence& key : keys) written << key.toString(QKeySequence::NativeText);
        written.removeDuplicates();
        return what + QStringLiteral(": ") + written.join(QStringLiteral(", "));
    };
    // Menu texts mark their mnemonic letter with an ampersand, which a plain message box would
    // show; "&Undo" is written here as "Undo".
    const auto plain = [this](const char* key) { return tq(key).remove(QLatin1Char('&')); };
    // The button's text may carry a plus sign as decoration, so "+ New" would be listed as "New".
    // Trimming takes away the space the sign leaves behind.
    QStringList lines = {line(plain("btn_new_task").remove(QLatin1Char('+')).trimmed(), keys::new_task()),
                         line(plain("shortcut_find"), keys::find()),
                         line(plain("shortcut_refresh"), keys::refresh())};
    // Counts the rows in the same way as create_view_and_help_menus. The two must stay in step, or
    // the help names the wrong keys.
    int position = 0;
    for (const ViewEntry& entry : kViews) lines << line(plain(entry.nav_key), keys::view(position++));
    lines << line(plain("shortcut_open_task"), keys::open_task())
          << line(plain("shortcut_delete_task"), keys::delete_task())
          << line(plain("action_undo"), keys::undo()) << line(plain("action_redo"), keys::redo())
          << line(plain("shortcut_sync"), keys::sync())
          << line(plain("action_quit"), QKeySequence::keyBindings(QKeySequence::Quit));
    prompts().info(plain("action_shortcuts"), lines.join(QLatin1Char('\n')));
}

void LumiroApp::show_about() {
    prompts().info(tq("action_about").remove(QLatin1Char('&')),
                   tq("about_text", {{"version", LUMIRO_VERSION}, {"licence", LUMIRO_LICENCE}}));
}

void LumiroApp::create_undo_controls() {
    undo_controls_ = new UndoControls(root_, *history_, *loc_, *prompts_);
}

void LumiroApp::undo_last_change() {
    if (undo_controls_) undo_controls_->undo();
}

// Empty while there is no search bar, so a caller cannot tell that from an empty box.
QString LumiroApp::search_var() const {
    return search_bar_ ? search_bar_->entry()->text() : QString();
}

// Gives the text shown in the box, which depends on the language; code that filters takes
// date_filter() from the search bar instead.
QString LumiroApp::filter_var() const {
    return search_bar_ ? search_bar_->filter_box()->currentText() : QString();
}

std::string LumiroApp::load_language_preference() const {
    return read_language_preference();
}

std::optional<SettingsWriteFailure> LumiroApp::save_language_preference(const std::string& code) const {
    return write_language_preference(code);
}

void LumiroApp::create_top_bar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("top_bar"));
    bar->setFixedHeight(60);
    bar->setStyleSheet(
        QStringLiteral("QFrame#top_bar { background-color: %1; }").arg(QLatin1String(theme::kTopBar)));
    parent->layout()->addWidget(bar);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    search_bar_ = new SearchBar(*loc_, bar);
    layout->addWidget(search_bar_);
    // The bar reports a query and a cleared box through separate signals, since clearing does not
    // search for nothing but brings back the view's ordinary content.
    connect(search_bar_, &SearchBar::query_changed, this,
            [this](const QString& query) { run_search(query); });
    connect(search_bar_, &SearchBar::query_cleared, this, &LumiroApp::on_search_cleared);
    connect(search_bar_, &SearchBar::date_filter_changed, this, &LumiroApp::on_filter_change);
    layout->addStretch(1);

    auto* button_group = new QWidget(bar);
    auto* button_layout = new QHBoxLayout(button_group);
    button_layout->setContentsMargins(10, 10, 10, 10);
    new_task_button_ = new QPushButton(tq("btn_new_task"), button_group);
    new_task_button_->setObjectName(QStringLiteral("new_task_button"));
    new_task_button_->setStyleSheet(theme::button_style(theme::kPrimary));
    new_task_button_->setCursor(Qt::PointingHandCursor);
    button_layout->addWidget(new_task_button_);
    layout->addWidget(button_group);
    connect(new_task_button_, &QPushButton::clicked, this, [this] { show_new_task_dialog(); });

    // run_search and on_search_cleared use this without a null test. They rely on ui_initialized_,
    // which turns true only after the whole window, and so this object, has been made.
    search_reads_ = std::make_unique<BackgroundRead>();
}

// The texts are loaded once, in the constructor, so a new language needs a restart. The code is
// stored first because the restarted program reads it from there. If the restart fails, the stored
// choice stays and applies at the next start.
void LumiroApp::change_language(const std::string& code) {
    if (code == loc_->language) return;
    if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_language_change_confirm"))) return;
    // A choice that could not be stored must not be announced as made.
    if (const auto failure = save_language_preference(code)) {
        logger_->error("Language not saved: " + failure->message());
        prompts().error(tq("msg_error"), QString::fromStdString(failure_text(*failure, *loc_)));
        return;
    }
    prompts().info(tq("msg_success"), tq("msg_language_changed"));
    if (const auto failure = restart_()) {
        logger_->error("Cannot restart the program: " + *failure);
        prompts().error(tq("msg_error"), tq("msg_restart_failed", {{"error", *failure}}));
    }
}

void LumiroApp::cleanup_resources() noexcept {
    // Nothing to release: the store opens a connection per operation and closes it.
}

// Reached from the window's close event, the Quit action and the tray's quit request. The flag is
// set before anything else, so a second request arriving during the work returns at once.
void LumiroApp::on_closing() {
    if (closing_) return;
    closing_ = true;
    try {
        cleanup_resources();
        stop_watching();
        // The calendar file gets the last changes before the program ends.
        if (calendar_exchange_) calendar_exchange_->flush();
        // Ends the event loop in run_lumiro. The window is only marked for deletion, because this
        // may be running inside its own close event.
        QCoreApplication::quit();
        if (root_) root_->deleteLater();
    } catch (...) {
        // closing_ is already true, so a later call would do nothing. The two steps that end the
        // program are therefore repeated here when something before them, such as the calendar
        // flush, has thrown.
        try {
            QCoreApplication::quit();
            if (root_) root_->deleteLater();
        } catch (...) {
        }
    }
}

// Returning true swallows the event and returning false lets the window handle it. A close has
// three outcomes: cancelled, with the window staying; hidden in the tray; or carried out through
// on_closing. Once closing_ is set, the tray question is skipped.
bool LumiroApp::eventFilter(QObject* watched, QEvent* event) {
    // Only raw addresses are compared: the window sends events while it is
    // being destroyed, when it can no longer be treated as a window.
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && watched == watched_root_) {
        if (!closing_) {
            const std::optional<bool> tray = keep_in_tray();
            if (!tray) {
                // Ignoring the event tells Qt that the close was refused; returning true keeps the
                // window's own handler from seeing it.
                event->ignore();
                return true;
            }
            if (*tray) {
                event->ignore();
                root_->hide();
                logger_->info("Window closed; the program stays in the tray");
                return true;
            }
        }
        on_closing();
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// Three answers: true hides the window, false ends the program, and an empty value cancels the
// close. Button 0 stores tray as true and button 1 stores it as false; both set tray_asked, so the
// question is not put again.
std::optional<bool> LumiroApp::keep_in_tray() {
    // Without a tray icon a hidden window could not be brought back, so the program closes without
    // asking and the stored choice stays untouched.
    if (!reminders_ || !reminders_->tray().available()) return false;
    ReminderSettings settings = reminders_->settings();
    if (!settings.tray_asked) {
        const int choice = prompts().choose(tq("tray_question_title"), tq("tray_question"),
                                            {tq("btn_tray_keep"), tq("btn_tray_quit"), tq("btn_cancel")});
        // Cancel, or the box closed: the window stays and the question comes again next time.
        if (choice != 0 && choice != 1) return std::nullopt;
        settings.tray = choice == 0;
        settings.tray_asked = true;
        // Applied before it is written, so the choice holds for this run even when storing it
        // fails. Such a failure is only logged, as the user is in the middle of closing the
        // window.
        reminders_->apply(settings);
        if (const auto failure = write_reminder_settings(settings)) {
            logger_->warning("The tray choice could not be stored: " + failure->message());
        }
    }
    return settings.tray;
}

// Called by run_lumiro after the window is shown, so reminders_ is null until then and the methods
// that use it test for that. The signals are connected before start(), so a request made while
// starting is not lost. A quit from here goes straight to on_closing, past the tray question.
void LumiroApp::start_reminders(ReminderSetup setup) {
    reminders_ =
        std::make_unique<ReminderCenter>(*db_, *loc_, *logger_, std::move(setup), read_reminder_settings());
    connect(reminders_.get(), &ReminderCenter::open_requested, this, &LumiroApp::show_reminded_tasks);
    connect(reminders_.get(), &ReminderCenter::new_task_requested, this, [this] {
        open_window();
        show_new_task_dialog();
    });
    connect(reminders_.get(), &ReminderCenter::quit_requested, this, &LumiroApp::on_closing);
    reminders_->start();
}

// The window may be hidden in the tray, minimised or behind others: showNormal brings it back,
// raise puts it on top, and activateWindow asks for the keyboard.
void LumiroApp::open_window() {
    if (!root_) return;
    root_->showNormal();
    root_->raise();
    root_->activateWindow();
}

// Translates the reminder's focus into the two filters of the task list. The week gives
// "filter_7days" and no status filter, while overdue keeps "filter_all" and filters by the overdue
// status instead, since its tasks are not picked by a coming date.
void LumiroApp::show_reminded_tasks(ReminderFocus focus) {
    open_window();
    if (!ui_initialized_ || !search_bar_) return;
    const char* date_key = "filter_all";
    switch (focus) {
        case ReminderFocus::overdue:
            break;
        case ReminderFocus::today:
            date_key = "filter_today";
            break;
        case ReminderFocus::week:
            date_key = "filter_7days";
            break;
        case ReminderFocus::month:
            date_key = "filter_30days";
            break;
    }
    // Chosen before the view is shown, because build_view hands the bar's date filter to the new
    // tasks view when it creates it.
    search_bar_->choose_date(date_key);
    show_view(View::tasks);
    if (!tasks_view_) return;
    // show_view has just built a new view, so the status filter is set on that one, and the
    // refresh then fills the list with both filters.
    tasks_view_->set_status_filter(
        focus == ReminderFocus::overdue ? std::optional<std::string>(FILTER_STATUS_OVERDUE) : std::nullopt);
    tasks_view_->refresh();
}

void LumiroApp::save_reminder_settings(const ReminderSettings& settings) {
    // Compared before apply() below replaces the old settings. Without a reminder center there is
    // nothing to compare with, so the login entry is written in any case.
    const bool login_changed =
        !reminders_ || reminders_->settings().start_at_login != settings.start_at_login;
    ReminderSettings kept = settings;
    if (login_changed) {
        try {
            set_autostart(settings.start_at_login, QCoreApplication::applicationFilePath().toStdString(),
                          QDir::currentPath().toStdString());
        } catch (const std::exception& failure) {
            logger_->error(std::string("The autostart entry could not be changed: ") + failure.what());
            prompts().error(tq("msg_error"), tq("msg_autostart_failed", {{"error", failure.what()}}));
            // Only the part that failed is turned back: if starting at login was asked for and
            // could not be set, false is kept. The other settings are still applied and stored.
            kept.start_at_login = !settings.start_at_login;
        }
    }
    // Applied whether or not the write that follows succeeds, so the running program uses the new
    // settings even when an error is shown.
    if (reminders_) reminders_->apply(kept);
    if (const auto failure = write_reminder_settings(kept)) {
        logger_->error("The reminder settings could not be stored: " + failure->message());
        prompts().error(tq("msg_error"), QString::fromStdString(failure_text(*failure, *loc_)));
        return;
    }
    root_->statusBar()->showMessage(tq("reminder_settings_saved"), 5000);
}

// Asked after the local data was deleted or replaced, when the server may still hold the old data.
// Without a configured server there is nothing to ask.
void LumiroApp::offer_to_empty_remote() {
    if (!sync_->configured()) return;
    if (!prompts().ask_yes_no(tq("msg_confirm"), tq("sync_empty_remote_question"))) return;
    sync_->empty_remote([this](const QString& failure) {
        // The callback gets the reason of a failure; an empty text means success.
        if (failure.isEmpty()) {
            logger_->info("The sync_ collection on the server was emptied");
            root_->statusBar()->showMessage(tq("sync_emptied"));
        } else {
            logger_->error("The sync_ collection could not be emptied: " + failure.toStdString());
            root_->statusBar()->showMessage(tq("sync_empty_failed", {{"reason", failure.toStdString()}}));
        }
    });
}

// Called from on_closing and again from the destructor, so each step must bear repeating. With
// watched_root_ null, eventFilter no longer takes a close event for its own.
void LumiroApp::stop_watching() {
    if (root_) root_->removeEventFilter(this);
    if (search_bar_) search_bar_->stop_watching();
    watched_root_ = nullptr;
}

void LumiroApp::show_store_error(const std::exception& failure) {
    prompts().error(tq("msg_error"), QString::fromStdString(failure_text(failure, *loc_)));
}

namespace {

// Uses the shared logger, because the frame and its logger_ are already gone when a start has
// failed. It must not throw, as the recovery box is still to come.
void log_start_failure(const std::string& cause) noexcept {
    try {
        get_logger()->error("Start failed: " + cause);
    } catch (...) {
        // The log itself is what failed; standard error has the cause.
    }
}

// The box of a start that failed: the cause, and the ways out. True when a
// backup was restored and the start should be tried again.
bool offer_recovery(Prompts& prompts, const std::exception& failure) {
    // The failed frame took its texts with it, so the language is read again for this box.
    const Localization loc(read_language_preference());
    const auto tq = [&](std::string_view key, std::initializer_list<NamedValue> values = {}) {
        return QString::fromStdString(loc.t(key, values));
    };
    const QString title = QString::fromUtf8(kWindowTitle);
    QString text =
        tq("msg_start_failed") + QStringLiteral("\n\n") + QString::fromStdString(failure_text(failure, loc));
    // Other exceptions carry no kept copy, and a StartupError may carry an empty name; only a real
    // name is shown.
    if (const auto* startup = dynamic_cast<const StartupError*>(&failure);
        startup && !startup->kept_copy.empty()) {
        text += QStringLiteral("\n\n") + tq("msg_start_files_kept", {{"name", startup->kept_copy}});
    }
    const QStringList choices = {tq("btn_restore_newest_backup"), tq("btn_open_backups_folder"),
                                 tq("btn_close")};
    for (;;) {
        const int choice = prompts.choose(title, text, choices);
        if (choice == 1) {
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QDir(QString::fromLatin1(backups::kFolder)).absolutePath()));
            continue;
        }
        if (choice != 0) return false;
        // A failing search for a backup counts as finding none: the optional stays empty and the
        // user gets the same message.
        std::optional<std::filesystem::path> good;
        try {
            good = backups::newest_good(backups::kFolder);
        } catch (const std::exception&) {
        }
        if (!good) {
            prompts.error(title, tq("msg_no_good_backup"));
            continue;
        }
        std::string aside;
        try {
            // The file that would not open may still be someone's only copy of something.
            aside = backups::copy_file_aside(kDatabaseFile, backups::kFolder, backups::Kind::before_restore);
        } catch (const std::exception& copy_failure) {
            prompts.error(title, tq("msg_safety_backup_failed", {{"error", copy_failure.what()}}));
            // Without the copy set aside the database file is not replaced; the user is back at
            // the choices with the file as it was.
            continue;
        }
        const ImportOutcome outcome = replace_database_file(kDatabaseFile, good->string());
        // By now the file has been replaced or left alone, so a failing log must not change what
        // is reported to the user.
        try {
            get_logger()->info("Restore at start from " + good->string() + ", the file found kept as " +
                               aside + ": " + outcome.message);
        } catch (...) {
        }
        if (outcome.ok) return true;
        prompts.error(title, QString::fromStdString(outcome.message));
    }
}

}  // namespace

// Each pass is one attempt to start with a new window and frame; only a restored backup leads to
// another pass. The given prompts serve the recovery box alone, since a frame makes its own. The
// result is the event loop's status, or 1 when a failed start is given up.
int run_lumiro(std::unique_ptr<Prompts> startup_prompts) {
    for (;;) {
        // A guarded pointer, because on_closing schedules the window for deletion and the event
        // loop may carry that out; the pointer is then null and the later delete does nothing.
        QPointer<QMainWindow> window = new QMainWindow();
        std::unique_ptr<LumiroApp> app;
        try {
            app = std::make_unique<LumiroApp>(window);
        } catch (const std::exception& failure) {
            // Whatever the unfinished constructor had attached to the window goes with it. The
            // recovery box therefore gets prompts without a parent window.
            delete window;
            std::cerr << "Lumiro could not start: " << failure.what() << std::endl;
            log_start_failure(failure.what());
            if (!startup_prompts) startup_prompts = std::make_unique<QtPrompts>();
            if (offer_recovery(*startup_prompts, failure)) continue;
            return 1;
        }
        window->show();
        app->start_reminders({});
        const int status = QApplication::exec();
        // The frame goes before the window, as its destructor still takes its event filter and
        // undo controls off it.
        app.reset();
        // The event loop has ended, so deletions still waiting are delivered by hand. This matters
        // for the views clear_content removed: they have no parent, so deleting the window would
        // not reach them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window;
        return status;
    }
}

}  // namespace lumiro

// The frame's view switch: the table of views, the sidebar built from it,
// the keyboard shortcuts that switch, and the search and date filter of the
// top bar, which go to the view shown.

namespace lumiro {
namespace {

// The text colour is worked out from the background, so the active and the idle button both stay
// readable if the theme's colours change.
QString nav_button_style(const char* background) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; font-family: Arial; font-size: 11pt; "
               "text-align: left; padding: 12px 20px; border: none; }")
        .arg(QLatin1String(background), QLatin1String(theme::text_on(background)));
}

}  // namespace

// Makes one button for each row of kViews and remembers it in nav_buttons_, which show_view uses
// to mark the current view and the View menu uses for tooltips.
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
        // The wrapper gives each button its own margin. The background colour belongs to the
        // button alone, so the margin shows the sidebar's colour between the entries.
        auto* holder = new QWidget(sidebar);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(5, 2, 5, 2);
        holder_layout->addWidget(button);
        layout->addWidget(holder);
        const View view = entry.view;
        connect(button, &QPushButton::clicked, this, [this, view] { show_view(view); });
        nav_buttons_[view] = button;
    }
    layout->addStretch(1);
}

// Needs the top bar to exist, for the button that gets its tooltip at the end. The keys that
// switch views are not bound here; they belong to the View menu's actions.
void LumiroApp::create_shortcuts() {
    // Window shortcuts: the modal dialogs are windows of their own, so none
    // of these reaches into them.
    keys::bind(root_, keys::new_task(), Qt::WindowShortcut, [this] { show_new_task_dialog(); });
    keys::bind(root_, keys::find(), Qt::WindowShortcut, [this] { search_bar_->focus(); });
    // On the sync_ tab, F9 syncs with what is typed there, as its own button does.
    keys::bind(root_, keys::sync(), Qt::WindowShortcut, [this] {
        for (QPushButton* typed : root_->findChildren<QPushButton*>(QStringLiteral("sync_now_button"))) {
            // The button can exist while its tab is not the one showing. Only a visible one is
            // clicked; otherwise the sync runs through the controller.
            if (!typed->isVisible()) continue;
            typed->click();
            return;
        }
        sync_->sync_now();
    });
    keys::bind(root_, keys::refresh(), Qt::WindowShortcut, [this] {
        // The calendar reads its month again rather than going back to today's.
        if (current_view_ == View::calendar && calendar_view_) {
            calendar_view_->refresh();
            return;
        }
        // Goes through show_view, so refreshing builds the view again instead of updating it in
        // place.
        switch_view_by_key(current_view_);
    });
    new_task_button_->setToolTip(keys::tooltip(new_task_button_->text(), keys::new_task()));
}

void LumiroApp::create_view_and_help_menus() {
    // Ctrl+1 to Ctrl+N belong to these actions; a second binding of the same keys would leave both dead.
    QMenu* view_menu = root_->menuBar()->addMenu(tq("menu_view"));
    view_menu->setObjectName(QStringLiteral("view_menu"));
    int position = 0;
    for (const ViewEntry& entry : kViews) {
        const QList<QKeySequence> sequence = keys::view(position++);
        const View view = entry.view;
        QAction* action = view_menu->addAction(tq(entry.nav_key));
        action->setObjectName(QStringLiteral("view_%1_action").arg(QLatin1String(entry.name)));
        action->setShortcuts(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, view] { switch_view_by_key(view); });
        // at() throws when the view has no button, so the sidebar must have been built before this
        // menu.
        QPushButton* button = nav_buttons_.at(view);
        button->setToolTip(keys::tooltip(button->text(), sequence));
    }
    QMenu* help = root_->menuBar()->addMenu(tq("menu_help"));
    help->setObjectName(QStringLiteral("help_menu"));
    connect(menu_action(help, tq("action_shortcuts"), "shortcuts_action"), &QAction::triggered, this,
            &LumiroApp::show_shortcuts_help);
    connect(menu_action(help, tq("action_about"), "about_action"), &QAction::triggered, this,
            &LumiroApp::show_about);
}

// Used by the View menu and the refresh key. Unlike a click on the sidebar, it also decides where
// the keyboard focus goes, before and after the switch.
void LumiroApp::switch_view_by_key(View view) {
    // The focused widget may belong to the view about to be replaced; Qt
    // would then hand the focus on to the search entry, whose placeholder
    // would vanish. The content area holds it instead, as at start-up.
    if (content_frame_ && content_frame_->isAncestorOf(QApplication::focusWidget()))
        content_frame_->setFocus();
    show_view(view);
    // From the keyboard the task list is the place to go on from: arrows,
    // then Enter or Delete.
    if (current_view_ == View::tasks && tasks_view_) tasks_view_->table()->setFocus(Qt::ShortcutFocusReason);
}

// Empties the content area but keeps its layout for the next view. It can be called again at once:
// the second time there are no children left to remove.
void LumiroApp::clear_content() {
    if (!content_frame_) return;
    QLayout* layout = content_frame_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    // Views are switched from their own buttons' handlers, so a view must not
    // be deleted under the handler that is running: take it out of the window
    // now and let the event loop delete it. It hears no more of the store.
    const auto children = content_frame_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Deleting a layout item does not delete its widget, so the views are still children of the
    // frame here and are collected one by one.
    for (QWidget* child : children) {
        if (db_) QObject::disconnect(&db_->events(), nullptr, child, nullptr);
        child->hide();
        // Without its parent the old view is out of reach of findChild. on_store_changed relies on
        // this: it looks for "focus_table" straight after a redraw and must get the new list, not
        // the one waiting to be deleted.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

// The full switch: stop the running search and the typing pause, mark the button, empty the area,
// set the search bar for the new view, build it, and then start the pause again. Calling it with
// the current view is the usual way to redraw.
void LumiroApp::show_view(View view) {
    // Set first, because search results and store changes are compared with it before they touch a
    // view.
    current_view_ = view;
    // A search under way was for the view being left.
    if (search_reads_) search_reads_->cancel();
    if (search_bar_) search_bar_->cancel_pause();
    for (auto& [shown, button] : nav_buttons_) {
        button->setStyleSheet(nav_button_style(shown == view ? theme::kNavActive : theme::kNavIdle));
    }
    clear_content();
    if (search_bar_) search_bar_->set_searchable(searchable(view));
    build_view(view);
    // The new view is drawn unfiltered; the query in the box applies to it,
    // and the tasks view's own first fill of its list then leaves it be.
    if (search_bar_) search_bar_->restart_pause();
}

// Builds the view without touching current_view_, the sidebar's marking or the search bar;
// show_view takes care of those. A view without a row leaves the content as it is.
void LumiroApp::build_view(View view) {
    const ViewEntry* entry = entry_of(view);
    if (!content_frame_ || !entry) return;
    clear_content();
    // Lives only during this call, so whatever a view or connection needs later has to be copied
    // out of it. The closures capture the frame, not the context.
    const ViewContext context{dialog_context(),
                              logger_,
                              *this,
                              *backup_actions_,
                              *sync_,
                              *calendar_exchange_,
                              search_bar_ ? search_bar_->date_filter() : std::nullopt,
                              [this] { show_view(current_view_); },
                              [this](const std::string& text) { read_tasks_search(text); },
                              [this](const ReminderSettings& settings) { save_reminder_settings(settings); }};
    QWidget* built = entry->build(context, content_frame_);
    // The builders return a plain QWidget, so the cast finds out which kind was made. Only these
    // two are remembered, because the frame passes calls on to them afterwards.
    if (auto* tasks = qobject_cast<TasksView*>(built)) tasks_view_ = tasks;
    if (auto* calendar = qobject_cast<CalendarView*>(built)) calendar_view_ = calendar;
}

void LumiroApp::on_store_changed(DataKinds kinds) {
    // The dashboard is drawn anew from the store; the other views listen themselves.
    if (current_view_ != View::dashboard || !(kinds & DataKind::tasks) || !content_frame_) return;
    // A double-click that completed a task leaves the keyboard in the list,
    // on the row that took the completed one's place.
    auto* list = qobject_cast<QTreeView*>(QApplication::focusWidget());
    // The dashboard is drawn without results first, so the change shows at once; the search then
    // runs in the background and replaces it with its own rows.
    if (const QString query = search_bar_ ? search_bar_->query() : QString(); !query.isEmpty()) {
        // The redrawn list is the search's, read again.
        show_dashboard();
        run_search(query);
        return;
    }
    // Only a focus inside the dashboard's own list is worth restoring. With the focus anywhere
    // else, a plain redraw leaves the keyboard where it is.
    if (!list || list->objectName() != QLatin1String("focus_table") || !content_frame_->isAncestorOf(list)) {
        show_dashboard();
        return;
    }
    // The old list goes with the redraw, so the row is read before it. Without a current row this
    // is -1.
    const int row = list->currentIndex().row();
    // Held by the frame while the old list goes, so the search entry never takes it.
    content_frame_->setFocus();
    show_dashboard();
    auto* redrawn = content_frame_->findChild<QTreeView*>(QStringLiteral("focus_table"));
    if (!redrawn) return;
    redrawn->setFocus(Qt::OtherFocusReason);
    const int rows = redrawn->model()->rowCount();
    // If the last of five rows, row 4, was completed, four remain and clamp(4, 0, 3) selects row
    // 3; a row of -1 becomes 0. The list must not be empty, since std::clamp is undefined when its
    // upper bound is below the lower one.
    if (rows > 0) redrawn->setCurrentIndex(redrawn->model()->index(std::clamp(row, 0, rows - 1), 0));
}

// Returns an empty dashboard for the caller to fill with rows or with a failure. It needs the
// content frame, which both callers test first.
DashboardView* LumiroApp::start_dashboard() {
    clear_content();
    auto* view = new DashboardView(dialog_context(), logger_, content_frame_);
    content_frame_->layout()->addWidget(view);
    return view;
}

// No value asks for the ordinary dashboard, while an empty vector is still the result of a search,
// one that found nothing.
void LumiroApp::show_dashboard(const std::optional<std::vector<TaskRow>>& search_results) {
    if (content_frame_) start_dashboard()->fill(search_results);
}

void LumiroApp::show_dashboard_failure(const std::exception& failure) {
    if (content_frame_) start_dashboard()->show_failure(failure);
}

// Like show_calendar and show_settings, this only rebuilds the content. current_view_ and the
// sidebar's marking stay as they were, so a real change of view has to go through show_view.
void LumiroApp::show_tasks() {
    build_view(View::tasks);
}

// This and the calls below that act on the task list do nothing while there is no tasks view.
void LumiroApp::refresh_tasks_table() {
    if (tasks_view_) tasks_view_->refresh();
}

void LumiroApp::on_task_select() {
    if (tasks_view_) tasks_view_->on_task_select();
}

void LumiroApp::show_task_details(std::int64_t task_id) {
    if (tasks_view_) tasks_view_->show_task_details(task_id);
}

void LumiroApp::change_task_status(const std::string& new_status) {
    if (tasks_view_) tasks_view_->change_task_status(new_status);
}

void LumiroApp::complete_selected_task() {
    if (tasks_view_) tasks_view_->complete_selected_task();
}

void LumiroApp::edit_selected_task() {
    if (tasks_view_) tasks_view_->edit_selected_task();
}

void LumiroApp::delete_selected_task() {
    if (tasks_view_) tasks_view_->delete_selected_task();
}

std::optional<std::int64_t> LumiroApp::selected_task_id() const {
    return tasks_view_ ? tasks_view_->selected_task_id() : std::nullopt;
}

void LumiroApp::show_calendar() {
    build_view(View::calendar);
}

void LumiroApp::refresh_calendar() {
    if (calendar_view_) calendar_view_->refresh();
}

void LumiroApp::prev_month() {
    if (calendar_view_) calendar_view_->prev_month();
}

void LumiroApp::next_month() {
    if (calendar_view_) calendar_view_->next_month();
}

// A static function of the calendar view opens the list, so no calendar has to be on screen.
void LumiroApp::show_day_tasks(int year, int month, int day, const std::vector<TaskRow>& tasks) {
    CalendarView::show_day_tasks(dialog_context(), root_.data(), year, month, day, tasks);
}

void LumiroApp::show_settings() {
    build_view(View::settings);
}

void LumiroApp::on_search() {
    if (search_bar_) search_bar_->recheck();
}

void LumiroApp::on_search_cleared() {
    // The placeholder put in while the window is being built searches nothing.
    if (!ui_initialized_ || !content_frame_ || !searchable(current_view_)) return;
    // Stopped first, so that results of the cleared query cannot arrive later and overwrite the
    // full list.
    search_reads_->cancel();
    if (current_view_ == View::tasks) {
        if (tasks_view_) tasks_view_->refresh();
    } else {
        // Only the dashboard and the tasks view are searchable, so this branch is the dashboard.
        show_dashboard();
    }
}

// A search passes through two stages, the pause after typing and the background read, and counts
// as pending in either.
bool LumiroApp::search_pending() const {
    return (search_bar_ && search_bar_->pause_running()) || (search_reads_ && !search_reads_->idle());
}

// Acts only for the tasks view and the dashboard. The tasks view gets all the ids and a first
// page, while the dashboard gets a limited number of rows and nothing more.
void LumiroApp::run_search(const QString& query) {
    if (!ui_initialized_ || query.isEmpty()) return;
    const std::string text = query.toStdString();
    // The reading function takes the store's pointer and a copy of the text, not the frame. The
    // pointer stays valid because the destructor waits for running reads before the store goes.
    const Database* store = db_.get();
    const auto failed = [this](const std::exception& failure) { show_search_failure(failure); };
    if (current_view_ == View::tasks && tasks_view_) {
        read_tasks_search(text);
    } else if (current_view_ == View::dashboard) {
        search_reads_->start<std::vector<TaskRow>>(
            [store, text](const std::atomic<bool>& stopped) {
                const std::vector<std::int64_t> ids = store->search_task_ids(text, &stopped);
                // The smaller of the two numbers keeps the span inside the vector: three matches
                // give a span of three, and a longer result is cut at the limit, so rows that
                // would not be shown are not read.
                const std::size_t shown = std::min<std::size_t>(ids.size(), DashboardView::kSearchRowsShown);
                return store->get_task_rows_by_ids(std::span<const std::int64_t>(ids.data(), shown));
            },
            [this](std::vector<TaskRow> found) {
                // The user may have moved to another view while the read ran, so the view is
                // checked again before anything is drawn.
                if (current_view_ == View::dashboard) show_dashboard(found);
            },
            failed);
    }
}

// Also called when the tasks view reports its search as outdated, so the same text is then read
// anew.
void LumiroApp::read_tasks_search(const std::string& text) {
    const Database* store = db_.get();
    struct Found {
        // Shared and constant, so the whole list of ids passes from the reading to the view
        // without being copied, however long it is.
        std::shared_ptr<const std::vector<std::int64_t>> ids;
        std::vector<TaskRow> first_page;
    };
    search_reads_->start<Found>(
        [store, text](const std::atomic<bool>& stopped) {
            // One scan gives the count and every page's ids; only the first page's rows are read.
            auto ids =
                std::make_shared<const std::vector<std::int64_t>>(store->search_task_ids(text, &stopped));
            const std::size_t first = std::min<std::size_t>(ids->size(), TaskTableModel::kPageRows);
            std::vector<TaskRow> first_page =
                store->get_task_rows_by_ids(std::span<const std::int64_t>(ids->data(), first));
            // Moving the pointer is fine at this point, because the first page has already been
            // read through it.
            return Found{std::move(ids), std::move(first_page)};
        },
        [this, text](Found found) {
            // Results bypass the view's own filters and leave its selection and details pane alone.
            if (current_view_ == View::tasks && tasks_view_)
                tasks_view_->show_search_results(text, std::move(found.ids), std::move(found.first_page));
        },
        [this](const std::exception& failure) { show_search_failure(failure); });
}

// The failure takes the place of the results. run_search starts reads only for the tasks view and
// the dashboard, and show_view cancels them on leaving, so the other branch is the dashboard.
void LumiroApp::show_search_failure(const std::exception& failure) {
    if (current_view_ == View::tasks) {
        if (tasks_view_) tasks_view_->show_failure(failure);
    } else {
        show_dashboard_failure(failure);
    }
}

void LumiroApp::on_filter_change() {
    if (current_view_ == View::tasks) {
        if (!tasks_view_) return;
        // The existing view is kept and told its new filter; a view built later gets the filter
        // through its context instead.
        tasks_view_->set_date_filter(search_bar_->date_filter());
        tasks_view_->refresh();
    } else if (current_view_ == View::dashboard) {
        show_dashboard();
    }
}

}  // namespace lumiro

// The frame opens the dialogs and decides what to redraw when one reports a
// change; no dialog knows which view is shown.
namespace lumiro {

// The settings are rebuilt after any save. Any other view is redrawn only when an existing
// template was edited; a new template leaves it as it is.
void LumiroApp::redraw_after_template_saved(bool edited) {
    if (current_view_ == View::settings) {
        show_settings();
    } else if (edited) {
        show_view(current_view_);
    }
}

void LumiroApp::show_new_task_dialog() {
    show_task_dialog(std::nullopt);
}

void LumiroApp::show_edit_task_dialog(std::int64_t task_id) {
    std::optional<Task> task;
    try {
        task = db_->get_task(task_id);
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    // The task may have been deleted meanwhile. Without this test the empty value would reach
    // show_task_dialog, which takes it as a request for a new task.
    if (task) show_task_dialog(task);
}

// An empty task opens the dialog for a new one. The dialog is shown without blocking, so this
// returns while it is still open and a saved template is reported by signal.
void LumiroApp::show_task_dialog(const std::optional<Task>& task) {
    const DialogContext context = dialog_context();
    auto choices = read_dialog_choices(context);
    // Without the choices to offer there is no dialog to open.
    if (!choices) return;
    auto* dialog = new TaskDialog(context, task, std::move(choices->categories), std::move(choices->people),
                                  root_.data());
    connect(dialog, &TaskDialog::template_saved, this, &LumiroApp::redraw_after_template_saved);
    dialog->show();
}

// Common end of the new and edit paths: edited is empty for a new template and holds the stored
// one otherwise.
void LumiroApp::show_template_dialog(std::optional<TaskTemplate> edited,
                                     std::optional<std::int64_t> category_id,
                                     std::function<void()> on_saved) {
    auto* dialog = TemplateDialog::open(dialog_context(), std::move(edited), category_id, root_.data());
    // No dialog came back, so there is nothing to connect and on_saved is never called.
    if (!dialog) return;
    // The caller's own refresh runs before the frame redraws.
    if (on_saved)
        connect(dialog, &TemplateDialog::saved, this, [on_saved = std::move(on_saved)] { on_saved(); });
    connect(dialog, &TemplateDialog::saved, this, &LumiroApp::redraw_after_template_saved);
}

void LumiroApp::show_new_template_dialog(std::optional<std::int64_t> category_id,
                                         std::function<void()> on_saved) {
    show_template_dialog(std::nullopt, category_id, std::move(on_saved));
}

void LumiroApp::show_edit_template_dialog(std::int64_t template_id, std::function<void()> on_saved) {
    std::optional<TaskTemplate> edited;
    try {
        for (TaskTemplate& candidate : db_->get_templates()) {
            if (candidate.id == template_id) {
                // The list is a temporary of this loop, so the match can be moved out of it. An id
                // that is no longer there leaves edited empty and opens nothing.
                edited = std::move(candidate);
                break;
            }
        }
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    if (edited) show_template_dialog(std::move(edited), std::nullopt, std::move(on_saved));
}

void LumiroApp::show_edit_categories_dialog() {
    std::vector<Category> categories;
    try {
        // Read before the dialog is made, so a failing store gives an error message instead of a
        // dialog without categories.
        categories = db_->get_categories();
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    auto* dialog = new CategoriesDialog(dialog_context(), std::move(categories), root_.data());
    dialog->show();
}

void LumiroApp::delete_all_data() {
    auto* dialog = new DeleteAllDialog(dialog_context(), *backup_actions_, root_.data());
    connect(dialog, &DeleteAllDialog::data_deleted, this, [this] {
        // Redrawn first, so the window already shows the emptied store while the question about
        // the server is open.
        show_view(current_view_);
        offer_to_empty_remote();
    });
    dialog->show();
}

void LumiroApp::run_performance_tests() {
    // The stress test takes backups of its own; the start's must be done with the folder first.
    backup_actions_->wait_for_startup_backup();
    auto* dialog = new PerformanceDialog(dialog_context(), logger_, root_.data());
    dialog->show();
}

void LumiroApp::show_test_summary_dialog() {
    auto* dialog = new TestSummaryDialog(dialog_context(), root_.data());
    dialog->show();
    // Called after show(), so the dialog exists on screen before its content is loaded.
    dialog->load();
}

// Creates a task from the template as one undoable step and ends in the task list. A missing id
// and an id of 0 are both refused with a message, while an id that matches no template ends
// quietly.
void LumiroApp::add_obligation_from_template(std::optional<std::int64_t> template_id) {
    if (!template_id || *template_id == 0) {
        prompts().error(tq("msg_error"), QStringLiteral("Nevažeći ID template-a!"));
        return;
    }
    std::optional<TaskTemplate> found;
    try {
        for (TaskTemplate& item : db_->get_templates()) {
            if (item.id == *template_id) found = std::move(item);
        }
    } catch (const std::exception& failure) {
        prompts().error(tq("msg_error"), tq("msg_error_adding_obligation", {{"error", failure.what()}}));
        return;
    }
    if (!found) return;
    try {
        // The due date is today plus the template's number of days: 7 gives a date one week from
        // now, and a template without the number gives today.
        const std::string due =
            format_date(add_days(clock::today(), found->default_days_before_reminder.value_or(0)));
        // The change goes through the history, so it can be undone under a name that holds the
        // template's title. The action captures locals by reference and must therefore run before
        // this method returns.
        history_->perform(history_->name("undo_task_from_template", found->title),
                          [&] { db_->create_task_from_template(found->id, due); });
        prompts().info(tq("msg_success"), tq("msg_obligation_added_success", {{"title", found->title}}));
        // The tasks view fills its list a moment after it is shown; the new
        // task is listed at once.
        if (current_view_ != View::tasks) show_view(View::tasks);
        refresh_tasks_table();
    } catch (const std::exception& failure) {
        prompts().error(tq("msg_error"), tq("msg_error_adding_obligation", {{"error", failure.what()}}));
    }
}

// Confirms, clears the undo history, generates the rows, reports the counts and redraws. When
// there are undo steps to lose, the question says so before the user agrees.
void LumiroApp::generate_demo_data() {
    QString question = QStringLiteral("Ovo će dodati demo podatke u bazu. Nastaviti?");
    if (const QString forgotten = history_->forget_notice(); !forgotten.isEmpty())
        question += QStringLiteral("\n\n") + forgotten;
    if (!prompts().ask_yes_no(QStringLiteral("Potvrda"), question)) return;
    try {
        std::map<std::string, std::int64_t> counts;
        {
            // Thousands of rows take a moment; the pointer says so meanwhile.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Puts the pointer back when the block is left, also by an exception. The block ends
            // before the result box opens, so that box has the normal pointer.
            const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            DemoDataGenerator generator(db_->db_path);
            // The generator writes through a store of its own, so its rows are in
            // no step; undoing around thousands of them would only be refused.
            history_->clear();
            counts = generator.generate_all();
        }
        // Indexing the map gives 0 for a key the generator did not report, so each line of the
        // message has a number.
        const auto count = [&](const char* key) { return QString::number(counts[key]); };
        prompts().info(QStringLiteral("Uspeh"), QStringLiteral("Demo podaci generisani:\n") +
                                                    QStringLiteral("  People: ") + count("people") +
                                                    QStringLiteral("\n  Categories: ") + count("categories") +
                                                    QStringLiteral("\n  Templates: ") + count("templates") +
                                                    QStringLiteral("\n  Tasks: ") + count("tasks") +
                                                    QStringLiteral("\n\nOsvežite prikaz da vidite podatke."));
        // The generator writes through a store of its own, which this window does not hear.
        show_view(current_view_);
    } catch (const std::exception& failure) {
        prompts().error(QStringLiteral("Greška"), QStringLiteral("Greška pri generisanju demo podataka:\n") +
                                                      QString::fromUtf8(failure.what()));
    }
}

}  // namespace lumiro
