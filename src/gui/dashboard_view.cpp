/*
 * Defines show_dashboard with an empty body, so calling it draws nothing.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_dashboard(const std::optional<std::vector<Task>>&) {}

}  // namespace lumiro
