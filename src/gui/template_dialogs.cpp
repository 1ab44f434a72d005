/*
 * Both methods return at once, using neither the id nor the callback.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_new_template_dialog(std::optional<std::int64_t>, std::function<void()>) {}
void LumiroApp::show_edit_template_dialog(std::int64_t, std::function<void()>) {}

}  // namespace lumiro
