#include "core/store/online_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "core/base/staged_file.h"
#include "core/store/database.h"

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

namespace {

bool side_file_exists(const fs::path& database, const char* suffix) {
    std::error_code failed;
    return fs::exists(fs::symlink_status(database.string() + suffix, failed));
}

// The first read is where a connection opened for reading meets its log.
int first_read(Connection& connection) {
    return sqlite3_exec(connection.handle(), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

// What SQLite answers when it cannot make or write the shared-memory file a
// file in write-ahead-log mode needs, typically in a folder that cannot be
// written.
bool shared_memory_unavailable(sqlite3* db, int rc) {
    const int extended = sqlite3_extended_errcode(db);
    return (rc & 0xff) == SQLITE_CANTOPEN || extended == SQLITE_READONLY_DIRECTORY ||
           extended == SQLITE_READONLY_CANTINIT;
}

// Where SQLite's unix file system layer keeps the lock that every connection
// using a log holds, shared, for as long as it has the shared memory open.
constexpr off_t kSharedMemoryUserLock = 128;

// Tells whether any connection uses the log of the database whose
// shared-memory file this is, and keeps new ones out while the object lives:
// it takes an exclusive lock on the byte every such connection holds shared,
// which is how SQLite itself tells that it is the last user. A lock of the
// open file description conflicts with this process's own record locks too,
// and closing it drops none of them.
class SharedMemoryUnused {
public:
    explicit SharedMemoryUnused(const fs::path& shm)
        : fd_(::open(shm.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)) {
        if (fd_ < 0) return;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedMemoryUserLock;
        lock.l_len = 1;
        unused_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~SharedMemoryUnused() {
        if (fd_ >= 0) ::close(fd_);
    }
    SharedMemoryUnused(const SharedMemoryUnused&) = delete;
    SharedMemoryUnused& operator=(const SharedMemoryUnused&) = delete;
    bool unused() const { return unused_; }

private:
    int fd_ = -1;
    bool unused_ = false;
};

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path, int busy_timeout_ms) : path_(path) {
    // Said in the words of the file system rather than SQLite's "unable to
    // open database file"; and opening a pipe would wait for a writer.
    std::error_code failed;
    const fs::file_status status = fs::status(path_, failed);
    if (!fs::is_regular_file(status)) {
        std::error_code cause = std::make_error_code(std::errc::invalid_argument);
        if (!fs::exists(status)) cause = std::make_error_code(std::errc::no_such_file_or_directory);
        if (fs::is_directory(status)) cause = std::make_error_code(std::errc::is_a_directory);
        if (failed && failed != std::errc::no_such_file_or_directory) cause = failed;
        throw OperationalError(cause.message() + ": " + path);
    }
    // SQLite follows a link to name the side files after the file it leads to.
    try {
        side_base_ = files::resolve_links(path_);
    } catch (const fs::filesystem_error&) {
        side_base_ = path_;
    }
    had_wal_ = side_file_exists(side_base_, "-wal");
    had_shm_ = side_file_exists(side_base_, "-shm");
    try {
        open(busy_timeout_ms);
    } catch (...) {
        close();
        throw;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

void ReadOnlyFile::open(int busy_timeout_ms) {
    connection_.emplace(path_.string(), busy_timeout_ms, Access::read_only);
    int rc = first_read(*connection_);
    // Without a log or a journal beside it the database file holds every
    // committed row, and nothing can be writing it in a folder where no log
    // can be made: reading it as it is loses nothing.
    if (rc != SQLITE_OK && shared_memory_unavailable(connection_->handle(), rc) &&
        !side_file_exists(side_base_, "-wal") && !side_file_exists(side_base_, "-journal")) {
        connection_.reset();
        connection_.emplace(path_.string(), busy_timeout_ms, Access::immutable);
        rc = first_read(*connection_);
    }
    if (rc != SQLITE_OK) throw_for(rc, sqlite3_errmsg(connection_->handle()));
}

void ReadOnlyFile::close() noexcept {
    connection_.reset();
    try {
        const fs::path wal = side_base_.string() + "-wal";
        const fs::path shm = side_base_.string() + "-shm";
        const bool made_wal = !had_wal_ && side_file_exists(side_base_, "-wal");
        const bool made_shm = !had_shm_ && side_file_exists(side_base_, "-shm");
        if (!made_wal && !made_shm) return;
        std::error_code failed;
        // A log with frames in it was written by someone else since.
        if (made_wal && fs::file_size(wal, failed) != 0) return;
        if (const SharedMemoryUnused lock(shm); lock.unused()) {
            if (made_wal) fs::remove(wal, failed);
            if (made_shm) fs::remove(shm, failed);
        }
    } catch (...) {
        // Out of memory: the side files stay, as SQLite itself leaves them.
    }
}

std::uintmax_t ReadOnlyFile::database_bytes() {
    Statement pages = connection_->prepare("PRAGMA page_count");
    Statement page_size = connection_->prepare("PRAGMA page_size");
    pages.step();
    page_size.step();
    return static_cast<std::uintmax_t>(pages.get_int(0)) * static_cast<std::uintmax_t>(page_size.get_int(0));
}

}  // namespace sql

fs::path write_staged_database_copy(const Database& store, const fs::path& folder,
                                    const std::string& staging_prefix) {
    const fs::path source(store.db_path);
    // Opening a missing file would create an empty database and copy that.
    std::error_code missing;
    const fs::file_status source_status = fs::status(source, missing);
    if (missing || !fs::is_regular_file(source_status)) {
        throw fs::filesystem_error(
            "cannot copy the database", source,
            missing ? missing : std::make_error_code(std::errc::no_such_file_or_directory));
    }

    fs::path staged = files::reserve_staging_file(folder, staging_prefix);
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
    } catch (...) {
        files::remove_database_files(staged);
        throw;
    }
    return staged;
}

void write_database_copy(const Database& store, const fs::path& target) {
    const fs::path folder = files::folder_of(target);
    std::string staging_prefix = ".";
    staging_prefix += target.filename().string();
    staging_prefix += ".partial-";
    const fs::path staged = write_staged_database_copy(store, folder, staging_prefix);
    try {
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
