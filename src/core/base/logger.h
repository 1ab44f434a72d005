#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumiro {

// The longest message one log line keeps, in bytes, before its "… (N bytes
// cut)" mark: a message may carry outside text (a rule, a server's answer).
inline constexpr std::size_t kMaxLogMessage = 8192;

// A message as one line of the log: line ends, tabs, other control
// characters and bytes that are not UTF-8 written as escapes ("\n", "\x1b"),
// cut after kMaxLogMessage bytes with the number of bytes left out.
std::string log_line_text(std::string_view message);

// The application log: "logs/app.log", one entry per line,
// "YYYY-MM-DD HH:MM:SS | LEVEL | message". Every entry reaches the file as
// it is written, so a crash or a kill loses nothing that was logged. An
// exception's type and message, when asked for, take the next line.
class AppLogger {
public:
    using StatusCallback = std::function<void(const std::string&)>;

    // Creates the folder, detaches whatever the process-wide log channel wrote
    // to before and appends to log_dir/log_file from now on. Throws Error when
    // the folder or the file cannot be opened.
    explicit AppLogger(std::string log_dir = "logs", std::string log_file = "app.log");

    std::string log_dir;
    std::string log_file;
    std::optional<StatusCallback> status_callback;

    void set_status_callback(StatusCallback callback);

    void info(const std::string& message, const std::string& status_ui = {});
    void warning(const std::string& message, const std::string& status_ui = {});
    // With exc_info, the failure being handled (inside a catch block) follows
    // the entry on the next line: its type and its message.
    void error(const std::string& message, const std::string& status_ui = {}, bool exc_info = false);
    void exception(const std::string& message, const std::string& status_ui = {});

private:
    void write(const char* level, const std::string& message, bool with_failure,
               const std::string& status_ui);
};

std::shared_ptr<AppLogger> init_logger(const std::string& log_dir = "logs",
                                       const std::string& log_file = "app.log");
std::shared_ptr<AppLogger> get_logger();

}  // namespace lumiro
