/*
 * Stands in for the program's message boxes and dialogs in tests. Each prompt is first recorded in
 * the shared script, and those that need an answer then take the front one from the queue of their
 * type. Tests fill the queues beforehand and inspect the record afterwards through the same
 * script. An empty queue marks the test as failed but does not stop it, so a harmless answer is
 * still returned.
 */
#include "support/scripted_prompts.h"

#include <gtest/gtest.h>

namespace lumiro::testing {

int PromptScript::count(const QString& kind) const {
    int n = 0;
    for (const auto& prompt : shown) n += prompt.kind == kind ? 1 : 0;
    return n;
}

// Searches from the newest prompt back and returns null when none of that kind was shown. The
// pointer leads into the vector, so the next prompt shown may invalidate it.
const Shown* PromptScript::last(const QString& kind) const {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (it->kind == kind) return &*it;
    }
    return nullptr;
}

void ScriptedPrompts::info(const QString& title, const QString& text) {
    script_->shown.push_back({"info", title, text, {}});
}

void ScriptedPrompts::warning(const QString& title, const QString& text) {
    script_->shown.push_back({"warning", title, text, {}});
}

void ScriptedPrompts::error(const QString& title, const QString& text) {
    script_->shown.push_back({"error", title, text, {}});
}

bool ScriptedPrompts::ask_yes_no(const QString& title, const QString& text, DefaultAnswer by_default) {
    // The default answer is only recorded for the test to check; it never replaces a missing one.
    script_->shown.push_back({"yes_no", title, text, {}, {}, by_default});
    if (script_->yes_no_answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const bool answer = script_->yes_no_answers.front();
    script_->yes_no_answers.pop_front();
    return answer;
}

int ScriptedPrompts::choose(const QString& title, const QString& text, const QStringList& choices) {
    script_->shown.push_back({"choose", title, text, {}});
    script_->shown.back().choices = choices;
    if (script_->choice_answers.empty()) {
        ADD_FAILURE() << "unexpected choice: " << text.toStdString();
        // The same value as a closed box, so the caller takes its cancel path.
        return -1;
    }
    const int answer = script_->choice_answers.front();
    script_->choice_answers.pop_front();
    return answer;
}

// Opening and saving share one queue, so answers must be queued in the order the dialogs appear,
// whichever kind they are. A queued empty optional is passed on without failing the test.
std::optional<QString> ScriptedPrompts::next_file(const QString& kind, const FileDialogRequest& request) {
    script_->shown.push_back({kind, request.title, {}, request});
    if (script_->file_answers.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << request.title.toStdString();
        return std::nullopt;
    }
    const std::optional<QString> answer = script_->file_answers.front();
    script_->file_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPrompts::open_file(const FileDialogRequest& request) {
    return next_file("open_file", request);
}

std::optional<QString> ScriptedPrompts::save_file(const FileDialogRequest& request) {
    return next_file("save_file", request);
}

std::optional<QString> ScriptedPrompts::ask_password(const QString& title, const QString& text) {
    script_->shown.push_back({"password", title, text, {}});
    if (script_->password_answers.empty()) {
        ADD_FAILURE() << "unexpected password question: " << text.toStdString();
        return std::nullopt;
    }
    const std::optional<QString> answer = script_->password_answers.front();
    script_->password_answers.pop_front();
    return answer;
}

}  // namespace lumiro::testing
