#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "support/private_bus.h"

namespace lumiro::testing {

// The desktop's secret store for tests: gnome-keyring-daemon serving
// org.freedesktop.secrets on a session bus of the test's own, its home and
// keyrings in a temporary folder, the login keyring unlocked with a password
// made up here. Nothing reaches the keyring of whoever runs the tests.
//
// GLib keeps one session bus per process and QtKeychain picks its backend
// once per process, so a process can use one such service only:
// use_in_this_process() points the session bus at it, and must come before
// the first password is read or written.
class SecretService {
public:
    SecretService();
    ~SecretService();
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    static bool installed();

    // The bus is up and the daemon owns org.freedesktop.secrets.
    bool started() const { return running(); }
    bool running() const;
    // What went wrong while starting, for a failing test's message.
    const QString& failure() const { return failure_; }

    void use_in_this_process() const;

    // The daemon goes away (the bus stays), and comes back with the same
    // keyrings; true once it owns its name again.
    void stop();
    bool start();

    // Locks the default keyring; only a prompt could open it again, and the
    // tests have no one to answer one.
    bool lock();
    // Opens it again with its password, as the user would at a prompt.
    bool unlock();

    // The secret stored under these attributes ("name", "value", ...), asked
    // of the service by another client (secret-tool); none when it has none.
    std::optional<QString> lookup(const QStringList& attributes) const;

    // The folder holding its home, its keyrings and its runtime files.
    QString folder() const { return home_.path(); }

private:
    QProcessEnvironment environment() const;
    bool owns_name() const;

    QTemporaryDir home_;
    std::unique_ptr<PrivateSessionBus> bus_;
    // The test's own connection to the bus, to watch and to lock.
    QDBusConnection watch_ = QDBusConnection(QString());
    QProcess daemon_;
    QString failure_;
};

}  // namespace lumiro::testing
