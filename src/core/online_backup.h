#pragma once

#include <filesystem>
#include <string>

#include "core/sqlite_db.h"

namespace lumiro {

class Database;

namespace sql {

// Copies the main database of `source` into the file at `target_path`
// (created or overwritten) with SQLite's online backup. The copy is taken in
// one read transaction of the source, so it holds the state of some commit
// even while other connections or processes write; a byte copy of a file in
// write-ahead-log mode does not promise that.
void backup_to(Connection& source, const std::string& target_path, int busy_timeout_ms = 5000);

}  // namespace sql

// Writes a consistent copy of the store's file to `target`: the copy is
// made under a hidden temporary name in target's folder, given the access
// rights and modification time of the database file, and renamed into
// place. A failure leaves `target` as it was and removes the temporary file.
// File failures are std::filesystem::filesystem_error, the engine's failures
// the store's error kinds.
void write_database_copy(const Database& store, const std::filesystem::path& target);

}  // namespace lumiro
