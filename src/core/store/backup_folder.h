#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The folder of backups: how copies are named, checked, kept and rotated.
// A backup only counts once SQLite has read every page of it back; a copy of
// a damaged database is kept aside under a name that says so and never
// pushes a good backup out.
namespace lumiro::backups {

// The folder the program keeps its backups in, beside the database.
inline constexpr const char* kFolder = "backups";
inline constexpr std::string_view kPrefix = "lumiro_backup_";
inline constexpr std::string_view kDamagedTail = "_damaged";

// Why a copy was taken; each reason has its own name and its own quota.
enum class Kind { regular, before_import, before_restore, before_delete_all, start_failed };

// How many of each group rotation keeps: the regular ones, the copies taken
// before a destructive action, the damaged copies, and the files found at a
// start that failed.
inline constexpr std::size_t kKeepRegular = 10;
inline constexpr std::size_t kKeepSafety = 3;
inline constexpr std::size_t kKeepDamaged = 3;
inline constexpr std::size_t kKeepStartFailed = 3;

enum class Group { regular, safety, damaged, start_failed, side_file, none };

// "_before_import" and so on; empty for a regular backup.
std::string_view kind_tail(Kind kind);

// The group a file of the backup folder belongs to, by its name.
Group group_of(const std::string& file_name);

// "ok" when SQLite finds nothing wrong with the file, otherwise the first
// problem it reports (or the reason it could not read the file at all). The
// file is opened read-only and as immutable, so nothing beside it is created
// and nothing in it changes. Never throws.
std::string quick_check(const std::filesystem::path& file) noexcept;

// Looks at a database together with the write-ahead log found beside it,
// without changing either: empty when nothing is wrong (or nothing could be
// told), otherwise what is wrong — the pair fails the quick check, cannot be
// read, or the log takes away tables the file has, as a log written for
// another database does.
std::string check_log_found_at_start(const std::filesystem::path& db_path) noexcept;

// Moves `staged` into `folder` as stem + tail + ".db", or with "_2", "_3", ...
// after the stem when that name is taken: an existing backup is never
// replaced, even by another process writing the same name in the same second.
std::filesystem::path place_without_overwrite(const std::filesystem::path& staged,
                                              const std::filesystem::path& folder, const std::string& stem,
                                              std::string_view tail);

// Deletes the oldest files of each group beyond its quota, together with
// their SQLite side files; `keep` is never deleted. A file that cannot be
// deleted is skipped. Other files of the folder are never touched.
void rotate(const std::filesystem::path& folder, const std::filesystem::path& keep = {});

// The regular and safety backups of `folder`, newest first by the time in
// their names: the copies a restore offers. Empty when the folder cannot be read.
std::vector<std::filesystem::path> restorable_newest_first(const std::filesystem::path& folder);

// The newest regular or safety backup that passes the quick check, checking
// from the newest down.
std::optional<std::filesystem::path> newest_good(const std::filesystem::path& folder);

// A byte-for-byte copy of a file that SQLite may not be able to open (one
// that will not start, about to be replaced), placed and rotated like any
// backup of that kind; returns its path (folder + "/" + name).
std::string copy_file_aside(const std::filesystem::path& file, const std::filesystem::path& folder,
                            Kind kind);

// The database file and its write-ahead log as found at start, copied byte
// for byte before anything opens them: opening replays the log into the file,
// and a log that belongs to another database would damage it for good.
class StartCopy {
public:
    StartCopy() = default;
    // Copies the pair into `folder` under hidden names when a non-empty log
    // lies beside db_path; otherwise holds nothing. Throws the file system's
    // errors.
    static StartCopy take(const std::filesystem::path& db_path, const std::filesystem::path& folder);
    StartCopy(StartCopy&& other) noexcept;
    StartCopy& operator=(StartCopy&& other) noexcept;
    StartCopy(const StartCopy&) = delete;
    StartCopy& operator=(const StartCopy&) = delete;
    // A copy that was not kept is deleted.
    ~StartCopy();

    bool held() const { return !staged_db_.empty(); }
    // Names the pair "lumiro_backup_<time>_start_failed.db" and "...db-wal",
    // rotates, and returns the database's path (folder + "/" + name).
    std::string keep();
    void discard() noexcept;

private:
    std::filesystem::path folder_;
    std::string stem_;
    std::filesystem::path staged_db_;
    std::filesystem::path staged_wal_;
};

}  // namespace lumiro::backups
