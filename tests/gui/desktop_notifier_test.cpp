#include "gui/reminders/desktop_notifier.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include "support/private_bus.h"

namespace lumiro {
namespace {
using testing::PrivateSessionBus;
using testing::RecordingNotifications;

// The real D-Bus path: our notifier on one connection of a private bus, a
// service played by the test on another.
class NotifierOnABus : public ::testing::Test {
protected:
    // A member outlives the locals of the test body, so notifiers and services go before the bus
    // they are connected to.
    PrivateSessionBus bus;
    void SetUp() override { ASSERT_TRUE(bus.started()) << "dbus-daemon did not start"; }
};

TEST_F(NotifierOnABus, SendsOneNotificationWithItsOpenActionAndHearsTheAnswer) {
    RecordingNotifications service;
    ASSERT_TRUE(service.serve(bus.connect(QStringLiteral("service"))));
    DesktopNotifier notifier(bus.connect(QStringLiteral("program")));
    QSignalSpy opened(&notifier, &DesktopNotifier::open_requested);
    ASSERT_TRUE(notifier.available());

    ASSERT_TRUE(notifier.notify("3 obligations due", "Porez\nKirija", "Open"));
    QTRY_COMPARE(service.calls.size(), 1u);
    const auto& call = service.calls.front();
    EXPECT_EQ(call.app_name, "Lumiro");
    EXPECT_EQ(call.summary, "3 obligations due");
    EXPECT_EQ(call.body, "Porez\nKirija");
    EXPECT_EQ(call.actions, (QStringList{"open", "Open"}));
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "lumiro");

    // Answered: the next one replaces it rather than piling up.
    QTest::qWait(50);
    // Sent only after the wait above, because the id to replace is known once the service's reply
    // to the first call is in.
    notifier.notify("1 obligation due", "Porez", "Open");
    QTRY_COMPARE(service.calls.size(), 2u);
    EXPECT_EQ(service.calls.back().replaces_id, 1u);

    service.invoke(QStringLiteral("open"));
    QTRY_COMPARE(opened.count(), 1);
    // The notification was already answered by "open", so this second action must not count. A
    // signal that should not come cannot be polled for, hence the fixed wait.
    service.invoke(QStringLiteral("default"));
    QTest::qWait(100);
    EXPECT_EQ(opened.count(), 1);
}

// A desktop with a notification daemon or a keyring installed names them in
// its service folders; the test's bus must start none of them.
TEST_F(NotifierOnABus, TheBusKnowsNoServiceOfTheMachine) {
    QDBusConnection connection = bus.connect(QStringLiteral("looking"));
    const QDBusReply<QStringList> activatable = connection.interface()->activatableServiceNames();
    ASSERT_TRUE(activatable.isValid()) << activatable.error().message().toStdString();
    EXPECT_EQ(activatable.value(), QStringList{QStringLiteral("org.freedesktop.DBus")});
    const QDBusReply<void> started =
        connection.interface()->startService(QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_FALSE(started.isValid());
}

// Covers two ways of being without a service: a working bus on which nobody offers one, and a
// connection name Qt does not know, which gives a disconnected connection.
TEST_F(NotifierOnABus, WithoutAServiceNothingIsSentAndNothingBreaks) {
    DesktopNotifier notifier(bus.connect(QStringLiteral("alone")));
    EXPECT_FALSE(notifier.available());
    EXPECT_FALSE(notifier.notify("x", "y", "Open"));
    // No bus at all.
    DesktopNotifier nowhere(QDBusConnection(QStringLiteral("not connected")));
    EXPECT_FALSE(nowhere.available());
    EXPECT_FALSE(nowhere.notify("x", "y", "Open"));
}

}  // namespace
}  // namespace lumiro
