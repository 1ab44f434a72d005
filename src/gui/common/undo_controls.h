#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/texts/localization.h"
#include "gui/common/prompts.h"
#include "gui/common/undo_notice.h"

class QAction;
class QMainWindow;

namespace lumiro {

class UndoHistory;

// What the user sees of the undo history: Edit > Undo and Redo with the
// platform's keys, named after the step they act on, and a notice at the
// window's foot naming each change as it is made, undone or redone.
class UndoControls : public QObject {
    Q_OBJECT

public:
    // Adds the Edit menu to `window`'s menu bar and puts the notice at the foot of its central widget.
    UndoControls(QMainWindow* window, UndoHistory& history, const Localization& loc, Prompts& prompts);

    // Take back the latest step, or make it again; a refusal of the store is
    // shown, and the steps stay as they were.
    void undo();
    void redo();

    QAction* undo_action() const { return undo_action_; }
    QAction* redo_action() const { return redo_action_; }
    UndoNotice* notice() const { return notice_; }

private:
    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const;
    void update_actions();
    void show_failure(const std::exception& failure, const char* changed_elsewhere_key);

    UndoHistory& history_;
    const Localization& loc_;
    Prompts& prompts_;
    QAction* undo_action_ = nullptr;
    QAction* redo_action_ = nullptr;
    QPointer<UndoNotice> notice_;
    // The notice's button makes the step it names again rather than taking it back.
    bool notice_offers_redo_ = false;
};

}  // namespace lumiro
