#pragma once

// The reminder a task carries to other programs: one VALARM of our own
// beside whatever alarms they keep, and the days before the due date any
// whole-day alarm of a to-do stands for. Only for the .cpp files that use libical.

#include <libical/ical.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumiro {

// Alarms read from one to-do; the rest are left where they are.
inline constexpr std::size_t kMaxAlarmsRead = 100;

// The UID of our alarm in the to-do of `task_uid`: the same in every copy
// (server, export, live file), so a reader shows one alarm, not two.
std::string own_alarm_uid(const std::string& task_uid);

// A VALARM of ours, `days` before DUE, added to `todo` (or before the day of an all-day event).
void add_own_alarm(icalcomponent* todo, const std::string& task_uid, std::int64_t days,
                   const std::string& title);

// Our alarm in `todo` made `days` before DUE (none removes it; without
// `add_missing` only one already there changes); every other alarm stays as it is.
void set_own_alarm(icalcomponent* todo, const std::string& task_uid, std::optional<std::int64_t> days,
                   const std::string& title, bool add_missing = true);

// The days before the due date the to-do's alarms remind: ours when it has
// one, else the earliest of the relative whole-day alarms others wrote.
// Times of day and fixed moments stand for no number of days.
std::optional<std::int64_t> alarm_days_of(icalcomponent* todo, const std::string& task_uid);

}  // namespace lumiro
