#include "gui/backups/backup_actions.h"

#include <QApplication>
#include <QScopeGuard>
#include <filesystem>
#include <optional>

#include "gui/backups/restore_dialog.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace {

std::string describe_kind(backups::Kind kind) {
    switch (kind) {
        case backups::Kind::before_import:
            return "Backup before import";
        case backups::Kind::before_restore:
            return "Backup before restore";
        case backups::Kind::before_delete_all:
            return "Backup before delete-all";
        default:
            return "Backup";
    }
}

// A copy of a large database takes a moment; the pointer says so meanwhile.
auto busy_cursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return qScopeGuard([] { QApplication::restoreOverrideCursor(); });
}

}  // namespace

BackupActions::BackupActions(Database& db, Localization& loc, Prompts& prompts, AppLogger& logger,
                             UndoHistory& history, QObject* parent)
    : QObject(parent), db_(db), loc_(loc), prompts_(prompts), logger_(logger), history_(history) {}

BackupActions::~BackupActions() {
    if (startup_check_.valid()) startup_check_.wait();
}

QString BackupActions::tq(std::string_view key, std::initializer_list<NamedValue> values) const {
    return QString::fromStdString(loc_.t(key, values));
}

void BackupActions::start_startup_backup() {
    PendingBackup reserved;
    try {
        reserved = db_.reserve_backup(backups::kFolder);
    } catch (const std::exception& failure) {
        db_.write_start_log_into_file();
        logger_.error(std::string("Failed to create auto-backup: ") + failure.what(),
                      "Backup failed - check logs/app.log", true);
        return;
    }
    // The refresh's way into the file, the copy, its sync and its check run
    // off the interface thread; the copy reads one snapshot, which holds the
    // start's refresh.
    startup_check_ = std::async(std::launch::async, [this, pending = std::move(reserved)]() mutable {
        // Posted on every way out, a failure included; the queued call is
        // dropped if this object is gone by then.
        const auto notify = qScopeGuard([this] {
            QMetaObject::invokeMethod(
                this, [this] { wait_for_startup_backup(); }, Qt::QueuedConnection);
        });
        // The refresh goes into the file first: a save made meanwhile would
        // otherwise find the whole refresh still in the log, and its commit
        // would copy it into the file on the interface thread.
        db_.write_start_log_into_file();
        db_.copy_backup(pending);
        return Database::finish_backup(pending);
    });
}

void BackupActions::wait_for_startup_backup() {
    if (!startup_check_.valid()) return;
    // Taken out first: the warning below runs a nested event loop, in which
    // the queued notice of the same check arrives and must find nothing.
    std::future<BackupReport> check = std::move(startup_check_);
    BackupReport finished;
    try {
        finished = check.get();
    } catch (const std::exception& failure) {
        logger_.error(std::string("Failed to create auto-backup: ") + failure.what(),
                      "Backup failed - check logs/app.log", true);
        return;
    }
    report(finished, "Auto-backup created: ");
}

void BackupActions::report(const BackupReport& finished, const std::string& created_prefix) {
    if (finished.passed) {
        logger_.info(created_prefix + finished.path);
        logger_.info("Backup check passed: " + finished.path);
        return;
    }
    logger_.error("Backup check failed: " + finished.path + ": " + finished.check_result);
    report_damaged(finished);
}

void BackupActions::report_damaged(const BackupReport& finished) {
    std::optional<fs::path> good;
    {
        const auto cursor = busy_cursor();
        try {
            good = backups::newest_good(fs::path(finished.path).parent_path());
        } catch (const std::exception&) {
            // An unreadable folder holds no backup to offer.
        }
    }
    const NamedValue problem("problem", finished.check_result);
    const NamedValue copy("copy", finished.path);
    if (!good) {
        prompts_.warning(tq("msg_warning"), tq("msg_database_damaged_no_backup", {problem, copy}));
        return;
    }
    const std::string backup = good->string();
    if (prompts_.ask_yes_no(tq("msg_warning"),
                            tq("msg_database_damaged_restore", {problem, copy, {"backup", backup}}))) {
        restore_backup(QString::fromStdString(backup));
    }
}

void BackupActions::create_backup() {
    wait_for_startup_backup();
    BackupReport finished;
    try {
        const auto cursor = busy_cursor();
        finished = db_.create_checked_backup(backups::kFolder);
    } catch (const std::exception& failure) {
        logger_.error(std::string("Manual backup failed: ") + failure.what(), {}, true);
        prompts_.error(tq("msg_error"),
                       tq("msg_backup_failed") + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
        return;
    }
    report(finished, "Manual backup created: ");
    if (finished.passed)
        prompts_.info(tq("msg_success"), tq("msg_backup_created", {{"path", finished.path}}));
}

QString BackupActions::safety_backup(backups::Kind kind) {
    wait_for_startup_backup();
    try {
        const auto cursor = busy_cursor();
        const BackupReport finished = db_.create_checked_backup(backups::kFolder, kind);
        if (finished.passed) {
            logger_.info(describe_kind(kind) + " created: " + finished.path);
            logger_.info("Backup check passed: " + finished.path);
        } else {
            // The data about to be replaced is damaged; its copy is still all there is of it.
            logger_.error("Backup check failed: " + finished.path + ": " + finished.check_result);
        }
        return tq("msg_safety_backup_kept", {{"name", finished.path}});
    } catch (const std::exception& failure) {
        logger_.error(describe_kind(kind) + " failed: " + failure.what(), {}, true);
        return tq("msg_safety_backup_failed", {{"error", failure.what()}});
    }
}

void BackupActions::restore_backup(const QString& preselected) {
    auto* dialog = new RestoreDialog(loc_, backups::kFolder, preselected, window_.data());
    const auto restore = [this](const QString& path) {
        replace_database(path, backups::Kind::before_restore, "msg_restore_confirm", "msg_backup_restored",
                         "msg_restore_failed");
    };
    connect(dialog, &RestoreDialog::restore_chosen, this, restore);
    connect(dialog, &RestoreDialog::other_file_requested, this, [this, preselected, restore] {
        const auto path = prompts_.open_file({tq("btn_restore_backup"), kDatabaseFileFilter, QString(),
                                              preselected, QString::fromLatin1(backups::kFolder)});
        if (path) restore(*path);
    });
    dialog->show();
}

void BackupActions::import_database() {
    const auto path =
        prompts_.open_file({tq("btn_import_db"), kDatabaseFileFilter, QString(), QString(), QString()});
    if (!path) return;
    replace_database(*path, backups::Kind::before_import, "msg_import_confirm", "msg_db_imported",
                     "msg_integrity_failed");
}

void BackupActions::export_database() {
    const auto path = prompts_.save_file(
        {tq("btn_export_db"), kDatabaseFileFilter, QStringLiteral(".db"), QString(), QString()});
    if (!path) return;
    try {
        db_.export_database(path->toStdString());
    } catch (const std::exception& failure) {
        logger_.error("Database export to " + path->toStdString() + " failed: " + failure.what());
        prompts_.error(tq("msg_error"), tq("msg_db_export_error", {{"error", failure.what()}}));
        return;
    }
    prompts_.info(tq("msg_success"), tq("msg_db_exported_success", {{"path", path->toStdString()}}));
}

void BackupActions::export_spreadsheet() {
    const auto path =
        prompts_.save_file({tq("btn_export_excel"), QStringLiteral("Excel files (*.xlsx);;All files (*)"),
                            QStringLiteral(".xlsx"), QString(), QString()});
    if (!path) return;
    std::size_t written = 0;
    try {
        written = db_.export_to_excel(path->toStdString());
    } catch (const SpreadsheetUnavailableError&) {
        prompts_.error(tq("msg_error"), tq("msg_excel_support_required"));
        return;
    } catch (const std::exception& failure) {
        logger_.error("Spreadsheet export to " + path->toStdString() + " failed: " + failure.what());
        prompts_.error(tq("msg_error"), tq("msg_excel_export_error", {{"error", failure.what()}}));
        return;
    }
    // Claiming a file that was never written would send the user looking for it.
    if (written == 0) {
        prompts_.info(tq("msg_success"), tq("msg_excel_no_tasks"));
        return;
    }
    prompts_.info(tq("msg_success"), tq("msg_excel_exported_success", {{"path", path->toStdString()}}));
}

QString BackupActions::integrity_report(const std::vector<std::string>& findings) const {
    // A badly damaged file yields a hundred findings; the box shows the first
    // few and the log has them all.
    constexpr std::size_t kShown = 10;
    QString text = tq("msg_integrity_failed") + QLatin1Char('\n');
    for (std::size_t i = 0; i < findings.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + QString::fromStdString(findings[i]);
    if (findings.size() > kShown)
        text += QLatin1Char('\n') + tq("msg_more_findings", {{"count", findings.size() - kShown}});
    return text;
}

void BackupActions::replace_database(const QString& path, backups::Kind kind, const char* confirm_key,
                                     const char* success_key, const char* unexpected_key) {
    const std::string source = path.toStdString();
    // Unknown when the file is not a sound database: the replacement says why.
    const std::optional<std::int64_t> records = Database::count_records_in_file(source);
    const QString safety = safety_backup(kind);
    QString question = tq(confirm_key) + QStringLiteral("\n\n") + safety;
    if (const QString forgotten = history_.forget_notice(); !forgotten.isEmpty())
        question += QStringLiteral("\n\n") + forgotten;
    if (!prompts_.ask_yes_no(tq("msg_confirm"), question)) return;
    if (records && *records == 0 && !prompts_.ask_yes_no(tq("msg_confirm"), tq("msg_import_holds_no_tasks")))
        return;

    ImportOutcome outcome;
    try {
        const auto cursor = busy_cursor();
        outcome = db_.replace_database_from(source);
    } catch (const std::exception& failure) {
        prompts_.error(tq("msg_error"),
                       tq(unexpected_key) + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
        return;
    }
    if (!outcome.ok) {
        if (outcome.failure == ImportOutcome::Failure::no_space) {
            constexpr std::uintmax_t kMegabyte = std::uintmax_t{1024} * 1024;
            const std::uintmax_t megabytes = (outcome.needed_bytes + kMegabyte - 1) / kMegabyte;
            prompts_.error(tq("msg_error"),
                           tq("msg_no_space_beside_db", {{"mb", std::to_string(megabytes)}}));
        } else if (outcome.failure == ImportOutcome::Failure::integrity) {
            prompts_.error(tq("msg_error"), integrity_report(outcome.findings));
        } else {
            prompts_.error(tq("msg_error"), QString::fromStdString(outcome.message));
        }
        logger_.error(outcome.message);
        return;
    }
    // The steps name rows of the file that was replaced; none of them fits
    // the new one. A replacement that failed left the file, and them, as they were.
    history_.clear();
    logger_.info(std::string(kind == backups::Kind::before_restore ? "Backup restored from "
                                                                   : "Database imported from ") +
                 source);
    // The window is rebuilt before the message, so it never shows the replaced file's data.
    emit data_replaced();
    prompts_.info(tq("msg_success"), tq(success_key));
}

}  // namespace lumiro
