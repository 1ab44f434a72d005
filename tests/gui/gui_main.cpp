#include <gtest/gtest.h>

#include <QApplication>

#include "gui/common/theme.h"

int main(int argc, char** argv) {
#ifdef LUMIRO_TEST_SCREEN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" LUMIRO_TEST_SCREEN);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test may reach the desktop's own bus: its secret store, its
    // notifications. Tests that need a bus start a private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumiro-tests-have-no-session-bus");
    lumiro::theme::prefer_colour_emoji();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
