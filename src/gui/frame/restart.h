#pragma once

#include <optional>
#include <string>

namespace lumiro {

// Keeps the command line as the program was started, before the toolkit
// removes its own options from it.
void remember_command_line(int argc, char** argv);

// Replaces the running process by a fresh start of the same executable with
// the same arguments. Returns only when that failed, with the system's reason.
std::optional<std::string> restart_process();

}  // namespace lumiro
