/*
 * Gives the app's three task dialog methods empty bodies; calling them does nothing.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_new_task_dialog() {}
void LumiroApp::show_edit_task_dialog(std::int64_t) {}
void LumiroApp::show_task_dialog(const std::optional<Task>&) {}

}  // namespace lumiro
