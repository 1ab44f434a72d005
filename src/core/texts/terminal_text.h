#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumiro {

// A value from outside (a UID, a file name, a server's words) made safe to
// print on a terminal: control characters (C0, DEL, C1 also in its UTF-8
// form), the controls that reorder text (bidi) and bytes that are not UTF-8
// are written as escapes (\n, \x1b, \u202e), so nothing we print can move the
// cursor, retitle the window or hide what follows. Longer than `limit`
// characters, the value is cut there and ends in "…".
inline constexpr std::size_t kTerminalTextLimit = 200;
std::string terminal_text(std::string_view text, std::size_t limit = kTerminalTextLimit);

}  // namespace lumiro
