/*
 * Runs a real Radicale server as a child process for tests that need a CalDAV server. The
 * constructor writes the users file, picks a port, writes the configuration and starts the
 * process; start() returns only once that very process listens, which is checked through /proc and
 * so ties the code to Linux. Port, configuration and storage survive stop(), so a later start()
 * brings the same server back at the same URL. Setup failures are thrown as std::runtime_error.
 * Calendars are made over HTTP, the way a client would make them.
 */
#include "support/radicale_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <set>
#include <stdexcept>

#include "sync/dav_xml.h"

#ifndef LUMIRO_RADICALE
// A build that defines LUMIRO_RADICALE itself runs that program instead.
#define LUMIRO_RADICALE "/usr/bin/radicale"
#endif

namespace lumiro::testing {

// Port 0 lets the kernel choose. The port is free only at the moment of the check, as nothing
// holds it once the probe closes; start() deals with losing it in between.
int free_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port on 127.0.0.1");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:`port`, from the kernel's table.
std::set<QString> listening_inodes(int port) {
    std::set<QString> inodes;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return inodes;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // Read whole: the kernel's files have no size to stop at.
    const QStringList lines = QString::fromLatin1(table.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() > 9 && fields[1] == local && fields[3] == QLatin1String("0A"))
            inodes.insert(fields[9]);
    }
    return inodes;
}

// Whether process `pid` holds one of the sockets `inodes`.
bool holds_socket(qint64 pid, const std::set<QString>& inodes) {
    // Entries here are links to names such as socket:[12345] that exist in no folder. QDir::System
    // makes Qt list such dangling links.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        // Qt may put the folder's path before the link's target, so the marker is searched for and
        // not expected at the start. It is 8 characters long: from socket:[12345] the step past it
        // leaves 12345], and chopping the bracket gives the inode 12345.
        const qsizetype open = target.indexOf(QLatin1String("socket:["));
        if (open < 0) continue;
        const QString inode = target.mid(open + 8).chopped(1);
        if (inodes.contains(inode)) return true;
    }
    return false;
}

}  // namespace

// Tries a fresh socket each round, up to 200 ms for the connection and a 50 ms pause after a
// refusal. The deadline is checked only between rounds, so the call can run slightly past it, and
// with 0 ms it returns false without trying. It cannot tell who answers; listening() checks that
// first.
bool wait_for_port(int port, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    return false;
}

RadicaleServer::RadicaleServer(std::vector<std::pair<std::string, std::string>> users)
    : RadicaleServer(std::move(users), {}, {}) {}

// An empty certificate means plain http, both in the configuration and in url(); the shorter
// constructor relies on this.
RadicaleServer::RadicaleServer(std::vector<std::pair<std::string, std::string>> users,
                               std::string certificate, std::string key)
    : certificate_(std::move(certificate)), key_(std::move(key)) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for Radicale");
    QFile htpasswd(dir_.filePath(QStringLiteral("users")));
    if (!htpasswd.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the users file");
    for (const auto& [user, password] : users)
        htpasswd.write(QByteArray::fromStdString(user + ":" + password + "\n"));
    htpasswd.close();

    // The configuration contains the port, so the port is chosen first, and the file must exist
    // before the process starts.
    port_ = free_port();
    write_config();
    start();
}

// Given --config, Radicale reads that file only (not /etc/radicale/config,
// ~/.config/radicale/config nor $RADICALE_CONFIG); every option that changes
// what the tests see is written here, so a newer default cannot either.
void RadicaleServer::write_config() {
    QFile config(dir_.filePath(QStringLiteral("config")));
    // Opening for writing empties the file, so a call after a port change replaces the old
    // configuration completely.
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the Radicale configuration");
    const auto path = [this](const char* name) { return dir_.filePath(QLatin1String(name)).toStdString(); };
    std::string text = "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                       "\nmax_connections = 8\nmax_content_length = 100000000\ntimeout = 30\n";
    if (!certificate_.empty()) {
        text +=
            "ssl = True\ncertificate = " + certificate_ + "\nkey = " + key_ + "\ncertificate_authority =\n";
    } else {
        text += "ssl = False\n";
    }
    text +=
        "[encoding]\nrequest = utf-8\nstock = utf-8\n"
        "[auth]\ntype = htpasswd\nhtpasswd_filename = " +
        path("users") +
        "\nhtpasswd_encryption = plain\nrealm = Radicale - Password Required\ndelay = 0\n"
        "[rights]\ntype = owner_only\nfile = " +
        path("rights") +
        "\n"
        "[storage]\ntype = multifilesystem\nfilesystem_folder = " +
        path("collections") +
        "\nmax_sync_token_age = 2592000\nhook =\n"
        "[web]\ntype = none\n"
        "[logging]\nlevel = warning\nmask_passwords = True\n";
    config.write(QByteArray::fromStdString(text));
    config.close();
}

RadicaleServer::~RadicaleServer() {
    stop();
}

// Does nothing while the process runs. A first start makes at most three launches, each retry on a
// new port with a rewritten configuration. Once a start has succeeded, started_ rules out a change
// of port, and a failure throws at once.
void RadicaleServer::start() {
    if (server_.state() != QProcess::NotRunning) return;
    for (int attempt = 1;; ++attempt) {
        launch();
        // A port found free may be taken by another test's server before this
        // one binds it: that server would answer in its place, so wait for this
        // process itself to listen. The first start moves to another port; a
        // restart must keep its address.
        if (listening(15000)) {
            started_ = true;
            return;
        }
        // Read before stop(), after which the process is gone in either case. A process that ended
        // by itself is taken to have lost its port; one that still runs without listening is not
        // retried.
        const bool lost_port = server_.state() == QProcess::NotRunning;
        stop();
        if (!lost_port || started_ || attempt == 3)
            throw std::runtime_error("radicale does not listen on its port " + std::to_string(port_) + ": " +
                                     log_);
        port_ = free_port();
        write_config();
    }
}

void RadicaleServer::launch() {
    server_.setProgram(QStringLiteral(LUMIRO_RADICALE));
    server_.setArguments({QStringLiteral("--config"), dir_.filePath(QStringLiteral("config"))});
    // Python's own search paths stay the machine's installed ones: no user
    // site folder, no PYTHONPATH, and a home of the fixture's own.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    // Replaces the inherited environment as a whole, so only the variables set above reach the
    // server.
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is discarded, while standard error stays a separate pipe that feeds log_.
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start();
    if (!server_.waitForStarted(5000)) throw std::runtime_error("radicale did not start");
}

bool RadicaleServer::listening(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Ownership of the socket is checked before connecting, so another server on the same port
        // cannot pass for this one.
        if (holds_socket(server_.processId(), listening_inodes(port_))) return wait_for_port(port_, 5000);
        // Also notices a server that ended (a port it could not bind).
        if (server_.waitForFinished(50) || server_.state() == QProcess::NotRunning) return false;
    }
    return false;
}

// Asks the process to end, kills it after five seconds, then moves its remaining error output into
// log_, since the next launch starts with empty buffers.
void RadicaleServer::stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
    log_ += server_.readAllStandardError().toStdString();
}

std::string RadicaleServer::log() {
    // Reading empties the process's buffer, so the text is gathered in log_ and a later call still
    // returns the earlier part.
    log_ += server_.readAllStandardError().toStdString();
    return log_;
}

std::string RadicaleServer::url() const {
    return std::string(certificate_.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) +
           "/";
}

std::string RadicaleServer::storage_dir() const {
    return dir_.filePath(QStringLiteral("collections")).toStdString();
}

std::string RadicaleServer::make_task_collection(const std::string& user, const std::string& password,
                                                 const std::string& name) {
    return make_calendar(user, password, name, {"VTODO"});
}

std::string RadicaleServer::make_calendar(const std::string& user, const std::string& password,
                                          const std::string& name,
                                          const std::vector<std::string>& components) {
    const std::string collection = url() + user + "/" + name + "/";
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(collection)));
    request.setRawHeader("Authorization",
                         "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/xml; charset=utf-8"));
    QNetworkReply* reply =
        network.sendCustomRequest(request, "MKCALENDAR", sync::mkcalendar_body(name, components));
    // The fixture's own certificate is self-signed; the client's handling of that is tested elsewhere.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is empty and the status becomes 0, which throws below
    // like any code other than 201 Created.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Deletion is deferred, so the reply can still be read for the error message.
    reply->deleteLater();
    if (status != 201) {
        throw std::runtime_error("MKCALENDAR " + collection + " answered " + std::to_string(status) + ": " +
                                 reply->errorString().toStdString());
    }
    return collection;
}

}  // namespace lumiro::testing
