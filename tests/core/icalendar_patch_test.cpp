/*
 * Checks how a to-do that another program wrote is patched after the task was edited here. Each
 * test builds the server's iCalendar text, reads it into a task through task_read_from, edits the
 * task and gives text and task to patch_calendar_text. The patched text is then compared with the
 * synced one property by property, so an edit may touch its own properties and the version stamps
 * and nothing else. Several tests read the result back, because a patch that reads differently
 * from the task would show up as a change at the next pull. The pinned clock and the local zone
 * must be set before the reading and patching that depend on them.
 */
#include "core/calendar_files/icalendar_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/calendar_files/icalendar.h"
#include "core/calendar_files/sync_merge.h"
#include "core/rules/recurrence.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "support/ical_properties.h"
#include "support/local_zone.h"
#include "support/pinned_clock.h"

namespace lumiro {
namespace {
using testing::changed_properties;
using testing::foreign_todo;
using testing::LocalZone;
using testing::PinnedClock;
using testing::resource_properties;

// The task as a pull makes it of the resource.
Task task_read_from(const std::string& text) {
    // Several callers pass text holding lines the parser cannot read in full; the empty problem
    // shows that such a resource still counts as readable. EXPECT is used because an ASSERT cannot
    // leave a function that returns a value.
    const CalendarResource read = read_calendar_resource(text);
    EXPECT_EQ(read.problem, "");
    Task task = task_of(read.task);
    // The id and the two stamps are fixed by hand, since the text does not supply them here. The
    // updated_at of 2026-03-20 10:00:00 is what the patch later writes as
    // LAST-MODIFIED:20260320T100000Z.
    task.id = 12;
    // Whatever is not done becomes open, so the edits in the tests start from one of two statuses.
    task.status = read.task.status == STATUS_DONE ? STATUS_DONE : STATUS_OPEN;
    task.created_at = "2026-03-01 09:00:00";
    task.updated_at = "2026-03-20 10:00:00";
    return task;
}

// Joins the lines of one property with "|", so a property that occurs several times can be
// compared as a single string. They are held in a sorted multiset, so the result follows the sort
// order and not the order in the file: Büro, Kuća, Urgent. An absent property gives "", which lets
// a case expect a removal.
std::string only(const std::string& text, const std::string& name) {
    const auto properties = resource_properties(text);
    const auto found = properties.find(name);
    if (found == properties.end()) return "";
    std::string joined;
    for (const std::string& line : found->second) joined += (joined.empty() ? "" : "|") + line;
    return joined;
}

// Builds the date from its parts without checking it, so callers must pass a day that exists.
Date day(int year, unsigned month, unsigned d) {
    return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{d}};
}

// These three change with each successful patch, even one for a task that was not edited, so the
// comparisons add them to the properties an edit is expected to change.
const std::set<std::string> kVersions = {"SEQUENCE", "DTSTAMP", "LAST-MODIFIED"};

// A table of single edits, each against the same foreign to-do. The set of changed properties is
// compared for equality, so a property rewritten needlessly fails the test just as one left out
// does.
TEST(CalendarPatch, ChangesOnlyThePropertiesOfWhatChangedHere) {
    // DTSTAMP takes its day from the clock, which is why the prefix 20260320T can be expected
    // below.
    const PinnedClock clock(2026, 3, 20);
    // The changed set leaves out the version stamps, which the loop adds. An empty string in
    // expected means that the property must be gone.
    struct Case {
        const char* name;
        std::vector<std::string> status_lines;
        std::function<void(Task&)> edit;
        std::set<std::string> changed;
        std::vector<std::pair<std::string, std::string>> expected;  // property, its lines
    };
    // A state with no counterpart in a task: it reads as open, so an unrelated edit must leave
    // both of its lines alone instead of turning them into NEEDS-ACTION.
    const std::vector<std::string> in_process = {"STATUS:IN-PROCESS", "PERCENT-COMPLETE:40"};
    // The three marks of completion together; reopening has to take back all of them, or the entry
    // would still read as done.
    const std::vector<std::string> done = {"STATUS:COMPLETED", "COMPLETED:20260318T100000Z",
                                           "PERCENT-COMPLETE:100"};
    // Moving the due date to 25 March moves DTSTART along, from the 15th to the 25th, because the
    // monthly rule counts from it; both keep their time of day and their zone. Changing the
    // interval alone leaves DTSTART on the 15th.
    const std::vector<Case> cases = {
        {"nothing", in_process, [](Task&) {}, {}, {{"STATUS", "STATUS:IN-PROCESS"}}},
        {"title",
         in_process,
         [](Task& t) { t.title = "Porez 2026"; },
         {"SUMMARY"},
         {{"SUMMARY", "SUMMARY;LANGUAGE=de:Porez 2026"}, {"PERCENT-COMPLETE", "PERCENT-COMPLETE:40"}}},
        {"description",
         in_process,
         [](Task& t) { t.description = "Nur Quittungen"; },
         {"DESCRIPTION"},
         {{"DESCRIPTION", "DESCRIPTION:Nur Quittungen"}}},
        {"completed",
         in_process,
         [](Task& t) {
             // Status and day are set together, as the patch writes both. A task knows just the
             // day of completion, so 2026-03-20 goes out as noon UTC, 20260320T120000Z.
             t.status = STATUS_DONE;
             t.completed_at = "2026-03-20";
         },
         {"STATUS", "COMPLETED", "PERCENT-COMPLETE"},
         {{"STATUS", "STATUS:COMPLETED"},
          {"COMPLETED", "COMPLETED:20260320T120000Z"},
          {"PERCENT-COMPLETE", "PERCENT-COMPLETE:100"}}},
        {"reopened",
         done,
         [](Task& t) {
             // The day of completion has to go with the status. The entry then becomes
             // NEEDS-ACTION without a percentage.
             t.status = STATUS_OPEN;
             t.completed_at.reset();
         },
         {"STATUS", "COMPLETED", "PERCENT-COMPLETE"},
         {{"STATUS", "STATUS:NEEDS-ACTION"}, {"COMPLETED", ""}, {"PERCENT-COMPLETE", ""}}},
        {"cancelled elsewhere, title here",
         {"STATUS:CANCELLED"},
         [](Task& t) { t.title = "Porez"; },
         {"SUMMARY"},
         {{"STATUS", "STATUS:CANCELLED"}}},
        {"priority",
         in_process,
         [](Task& t) { t.priority = PRIORITY_LOW; },
         {"PRIORITY"},
         {{"PRIORITY", "PRIORITY:9"}}},
        {"category renamed",
         in_process,
         [](Task& t) { t.category_name = "Kuća"; },
         {"CATEGORIES"},
         {{"CATEGORIES", "CATEGORIES:Büro|CATEGORIES:Kuća|CATEGORIES:Urgent"}}},
        {"category taken off",
         in_process,
         [](Task& t) { t.category_name.reset(); },
         {"CATEGORIES"},
         {{"CATEGORIES", ""}}},
        {"person",
         in_process,
         [](Task& t) { t.person_name = "Ana"; },
         {"X-LUMIRO-RESPONSIBLE"},
         {{"X-LUMIRO-RESPONSIBLE", "X-LUMIRO-RESPONSIBLE:Ana"}}},
        {"due date later",
         in_process,
         [](Task& t) { t.due_date = "2026-03-25"; },
         {"DUE", "DTSTART"},
         {{"DUE", "DUE;TZID=Europe/Berlin:20260325T233000"},
          {"DTSTART", "DTSTART;TZID=Europe/Berlin:20260325T090000"},
          {"RRULE", "RRULE:FREQ=MONTHLY"}}},
        {"rule interval",
         in_process,
         [](Task& t) { t.recurrence_interval = 2; },
         {"RRULE"},
         {{"RRULE", "RRULE:FREQ=MONTHLY;INTERVAL=2"},
          {"DTSTART", "DTSTART;TZID=Europe/Berlin:20260315T090000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string synced = foreign_todo(c.status_lines);
        // The task comes from the very text that is patched afterwards, so the edit is the one
        // difference between the two.
        Task task = task_read_from(synced);
        c.edit(task);
        // The last argument differs from the entry's UID on purpose: the check on UID below shows
        // that the existing one stays.
        const std::optional<std::string> patched = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(patched);
        // A copy is extended, since the table is const and the stamps are common to all cases.
        std::set<std::string> expected = c.changed;
        expected.insert(kVersions.begin(), kVersions.end());
        EXPECT_EQ(changed_properties(synced, *patched), expected);
        for (const auto& [name, lines] : c.expected) EXPECT_EQ(only(*patched, name), lines) << name;
        // The number rises once for a patch, whether the edit touched no property, one or three.
        EXPECT_EQ(only(*patched, "SEQUENCE"), "SEQUENCE:4");
        EXPECT_TRUE(only(*patched, "DTSTAMP").starts_with("DTSTAMP:20260320T"));
        EXPECT_EQ(only(*patched, "LAST-MODIFIED"), "LAST-MODIFIED:20260320T100000Z");
        EXPECT_EQ(only(*patched, "UID"), "UID:tax-2026@other.example");
        // What the server now holds reads back as the task here, so the next pull sees no change.
        const CalendarResource again = read_calendar_resource(*patched);
        ASSERT_EQ(again.problem, "");
        // completed_stated is handed over because a day of completion that the entry did not state
        // itself has to be judged differently from one it did.
        SyncValues read_back = sync_values_of(again.task, again.completed_stated);
        SyncValues here = sync_values_of(task);
        // A cancelled entry without COMPLETED reads its day of completion from
        // LAST-MODIFIED, which the patch moves: the next pull takes the new day.
        if (again.cancelled)
            value_of(read_back, SyncColumn::completed_at) = value_of(here, SyncColumn::completed_at);
        // The hash covers the values that sync compares. Equal hashes mean that the next pull
        // finds nothing to take over.
        EXPECT_EQ(sync_hash(read_back), sync_hash(here));
    }
}

// The first part patches an entry that has no SEQUENCE and holds an alarm trigger the parser
// cannot understand. The second part shows when no patch is possible.
TEST(CalendarPatch, FirstVersionGainsASequenceAndAnUnreadableCopyIsWrittenWhole) {
    const std::string plain =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n"
        "X-PHONE-LIST:inbox\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:not a duration\r\n"
        "END:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    Task task = task_read_from(plain);
    task.title = "Struja";
    const auto patched = patch_calendar_text(plain, task, "12@ours");
    ASSERT_TRUE(patched);
    // A missing SEQUENCE counts as 0, so the first patched version gets 1.
    EXPECT_EQ(only(*patched, "SEQUENCE"), "SEQUENCE:1");
    EXPECT_EQ(only(*patched, "X-PHONE-LIST"), "X-PHONE-LIST:inbox");
    EXPECT_EQ(only(*patched, "SUMMARY"), "SUMMARY:Struja");
    // libical puts an X-LIC-ERROR property where it could not parse something, here the trigger
    // "not a duration". Such a property must not travel to the server.
    EXPECT_EQ(patched->find("X-LIC-ERROR"), std::string::npos) << *patched;
    // Empty text, plain text and a calendar holding just an event have no to-do to patch. The
    // empty result tells the caller to write the whole entry instead.
    for (const char* unreadable : {"", "not a calendar",
                                   "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\n"
                                   "SUMMARY:y\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"}) {
        EXPECT_FALSE(patch_calendar_text(unreadable, task, "12@ours")) << unreadable;
    }
}

// The start is 15 March and the due date moves from 20 to 10 March, which would leave a to-do that
// starts after it is due. Without a rule the start is dropped; with one it stays, as removing it
// would shift the series on the server.
TEST(CalendarPatch, StartThatWouldFallAfterTheNewDueDateGoesUnlessARuleCountsFromIt) {
    const PinnedClock clock(2026, 3, 1);
    for (const bool foreign_rule : {false, true}) {
        SCOPED_TRACE(foreign_rule ? "rule we do not follow" : "no rule");
        const std::string synced =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n"
            "DTSTART;VALUE=DATE:20260315\r\nDUE;VALUE=DATE:20260320\r\n" +
            std::string(foreign_rule ? "RRULE:FREQ=YEARLY;BYWEEKNO=11\r\n" : "") +
            "END:VTODO\r\nEND:VCALENDAR\r\n";
        Task task = task_read_from(synced);
        // BYWEEKNO is beyond the rules computed here, so even the entry with an RRULE reads as a
        // task that does not recur. The patch therefore has to look at the text itself to see that
        // a rule is there.
        ASSERT_FALSE(task.is_recurring.value_or(0));
        task.due_date = "2026-03-10";
        const auto patched = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(patched);
        EXPECT_EQ(only(*patched, "DUE"), "DUE;VALUE=DATE:20260310");
        EXPECT_EQ(only(*patched, "DTSTART"), foreign_rule ? "DTSTART;VALUE=DATE:20260315" : "");
        EXPECT_EQ(only(*patched, "RRULE"), foreign_rule ? "RRULE:FREQ=YEARLY;BYWEEKNO=11" : "");
    }
}

// A task holds a day while the entry may hold a moment, so the zone of this machine decides which
// day it is. Moving the day must shift the moment by whole days and keep the clock time, the TZID
// and the other parameters.
TEST(CalendarPatch, ATimedDueIsTheLocalDayOfItsMomentAndMovesKeepingItsTimeAndZone) {
    const PinnedClock clock(2027, 1, 2);
    // In these POSIX zone strings the sign is reversed: CET-1 is one hour ahead of UTC and EST5
    // five hours behind it. With their own switching rules they do not depend on an installed zone
    // database.
    constexpr const char* kBelgrade = "CET-1CEST,M3.5.0,M10.5.0/3";
    constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
    struct Case {
        const char* zone;
        std::string due;
        const char* read_as;
        const char* moved_to;
        std::string pushed;
    };
    // In the first case 23:30 UTC on 10 January is 00:30 on the 11th in Belgrade, so moving it to
    // the 20th writes the 19th at 23:30 UTC. In the fourth, 03:30 in Berlin is 21:30 the evening
    // before in New York, so 31 March there is written as 1 April in Berlin. A floating time or a
    // plain date is the same day in both zones.
    const std::vector<Case> cases = {
        {kBelgrade, "DUE:20270110T233000Z", "2027-01-11", "2027-01-20", "DUE:20270119T233000Z"},
        {kNewYork, "DUE:20270110T033000Z", "2027-01-09", "2027-01-20", "DUE:20270121T033000Z"},
        {kBelgrade, "DUE;TZID=Europe/Berlin:20270110T233000", "2027-01-10", "2027-01-05",
         "DUE;TZID=Europe/Berlin:20270105T233000"},
        {kNewYork, "DUE;TZID=Europe/Berlin:20270110T033000", "2027-01-09", "2027-03-31",
         "DUE;TZID=Europe/Berlin:20270401T033000"},
        {kBelgrade, "DUE;X-OTHER=1;TZID=Europe/Berlin:20270110T090000", "2027-01-10", "2027-02-01",
         "DUE;X-OTHER=1;TZID=Europe/Berlin:20270201T090000"},
        {kNewYork, "DUE:20270110T233000", "2027-01-10", "2027-01-20", "DUE:20270120T233000"},
        {kNewYork, "DUE;VALUE=DATE:20270110", "2027-01-10", "2027-01-20", "DUE;VALUE=DATE:20270120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.due + " in " + c.zone);
        // Set before the text is read, and kept until the end of the case, since the reading, the
        // two patches and the last reading must all use the same local zone.
        const LocalZone zone(c.zone);
        // The zone definition comes with the entry, as a TZID refers to a VTIMEZONE in the same
        // calendar. Its summer half matters for the case that crosses into daylight time on the
        // last Sunday in March.
        const std::string synced =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
            "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
            "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            "BEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n" +
            c.due + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        Task task = task_read_from(synced);
        EXPECT_EQ(task.due_date, c.read_as);

        // With just the title changed, DUE must come back character for character, the foreign
        // X-OTHER parameter included.
        task.title = "Struja";
        const auto titled = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(titled);
        EXPECT_EQ(only(*titled, "DUE"), c.due);

        task.due_date = c.moved_to;
        const auto moved = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(moved);
        EXPECT_EQ(only(*moved, "DUE"), c.pushed);
        // Closes the circle: the moment written for the new day reads as that day in the same
        // zone.
        EXPECT_EQ(read_calendar_resource(*moved).task.due_date, c.moved_to);
    }
}

// Such a rule is carried in recurrence_detail behind X-SERVER-RULE= for display, while the task
// itself does not recur. The steps run in order on one task, so the edits add up.
TEST(CalendarPatch, ARuleWeCannotComputeIsShownAndStaysOnTheServerUntilOneOfOursReplacesIt) {
    const PinnedClock clock(2027, 1, 2);
    // The first half is what the server sends, the second what is shown. They are alike here since
    // these rules come back from the parser in the same form.
    const std::vector<std::pair<std::string, std::string>> rules = {
        {"FREQ=YEARLY;BYWEEKNO=20", "FREQ=YEARLY;BYWEEKNO=20"},
        {"FREQ=YEARLY;BYYEARDAY=100", "FREQ=YEARLY;BYYEARDAY=100"},
        {"FREQ=DAILY;BYHOUR=9,17", "FREQ=DAILY;BYHOUR=9,17"},
        {"FREQ=HOURLY;INTERVAL=4", "FREQ=HOURLY;INTERVAL=4"},
        {"FREQ=WEEKLY;BYDAY=2TU", "FREQ=WEEKLY;BYDAY=2TU"},
    };
    for (const auto& [rule, shown] : rules) {
        SCOPED_TRACE(rule);
        const std::string synced =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n"
            "DESCRIPTION:Belege\r\nDTSTART;VALUE=DATE:20270517\r\nDUE;VALUE=DATE:20270517\r\nRRULE:" +
            rule +
            "\r\nEXDATE;VALUE=DATE:20280515\r\nRDATE;VALUE=DATE:20270601\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        Task task = task_read_from(synced);
        EXPECT_FALSE(task.is_recurring.value_or(0));
        EXPECT_EQ(task.description, "Belege");
        EXPECT_EQ(task.recurrence_detail, "X-SERVER-RULE=" + shown);
        EXPECT_EQ(describe_rule({}, 1, parse_rule_detail(*task.recurrence_detail), Localization("en")),
                  "Repeats on the server: " + shown);

        // Compares with the synced text each time, never with the previous patch, so the expected
        // sets grow as the edits pile up. RRULE, EXDATE and RDATE are not among them, which proves
        // that they were left as they were.
        const auto keeps = [&](const Task& edited, const std::set<std::string>& changed) {
            const auto patched = patch_calendar_text(synced, edited, "12@ours");
            ASSERT_TRUE(patched);
            std::set<std::string> expected = changed;
            expected.insert(kVersions.begin(), kVersions.end());
            EXPECT_EQ(changed_properties(synced, *patched), expected);
        };
        task.title = "Struja";
        keeps(task, {"SUMMARY"});
        // The start of 17 May lies before the new due date of 20 May, so DTSTART stays and DUE
        // alone joins the changes.
        task.due_date = "2027-05-20";
        keeps(task, {"SUMMARY", "DUE"});
        // Saving the task without a rule of its own here takes nothing from the server.
        task.recurrence_detail.reset();
        keeps(task, {"SUMMARY", "DUE"});

        // A rule of our own is what replaces the server's. The detail was cleared above, so the
        // result is the bare FREQ=MONTHLY; an interval of 1 is the default and is not written.
        task.is_recurring = 1;
        task.recurrence_rule = std::string(RULE_MONTHLY);
        task.recurrence_interval = 1;
        const auto ours = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(ours);
        EXPECT_EQ(only(*ours, "RRULE"), "RRULE:FREQ=MONTHLY");
    }
}

// What libical cannot read it drops on parsing; written back, the server would lose it.
TEST(CalendarPatch, LinesTheReaderCannotReadGoBackAsTheyCameUnlessOursTakeTheirPlace) {
    const PinnedClock clock(2027, 1, 2);
    // An empty replace means that the case has no edit taking the lines' place, and the loop then
    // ends after the first patch.
    struct Case {
        std::string lines;                   // as the server has them, folding included
        std::string first_line;              // what must come back, verbatim
        std::function<void(Task&)> replace;  // an edit of ours that takes their place
        std::string ours;                    // the property then written
    };
    // An interval of 0 and a GEO made of words have valid names with unusable values. The last
    // case arrives folded over two lines and has to come back with the fold in the same place.
    const std::vector<Case> cases = {
        {"RRULE;X-APP=1:FREQ=MONTHLY;INTERVAL=0\r\n", "RRULE;X-APP=1:FREQ=MONTHLY;INTERVAL=0",
         [](Task& t) {
             t.is_recurring = 1;
             t.recurrence_rule = std::string(RULE_MONTHLY);
             t.recurrence_interval = 2;
             t.recurrence_detail.reset();
         },
         "RRULE"},
        {"GEO;X-APP=1:north;east\r\n", "GEO;X-APP=1:north;east", {}, ""},
        {"RRULE:FREQ=WEEKLY;INTERVAL=0;BYDAY=MO,TU,WE,TH,FR;UNTIL=20271231;WKST=MO;X-N\r\n AME=very-long\r\n",
         "RRULE:FREQ=WEEKLY;INTERVAL=0;BYDAY=MO,TU,WE,TH,FR;UNTIL=20271231;WKST=MO;X-N\r\n AME=very-long",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        const std::string synced =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n"
            "DTSTART;VALUE=DATE:20270115\r\n" +
            c.lines + "END:VTODO\r\nEND:VCALENDAR\r\n";
        Task task = task_read_from(synced);
        task.title = "Struja";
        const auto patched = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(patched);
        // The line breaks on both sides make sure that the line stands alone and is not part of a
        // longer one.
        EXPECT_NE(patched->find("\r\n" + c.first_line + "\r\n"), std::string::npos) << *patched;
        // Neither the mark for an unread line nor libical's own error property may remain in the
        // text that is sent.
        EXPECT_EQ(patched->find("X-LUMIRO-UNREAD"), std::string::npos);
        EXPECT_EQ(patched->find("X-LIC-ERROR"), std::string::npos);
        EXPECT_NE(patched->find("SUMMARY:Struja"), std::string::npos);
        if (!c.replace) continue;
        c.replace(task);
        const auto replaced = patch_calendar_text(synced, task, "12@ours");
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->find(c.first_line), std::string::npos) << *replaced;
        const auto properties = resource_properties(*replaced);
        ASSERT_TRUE(properties.contains(c.ours));
        // Exactly one, so the unreadable RRULE is replaced and does not stay beside the new one,
        // where the entry would have two rules.
        EXPECT_EQ(properties.at(c.ours).size(), 1u);
    }
}

// A rule limited to certain months, with single days left out, can be followed here. The test
// takes it through reading, computing, patching, writing whole and finally past the limit on
// excluded days.
TEST(CalendarPatch, MonthsAndLeftOutDaysAreComputedHereAndWrittenBack) {
    const PinnedClock clock(2027, 1, 2);
    const std::string synced =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n"
        "DTSTART;VALUE=DATE:20270315\r\nDUE;VALUE=DATE:20270315\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3,9;BYMONTHDAY=15\r\n"
        "EXDATE;VALUE=DATE:20270915\r\nEXDATE;VALUE=DATE:20280915,20280315\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    Task task = task_read_from(synced);
    EXPECT_TRUE(task.is_recurring.value_or(0));
    EXPECT_EQ(task.recurrence_rule, RULE_YEARLY);
    // The excluded days are kept sorted and in one list, although the text has them in two
    // properties and the second names September before March.
    EXPECT_EQ(task.recurrence_detail, "BYMONTH=3,9;BYMONTHDAY=15;EXDATE=20270915,20280315,20280915");
    // From 15 March 2027 the candidates 15 September 2027, 15 March 2028 and 15 September 2028 are
    // all excluded, so the next one is 15 March 2029.
    EXPECT_EQ(
        next_occurrence(day(2027, 3, 15), RULE_YEARLY, 1, *parse_rule_detail(*task.recurrence_detail)).date,
        day(2029, 3, 15));

    task.recurrence_interval = 2;
    const auto patched = patch_calendar_text(synced, task, "12@ours");
    ASSERT_TRUE(patched);
    // The rule is written anew from the task, so its parts come in a different order than the
    // server sent them; the meaning is the same.
    EXPECT_EQ(only(*patched, "RRULE"), "RRULE:FREQ=YEARLY;INTERVAL=2;BYMONTHDAY=15;BYMONTH=3,9");
    // The interval is no reason to touch the excluded days, so the property with two dates in it
    // is not split up.
    EXPECT_EQ(only(*patched, "EXDATE"), only(synced, "EXDATE"));

    // Written whole, the days travel as EXDATE dates and read back the same.
    const std::string whole = task_calendar_text(task, "12@ours");
    EXPECT_EQ(only(whole, "EXDATE"),
              "EXDATE;VALUE=DATE:20270915|EXDATE;VALUE=DATE:20280315|EXDATE;VALUE=DATE:20280915");
    EXPECT_EQ(read_calendar_resource(whole).task.recurrence_detail, task.recurrence_detail);

    // More days left out than a task keeps: the rule stays the server's.
    std::string many;
    // The loop runs to the limit inclusive and so adds one day more than allowed, on top of the
    // three that are there already.
    for (int i = 0; i <= static_cast<int>(kMaxExcludedDates); ++i) {
        // EXDATE wants 20300101 where format_date gives 2030-01-01, so the dashes are taken out.
        std::string text = format_date(add_days(day(2030, 1, 1), i));
        text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
        many += "EXDATE;VALUE=DATE:" + text + "\r\n";
    }
    std::string crowded = synced;
    crowded.insert(crowded.find("END:VTODO"), many);
    const CalendarResource read = read_calendar_resource(crowded);
    EXPECT_FALSE(read.task.is_recurring);
    // The rule falls back to display text and without its excluded days, as a shortened list would
    // bring back days that the server leaves out.
    EXPECT_EQ(read.task.recurrence_detail, "X-SERVER-RULE=FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=3,9");
}

// Programs differ in which mark they set, so one of them is enough. A cancelled entry also reads
// as done, since a task has no such status and must not stay open.
TEST(CalendarPatch, AnyOneOfTheThreeMarksOfCompletionReadsAsDone) {
    const PinnedClock clock(2026, 3, 20);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"STATUS:COMPLETED", true},     {"COMPLETED:20260318T100000Z", true},
        {"PERCENT-COMPLETE:100", true}, {"STATUS:IN-PROCESS\r\nPERCENT-COMPLETE:40", false},
        {"STATUS:CANCELLED", true},     {"STATUS:NEEDS-ACTION", false},
    };
    for (const auto& [lines, done] : cases) {
        const CalendarResource read = read_calendar_resource(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a@b\r\nSUMMARY:Porez\r\n" + lines +
            "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(read.problem, "") << lines;
        EXPECT_EQ(read.task.status == STATUS_DONE, done) << lines;
    }
}

// Our alarm in another program's to-do: found by its UID, rewritten, added or removed as the task's
// days say; their alarms (with a UID of their own or none) stay as they were.
TEST(CalendarPatch, OurAlarmFollowsTheDaysAndTheirsStay) {
    const PinnedClock clock(2026, 3, 10);
    // Has a UID of its own and a property we do not know, so a rewrite by us would be noticed.
    const std::string theirs =
        "BEGIN:VALARM\r\nUID:phone-alarm-1\r\nACTION:AUDIO\r\nTRIGGER;RELATED=END:-P2D\r\n"
        "X-PHONE-SOUND:bell\r\nEND:VALARM\r\n";
    // Our alarm is recognised by its UID, which is the entry's UID followed by -lumiro-alarm.
    const std::string ours =
        "BEGIN:VALARM\r\nUID:tax-2026@other.example-lumiro-alarm\r\nACTION:DISPLAY\r\n"
        "TRIGGER;RELATED=END:-P5D\r\nDESCRIPTION:Steuererklärung\r\nEND:VALARM\r\n";
    // Inserts before the last END:VTODO, so the alarms end up inside the to-do.
    const auto with_alarms = [](const std::string& extra) {
        std::string text = foreign_todo();
        text.insert(text.rfind("END:VTODO"), extra);
        return text;
    };
    const auto foreign = resource_properties(with_alarms(theirs))["BEGIN:VALARM"];
    // One is the alarm above; the other comes with foreign_todo() itself.
    ASSERT_EQ(foreign.size(), 2u);

    // In reminders, false means that reminders are not sent to the server, in which case ours is
    // taken off even though the task has its days.
    struct Case {
        const char* name;
        bool ours_there;
        bool reminders;
        std::function<void(Task&)> edit;
        std::vector<std::string> expected;  // lines of our alarm; empty: none of ours
    };
    const std::vector<std::string> seven = {"TRIGGER;RELATED=END:-P7D", "DESCRIPTION:Steuererklärung"};
    const std::vector<Case> cases = {
        {"days changed", true, true, [](Task& t) { t.reminder_days = 7; }, seven},
        {"days set beside theirs", false, true, [](Task& t) { t.reminder_days = 7; }, seven},
        {"reminder removed", true, true, [](Task& t) { t.reminder_days = 0; }, {}},
        {"back to the default window", true, true, [](Task& t) { t.reminder_days.reset(); }, {}},
        {"done",
         true,
         true,
         [](Task& t) {
             t.status = STATUS_DONE;
             t.completed_at = "2026-03-10";
         },
         {}},
        {"reminders not sent", true, false, [](Task&) {}, {}},
        {"title, ours there",
         true,
         true,
         [](Task& t) { t.title = "Porez"; },
         {"TRIGGER;RELATED=END:-P5D", "DESCRIPTION:Porez"}},
        // Their alarm set the days; a title change adds no second alarm of ours.
        {"title, theirs only", false, true, [](Task& t) { t.title = "Porez"; }, {}},
        {"due date moved",
         true,
         true,
         [](Task& t) { t.due_date = "2026-03-20"; },
         {"TRIGGER;RELATED=END:-P5D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string server = with_alarms(theirs + (c.ours_there ? ours : ""));
        Task task = task_read_from(server);
        task.reminder_days = read_calendar_resource(server).task.reminder_days;
        // With both present our 5 days win; without ours the task takes the 2 days from theirs.
        ASSERT_EQ(task.reminder_days, c.ours_there ? 5 : 2);
        c.edit(task);
        // The UID given is the entry's own, so the alarm written matches the one to be found.
        const auto patched = patch_calendar_text(server, task, "tax-2026@other.example", c.reminders);
        ASSERT_TRUE(patched);
        // A copy to cross off from: their two alarms are taken out first, and what is left can be
        // ours alone.
        std::multiset<std::string> alarms = resource_properties(*patched)["BEGIN:VALARM"];
        for (const std::string& kept : foreign) {
            const auto found = alarms.find(kept);
            ASSERT_NE(found, alarms.end()) << kept << "\n" << *patched;
            // Erases by position, not by value, so two equal alarms would each have to be present.
            alarms.erase(found);
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(alarms.empty()) << *patched;
            continue;
        }
        ASSERT_EQ(alarms.size(), 1u) << *patched;
        EXPECT_NE(alarms.begin()->find("UID:tax-2026@other.example-lumiro-alarm\n"), std::string::npos);
        for (const std::string& line : c.expected)
            EXPECT_NE(alarms.begin()->find(line + "\n"), std::string::npos) << line << "\n"
                                                                            << *alarms.begin();
    }
}

}  // namespace
}  // namespace lumiro
