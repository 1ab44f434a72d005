#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Files that are written under a temporary name and renamed into place, so
// that a reader only ever sees a whole file, and the cleanup of such names
// left behind by a process that was killed.
namespace lumiro::files {

// The folder a file lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file);

// Creates a new empty file named prefix + "<pid>-XXXXXX" + suffix in `folder`,
// <pid> being this process's id; the caller removes or renames it. The id
// lets a later start tell the leftovers of a killed process from the files
// of one that is still at work.
std::filesystem::path reserve_staging_file(const std::filesystem::path& folder, const std::string& prefix,
                                           const std::string& suffix = "");

// Removes the files of `folder` whose names begin with `prefix` and carry,
// right after the last `marker`, the id of a process that no longer runs
// (or no id at all). SQLite's side files of such a file go with it, as their
// names extend it. Never throws.
void remove_orphaned_staging_files(const std::filesystem::path& folder, const std::string& prefix,
                                   const std::string& marker) noexcept;

// Flushes a file, or a folder's list of names, to the disk.
void sync_to_disk(const std::filesystem::path& path, bool is_folder);

// Removes a database file together with its -wal, -shm and -journal files.
void remove_database_files(const std::filesystem::path& database) noexcept;

// The file a path names once the symbolic link it is, and any link that one
// leads to, are followed; the path unchanged when it is no link. Links to a
// file that does not exist yet are followed too. Links among the folders on
// the way stay: a rename inside a folder goes through them.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// True when `target` is missing or a regular file, looked at without
// following a link: a rename must never put a file in place of a device,
// FIFO, socket, folder or link. Ask right before the rename, too: another
// process may swap what is there in between.
bool replaceable(const std::filesystem::path& target) noexcept;

// The bytes this process may still write in a folder; nothing when the file
// system cannot tell.
std::optional<std::uintmax_t> free_space(const std::filesystem::path& folder) noexcept;

// Why `path` cannot be opened as a database that is already there (it is
// missing, or no regular file), or nothing when it can. Opening a missing
// one would quietly make an empty database instead.
std::optional<std::string> existing_database_problem(const std::string& path);

}  // namespace lumiro::files

namespace lumiro {

// Writes `content` to `path` under a temporary name in the same folder,
// flushes it to disk and renames it over the old file, so a reader (another
// program watching a live calendar file) only ever sees a whole file. On
// failure the old file is untouched and Error says what went wrong.
void write_file_atomically(const std::string& path, std::string_view content);

// Takes a file's text piece by piece.
using TextSink = std::function<void(std::string_view piece)>;

// The same for a text too large to hold at once: `produce` hands it to the
// sink in pieces, which reach the disk in large writes. What `produce`
// throws leaves the old file untouched, too.
void write_file_atomically(const std::string& path,
                           const std::function<void(const TextSink& write)>& produce);

}  // namespace lumiro
