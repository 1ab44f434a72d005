/*
 * Supplies the current instant and the local date and time texts drawn from it. today and
 * local_stamp both pass now through local_time, so a source given to set_now_source moves them
 * together; without one, now reads the system clock.
 */
#include "core/clock.h"

#include <cstdio>

namespace lumiro {
namespace {
std::function<std::time_t()>& now_source() {
    static std::function<std::time_t()> source;
    return source;
}
}  // namespace

namespace clock {

std::time_t now() {
    const auto& source = now_source();
    return source ? source() : std::time(nullptr);
}

void set_now_source(std::function<std::time_t()> source) {
    now_source() = std::move(source);
}

std::tm local_time(std::time_t instant) {
    // localtime_r does not promise to re-read TZ; tzset makes a changed zone count.
    tzset();
    std::tm parts{};
    localtime_r(&instant, &parts);
    return parts;
}

Date today() {
    const std::tm parts = local_time(now());
    // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    return Date{std::chrono::year{parts.tm_year + 1900},
                std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

std::string local_stamp(const char* format) {
    const std::tm parts = local_time(now());
    char buffer[64];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

}  // namespace clock

std::string format_date(const Date& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

}  // namespace lumiro
