/*
 * Runs a throwaway D-Bus session bus and plays the desktop's notification service on it. The bus
 * constructor writes a configuration into its temporary folder, starts dbus-daemon with it and
 * reads the address the daemon prints; connect() then opens named connections to that address. A
 * failed step throws nothing and leaves the address empty, so started() has to be checked before
 * connecting. The notification object answers calls through the connection handed to serve(), and
 * invoke() sends its signal over the same connection, so serve() comes first.
 */
#include "support/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

namespace lumiro::testing {

namespace {

// The session bus's usual configuration would read the machine's service
// folders and start whatever they name on the first call (a notification
// daemon, a keyring); this one knows an empty folder only, so a name is owned
// by what the test itself started or by no one.
QByteArray bus_configuration(const QString& socket_dir, const QString& service_dir) {
    // The folder paths become XML text, where a bare ampersand or angle bracket would make the
    // configuration unreadable for the daemon.
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped().toUtf8(); };
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <keep_umask/>\n"
               "  <listen>unix:dir=") +
           escaped(socket_dir) +
           QByteArrayLiteral(
               "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <servicedir>") +
           escaped(service_dir) +
           QByteArrayLiteral(
               "</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    if (!dir_.isValid()) return;
    const QString socket_dir = dir_.filePath(QStringLiteral("socket"));
    const QString service_dir = dir_.filePath(QStringLiteral("services"));
    const QString config_path = dir_.filePath(QStringLiteral("session.conf"));
    if (!QDir().mkpath(socket_dir) || !QDir().mkpath(service_dir)) return;
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly) || config.write(bus_configuration(socket_dir, service_dir)) < 0 ||
        !config.flush())
        return;
    config.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without a fork the daemon stays the direct child that daemon_ can stop, and descriptor 1
    // sends the address to the output read below.
    daemon_.setArguments({QStringLiteral("--config-file=") + config_path, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    // The daemon prints its address once it listens.
    while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) daemon_.waitForReadyRead(5000);
    // If the daemon ended without printing a line, this reads nothing and started() stays false.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

// Connections are closed while the daemon still runs, then it gets three seconds to end before it
// is killed. The folder outlives the process because dir_ is declared before daemon_.
PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

// Qt keeps connections by name for the whole process, so a name already in use yields the existing
// connection. Names are remembered for the destructor, which is why names_ is mutable.
QDBusConnection PrivateSessionBus::connect(const QString& name) const {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

bool RecordingNotifications::serve(QDBusConnection bus) {
    bus_ = bus;
    return bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                               QDBusConnection::ExportAllSlots) &&
           bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint RecordingNotifications::Notify(const QString& app_name, uint replaces_id, const QString&,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int) {
    calls.push_back({app_name, replaces_id, summary, body, actions, hints});
    // A replacement keeps its id and uses up no new one: calls with replaces_id 0, 1, 0 return 1,
    // 1, 2.
    return replaces_id != 0 ? replaces_id : ++next_id_;
}

void RecordingNotifications::invoke(const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    // Carries the last id handed out by counting; a replacing call does not change it.
    signal << next_id_ << action;
    bus_.send(signal);
}

}  // namespace lumiro::testing
