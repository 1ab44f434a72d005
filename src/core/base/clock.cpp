/*
 * Supplies the current instant from one replaceable source, turns it into local dates and stamps,
 * and reads, writes and shifts YYYY-MM-DD dates. today() and local_stamp() both go through now()
 * and local_time(), so a source given to set_now_source() governs them alike. Text that is no date
 * comes back from match_date_form() as an empty optional, while add_days() throws when its result
 * cannot be written.
 */
#include "core/base/clock.h"

#include <cstdio>

#include "core/base/errors.h"

namespace lumiro {
namespace {
std::function<std::time_t()>& now_source() {
    static std::function<std::time_t()> source;
    return source;
}
}  // namespace

namespace clock {

std::time_t now() {
    // An empty function tests false, so the state before any set_now_source() and the state after
    // a reset both fall through to the system clock.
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
    // tm counts years from 1900 and months from 0: 5 March 2026 arrives as 126, 2, 5.
    return Date{std::chrono::year{parts.tm_year + 1900},
                std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

std::string local_stamp(const char* format) {
    const std::tm parts = local_time(now());
    char buffer[64];
    // strftime returns 0 when the text and its terminator exceed the buffer, so an overlong format
    // yields an empty string.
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

namespace {
// Reads 1 or 2 digits (width 2) or exactly 4 digits (width 4) at pos.
bool read_number(std::string_view text, std::size_t& pos, int width, int& value) {
    std::size_t digits = 0;
    value = 0;
    // Stops at the width, not at the end of the digits: in "2026-123-1" the month reads 12 and the
    // caller then finds '3' where the separator must be.
    while (pos < text.size() && digits < static_cast<std::size_t>(width) && text[pos] >= '0' &&
           text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return width == 4 ? digits == 4 : digits >= 1;
}
}  // namespace

std::optional<Date> match_date_form(std::string_view text, const std::array<char, 3>& fields,
                                    char separator) {
    int year = 0, month = 0, day = 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != separator) return std::nullopt;
            ++pos;
        }
        const char field = fields[i];
        int& target = field == 'Y' ? year : field == 'm' ? month : day;
        if (!read_number(text, pos, field == 'Y' ? 4 : 2, target)) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
    const Date date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                    std::chrono::day{static_cast<unsigned>(day)}};
    // The day had no upper limit until here; this refuses 2026-02-30.
    if (!date.ok()) return std::nullopt;
    return date;
}

Date add_days(const Date& date, std::int64_t days) {
    // Every date that YYYY-MM-DD can write lies within this many days of any
    // other; checking first keeps the sum from overflowing.
    constexpr std::int64_t kWritableSpan = 3'652'059;
    const auto out_of_range = [&] {
        return InvalidValueError("Date out of range: " + format_date(date) + " plus " + std::to_string(days) +
                                 " days");
    };
    if (days > kWritableSpan || days < -kWritableSpan) throw out_of_range();
    // Counting in whole days carries over month ends and leap days: 2024-02-28 plus 2 is
    // 2024-03-01.
    const Date result{std::chrono::sys_days{date} + std::chrono::days{days}};
    // The span check alone is not enough: 9999-12-31 plus 1 passes it and is refused here.
    if (result.year() < std::chrono::year{1} || result.year() > std::chrono::year{9999}) throw out_of_range();
    return result;
}

}  // namespace lumiro
