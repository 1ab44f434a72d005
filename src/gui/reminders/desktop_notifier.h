#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lumiro {

// A notification on the desktop's own notification service
// (org.freedesktop.Notifications on the session bus: GNOME, KDE, XFCE,
// dunst), with one action, "Open". Calls never block the window: the bus
// answers when it answers. Each new notification replaces our previous one.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kOpenAction = "open";

    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Whether a notification service is on the bus, running or startable.
    bool available() const;
    // Sends the notification; false, with nothing sent, when no service is there.
    bool notify(const QString& summary, const QString& body, const QString& open_label);

signals:
    // The user chose "Open" on our latest notification.
    void open_requested();
    // The service refused or did not answer; `reason` is its words, for the log.
    void failed(const QString& reason);

private slots:
    void on_action_invoked(uint id, const QString& action);

private:
    QDBusConnection bus_;
    uint last_id_ = 0;
};

}  // namespace lumiro
