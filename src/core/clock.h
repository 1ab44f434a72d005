#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

namespace lumiro {

using Date = std::chrono::year_month_day;

// The one source of "now" for the whole program. Calendar dates are those of
// the local calendar (the process's time zone, TZ honoured); tests pin the
// instant so that nothing depends on the hour a test runs at.
namespace clock {

std::time_t now();
// Replaces the source of the current instant; an empty function restores the
// system clock.
void set_now_source(std::function<std::time_t()> source);

std::tm local_time(std::time_t instant);
// Today's date in the local calendar.
Date today();
// The local time of now() formatted with strftime.
std::string local_stamp(const char* format);

}  // namespace clock

// "YYYY-MM-DD", zero-padded, as dates are stored.
std::string format_date(const Date& date);

}  // namespace lumiro
