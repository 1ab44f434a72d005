#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_settings() {}

}  // namespace lumiro
