#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::on_search() {}
void LumiroApp::on_filter_change() {}

}  // namespace lumiro
