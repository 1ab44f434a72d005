#include "gui/common/shortcuts.h"

#include <QShortcut>
#include <QWidget>

namespace lumiro::keys {
namespace {

// The platform's bindings of a standard action, with `fallback` first when
// the platform has none (the offscreen one, for instance, knows few).
QList<QKeySequence> standard(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    QList<QKeySequence> bound = QKeySequence::keyBindings(key);
    if (!fallback.isEmpty() && !bound.contains(fallback)) bound.prepend(fallback);
    return bound;
}

}  // namespace

QList<QKeySequence> new_task() {
    return standard(QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N));
}

QList<QKeySequence> find() {
    return standard(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F));
}

QList<QKeySequence> refresh() {
    return standard(QKeySequence::Refresh, QKeySequence(Qt::Key_F5));
}

QList<QKeySequence> view(int position) {
    return {QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + position))};
}

QList<QKeySequence> delete_task() {
    return standard(QKeySequence::Delete, QKeySequence(Qt::Key_Delete));
}

QList<QKeySequence> open_task() {
    return {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)};
}

QList<QKeySequence> undo() {
    return standard(QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z));
}

QList<QKeySequence> redo() {
    QList<QKeySequence> keys = standard(QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Users coming from other systems press Ctrl+Y.
    const QKeySequence other(Qt::CTRL | Qt::Key_Y);
    if (!keys.contains(other)) keys.append(other);
    return keys;
}

QList<QKeySequence> sync() {
    return {QKeySequence(Qt::Key_F9)};
}

QShortcut* bind(QWidget* owner, const QList<QKeySequence>& keys, Qt::ShortcutContext context,
                std::function<void()> action) {
    auto* shortcut = new QShortcut(owner);
    shortcut->setKeys(keys);
    shortcut->setContext(context);
    // Held keys repeat: one press, one action (one question, one dialog).
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, owner, std::move(action));
    return shortcut;
}

QString tooltip(const QString& text, const QList<QKeySequence>& keys) {
    if (keys.isEmpty()) return text;
    return QStringLiteral("%1 (%2)").arg(text.trimmed(), keys.first().toString(QKeySequence::NativeText));
}

}  // namespace lumiro::keys
