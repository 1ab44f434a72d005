#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "gui/backups/backup_actions.h"
#include "gui/frame/frame_probe.h"
#include "gui/frame/lumiro_app.h"
#include "gui/tasks/tasks_view.h"
#include "support/scripted_prompts.h"

namespace lumiro::testing {

// A started application in the current working folder, with scripted
// prompts and a restart that is only counted. The start's backup check has
// ended and been reported when the constructor returns; `prepare` queues
// the answers to what the start may ask.
class AppHarness {
public:
    explicit AppHarness(const std::function<void(PromptScript&)>& prepare = nullptr)
        : script(std::make_shared<PromptScript>()) {
        if (prepare) prepare(*script);
        window = new QMainWindow();
        app = std::make_unique<LumiroApp>(window, std::make_unique<ScriptedPrompts>(script), [this] {
            ++restarts;
            return std::optional<std::string>{};
        });
        probe().backup_actions().wait_for_startup_backup();
    }
    ~AppHarness() {
        app.reset();
        delete window.data();
    }
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // The frame's insides, for what the tests read and check.
    FrameProbe probe() const { return FrameProbe(*app); }

    std::shared_ptr<PromptScript> script;
    int restarts = 0;
    QPointer<QMainWindow> window;
    std::unique_ptr<LumiroApp> app;
};

}  // namespace lumiro::testing
