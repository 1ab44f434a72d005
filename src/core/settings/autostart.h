#pragma once

#include <string>

// Starting the program when the user logs in, through the desktop's autostart
// folder (the XDG autostart convention that GNOME, KDE, Xfce and others read).
namespace lumiro {

// $XDG_CONFIG_HOME/autostart/lumiro.desktop; ~/.config/autostart/lumiro.desktop
// when XDG_CONFIG_HOME is unset, empty or not absolute. Throws Error when
// neither variable names a folder.
std::string autostart_path();

// The desktop entry that starts the program at exec_path in working_dir (the
// program keeps lumiro.db in its working folder). Both paths are written so
// that any character a path may hold reaches the program as it is. Throws
// InvalidValueError for a path that is not absolute (the session starts the
// entry from a folder of its own) or holds a control character (a newline
// would end the entry's line).
std::string autostart_entry(const std::string& exec_path, const std::string& working_dir);

// Writes the entry, replacing any earlier one in one step, or removes it.
// Doing what is already done is no failure. Throws Error saying what failed.
void set_autostart(bool on, const std::string& exec_path, const std::string& working_dir);

}  // namespace lumiro
