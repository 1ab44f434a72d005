/*
 * Completes a task as one named undo step, and turns the outcome of a completion or a skip into
 * the text the user reads. An outcome carries flags and perhaps a date but no words, so a caller
 * hands it on to the matching message function, which picks a single translation key.
 */
#include "gui/tasks/task_steps.h"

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

QString completion_message(const DialogContext& context, const CompletionOutcome& outcome) {
    // A known next date comes before the flags, so a rule that could not be read still gets its
    // date reported. Plain success is what remains when no reason applies.
    if (outcome.next_due) {
        return context.tq(
            outcome.unreadable_rule ? "msg_task_completed_rule_unreadable" : "msg_task_completed_next",
            {{"date", *outcome.next_due}});
    }
    if (outcome.unreadable_rule) return context.tq("msg_task_completed_rule_unknown");
    if (outcome.no_further_date) return context.tq("msg_series_no_further_date");
    if (outcome.series_ended) return context.tq("msg_series_ended");
    return context.tq("msg_task_completed_success");
}

std::optional<QString> skip_message(const DialogContext& context, const SkipOutcome& outcome) {
    // A date alone is not enough here: unless the task really moved, the reasons below are tested
    // instead.
    if (outcome.moved && outcome.next_due) {
        return context.tq(outcome.unreadable_rule ? "msg_skipped_rule_unreadable" : "msg_skipped",
                          {{"date", *outcome.next_due}});
    }
    if (outcome.unreadable_rule) return context.tq("msg_skip_rule_unknown");
    if (outcome.no_further_date) return context.tq("msg_skip_no_further_date");
    if (outcome.series_ended) return context.tq("msg_skip_series_ended");
    return std::nullopt;
}

}  // namespace lumiro
