/*
 * Names, checks, places and rotates copies of an SQLite database in one folder, with the file name
 * as the only record of what a copy is. A copy is first written under a hidden staging name, then
 * renamed to a free final name, and then rotation trims its group. The names built from the
 * prefix, time stamp, kind tail and number are read back by group_of and older_name, so writers
 * and readers of names must change together. StartCopy follows the same path for a database and
 * its log as a pair, and owns the staged files until they are kept or discarded.
 */
#include "core/store/backup_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/staged_file.h"

namespace lumiro::backups {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSideSuffixes[] = {"-wal", "-shm", "-journal"};

bool ends_with(std::string_view text, std::string_view tail) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// SQLite reads a URI's path with %-escapes; these characters would otherwise
// end the path or start an escape.
std::string uri_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // '%' has to be escaped along with the other two, or a folder really named "a%23" would be
        // opened as "a#". A '#' is byte 0x23 and becomes "%23".
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// True when the rename happened; false when the target name is taken.
bool rename_if_free(const fs::path& from, const fs::path& to) {
    // The kernel tests and takes the name in one step, so no other process can slip in between a
    // check and the rename. The errors let through below mean that the call or its flag is not
    // supported; others are real failures and throw.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw fs::filesystem_error("cannot name the backup", from, to,
                                   std::error_code(errno, std::generic_category()));
    }
    // File systems without the no-replace rename still refuse a link to a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw fs::filesystem_error("cannot name the backup", from, to,
                                   std::error_code(errno, std::generic_category()));
    }
    ::unlink(from.c_str());
    // The link came first, so the data had a name at every moment. A failed unlink is not
    // reported: the backup is in place by then, and only the staging name is left over.
    return true;
}

void remove_with_side_files(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
    // A log left behind would be taken for the log of a later database given the same name. Errors
    // are dropped so that one stubborn file does not stop the rest.
    for (const auto side : kSideSuffixes) fs::remove(file.string() + std::string(side), ignored);
}

// The time stamp follows the prefix and the number given to a name taken in
// the same second follows the stamp: "_10" comes after "_9".
bool older_name(const std::string& a, const std::string& b) {
    const auto key = [](const std::string& name) {
        // 14 characters of prefix and 15 of stamp, so the stamp ends at 29 and a number's '_' is
        // looked for at index 29. A digit must follow it: "_3" gives 3, while "_before_import" or
        // ".db" leaves the number at 1, the place of the first file of that second.
        const std::size_t stamp_end = kPrefix.size() + std::string_view("YYYYmmdd_HHMMSS").size();
        long number = 1;
        if (name.size() > stamp_end + 1 && name[stamp_end] == '_' &&
            std::isdigit(static_cast<unsigned char>(name[stamp_end + 1]))) {
            number = std::strtol(name.c_str() + stamp_end + 1, nullptr, 10);
        }
        // Compared in this order: stamp, number, whole name. The last settles ties between names
        // with equal stamp and number, and the min keeps a name shorter than a full stamp whole.
        return std::tuple(name.substr(0, std::min(stamp_end, name.size())), number, name);
    };
    return key(a) < key(b);
}

}  // namespace

// group_of recognises files by these texts, and the safety tails are found by their common
// "_before_". Changing one also changes how files already in the folder are grouped.
std::string_view kind_tail(Kind kind) {
    switch (kind) {
        case Kind::regular:
            return "";
        case Kind::before_import:
            return "_before_import";
        case Kind::before_restore:
            return "_before_restore";
        case Kind::before_delete_all:
            return "_before_delete_all";
        case Kind::start_failed:
            return "_start_failed";
    }
    return "";
}

// The order of the tests decides, as a name can match several. "..._damaged.db-wal" must be a side
// file and not a second damaged backup, and "..._before_import_damaged.db" counts as damaged, not
// as a safety copy. Staged files start with "." and so fail the prefix test: neither rotation nor
// restore sees them.
Group group_of(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return Group::none;
    for (const auto side : kSideSuffixes) {
        if (ends_with(name, side)) return Group::side_file;
    }
    if (name.find(kDamagedTail) != std::string::npos) return Group::damaged;
    if (name.find(kind_tail(Kind::start_failed)) != std::string::npos) return Group::start_failed;
    if (name.find("_before_") != std::string::npos) return Group::safety;
    return Group::regular;
}

namespace {

// A read-only connection; `immutable` reads the file alone, as if no log lay
// beside it. Null when the file cannot be opened so.
sqlite3* open_read_only(const fs::path& file, bool immutable) {
    sqlite3* db = nullptr;
    std::string uri = "file:" + uri_path(fs::absolute(file).string()) + "?mode=ro";
    if (immutable) uri += "&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing null does nothing. A successful open proves little, as the file's header is only
        // read by the first statement.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Another program may be writing or checkpointing the same file.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The first value of a statement's first row, or the engine's message.
std::string first_value(sqlite3* db, const char* statement_text, bool* succeeded = nullptr) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, statement_text, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    std::string value;
    if (rc == SQLITE_ROW) {
        // The text belongs to the statement, so it is copied into `value` before the finalize
        // below. An SQL NULL becomes an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        value = text ? text : "";
    } else {
        value = sqlite3_errmsg(db);
    }
    // A statement that ends without a row also counts as succeeded, though the value is then the
    // engine's message and not data.
    if (succeeded) *succeeded = rc == SQLITE_ROW || rc == SQLITE_DONE;
    sqlite3_finalize(statement);
    return value;
}

bool lock_conflict(sqlite3* db) {
    // The low byte is the primary code; extended codes such as SQLITE_BUSY_SNAPSHOT carry their
    // detail above it. Ask straight after the failing statement, since later calls on the
    // connection replace the code.
    const int primary = sqlite3_errcode(db) & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::vector<std::string> table_names(sqlite3* db, bool& readable) {
    std::vector<std::string> names;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                                &statement, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    // Only a walk that reached its end counts. After a lock or a damaged page the names found so
    // far are returned, but a table missing from them means nothing.
    readable = rc == SQLITE_DONE;
    sqlite3_finalize(statement);
    return names;
}

}  // namespace

std::string quick_check(const fs::path& file) noexcept {
    try {
        // Immutable, so a log beside the copy is left out: the verdict is about the .db file
        // alone.
        sqlite3* db = open_read_only(file, true);
        if (!db) return "unable to open database file";
        std::string verdict = first_value(db, "PRAGMA quick_check");
        sqlite3_close_v2(db);
        return verdict;
    } catch (...) {
        // Whatever was thrown, the answer differs from "ok", so a caller comparing with "ok"
        // treats the file as not passed.
        return "out of memory";
    }
}

std::string check_log_found_at_start(const fs::path& db_path) noexcept {
    try {
        // Two views of the same database: the file without its log, and the file as SQLite would
        // see it with the log applied. What the second has lost against the first is the log's
        // doing.
        sqlite3* alone = open_read_only(db_path, true);
        sqlite3* with_log = open_read_only(db_path, false);
        std::string problem;
        // If either view cannot be opened, nothing can be compared and the answer stays empty.
        if (alone && with_log) {
            bool alone_readable = false;
            bool log_readable = false;
            const auto before = table_names(alone, alone_readable);
            const auto after = table_names(with_log, log_readable);
            bool checked = false;
            const std::string verdict =
                log_readable ? first_value(with_log, "PRAGMA quick_check", &checked) : "";
            if (!log_readable && lock_conflict(with_log)) {
                // Held by another program past the wait: nothing can be told,
                // and the open that follows meets the same lock and says so.
            } else if (!log_readable) {
                problem = "the database cannot be read with the write-ahead log found beside it: " +
                          std::string(sqlite3_errmsg(with_log));
            } else if (checked && verdict != "ok" && !lock_conflict(with_log)) {
                problem = "the database with the write-ahead log found beside it fails its check: " + verdict;
            } else if (alone_readable) {
                // The program never drops a table, so a log that takes tables
                // away was written for another database.
                for (const std::string& name : before) {
                    // Only losses count. With people and tasks in the file and only tasks seen
                    // through the log, people is reported; tables the log adds are normal.
                    if (std::find(after.begin(), after.end(), name) == after.end()) {
                        problem =
                            "the write-ahead log found beside the database belongs to another database "
                            "(it has no table " +
                            name + ")";
                        break;
                    }
                }
            }
        }
        // A read-only connection never checkpoints, so the log stays as found.
        sqlite3_close_v2(with_log);
        sqlite3_close_v2(alone);
        return problem;
    } catch (...) {
        return {};
    }
}

fs::path place_without_overwrite(const fs::path& staged, const fs::path& folder, const std::string& stem,
                                 std::string_view tail) {
    // Whether a name is free is learnt only by trying the rename. With stem "x" and tail
    // "_damaged" the tries are x_damaged.db, x_2_damaged.db, x_3_damaged.db, up to 9999. `staged`
    // must be on the same file system as the folder, as neither a rename nor a link crosses over.
    for (int number = 1; number < 10000; ++number) {
        std::string name = stem;
        if (number > 1) {
            name += '_';
            name += std::to_string(number);
        }
        name += tail;
        name += ".db";
        fs::path target = folder / name;
        if (rename_if_free(staged, target)) return target;
    }
    throw fs::filesystem_error("every name for the backup is taken", staged,
                               std::make_error_code(std::errc::file_exists));
}

// Names are gathered first and deleted after, so the folder does not change under its own listing.
// A folder that cannot be listed throws.
void rotate(const fs::path& folder, const fs::path& keep) {
    std::map<Group, std::vector<std::string>> groups;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code failed;
        if (entry.is_directory(failed)) continue;
        const std::string name = entry.path().filename().string();
        const Group group = group_of(name);
        if (group != Group::none && group != Group::side_file) groups[group].push_back(name);
    }
    // Every group that can enter `groups` needs an entry here, or the at() below throws.
    const std::map<Group, std::size_t> quota = {{Group::regular, kKeepRegular},
                                                {Group::safety, kKeepSafety},
                                                {Group::damaged, kKeepDamaged},
                                                {Group::start_failed, kKeepStartFailed}};
    // Only the file name is compared, whatever folder `keep` points to. Empty matches nothing,
    // since the gathered names all start with the prefix.
    const std::string kept_name = keep.empty() ? std::string() : keep.filename().string();
    for (auto& [group, names] : groups) {
        std::sort(names.begin(), names.end(), older_name);
        // The kept file takes a place of the quota wherever its name sorts,
        // so a clock set back cannot make the newest copy the oldest name.
        std::size_t limit = quota.at(group);
        const auto kept = std::find(names.begin(), names.end(), kept_name);
        if (kept != names.end()) {
            names.erase(kept);
            limit = limit > 0 ? limit - 1 : 0;
        }
        // Written as a sum because names.size() - limit would wrap round when there are fewer
        // names than places. With 12 regular names, one of them kept, 11 remain and the limit is
        // 9: i = 0 and 1 are deleted, leaving 9 and the kept one, 10 in all.
        for (std::size_t i = 0; i + limit < names.size(); ++i) remove_with_side_files(folder / names[i]);
    }
}

std::vector<fs::path> restorable_newest_first(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code failed;
    // The error-code forms keep an unreadable folder from throwing. A listing that breaks off
    // half-way ends the loop, and the names found up to then are still returned.
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        const std::string name = it->path().filename().string();
        const Group group = group_of(name);
        std::error_code not_regular;
        if ((group == Group::regular || group == Group::safety) && it->is_regular_file(not_regular)) {
            names.push_back(name);
        }
    }
    // Sorting the reversed range oldest first leaves the vector newest first.
    std::sort(names.rbegin(), names.rend(), older_name);
    std::vector<fs::path> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(folder / name);
    return paths;
}

std::optional<fs::path> newest_good(const fs::path& folder) {
    // Each check reads through a whole file, so the search stops at the first that passes and
    // older copies are not opened.
    for (const fs::path& backup : restorable_newest_first(folder)) {
        if (quick_check(backup) == "ok") return backup;
    }
    return std::nullopt;
}

std::string copy_file_aside(const fs::path& file, const fs::path& folder, Kind kind) {
    fs::create_directories(folder);
    const std::string stem =
        std::string(kPrefix) + clock::local_stamp("%Y%m%d_%H%M%S") + std::string(kind_tail(kind));
    // Staged inside the target folder, so that the final step is a rename and not a second copy.
    // The leading "." hides it from group_of until it is complete.
    const fs::path staged = files::reserve_staging_file(folder, "." + stem + ".db.partial-");
    try {
        fs::copy_file(file, staged, fs::copy_options::overwrite_existing);
        // Synced before it gets its final name, so that a backup's name does not stand for data
        // still on its way to the disk.
        files::sync_to_disk(staged, false);
        // The kind is already part of the stem, so the tail is empty and a number follows the
        // kind: "..._before_import_2.db".
        const fs::path placed = place_without_overwrite(staged, folder, stem, "");
        rotate(folder, placed);
        return (folder / placed.filename()).string();
    } catch (...) {
        files::remove_database_files(staged);
        throw;
    }
}

// Has to run before any connection opens the database. `copy` owns the staged files from the
// moment their paths are set, so when a later step throws, its destructor clears them away.
StartCopy StartCopy::take(const fs::path& db_path, const fs::path& folder) {
    StartCopy copy;
    std::error_code failed;
    if (!fs::is_regular_file(db_path, failed)) return copy;
    // SQLite keeps the log beside the file a link points to.
    const fs::path database = fs::canonical(db_path);
    const fs::path log = database.string() + "-wal";
    // file_size gives its largest value on failure, not 0, hence the separate look at `failed`. An
    // empty log has nothing to replay and needs no copy.
    if (!fs::is_regular_file(log, failed) || fs::file_size(log, failed) == 0 || failed) return copy;

    fs::create_directories(folder);
    copy.folder_ = folder;
    copy.stem_ = std::string(kPrefix) + clock::local_stamp("%Y%m%d_%H%M%S") +
                 std::string(kind_tail(Kind::start_failed));
    copy.staged_db_ = files::reserve_staging_file(folder, "." + copy.stem_ + ".db.partial-");
    // Named after the database's copy, so the cleanup of a killed start takes both.
    copy.staged_wal_ = copy.staged_db_.string() + "-wal";
    fs::copy_file(database, copy.staged_db_, fs::copy_options::overwrite_existing);
    fs::copy_file(log, copy.staged_wal_, fs::copy_options::overwrite_existing);
    return copy;
}

// exchange leaves the source's staged paths surely empty, which a plain move does not promise.
// Otherwise the source's destructor could delete files that now belong to the new object.
StartCopy::StartCopy(StartCopy&& other) noexcept
    : folder_(std::move(other.folder_)),
      stem_(std::move(other.stem_)),
      staged_db_(std::exchange(other.staged_db_, {})),
      staged_wal_(std::exchange(other.staged_wal_, {})) {}

StartCopy& StartCopy::operator=(StartCopy&& other) noexcept {
    if (this != &other) {
        // The files held so far go first, as their paths are about to be overwritten. Without the
        // self-assignment test this would delete the very files being assigned.
        discard();
        folder_ = std::move(other.folder_);
        stem_ = std::move(other.stem_);
        staged_db_ = std::exchange(other.staged_db_, {});
        staged_wal_ = std::exchange(other.staged_wal_, {});
    }
    return *this;
}

StartCopy::~StartCopy() {
    discard();
}

void StartCopy::discard() noexcept {
    files::remove_database_files(staged_db_);
    // With the paths cleared held() is false, so a later keep() returns an empty string.
    staged_db_.clear();
    staged_wal_.clear();
}

std::string StartCopy::keep() {
    if (!held()) return {};
    const fs::path placed = place_without_overwrite(staged_db_, folder_, stem_, "");
    // The database has left its staging name and is now a backup, so the destructor must no longer
    // treat it as a leftover, even if the next step throws.
    staged_db_.clear();
    std::error_code failed;
    // SQLite finds a log by the database's name, so it is built from the name really given: a pair
    // placed as "x_2.db" needs "x_2.db-wal".
    fs::rename(staged_wal_, placed.string() + "-wal", failed);
    staged_wal_.clear();
    if (failed) throw fs::filesystem_error("cannot keep the log found at start", placed, failed);
    // Rotation comes after both renames; the pair counts as one place in its group, since the log
    // is a side file and is deleted together with its database.
    rotate(folder_, placed);
    return (folder_ / placed.filename()).string();
}

}  // namespace lumiro::backups
