#include "gui/common/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace lumiro {

QIcon app_icon() {
    // Rendered here rather than left to an icon plugin, so the icon does not
    // depend on which image plugins the machine happens to have.
    QSvgRenderer renderer(QStringLiteral(":/lumiro/lumiro.svg"));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace lumiro
