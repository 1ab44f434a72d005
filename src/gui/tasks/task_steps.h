#pragma once

#include <QString>
#include <optional>

#include "core/base/records.h"
#include "gui/common/dialog_context.h"

namespace lumiro {

// Complete, as the tasks view's button and the dashboard's double-click do
// it, kept as one step that can be undone: a task not done is completed, and
// a recurring one gets its next occurrence; one done already is dated again.
// Throws the store's failure.
CompletionOutcome complete_as_step(const DialogContext& context, const Task& task);

// What the user reads after completing or skipping: the next date, or why
// there is none, and whether the rule could be followed at all.
QString completion_message(const DialogContext& context, const CompletionOutcome& outcome);
// Nothing when the skip did nothing worth a word (a task that does not repeat).
std::optional<QString> skip_message(const DialogContext& context, const SkipOutcome& outcome);

}  // namespace lumiro
