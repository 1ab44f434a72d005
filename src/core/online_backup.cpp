#include "core/online_backup.h"

#include <sqlite3.h>

#include <system_error>

#include "core/database.h"
#include "core/staged_file.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace sql {

void backup_to(Connection& source, const std::string& target_path, int busy_timeout_ms) {
    Connection target(target_path, busy_timeout_ms);
    // The target is a private temporary file renamed into place only when
    // complete, so a journal and a sync per commit would protect nothing;
    // the caller syncs the finished file once.
    target.exec("PRAGMA journal_mode = OFF");
    target.exec("PRAGMA synchronous = OFF");
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup) throw_for(sqlite3_errcode(target.handle()), sqlite3_errmsg(target.handle()));
    int rc = SQLITE_OK;
    // All pages in one step: a step that stopped half-way would let a writer
    // in between and make the backup start over.
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt == 2) break;
        sqlite3_sleep(100);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw_for(rc, sqlite3_errstr(rc));
    if (finished != SQLITE_OK) throw_for(finished, sqlite3_errmsg(target.handle()));
}

}  // namespace sql

void write_database_copy(const Database& store, const fs::path& target) {
    const fs::path source(store.db_path);
    // Opening a missing file would create an empty database and copy that.
    std::error_code missing;
    const fs::file_status source_status = fs::status(source, missing);
    if (missing || !fs::is_regular_file(source_status)) {
        throw fs::filesystem_error(
            "cannot copy the database", source,
            missing ? missing : std::make_error_code(std::errc::no_such_file_or_directory));
    }

    const fs::path folder = files::folder_of(target);
    std::string staging_prefix = ".";
    staging_prefix += target.filename().string();
    staging_prefix += ".partial-";
    const fs::path staged = files::reserve_staging_file(folder, staging_prefix);
    try {
        {
            sql::Connection connection = store.get_connection();
            sql::backup_to(connection, staged.string(), store.busy_timeout_ms);
        }
        // Taken after the source connection closed, whose last checkpoint may
        // have written to the file.
        fs::permissions(staged, source_status.permissions());
        fs::last_write_time(staged, fs::last_write_time(source));
        files::sync_to_disk(staged, false);
        fs::rename(staged, target);
    } catch (...) {
        files::remove_database_files(staged);
        throw;
    }
    try {
        files::sync_to_disk(folder, true);
    } catch (const fs::filesystem_error&) {
        // The copy is complete and in place; only its durability across a power cut is less certain.
    }
}

}  // namespace lumiro
