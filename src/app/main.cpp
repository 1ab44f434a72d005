#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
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

// For timing the start from outside: with LUMIRO_EXIT_WHEN_SHOWN=1 the
// program prints "shown" and the milliseconds since main began once the
// dashboard's first paint is done, and quits; 1 if it never comes.
class ExitWhenShown : public QObject {
public:
    ExitWhenShown(QObject* parent, const QElapsedTimer& since) : QObject(parent), since_(since) {
        QTimer::singleShot(kLimitMs, this, [] {
            std::fprintf(stderr, "Lumiro: no dashboard painted within %d s\n", kLimitMs / 1000);
            QCoreApplication::exit(1);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!reported_ && event->type() == QEvent::Paint && on_dashboard(watched)) {
            reported_ = true;
            // Queued, so it runs once this paint has finished.
            QTimer::singleShot(0, this, [this] {
                std::printf("shown %.1f\n", static_cast<double>(since_.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    static constexpr int kLimitMs = 120000;

    static bool on_dashboard(const QObject* object) {
        for (; object; object = object->parent()) {
            if (object->objectName() == QLatin1String("dashboard_view")) return true;
        }
        return false;
    }

    QElapsedTimer since_;
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_main;
    since_main.start();
    lumiro::remember_command_line(argc, argv);
    lumiro::theme::prefer_colour_emoji();
    QApplication application(argc, argv);
    if (qEnvironmentVariableIntValue("LUMIRO_EXIT_WHEN_SHOWN") == 1)
        application.installEventFilter(new ExitWhenShown(&application, since_main));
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
