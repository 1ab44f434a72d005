#pragma once

// A change of a synced task written into the server's own copy of it, so
// that what other programs keep there (their properties, parameters, alarms
// and time zones) survives our edits.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/records.h"

namespace lumiro {

// `synced` with only the properties we map that differ between it and
// `task`, and SEQUENCE, DTSTAMP and LAST-MODIFIED moved on. Nothing when
// `synced` cannot be read as one task; the task then goes whole, as
// task_calendar_text writes it. The task needs its category and person
// names, as get_task reads them. Our alarm follows the task's reminder days
// (removed without `reminders`); other programs' alarms stay as they are.
std::optional<std::string> patch_calendar_text(std::string_view synced, const Task& task,
                                               const std::string& uid, bool reminders = true);

}  // namespace lumiro
