/*
 * Puts Undo and Redo in an Edit menu and keeps a notice that names the latest change, both driven
 * by the signals of UndoHistory. A menu action or the notice's button calls undo or redo, which
 * hand the work to the history; its signals then come back here and set the actions and the notice
 * text. A failure takes another path: it is caught here and shown through the prompts.
 */
#include "gui/common/undo_controls.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "core/settings/failure_text.h"
#include "core/store/database.h"
#include "gui/common/shortcuts.h"
#include "gui/common/undo_history.h"
#include "gui/common/undo_notice.h"

namespace lumiro {

UndoControls::UndoControls(QMainWindow* window, UndoHistory& history, const Localization& loc,
                           Prompts& prompts)
    : QObject(window), history_(history), loc_(loc), prompts_(prompts) {
    QMenu* edit = window->menuBar()->addMenu(tq("menu_edit"));
    edit->setObjectName(QStringLiteral("edit_menu"));
    undo_action_ = edit->addAction(tq("action_undo"));
    undo_action_->setObjectName(QStringLiteral("undo_action"));
    undo_action_->setShortcuts(keys::undo());
    redo_action_ = edit->addAction(tq("action_redo"));
    redo_action_->setObjectName(QStringLiteral("redo_action"));
    redo_action_->setShortcuts(keys::redo());
    // A text field keeps its own Ctrl+Z; the window's undo works everywhere else.
    undo_action_->setShortcutContext(Qt::WindowShortcut);
    redo_action_->setShortcutContext(Qt::WindowShortcut);
    connect(undo_action_, &QAction::triggered, this, &UndoControls::undo);
    connect(redo_action_, &QAction::triggered, this, &UndoControls::redo);

    // The notice adds itself to the central widget's box layout as it is built, so the window
    // needs that widget and its layout before this constructor runs.
    notice_ = new UndoNotice(window->centralWidget());
    // The flag is read at the click, so one connection serves both directions: after an undo the
    // button redoes, after a new change or a redo it undoes.
    connect(notice_, &UndoNotice::button_clicked, this, [this] {
        if (notice_offers_redo_) {
            redo();
        } else {
            undo();
        }
    });
    connect(&history_, &UndoHistory::changed, this, &UndoControls::update_actions);
    connect(&history_, &UndoHistory::performed, this, [this](const QString& name) {
        notice_offers_redo_ = false;
        notice_->show_text(name, tq("undo_bar_undo"));
    });
    connect(&history_, &UndoHistory::undone, this, [this](const QString& name) {
        notice_offers_redo_ = true;
        notice_->show_text(tq("undo_bar_undone", {{"action", name.toStdString()}}), tq("undo_bar_redo"));
    });
    connect(&history_, &UndoHistory::redone, this, [this](const QString& name) {
        notice_offers_redo_ = false;
        notice_->show_text(tq("undo_bar_redone", {{"action", name.toStdString()}}), tq("undo_bar_undo"));
    });
    // No changed signal has arrived yet, so the actions take their first state from the history
    // here.
    update_actions();
}

QString UndoControls::tq(std::string_view key, std::initializer_list<NamedValue> values) const {
    return QString::fromStdString(loc_.t(key, values));
}

// With nothing to undo or redo there is no step name to insert, so the text falls back to the
// plain one.
void UndoControls::update_actions() {
    undo_action_->setEnabled(history_.can_undo());
    redo_action_->setEnabled(history_.can_redo());
    undo_action_->setText(history_.can_undo()
                              ? tq("action_undo_named", {{"action", history_.undo_name().toStdString()}})
                              : tq("action_undo"));
    redo_action_->setText(history_.can_redo()
                              ? tq("action_redo_named", {{"action", history_.redo_name().toStdString()}})
                              : tq("action_redo"));
}

// An exception must not pass from a slot into Qt's event loop, so it is caught here. The history
// writes to the store before it moves its index, so a failed step is still there to try again.
void UndoControls::undo() {
    try {
        history_.undo();
    } catch (const std::exception& failure) {
        show_failure(failure, "msg_undo_changed_elsewhere");
    }
}

void UndoControls::redo() {
    try {
        history_.redo();
    } catch (const std::exception& failure) {
        show_failure(failure, "msg_redo_changed_elsewhere");
    }
}

void UndoControls::show_failure(const std::exception& failure, const char* changed_elsewhere_key) {
    // The notice belongs to the central widget and may be destroyed with it, hence the check.
    // Hiding it keeps an earlier change's name from standing beside the error.
    if (notice_) notice_->hide();
    const QString text = dynamic_cast<const ChangedElsewhereError*>(&failure)
                             ? tq(changed_elsewhere_key)
                             : QString::fromStdString(failure_text(failure, loc_));
    prompts_.error(tq("msg_error"), text);
}

}  // namespace lumiro
