#pragma once

#include "core/records.h"
#include "gui/dialog_context.h"

namespace lumiro {

// Complete, as the tasks view's button and the dashboard's double-click do
// it, kept as one step that can be undone: a task not done is completed, and
// a recurring one gets its next occurrence; one done already is dated again.
// Throws the store's failure.
CompletionOutcome complete_as_step(const DialogContext& context, const Task& task);

}  // namespace lumiro
