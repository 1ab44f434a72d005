#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "gui/lumiro_app.h"
#include "support/scripted_prompts.h"

namespace lumiro::testing {

// A started application in the current working folder, with scripted
// prompts and a restart that is only counted.
class AppHarness {
public:
    AppHarness() : script(std::make_shared<PromptScript>()) {
        window = new QMainWindow();
        app = std::make_unique<LumiroApp>(window, std::make_unique<ScriptedPrompts>(script), [this] {
            ++restarts;
            return std::optional<std::string>{};
        });
    }
    ~AppHarness() {
        app.reset();
        delete window.data();
    }
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    std::shared_ptr<PromptScript> script;
    int restarts = 0;
    QPointer<QMainWindow> window;
    std::unique_ptr<LumiroApp> app;
};

}  // namespace lumiro::testing
