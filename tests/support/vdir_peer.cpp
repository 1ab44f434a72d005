#include "support/vdir_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

#ifndef LUMIRO_VDIRSYNCER
// The build may define these three paths itself; they must be string literals, since
// QStringLiteral takes nothing else.
#define LUMIRO_VDIRSYNCER "/usr/bin/vdirsyncer"
#endif
#ifndef LUMIRO_TODOMAN
#define LUMIRO_TODOMAN "/usr/bin/todoman"
#endif
#ifndef LUMIRO_PYTHON3
#define LUMIRO_PYTHON3 "/usr/bin/python3"
#endif

namespace lumiro::testing {
namespace {

// Replaces what the file held. The QFile closes at the end of the function, which flushes the text
// before a program is started to read it.
void write_file(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(QByteArray::fromStdString(text));
}

// A value in vdirsyncer's configuration: a JSON string.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

VdirPeer::VdirPeer(const std::string& collection_url, const std::string& user, const std::string& password) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for vdirsyncer");
    for (const char* sub : {"home/.config", "home/.cache", "home/.local/share", "status", "tasks"})
        QDir().mkpath(dir_.filePath(QLatin1String(sub)));
    const auto path = [this](const char* name) { return dir_.filePath(QLatin1String(name)).toStdString(); };
    // With `collections = null` the folder and the URL are themselves the pair to sync, with no
    // collections looked up beneath them. "b wins" settles a task changed on both sides in favour
    // of the server's version.
    write_file(dir_.filePath(QStringLiteral("vdirsyncer.conf")),
               "[general]\nstatus_path = " + quoted(path("status") + "/") +
                   "\n\n[pair lumiro]\na = \"local\"\nb = \"remote\"\ncollections = null\n"
                   "conflict_resolution = \"b wins\"\n\n[storage local]\ntype = \"filesystem\"\npath = " +
                   quoted(path("tasks") + "/") +
                   "\nfileext = \".ics\"\n\n[storage remote]\ntype = \"caldav\"\nurl = " +
                   quoted(collection_url) + "\nusername = " + quoted(user) +
                   "\npassword = " + quoted(password) + "\nitem_types = [\"VTODO\"]\n");
    // todoman's configuration is Python; the values are the fixture's own paths.
    write_file(dir_.filePath(QStringLiteral("todoman.py")),
               "path = " + quoted(path("tasks")) + "\ndate_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n" +
                   "default_list = \"tasks\"\ncache_path = " + quoted(path("home/.cache/todoman.sqlite3")) +
                   "\nhumanize = False\n");
    const Run discovered = run(
        QStringLiteral(LUMIRO_VDIRSYNCER),
        {QStringLiteral("-c"), dir_.filePath(QStringLiteral("vdirsyncer.conf")), QStringLiteral("discover")});
    if (!discovered.ok()) throw std::runtime_error("vdirsyncer discover failed: " + discovered.err);
}

VdirPeer::Run VdirPeer::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Starts empty, so nothing is inherited from the test's own environment. The fixed language
    // and time zone keep output and dates the same on each machine.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir_.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("home/.cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("home/.local/share")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("TODOMAN_CONFIG"), dir_.filePath(QStringLiteral("todoman.py")));
    process.setProcessEnvironment(env);
    // Both are Python programs: the machine's Python in isolated mode.
    process.start(QStringLiteral(LUMIRO_PYTHON3), QStringList{QStringLiteral("-I"), program} + arguments);
    // A program that asks a question reads end of input at once instead of waiting for an answer.
    process.closeWriteChannel();
    Run outcome;
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        process.waitForFinished(5000);
        outcome.err = "did not end within its time";
        return outcome;
    }
    // After a crash exitCode() means nothing, so -1 is stored and ok() is false.
    outcome.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput().toStdString();
    outcome.err = process.readAllStandardError().toStdString();
    return outcome;
}

VdirPeer::Run VdirPeer::sync() {
    return run(
        QStringLiteral(LUMIRO_VDIRSYNCER),
        {QStringLiteral("-c"), dir_.filePath(QStringLiteral("vdirsyncer.conf")), QStringLiteral("sync")});
}

VdirPeer::Run VdirPeer::todoman(const QStringList& arguments) {
    return run(QStringLiteral(LUMIRO_TODOMAN), arguments);
}

QJsonArray VdirPeer::list(const QStringList& arguments) {
    const Run listed =
        todoman(QStringList{QStringLiteral("--porcelain"), QStringLiteral("list")} + arguments);
    if (!listed.ok()) throw std::runtime_error("todoman list failed: " + listed.err);
    // Output that is not a JSON array gives an empty list rather than an exception.
    return QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
}

std::string VdirPeer::folder() const {
    return dir_.filePath(QStringLiteral("tasks")).toStdString();
}

}  // namespace lumiro::testing
