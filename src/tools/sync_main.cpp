// lumiro-sync: one two-way sync of "lumiro.db" in the working directory with
// a CalDAV task collection, then a one-line summary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/staged_file.h"
#include "core/settings/settings_file.h"
#include "core/store/database.h"
#include "core/texts/terminal_text.h"
#include "sync/dav_client.h"
#include "sync/sync_engine.h"

namespace {

constexpr const char* kUsage =
    "Usage: lumiro-sync [--db PATH] [--settings FILE] [--url URL] [--user NAME] [--collection URL]\n"
    "                   [--password-file FILE]\n"
    "Syncs lumiro.db in the current folder (or the database --db names) with a CalDAV task collection.\n"
    "The server, user and collection not given come from the \"sync\" member of app_settings.json.\n"
    "The password comes from the environment variable LUMIRO_SYNC_PASSWORD or the first line of\n"
    "--password-file, never from the command line, where other users could read it.\n"
    "Exit status: 0 synced, 1 the sync failed, 2 wrong usage.\n";

using lumiro::terminal_text;

// Messages quote paths, hrefs and the server's words, all of it outside text.
constexpr std::size_t kMessageLimit = 1000;

// Returns the exit status, so main can report and leave with a single return statement. The usage
// text is our own and is printed as it is; only the problem may carry outside text.
int usage(const std::string& problem) {
    std::cerr << "lumiro-sync: " << terminal_text(problem, kMessageLimit) << "\n" << kUsage;
    return 2;
}

// For failures that are not a matter of usage: status 1 and no usage text.
int fail(const std::string& problem) {
    std::cerr << "lumiro-sync: " << terminal_text(problem, kMessageLimit) << "\n";
    return 1;
}

// More than any password we would send; the rest of a longer file is no password.
constexpr std::size_t kLongestPassword = 4096;

// Either password or problem is filled, never both. A warning can accompany either, but main
// prints it only when the password was read.
struct PasswordRead {
    std::string password;
    std::string problem;  // empty when the password was read
    std::string warning;
};

// The first line of a small regular file. Links are followed, as secret
// stores keep their files behind links; whatever the path leads to, it is
// opened without blocking and looked at before a byte is read, so a FIFO, a
// device or a folder is refused at once.
PasswordRead read_password_file(const std::string& path) {
    PasswordRead read;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, O_NOCTTY keeps
    // a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.problem = "cannot read the password file " + path + ": " + std::strerror(errno);
        return read;
    }
    struct stat info {};
    // Asks about the open descriptor and not the path, so the file examined is the one read below,
    // even if the path is changed in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        read.problem = "the password file " + path + " is not a regular file";
        return read;
    }
    // Only a warning, the file is still used. Mode 0640 triggers it through the group's read bit;
    // 0600 does not.
    if (info.st_mode & (S_IRGRP | S_IROTH))
        read.warning = "warning: group or others can read the password file " + path + "; chmod 600 it";
    // Two bytes more than the longest password leave room for its line ending: 4096 bytes plus
    // "\r\n" fill the buffer exactly. A longer line is recognised without reading the whole file.
    std::string content(kLongestPassword + 2, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        // A read may deliver less than was asked for, so the loop goes on until the buffer is full
        // or the file ends. A read interrupted by a signal is simply repeated.
        const ssize_t step = ::read(fd, content.data() + filled, content.size() - filled);
        if (step < 0 && errno == EINTR) continue;
        if (step < 0) {
            read.problem = "cannot read the password file " + path + ": " + std::strerror(errno);
            ::close(fd);
            return read;
        }
        if (step == 0) break;
        filled += static_cast<std::size_t>(step);
    }
    ::close(fd);
    // Cuts off the unused part of the buffer; without this its zero bytes would become part of a
    // password that has no newline after it.
    content.resize(filled);
    // Without a newline find gives npos, and substr then takes everything that was read.
    const std::size_t end = content.find('\n');
    // A line ends in "\n" or "\r\n"; one longer than a password can be is refused, not cut.
    std::string line = content.substr(0, end);
    // Removes one carriage return at most, so "abc\r\n" gives "abc". This has to precede the
    // length check, or a 4096-byte password with that ending would be refused.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // When the line did not fit in the buffer, no newline was found and the line is still over
    // 4096 bytes, at least 4097 after a removed "\r". So a cut line always ends up here.
    if (line.size() > kLongestPassword) {
        read.problem = "the first line of the password file " + path + " is longer than " +
                       std::to_string(kLongestPassword) + " bytes";
    } else if (line.empty()) {
        read.problem = "the password file " + path + " holds no password on its first line";
    } else {
        read.password = std::move(line);
    }
    return read;
}

// An empty string means "not given" for the members without a default. The server, user and
// collection are then taken from the settings, which also happens when the option is given an
// empty value.
struct Options {
    std::string db_path = "lumiro.db";
    std::string settings_path = lumiro::kSettingsFile;
    std::string url;
    std::string user;
    std::string collection;
    std::string password_file;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Qt's own warnings (TLS, network) can quote what the server sent.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        std::cerr << "lumiro-sync: " << terminal_text(message.toStdString(), kMessageLimit) << "\n";
    });
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Acts as soon as it is reached, so a wrong argument before it is still reported as an
        // error.
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Has an answer of its own, so the user learns the reason and not just that the option is
        // unknown.
        if (argument == "--password") return usage("a password is never taken from the command line");
        // Each option is mapped to the member it fills, so the value is fetched in one place
        // below. An option given twice keeps its last value.
        std::string* target = argument == "--db"              ? &options.db_path
                              : argument == "--settings"      ? &options.settings_path
                              : argument == "--url"           ? &options.url
                              : argument == "--user"          ? &options.user
                              : argument == "--collection"    ? &options.collection
                              : argument == "--password-file" ? &options.password_file
                                                              : nullptr;
        if (!target) return usage("unexpected argument " + argument);
        // Whatever follows is taken as the value, even if it looks like an option: "--user --url"
        // sets the user to "--url".
        if (i + 1 >= arguments.size()) return usage(argument + " needs a value");
        *target = arguments[++i];
    }

    // Read after all arguments, so --settings works at any position.
    const lumiro::SyncSettings saved = lumiro::read_sync_settings(options.settings_path);
    lumiro::sync::DavAccount account;
    // The three members are chosen one by one, so a server from the command line can be combined
    // with a saved user. The checks after this look at the combined result.
    account.server_url = options.url.empty() ? saved.server_url : options.url;
    account.user = options.user.empty() ? saved.user : options.user;
    account.collection_url = options.collection.empty() ? saved.collection_url : options.collection;
    if (account.server_url.empty()) return usage("no server: give --url or set it in the settings");
    if (account.user.empty()) return usage("no user: give --user or set it in the settings");
    if (account.collection_url.empty())
        return usage("no collection: give --collection or set it in the settings");
    // The pinned fingerprint is looked up by the host of the server actually used. The host comes
    // without port and in lower case, so a URL naming host NAS with port 8443 looks for "nas".
    // With --url for a host that has no entry, none is set.
    const QUrl server(QString::fromStdString(account.server_url));
    if (const auto pinned = saved.pinned_fingerprints.find(server.host().toStdString());
        pinned != saved.pinned_fingerprints.end())
        account.pinned_fingerprint = pinned->second;

    if (!options.password_file.empty()) {
        // A password file takes precedence: the environment variable is not even looked at when
        // one is named.
        PasswordRead read = read_password_file(options.password_file);
        if (!read.problem.empty()) return usage(read.problem);
        if (!read.warning.empty())
            std::cerr << "lumiro-sync: " << terminal_text(read.warning, kMessageLimit) << "\n";
        account.password = std::move(read.password);
    } else if (const char* password = std::getenv("LUMIRO_SYNC_PASSWORD")) {
        account.password = password;
        // The same limit as for the file: 4096 bytes pass, 4097 do not.
        if (account.password.size() > kLongestPassword)
            return usage("LUMIRO_SYNC_PASSWORD is longer than " + std::to_string(kLongestPassword) +
                         " bytes");
    } else {
        return usage("no password: set LUMIRO_SYNC_PASSWORD or give --password-file");
    }

    // Asked before Database is constructed, so a path it objects to ends the run with status 1
    // before a connection is made.
    if (const auto problem = lumiro::files::existing_database_problem(options.db_path)) return fail(*problem);

    try {
        // The engine works with db and client and is declared after them, so it is destroyed
        // before they are.
        lumiro::Database db(options.db_path);
        lumiro::sync::DavClient client(account);
        lumiro::sync::SyncEngine engine(db, client);
        engine.set_reminders(saved.send_reminders);
        // Starts as failed: only a finished signal with a good result turns it into 0.
        int status = 1;
        // Connected before run, so the signal cannot be missed. The lambda holds status by
        // reference, which stays valid because exec returns before this block is left.
        QObject::connect(&engine, &lumiro::sync::SyncEngine::finished,
                         [&](const lumiro::sync::SyncResult& result) {
                             // The summary is the only thing sent to standard output on a sync;
                             // skipped entries go to standard error, so a script can read the two
                             // separately.
                             std::cout << terminal_text(lumiro::sync::summary(result), kMessageLimit) << "\n";
                             for (const lumiro::SyncSkipped& skipped : result.skipped)
                                 std::cerr << "lumiro-sync: skipped " << terminal_text(skipped.href) << ": "
                                           << terminal_text(skipped.reason) << "\n";
                             status = result.ok() ? 0 : 1;
                             // Ends the exec loop below. exit has no effect on a loop that has not
                             // started, so finished is meant to arrive from within it.
                             QCoreApplication::exit(status);
                         });
        engine.run();
        QCoreApplication::exec();
        return status;
    } catch (const std::exception& failure) {
        // Turns an exception from opening the database or setting up the sync into a message and
        // status 1.
        return fail(failure.what());
    }
}
