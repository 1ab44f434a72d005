#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/store/sqlite_db.h"

namespace lumiro {

class Database;

namespace sql {

// Copies the main database of `source` into the file at `target_path`
// (created or overwritten) with SQLite's online backup. The copy is taken in
// one read transaction of the source, so it holds the state of some commit
// even while other connections or processes write; a byte copy of a file in
// write-ahead-log mode does not promise that.
void backup_to(Connection& source, const std::string& target_path, int busy_timeout_ms = 5000);

// A database file someone else owns (a file to import, a backup to restore),
// opened to be read without changing it: neither the file nor its
// write-ahead log is written, and rows committed to the log are seen. In a
// folder where SQLite cannot make its shared-memory file, a file without a
// log or a rollback journal beside it is read as it is. Log and
// shared-memory files SQLite had to make beside it are removed again when
// the object goes away, unless another connection uses them by then; no
// other connection of this process may have the file open meanwhile, as the
// check relies on record locks, which are per process.
// A missing file, a folder or anything but a plain file fails with
// OperationalError before SQLite sees it; other failures are the engine's.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path, int busy_timeout_ms = 5000);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    Connection& connection() { return *connection_; }
    // What the database takes as a file once copied without its log: pages
    // times page size.
    std::uintmax_t database_bytes();

private:
    void open(int busy_timeout_ms);
    void close() noexcept;

    std::filesystem::path path_;
    // The file the side files are named after.
    std::filesystem::path side_base_;
    bool had_wal_ = false;
    bool had_shm_ = false;
    std::optional<Connection> connection_;
};

}  // namespace sql

// Writes a consistent copy of the store's file to `target`: the copy is
// made under a hidden temporary name in target's folder, given the access
// rights and modification time of the database file, and renamed into
// place. A failure leaves `target` as it was and removes the temporary file.
// File failures are std::filesystem::filesystem_error, the engine's failures
// the store's error kinds.
void write_database_copy(const Database& store, const std::filesystem::path& target);

// The first half of write_database_copy: a consistent, synced copy under a
// new hidden name (staging_prefix + process id + random letters) in `folder`,
// for the caller to check and name. A failure leaves no file behind.
std::filesystem::path write_staged_database_copy(const Database& store, const std::filesystem::path& folder,
                                                 const std::string& staging_prefix);

}  // namespace lumiro
