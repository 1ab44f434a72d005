#include "gui/shortcuts.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <string>

#include "gui/lumiro_app.h"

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

namespace lumiro {

void LumiroApp::create_shortcuts() {
    // Window shortcuts: the modal dialogs are windows of their own, so none
    // of these reaches into them.
    keys::bind(root, keys::new_task(), Qt::WindowShortcut, [this] { show_new_task_dialog(); });
    keys::bind(root, keys::find(), Qt::WindowShortcut, [this] { focus_search(); });
    keys::bind(root, keys::refresh(), Qt::WindowShortcut, [this] { switch_view_by_key(current_view); });
    new_task_button->setToolTip(keys::tooltip(new_task_button->text(), keys::new_task()));
    search_entry->setToolTip(keys::tooltip(tq("search_placeholder"), keys::find()));

    int position = 0;
    for (const char* view : {"dashboard", "tasks", "calendar", "settings"}) {
        const auto found = nav_buttons.find(view);
        const QList<QKeySequence> sequence = keys::view(position++);
        if (found == nav_buttons.end()) continue;
        const std::string name = view;
        keys::bind(root, sequence, Qt::WindowShortcut, [this, name] { switch_view_by_key(name); });
        found->second->setToolTip(keys::tooltip(found->second->text(), sequence));
    }
}

void LumiroApp::switch_view_by_key(const std::string& view_name) {
    // The focused widget may belong to the view about to be replaced; Qt
    // would then hand the focus on to the search entry, whose placeholder
    // would vanish. The content area holds it instead, as at start-up.
    if (content_frame && content_frame->isAncestorOf(QApplication::focusWidget())) content_frame->setFocus();
    show_view(view_name);
    // From the keyboard the task list is the place to go on from: arrows,
    // then Enter or Delete.
    if (current_view == "tasks" && tasks_table) tasks_table->setFocus(Qt::ShortcutFocusReason);
}

void LumiroApp::focus_search() {
    if (!search_entry) return;
    // The focus change goes through the entry's own focus handling, which
    // takes the grey placeholder away; a real query is selected for retyping.
    search_entry->setFocus(Qt::ShortcutFocusReason);
    if (search_entry->text() != tq("search_placeholder")) search_entry->selectAll();
}

}  // namespace lumiro
