#include "core/base/staged_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

#include "core/base/errors.h"

namespace lumiro::files {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool process_is_running(pid_t pid) {
    if (pid <= 0) return false;
    // EPERM: the process exists but belongs to someone else.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// True when the name carries the id of a running process after the marker.
bool owner_is_running(const std::string& name, const std::string& marker) {
    const std::size_t at = name.rfind(marker);
    if (at == std::string::npos) return false;
    const char* first = name.data() + at + marker.size();
    const char* last = name.data() + name.size();
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(first, last, pid);
    if (failure != std::errc() || end == first || end == last || *end != '-') return false;
    return process_is_running(pid);
}

}  // namespace

fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

fs::path reserve_staging_file(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    const std::string pattern =
        (folder / (prefix + std::to_string(::getpid()) + "-XXXXXX" + suffix)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw_errno("cannot create a temporary file", pattern);
    ::close(fd);
    return fs::path(name.data());
}

void remove_orphaned_staging_files(const fs::path& folder, const std::string& prefix,
                                   const std::string& marker) noexcept {
    try {
        std::vector<fs::path> orphans;
        std::error_code failed;
        for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0 || owner_is_running(name, marker)) continue;
            std::error_code not_regular;
            if (it->is_regular_file(not_regular)) orphans.push_back(it->path());
        }
        for (const fs::path& orphan : orphans) fs::remove(orphan, failed);
    } catch (...) {
        // Out of memory while listing: the leftovers wait for the next start.
    }
}

void sync_to_disk(const fs::path& path, bool is_folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (is_folder ? O_DIRECTORY : 0));
    if (fd < 0) throw_errno("cannot open for flushing", path);
    const int rc = ::fsync(fd);
    const int cause = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; a rename is then as durable as they allow.
    if (rc != 0 && !(is_folder && cause == EINVAL)) {
        errno = cause;
        throw_errno("cannot flush to disk", path);
    }
}

void remove_database_files(const fs::path& database) noexcept {
    if (database.empty()) return;
    std::error_code ignored;
    for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(database.string() + side, ignored);
}

fs::path resolve_links(const fs::path& path) {
    // As many links as the kernel itself follows before it gives up.
    constexpr int kMaxLinks = 40;
    fs::path file = path;
    for (int followed = 0;; ++followed) {
        std::error_code no_file;
        if (!fs::is_symlink(fs::symlink_status(file, no_file))) return file;
        if (followed == kMaxLinks) {
            throw fs::filesystem_error("cannot follow the links", path,
                                       std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        const fs::path target = fs::read_symlink(file);
        file = target.is_absolute() ? target : folder_of(file) / target;
    }
}

bool replaceable(const fs::path& target) noexcept {
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(target, failed);
    return status.type() == fs::file_type::not_found || fs::is_regular_file(status);
}

std::optional<std::uintmax_t> free_space(const fs::path& folder) noexcept {
    // statvfs's blocks free for a process without privileges: what a
    // root-reserved share of the disk leaves to the user.
    std::error_code failed;
    const fs::space_info space = fs::space(folder, failed);
    if (failed || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return space.available;
}

std::optional<std::string> existing_database_problem(const std::string& path) {
    std::error_code failed;
    const auto status = std::filesystem::status(path, failed);
    if (!std::filesystem::exists(status)) return "no database at " + path;
    if (!std::filesystem::is_regular_file(status)) return path + " is not a database file";
    return std::nullopt;
}

}  // namespace lumiro::files

namespace lumiro {
namespace fs = std::filesystem;

namespace {
constexpr const char* kStagingMarker = ".partial-";
// Pieces are gathered up to this size before they go to the disk.
constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 20;

void write_all(int fd, const fs::path& staged, std::string_view content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t step = ::write(fd, content.data() + written, content.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            throw fs::filesystem_error("cannot write", staged,
                                       std::error_code(errno, std::generic_category()));
        }
        written += static_cast<std::size_t>(step);
    }
}

// Closes the file on every way out.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

void write_file_atomically(const std::string& path, std::string_view content) {
    write_file_atomically(path, [content](const TextSink& write) { write(content); });
}

void write_file_atomically(const std::string& path,
                           const std::function<void(const TextSink& write)>& produce) {
    try {
        // Writing through a link replaces the file it leads to, not the link.
        const fs::path target = files::resolve_links(path);
        const auto refuse_unless_replaceable = [&] {
            if (!files::replaceable(target))
                throw Error("Cannot write " + path + ": " + target.string() + " is no regular file");
        };
        refuse_unless_replaceable();
        const fs::path folder = files::folder_of(target);
        const std::string prefix = std::string(".").append(target.filename().string());
        files::remove_orphaned_staging_files(folder, prefix, kStagingMarker);
        const fs::path staged = files::reserve_staging_file(folder, prefix + kStagingMarker);
        try {
            const int fd = ::open(staged.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            // The temporary name is private to us; the file keeps the old one's
            // permissions, and a new one is readable as files usually are, so
            // the calendar programs that watch it can still read it.
            if (fd < 0)
                throw fs::filesystem_error("cannot open", staged,
                                           std::error_code(errno, std::generic_category()));
            std::error_code missing;
            const fs::file_status old_file = fs::status(target, missing);
            const mode_t mode =
                !missing && fs::exists(old_file) ? static_cast<mode_t>(old_file.permissions()) & 07777 : 0644;
            ::fchmod(fd, mode);
            FileCloser closer{fd};
            std::string gathered;
            produce([&](std::string_view piece) {
                if (gathered.size() + piece.size() > kWriteChunkBytes) {
                    write_all(fd, staged, gathered);
                    gathered.clear();
                }
                if (piece.size() >= kWriteChunkBytes) {
                    write_all(fd, staged, piece);
                } else {
                    if (gathered.capacity() < kWriteChunkBytes) gathered.reserve(kWriteChunkBytes);
                    gathered.append(piece);
                }
            });
            write_all(fd, staged, gathered);
            closer.fd = -1;
            if (::fsync(fd) != 0) {
                const int failure = errno;
                ::close(fd);
                throw fs::filesystem_error("cannot flush", staged,
                                           std::error_code(failure, std::generic_category()));
            }
            if (::close(fd) != 0)
                throw fs::filesystem_error("cannot flush", staged,
                                           std::error_code(errno, std::generic_category()));
            // Readers of the old file see it whole until the rename, then the new one whole.
            refuse_unless_replaceable();
            fs::rename(staged, target);
        } catch (...) {
            std::error_code ignored;
            fs::remove(staged, ignored);
            throw;
        }
        try {
            files::sync_to_disk(folder, true);
        } catch (const fs::filesystem_error&) {
            // The file is in place; only the rename's durability across a power cut is less certain.
        }
    } catch (const fs::filesystem_error& failure) {
        std::string cause = failure.code().message();
        if (!failure.path1().empty()) cause += ": " + failure.path1().string();
        throw Error("Cannot write " + path + ": " + cause);
    }
}

}  // namespace lumiro
