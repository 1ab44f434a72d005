/*
 * The method's body is empty, so calling it changes nothing.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_test_summary_dialog() {}

}  // namespace lumiro
