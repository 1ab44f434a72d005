/*
 * Runs a Xandikos CalDAV server on a local port for as long as the object lives, with its storage
 * in a temporary folder. The constructor picks a port, starts the process through launch() and
 * returns only once the server answers a WebDAV request. After that, make_task_collection() adds a
 * calendar with one more request and returns its URL. Error output gathers in log_, both for the
 * constructor's exception and for log().
 */
#include "support/xandikos_server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <stdexcept>

#include "support/radicale_server.h"
#include "sync/dav_xml.h"

#ifndef LUMIRO_XANDIKOS
#define LUMIRO_XANDIKOS "/usr/bin/xandikos"
#endif
#ifndef LUMIRO_PYTHON3
#define LUMIRO_PYTHON3 "/usr/bin/python3"
#endif

namespace lumiro::testing {
namespace {

// One request to the server, its status; 0 when nothing answered.
int ask(const std::string& url, const QByteArray& method, const QByteArray& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/xml; charset=utf-8"));
    request.setRawHeader("Depth", "0");
    // Bounds the wait: a stalled transfer is aborted and still emits finished(), so the loop below
    // ends.
    request.setTransferTimeout(5000);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP response the attribute is an invalid QVariant, and toInt() turns that into
    // 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

}  // namespace

XandikosServer::XandikosServer() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for Xandikos");
    for (int attempt = 1;; ++attempt) {
        // Chosen anew for each attempt, because the port is only free at this moment and may be
        // taken before Xandikos binds it.
        port_ = free_port();
        launch();
        // Xandikos only listens once its storage is made; another test's server
        // may take the port first, so this process must still run once it answers.
        const QDeadlineTimer deadline(20000);
        bool up = false;
        while (!deadline.hasExpired() && server_.state() == QProcess::Running) {
            // An open port shows only that something listens; status 207, WebDAV's Multi-Status,
            // shows that the user's folder is being served.
            if (wait_for_port(port_, 200) && ask(url() + "user/", "PROPFIND", {}) == 207) {
                up = server_.state() == QProcess::Running;
                break;
            }
            QThread::msleep(50);
        }
        if (up) return;
        // Must be read before kill(), after which the process would not be running in either case.
        const bool lost_port = server_.state() == QProcess::NotRunning;
        server_.kill();
        server_.waitForFinished(5000);
        log_ += server_.readAllStandardError().toStdString();
        // Only a process that ended by itself is tried again, up to three attempts in all. One
        // that still runs but has not answered within 20 seconds fails at once.
        if (!lost_port || attempt == 3)
            throw std::runtime_error("xandikos does not answer on its port " + std::to_string(port_) + ": " +
                                     log_);
    }
}

void XandikosServer::launch() {
    // Run by the machine's Python in isolated mode: no user site folder, no PYTHON* variables.
    server_.setProgram(QStringLiteral(LUMIRO_PYTHON3));
    // `--defaults` has Xandikos create its initial user and calendars, on which the constructor's
    // check of user/ and the path in make_task_collection() rely.
    server_.setArguments({QStringLiteral("-I"), QStringLiteral(LUMIRO_XANDIKOS), QStringLiteral("--defaults"),
                          QStringLiteral("-d"), dir_.filePath(QStringLiteral("store")), QStringLiteral("-l"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_)});
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Its storage is git: no configuration of the machine's or the user's.
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start();
    // Says only that the program was launched, not that it listens yet; the constructor waits for
    // that.
    if (!server_.waitForStarted(5000)) throw std::runtime_error("xandikos did not start");
}

// Asks the server to end and kills it if it has not done so in 5 seconds. This runs before the
// members are destroyed, so the process is stopped before its storage folder is removed.
XandikosServer::~XandikosServer() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

std::string XandikosServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string XandikosServer::log() {
    // Each read takes only what is new, so it is appended and the caller gets the whole text so
    // far.
    log_ += server_.readAllStandardError().toStdString();
    return log_;
}

// The name goes into the path unchanged, so it must be fit for a URL: "tasks" gives
// user/calendars/tasks/. Anything but 201 Created throws, including the 0 that ask() returns when
// there is no answer.
std::string XandikosServer::make_task_collection(const std::string& name) {
    const std::string collection = url() + "user/calendars/" + name + "/";
    const int status = ask(collection, "MKCALENDAR", sync::mkcalendar_body(name, {"VTODO"}));
    if (status != 201)
        throw std::runtime_error("MKCALENDAR " + collection + " answered " + std::to_string(status));
    return collection;
}

}  // namespace lumiro::testing
