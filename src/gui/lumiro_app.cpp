#include "gui/lumiro_app.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <iostream>

#include "core/settings_file.h"
#include "gui/app_icon.h"
#include "gui/background_read.h"
#include "gui/backup_actions.h"
#include "gui/calendar_view.h"
#include "gui/dashboard_view.h"
#include "gui/error_panel.h"
#include "gui/restart.h"
#include "gui/theme.h"

namespace lumiro {
namespace {

constexpr const char* kSearchGrey = "grey";
// Long enough to span the gap between keystrokes of steady typing.
constexpr int kSearchPauseMs = 120;
constexpr const char* kSearchBlack = "black";

void set_text_colour(QLineEdit* entry, const char* colour) {
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Text, QColor(QLatin1String(colour)));
    entry->setPalette(palette);
}

int char_width(const QFont& font, int characters) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * characters;
}

}  // namespace

LumiroApp::LumiroApp(QMainWindow* main_window, std::unique_ptr<Prompts> prompts, RestartFunction restart)
    : root(main_window), prompts_(std::move(prompts)), restart_(std::move(restart)) {
    if (!prompts_) prompts_ = std::make_unique<QtPrompts>(main_window);
    if (!restart_) restart_ = [] { return restart_process(); };

    loc = std::make_unique<Localization>(load_language_preference());

    root->setWindowTitle(QString::fromUtf8(kWindowTitle));
    root->resize(1400, 800);
    root->setMinimumSize(1200, 700);
    // Dialogs take the icon from their parent, the main window.
    root->setWindowIcon(app_icon());

    logger = init_logger();
    logger->info("Application started");

    open_store();
    backup_actions = std::make_unique<BackupActions>(*db, *loc, *prompts_, *logger);
    connect(backup_actions.get(), &BackupActions::data_replaced, this, [this] { show_view(current_view); });
    connect(&db->events(), &StoreEvents::changed, this, &LumiroApp::on_store_changed);
    backup_actions->start_startup_backup();

    current_view = View::dashboard;
    ui_initialized = false;

    setup_theme();
    // The title bar's close button runs the close sequence.
    watched_root_ = root;
    root->installEventFilter(this);
    create_ui();
    ui_initialized = true;
    // Drawn directly, not through show_view, so no navigation entry is lit at start.
    show_dashboard();
}

LumiroApp::~LumiroApp() {
    // The exit hook: harmless after on_closing already cleaned up.
    cleanup_resources();
    // No search may still be reading when the store goes.
    if (search_reads_) search_reads_->wait();
    stop_watching();
    // Lets the start's backup check end before the store it reports on goes.
    backup_actions.reset();
}

void LumiroApp::open_store() {
    // Opening the store replays a write-ahead log into the file for good, so
    // the pair as found is copied first and kept when the start goes wrong.
    backups::StartCopy found;
    try {
        found = backups::StartCopy::take(kDatabaseFile, backups::kFolder);
    } catch (const std::exception& failure) {
        logger->warning(std::string("Could not copy the files found at start: ") + failure.what());
    }
    const auto keep_found = [&]() -> std::string {
        if (!found.held()) return {};
        try {
            const std::string kept = found.keep();
            logger->warning("Files found at start kept as: " + kept);
            return kept;
        } catch (const std::exception& failure) {
            logger->error(std::string("Could not keep the files found at start: ") + failure.what());
            return {};
        }
    };
    if (found.held()) {
        // Opening read-write would replay the log into the file for good.
        const std::string problem = backups::check_log_found_at_start(kDatabaseFile);
        if (!problem.empty()) {
            logger->error("Database not opened: " + problem);
            throw StartupError("The database was not opened: " + problem, keep_found());
        }
    }
    try {
        db = std::make_unique<Database>(kDatabaseFile);
        db->update_overdue_status();
    } catch (const std::exception& failure) {
        throw StartupError(failure.what(), keep_found());
    }
}

QString LumiroApp::tq(std::string_view key, std::initializer_list<NamedValue> values) const {
    return QString::fromStdString(loc->t(key, values));
}

QString LumiroApp::search_var() const {
    return search_entry ? search_entry->text() : QString();
}

QString LumiroApp::filter_var() const {
    return filter_box ? filter_box->currentText() : QString();
}

void LumiroApp::setup_theme() {
    try {
        theme::apply_application_theme();
    } catch (...) {
        // Without the flat theme the program still works with the toolkit's own look.
    }
}

void LumiroApp::create_ui() {
    auto* central = new QWidget(root);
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

    content_frame = new QFrame(container);
    content_frame->setObjectName(QStringLiteral("content_frame"));
    content_frame->setStyleSheet(QStringLiteral("QFrame#content_frame { background-color: white; }"));
    // The window opens with the focus here, not in the search box, so the
    // search placeholder stays visible until the user goes to the box.
    content_frame->setFocusPolicy(Qt::ClickFocus);
    content_frame->setFocus();
    auto* content_layout = new QVBoxLayout(content_frame);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(0);
    container_layout->addWidget(content_frame, 1);
    outer->addWidget(container, 1);

    root->setCentralWidget(central);
    create_shortcuts();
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

    auto* search_group = new QWidget(bar);
    auto* search_layout = new QHBoxLayout(search_group);
    search_layout->setContentsMargins(10, 10, 10, 10);
    search_layout->setSpacing(5);
    auto* magnifier = new QLabel(QStringLiteral("🔍"), search_group);
    magnifier->setFont(theme::arial(12));
    search_layout->addWidget(magnifier);
    search_entry = new QLineEdit(search_group);
    search_entry->setObjectName(QStringLiteral("search_entry"));
    search_entry->setFont(theme::arial(10));
    search_entry->setFixedWidth(char_width(search_entry->font(), 30) + 8);
    search_layout->addWidget(search_entry);
    layout->addWidget(search_group);

    auto* filter_group = new QWidget(bar);
    auto* filter_layout = new QHBoxLayout(filter_group);
    filter_layout->setContentsMargins(20, 10, 20, 10);
    filter_layout->setSpacing(5);
    auto* filter_label = new QLabel(tq("filter_label"), filter_group);
    filter_label->setFont(theme::arial(10, true));
    filter_layout->addWidget(filter_label);
    filter_box = new QComboBox(filter_group);
    filter_box->setObjectName(QStringLiteral("filter_box"));
    filter_box->setEditable(false);
    filter_box->setFont(theme::arial(10));
    for (const char* key : {"filter_all", "filter_today", "filter_7days", "filter_30days"}) {
        filter_box->addItem(tq(key));
    }
    filter_box->setCurrentIndex(0);
    filter_box->setFixedWidth(char_width(filter_box->font(), 15) + 30);
    filter_layout->addWidget(filter_box);
    layout->addWidget(filter_group);
    connect(filter_box, &QComboBox::activated, this, [this](int) { on_filter_change(); });

    layout->addStretch(1);

    auto* button_group = new QWidget(bar);
    auto* button_layout = new QHBoxLayout(button_group);
    button_layout->setContentsMargins(10, 10, 10, 10);
    new_task_button = new QPushButton(tq("btn_new_task"), button_group);
    new_task_button->setObjectName(QStringLiteral("new_task_button"));
    new_task_button->setStyleSheet(theme::button_style(theme::kPrimary));
    new_task_button->setCursor(Qt::PointingHandCursor);
    button_layout->addWidget(new_task_button);
    layout->addWidget(button_group);
    connect(new_task_button, &QPushButton::clicked, this, [this] { show_new_task_dialog(); });

    // Every change runs the search, the placeholder's own comings and goings
    // included; the first one happens before the frame is complete and so
    // triggers nothing. Only a pause in typing starts the read itself.
    search_pause_ = new QTimer(this);
    search_pause_->setSingleShot(true);
    search_pause_->setInterval(kSearchPauseMs);
    connect(search_pause_, &QTimer::timeout, this, &LumiroApp::run_search);
    search_reads_ = std::make_unique<BackgroundRead>();
    connect(search_entry, &QLineEdit::textChanged, this, [this] { on_search(); });
    show_search_placeholder();
    watched_search_ = search_entry;
    search_entry->installEventFilter(this);
}

void LumiroApp::show_search_placeholder() {
    search_entry->setText(tq("search_placeholder"));
    set_text_colour(search_entry, kSearchGrey);
}

std::string LumiroApp::load_language_preference() const {
    return read_language_preference();
}

std::optional<std::string> LumiroApp::save_language_preference(const std::string& code) const {
    return write_language_preference(code);
}

void LumiroApp::change_language(const std::string& code) {
    if (code == loc->language) return;
    if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_language_change_confirm"))) return;
    // A choice that could not be stored must not be announced as made.
    if (const auto failure = save_language_preference(code)) {
        prompts().error(tq("msg_error"), QString::fromStdString(*failure));
        return;
    }
    prompts().info(tq("msg_success"), tq("msg_language_changed"));
    if (const auto failure = restart_()) {
        prompts().error(tq("msg_error"), QString::fromStdString(*failure));
    }
}

void LumiroApp::cleanup_resources() noexcept {
    // Nothing to release: the store opens a connection per operation and closes it.
}

void LumiroApp::on_closing() {
    if (closing_) return;
    closing_ = true;
    try {
        cleanup_resources();
        stop_watching();
        QCoreApplication::quit();
        if (root) root->deleteLater();
    } catch (...) {
        try {
            QCoreApplication::quit();
            if (root) root->deleteLater();
        } catch (...) {
        }
    }
}

bool LumiroApp::eventFilter(QObject* watched, QEvent* event) {
    // Only raw addresses are compared: the window sends events while it is
    // being destroyed, when it can no longer be treated as a window.
    const QEvent::Type type = event->type();
    if (type == QEvent::Close && watched == watched_root_) {
        on_closing();
        return false;
    }
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched == watched_search_ && search_entry) {
        if (type == QEvent::FocusIn && search_entry->text() == tq("search_placeholder")) {
            search_entry->clear();
            set_text_colour(search_entry, kSearchBlack);
        } else if (type == QEvent::FocusOut && search_entry->text().isEmpty()) {
            show_search_placeholder();
        }
    }
    return QObject::eventFilter(watched, event);
}

void LumiroApp::stop_watching() {
    if (root) root->removeEventFilter(this);
    if (search_entry) search_entry->removeEventFilter(this);
    watched_root_ = nullptr;
    watched_search_ = nullptr;
}

void LumiroApp::show_store_error(const std::exception& failure) {
    prompts().error(tq("msg_error"), QString::fromUtf8(failure.what()));
}

namespace {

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
    const Localization loc(read_language_preference());
    const auto tq = [&](std::string_view key, std::initializer_list<NamedValue> values = {}) {
        return QString::fromStdString(loc.t(key, values));
    };
    const QString title = QString::fromUtf8(kWindowTitle);
    QString text = QStringLiteral("Lumiro could not start:\n\n%1").arg(QString::fromUtf8(failure.what()));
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
            continue;
        }
        const ImportOutcome outcome = replace_database_file(kDatabaseFile, good->string());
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

int run_lumiro(std::unique_ptr<Prompts> startup_prompts) {
    for (;;) {
        QPointer<QMainWindow> window = new QMainWindow();
        std::unique_ptr<LumiroApp> app;
        try {
            app = std::make_unique<LumiroApp>(window);
        } catch (const std::exception& failure) {
            delete window;
            std::cerr << "Lumiro could not start: " << failure.what() << std::endl;
            log_start_failure(failure.what());
            if (!startup_prompts) startup_prompts = std::make_unique<QtPrompts>();
            if (offer_recovery(*startup_prompts, failure)) continue;
            return 1;
        }
        window->show();
        const int status = QApplication::exec();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window;
        return status;
    }
}

}  // namespace lumiro
