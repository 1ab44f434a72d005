#include "support/radicale_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <stdexcept>

#include "sync/dav_xml.h"

#ifndef LUMIRO_RADICALE
#define LUMIRO_RADICALE "/usr/bin/radicale"
#endif

namespace lumiro::testing {

int free_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port on 127.0.0.1");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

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

RadicaleServer::RadicaleServer(std::vector<std::pair<std::string, std::string>> users,
                               std::string certificate, std::string key)
    : certificate_(std::move(certificate)), key_(std::move(key)) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for Radicale");
    QFile htpasswd(dir_.filePath(QStringLiteral("users")));
    if (!htpasswd.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the users file");
    for (const auto& [user, password] : users)
        htpasswd.write(QByteArray::fromStdString(user + ":" + password + "\n"));
    htpasswd.close();

    // Our own configuration file, so the machine's /etc/radicale/config plays no part.
    port_ = free_port();
    QFile config(dir_.filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the Radicale configuration");
    std::string text = "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) + "\n";
    if (!certificate_.empty()) {
        text += "ssl = True\ncertificate = " + certificate_ + "\nkey = " + key_ + "\n";
    }
    text += "[auth]\ntype = htpasswd\nhtpasswd_filename = " +
            dir_.filePath(QStringLiteral("users")).toStdString() +
            "\nhtpasswd_encryption = plain\ndelay = 0\n"
            "[rights]\ntype = owner_only\n"
            "[storage]\nfilesystem_folder = " +
            dir_.filePath(QStringLiteral("collections")).toStdString() +
            "\n"
            "[web]\ntype = none\n"
            "[logging]\nlevel = warning\nmask_passwords = True\n";
    config.write(QByteArray::fromStdString(text));
    config.close();
    start();
}

RadicaleServer::~RadicaleServer() {
    stop();
}

void RadicaleServer::start() {
    if (server_.state() != QProcess::NotRunning) return;
    server_.setProgram(QStringLiteral(LUMIRO_RADICALE));
    server_.setArguments({QStringLiteral("--config"), dir_.filePath(QStringLiteral("config"))});
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start();
    if (!server_.waitForStarted(5000)) throw std::runtime_error("radicale did not start");
    if (!wait_for_port(port_, 10000)) {
        stop();
        throw std::runtime_error("radicale does not answer on its port: " + log_);
    }
}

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
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status != 201) {
        throw std::runtime_error("MKCALENDAR " + collection + " answered " + std::to_string(status) + ": " +
                                 reply->errorString().toStdString());
    }
    return collection;
}

}  // namespace lumiro::testing
