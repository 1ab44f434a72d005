/*
 * Drives the application's logger against a real file in a temporary folder and reads that file
 * back while the logger is still open. init_logger picks the folder and file, entries go out
 * through the object it returns, and the text on disk is split into lines whose count, order and
 * wording are compared. An entry logged with exception details takes two lines, the entry and then
 * the type and text of the exception being handled, so those calls have to sit inside a catch
 * block.
 */
#include "core/base/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/base/errors.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::TempWorkdir;

// getline drops the line ends, so the newline after the last entry adds no empty line and the
// sizes checked below are the lines really written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(AppLogger, WritesEachEntryAtOnceInTheLineFormat) {
    TempWorkdir dir;
    auto logger = init_logger();
    logger->info("Application started");
    // Read back before anything is closed: each entry must already be in the file.
    auto lines = lines_of(dir.read("logs/app.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| INFO \| Application started)")))
        << lines[0];
    logger->warning("careful");
    try {
        throw OperationalError("database is locked");
    } catch (...) {
        logger->exception("Manual backup failed: x");
        logger->error("plain error");
        logger->error("with details", {}, true);
    }
    lines = lines_of(dir.read("logs/app.log"));
    // Info and warning give one line each, exception() two, the plain error() one and error() with
    // its last argument true two: 1 + 1 + 2 + 1 + 2 = 7.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[1].find(" | WARNING | careful"), std::string::npos);
    EXPECT_NE(lines[2].find(" | ERROR | Manual backup failed: x"), std::string::npos);
    EXPECT_EQ(lines[3], "lumiro::OperationalError: database is locked");
    EXPECT_NE(lines[4].find(" | ERROR | plain error"), std::string::npos);
    EXPECT_NE(lines[5].find(" | ERROR | with details"), std::string::npos);
    EXPECT_EQ(lines[6], "lumiro::OperationalError: database is locked");
}

// A message carries outside text: a 2 MB rule, a server's answer with line
// ends and terminal escapes. Each entry stays one bounded line.
TEST(AppLogger, EveryEntryIsOneBoundedLine) {
    TempWorkdir dir;
    auto logger = init_logger();
    const std::string huge = "BYDAY=" + std::string(2'000'000, 'M');
    logger->warning("rule (" + huge + ")");
    // The accented letter is whole UTF-8 and has to survive. The lone 0xff and the first two bytes
    // of an unfinished three-byte character are not, so they come out as hex escapes, byte by
    // byte.
    logger->info("two\nlines\r\nand \x1b]0;title\x07 \xff caf\xc3\xa9 \xe2\x82");
    try {
        throw OperationalError("locked\nsecond line");
    } catch (...) {
        logger->exception("failed");
    }
    const auto lines = lines_of(dir.read("logs/app.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_LT(lines[0].size(), kMaxLogMessage + 100);
    // The 7 is "rule (" plus ")": the message has 2,000,013 bytes, and the marker must count those
    // beyond kMaxLogMessage.
    const std::string cut = std::to_string(huge.size() + 7 - kMaxLogMessage) + " bytes cut)";
    EXPECT_NE(lines[0].find(" | WARNING | rule (BYDAY=MMM"), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - cut.size()), cut) << lines[0].substr(lines[0].size() - 60);
    EXPECT_NE(lines[0].find("M \u2026 ("), std::string::npos);
    EXPECT_EQ(lines[1].substr(lines[1].find(" | INFO | ")),
              " | INFO | two\\nlines\\r\\nand \\x1b]0;title\\x07 \\xff caf\xc3\xa9 \\xe2\\x82");
    EXPECT_EQ(lines[3], "lumiro::OperationalError: locked\\nsecond line");
    for (const std::string_view message : {std::string_view("short"), std::string_view(huge)}) {
        EXPECT_EQ(log_line_text(message).find('\n'), std::string::npos);
        EXPECT_LE(log_line_text(message).size(), kMaxLogMessage + 40);
    }
    // A message of exactly the limit is not cut and gets no marker.
    EXPECT_EQ(log_line_text(std::string(kMaxLogMessage, 'a')), std::string(kMaxLogMessage, 'a'));
}

TEST(AppLogger, AppendsAcrossRunsAndANewLoggerTakesOverTheChannel) {
    TempWorkdir dir;
    dir.write("before.txt", "");
    init_logger()->info("first run");
    auto older = get_logger();
    init_logger("other_logs", "second.log");
    // Lands in second.log: the newest init_logger call decides the file for objects handed out
    // earlier too.
    older->info("through the old object");
    init_logger()->info("second run");
    EXPECT_EQ(lines_of(dir.read("logs/app.log")).size(), 2u);
    EXPECT_EQ(lines_of(dir.read("other_logs/second.log")).size(), 1u);
}

TEST(AppLogger, StatusCallbackGetsNonEmptyStatusAndItsFailuresAreSwallowed) {
    TempWorkdir dir;
    auto logger = init_logger();
    std::vector<std::string> seen;
    logger->set_status_callback([&](const std::string& text) {
        seen.push_back(text);
        // Thrown after the text is recorded, so the test sees both that the callback ran and that
        // its exception stayed inside the logger.
        throw std::runtime_error("status line broken");
    });
    logger->info("no status");
    EXPECT_NO_THROW(logger->error("with status", "Backup failed - check logs/app.log"));
    EXPECT_EQ(seen, std::vector<std::string>{"Backup failed - check logs/app.log"});
}

TEST(AppLogger, FolderThatCannotBeCreatedIsReported) {
    TempWorkdir dir;
    dir.write("logs", "a file where the folder should be");
    EXPECT_THROW(init_logger(), Error);
}

}  // namespace
}  // namespace lumiro
