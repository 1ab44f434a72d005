#pragma once

#include <optional>
#include <string>

namespace lumiro {

// Why the calendar file kept up to date may not be written at a path we did
// not choose in this run (one read from the settings file, which anyone who
// can write it may have edited).
enum class LiveFileRefusal {
    not_absolute,  // relative to whatever folder the program starts in
    no_folder,     // the folder it would be in is missing or no folder
    not_a_file,    // a folder, device, FIFO or socket
    link,          // a symbolic link: where it leads is not where the user chose
    not_calendar,  // an existing file that is no iCalendar file
    not_ics,       // a new file whose name does not end in .ics
    unreadable,    // cannot be looked at
};

// English, for the log.
const char* to_string(LiveFileRefusal refusal);

// Nothing when the path may be written as the live calendar file: an
// absolute path to a regular file that begins as an iCalendar file does
// (BEGIN:VCALENDAR), or to a new file ending in .ics in an existing folder.
// The file is looked at, never changed; a FIFO there cannot block the look.
std::optional<LiveFileRefusal> check_live_file_path(const std::string& path);

// The path to store for a file the user chose: absolute, with every link
// resolved to the file that was written, so the check above passes for it at
// the next start and the file stays where it was chosen whatever the working
// folder is.
std::string chosen_live_file_path(const std::string& path);

}  // namespace lumiro
