#pragma once

#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "gui/common/prompts.h"

namespace lumiro::testing {

// One prompt the program showed.
struct Shown {
    QString kind;  // "info", "warning", "error", "yes_no", "choose", "open_file", "save_file", "password"
    QString title;
    QString text{};
    FileDialogRequest request{};
    QStringList choices{};
    // For yes_no: the answer Enter gives.
    DefaultAnswer by_default = DefaultAnswer::no;
};

// Answers prompts from queues and records each one. A question or file
// dialog with no queued answer fails the test instead of blocking.
struct PromptScript {
    std::vector<Shown> shown;
    std::deque<bool> yes_no_answers;
    std::deque<std::optional<QString>> file_answers;
    // For choose: the index of the button pressed, -1 for a box closed.
    std::deque<int> choice_answers;
    // For ask_password: the password typed, none for a box cancelled.
    std::deque<std::optional<QString>> password_answers;

    int count(const QString& kind) const;
    const Shown* last(const QString& kind) const;
};

class ScriptedPrompts : public Prompts {
public:
    explicit ScriptedPrompts(std::shared_ptr<PromptScript> script) : script_(std::move(script)) {}

    void info(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text,
                    DefaultAnswer by_default = DefaultAnswer::no) override;
    int choose(const QString& title, const QString& text, const QStringList& choices) override;
    std::optional<QString> open_file(const FileDialogRequest& request) override;
    std::optional<QString> save_file(const FileDialogRequest& request) override;
    std::optional<QString> ask_password(const QString& title, const QString& text) override;

private:
    std::optional<QString> next_file(const QString& kind, const FileDialogRequest& request);
    std::shared_ptr<PromptScript> script_;
};

}  // namespace lumiro::testing
