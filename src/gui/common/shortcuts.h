#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <Qt>
#include <functional>

class QShortcut;
class QWidget;

// Keyboard shortcuts of the main window and the tasks view.
namespace lumiro::keys {

QList<QKeySequence> new_task();
QList<QKeySequence> find();
// F5 everywhere, plus what the platform adds (Ctrl+R on GNOME).
QList<QKeySequence> refresh();
// Ctrl+1 to Ctrl+N for the views in sidebar order; position counts from 0.
QList<QKeySequence> view(int position);
QList<QKeySequence> delete_task();
// Enter on the keypad and the main keyboard alike.
QList<QKeySequence> open_task();
// Ctrl+Z, and Ctrl+Shift+Z as well as Ctrl+Y, whatever the platform prefers.
QList<QKeySequence> undo();
QList<QKeySequence> redo();
// F9: sync with the calendar server.
QList<QKeySequence> sync();

// A shortcut of `owner` that runs `action`.
QShortcut* bind(QWidget* owner, const QList<QKeySequence>& keys, Qt::ShortcutContext context,
                std::function<void()> action);

// "text (Ctrl+N)": the label with the first key as the platform writes it.
QString tooltip(const QString& text, const QList<QKeySequence>& keys);

}  // namespace lumiro::keys
