#include "gui/task_steps.h"

#include <string>

namespace lumiro {

CompletionOutcome complete_as_step(const DialogContext& context, const Task& task) {
    const QString name = context.history.name("undo_task_completed", task.title);
    if (task.status.value_or("") == STATUS_DONE) {
        // The date is set again; the series had its next occurrence the first time.
        context.history.perform(name, [&] { context.db.set_task_status(task.id, std::string(STATUS_DONE)); });
        CompletionOutcome outcome;
        outcome.completed = true;
        return outcome;
    }
    return context.history.perform(name, [&] { return context.db.complete_task(task.id); });
}

}  // namespace lumiro
