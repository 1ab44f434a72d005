/*
 * Defines the category dialog action with an empty body: nothing opens.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_edit_categories_dialog() {}

}  // namespace lumiro
