#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <iostream>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "core/texts/localization.h"
#include "core/texts/terminal_text.h"
#include "gui/common/app_icon.h"
#include "gui/common/qt_translations.h"
#include "gui/common/theme.h"
#include "gui/frame/lumiro_app.h"
#include "gui/frame/restart.h"
#include "gui/frame/single_instance.h"

namespace {

void raise_main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (!window) continue;
        // Also out of the tray, where closing may have left it.
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    try {
        lumiro::get_logger()->info("Window raised for another start on this folder");
    } catch (...) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    lumiro::remember_command_line(argc, argv);
    lumiro::theme::prefer_colour_emoji();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumiro"));
    // Ties the window to the installed lumiro.desktop, whose icon the desktop then shows.
    QApplication::setDesktopFileName(QStringLiteral("lumiro"));
    QApplication::setWindowIcon(lumiro::app_icon());
    // A second window on the same database would only work against the first.
    lumiro::SingleInstance instance(QString::fromLatin1(lumiro::kDatabaseFile));
    if (instance.handed_to_running()) {
        const lumiro::Localization loc(lumiro::read_language_preference());
        std::cout << loc.t("msg_already_running",
                           {{"folder", lumiro::terminal_text(QDir::currentPath().toStdString())}})
                  << std::endl;
        return 0;
    }
    if (!instance.listen())
        std::cerr << "Lumiro: later starts on this folder cannot reach this one ("
                  << instance.name().toStdString() << ")" << std::endl;
    QObject::connect(&instance, &lumiro::SingleInstance::raise_requested, &application, &raise_main_window);
    // Before the first widget, which takes Qt's texts when it is built. A
    // change of language restarts the program, so once is enough.
    lumiro::install_qt_translations(lumiro::read_language_preference());
    return lumiro::run_lumiro();
}
