/*
 * Checks how the desktop entry that starts the program at login is located, written and removed.
 * ScopedEnv redirects the configuration folder, mostly into a TempWorkdir, so set_autostart works
 * there and not in the account's own folder. Entries are read back with key_value and decoded by
 * unescape_string and exec_program, so the tests compare what a launcher would understand and not
 * the escaped text. Environment variables belong to the whole process, so these tests must not run
 * in parallel threads.
 */
#include "core/settings/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QProcess>
#include <filesystem>
#include <optional>
#include <sstream>

#include "core/base/errors.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::TempWorkdir;

// Sets an environment variable for the life of the object; nullptr unsets it.
class ScopedEnv {
public:
    // Keeps only the pointer to the name, which has to outlive the object; the tests pass string
    // literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, since the pointer from getenv may become invalid with the
        // setenv below. An unset variable leaves previous_ empty, which the destructor tells apart
        // from one set to "".
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, at the wrong moment.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

std::optional<std::string> key_value(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        // The match must begin the line and include the equals sign, so "Exec" does not find
        // "TryExec=". Only the first equals sign separates; later ones belong to the value.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// A string value as a reader of desktop entries takes it.
std::string unescape_string(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // "a\sb" becomes "a b". A character without a meaning of its own stands for itself, which
        // also turns a doubled backslash into one.
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// The single argument of an Exec value, as a launcher splits it.
std::string exec_program(const std::string& value) {
    // Two layers are undone, string escaping first and argument quoting after it. One backslash in
    // a path therefore stands as four in the file: four become two here and one in the loop.
    const std::string exec = unescape_string(value);
    // EXPECT and not ASSERT, because ASSERT may only be used in functions that return nothing.
    EXPECT_GE(exec.size(), 2u);
    EXPECT_EQ(exec.front(), '"');
    EXPECT_EQ(exec.back(), '"');
    std::string out;
    // Runs between the outer quotes. Escapes and doubled percent signs consume two characters, so
    // "100%%" gives "100%".
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        if (exec[i] == '\\') {
            out += exec[++i];
        } else if (exec[i] == '%') {
            EXPECT_EQ(exec[++i], '%') << "a field code in " << exec;
            out += '%';
        } else {
            EXPECT_NE(exec[i], '"') << "an argument ends early in " << exec;
            out += exec[i];
        }
    }
    return out;
}

// desktop-file-validate's verdict; scripts/setup installs it.
void expect_valid(const std::string& path) {
    QProcess validate;
    // Joins both output channels, so the report holds every message wherever the tool prints it.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(path)});
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(validate.waitForStarted(10000))
        << "desktop-file-validate cannot be run (install desktop-file-utils: scripts/setup)";
    ASSERT_TRUE(validate.waitForFinished(30000));
    const std::string report = validate.readAll().toStdString();
    EXPECT_EQ(validate.exitCode(), 0) << report;
    // Hints do not fail an entry, but ours should give none either.
    EXPECT_EQ(report, "");
}

TEST(Autostart, PathFollowsTheConfigFolder) {
    {
        // The inner block restores the variable before the second half of the test sets it anew.
        const ScopedEnv config("XDG_CONFIG_HOME", "/x/conf");
        EXPECT_EQ(autostart_path(), "/x/conf/autostart/lumiro.desktop");
    }
    const ScopedEnv home("HOME", "/home/ana");
    // Unset, empty and relative values must all fall back to .config in the home folder. The cast
    // gives the list one element type, which a bare nullptr beside string literals would prevent.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/conf"}) {
        const ScopedEnv unset("XDG_CONFIG_HOME", config);
        EXPECT_EQ(autostart_path(), "/home/ana/.config/autostart/lumiro.desktop")
            << (config ? config : "unset");
    }
}

TEST(Autostart, EntryIsValidAndStartsTheProgramWhereverItLies) {
    TempWorkdir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    struct Case {
        std::string program;
        std::string folder;
    };
    // Each case adds characters that need care: blanks, both kinds of quotes, backslashes, dollar
    // sign, backtick, percent and non-ASCII letters. One folder ends in a blank, which must
    // survive as part of the value.
    const Case cases[] = {
        {"/usr/bin/lumiro", "/home/ana"},
        {"/opt/My Apps/lumiro", "/home/ana/My Files"},
        {"/opt/it's \"new\"/lumiro", "/srv/a\\b"},
        {"/opt/$HOME `x` 100%/a\\b/lumiro", "/srv/ lead "},
        {"/opt/Đorđe's (čuvar);#~/lumiro", "/srv/Šu & co"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // All rounds use the same folder, so from the second on an existing entry has to be
        // replaced.
        set_autostart(true, c.program, c.folder);
        const std::string path = autostart_path();
        ASSERT_TRUE(fs::exists(path));
        expect_valid(path);
        const std::string entry = dir.read("autostart/lumiro.desktop");
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
        EXPECT_EQ(exec_program(key_value(entry, "Exec").value_or("")), c.program);
        EXPECT_EQ(unescape_string(key_value(entry, "Path").value_or("")), c.folder);
        EXPECT_EQ(key_value(entry, "X-GNOME-Autostart-enabled"), "true");
        EXPECT_EQ(key_value(entry, "Type"), "Application");
    }
}

TEST(Autostart, OnAndOffAreIdempotent) {
    TempWorkdir dir;
    // The folder does not exist yet: switching off must cope with that, and switching on must
    // create it.
    const ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "/fresh").c_str());
    set_autostart(false, "/usr/bin/lumiro", "/home/ana");
    EXPECT_FALSE(fs::exists(autostart_path()));
    set_autostart(true, "/usr/bin/lumiro", "/home/ana");
    set_autostart(true, "/usr/bin/lumiro", "/home/ana");
    EXPECT_EQ(dir.read("fresh/autostart/lumiro.desktop"), autostart_entry("/usr/bin/lumiro", "/home/ana"));
    // Only the entry is in the folder: no staging file is left behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir.path() + "/fresh/autostart"), fs::directory_iterator()), 1);
    set_autostart(false, "/usr/bin/lumiro", "/home/ana");
    set_autostart(false, "/usr/bin/lumiro", "/home/ana");
    EXPECT_FALSE(fs::exists(autostart_path()));
}

TEST(Autostart, FailuresSayWhat) {
    TempWorkdir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    // A line break in the program, an empty or relative program and a relative folder are each
    // refused with an exception.
    EXPECT_THROW(autostart_entry("/opt/a\nb/lumiro", "/home"), InvalidValueError);
    EXPECT_THROW(autostart_entry("", "/home"), InvalidValueError);
    EXPECT_THROW(autostart_entry("lumiro", "/home"), InvalidValueError);
    EXPECT_THROW(autostart_entry("/usr/bin/lumiro", "home/ana"), InvalidValueError);
    // The autostart folder's place is taken by a file.
    dir.write("autostart", "");
    try {
        set_autostart(true, "/usr/bin/lumiro", "/home/ana");
        // Reached only when set_autostart did not throw, so silence counts as a failure.
        ADD_FAILURE() << "no error";
    } catch (const Error& failure) {
        // The message has to name the path that is in the way, not just say that something failed.
        EXPECT_NE(std::string(failure.what()).find(dir.path() + "/autostart"), std::string::npos)
            << failure.what();
    }
}

}  // namespace
}  // namespace lumiro
