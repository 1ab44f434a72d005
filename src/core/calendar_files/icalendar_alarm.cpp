/*
 * Turns a task's reminder days into a VALARM inside a libical component and works them out again
 * from a to-do's alarms. Writing and reading meet in one derived UID, which tells our alarm from
 * those of other programs. A change first gathers our alarms, then edits, adds or removes them in
 * the caller's tree, which owns whatever is added. Both directions cap the days at
 * kLongestReminderDays and look at no more than kMaxAlarmsRead alarms.
 */
#include "core/calendar_files/icalendar_alarm.h"

#include <algorithm>
#include <vector>

#include "core/base/records.h"

namespace lumiro {
namespace {

// An alarm without a UID counts as another program's; the comparison is exact, case included.
bool is_own(icalcomponent* alarm, const std::string& own_uid) {
    icalproperty* uid = icalcomponent_get_first_property(alarm, ICAL_UID_PROPERTY);
    const char* text = uid ? icalproperty_get_uid(uid) : nullptr;
    return text && own_uid == text;
}

std::vector<icalcomponent*> own_alarms(icalcomponent* todo, const std::string& own_uid) {
    std::vector<icalcomponent*> found;
    std::size_t seen = 0;
    for (icalcomponent* alarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT);
         alarm && seen < kMaxAlarmsRead;
         alarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        ++seen;
        if (is_own(alarm, own_uid)) found.push_back(alarm);
    }
    return found;
}

icalproperty* trigger_before_due(icalcomponent* entry, std::int64_t days) {
    icaltriggertype trigger{};
    // A null time makes this a relative trigger: 3 days gives -P3D, with RELATED=END in a to-do.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    trigger.duration.is_neg = 1;
    // The field is unsigned, so a negative count is raised to 0 before the cast; otherwise it
    // would wrap to a huge number.
    trigger.duration.days = static_cast<unsigned>(std::clamp<std::int64_t>(days, 0, kLongestReminderDays));
    icalproperty* property = icalproperty_new_trigger(trigger);
    // A to-do's end is its DUE, counted from the midnight starting a whole-day DUE;
    // an all-day event starts on the due day and ends the next.
    if (icalcomponent_isa(entry) == ICAL_VTODO_COMPONENT)
        icalproperty_add_parameter(property, icalparameter_new_related(ICAL_RELATED_END));
    return property;
}

// Removing a property hands it back to the caller, hence the free. Each round asks for the first
// one again, so duplicates go too and exactly one is left.
void replace_property(icalcomponent* alarm, icalproperty_kind kind, icalproperty* fresh) {
    while (icalproperty* old = icalcomponent_get_first_property(alarm, kind)) {
        icalcomponent_remove_property(alarm, old);
        icalproperty_free(old);
    }
    icalcomponent_add_property(alarm, fresh);
}

std::optional<icaltimetype> day_of(icalcomponent* todo, icalproperty_kind kind) {
    icalproperty* property = icalcomponent_get_first_property(todo, kind);
    if (!property) return std::nullopt;
    const icaltimetype time =
        kind == ICAL_DUE_PROPERTY ? icalproperty_get_due(property) : icalproperty_get_dtstart(property);
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
    return time;
}

// Whole days before the due date, or nothing for an alarm that names none.
std::optional<std::int64_t> days_before_due(icalcomponent* alarm, icalcomponent* todo) {
    icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
    if (!action) return std::nullopt;
    const icalproperty_action kind = icalproperty_get_action(action);
    if (kind != ICAL_ACTION_DISPLAY && kind != ICAL_ACTION_AUDIO && kind != ICAL_ACTION_EMAIL)
        return std::nullopt;
    icalproperty* property = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!property) return std::nullopt;
    const icaltriggertype trigger = icalproperty_get_trigger(property);
    // A trigger with a time set is a fixed moment, not a distance from the due date.
    if (!icaltime_is_null_time(trigger.time)) return std::nullopt;
    const icaldurationtype duration = trigger.duration;
    if (!duration.is_neg || duration.hours != 0 || duration.minutes != 0 || duration.seconds != 0)
        return std::nullopt;
    // Weeks and days add up: -P1W2D is 9 days.
    std::int64_t days = static_cast<std::int64_t>(duration.weeks) * 7 + duration.days;
    if (days <= 0) return std::nullopt;
    const std::optional<icaltimetype> due = day_of(todo, ICAL_DUE_PROPERTY);
    icalparameter* related = icalproperty_get_first_parameter(property, ICAL_RELATED_PARAMETER);
    if (related && icalparameter_get_related(related) == ICAL_RELATED_START) {
        // Before the start, which lies that many days before the due date.
        const std::optional<icaltimetype> start = day_of(todo, ICAL_DTSTART_PROPERTY);
        // With the start on the 10th and the due date on the 12th, one day before the start is 1 +
        // 2 = 3 days before the due date. Without a DUE the days stand as they are, since the
        // import then takes the start as the due date.
        if (start && due) {
            icaltimetype due_day = *due, start_day = *start;
            // Times of day are dropped so that the difference is a whole number of days.
            due_day.is_date = start_day.is_date = 1;
            const std::int64_t apart = (icaltime_as_timet(due_day) - icaltime_as_timet(start_day)) / 86400;
            if (apart < 0) return std::nullopt;
            days += apart;
        }
    } else if (!due) {
        return std::nullopt;
    }
    return std::min(days, kLongestReminderDays);
}

}  // namespace

// Writing and reading must derive the same text: with another suffix, alarms already written would
// pass for another program's.
std::string own_alarm_uid(const std::string& task_uid) {
    return task_uid + "-lumiro-alarm";
}

// Does not look for an alarm of ours already there; set_own_alarm does that before calling it.
void add_own_alarm(icalcomponent* todo, const std::string& task_uid, std::int64_t days,
                   const std::string& title) {
    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_uid(own_alarm_uid(task_uid).c_str()));
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, trigger_before_due(todo, days));
    icalcomponent_add_property(alarm, icalproperty_new_description(title.c_str()));
    icalcomponent_add_component(todo, alarm);
}

void set_own_alarm(icalcomponent* todo, const std::string& task_uid, std::optional<std::int64_t> days,
                   const std::string& title, bool add_missing) {
    std::vector<icalcomponent*> ours = own_alarms(todo, own_alarm_uid(task_uid));
    if (!days) {
        // A removed component no longer belongs to the to-do, so it is freed here.
        for (icalcomponent* alarm : ours) {
            icalcomponent_remove_component(todo, alarm);
            icalcomponent_free(alarm);
        }
        return;
    }
    if (ours.empty()) {
        if (add_missing) add_own_alarm(todo, task_uid, *days, title);
        return;
    }
    // The first stays, with whatever another program added to it; copies go.
    for (std::size_t i = 1; i < ours.size(); ++i) {
        icalcomponent_remove_component(todo, ours[i]);
        icalcomponent_free(ours[i]);
    }
    // Only the trigger and the description are rewritten; the alarm's UID and action stay.
    replace_property(ours.front(), ICAL_TRIGGER_PROPERTY, trigger_before_due(todo, *days));
    replace_property(ours.front(), ICAL_DESCRIPTION_PROPERTY, icalproperty_new_description(title.c_str()));
}

std::optional<std::int64_t> alarm_days_of(icalcomponent* todo, const std::string& task_uid) {
    const std::string own_uid = own_alarm_uid(task_uid);
    std::optional<std::int64_t> theirs;
    std::size_t seen = 0;
    for (icalcomponent* alarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT);
         alarm && seen < kMaxAlarmsRead;
         alarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        ++seen;
        const std::optional<std::int64_t> days = days_before_due(alarm, todo);
        // Ours decides even when it yields no days, for example after its trigger was set to a
        // time of day; other alarms are then not used instead.
        if (is_own(alarm, own_uid)) return days;
        // More days before means earlier: of 2 and 7, 7 is kept. The walk goes on, as ours may
        // still follow.
        if (days && (!theirs || *days > *theirs)) theirs = days;
    }
    return theirs;
}

}  // namespace lumiro
