#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Fails with an invalid-value failure when the result would fall outside
// the years 1 to 9999, which YYYY-MM-DD can write.
Date add_days(const Date& date, std::int64_t days);

// Reads a date written as three fields ('Y' four digits, 'm' and 'd' one or
// two digits) in the given order with one separator; the whole text must
// match and name a real day.
std::optional<Date> match_date_form(std::string_view text, const std::array<char, 3>& fields, char separator);

// Reads "%Y-%m-%d" with month and day of one or two digits.
inline std::optional<Date> read_iso_date(std::string_view text) {
    return match_date_form(text, {'Y', 'm', 'd'}, '-');
}

}  // namespace lumiro
