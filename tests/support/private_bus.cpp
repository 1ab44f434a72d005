/*
 * Runs a dbus-daemon for one test and plays the desktop's notification service on it. The
 * constructor starts the daemon and takes the bus address from its output; connect() then opens
 * named connections to that address, and the destructor closes them before it stops the daemon.
 * RecordingNotifications goes onto such a connection through serve(), which has to come before
 * invoke() can send a signal over it.
 */
#include "support/private_bus.h"

#include <QDBusConnectionInterface>

namespace lumiro::testing {

PrivateSessionBus::PrivateSessionBus() {
    if (!dir_.isValid()) return;
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:dir=") + dir_.path()});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    // The daemon prints its address once it listens.
    while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) daemon_.waitForReadyRead(5000);
    // A daemon that ended without printing a line leaves the address empty, as do the early
    // returns above, and started() then says false.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    // Qt holds named connections in a table for the whole process, so they would outlive this
    // object if not dropped by name.
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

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
    // New notifications get 1, 2 and so on, never starting at 0, which means "replaces nothing"; a
    // call replacing 1 gets 1 back and leaves the counter alone.
    return replaces_id != 0 ? replaces_id : ++next_id_;
}

void RecordingNotifications::invoke(const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << next_id_ << action;
    bus_.send(signal);
}

}  // namespace lumiro::testing
