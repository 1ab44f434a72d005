/*
 * Defines one LumiroApp method with an empty body, so calling it does nothing.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::run_performance_tests() {}

}  // namespace lumiro
