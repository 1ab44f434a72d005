// lumiro-sync: one two-way sync of "lumiro.db" in the working directory with
// a CalDAV task collection, then a one-line summary.
#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/settings_file.h"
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

// Returns the status for wrong usage, so that main can report and leave in one statement.
int usage(const std::string& problem) {
    std::cerr << "lumiro-sync: " << problem << "\n" << kUsage;
    return 2;
}

// An empty string means that the option was not given, which is what the fallback to the saved
// settings and the choice of password source test for.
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
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Tested before the table of options, so that it gets its own message and not the one for
        // an unexpected argument.
        if (argument == "--password") return usage("a password is never taken from the command line");
        // Points at the field that the next argument fills; nullptr marks an unknown option. The
        // value is taken as it stands, even if it begins with a dash, and the last of several
        // equal options wins.
        std::string* target = argument == "--db"              ? &options.db_path
                              : argument == "--settings"      ? &options.settings_path
                              : argument == "--url"           ? &options.url
                              : argument == "--user"          ? &options.user
                              : argument == "--collection"    ? &options.collection
                              : argument == "--password-file" ? &options.password_file
                                                              : nullptr;
        if (!target) return usage("unexpected argument " + argument);
        if (i + 1 >= arguments.size()) return usage(argument + " needs a value");
        *target = arguments[++i];
    }

    // Read even if server, user and collection are all given, because the pinned fingerprints come
    // from here too.
    const lumiro::SyncSettings saved = lumiro::read_sync_settings(options.settings_path);
    lumiro::sync::DavAccount account;
    // Each field falls back on its own: with only --user given, the server and the collection
    // still come from the settings.
    account.server_url = options.url.empty() ? saved.server_url : options.url;
    account.user = options.user.empty() ? saved.user : options.user;
    account.collection_url = options.collection.empty() ? saved.collection_url : options.collection;
    if (account.server_url.empty()) return usage("no server: give --url or set it in the settings");
    if (account.user.empty()) return usage("no user: give --user or set it in the settings");
    if (account.collection_url.empty())
        return usage("no collection: give --collection or set it in the settings");
    // The pin is looked up for the server really used, by host name alone: scheme, port and path
    // play no part, so a server on port 8443 gets the pin of its bare host name. Without an entry
    // the account keeps its default.
    const QUrl server(QString::fromStdString(account.server_url));
    if (const auto pinned = saved.pinned_fingerprints.find(server.host().toStdString());
        pinned != saved.pinned_fingerprints.end())
        account.pinned_fingerprint = pinned->second;

    // The file wins over the environment variable if both are there.
    if (!options.password_file.empty()) {
        std::ifstream in(options.password_file);
        if (!in) return usage("cannot read the password file " + options.password_file);
        // getline drops the line feed but keeps the carriage return of a file with Windows line
        // ends: "abc\r\n" arrives as "abc\r" and the next line makes it "abc".
        std::getline(in, account.password);
        if (!account.password.empty() && account.password.back() == '\r') account.password.pop_back();
    } else if (const char* password = std::getenv("LUMIRO_SYNC_PASSWORD")) {
        account.password = password;
    } else {
        return usage("no password: set LUMIRO_SYNC_PASSWORD or give --password-file");
    }

    try {
        // The engine uses the database and the client, so both are declared before it and outlive
        // it.
        lumiro::Database db(options.db_path);
        lumiro::sync::DavClient client(account);
        lumiro::sync::SyncEngine engine(db, client);
        // Failure until the finished signal says otherwise, so a loop that ends without the signal
        // does not pass for a sync.
        int status = 1;
        // Connected before run() so that the signal cannot be missed.
        QObject::connect(
            &engine, &lumiro::sync::SyncEngine::finished, [&](const lumiro::sync::SyncResult& result) {
                std::cout << lumiro::sync::summary(result) << "\n";
                // Skipped entries go to standard error, which leaves the summary alone on standard
                // output. The status depends on result.ok() only.
                for (const lumiro::SyncSkipped& skipped : result.skipped)
                    std::cerr << "lumiro-sync: skipped " << skipped.href << ": " << skipped.reason << "\n";
                status = result.ok() ? 0 : 1;
                // This ends the exec() below. It has no effect while no event loop is running, so
                // the signal has to come after run() has returned.
                QCoreApplication::exit(status);
            });
        engine.run();
        QCoreApplication::exec();
        return status;
    } catch (const std::exception& failure) {
        std::cerr << "lumiro-sync: " << failure.what() << "\n";
        return 1;
    }
}
