/*
 * Appends escaped, one-line entries to a log file through a single descriptor shared by the whole
 * process. Constructing an AppLogger opens the file and places its descriptor in the channel;
 * write() then builds each entry, hands it to write_all() and afterwards passes any status text to
 * the callback. Because the channel is shared, a newly constructed logger also redirects the
 * loggers that already exist.
 */
#include "core/base/logger.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "core/base/clock.h"
#include "core/base/errors.h"

namespace lumiro {
namespace {

// The process-wide channel: one file descriptor, shared by every logger.
struct Channel {
    int fd = -1;
    ~Channel() { close_fd(); }
    void close_fd() {
        if (fd >= 0) ::close(fd);
        // Without the reset, a second close could hit an unrelated file that was given the same
        // number since.
        fd = -1;
    }
};

Channel& channel() {
    static Channel instance;
    return instance;
}

std::shared_ptr<AppLogger>& process_logger() {
    static std::shared_ptr<AppLogger> instance;
    return instance;
}

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? readable.get() : name;
}

// The type and message of the exception being handled, if any.
std::string describe_current_failure() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "(no failure being handled)";
    std::type_info* type = abi::__cxa_current_exception_type();
    std::string type_name = type ? demangle(type->name()) : "unknown";
    try {
        // Rethrowing is how the message is reached from an exception_ptr; a thrown value not
        // derived from std::exception is described by its type alone.
        std::rethrow_exception(current);
    } catch (const std::exception& failure) {
        return type_name + ": " + failure.what();
    } catch (...) {
        return type_name;
    }
}

// Whether text[at..] starts a whole UTF-8 sequence; a lone or cut one is
// written as its bytes' codes, as a control character is.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF, so they
    // keep length 0 and end up as hex.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

void append_hex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // One digit for each half of the byte: 0x1b becomes \x1b.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string log_line_text(std::string_view message) {
    std::string out;
    out.reserve(std::min(message.size(), kMaxLogMessage) + 32);
    std::size_t at = 0;
    // The limit counts escaped output and is tested before each character, so no escape or UTF-8
    // sequence is split. The text may end slightly past it: at 8191 bytes, one \x1b still goes in
    // and makes 8195.
    while (at < message.size() && out.size() < kMaxLogMessage) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else if (const std::size_t length = byte >= 0x80 ? utf8_length(message, at) : 0) {
            out.append(message.substr(at, length));
            at += length;
            continue;
        } else {
            append_hex(out, byte);
        }
        ++at;
    }
    // The number given is of input bytes not reached: 10000 plain letters keep 8192 and report
    // 1808 cut.
    if (at < message.size()) out += " \u2026 (" + std::to_string(message.size() - at) + " bytes cut)";
    return out;
}

namespace {

void write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // write() may take only part of the text, so the loop goes on from where it stopped. With no
    // file open (fd is -1) the entry is dropped.
    while (left > 0 && fd >= 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // A log that cannot be written must never take the program down.
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

AppLogger::AppLogger(std::string dir, std::string file) : log_dir(std::move(dir)), log_file(std::move(file)) {
    std::error_code error;
    std::filesystem::create_directories(log_dir, error);
    if (error) throw Error("Cannot create log folder " + log_dir + ": " + error.message());
    // Comes after the folder check, so a folder that cannot be created leaves the previous log in
    // use. If the open below fails instead, the channel stays closed and entries are dropped until
    // another logger opens a file.
    channel().close_fd();
    const std::string path = (std::filesystem::path(log_dir) / log_file).string();
    // O_APPEND makes each entry one write at the end; O_CLOEXEC keeps the
    // descriptor out of the restarted program.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("Cannot open log file " + path + ": " + std::strerror(errno));
    channel().fd = fd;
}

void AppLogger::set_status_callback(StatusCallback callback) {
    status_callback = std::move(callback);
}

void AppLogger::info(const std::string& message, const std::string& status_ui) {
    write("INFO", message, false, status_ui);
}

void AppLogger::warning(const std::string& message, const std::string& status_ui) {
    write("WARNING", message, false, status_ui);
}

void AppLogger::error(const std::string& message, const std::string& status_ui, bool exc_info) {
    write("ERROR", message, exc_info, status_ui);
}

// Call it inside a catch block; elsewhere the second line only says that no failure is being
// handled.
void AppLogger::exception(const std::string& message, const std::string& status_ui) {
    write("ERROR", message, true, status_ui);
}

void AppLogger::write(const char* level, const std::string& message, bool with_failure,
                      const std::string& status_ui) {
    // The entry is put together whole before writing, so that it normally goes out in one call and
    // lines from other writers do not land inside it.
    std::string entry =
        clock::local_stamp("%Y-%m-%d %H:%M:%S") + " | " + level + " | " + log_line_text(message) + "\n";
    // Escaped and cut separately, so a long message cannot push out the failure's own text.
    if (with_failure) entry += log_line_text(describe_current_failure()) + "\n";
    write_all(channel().fd, entry);
    // Both the optional and the function inside it must be set, as calling an empty std::function
    // throws. The file comes first, so the entry is already written whatever the callback does.
    if (status_callback && *status_callback && !status_ui.empty()) {
        try {
            (*status_callback)(status_ui);
        } catch (...) {
            // The status line is a courtesy; its failures never reach the caller.
        }
    }
}

std::shared_ptr<AppLogger> init_logger(const std::string& log_dir, const std::string& log_file) {
    // Holders of the earlier logger keep a valid object, whose entries now go to the new file. If
    // construction throws, the earlier logger stays the process's own.
    process_logger() = std::make_shared<AppLogger>(log_dir, log_file);
    return process_logger();
}

std::shared_ptr<AppLogger> get_logger() {
    // A failed construction throws to the caller and leaves the pointer empty, so the next call
    // tries again.
    if (!process_logger()) process_logger() = std::make_shared<AppLogger>();
    return process_logger();
}

}  // namespace lumiro
