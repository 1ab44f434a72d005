/*
 * Checks how a repeating task's rule text is parsed, stored, described and turned into dates. The
 * tests are mostly tables: each row's detail text goes through detail_of into a RuleDetail, that
 * goes with a frequency and an interval to next_occurrence, upcoming_dates, rrule_text or
 * describe_rule, and the result is compared with a literal. Two tests use an outside judge
 * instead, libical's parser and python-dateutil, so that a mistake shared by writing and reading
 * the rules would still show. No state passes between tests, so they can run in any order; the
 * dateutil test alone writes files, in the temporary directory.
 */
#include "core/rules/recurrence.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "core/texts/localization.h"

namespace lumiro {
namespace {

// Puts the parts together without checking that the day exists, so a table row has to name a real
// calendar day.
Date day(int year, unsigned month, unsigned d) {
    return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{d}};
}

// A text that does not parse is reported with its wording, but the check is not fatal: the empty
// RuleDetail returned instead lets the remaining rows of the table run, where reading an empty
// optional would be undefined. Use it only for texts that are meant to parse; refusals are tested
// on parse_rule_detail directly.
RuleDetail detail_of(std::string_view text) {
    const auto detail = parse_rule_detail(text);
    EXPECT_TRUE(detail.has_value()) << text;
    return detail.value_or(RuleDetail{});
}

// Gives a missing date a printable form, so that a table can expect "none" in the same column as
// "2025-03-31".
std::string text_of(const std::optional<Date>& date) {
    return date ? format_date(*date) : "none";
}

// Takes its vector by value, so the caller's list keeps its own order. Used where two lists must
// hold the same values but may order them differently.
template <typename T>
std::vector<T> sorted(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// Turns dates into text so that a failed comparison prints readable days and the tables can hold
// plain strings.
std::vector<std::string> texts_of(const std::vector<Date>& dates) {
    std::vector<std::string> out;
    for (const Date& date : dates) out.push_back(format_date(date));
    return out;
}

TEST(NextOccurrence, TrickyMonthsCountsEndsAndWeekendShifts) {
    struct Case {
        const char* what;
        // The due date being completed. It need not be a day of the rule: from 2025-01-20 the
        // second Tuesday is still found, on 2025-02-11.
        Date current;
        std::string_view freq;
        std::int64_t interval;
        const char* detail;
        // The expected date as text_of writes it, with "none" for no date.
        const char* next;
        bool ended = false;
        // The COUNT left over, which includes the new date: COUNT=3 completed on 2025-01-31 gives
        // 2025-02-28 with 2 left. It stays empty for a rule without COUNT and also when COUNT=1
        // ends the series.
        std::optional<std::int64_t> count{};
    };
    // The weekend shift comes last, after UNTIL, COUNT and EXDATE have looked at the unshifted
    // day. Sunday 2023-12-31 passes UNTIL=20231231 and only then becomes 2024-01-01. A day left
    // out still uses up COUNT: with COUNT=4 from 2027-01-31, 28 February takes one, so 31 March
    // comes with 2 left. The result must also lie after the current date: 2028-01-01 moved back is
    // 2027-12-31, so from that day the next is 2028-02-01.
    const Case cases[] = {
        {"day 31 skips a month without one", day(2025, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=31",
         "2025-03-31"},
        {"the last day is February's last", day(2025, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1", "2025-02-28"},
        {"the last day in a leap year", day(2024, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1", "2024-02-29"},
        {"the last day grows back after February", day(2025, 2, 28), RULE_MONTHLY, 1, "BYMONTHDAY=-1",
         "2025-03-31"},
        {"29 February waits for the next leap year", day(2024, 2, 29), RULE_YEARLY, 1, "COUNT=5",
         "2028-02-29", false, 4},
        {"last working day of a month ending on Saturday", day(2025, 4, 30), RULE_MONTHLY, 1,
         "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2025-05-30"},
        {"last working day after a weekend month end", day(2025, 5, 30), RULE_MONTHLY, 1,
         "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2025-06-30"},
        {"last Friday of a five-Friday month", day(2025, 4, 25), RULE_MONTHLY, 1, "BYDAY=-1FR", "2025-05-30"},
        {"second Tuesday", day(2025, 1, 14), RULE_MONTHLY, 1, "BYDAY=2TU", "2025-02-11"},
        {"second Tuesday from a day the rule does not give", day(2025, 1, 20), RULE_MONTHLY, 1, "BYDAY=2TU",
         "2025-02-11"},
        {"second Tuesday every other month", day(2025, 1, 14), RULE_MONTHLY, 2, "BYDAY=2TU", "2025-03-11"},
        {"an interval below 1 counts as 1", day(2025, 1, 31), RULE_MONTHLY, 0, "BYMONTHDAY=-1", "2025-02-28"},
        {"weekdays of a week", day(2025, 1, 3), RULE_WEEKLY, 1, "BYDAY=MO,WE,FR", "2025-01-06"},
        {"the second of a week's days", day(2025, 1, 3), RULE_WEEKLY, 1, "BYDAY=WE,MO,TU;BYSETPOS=2",
         "2025-01-07"},
        {"the last of a week's days", day(2025, 1, 3), RULE_WEEKLY, 1, "BYDAY=MO,TU,WE;BYSETPOS=-1",
         "2025-01-08"},
        {"a day is its own first", day(2025, 1, 3), RULE_DAILY, 1, "BYDAY=MO;BYSETPOS=1", "2025-01-06"},
        {"working days skip the weekend", day(2025, 1, 3), RULE_DAILY, 1, "BYDAY=MO,TU,WE,TH,FR",
         "2025-01-06"},
        {"COUNT=1 is the last occurrence", day(2025, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1;COUNT=1", "none",
         true},
        {"COUNT goes down by one", day(2025, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1;COUNT=3", "2025-02-28",
         false, 2},
        {"UNTIL on the next date still gives it", day(2025, 1, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;UNTIL=20250228", "2025-02-28"},
        {"UNTIL the day before ends the series", day(2025, 1, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;UNTIL=20250227", "none", true},
        {"a Sunday year end moves into the new year", day(2023, 11, 30), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;X-SHIFT=NEXT", "2024-01-01"},
        {"after the moved date comes the next month's", day(2024, 1, 1), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;X-SHIFT=NEXT", "2024-01-31"},
        {"UNTIL looks at the day before its shift", day(2023, 11, 30), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;UNTIL=20231231;X-SHIFT=NEXT", "2024-01-01"},
        {"a Saturday New Year moves back into the old year", day(2027, 12, 1), RULE_MONTHLY, 1,
         "BYMONTHDAY=1;X-SHIFT=PREVIOUS", "2027-12-31"},
        {"an occurrence moved back onto the current date is not the next", day(2027, 12, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=1;X-SHIFT=PREVIOUS", "2028-02-01"},
        {"a due date on a weekend the rule gives is not its own next", day(2025, 5, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;X-SHIFT=NEXT", "2025-06-30"},
        {"a Saturday month end moved back is passed over", day(2025, 5, 30), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;X-SHIFT=PREVIOUS", "2025-06-30"},
        {"a yearly Saturday New Year moves back", day(2027, 1, 1), RULE_YEARLY, 1, "X-SHIFT=PREVIOUS",
         "2027-12-31"},
        {"beyond libical's last year there is no date", day(2582, 12, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1",
         "none"},
        {"far beyond it neither", day(9999, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1", "none"},
        {"an interval libical cannot hold", day(2025, 1, 31), RULE_DAILY, 40000, "BYMONTHDAY=-1", "none"},
        {"the next of the rule's months", day(2027, 3, 15), RULE_YEARLY, 1, "BYMONTH=3,9;BYMONTHDAY=15",
         "2027-09-15"},
        {"the first of its months in the next year", day(2027, 9, 15), RULE_YEARLY, 1,
         "BYMONTH=9,3;BYMONTHDAY=15", "2028-03-15"},
        {"from a day the rule does not give", day(2027, 4, 2), RULE_YEARLY, 1, "BYMONTH=3,9;BYMONTHDAY=15",
         "2027-09-15"},
        {"the last day of its months", day(2027, 2, 28), RULE_YEARLY, 1, "BYMONTH=2,11;BYMONTHDAY=-1",
         "2027-11-30"},
        {"a month's second Tuesday", day(2027, 3, 9), RULE_YEARLY, 1, "BYMONTH=3;BYDAY=2TU", "2028-03-14"},
        {"the year's second Tuesday", day(2027, 1, 12), RULE_YEARLY, 1, "BYDAY=2TU", "2028-01-11"},
        {"a day an EXDATE leaves out is passed over", day(2027, 3, 15), RULE_YEARLY, 1,
         "BYMONTH=3,9;BYMONTHDAY=15;EXDATE=20270915", "2028-03-15"},
        {"several days left out in a row", day(2027, 1, 4), RULE_WEEKLY, 1, "EXDATE=20270111,20270118",
         "2027-01-25"},
        {"a day left out still counts towards COUNT", day(2027, 1, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;COUNT=4;EXDATE=20270228", "2027-03-31", false, 2},
        {"COUNT ends on a day left out", day(2027, 1, 31), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;COUNT=2;EXDATE=20270228", "none", true},
        {"EXDATE names the day before its shift", day(2027, 1, 29), RULE_MONTHLY, 1,
         "BYMONTHDAY=-1;EXDATE=20270228;X-SHIFT=PREVIOUS", "2027-03-31"},
        {"months limit a monthly rule", day(2027, 6, 30), RULE_MONTHLY, 1, "BYMONTH=6,12;BYMONTHDAY=-1",
         "2027-12-31"},
    };
    // BYSETPOS counts days in calendar order, not in the order written: for
    // BYDAY=WE,MO,TU;BYSETPOS=2 the week's days are Monday, Tuesday, Wednesday, and the second is
    // Tuesday 2025-01-07.
    for (const Case& c : cases) {
        const NextOccurrence next = next_occurrence(c.current, c.freq, c.interval, detail_of(c.detail));
        EXPECT_EQ(text_of(next.date), c.next) << c.what;
        // A missing date does not by itself mean the series has ended. Past libical's last year,
        // or with an interval of 40000, the date is "none" while series_ended stays false; only
        // COUNT or UNTIL running out sets it in these rows.
        EXPECT_EQ(next.series_ended, c.ended) << c.what;
        EXPECT_EQ(next.count, c.count) << c.what;
        // Checked for the rows without a date too: a rule that has run out or left the range of
        // years is still a usable rule.
        EXPECT_FALSE(next.unusable) << c.what;
    }
}

TEST(NextOccurrence, RulesLibicalCannotUseAreUnusable) {
    struct Case {
        std::string_view freq;
        const char* detail;
    };
    // Each detail parses, since parse_rule_detail is not told the frequency; it is the pairing
    // that fails. A numbered weekday such as 2TU needs a month or a year to count in, and a weekly
    // rule takes no BYMONTHDAY. The last two rows have a frequency that next_occurrence does not
    // work with at all.
    const Case cases[] = {
        {RULE_WEEKLY, "BYDAY=2TU"},
        {RULE_DAILY, "BYDAY=-1FR"},
        {RULE_WEEKLY, "BYMONTHDAY=3"},
        {"HOURLY", "BYMONTHDAY=3"},
        {"", "COUNT=3"},
    };
    for (const Case& c : cases) {
        const NextOccurrence next = next_occurrence(day(2025, 1, 31), c.freq, 1, detail_of(c.detail));
        EXPECT_TRUE(next.unusable) << c.freq << " " << c.detail;
        EXPECT_FALSE(next.date.has_value()) << c.freq << " " << c.detail;
        // Keeps an unusable rule apart from a finished one, which also comes without a date.
        EXPECT_FALSE(next.series_ended) << c.freq << " " << c.detail;
    }
}

// Rules whose days never come: the series has no further date, and the
// preview shows none.
TEST(NextOccurrence, RulesThatNeverOccurSayNever) {
    struct Case {
        std::string_view freq;
        const char* detail;
    };
    // Each rule asks for a day its period cannot hold. A week has one Monday, so there is no
    // 366th; MO,TU gives two days, so neither position 3 nor -3 exists; a month has at most five
    // Mondays, so no sixth. The second Monday falls between the 8th and the 14th, so it can never
    // be the 31st.
    const Case cases[] = {
        {RULE_WEEKLY, "BYDAY=MO;BYSETPOS=366"},    {RULE_WEEKLY, "BYDAY=MO,TU;BYSETPOS=3,-3"},
        {RULE_DAILY, "BYDAY=MO;BYSETPOS=2"},       {RULE_MONTHLY, "BYDAY=MO;BYSETPOS=6"},
        {RULE_MONTHLY, "BYMONTHDAY=1;BYSETPOS=2"}, {RULE_MONTHLY, "BYMONTHDAY=31;BYDAY=2MO"},
        {RULE_YEARLY, "BYDAY=MO;BYSETPOS=366"},
    };
    for (const Case& c : cases) {
        // Names the rule for the checks below, which carry no message of their own.
        SCOPED_TRACE(std::string(c.freq) + " " + c.detail);
        const NextOccurrence next = next_occurrence(day(2025, 1, 31), c.freq, 1, detail_of(c.detail));
        // The result says never rather than unusable: the rule makes sense, but no day fits it. A
        // caller can tell the two apart only by these flags, because both come without a date.
        EXPECT_TRUE(next.never);
        EXPECT_FALSE(next.date.has_value());
        EXPECT_FALSE(next.unusable);
        EXPECT_TRUE(upcoming_dates(day(2025, 1, 31), c.freq, 1, detail_of(c.detail), 3).empty());
    }
    EXPECT_TRUE(is_sub_daily_frequency("SECONDLY"));
    // The name is matched whatever its case.
    EXPECT_TRUE(is_sub_daily_frequency("hourly"));
    EXPECT_FALSE(is_sub_daily_frequency(RULE_DAILY));
}

// A monthly rule that shifts but names no day gets the day of the given date written into it.
// Otherwise the moved date would become the new starting point: the 15th, moved to Monday
// 2025-06-16, would go on to 16 July instead of 15 July. A rule with its own BYMONTHDAY or BYDAY,
// one without a shift, and yearly or weekly rules come back unchanged.
TEST(NextOccurrence, OnlyMonthlyShiftsWithoutTheirOwnDaysArePinned) {
    struct Case {
        std::string_view freq;
        const char* detail;
        const char* anchored;
    };
    // The date passed in is 2025-01-31 for each row, so a pinned rule gains BYMONTHDAY=31, placed
    // before its other parts.
    const Case cases[] = {
        {RULE_MONTHLY, "COUNT=3;X-SHIFT=NEXT", "BYMONTHDAY=31;COUNT=3;X-SHIFT=NEXT"},
        {RULE_MONTHLY, "X-SHIFT=PREVIOUS", "BYMONTHDAY=31;X-SHIFT=PREVIOUS"},
        {RULE_MONTHLY, "COUNT=3", "COUNT=3"},
        {RULE_MONTHLY, "BYMONTHDAY=-1;X-SHIFT=NEXT", "BYMONTHDAY=-1;X-SHIFT=NEXT"},
        {RULE_MONTHLY, "BYDAY=2TU;X-SHIFT=NEXT", "BYDAY=2TU;X-SHIFT=NEXT"},
        {RULE_YEARLY, "X-SHIFT=NEXT", "X-SHIFT=NEXT"},
        {RULE_WEEKLY, "X-SHIFT=NEXT", "X-SHIFT=NEXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_rule_detail(anchored_detail(detail_of(c.detail), c.freq, day(2025, 1, 31))),
                  c.anchored)
            << c.freq << " " << c.detail;
    }
}

TEST(UpcomingDates, PreviewFollowsWhatCompletionComputes) {
    struct Case {
        const char* what;
        Date first;
        std::string_view freq;
        std::int64_t interval;
        // Without a value no detail is passed at all; with "" an empty RuleDetail is passed. Both
        // must behave alike.
        std::optional<std::string> detail;
        // An upper limit: the list is shorter when COUNT, UNTIL or the last year ends the series
        // first.
        int how_many;
        std::vector<std::string> dates;
    };
    // Without a detail each date is worked out from the one before, so 31 January gives 28
    // February and then 28 March; BYMONTHDAY=-1 returns to 31 March. With a detail, the first date
    // is listed only if the rule gives it: 2025-01-15 is not a last working day, so that list
    // opens with 2025-01-31. The first date also counts towards COUNT, so COUNT=3 yields three
    // dates in total.
    const Case cases[] = {
        {"no detail keeps the month-end carry",
         day(2025, 1, 31),
         RULE_MONTHLY,
         1,
         std::nullopt,
         4,
         {"2025-01-31", "2025-02-28", "2025-03-28", "2025-04-28"}},
        {"an empty detail is no detail",
         day(2024, 2, 29),
         RULE_YEARLY,
         1,
         "",
         2,
         {"2024-02-29", "2025-02-28"}},
        {"no detail stops at the year 9999",
         day(9998, 6, 1),
         RULE_YEARLY,
         1,
         std::nullopt,
         5,
         {"9998-06-01", "9999-06-01"}},
        {"the first date counts when the rule gives it",
         day(2025, 1, 31),
         RULE_MONTHLY,
         1,
         "BYMONTHDAY=-1;COUNT=3",
         5,
         {"2025-01-31", "2025-02-28", "2025-03-31"}},
        {"otherwise the rule's first day after it",
         day(2025, 1, 15),
         RULE_MONTHLY,
         1,
         "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
         3,
         {"2025-01-31", "2025-02-28", "2025-03-31"}},
        {"weekend days moved back",
         day(2025, 5, 1),
         RULE_MONTHLY,
         1,
         "BYMONTHDAY=-1;X-SHIFT=PREVIOUS",
         4,
         {"2025-05-30", "2025-06-30", "2025-07-31", "2025-08-29"}},
        {"a monthly day moved off a weekend keeps its day",
         day(2025, 5, 15),
         RULE_MONTHLY,
         1,
         "X-SHIFT=NEXT",
         4,
         {"2025-05-15", "2025-06-16", "2025-07-15", "2025-08-15"}},
        {"UNTIL ends the list",
         day(2025, 1, 31),
         RULE_MONTHLY,
         1,
         "BYMONTHDAY=-1;UNTIL=20250330",
         5,
         {"2025-01-31", "2025-02-28"}},
        {"UNTIL before the first day leaves nothing",
         day(2025, 1, 15),
         RULE_MONTHLY,
         1,
         "BYMONTHDAY=-1;UNTIL=20250130",
         5,
         {}},
        {"nothing asked, nothing given", day(2025, 1, 31), RULE_MONTHLY, 1, "BYMONTHDAY=-1", 0, {}},
    };
    for (const Case& c : cases) {
        std::optional<RuleDetail> detail;
        if (c.detail) detail = detail_of(*c.detail);
        EXPECT_EQ(texts_of(upcoming_dates(c.first, c.freq, c.interval, detail, c.how_many)), c.dates)
            << c.what;
    }
}

TEST(RuleDetailText, RoundTripsInItsFixedOrder) {
    struct Case {
        const char* given;
        // The one form in which a detail is written, whatever the order and case of the given
        // text.
        const char* stored;
    };
    // Parts are reordered, but the values inside them mostly keep their order: BYMONTH=9,3 stays
    // as it is, while EXDATE days are sorted. X-SERVER-RULE takes the rest of the text as its
    // value, semicolons included, so FREQ and BYWEEKNO inside it are not read as parts of their
    // own.
    const Case cases[] = {
        {"BYMONTHDAY=-1", "BYMONTHDAY=-1"},
        {"BYMONTHDAY=1,15,-1", "BYMONTHDAY=1,15,-1"},
        {"BYDAY=2TU", "BYDAY=2TU"},
        {"BYDAY=+2TU", "BYDAY=2TU"},
        {"byday=mo,tu,we,th,fr;bysetpos=-1", "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"X-SHIFT=previous;UNTIL=20271231;BYSETPOS=1;BYDAY=MO,FR",
         "BYDAY=MO,FR;BYSETPOS=1;UNTIL=20271231;X-SHIFT=PREVIOUS"},
        {"COUNT=4;X-Shift=Next;BYDAY=-1FR;BYMONTHDAY=13", "BYMONTHDAY=13;BYDAY=-1FR;COUNT=4;X-SHIFT=NEXT"},
        {"UNTIL=99991231", "UNTIL=99991231"},
        {"bymonthday=15;BYMONTH=9,3", "BYMONTH=9,3;BYMONTHDAY=15"},
        {"COUNT=2;BYMONTH=12;X-SHIFT=NEXT", "BYMONTH=12;COUNT=2;X-SHIFT=NEXT"},
        {"x-server-rule=FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "X-SERVER-RULE=FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO"},
        {"x-shift=next;exdate=20270915,20270315;BYMONTHDAY=15",
         "BYMONTHDAY=15;EXDATE=20270315,20270915;X-SHIFT=NEXT"},
        {"COUNT=100000", "COUNT=100000"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto detail = parse_rule_detail(c.given);
        // Fatal, because the next line reads the value.
        ASSERT_TRUE(detail.has_value()) << c.given;
        EXPECT_EQ(format_rule_detail(*detail), c.stored) << c.given;
        // The stored form has to parse to an equal detail, or saving a rule and loading it again
        // would change it.
        EXPECT_EQ(parse_rule_detail(c.stored), detail) << c.given;
    }
    // A weekday is a pair of position and day, with Monday as 1. Position 0 stands for a plain day
    // such as MO, and -1 for the last one, so -1FR below is {-1, 5}.
    const RuleDetail working_days{.weekdays = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
                                  .set_positions = {-1}};
    EXPECT_EQ(parse_rule_detail("BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"), working_days);
    const RuleDetail ending{.weekdays = {{-1, 5}}, .count = 4, .shift = WeekendShift::next};
    EXPECT_EQ(parse_rule_detail("BYDAY=-1FR;COUNT=4;X-SHIFT=NEXT"), ending);
    EXPECT_EQ(parse_rule_detail("UNTIL=20280229")->until, day(2028, 2, 29));
    // As many left-out days as a task keeps, but not one more.
    std::string days;
    // Uses consecutive days because a day named twice is refused, which would hide the limit being
    // tested.
    for (int i = 0; i < static_cast<int>(kMaxExcludedDates); ++i) {
        std::string text = format_date(add_days(day(2027, 1, 1), i));
        // EXDATE takes eight digits, so 2027-01-01 has to become 20270101.
        text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
        if (!days.empty()) days += ',';
        days += text;
    }
    const auto most = parse_rule_detail("BYMONTHDAY=1;EXDATE=" + days);
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->excluded.size(), kMaxExcludedDates);
    // The extra day is well formed, so that only the number of days is at issue.
    EXPECT_EQ(parse_rule_detail("BYMONTHDAY=1;EXDATE=" + days + ",20991231"), std::nullopt);
}

TEST(RuleDetailText, RefusesWhatItDoesNotKnow) {
    // Starts at 12 characters and grows by 13 a time, so the loop stops at 1026, the first length
    // above 1024.
    std::string huge = "BYMONTHDAY=1";
    while (huge.size() <= 1024) huge += ";X-SHIFT=NEXT";
    // Many of these miss an accepted text by one step: BYSETPOS=366 and COUNT=100000 parse, 367
    // and 100001 do not. BYSETPOS needs a day part to choose from, and COUNT and UNTIL exclude
    // each other. FREQ and INTERVAL are refused because they travel as separate arguments beside
    // the detail. The last entry gives its length, 13, so that the zero byte after the 12 visible
    // characters becomes part of the string.
    const std::string cases[] = {
        "garbage",
        "BYMONTHDAY",
        "BYMONTHDAY=",
        "=1",
        "BYMONTHDAY=0",
        "BYMONTHDAY=32",
        "BYMONTHDAY=-32",
        "BYMONTHDAY=1,,2",
        "BYMONTHDAY=1,1",
        "BYMONTHDAY= 1",
        "BYMONTHDAY=1 ",
        "BYMONTHDAY=1\n",
        "BYMONTHDAY=１",
        "BYMONTHDAY=1;BYMONTHDAY=2",
        "BYMONTHDAY=1;",
        ";BYMONTHDAY=1",
        "BYDAY=XX",
        "BYDAY=0MO",
        "BYDAY=54MO",
        "BYDAY=2",
        "BYDAY=MO,MO",
        "BYDAY=2TUE",
        "BYSETPOS=-1",
        "BYDAY=MO;BYSETPOS=0",
        "BYDAY=MO;BYSETPOS=367",
        "COUNT=0",
        "COUNT=-1",
        "COUNT=+3",
        "COUNT=100001",
        "COUNT=99999999999999999999",
        "UNTIL=20250230",
        "UNTIL=2025-12-31",
        "UNTIL=20251231T000000Z",
        "UNTIL=00000101",
        "COUNT=2;UNTIL=20251231",
        "X-SHIFT=SOMETIMES",
        "X-SHIFT=",
        "FREQ=MONTHLY",
        "INTERVAL=2",
        "FREQ=MONTHLY;BYMONTHDAY=1",
        "WKST=MO",
        "BYMONTH=0",
        "BYMONTH=13",
        "BYMONTH=-1",
        "BYMONTH=3,3",
        "BYMONTH=",
        "X-OTHER=1",
        "X-SERVER-RULE=",
        "X-SERVER-RULE=FREQ=DAILY\nBYHOUR=1",
        "X-SERVER-RULE=" + std::string(516, 'A'),
        "EXDATE=2027031",
        "EXDATE=20270230",
        "EXDATE=20270315,20270315",
        "EXDATE=20270315T090000Z",
        "EXDATE=",
        huge,
        std::string("BYMONTHDAY=1\0", 13),
    };
    for (const std::string& text : cases) EXPECT_EQ(parse_rule_detail(text), std::nullopt) << text;
}

// Other calendar programs read what we write: libical's own parser finds the
// same parts in every rule text.
TEST(RuleDetailText, LibicalReadsTheRuleTextBackToTheSameParts) {
    struct Case {
        std::string_view freq;
        std::int64_t interval;
        const char* detail;
    };
    // X-SHIFT appears in two rows to show that it is dropped on the way out, and the interval of 0
    // to show that it reads back as 1.
    const Case cases[] = {
        {RULE_MONTHLY, 1, "BYMONTHDAY=-1;COUNT=3"},
        {RULE_MONTHLY, 2, "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;UNTIL=20271231;X-SHIFT=NEXT"},
        {RULE_MONTHLY, 1, "BYMONTHDAY=1,15,-2;BYDAY=-1FR,2TU,SU;BYSETPOS=1,-1"},
        {RULE_WEEKLY, 3, "BYDAY=MO,WE,FR;X-SHIFT=PREVIOUS"},
        {RULE_YEARLY, 0, "BYDAY=20MO;COUNT=100000"},
        {RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15;UNTIL=20301231"},
        {RULE_DAILY, 1, ""},
    };
    for (const Case& c : cases) {
        const RuleDetail detail = detail_of(c.detail);
        const std::string text = rrule_text(c.freq, c.interval, detail);
        SCOPED_TRACE(text);
        // X-SHIFT is no part of an iCalendar RRULE, so the weekend shift must stay out of the text
        // other programs read.
        EXPECT_EQ(text.find("X-SHIFT"), std::string::npos);
        icalrecurrencetype read = icalrecurrencetype_from_string(text.c_str());
        // Fatal, because libical reports a text it cannot parse through this frequency, and the
        // fields compared below would then mean nothing.
        ASSERT_NE(read.freq, ICAL_NO_RECURRENCE);
        EXPECT_EQ(icalrecur_freq_to_string(read.freq), c.freq);
        EXPECT_EQ(read.interval, std::max<std::int64_t>(c.interval, 1));

        std::vector<int> months, month_days, set_positions;
        // libical keeps each BY part in an array of fixed size and marks the end with
        // ICAL_RECURRENCE_ARRAY_MAX. The size is tested first because a full array has no end
        // mark, and reading on would leave the array. The loops below follow the same pattern.
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && read.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            months.push_back(read.by_month[i]);
        std::vector<std::pair<int, int>> weekdays;
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && read.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            month_days.push_back(read.by_month_day[i]);
        for (int i = 0; i < ICAL_BY_SETPOS_SIZE && read.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            set_positions.push_back(read.by_set_pos[i]);
        for (int i = 0; i < ICAL_BY_DAY_SIZE && read.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            // libical numbers the weekdays from Sunday = 1.
            const int weekday =
                (static_cast<int>(icalrecurrencetype_day_day_of_week(read.by_day[i])) + 5) % 7 + 1;
            // The sum turns libical's numbers into the detail's: Sunday 1 becomes (1 + 5) % 7 + 1
            // = 7, Monday 2 becomes 1 and Friday 6 becomes 5. The pair is built as position then
            // weekday, to match detail.weekdays.
            weekdays.emplace_back(icalrecurrencetype_day_position(read.by_day[i]), weekday);
        }
        // The order of values within a part means nothing, and libical sorts the weekdays.
        EXPECT_EQ(sorted(months), sorted(detail.months));
        EXPECT_EQ(sorted(month_days), sorted(detail.month_days));
        EXPECT_EQ(sorted(weekdays), sorted(detail.weekdays));
        EXPECT_EQ(sorted(set_positions), sorted(detail.set_positions));
        // libical has no empty value for the count; 0 means the rule had no COUNT.
        EXPECT_EQ(read.count, detail.count.value_or(0));
        if (detail.until) {
            // UNTIL has to be read back as a plain date; a time of day would bring time zones into
            // a rule that knows only days.
            EXPECT_EQ(read.until.is_date, 1);
            EXPECT_EQ(day(read.until.year, static_cast<unsigned>(read.until.month),
                          static_cast<unsigned>(read.until.day)),
                      *detail.until);
        } else {
            EXPECT_TRUE(icaltime_is_null_time(read.until));
        }
    }
}

// A second engine, python-dateutil, reads the RRULE we write with its DTSTART
// (the due date, a day of its own rule) and finds the dates completing the
// task here would. A yearly month day names its month: without BYMONTH,
// dateutil repeats it every month.
TEST(RuleDetailText, AnotherEngineComputesTheSameDatesFromWhatWeWrite) {
    struct Case {
        std::string_view freq;
        std::int64_t interval;
        const char* detail;
        // Serves both as the DTSTART dateutil gets and as the first date of our own list.
        Date first;
    };
    // No row uses X-SHIFT: the written rule leaves it out, so dateutil would list the unmoved days
    // and differ from ours.
    const Case cases[] = {
        {RULE_YEARLY, 1, "BYMONTHDAY=-1", day(2026, 2, 28)},
        {RULE_YEARLY, 1, "BYMONTHDAY=15", day(2026, 9, 15)},
        {RULE_YEARLY, 2, "BYMONTHDAY=1,15;COUNT=4", day(2026, 3, 1)},
        {RULE_YEARLY, 1, "BYDAY=-1FR", day(2026, 12, 25)},
        {RULE_YEARLY, 1, "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", day(2026, 12, 31)},
        {RULE_MONTHLY, 1, "BYDAY=2TU;COUNT=4", day(2026, 4, 14)},
        {RULE_MONTHLY, 1, "BYMONTHDAY=-1;UNTIL=20260531", day(2026, 1, 31)},
        {RULE_MONTHLY, 1, "BYMONTHDAY=31", day(2026, 1, 31)},
        {RULE_MONTHLY, 2, "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", day(2026, 3, 31)},
        {RULE_WEEKLY, 2, "BYDAY=MO,WE,FR", day(2026, 3, 2)},
        {RULE_DAILY, 3, "", day(2026, 2, 27)},
        {RULE_YEARLY, 1, "BYMONTH=3,9;BYMONTHDAY=15", day(2026, 3, 15)},
        {RULE_YEARLY, 1, "BYMONTH=11,2;BYMONTHDAY=-1;COUNT=3", day(2026, 2, 28)},
        {RULE_YEARLY, 1, "BYDAY=2TU", day(2026, 1, 13)},
        {RULE_YEARLY, 1, "BYMONTH=3;BYDAY=2TU", day(2026, 3, 10)},
        {RULE_YEARLY, 1, "BYMONTH=6,12;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", day(2026, 6, 30)},
        {RULE_YEARLY, 1, "BYMONTH=3,9;BYMONTHDAY=15;EXDATE=20260915,20270315", day(2026, 3, 15)},
        {RULE_MONTHLY, 1, "BYMONTHDAY=-1;COUNT=5;EXDATE=20260228,20260430", day(2026, 1, 31)},
        {RULE_WEEKLY, 1, "BYDAY=MO,TH;EXDATE=20260305", day(2026, 3, 2)},
    };
    const std::string input = ::testing::TempDir() + "lumiro_rules.txt";
    const std::string output = ::testing::TempDir() + "lumiro_rules.out";
    {
        // The enclosing block closes the stream, which writes out its buffer before the command
        // below reads the file.
        std::ofstream out(input);
        for (const Case& c : cases) {
            std::string start = format_date(c.first);
            start.erase(std::remove(start.begin(), start.end(), '-'), start.end());
            // A line holds the start date, the rule and, if there are any, the left-out days, as
            // in "20260302 <rule> 20260305". The start date is passed to rrule_text as well, so
            // that a yearly month day can take its month from it.
            out << start << ' ' << rrule_text(c.freq, c.interval, detail_of(c.detail), c.first);
            std::string excluded;
            // The loop's reference to a member keeps the whole temporary RuleDetail alive until
            // the loop ends.
            for (const Date& left_out : detail_of(c.detail).excluded) {
                std::string text = format_date(left_out);
                text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
                // The first separator is the space that opens the third column, the later ones are
                // commas within it. Without an EXDATE nothing is added and the line ends after the
                // rule.
                excluded += excluded.empty() ? ' ' : ',';
                excluded += text;
            }
            out << excluded << '\n';
        }
    }
    const std::string command =
        std::string(LUMIRO_PYTHON3) + " " + LUMIRO_ICS_CHECK + " --rules " + input + " > " + output;
    // Fatal, since there are no answers to compare when the script fails.
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " failed (status 2: the module is missing)";
    std::ifstream answers(output);
    // Answers are matched to rules by position alone, so both loops must go through the cases in
    // the same order and each rule must produce exactly one line.
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(answers, line));
        SCOPED_TRACE(rrule_text(c.freq, c.interval, detail_of(c.detail), c.first));
        std::string ours;
        // Asks for five dates, though a rule may end sooner. COUNT=5 from 2026-01-31 with 28
        // February and 30 April left out gives three, 31 January, 31 March and 31 May, because the
        // left-out days count in both engines.
        for (const Date& date : upcoming_dates(c.first, c.freq, c.interval, detail_of(c.detail), 5)) {
            if (!ours.empty()) ours += ' ';
            ours += format_date(date);
        }
        EXPECT_EQ(line, ours);
    }
    // Reached only when no fatal check has failed, so after such a failure the files stay behind
    // to be looked at.
    std::remove(input.c_str());
    std::remove(output.c_str());
}

TEST(DescribeRule, OneLineInEveryLanguage) {
    struct Case {
        const char* language;
        std::string_view freq;
        std::int64_t interval;
        std::optional<std::string> detail;
        const char* text;
    };
    // Shared by a row in each language, so that the translations describe the same rule.
    const char* last_working_day = "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;UNTIL=20271231";
    const char* second_tuesday = "BYDAY=2TU;COUNT=4;X-SHIFT=NEXT";
    // The wording follows the calendar rather than the stored text: BYMONTH=9,3 reads as March and
    // September, and EXDATE days are sorted, with only the first three named before an ellipsis.
    // Dates are written day.month.year without leading zeros in every language. Days no phrase
    // covers, such as BYDAY=1MO,3MO, are shown as their rule text, and an X-SERVER-RULE replaces
    // the whole sentence, which is why those rows leave the frequency empty.
    const Case cases[] = {
        {"en", RULE_MONTHLY, 1, last_working_day, "Every month on the last working day, until 31.12.2027"},
        {"sr", RULE_MONTHLY, 1, last_working_day, "Svakog meseca: poslednji radni dan, do 31.12.2027"},
        {"de", RULE_MONTHLY, 1, last_working_day, "Jeden Monat am letzten Arbeitstag, bis 31.12.2027"},
        {"es", RULE_MONTHLY, 1, last_working_day, "Cada mes el último día laborable, hasta el 31.12.2027"},
        {"zh", RULE_MONTHLY, 1, last_working_day, "每月最后一个工作日，截至 31.12.2027"},
        {"en", RULE_WEEKLY, 2, std::nullopt, "Every 2 weeks"},
        {"sr", RULE_WEEKLY, 2, std::nullopt, "Svake 2 nedelje"},
        {"de", RULE_WEEKLY, 2, std::nullopt, "Alle 2 Wochen"},
        {"es", RULE_WEEKLY, 2, std::nullopt, "Cada 2 semanas"},
        {"zh", RULE_WEEKLY, 2, std::nullopt, "每 2 周"},
        {"en", RULE_MONTHLY, 1, second_tuesday,
         "Every month on the second Tuesday, moved to the next working day at weekends, 4 times in all"},
        {"sr", RULE_MONTHLY, 1, second_tuesday,
         "Svakog meseca: 2. utorak, vikendom se pomera na sledeći radni dan, ukupno 4 puta"},
        {"de", RULE_MONTHLY, 1, second_tuesday,
         "Jeden Monat am zweiten Dienstag, am Wochenende auf den nächsten Arbeitstag verschoben, insgesamt 4 "
         "Mal"},
        {"es", RULE_MONTHLY, 1, second_tuesday,
         "Cada mes el segundo martes, trasladado al siguiente día laborable si cae en fin de semana, 4 veces "
         "en total"},
        {"zh", RULE_MONTHLY, 1, second_tuesday, "每月第二个周二，遇周末顺延至下一个工作日，共 4 次"},
        // Serbian's three plural forms and its feminine weekdays.
        {"sr", RULE_DAILY, 5, std::nullopt, "Svakih 5 dana"},
        {"sr", RULE_MONTHLY, 21, std::nullopt, "Svakog 21. meseca"},
        {"sr", RULE_YEARLY, 1, "COUNT=1", "Svake godine, ukupno 1 put"},
        {"sr", RULE_MONTHLY, 1, "BYDAY=-1WE", "Svakog meseca: poslednja sreda"},
        {"sr", RULE_MONTHLY, 1, "BYDAY=-1TH", "Svakog meseca: poslednji četvrtak"},
        {"sr", RULE_WEEKLY, 1, "BYDAY=MO,WE,FR", "Svake nedelje: ponedeljak, sreda i petak"},
        {"en", RULE_WEEKLY, 1, "BYDAY=MO,WE,FR;X-SHIFT=PREVIOUS",
         "Every week on Monday, Wednesday and Friday, moved to the previous working day at weekends"},
        {"en", RULE_YEARLY, 1, "COUNT=1", "Every year, 1 time in all"},
        {"en", RULE_DAILY, 1, "BYDAY=MO,TU,WE,TH,FR", "Every day on working days"},
        {"en", RULE_MONTHLY, 1, "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1", "Every month on the first working day"},
        {"en", RULE_MONTHLY, 1, "BYMONTHDAY=15;UNTIL=20260301", "Every month on day 15, until 1.3.2026"},
        {"en", RULE_MONTHLY, 1, "BYMONTHDAY=1,15,-1", "Every month on days 1 and 15 and on the last day"},
        {"de", RULE_MONTHLY, 1, "BYMONTHDAY=-2", "Jeden Monat am 2.-letzten Tag"},
        {"en", RULE_MONTHLY, 3, "BYDAY=1MO,3MO", "Every 3 months on the days of BYDAY=1MO,3MO"},
        {"en", RULE_MONTHLY, 1, "", "Every month"},
        {"en", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15", "Every year on day 15, in March and September"},
        {"sr", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15",
         "Svake godine: 15. dan, u mesecima: mart i septembar"},
        {"de", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15", "Jedes Jahr am 15., im März und September"},
        {"es", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15", "Cada año el día 15, en marzo y septiembre"},
        {"zh", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15", "每年15日，3月和9月"},
        {"en", RULE_YEARLY, 1, "BYMONTH=9,3;BYMONTHDAY=15;EXDATE=20270915",
         "Every year on day 15, in March and September, except 15.9.2027"},
        {"sr", RULE_WEEKLY, 1, "EXDATE=20270118,20270111", "Svake nedelje, osim 11.1.2027 i 18.1.2027"},
        {"de", RULE_WEEKLY, 1, "EXDATE=20270118,20270111", "Jede Woche, außer 11.1.2027 und 18.1.2027"},
        {"es", RULE_WEEKLY, 1, "EXDATE=20270118,20270111", "Cada semana, excepto 11.1.2027 y 18.1.2027"},
        {"zh", RULE_WEEKLY, 1, "EXDATE=20270118,20270111", "每周，11.1.2027和18.1.2027除外"},
        {"en", RULE_WEEKLY, 1, "EXDATE=20270125,20270118,20270111,20270104",
         "Every week, except 4.1.2027, 11.1.2027, 18.1.2027\u2026"},
        {"en", "", 1, "X-SERVER-RULE=FREQ=YEARLY;BYWEEKNO=20",
         "Repeats on the server: FREQ=YEARLY;BYWEEKNO=20"},
        {"sr", "", 1, "X-SERVER-RULE=FREQ=HOURLY", "Ponavlja se na serveru: FREQ=HOURLY"},
        {"de", "", 1, "X-SERVER-RULE=FREQ=HOURLY", "Wiederholt sich auf dem Server: FREQ=HOURLY"},
        {"es", "", 1, "X-SERVER-RULE=FREQ=HOURLY", "Se repite en el servidor: FREQ=HOURLY"},
        {"zh", "", 1, "X-SERVER-RULE=FREQ=HOURLY", "在服务器上重复：FREQ=HOURLY"},
        {"en", RULE_YEARLY, 1, "BYMONTH=1,4,7,10;BYDAY=2TU;COUNT=2",
         "Every year on the second Tuesday, in January, April, July and October, 2 times in all"},
    };
    for (const Case& c : cases) {
        std::optional<RuleDetail> detail;
        if (c.detail) detail = detail_of(*c.detail);
        EXPECT_EQ(describe_rule(c.freq, c.interval, detail, Localization(c.language)), c.text)
            << c.language << " " << c.detail.value_or("null");
    }
}

// A plain monthly rule from the 29th on moves to a shorter month's last day and
// stays there; the summary says so and names the choice that follows the month's end.
TEST(DescribeRule, AMonthlyRuleFromTheMonthsEndSaysWhereItGoes) {
    struct Case {
        const char* language;
        std::string_view freq;
        std::optional<std::string> detail;
        Date first;
        const char* text;
    };
    // The 29th and the 28th mark the border: February can lack a 29th, but every month has a 28th,
    // so from there the rule can never drift and the plain summary is enough. A weekly rule from
    // the 31st needs no note either.
    const Case cases[] = {
        {"en", RULE_MONTHLY, std::nullopt, day(2026, 1, 31),
         "Every month on day 31; a shorter month moves it to that month's last day, where it then stays (for "
         "the end of every month choose “last day of the month”)"},
        {"sr", RULE_MONTHLY, std::nullopt, day(2026, 1, 29),
         "Svakog meseca: 29. dan; u kraćem mesecu prelazi na njegov poslednji dan i tu ostaje (za kraj "
         "svakog "
         "meseca izaberite „poslednji dan u mesecu“)"},
        // With any detail libical skips the shorter months instead.
        {"en", RULE_MONTHLY, "COUNT=12", day(2026, 1, 31), "Every month, 12 times in all"},
        {"en", RULE_MONTHLY, std::nullopt, day(2026, 1, 28), "Every month"},
        {"en", RULE_MONTHLY, "BYMONTHDAY=-1", day(2026, 1, 31), "Every month on the last day"},
        {"en", RULE_WEEKLY, std::nullopt, day(2026, 1, 31), "Every week"},
    };
    for (const Case& c : cases) {
        std::optional<RuleDetail> detail;
        if (c.detail) detail = detail_of(*c.detail);
        // The start date is what makes the longer wording possible; without it, as in the test
        // above, a plain monthly rule is just "Every month".
        EXPECT_EQ(describe_rule(c.freq, 1, detail, Localization(c.language), c.first), c.text)
            << c.language << " " << c.detail.value_or("null");
    }
    // The behaviour the words describe.
    const std::vector<Date> dates = upcoming_dates(day(2026, 1, 31), RULE_MONTHLY, 1, std::nullopt, 3);
    // The third date is the one that matters: 28 March rather than 31 March shows that the day
    // stays where February put it.
    EXPECT_EQ(dates, (std::vector<Date>{day(2026, 1, 31), day(2026, 2, 28), day(2026, 3, 28)}));
}

}  // namespace
}  // namespace lumiro
