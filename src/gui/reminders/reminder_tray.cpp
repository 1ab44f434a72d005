/*
 * Draws the overdue count on the application icon and runs the tray icon with its menu. The
 * constructor builds the menu first and creates icon_item_ just when a tray is available, so it
 * stays null without one and later calls test it before use. set_overdue keeps the number from
 * which the icon and the tooltip are derived. Clicks and menu choices leave as signals; nothing
 * here acts on them.
 */
#include "gui/reminders/reminder_tray.h"

#include <QAction>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "gui/common/app_icon.h"

namespace lumiro {

QIcon counted_icon(std::int64_t count) {
    QIcon plain = app_icon();
    if (count <= 0) return plain;
    QIcon counted;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = plain.pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        // At size 16 the badge is 10 pixels high. One or two digits get an area 10 wide starting
        // at x 6, while "99+" gets 12 starting at x 4, so the badge grows to the left and keeps to
        // the right edge.
        const int badge = size * 5 / 8;
        const QRectF area(size - badge - (text.size() > 2 ? size / 8 : 0), 0,
                          badge + (text.size() > 2 ? size / 8 : 0), badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe7, 0x4c, 0x3c));
        painter.drawRoundedRect(area, badge / 2.0, badge / 2.0);
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        // At size 16 one digit is 7 pixels high; two digits would come to 5 and are raised to 6.
        font.setPixelSize(qMax(6, badge * (text.size() > 1 ? 5 : 7) / 10));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::AlignCenter, text);
        painter.end();
        counted.addPixmap(pixmap);
    }
    return counted;
}

ReminderTray::ReminderTray(const Localization& loc, bool available, QObject* parent)
    : QObject(parent), loc_(loc), available_(available), icon_(app_icon()), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("tray_menu"));
    const auto add = [this](const char* key, const char* name, void (ReminderTray::*signal)()) {
        QAction* action = menu_->addAction(QString::fromStdString(loc_.t(key)));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, signal);
    };
    add("tray_open", "tray_open_action", &ReminderTray::open_requested);
    add("tray_new_task", "tray_new_task_action", &ReminderTray::new_task_requested);
    menu_->addSeparator();
    add("tray_quit", "tray_quit_action", &ReminderTray::quit_requested);
    // The menu is complete by now, so menu() works without a tray too.
    if (!available_) return;
    icon_item_ = std::make_unique<QSystemTrayIcon>(icon_);
    icon_item_->setContextMenu(menu_.get());
    icon_item_->setToolTip(tooltip());
    connect(icon_item_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                    emit open_requested();
            });
    connect(icon_item_.get(), &QSystemTrayIcon::messageClicked, this, &ReminderTray::open_requested);
    icon_item_->show();
}

ReminderTray::~ReminderTray() {
    // The icon refers to the menu; it goes first.
    icon_item_.reset();
}

QString ReminderTray::tooltip() const {
    if (overdue_ <= 0) return QStringLiteral("Lumiro");
    return QString::fromStdString(loc_.counted("tray_overdue", overdue_));
}

void ReminderTray::set_overdue(std::int64_t count) {
    if (count == overdue_) return;
    overdue_ = count;
    icon_ = counted_icon(count);
    if (icon_item_) {
        icon_item_->setIcon(icon_);
        icon_item_->setToolTip(tooltip());
    }
}

bool ReminderTray::show_message(const QString& summary, const QString& body) {
    if (!icon_item_) return false;
    // The 10000 is in milliseconds and is a hint the desktop may ignore; true means the message
    // was handed over, not that it was seen.
    icon_item_->showMessage(summary, body, icon_, 10000);
    return true;
}

}  // namespace lumiro
