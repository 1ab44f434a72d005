#include <QApplication>

#include "core/settings_file.h"
#include "gui/app_icon.h"
#include "gui/lumiro_app.h"
#include "gui/qt_translations.h"
#include "gui/restart.h"
#include "gui/theme.h"

int main(int argc, char** argv) {
    lumiro::remember_command_line(argc, argv);
    lumiro::theme::prefer_colour_emoji();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumiro"));
    // Ties the window to the installed lumiro.desktop, whose icon the desktop then shows.
    QApplication::setDesktopFileName(QStringLiteral("lumiro"));
    QApplication::setWindowIcon(lumiro::app_icon());
    // Before the first widget, which takes Qt's texts when it is built. A
    // change of language restarts the program, so once is enough.
    lumiro::install_qt_translations(lumiro::read_language_preference());
    return lumiro::run_lumiro();
}
