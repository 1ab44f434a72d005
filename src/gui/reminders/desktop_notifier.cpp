/*
 * Sends notifications over D-Bus and reports when the user answers one. notify() checks that a
 * service can be reached and posts the call without waiting; a watcher later stores the returned
 * id in last_id_ or emits failed. That id links the parts: the next call passes it along to
 * replace the earlier notification, and on_action_invoked() compares it with incoming signals.
 */
#include "gui/reminders/desktop_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace lumiro {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // The slot is looked up by this text at run time, so a changed name or parameter list would
    // still compile but no longer connect.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("ActionInvoked"), this, SLOT(on_action_invoked(uint, QString)));
}

bool DesktopNotifier::available() const {
    if (!bus_.isConnected()) return false;
    QDBusConnectionInterface* bus = bus_.interface();
    if (!bus) return false;
    const QString service = QString::fromLatin1(kService);
    if (bus->isServiceRegistered(service).value()) return true;
    // Some desktops start the service on the first call.
    return bus->activatableServiceNames().value().contains(service);
}

bool DesktopNotifier::notify(const QString& summary, const QString& body, const QString& open_label) {
    if (!available()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The urgency is wrapped as uchar because the hint travels as a byte; a plain int would have
    // another D-Bus type.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("lumiro")},
                            {QStringLiteral("category"), QStringLiteral("reminder")},
                            {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)}};
    // An id of 0, held until a first reply is stored, asks for a new notification; -1 leaves the
    // display time to the service.
    call << QStringLiteral("Lumiro") << last_id_ << QStringLiteral("lumiro") << summary << body
         << QStringList{QString::fromLatin1(kOpenAction), open_label} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            emit failed(reply.error().message());
        } else {
            last_id_ = reply.value();
        }
        // Deletion waits for the event loop because the watcher is still emitting this signal.
        finished->deleteLater();
    });
    return true;
}

void DesktopNotifier::on_action_invoked(uint id, const QString& action) {
    // Other programs' notifications raise the same signal.
    if (id != last_id_ || last_id_ == 0 || action != QLatin1String(kOpenAction)) return;
    emit open_requested();
}

}  // namespace lumiro
