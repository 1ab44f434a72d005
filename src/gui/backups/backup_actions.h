#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <future>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/logger.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/common/prompts.h"
#include "gui/common/undo_history.h"

class QWidget;

namespace lumiro {

inline const QString kDatabaseFileFilter = QStringLiteral("Database files (*.db);;All files (*)");

// Backups, restore and import as the window offers them: every backup is
// checked before it counts, a damaged database is told to the user with the
// newest good backup offered, and nothing replaces or wipes the data before a
// copy of it was taken.
class BackupActions : public QObject {
    Q_OBJECT

public:
    // Replacing the data forgets `history`'s steps, which the user is told first.
    BackupActions(Database& db, Localization& loc, Prompts& prompts, AppLogger& logger, UndoHistory& history,
                  QObject* parent = nullptr);
    // Waits for a check still running.
    ~BackupActions() override;

    // The backup of every start: the copy and its check run on another
    // thread, and the result is logged (and a damaged database reported)
    // back on this one.
    void start_startup_backup();
    // Lets the start's check finish and reports it now, if that has not
    // happened yet. Called before anything else writes to the backup folder.
    void wait_for_startup_backup();

    // The backup button.
    void create_backup();
    // The window the restore list opens over.
    void set_window(QWidget* window) { window_ = window; }
    // Lists the backups of the folder for the user to pick one (or another
    // file), starting on `preselected` when given; returns at once, and the
    // restore runs once a choice is made.
    void restore_backup(const QString& preselected = {});
    void import_database();
    // A copy of the database, and the tasks as a spreadsheet, where the user chooses.
    void export_database();
    void export_spreadsheet();
    // A checked copy of the current data before a destructive action; the
    // line its question adds, naming the copy or why none could be made.
    QString safety_backup(backups::Kind kind);

signals:
    // The live database was replaced; every view shows old data.
    void data_replaced();

private:
    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const;
    // Logs a finished backup and, for a damaged copy, warns with the offer to restore.
    void report(const BackupReport& report, const std::string& created_prefix);
    void report_damaged(const BackupReport& report);
    // The integrity findings of a refused file, cut to what a message box can hold.
    QString integrity_report(const std::vector<std::string>& findings) const;
    void replace_database(const QString& path, backups::Kind kind, const char* confirm_key,
                          const char* success_key, const char* unexpected_key);

    Database& db_;
    Localization& loc_;
    Prompts& prompts_;
    AppLogger& logger_;
    UndoHistory& history_;
    QPointer<QWidget> window_;
    std::future<BackupReport> startup_check_;
};

}  // namespace lumiro
