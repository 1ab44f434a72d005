#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>

#include "core/texts/localization.h"

class QAction;

namespace lumiro {

// The program's icon in the desktop's tray, where the desktop has one: the
// count of overdue tasks drawn on it and in its tooltip, and a menu to open
// the window, start a new task or quit. It also carries a reminder as a
// balloon message when no notification service answers on the bus.
class ReminderTray : public QObject {
    Q_OBJECT

public:
    // `available` says whether the desktop shows tray icons; the tests decide it.
    ReminderTray(const Localization& loc, bool available, QObject* parent = nullptr);
    ~ReminderTray() override;

    bool available() const { return available_; }
    void set_overdue(std::int64_t count);
    std::int64_t overdue() const { return overdue_; }
    QString tooltip() const;
    QMenu* menu() const { return menu_.get(); }
    QIcon icon() const { return icon_; }
    // Shows the reminder as the tray's own message; false when there is no tray.
    bool show_message(const QString& summary, const QString& body);

signals:
    void open_requested();
    void new_task_requested();
    void quit_requested();

private:
    const Localization& loc_;
    bool available_;
    std::int64_t overdue_ = 0;
    QIcon icon_;
    // The menu has no parent widget, so it is owned here; the icon after it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_item_;
};

// The program's icon with `count` in a red badge; the plain icon for zero.
QIcon counted_icon(std::int64_t count);

}  // namespace lumiro
