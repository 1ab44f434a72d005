#include <QApplication>

#include "gui/lumiro_app.h"
#include "gui/restart.h"

int main(int argc, char** argv) {
    lumiro::remember_command_line(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumiro"));
    return lumiro::run_lumiro();
}
