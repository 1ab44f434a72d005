/*
 * Runs a Python proxy as a child process in front of the upstream server and steers it over HTTP.
 * The constructor blocks until the child prints its port; url() is built from that port, and the
 * paths under _proxy/ take the rules and return the counts. These control requests go through one
 * blocking helper, which throws on failure, and count() and reports() are lookups in a fresh
 * stats() answer.
 */
#include "support/dav_fault_proxy.h"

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
namespace {

// One control request to the proxy, to its end; the body of the answer.
QByteArray control(const std::string& url, const QByteArray& method, const QByteArray& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    // The reply finishes through the event loop, so connecting after the request is sent does not
    // miss the signal.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    // Without any HTTP answer the attribute is empty and status is 0, so a failed connection
    // throws here as well.
    if (status < 200 || status > 299) {
        throw std::runtime_error("the fault proxy answered " + std::to_string(status) + " to " + url + ": " +
                                 answer.toStdString());
    }
    return answer;
}

}  // namespace

// -I: the standard library only, whatever site folders or PYTHONPATH the machine has.
DavFaultProxy::DavFaultProxy(const std::string& upstream) {
    proxy_.setProgram(QStringLiteral(LUMIRO_PYTHON3));
    proxy_.setArguments(
        {QStringLiteral("-I"), QStringLiteral(LUMIRO_DAV_FAULT_PROXY), QString::fromStdString(upstream)});
    proxy_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy_.start();
    if (!proxy_.waitForStarted(5000)) throw std::runtime_error("the fault proxy did not start");
    // It prints "PORT <n>" once it listens.
    while (proxy_.state() == QProcess::Running && !proxy_.canReadLine()) proxy_.waitForReadyRead(10000);
    const QByteArray line = proxy_.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("the fault proxy did not say its port");
    // "PORT 40123" loses its first five characters and gives 40123.
    port_ = line.mid(5).toInt();
}

DavFaultProxy::~DavFaultProxy() {
    if (proxy_.state() == QProcess::NotRunning) return;
    proxy_.terminate();
    if (!proxy_.waitForFinished(3000)) {
        proxy_.kill();
        proxy_.waitForFinished(3000);
    }
}

std::string DavFaultProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void DavFaultProxy::set_rules(const QJsonObject& rules) {
    // Returns only after the proxy has answered with a 2xx status.
    control(url() + "_proxy/rules", "POST", QJsonDocument(rules).toJson(QJsonDocument::Compact));
}

QJsonObject DavFaultProxy::stats() const {
    return QJsonDocument::fromJson(control(url() + "_proxy/stats", "GET", {})).object();
}

int DavFaultProxy::count(const QString& method) const {
    // A method missing from the counts gives 0. Each call asks the proxy again, so values to be
    // compared at one moment should come from a single stats().
    return stats().value(QStringLiteral("counts")).toObject().value(method).toInt();
}

int DavFaultProxy::reports(const QString& report) const {
    return stats().value(QStringLiteral("reports")).toObject().value(report).toInt();
}

}  // namespace lumiro::testing
