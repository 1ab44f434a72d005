// Typed dates, and the arithmetic done on the dates that are accepted.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/store/database.h"

namespace {
void check(bool holds) {
    if (!holds) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The typed text, then optionally a 0xFE byte and eight bytes of a number of days to add.
    std::int64_t days = 1;
    if (size >= 9 && data[size - 9] == 0xFE) {
        std::memcpy(&days, data + size - 8, sizeof days);
        size -= 9;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<lumiro::Date> date;
    try {
        date = lumiro::Database::parse_date(std::string_view(text));
    } catch (const lumiro::InvalidValueError& failure) {
        check(std::string_view(failure.what()).rfind("Invalid date format: ", 0) == 0);
        return 0;
    }
    // Only empty text gives no date; anything accepted is a real day that
    // writes as YYYY-MM-DD and reads back the same.
    check(date.has_value() == !text.empty());
    if (!date) return 0;
    check(date->ok());
    const std::string written = lumiro::format_date(*date);
    check(written.size() == 10);
    check(lumiro::Database::parse_date(std::string_view(written)) == date);

    try {
        const lumiro::Date later = lumiro::add_days(*date, days);
        check(later.ok());
        check(static_cast<int>(later.year()) >= 1 && static_cast<int>(later.year()) <= 9999);
        check(lumiro::Database::parse_date(std::string_view(lumiro::format_date(later))) == later);
    } catch (const lumiro::InvalidValueError&) {
        // Beyond the years 1 to 9999.
    }
    for (const char* rule : {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"}) {
        try {
            const std::string next = lumiro::Database::_calculate_next_due_date(written, rule, days);
            check(next > written);
        } catch (const lumiro::InvalidValueError&) {
        }
    }
    return 0;
}
