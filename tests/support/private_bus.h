#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <vector>

namespace lumiro::testing {

// A session bus of the test's own (dbus-daemon with a configuration and an
// address in a temporary folder), so nothing reaches the desktop the tests
// run on, and nothing installed on the machine answers on it: its only
// service folder is empty, so no name is started on demand. Stopped when it goes.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under its own name.
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    mutable QStringList names_;
};

// One Notify call as the service received it.
struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The desktop's notification service as the bus shows it, played by the
// test: it records each Notify and can say an action was invoked.
class RecordingNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Registers the service and its object on `bus`; false when the name is taken.
    bool serve(QDBusConnection bus);
    std::vector<NotifyCall> calls;
    // Emits ActionInvoked for the latest notification.
    void invoke(const QString& action);

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire_timeout);
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection bus_ = QDBusConnection(QString());
    uint next_id_ = 0;
};

}  // namespace lumiro::testing
