#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/store/database.h"
#include "core/texts/localization.h"

namespace lumiro {

// The window's changes as steps that can be undone and redone while the
// program runs. Each step is what one user action changed in the store,
// recorded as it happened; undo and redo apply it back through the store,
// which refuses, changing nothing, when another program changed the same rows.
class UndoHistory : public QObject {
    Q_OBJECT

public:
    UndoHistory(Database& db, const Localization& loc, QObject* parent = nullptr);
    ~UndoHistory() override;

    // Runs `action`, a sequence of store calls, and keeps what it changed as
    // one step called `name`. What committed before a failure is kept too,
    // so it can still be undone; the failure is then thrown on to the caller.
    template <class Action>
    auto perform(const QString& name, Action&& action) -> std::invoke_result_t<Action&> {
        using Result = std::invoke_result_t<Action&>;
        if constexpr (std::is_void_v<Result>) {
            keep(name, db_.record_through_failure([&] { action(); }));
        } else {
            std::optional<Result> result;
            keep(name, db_.record_through_failure([&] { result.emplace(action()); }));
            return std::move(*result);
        }
    }

    // Keeps what an action recorded elsewhere, with Database::record_through_failure
    // on the worker thread that wrote, as one step; then throws its failure on.
    void keep(const QString& name, Database::Recorded recorded);

    // A step's name: the translated text with the title in it, a long title shortened.
    QString name(std::string_view key, std::string_view title) const;

    bool can_undo() const { return stack_.canUndo(); }
    bool can_redo() const { return stack_.canRedo(); }
    QString undo_name() const { return stack_.undoText(); }
    QString redo_name() const { return stack_.redoText(); }
    int steps() const { return stack_.count(); }

    // Take back the latest step, or make the latest undone step again. Both
    // throw the store's failure and then leave the steps as they were; when
    // another program changed the same rows, the store's listeners are told
    // first, so every view shows what is there now.
    void undo();
    void redo();
    // Forgets every step: the file is about to be replaced.
    void clear();
    // The sentence a question adds when going on forgets the steps; empty
    // when there is nothing to forget.
    QString forget_notice() const;

signals:
    // A step was kept, undone or redone; `name` is its name.
    void performed(const QString& name);
    void undone(const QString& name);
    void redone(const QString& name);
    // Whether undo or redo is possible, or their names, changed.
    void changed();

private:
    void apply(const Changeset& changes, bool undo);

    Database& db_;
    const Localization& loc_;
    QUndoStack stack_;
};

}  // namespace lumiro
