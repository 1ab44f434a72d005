/*
 * Opens the main window's dialogs and runs two actions that add data: a task made from a template,
 * and demo data. Where a dialog needs records from the store, they are read first, so a failed
 * read shows an error and no dialog is created. Dialogs are parented to the root window and report
 * back through signals, which lead to a redraw of the view current at that moment. The two adding
 * actions report results and failures through prompts() and then bring the view up to date
 * themselves.
 */
#include <QApplication>
#include <QMainWindow>
#include <QScopeGuard>

#include "core/demo_data_generator.h"
#include "gui/backup_actions.h"
#include "gui/categories_dialog.h"
#include "gui/delete_all_dialog.h"
#include "gui/lumiro_app.h"
#include "gui/performance_dialog.h"
#include "gui/task_dialog.h"
#include "gui/template_dialogs.h"
#include "gui/test_summary_dialog.h"

// The frame opens the dialogs and decides what to redraw when one reports a
// change; no dialog knows which view is shown.
namespace lumiro {

// Settings is redrawn after either kind of save, other views only when edited is true. With the
// calendar shown and edited false, for instance, nothing is redrawn.
void LumiroApp::redraw_after_template_saved(bool edited) {
    if (current_view == View::settings) {
        show_settings();
    } else if (edited) {
        show_view(current_view);
    }
}

void LumiroApp::show_new_task_dialog() {
    show_task_dialog(std::nullopt);
}

void LumiroApp::show_edit_task_dialog(std::int64_t task_id) {
    std::optional<Task> task;
    try {
        task = db->get_task(task_id);
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    // An empty result is not an error here: without a task no dialog opens. It must not be passed
    // on, because show_task_dialog takes an empty optional as a request for a new task.
    if (task) show_task_dialog(task);
}

void LumiroApp::show_task_dialog(const std::optional<Task>& task) {
    const DialogContext context = dialog_context();
    auto choices = read_dialog_choices(context);
    // Without the category and people lists the dialog cannot be built, so the request ends here.
    if (!choices) return;
    auto* dialog = new TaskDialog(context, task, std::move(choices->categories), std::move(choices->people),
                                  root.data());
    connect(dialog, &TaskDialog::template_saved, this, &LumiroApp::redraw_after_template_saved);
    dialog->show();
}

void LumiroApp::show_template_dialog(std::optional<TaskTemplate> edited,
                                     std::optional<std::int64_t> category_id,
                                     std::function<void()> on_saved) {
    auto* dialog = TemplateDialog::open(dialog_context(), std::move(edited), category_id, root.data());
    // open() may return null, and connecting to a null sender would achieve nothing, so both
    // connections are skipped.
    if (!dialog) return;
    // The caller's own refresh runs before the frame redraws.
    if (on_saved)
        connect(dialog, &TemplateDialog::saved, this, [on_saved = std::move(on_saved)] { on_saved(); });
    // Qt calls slots on the same thread in the order they were connected, so this connection has
    // to stay below the one for on_saved.
    connect(dialog, &TemplateDialog::saved, this, &LumiroApp::redraw_after_template_saved);
}

void LumiroApp::show_new_template_dialog(std::optional<std::int64_t> category_id,
                                         std::function<void()> on_saved) {
    show_template_dialog(std::nullopt, category_id, std::move(on_saved));
}

void LumiroApp::show_edit_template_dialog(std::int64_t template_id, std::function<void()> on_saved) {
    std::optional<TaskTemplate> edited;
    try {
        // Templates are searched by id in the full list. The match is moved out, and the loop
        // stops at once, so the moved-from element is not looked at again.
        for (TaskTemplate& candidate : db->get_templates()) {
            if (candidate.id == template_id) {
                edited = std::move(candidate);
                break;
            }
        }
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    // An id that matches no template opens nothing and shows no message. The category is left
    // empty because the template itself is handed over.
    if (edited) show_template_dialog(std::move(edited), std::nullopt, std::move(on_saved));
}

void LumiroApp::show_edit_categories_dialog() {
    std::vector<Category> categories;
    try {
        categories = db->get_categories();
    } catch (const std::exception& failure) {
        show_store_error(failure);
        return;
    }
    auto* dialog = new CategoriesDialog(dialog_context(), std::move(categories), root.data());
    dialog->show();
}

void LumiroApp::delete_all_data() {
    auto* dialog = new DeleteAllDialog(dialog_context(), *backup_actions, root.data());
    // The lambda reads current_view when the signal arrives, not when the dialog opens, so the
    // view redrawn is the one then on screen.
    connect(dialog, &DeleteAllDialog::data_deleted, this, [this] { show_view(current_view); });
    dialog->show();
}

void LumiroApp::run_performance_tests() {
    // The stress test takes backups of its own; the start's must be done with the folder first.
    backup_actions->wait_for_startup_backup();
    auto* dialog = new PerformanceDialog(dialog_context(), logger, root.data());
    dialog->show();
}

void LumiroApp::show_test_summary_dialog() {
    auto* dialog = new TestSummaryDialog(dialog_context(), root.data());
    dialog->show();
    dialog->load();
}

void LumiroApp::add_obligation_from_template(std::optional<std::int64_t> template_id) {
    // A missing id and an id of 0 are both refused before the store is read.
    if (!template_id || *template_id == 0) {
        prompts().error(tq("msg_error"), QStringLiteral("Nevažeći ID template-a!"));
        return;
    }
    std::optional<TaskTemplate> found;
    try {
        for (TaskTemplate& item : db->get_templates()) {
            if (item.id == *template_id) found = std::move(item);
        }
    } catch (const std::exception& failure) {
        prompts().error(tq("msg_error"), tq("msg_error_adding_obligation", {{"error", failure.what()}}));
        return;
    }
    // No template with this id: the method ends without a prompt and without creating a task.
    if (!found) return;
    try {
        // The due date is today plus the template's default number of days. A value of 7 gives the
        // same weekday next week; a template without a value counts as 0 and is due today.
        const std::string due =
            format_date(add_days(clock::today(), found->default_days_before_reminder.value_or(0)));
        db->create_task_from_template(found->id, due);
        prompts().info(tq("msg_success"), tq("msg_obligation_added_success", {{"title", found->title}}));
        // The tasks view fills its list a moment after it is shown; the new
        // task is listed at once.
        if (current_view != View::tasks) show_view(View::tasks);
        // If the tasks view was already shown, this refresh is all that happens, and the view is
        // not rebuilt.
        refresh_tasks_table();
    } catch (const std::exception& failure) {
        prompts().error(tq("msg_error"), tq("msg_error_adding_obligation", {{"error", failure.what()}}));
    }
}

void LumiroApp::generate_demo_data() {
    if (!prompts().ask_yes_no(QStringLiteral("Potvrda"),
                              QStringLiteral("Ovo će dodati demo podatke u bazu. Nastaviti?"))) {
        return;
    }
    try {
        std::map<std::string, std::int64_t> counts;
        {
            // Thousands of rows take a moment; the pointer says so meanwhile.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The guard restores the pointer when the inner block ends, also when the generator
            // throws. The block closes before the result prompt, so neither that prompt nor the
            // error prompt appears under the wait cursor.
            const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            DemoDataGenerator generator(db->db_path);
            counts = generator.generate_all();
        }
        // Looking up a key the generator did not report inserts it with 0, so the prompt shows 0
        // for it. This is also why counts cannot be const.
        const auto count = [&](const char* key) { return QString::number(counts[key]); };
        prompts().info(QStringLiteral("Uspeh"), QStringLiteral("Demo podaci generisani:\n") +
                                                    QStringLiteral("  People: ") + count("people") +
                                                    QStringLiteral("\n  Categories: ") + count("categories") +
                                                    QStringLiteral("\n  Templates: ") + count("templates") +
                                                    QStringLiteral("\n  Tasks: ") + count("tasks") +
                                                    QStringLiteral("\n\nOsvežite prikaz da vidite podatke."));
        // The generator writes through a store of its own, which this window does not hear.
        show_view(current_view);
    } catch (const std::exception& failure) {
        prompts().error(QStringLiteral("Greška"), QStringLiteral("Greška pri generisanju demo podataka:\n") +
                                                      QString::fromUtf8(failure.what()));
    }
}

}  // namespace lumiro
