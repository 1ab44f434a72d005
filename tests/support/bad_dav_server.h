#pragma once

#include <QJsonObject>
#include <QProcess>
#include <string>

namespace lumiro::testing {

// tests/support/bad_dav_server.py as a child process: a server that answers wrongly on
// purpose (broken XML, huge bodies, redirects, errors, silence), chosen by the path.
class BadDavServer {
public:
    explicit BadDavServer(const std::string& host = "127.0.0.1");
    ~BadDavServer();
    BadDavServer(const BadDavServer&) = delete;
    BadDavServer& operator=(const BadDavServer&) = delete;

    // "http://<host>:<port>/"
    std::string url() const;
    int port() const { return port_; }
    // What the server saw: requests, paths, authorization_seen, huge_completed, huge_broken.
    QJsonObject stats() const;

private:
    std::string host_;
    QProcess server_;
    int port_ = 0;
};

}  // namespace lumiro::testing
