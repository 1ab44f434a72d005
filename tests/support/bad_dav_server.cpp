/*
 * Runs a Python DAV server as a child process and asks it over HTTP what it has seen. The
 * constructor blocks until the child prints its port, which url() is built from and stats() then
 * uses. The destructor ends the child, so the server lives no longer than its object.
 */
#include "support/bad_dav_server.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <stdexcept>

#ifndef LUMIRO_PYTHON3
#define LUMIRO_PYTHON3 "/usr/bin/python3"
#endif

namespace lumiro::testing {

// -I: the standard library only, whatever site folders or PYTHONPATH the machine has.
BadDavServer::BadDavServer(const std::string& host) : host_(host) {
    server_.setProgram(QStringLiteral(LUMIRO_PYTHON3));
    server_.setArguments(
        {QStringLiteral("-I"), QStringLiteral(LUMIRO_BAD_DAV_SERVER), QString::fromStdString(host_)});
    // Only stderr is passed through; stdout stays readable here, because the port arrives on it.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start();
    if (!server_.waitForStarted(5000)) throw std::runtime_error("the bad DAV server did not start");
    // It prints "PORT <n>" once it listens.
    while (server_.state() == QProcess::Running && !server_.canReadLine()) server_.waitForReadyRead(10000);
    // If the child exits without printing, this line is empty and the check below throws.
    const QByteArray line = server_.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("the bad DAV server did not say its port");
    port_ = line.mid(5).toInt();
}

BadDavServer::~BadDavServer() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    // terminate() is only a request, so a child still running after 3 seconds is killed.
    if (!server_.waitForFinished(3000)) {
        server_.kill();
        server_.waitForFinished(3000);
    }
}

std::string BadDavServer::url() const {
    return "http://" + host_ + ":" + std::to_string(port_) + "/";
}

QJsonObject BadDavServer::stats() const {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(url() + "_stats"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject stats = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return stats;
}

}  // namespace lumiro::testing
