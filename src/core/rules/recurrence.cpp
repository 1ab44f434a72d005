#include "core/rules/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/base/errors.h"
#include "core/base/task_values.h"
#include "core/texts/localization.h"

namespace lumiro {
namespace {

Date last_day_clamped(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day_last last{std::chrono::year{year} / std::chrono::month{month} /
                                                std::chrono::last};
    const unsigned last_day = static_cast<unsigned>(last.day());
    return Date{std::chrono::year{year}, std::chrono::month{month},
                std::chrono::day{std::min(day, last_day)}};
}

// A detail is a handful of parts and its EXDATE days; anything longer is not one we wrote.
constexpr std::size_t kMaxDetailText = 1024 + 9 * kMaxExcludedDates;
// More occurrences than a daily obligation has in two centuries.
constexpr std::int64_t kMaxCount = 100000;
// libical refuses to iterate past this year.
constexpr int kLastIterableYear = 2582;
// A rule whose days exist finds its next one within a few steps (the start,
// a weekend or two moved back onto it); the bound only stops rules that keep
// producing days the shift moves back to where the series stands.
constexpr int kMaxSteps = 1000;

constexpr std::array<std::string_view, 7> kWeekdayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// libical's default makes a malformed rule abort the process in some builds;
// a stored text must only ever be refused.
void quiet_libical() {
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// A whole text of 1..max_digits digits, with a sign when signed_ is true.
bool read_number(std::string_view text, bool signed_, std::size_t max_digits, std::int64_t& value) {
    bool negative = false;
    if (signed_ && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    return true;
}

bool in_range(std::int64_t value, std::int64_t limit) {
    return value != 0 && value >= -limit && value <= limit;
}

template <typename T>
bool push_unique(std::vector<T>& values, const T& value) {
    if (std::find(values.begin(), values.end(), value) != values.end()) return false;
    values.push_back(value);
    return true;
}

std::optional<Date> read_compact_date(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    std::int64_t year = 0, month = 0, day = 0;
    if (!read_number(text.substr(0, 4), false, 4, year) || !read_number(text.substr(4, 2), false, 2, month) ||
        !read_number(text.substr(6, 2), false, 2, day))
        return std::nullopt;
    const Date date{std::chrono::year{static_cast<int>(year)},
                    std::chrono::month{static_cast<unsigned>(month)},
                    std::chrono::day{static_cast<unsigned>(day)}};
    if (year < 1 || !date.ok()) return std::nullopt;
    return date;
}

std::string compact_date(const Date& date) {
    std::string text = format_date(date);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

std::string join_numbers(const std::vector<int>& values) {
    std::string out;
    for (int value : values) {
        if (!out.empty()) out += ',';
        out += std::to_string(value);
    }
    return out;
}

// The parts that choose the days, in their fixed order.
std::string day_parts(const RuleDetail& detail) {
    std::string out;
    const auto add = [&](std::string_view name, const std::string& value) {
        if (!out.empty()) out += ';';
        out += name;
        out += '=';
        out += value;
    };
    if (!detail.months.empty()) add("BYMONTH", join_numbers(detail.months));
    if (!detail.month_days.empty()) add("BYMONTHDAY", join_numbers(detail.month_days));
    if (!detail.weekdays.empty()) {
        std::string days;
        for (const auto& [ordinal, weekday] : detail.weekdays) {
            if (!days.empty()) days += ',';
            if (ordinal != 0) days += std::to_string(ordinal);
            if (weekday >= 1 && weekday <= 7) days += kWeekdayCodes[static_cast<std::size_t>(weekday - 1)];
        }
        add("BYDAY", days);
    }
    if (!detail.set_positions.empty()) add("BYSETPOS", join_numbers(detail.set_positions));
    return out;
}

// The iCalendar parts of the detail: the days, then COUNT and UNTIL.
std::string rrule_parts(const RuleDetail& detail) {
    std::string out = day_parts(detail);
    const auto add = [&](std::string_view name, const std::string& value) {
        if (!out.empty()) out += ';';
        out += name;
        out += '=';
        out += value;
    };
    if (detail.count) add("COUNT", std::to_string(*detail.count));
    if (detail.until) add("UNTIL", compact_date(*detail.until));
    return out;
}

std::optional<icalrecurrencetype> read_with_libical(const std::string& text) {
    quiet_libical();
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    icalerrno = ICAL_NO_ERROR;
    if (rule.freq == ICAL_NO_RECURRENCE) return std::nullopt;
    return rule;
}

bool is_known_frequency(std::string_view freq) {
    return freq == RULE_DAILY || freq == RULE_WEEKLY || freq == RULE_MONTHLY || freq == RULE_YEARLY;
}

icaltimetype to_ical(const Date& date) {
    icaltimetype time = icaltime_null_time();
    time.year = static_cast<int>(date.year());
    time.month = static_cast<int>(static_cast<unsigned>(date.month()));
    time.day = static_cast<int>(static_cast<unsigned>(date.day()));
    time.is_date = 1;
    return time;
}

Date shifted(const Date& date, WeekendShift shift) {
    if (shift == WeekendShift::none) return date;
    const std::chrono::weekday weekday{std::chrono::sys_days{date}};
    const bool next = shift == WeekendShift::next;
    if (weekday == std::chrono::Saturday) return add_days(date, next ? 2 : -1);
    if (weekday == std::chrono::Sunday) return add_days(date, next ? 1 : -2);
    return date;
}

struct Found {
    std::optional<Date> occurrence;
    bool unusable = false;
    bool never = false;
};

// The most days one period of the rule can hold for BYSETPOS to pick from.
std::size_t days_per_period(std::string_view freq, const RuleDetail& detail) {
    std::size_t days = 0;
    if (freq == RULE_DAILY) return 1;
    const std::size_t months = freq != RULE_YEARLY ? 1 : detail.months.empty() ? 12 : detail.months.size();
    if (!detail.month_days.empty()) return detail.month_days.size() * months;
    const std::size_t per_weekday = freq == RULE_WEEKLY ? 1 : freq == RULE_MONTHLY ? 5 : 53;
    for (const auto& [ordinal, weekday] : detail.weekdays) days += ordinal != 0 ? 1 : per_weekday;
    return days;
}

// libical follows BYSETPOS for monthly and yearly rules only: a daily or
// weekly one would yield every day the other parts give. A period of a day
// or a week holds its days in a known order (weeks start on Monday), so the
// positions are resolved here into the weekdays they pick; none picked means
// the rule never occurs.
std::optional<RuleDetail> resolved_positions(std::string_view freq, const RuleDetail& detail) {
    if (detail.set_positions.empty() || (freq != RULE_DAILY && freq != RULE_WEEKLY)) return detail;
    RuleDetail resolved = detail;
    resolved.set_positions.clear();
    if (freq == RULE_DAILY) {
        const bool first_or_last = std::any_of(detail.set_positions.begin(), detail.set_positions.end(),
                                               [](int position) { return position == 1 || position == -1; });
        if (!first_or_last) return std::nullopt;
        return resolved;
    }
    std::vector<std::pair<int, int>> week = detail.weekdays;
    std::sort(week.begin(), week.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    resolved.weekdays.clear();
    const auto size = static_cast<int>(week.size());
    for (const int position : detail.set_positions) {
        const int index = position > 0 ? position - 1 : size + position;
        if (index >= 0 && index < size) push_unique(resolved.weekdays, week[static_cast<std::size_t>(index)]);
    }
    if (resolved.weekdays.empty()) return std::nullopt;
    return resolved;
}

// The first occurrence (as the rule has it, before any shift) that `accept`
// takes, iterating from DTSTART = start. COUNT and UNTIL are left to the caller.
template <typename Accept>
Found find_occurrence(const Date& start, std::string_view freq, std::int64_t interval,
                      const RuleDetail& detail, Accept accept) {
    Found found;
    if (!is_known_frequency(freq)) {
        found.unusable = true;
        return found;
    }
    // An ordinal picks the nth such weekday of a month or a year; a week or a
    // day has no nth Tuesday, and libical answers such a rule with days that
    // are not even Tuesdays.
    if ((freq == RULE_DAILY || freq == RULE_WEEKLY) &&
        std::any_of(detail.weekdays.begin(), detail.weekdays.end(),
                    [](const auto& day) { return day.first != 0; })) {
        found.unusable = true;
        return found;
    }
    // A week has no 3rd of a month; RFC 5545 forbids the pair and libical refuses it.
    if (freq == RULE_WEEKLY && !detail.month_days.empty()) {
        found.unusable = true;
        return found;
    }
    // Checked before libical, which takes a second or more to give up on such a rule.
    const std::size_t most = days_per_period(freq, detail);
    if (!detail.set_positions.empty() &&
        std::none_of(detail.set_positions.begin(), detail.set_positions.end(),
                     [&](int position) { return static_cast<std::size_t>(std::abs(position)) <= most; })) {
        found.never = true;
        return found;
    }
    const std::optional<RuleDetail> iterated = resolved_positions(freq, detail);
    if (!iterated) {
        found.never = true;
        return found;
    }
    const std::int64_t step = std::max<std::int64_t>(interval, 1);
    // libical keeps the interval in a short and stops at its last year: both
    // leave no date, which the store reports as out of range.
    if (step > SHRT_MAX || static_cast<int>(start.year()) > kLastIterableYear) return found;

    std::string text = "FREQ=" + std::string(freq) + ";INTERVAL=" + std::to_string(step);
    const std::string days = day_parts(*iterated);
    if (!days.empty()) text += ";" + days;
    const std::optional<icalrecurrencetype> rule = read_with_libical(text);
    if (!rule) {
        found.unusable = true;
        return found;
    }
    icalrecur_iterator* iterator = icalrecur_iterator_new(*rule, to_ical(start));
    icalerrno = ICAL_NO_ERROR;
    if (!iterator) {
        // The pairs libical refuses are caught above: within its years, this
        // is a rule whose days never meet (the 31st that is a second Monday).
        found.never = true;
        return found;
    }
    // Each day an EXDATE leaves out costs one more step.
    const std::size_t most_steps = kMaxSteps + detail.excluded.size();
    for (std::size_t steps = 0; steps < most_steps; ++steps) {
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) break;
        const Date date{std::chrono::year{next.year}, std::chrono::month{static_cast<unsigned>(next.month)},
                        std::chrono::day{static_cast<unsigned>(next.day)}};
        // libical counts leap days by the Julian calendar before 1583.
        if (!date.ok()) break;
        if (accept(date)) {
            found.occurrence = date;
            break;
        }
    }
    icalrecur_iterator_free(iterator);
    return found;
}

// A series with UNTIL whose iteration ran out ended: libical stops only at
// its last year, after the UNTIL day.
bool ended_by_until(const RuleDetail& detail) {
    return detail.until && static_cast<int>(detail.until->year()) <= kLastIterableYear;
}

}  // namespace

std::string next_due_date(const std::optional<std::string>& current_due_date, std::string_view rule,
                          std::int64_t interval) {
    std::optional<Date> parsed;
    if (current_due_date) parsed = read_iso_date(*current_due_date);
    const Date base = parsed ? *parsed : clock::today();
    // An interval below 1 would put the next occurrence on or before this one.
    const std::int64_t step = std::max<std::int64_t>(interval, 1);
    // Beyond the year 9999 a date cannot be written as YYYY-MM-DD.
    constexpr std::int64_t kMaxYears = 10000;
    const auto out_of_range = [] { return DateOutOfRangeError(); };

    const int year = static_cast<int>(base.year());
    const unsigned month = static_cast<unsigned>(base.month());
    const unsigned day = static_cast<unsigned>(base.day());
    Date next;
    if (rule == RULE_MONTHLY) {
        if (step > kMaxYears * 12) throw out_of_range();
        const std::int64_t months = static_cast<std::int64_t>(month - 1) + step;
        const std::int64_t target_year = year + months / 12;
        if (target_year > 9999) throw out_of_range();
        next = last_day_clamped(static_cast<int>(target_year), static_cast<unsigned>(months % 12 + 1), day);
    } else if (rule == RULE_YEARLY) {
        if (step > kMaxYears || year + step > 9999) throw out_of_range();
        next = last_day_clamped(static_cast<int>(year + step), month, day);
    } else {
        const std::int64_t factor = rule == RULE_DAILY ? 1 : rule == RULE_WEEKLY ? 7 : 30;
        if (step > kMaxYears * 366 / factor) throw out_of_range();
        try {
            next = add_days(base, step * factor);
        } catch (const InvalidValueError&) {
            throw out_of_range();
        }
    }
    return format_date(next);
}

std::optional<RuleDetail> parse_rule_detail(std::string_view text) {
    if (text.size() > kMaxDetailText) return std::nullopt;
    RuleDetail detail;
    if (text.empty()) return detail;
    constexpr std::string_view kServerRule = "X-SERVER-RULE=";
    if (to_upper(text.substr(0, kServerRule.size())) == kServerRule) {
        const std::string_view rule = text.substr(kServerRule.size());
        if (rule.empty() || rule.size() > kMaxServerRuleBytes ||
            std::any_of(rule.begin(), rule.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            return std::nullopt;
        detail.server_rule = std::string(rule);
        return detail;
    }
    const std::string upper = to_upper(text);
    std::vector<std::string_view> seen;
    for (std::string_view part : split(upper, ';')) {
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = part.substr(0, equals);
        const std::string_view value = part.substr(equals + 1);
        if (value.empty() || !push_unique(seen, name)) return std::nullopt;
        std::int64_t number = 0;
        if (name == "BYMONTH") {
            for (std::string_view item : split(value, ',')) {
                if (!read_number(item, false, 2, number) || number < 1 || number > 12 ||
                    !push_unique(detail.months, static_cast<int>(number)))
                    return std::nullopt;
            }
        } else if (name == "BYMONTHDAY") {
            for (std::string_view item : split(value, ',')) {
                if (!read_number(item, true, 2, number) || !in_range(number, 31) ||
                    !push_unique(detail.month_days, static_cast<int>(number)))
                    return std::nullopt;
            }
        } else if (name == "BYDAY") {
            for (std::string_view item : split(value, ',')) {
                if (item.size() < 2) return std::nullopt;
                const std::string_view code = item.substr(item.size() - 2);
                const auto weekday = std::find(kWeekdayCodes.begin(), kWeekdayCodes.end(), code);
                if (weekday == kWeekdayCodes.end()) return std::nullopt;
                const std::string_view ordinal = item.substr(0, item.size() - 2);
                number = 0;
                if (!ordinal.empty() && (!read_number(ordinal, true, 2, number) || !in_range(number, 53)))
                    return std::nullopt;
                const std::pair<int, int> day{static_cast<int>(number),
                                              static_cast<int>(weekday - kWeekdayCodes.begin()) + 1};
                if (!push_unique(detail.weekdays, day)) return std::nullopt;
            }
        } else if (name == "BYSETPOS") {
            for (std::string_view item : split(value, ',')) {
                if (!read_number(item, true, 3, number) || !in_range(number, 366) ||
                    !push_unique(detail.set_positions, static_cast<int>(number)))
                    return std::nullopt;
            }
        } else if (name == "COUNT") {
            if (!read_number(value, false, 6, number) || number < 1 || number > kMaxCount)
                return std::nullopt;
            detail.count = number;
        } else if (name == "UNTIL") {
            detail.until = read_compact_date(value);
            if (!detail.until) return std::nullopt;
        } else if (name == "EXDATE") {
            for (std::string_view item : split(value, ',')) {
                const std::optional<Date> date = read_compact_date(item);
                if (!date || detail.excluded.size() >= kMaxExcludedDates ||
                    !push_unique(detail.excluded, *date))
                    return std::nullopt;
            }
            std::sort(detail.excluded.begin(), detail.excluded.end());
        } else if (name == "X-SHIFT") {
            if (value == "NEXT") {
                detail.shift = WeekendShift::next;
            } else if (value == "PREVIOUS") {
                detail.shift = WeekendShift::previous;
            } else {
                return std::nullopt;
            }
        } else {
            // FREQ and INTERVAL belong to the task's own columns; other parts we do not offer.
            return std::nullopt;
        }
    }
    // BYSETPOS picks among the days other parts give; COUNT and UNTIL may not
    // both end one series.
    if (!detail.set_positions.empty() && detail.month_days.empty() && detail.weekdays.empty())
        return std::nullopt;
    if (detail.count && detail.until) return std::nullopt;
    // What we accept, other calendar programs must read too.
    const std::string parts = rrule_parts(detail);
    if (!parts.empty() && !read_with_libical("FREQ=MONTHLY;" + parts)) return std::nullopt;
    return detail;
}

std::string format_rule_detail(const RuleDetail& detail) {
    if (!detail.server_rule.empty()) return "X-SERVER-RULE=" + detail.server_rule;
    std::string out = rrule_parts(detail);
    if (!detail.excluded.empty()) {
        std::vector<Date> days = detail.excluded;
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        if (!out.empty()) out += ';';
        out += "EXDATE=";
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (i > 0) out += ',';
            out += compact_date(days[i]);
        }
    }
    if (detail.shift != WeekendShift::none) {
        if (!out.empty()) out += ';';
        out += detail.shift == WeekendShift::next ? "X-SHIFT=NEXT" : "X-SHIFT=PREVIOUS";
    }
    return out;
}

std::string rrule_text(std::string_view freq, std::int64_t interval, const RuleDetail& detail,
                       const std::optional<Date>& start) {
    std::string text =
        "FREQ=" + std::string(freq) + ";INTERVAL=" + std::to_string(std::max<std::int64_t>(interval, 1));
    // libical, and so the store, takes a yearly month day in the month of
    // DTSTART; RFC 5545 readers take it in every month. A yearly weekday
    // (the 2nd Tuesday) both read in the whole year, so it stays as it is.
    RuleDetail written = detail;
    if (start && freq == RULE_YEARLY && written.months.empty() && !written.month_days.empty())
        written.months = {static_cast<int>(static_cast<unsigned>(start->month()))};
    const std::string parts = rrule_parts(written);
    if (!parts.empty()) text += ";" + parts;
    return text;
}

NextOccurrence next_occurrence(const Date& current, std::string_view freq, std::int64_t interval,
                               const RuleDetail& detail) {
    NextOccurrence next;
    // COUNT counts this occurrence too: the last one has no successor.
    if (detail.count && *detail.count <= 1) {
        next.series_ended = true;
        return next;
    }
    // DTSTART is the date the task is due, which the rule may or may not
    // give itself; a day moved back onto (or before) it is not a next one.
    // A day an EXDATE leaves out is still one the rule gives, so COUNT counts it.
    std::vector<Date> excluded = detail.excluded;
    std::sort(excluded.begin(), excluded.end());
    std::int64_t left_out = 0;
    const Found found = find_occurrence(current, freq, interval, detail, [&](const Date& date) {
        if (date == current || shifted(date, detail.shift) <= current) return false;
        if (!std::binary_search(excluded.begin(), excluded.end(), date)) return true;
        ++left_out;
        return false;
    });
    if (found.unusable) {
        next.unusable = true;
        return next;
    }
    if (found.never) {
        next.never = true;
        return next;
    }
    if (!found.occurrence) {
        next.series_ended = ended_by_until(detail);
        return next;
    }
    // UNTIL bounds the rule's own days; the shift may then move the last one
    // past it, as a weekend deadline moves for everyone.
    if (detail.until && *found.occurrence > *detail.until) {
        next.series_ended = true;
        return next;
    }
    if (detail.count && *detail.count - 1 - left_out < 1) {
        next.series_ended = true;
        return next;
    }
    next.date = shifted(*found.occurrence, detail.shift);
    if (detail.count) next.count = *detail.count - 1 - left_out;
    return next;
}

bool is_sub_daily_frequency(std::string_view freq) {
    const std::string upper = to_upper(freq);
    return upper == "SECONDLY" || upper == "MINUTELY" || upper == "HOURLY";
}

RuleDetail anchored_detail(const RuleDetail& detail, std::string_view freq, const Date& due) {
    RuleDetail anchored = detail;
    if (freq == RULE_MONTHLY && detail.shift != WeekendShift::none && detail.month_days.empty() &&
        detail.weekdays.empty())
        anchored.month_days = {static_cast<int>(static_cast<unsigned>(due.day()))};
    return anchored;
}

std::vector<Date> upcoming_dates(const Date& first, std::string_view freq, std::int64_t interval,
                                 const std::optional<RuleDetail>& detail, int how_many) {
    std::vector<Date> dates;
    if (how_many <= 0) return dates;
    const auto wanted = static_cast<std::size_t>(how_many);
    if (!detail || detail->empty()) {
        // The store's own every-N rule, month-end carry included.
        Date date = first;
        dates.push_back(date);
        while (dates.size() < wanted) {
            try {
                const std::optional<Date> next =
                    read_iso_date(next_due_date(format_date(date), freq, interval));
                if (!next) break;
                date = *next;
            } catch (const InvalidValueError&) {
                break;
            }
            dates.push_back(date);
        }
        return dates;
    }
    // The first of the series is the rule's first day from `first` on, which
    // is `first` itself when the rule gives that day; from there each date
    // follows as completing the task would compute it.
    RuleDetail remaining = anchored_detail(*detail, freq, first);
    const Found start = find_occurrence(first, freq, interval, remaining, [&](const Date& date) {
        return std::find(detail->excluded.begin(), detail->excluded.end(), date) == detail->excluded.end();
    });
    if (!start.occurrence || (detail->until && *start.occurrence > *detail->until)) return dates;
    Date date = shifted(*start.occurrence, detail->shift);
    dates.push_back(date);
    while (dates.size() < wanted) {
        const NextOccurrence next = next_occurrence(date, freq, interval, remaining);
        if (!next.date) break;
        date = *next.date;
        remaining.count = next.count;
        dates.push_back(date);
    }
    return dates;
}

namespace {

std::string day_month_year(const Date& date) {
    return std::to_string(static_cast<unsigned>(date.day())) + "." +
           std::to_string(static_cast<unsigned>(date.month())) + "." +
           std::to_string(static_cast<int>(date.year()));
}

// "a, b and c" in the interface language.
std::string spoken_list(const std::vector<std::string>& items, const Localization& loc) {
    if (items.empty()) return {};
    std::string out = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        out = loc.t(last ? "rule_list_and" : "rule_list_comma", {{"first", out}, {"next", items[i]}});
    }
    return out;
}

std::string weekday_name(int weekday, const Localization& loc) {
    static constexpr std::array<std::string_view, 7> kKeys = {
        "rule_weekday_monday", "rule_weekday_tuesday",  "rule_weekday_wednesday", "rule_weekday_thursday",
        "rule_weekday_friday", "rule_weekday_saturday", "rule_weekday_sunday"};
    return loc.t(kKeys[static_cast<std::size_t>(weekday - 1)]);
}

// The word for the first to fifth, or the last; nothing for other ordinals.
std::optional<std::string> ordinal_word(int ordinal, int weekday, const Localization& loc) {
    if (ordinal >= 1 && ordinal <= 5) return loc.t("rule_ordinal_" + std::to_string(ordinal));
    // In Serbian Wednesday, Saturday and Sunday are feminine and take their own
    // word for "last"; the other languages give both keys the same text.
    if (ordinal == -1)
        return loc.t(weekday >= 6 || weekday == 3 ? "rule_ordinal_last_feminine" : "rule_ordinal_last");
    return std::nullopt;
}

bool is_working_week(const std::vector<std::pair<int, int>>& weekdays) {
    if (weekdays.size() != 5) return false;
    for (int day = 1; day <= 5; ++day) {
        if (std::find(weekdays.begin(), weekdays.end(), std::pair<int, int>{0, day}) == weekdays.end())
            return false;
    }
    return true;
}

// Which days of the period the detail picks, worded; nothing when it picks no
// particular days.
std::optional<std::string> describe_days(const RuleDetail& detail, const Localization& loc) {
    const auto& weekdays = detail.weekdays;
    const auto& positions = detail.set_positions;
    const bool plain_weekdays =
        std::all_of(weekdays.begin(), weekdays.end(), [](const auto& day) { return day.first == 0; });
    if (detail.month_days.empty() && weekdays.empty()) return std::nullopt;

    if (detail.month_days.empty() && is_working_week(weekdays)) {
        if (positions.empty()) return loc.t("rule_on_working_days");
        if (positions.size() == 1) {
            // The word agrees with "working day", masculine in Serbian like Monday.
            if (const auto word = ordinal_word(positions.front(), 1, loc))
                return loc.t("rule_on_nth_working_day", {{"ordinal", *word}});
        }
    }
    if (detail.month_days.empty() && positions.empty()) {
        if (weekdays.size() == 1 && weekdays.front().first != 0) {
            const auto [ordinal, weekday] = weekdays.front();
            if (const auto word = ordinal_word(ordinal, weekday, loc))
                return loc.t("rule_on_nth_weekday",
                             {{"ordinal", *word}, {"weekday", weekday_name(weekday, loc)}});
        }
        if (plain_weekdays) {
            std::vector<std::string> names;
            names.reserve(weekdays.size());
            for (const auto& day : weekdays) names.push_back(weekday_name(day.second, loc));
            return loc.t("rule_on_weekdays", {{"days", spoken_list(names, loc)}});
        }
    }
    if (weekdays.empty() && positions.empty()) {
        std::vector<std::string> from_start, from_end;
        for (int day : detail.month_days)
            (day > 0 ? from_start : from_end).push_back(std::to_string(day > 0 ? day : -day));
        std::vector<std::string> clauses;
        if (from_start.size() == 1)
            clauses.push_back(loc.t("rule_on_month_day", {{"day", from_start.front()}}));
        if (from_start.size() > 1)
            clauses.push_back(loc.t("rule_on_month_days", {{"days", spoken_list(from_start, loc)}}));
        if (from_end.size() == 1 && from_end.front() == "1") {
            clauses.push_back(loc.t("rule_on_last_day"));
        } else if (from_end.size() == 1) {
            clauses.push_back(loc.t("rule_on_day_from_end", {{"day", from_end.front()}}));
        } else if (from_end.size() > 1) {
            clauses.push_back(loc.t("rule_on_days_from_end", {{"days", spoken_list(from_end, loc)}}));
        }
        return spoken_list(clauses, loc);
    }
    // Combinations the dialogs do not offer are shown as they are written.
    RuleDetail days_only = detail;
    days_only.months.clear();
    return loc.t("rule_on_custom_days", {{"parts", day_parts(days_only)}});
}

std::string describe_frequency(std::string_view freq, std::int64_t interval, const Localization& loc) {
    struct Words {
        std::string_view freq;
        const char* once;
        const char* every;
    };
    static constexpr std::array<Words, 4> kWords = {{
        {RULE_DAILY, "rule_freq_daily", "rule_every_days"},
        {RULE_WEEKLY, "rule_freq_weekly", "rule_every_weeks"},
        {RULE_MONTHLY, "rule_freq_monthly", "rule_every_months"},
        {RULE_YEARLY, "rule_freq_yearly", "rule_every_years"},
    }};
    for (const Words& words : kWords) {
        if (words.freq != freq) continue;
        return interval <= 1 ? loc.t(words.once) : loc.counted(words.every, interval);
    }
    return std::string(freq);
}

}  // namespace

bool leaves_month_end(std::string_view freq, const std::optional<RuleDetail>& detail,
                      const std::optional<Date>& first) {
    if (freq != RULE_MONTHLY || !first || !first->ok()) return false;
    // Any detail goes through libical, which skips a month without the day instead.
    if (detail && !detail->empty()) return false;
    return static_cast<unsigned>(first->day()) >= 29;
}

std::string describe_rule(std::string_view freq, std::int64_t interval,
                          const std::optional<RuleDetail>& detail, const Localization& loc,
                          const std::optional<Date>& first) {
    if (detail && !detail->server_rule.empty())
        return loc.t("rule_kept_from_server", {{"rule", detail->server_rule}});
    std::string text = describe_frequency(freq, interval, loc);
    if (leaves_month_end(freq, detail, first))
        text = loc.t("rule_join_days",
                     {{"rule", text},
                      {"days", loc.t("rule_on_day_then_month_end",
                                     {{"day", std::to_string(static_cast<unsigned>(first->day()))},
                                      {"preset", loc.t("repeat_preset_last_day")}})}});
    if (!detail) return text;
    if (const auto days = describe_days(*detail, loc))
        text = loc.t("rule_join_days", {{"rule", text}, {"days", *days}});
    const auto add_clause = [&](const std::string& clause) {
        text = loc.t("rule_join_clause", {{"rule", text}, {"clause", clause}});
    };
    if (!detail->months.empty()) {
        std::vector<int> months = detail->months;
        std::sort(months.begin(), months.end());
        std::vector<std::string> names;
        names.reserve(months.size());
        for (const int month : months) names.push_back(loc.t("rule_month_" + std::to_string(month)));
        add_clause(loc.t("rule_in_months", {{"months", spoken_list(names, loc)}}));
    }
    if (detail->shift == WeekendShift::next) add_clause(loc.t("rule_shift_next"));
    if (detail->shift == WeekendShift::previous) add_clause(loc.t("rule_shift_previous"));
    if (detail->until) add_clause(loc.t("rule_until", {{"date", day_month_year(*detail->until)}}));
    if (!detail->excluded.empty()) {
        // A long list says how it goes on; the details pane is one line.
        constexpr std::size_t kShown = 3;
        std::vector<Date> days = detail->excluded;
        std::sort(days.begin(), days.end());
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < days.size() && i < kShown; ++i) shown.push_back(day_month_year(days[i]));
        std::string list = spoken_list(shown, loc);
        if (days.size() > kShown) {
            list = shown.front();
            for (std::size_t i = 1; i < shown.size(); ++i)
                list = loc.t("rule_list_comma", {{"first", list}, {"next", shown[i]}});
            list += "\u2026";
        }
        add_clause(loc.t("rule_except", {{"dates", list}}));
    }
    if (detail->count) add_clause(loc.counted("rule_times_total", *detail->count));
    return text;
}

}  // namespace lumiro
