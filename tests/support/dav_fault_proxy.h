#pragma once

#include <QJsonObject>
#include <QProcess>
#include <string>

namespace lumiro::testing {

// tests/support/dav_fault_proxy.py as a child process: passes every request to a real server
// and breaks the ones its rules name (sync-collection hidden, sync tokens refused, the Nth PUT
// or DELETE answered with an error or never), counting what went through.
class DavFaultProxy {
public:
    // `upstream`: "http://127.0.0.1:<port>/" of the server behind it.
    explicit DavFaultProxy(const std::string& upstream);
    ~DavFaultProxy();
    DavFaultProxy(const DavFaultProxy&) = delete;
    DavFaultProxy& operator=(const DavFaultProxy&) = delete;

    // "http://127.0.0.1:<port>/"
    std::string url() const;
    // Replaces every rule (see the script for their form) and starts the counts again;
    // an empty object passes everything through.
    void set_rules(const QJsonObject& rules);
    // counts (by method), reports (by report name), faults_fired, log (each request's method,
    // path, the status the client got, the server's status, the ETag relayed).
    QJsonObject stats() const;
    // Requests of `method` since the rules were set; for a REPORT, `report` names its kind.
    int count(const QString& method) const;
    int reports(const QString& report) const;

private:
    QProcess proxy_;
    int port_ = 0;
};

}  // namespace lumiro::testing
