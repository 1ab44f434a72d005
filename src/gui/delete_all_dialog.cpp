#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::delete_all_data() {}

}  // namespace lumiro
