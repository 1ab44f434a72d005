#include "core/settings/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/base/errors.h"
#include "core/base/staged_file.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace {

void check_path(const std::string& path, const char* what) {
    if (path.empty()) throw InvalidValueError(std::string("The ") + what + " for starting at login is empty");
    // The session starts the entry from a folder of its own choosing.
    if (path.front() != '/')
        throw InvalidValueError(std::string("The ") + what +
                                " for starting at login is not absolute: " + path);
    for (const unsigned char c : path) {
        if (c < 0x20 || c == 0x7f)
            throw InvalidValueError(std::string("The ") + what +
                                    " for starting at login holds a control character: " + path);
    }
}

// A value of a string key: a backslash is written doubled, and a leading
// blank would be dropped by readers unless escaped.
std::string string_value(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

// One argument of Exec, always in double quotes: inside them `"`, `` ` ``,
// `$` and `\` take a backslash, and `%` is doubled so that it is no field
// code. The result is then a string value like any other, so each backslash
// is doubled once more: a literal backslash ends up as four.
std::string exec_argument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (const char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string autostart_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The convention ignores a relative value: it would depend on the working folder.
    if (config && *config && fs::path(config).is_absolute())
        return (fs::path(config) / "autostart" / "lumiro.desktop").string();
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw Error("Cannot tell where the autostart folder is: HOME is not set");
    return (fs::path(home) / ".config" / "autostart" / "lumiro.desktop").string();
}

std::string autostart_entry(const std::string& exec_path, const std::string& working_dir) {
    check_path(exec_path, "program path");
    check_path(working_dir, "working folder");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=Kestrova\n"
           "Comment=Reminders of the obligations that are due\n"
           "Exec=" +
           exec_argument(exec_path) +
           "\n"
           "Path=" +
           string_value(working_dir) +
           "\n"
           "Icon=lumiro\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void set_autostart(bool on, const std::string& exec_path, const std::string& working_dir) {
    const std::string path = autostart_path();
    if (!on) {
        std::error_code error;
        fs::remove(path, error);
        if (error) throw Error("Cannot remove " + path + ": " + error.message());
        return;
    }
    const std::string entry = autostart_entry(exec_path, working_dir);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) throw Error("Cannot create " + fs::path(path).parent_path().string() + ": " + error.message());
    write_file_atomically(path, entry);
}

}  // namespace lumiro
