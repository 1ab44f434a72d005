#include "gui/common/undo_history.h"

#include <QUndoCommand>

namespace lumiro {
namespace {

constexpr qsizetype kLongestTitle = 40;

// One kept step. The stack only moves its index: the store work is done by
// UndoHistory before, so a refused undo never leaves the index past the data.
class StoreStep final : public QUndoCommand {
public:
    StoreStep(const QString& name, Changeset changes) : QUndoCommand(name), changes_(std::move(changes)) {}
    void undo() override {}
    void redo() override {}
    const Changeset& changes() const { return changes_; }

private:
    Changeset changes_;
};

const StoreStep& step_at(const QUndoStack& stack, int index) {
    return static_cast<const StoreStep&>(*stack.command(index));
}

}  // namespace

UndoHistory::UndoHistory(Database& db, const Localization& loc, QObject* parent)
    : QObject(parent), db_(db), loc_(loc) {
    connect(&stack_, &QUndoStack::indexChanged, this, &UndoHistory::changed);
    connect(&stack_, &QUndoStack::cleanChanged, this, &UndoHistory::changed);
}

UndoHistory::~UndoHistory() = default;

QString UndoHistory::name(std::string_view key, std::string_view title) const {
    QString shown = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).simplified();
    if (shown.size() > kLongestTitle) shown = shown.left(kLongestTitle - 1).trimmed() + QChar(0x2026);
    return QString::fromStdString(loc_.t(key, {{"title", shown.toStdString()}}));
}

void UndoHistory::keep(const QString& name, Database::Recorded recorded) {
    if (!recorded.changes.empty()) {
        // push() calls redo(), which has nothing to do: the action did the work.
        stack_.push(new StoreStep(name, std::move(recorded.changes)));
        emit performed(name);
    }
    if (recorded.failure) std::rethrow_exception(recorded.failure);
}

void UndoHistory::apply(const Changeset& changes, bool undo) {
    try {
        if (undo) {
            db_.undo(changes);
        } else {
            db_.redo(changes);
        }
    } catch (const ChangedElsewhereError&) {
        // The refusal wrote nothing, but it found what another program wrote:
        // the views read again, as after a write of ours, so they show it.
        emit db_.events().changed(kAllData);
        throw;
    }
}

void UndoHistory::undo() {
    if (!stack_.canUndo()) return;
    const StoreStep& step = step_at(stack_, stack_.index() - 1);
    apply(step.changes(), true);
    const QString step_name = step.text();
    stack_.undo();
    emit undone(step_name);
}

void UndoHistory::redo() {
    if (!stack_.canRedo()) return;
    const StoreStep& step = step_at(stack_, stack_.index());
    apply(step.changes(), false);
    const QString step_name = step.text();
    stack_.redo();
    emit redone(step_name);
}

void UndoHistory::clear() {
    if (stack_.count() == 0) return;
    stack_.clear();
    emit changed();
}

QString UndoHistory::forget_notice() const {
    if (stack_.count() == 0) return {};
    return QString::fromStdString(loc_.t("undo_forget_notice"));
}

}  // namespace lumiro
