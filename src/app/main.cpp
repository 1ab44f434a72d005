#include <QApplication>

#include "gui/app_icon.h"
#include "gui/lumiro_app.h"
#include "gui/restart.h"

int main(int argc, char** argv) {
    lumiro::remember_command_line(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumiro"));
    // Ties the window to the installed lumiro.desktop, whose icon the desktop then shows.
    QApplication::setDesktopFileName(QStringLiteral("lumiro"));
    QApplication::setWindowIcon(lumiro::app_icon());
    return lumiro::run_lumiro();
}
