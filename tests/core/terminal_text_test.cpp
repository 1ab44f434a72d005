/*
 * Checks how text with control bytes reaches a terminal, first by calling terminal_text directly,
 * then by running the command line tools and reading what they print. run starts a tool in a child
 * process and returns its exit status and output, which expect_nothing_a_terminal_acts_on scans
 * for raw controls. The tool tests use relative file names inside the temporary folder of
 * ToolOutput, where run overwrites tool.out on each call. The last test looks at files instead: a
 * refused command must leave none behind.
 */
#include "core/texts/terminal_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;

TEST(TerminalText, ControlsAndBrokenUtf8BecomeEscapesAndTheRestStays) {
    // Some literals are split because a hex escape takes every hex digit that follows: \x9b31
    // would be read as one number. The text is a std::string with a given length where it holds a
    // NUL, which would otherwise end it.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain UID-1@host", "plain UID-1@host"},
        {"Đorđe 李雷 ✓", "Đorđe 李雷 ✓"},
        {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        // C1 in its UTF-8 form (CSI is U+009B), and as a bare byte, which is no UTF-8.
        {"\xc2\x9b"
         "31m \xc2\x80 \xc2\x9f \xc2\xa0",
         "\\u009b31m \\u0080 \\u009f \xc2\xa0"},
        {"\x9b"
         "31m",
         "\\x9b31m"},
        // Text that reads in another order than it is stored.
        {"txt.\xe2\x80\xae"
         "exe",
         "txt.\\u202eexe"},
        {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c \xe2\x80\xa8",
         "\\u2066x\\u2069 \\u200f \\u061c \\u2028"},
        // Overlong, surrogate, past U+10FFFF, cut short: each byte on its own.
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x80",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x80"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(terminal_text(item.text), item.shown);
    }
}

// The limit counts characters, not bytes: ten three-byte characters cut at 3 leave three whole
// ones. A text of exactly the limit gets no ellipsis.
TEST(TerminalText, ALongValueIsCutAtACharacterAndSaysSo) {
    EXPECT_EQ(terminal_text(std::string(kTerminalTextLimit, 'x')), std::string(kTerminalTextLimit, 'x'));
    EXPECT_EQ(terminal_text(std::string(kTerminalTextLimit + 1, 'x')),
              std::string(kTerminalTextLimit, 'x') + "…");
    std::string wide;
    for (int i = 0; i < 10; ++i) wide += "中";
    EXPECT_EQ(terminal_text(wide, 3), "中中中…");
    // Characters are counted before escaping, so a limit of 2 lets two full escapes through and
    // the result is longer than the limit.
    EXPECT_EQ(terminal_text(std::string(5, '\x1b'), 2), "\\x1b\\x1b…");
    EXPECT_EQ(terminal_text(std::string(10'000'000, 'x')).size(),
              kTerminalTextLimit + std::string("…").size());
}

// A tool run with exactly these arguments (no shell between), both output
// streams in one text.
struct ToolRun {
    int status;
    std::string output;
};
ToolRun run(const std::vector<std::string>& command, const std::string& input_file = "/dev/null") {
    const pid_t child = ::fork();
    if (child == 0) {
        // Both streams share this one open file and thus one write position, so neither overwrites
        // the other. A file also lets the parent wait first and read later, with no pipe buffer to
        // fill up.
        const int out = ::open("tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open(input_file.c_str(), O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // execv needs a list of pointers closed by a null one. They point into command, which
        // outlives the call. execv does not search PATH, so the first entry must be a path.
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Waiting comes before reading, so the output is complete when the file is opened.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string output;
    if (FILE* file = std::fopen("tool.out", "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            output.append(buffer, got);
        std::fclose(file);
    }
    // A status of -1 means the tool did not exit by itself, for example after a signal; 127 means
    // that it could not be started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Nothing that a terminal acts on: C0 but the line ends, DEL, C1 and the bidi overrides.
void expect_nothing_a_terminal_acts_on(const std::string& output) {
    for (const char c : output) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below,
        // although UTF-8 text needs them.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "byte " << int(byte) << " in\n"
                                                                    << output;
    }
    // This compares bytes, so the last entry also matches 0x9b inside a valid character such as
    // U+015B (0xc5 0x9b). Test input must avoid those.
    for (const char* hidden : {"\xc2\x9b", "\xe2\x80\xae", "\x9b"})
        EXPECT_EQ(output.find(hidden), std::string::npos) << output;
}

// Each test gets a folder of its own: one creates lumiro.db and another relies on its absence.
class ToolOutput : public ::testing::Test {
protected:
    testing::TempWorkdir dir;
};

// A file can carry escape sequences in any text the import lists (the UID,
// the words of a skipped line); a path or an argument can carry them too.
TEST_F(ToolOutput, WhatTheCalendarToolPrintsIsEscaped) {
    { Database made("lumiro.db"); }
    // The first entry has no SUMMARY and the second an unreadable DUE, so both are skipped and
    // their UIDs, with the bad date, get listed.
    dir.write("evil.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\n"
              "BEGIN:VTODO\r\nUID:\x1b]0;pwned\x07\x1b[2J\r\nDTSTAMP:20260101T000000Z\r\nEND:VTODO\r\n"
              "BEGIN:VTODO\r\nUID:b\xc2\x9bx\xe2\x80\xaey\r\nSUMMARY:t\r\nDUE;VALUE=DATE:2026\x1b[31m\r\nEND:"
              "VTODO\r\n"
              "END:VCALENDAR\r\n");
    const std::string hostile_name = "\x1b]0;title\x07.ics";

    ToolRun listed = run({LUMIRO_ICS_EXE, "import", "evil.ics"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    // The backslash before the semicolon is not added by terminal_text, which leaves semicolons
    // alone in the table above.
    EXPECT_NE(listed.output.find("skip #1 VTODO \\x1b]0\\;pwned\\x07\\x1b[2J: no_title"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("VTODO b\\u009bx\\u202ey: bad_date 2026\\x1b[31m"), std::string::npos)
        << listed.output;
    expect_nothing_a_terminal_acts_on(listed.output);

    const struct {
        std::vector<std::string> command;
        std::string shown;
    } cases[] = {
        {{LUMIRO_ICS_EXE, "import", "\x1b[2Jmissing.ics"}, "Cannot read \\x1b[2Jmissing.ics"},
        {{LUMIRO_ICS_EXE, "export", hostile_name}, "tasks to \\x1b]0;title\\x07.ics"},
        {{LUMIRO_ICS_EXE, "export", "--\x1b[2J"}, "unexpected argument --\\x1b[2J"},
        {{LUMIRO_ICS_EXE, "\x1b[2J"}, "unknown command \\x1b[2J"},
        {{LUMIRO_ICS_EXE, "--db", "\x1b[2J.db", "export", "x.ics"}, "no database at \\x1b[2J.db"},
        {{LUMIRO_ICS_EXE, "import", std::string(5000, 'y') + ".ics"}, "yyy…"},
        {{LUMIRO_DEMO_EXE, "\x1b[2J"}, "unknown argument: \\x1b[2J"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.shown);
        const ToolRun refused = run(item.command);
        EXPECT_NE(refused.output.find(item.shown), std::string::npos) << refused.output;
        // The file name of 5004 characters must not come back in full.
        EXPECT_LT(refused.output.size(), 3000u);
        expect_nothing_a_terminal_acts_on(refused.output);
    }
}

// Import and export read the database; one that is not there is not made.
TEST_F(ToolOutput, TheCalendarToolNeverMakesADatabaseItWasToRead) {
    // The calendar is well formed, so a refusal can only come from the database.
    dir.write("k.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:a\r\n"
              "SUMMARY:A\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    // A path that exists but is a folder needs its own message, since a check for existence alone
    // would let it pass.
    fs::create_directory("folder.db");
    const struct {
        std::vector<std::string> command;
        std::string message;
    } cases[] = {
        {{LUMIRO_ICS_EXE, "--db", "missing.db", "import", "k.ics"}, "no database at missing.db"},
        {{LUMIRO_ICS_EXE, "import", "k.ics"}, "no database at lumiro.db"},
        {{LUMIRO_ICS_EXE, "--db", "missing.db", "export", "x.ics"}, "no database at missing.db"},
        {{LUMIRO_ICS_EXE, "--db", "folder.db", "import", "k.ics"}, "folder.db is not a database file"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.message);
        const ToolRun refused = run(item.command);
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find(item.message), std::string::npos) << refused.output;
    }
    EXPECT_FALSE(fs::exists("missing.db"));
    EXPECT_FALSE(fs::exists("lumiro.db"));
    // A refused export must not leave an output file either.
    EXPECT_FALSE(fs::exists("x.ics"));
}

}  // namespace
}  // namespace lumiro
