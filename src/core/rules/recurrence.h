#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"

namespace lumiro {

class Localization;

// Where an occurrence that falls on a Saturday or Sunday goes.
enum class WeekendShift { none, next, previous };

// What a repeat rule says beyond its frequency and interval (the task's
// recurrence_rule and recurrence_interval, which keep their meaning). Stored
// as text in the recurrence_detail column of tasks and templates, written as
// iCalendar RRULE parts ("BYMONTH=3,9", "BYMONTHDAY=-1", "BYDAY=2TU", "BYDAY=MO,TU,WE,TH,FR;
// BYSETPOS=-1", "COUNT=4", "UNTIL=20271231") plus our own parts for the
// weekend shift ("X-SHIFT=NEXT" or "X-SHIFT=PREVIOUS") and for the dates an
// EXDATE leaves out ("EXDATE=20270315,20270915"). A null detail means
// the plain every-N rule with its month-end carry.
struct RuleDetail {
    // BYMONTH: the months, 1..12, the rule's days fall in.
    std::vector<int> months{};
    // BYMONTHDAY: 1..31, or -1..-31 counted from the month's end.
    std::vector<int> month_days{};
    // BYDAY: (ordinal, weekday) with weekday 1 = Monday .. 7 = Sunday and
    // ordinal 0 for every such weekday, 2 for the second, -1 for the last.
    std::vector<std::pair<int, int>> weekdays{};
    // BYSETPOS: which of the days the other parts give, -1 = the last.
    std::vector<int> set_positions{};
    // COUNT: how many occurrences the series still has, this one included;
    // each next occurrence carries one less, and the last makes no next.
    std::optional<std::int64_t> count{};
    // UNTIL: no occurrence after this day.
    std::optional<Date> until{};
    WeekendShift shift = WeekendShift::none;
    // EXDATE: days the rule gives that are no occurrence (before any shift),
    // at most kMaxExcludedDates, ascending.
    std::vector<Date> excluded{};
    // A server's RRULE value we cannot compute ("FREQ=YEARLY;BYWEEKNO=20"),
    // stored alone as "X-SERVER-RULE=<the value>" on a task that does not
    // repeat here; the push leaves the server's rule as it is.
    std::string server_rule{};

    bool empty() const {
        return months.empty() && month_days.empty() && weekdays.empty() && set_positions.empty() && !count &&
               !until && shift == WeekendShift::none && excluded.empty() && server_rule.empty();
    }
    bool operator==(const RuleDetail&) const = default;
};

// More EXDATE days than a task keeps; such a rule is not computed here.
inline constexpr std::size_t kMaxExcludedDates = 1000;
// A server's rule kept for showing: cut to 512 bytes where a character
// starts, and an ellipsis.
inline constexpr std::size_t kMaxServerRuleBytes = 515;

// The detail a stored text holds; nothing when the text is not one we can
// read (a hand-edited file, an import), which callers treat as no detail and
// report as "(unreadable rule)".
std::optional<RuleDetail> parse_rule_detail(std::string_view text);

// The text stored for a detail, its parts in a fixed order; an empty text for
// an empty detail (stored as null).
std::string format_rule_detail(const RuleDetail& detail);

// The whole iCalendar rule, "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=-1;COUNT=3",
// without our own parts (the EXDATE days go in properties of their own), for other calendar programs. Given
// the DTSTART it goes with, a yearly rule with month days but no months of its own names that date's month
// (BYMONTH), which it otherwise leaves to the reader.
std::string rrule_text(std::string_view freq, std::int64_t interval, const RuleDetail& detail,
                       const std::optional<Date>& start = std::nullopt);

// The occurrence after the one due on `current`, computed by libical's
// recurrence iterator and then moved off a weekend as the detail says. No
// date, with series_ended, when COUNT or UNTIL leave none.
struct NextOccurrence {
    std::optional<Date> date;
    bool series_ended = false;
    // The COUNT the next occurrence carries, when the detail has one.
    std::optional<std::int64_t> count;
    // libical cannot use the detail with this frequency (a weekday with an
    // ordinal on a weekly rule, a month day on a weekly rule, days that never
    // meet, a frequency it does not know): callers treat the detail as
    // unreadable. With neither a date nor this nor series_ended nor never,
    // the next occurrence lies beyond what libical iterates (the year 2582).
    bool unusable = false;
    // The rule gives no day at all (a BYSETPOS beyond the days a week or a
    // month has, days that never meet): the series has no further date.
    bool never = false;
};
NextOccurrence next_occurrence(const Date& current, std::string_view freq, std::int64_t interval,
                               const RuleDetail& detail);

// The every-N rule: the date `interval` days, weeks, months or years after
// the current one (today when there is none); a month's day past the end of a
// shorter month becomes its last day. Throws DateOutOfRangeError past 9999.
std::string next_due_date(const std::optional<std::string>& current_due_date, std::string_view rule,
                          std::int64_t interval);

// SECONDLY, MINUTELY and HOURLY, in any case: iCalendar frequencies finer than
// the day, which a planner of due dates cannot follow.
bool is_sub_daily_frequency(std::string_view freq);

// A monthly rule without BYMONTHDAY or BYDAY takes its day from the date it
// starts from; once a weekend shift has moved that date, the day would move
// with it. Given a date that is still the rule's own (a due date the user
// chose, the first of a preview), this writes that day into the detail as
// BYMONTHDAY, which keeps the same days; any other detail comes back as it is.
// Yearly rules are left as they are.
RuleDetail anchored_detail(const RuleDetail& detail, std::string_view freq, const Date& due);

// Up to `how_many` due dates from `first` on (the first one included when the
// rule allows it), for the dialogs' preview.
std::vector<Date> upcoming_dates(const Date& first, std::string_view freq, std::int64_t interval,
                                 const std::optional<RuleDetail>& detail, int how_many);

// Whether a plain monthly rule (no detail) starts on a day (29th-31st) that a
// shorter month lacks: it then moves to that month's last day and stays there.
bool leaves_month_end(std::string_view freq, const std::optional<RuleDetail>& detail,
                      const std::optional<Date>& first);

// One line in the interface language: "Every month on the last working day,
// until 31.12.2027". With the first due date, a rule that leaves the month's
// end says so.
std::string describe_rule(std::string_view freq, std::int64_t interval,
                          const std::optional<RuleDetail>& detail, const Localization& loc,
                          const std::optional<Date>& first = std::nullopt);

}  // namespace lumiro
