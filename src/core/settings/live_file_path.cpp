/*
 * Decides whether a path may be written as the live calendar file, and turns a chosen path into
 * the form to store. The check goes from the path's form to the entry on disk and, for an existing
 * regular file, on to its first bytes. It stops at the first refusal; an empty optional means the
 * path is accepted.
 */
#include "core/settings/live_file_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace lumiro {
namespace fs = std::filesystem;

namespace {

// Only the last extension counts, in any letter case: "Plan.ICS" passes, "plan.ics.txt" does not.
// A file named just ".ics" has no extension for std::filesystem, so it fails.
bool ends_in_ics(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ics";
}

// The first bytes of a regular file, read without following a link or
// waiting on anything that is no regular file.
std::optional<LiveFileRefusal> check_beginning(const fs::path& path) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link.
    // O_NONBLOCK lets a FIFO with no writer open at once, so that fstat can turn it down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? LiveFileRefusal::link : LiveFileRefusal::unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return LiveFileRefusal::unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return LiveFileRefusal::not_a_file;
    }
    constexpr std::string_view kBom = "\xef\xbb\xbf";
    constexpr std::string_view kBegin = "BEGIN:VCALENDAR";
    char head[32] = {};
    std::size_t filled = 0;
    // A read may bring fewer bytes than asked for, hence the loop. The 32 bytes are enough: a
    // 3-byte mark and the 15 characters of kBegin need 18.
    while (filled < sizeof head) {
        const ssize_t step = ::read(fd, head + filled, sizeof head - filled);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) break;
        filled += static_cast<std::size_t>(step);
    }
    ::close(fd);
    std::string_view text(head, filled);
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (text.size() < kBegin.size()) return LiveFileRefusal::not_calendar;
    for (std::size_t i = 0; i < kBegin.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != kBegin[i])
            return LiveFileRefusal::not_calendar;
    }
    return std::nullopt;
}

}  // namespace

const char* to_string(LiveFileRefusal refusal) {
    switch (refusal) {
        case LiveFileRefusal::not_absolute:
            return "the path is not absolute";
        case LiveFileRefusal::no_folder:
            return "its folder does not exist";
        case LiveFileRefusal::not_a_file:
            return "it is no regular file";
        case LiveFileRefusal::link:
            return "it is a symbolic link";
        case LiveFileRefusal::not_calendar:
            return "the file there is no iCalendar file";
        case LiveFileRefusal::not_ics:
            return "a new calendar file must end in .ics";
        case LiveFileRefusal::unreadable:
            return "it cannot be read";
    }
    return "it cannot be read";
}

std::optional<LiveFileRefusal> check_live_file_path(const std::string& path) {
    const fs::path file(path);
    if (!file.is_absolute()) return LiveFileRefusal::not_absolute;
    if (!file.has_filename()) return LiveFileRefusal::not_a_file;
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(file, failed);
    // Tested before `failed`, because the error code may be set for a missing file too, and a new
    // file is allowed here.
    if (status.type() == fs::file_type::not_found) {
        std::error_code no_folder;
        if (!fs::is_directory(file.parent_path(), no_folder)) return LiveFileRefusal::no_folder;
        if (!ends_in_ics(file)) return LiveFileRefusal::not_ics;
        return std::nullopt;
    }
    if (failed) return LiveFileRefusal::unreadable;
    if (fs::is_symlink(status)) return LiveFileRefusal::link;
    if (!fs::is_regular_file(status)) return LiveFileRefusal::not_a_file;
    return check_beginning(file);
}

std::string chosen_live_file_path(const std::string& path) {
    std::error_code failed;
    const fs::path absolute = fs::absolute(path, failed);
    if (failed) return path;
    // Resolves the links in the part of the path that exists and keeps the rest, so a file not yet
    // written works too. If that fails, only the text is tidied: "/a/b/../c.ics" becomes
    // "/a/c.ics".
    const fs::path resolved = fs::weakly_canonical(absolute, failed);
    return (failed ? absolute.lexically_normal() : resolved).string();
}

}  // namespace lumiro
