#pragma once

#include <QIcon>

namespace lumiro {

// The program's icon, drawn from the SVG compiled into the program at the
// sizes window managers ask for; the same SVG is installed for the desktop entry.
QIcon app_icon();

}  // namespace lumiro
