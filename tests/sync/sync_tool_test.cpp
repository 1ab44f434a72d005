// lumiro-sync's own borders: what it reads before it reaches the server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumiro {
namespace {
namespace fs = std::filesystem;

class SyncTool : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    void write(const std::string& name, const std::string& content,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(path(name), std::ios::binary) << content;
        fs::permissions(path(name), perms);
    }
    // Nothing here ever reaches the server: every case is refused before the
    // first request, so the address needs no one listening.
    std::pair<int, std::string> run(const std::string& db, const QStringList& more) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LUMIRO_SYNC_PASSWORD"));
        tool.setProcessEnvironment(environment);
        tool.setWorkingDirectory(dir.path());
        tool.start(
            QStringLiteral(LUMIRO_SYNC_EXE),
            QStringList{QStringLiteral("--db"), QString::fromStdString(db), QStringLiteral("--url"),
                        QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--user"), QStringLiteral("u"),
                        QStringLiteral("--collection"), QStringLiteral("http://127.0.0.1:9/u/tasks/")} +
                more);
        if (!tool.waitForFinished(20000)) {
            tool.kill();
            tool.waitForFinished();
            return {-1, "still running after 20 s"};
        }
        return {tool.exitCode(), (tool.readAllStandardOutput() + tool.readAllStandardError()).toStdString()};
    }
    std::pair<int, std::string> run_with_password_file(const std::string& file) {
        return run(path("missing.db"), {QStringLiteral("--password-file"), QString::fromStdString(file)});
    }
};

// Only the first line of a small regular file is a password; anything else is
// refused at once, before a byte is read from it or sent anywhere.
TEST_F(SyncTool, APasswordFileIsASmallRegularFileAndOnlyItsFirstLineIsRead) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    write("long", std::string(5000, 'p') + "\n");
    write("no_first_line", "\nsecret\n");
    write("empty", "");
    write("huge", "");
    fs::resize_file(path("huge"), 100u << 20);
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {path("fifo"), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {path("folder"), "is not a regular file"},
        {path("huge"), "is longer than 4096 bytes"},
        {path("long"), "is longer than 4096 bytes"},
        {path("no_first_line"), "holds no password on its first line"},
        {path("empty"), "holds no password on its first line"},
        {path("none"), "cannot read the password file"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.file);
        const auto [status, output] = run_with_password_file(item.file);
        EXPECT_EQ(status, 2) << output;
        EXPECT_NE(output.find(item.message), std::string::npos) << output;
        EXPECT_LT(output.size(), 2000u);
    }
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

// As ssh does for a key: a password file others can read is used, with a warning.
TEST_F(SyncTool, APasswordFileOthersCanReadIsWarnedAbout) {
    write("private", "secret\r\nsecond line\n");
    write("shared", "secret\n",
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const std::string warning = "warning: group or others can read the password file";
    auto [status, output] = run_with_password_file(path("shared"));
    EXPECT_NE(output.find(warning + " " + path("shared")), std::string::npos) << output;
    // Past the password, the missing database stops it.
    EXPECT_EQ(status, 1) << output;
    std::tie(status, output) = run_with_password_file(path("private"));
    EXPECT_EQ(output.find(warning), std::string::npos) << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
    EXPECT_EQ(status, 1) << output;
}

// A database that is not there is not made and synced, whoever named it.
TEST_F(SyncTool, AMissingDatabaseIsRefusedByItsNameAndNotMade) {
    write("password", "secret\n");
    for (const std::string& name : {std::string("missing.db"), std::string("\x1b]0;x\x07.db")}) {
        SCOPED_TRACE(name);
        const auto [status, output] =
            run(path(name), {QStringLiteral("--password-file"), QString::fromStdString(path("password"))});
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("no database at " + path("")), std::string::npos) << output;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(path(name)));
    }
    const auto [status, output] = run(path("\x1b]0;x\x07.db"), {QStringLiteral("--password-file"),
                                                                QString::fromStdString(path("password"))});
    EXPECT_NE(output.find("\\x1b]0;x\\x07.db"), std::string::npos) << output;
}

}  // namespace
}  // namespace lumiro
