#pragma once

#include <ctime>

#include "core/base/clock.h"

namespace lumiro::testing {

// A local instant, as the program's clock would read it.
inline std::time_t local_instant(int year, int month, int day, int hour = 12, int minute = 0,
                                 int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// Pins the program's "now" for the life of the object.
class PinnedClock {
public:
    explicit PinnedClock(std::time_t instant) {
        clock::set_now_source([instant] { return instant; });
    }
    PinnedClock(int year, int month, int day) : PinnedClock(local_instant(year, month, day)) {}
    ~PinnedClock() { clock::set_now_source(nullptr); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
};

}  // namespace lumiro::testing
