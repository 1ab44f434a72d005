#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

namespace lumiro::testing {

// A Radicale of the test's own: 127.0.0.1 at a free port, storage in a temporary folder,
// htpasswd users written by the fixture, and none of the machine's configuration.
class RadicaleServer {
public:
    // Starts /usr/bin/radicale on 127.0.0.1 at a free port, storage in a temporary folder, htpasswd
    // authentication (plain file written by the fixture) with the given users; waits until it answers.
    explicit RadicaleServer(std::vector<std::pair<std::string, std::string>> users = {{"anna", "secret-a"}});
    // The same speaking https with `certificate` and `key` (PEM files); url() then says "https://".
    RadicaleServer(std::vector<std::pair<std::string, std::string>> users, std::string certificate,
                   std::string key);
    ~RadicaleServer();  // stops it and removes the folder
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>/"
    // A VTODO collection for the user, made with MKCALENDAR, returning its absolute URL.
    std::string make_task_collection(const std::string& user, const std::string& password,
                                     const std::string& name);
    // A calendar for other components (e.g. {"VEVENT"}), for the cases that must tell them apart.
    std::string make_calendar(const std::string& user, const std::string& password, const std::string& name,
                              const std::vector<std::string>& components);
    void stop();
    void start();  // again, same port and storage
    std::string storage_dir() const;
    bool running() const { return server_.state() == QProcess::Running; }
    int port() const { return port_; }
    // What the server wrote to stderr so far, for a failing test's message.
    std::string log();

private:
    void write_config();
    void launch();
    // Waits until this process itself listens on the port; false when it
    // ended or did not within `ms`.
    bool listening(int ms);

    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    bool started_ = false;
    std::string certificate_;
    std::string key_;
    std::string log_;
};

// An unused TCP port on 127.0.0.1 (bound and released at once).
int free_port();
// Waits until something accepts connections at 127.0.0.1:port, up to `ms`.
bool wait_for_port(int port, int ms);

}  // namespace lumiro::testing
