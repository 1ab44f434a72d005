/*
 * Defines the template action with an empty body: calling it does nothing.
 */
#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::add_obligation_from_template(std::optional<std::int64_t>) {}

}  // namespace lumiro
