#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <string>

namespace lumiro::testing {

// A Xandikos of the test's own, the second real CalDAV server: 127.0.0.1 at a free port, its git
// storage in a temporary folder, none of the machine's configuration. Xandikos has no accounts:
// whatever user and password the client sends, the one principal is /user/.
class XandikosServer {
public:
    XandikosServer();
    ~XandikosServer();  // stops it and removes the folder
    XandikosServer(const XandikosServer&) = delete;
    XandikosServer& operator=(const XandikosServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>/"
    // A calendar collection made with MKCALENDAR under the principal, returning its absolute URL.
    std::string make_task_collection(const std::string& name);
    int port() const { return port_; }
    std::string log();

private:
    void launch();

    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    std::string log_;
};

}  // namespace lumiro::testing
