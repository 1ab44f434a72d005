#include "core/icalendar_patch.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/database.h"
#include "core/ical_handles.h"
#include "core/icalendar.h"
#include "core/icalendar_alarm.h"
#include "core/recurrence.h"
#include "core/sync_merge.h"

namespace lumiro {
namespace {

using ical::ComponentPtr;

// One property we map: a kind, and for our own X- properties the name.
struct Mapped {
    icalproperty_kind kind;
    const char* x_name = nullptr;
};

constexpr Mapped kSummary{ICAL_SUMMARY_PROPERTY};
constexpr Mapped kDescription{ICAL_DESCRIPTION_PROPERTY};
constexpr Mapped kDue{ICAL_DUE_PROPERTY};
constexpr Mapped kStart{ICAL_DTSTART_PROPERTY};
constexpr Mapped kPriority{ICAL_PRIORITY_PROPERTY};
constexpr Mapped kStatus{ICAL_STATUS_PROPERTY};
constexpr Mapped kCompleted{ICAL_COMPLETED_PROPERTY};
constexpr Mapped kPercent{ICAL_PERCENTCOMPLETE_PROPERTY};
constexpr Mapped kCategories{ICAL_CATEGORIES_PROPERTY};
constexpr Mapped kRule{ICAL_RRULE_PROPERTY};
constexpr Mapped kExcluded{ICAL_EXDATE_PROPERTY};
constexpr Mapped kPerson{ICAL_X_PROPERTY, kResponsibleProperty};
constexpr Mapped kUndatedRule{ICAL_X_PROPERTY, kRuleProperty};
constexpr Mapped kShift{ICAL_X_PROPERTY, kShiftProperty};

std::vector<icalproperty*> properties_of(icalcomponent* component, Mapped mapped) {
    std::vector<icalproperty*> found;
    for (icalproperty* property = icalcomponent_get_first_property(component, mapped.kind); property;
         property = icalcomponent_get_next_property(component, mapped.kind)) {
        if (mapped.x_name) {
            const char* name = icalproperty_get_x_name(property);
            if (!name || std::strcmp(name, mapped.x_name) != 0) continue;
        }
        found.push_back(property);
    }
    return found;
}

void remove_all(icalcomponent* component, Mapped mapped) {
    for (icalproperty* property : properties_of(component, mapped)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// The server's properties of the kind give way to ours, parameters and all:
// for dates and rules, whose parameters (a zone, VALUE=DATE) belong to the value.
void replace_all(icalcomponent* server, icalcomponent* ours, Mapped mapped) {
    remove_all(server, mapped);
    for (icalproperty* property : properties_of(ours, mapped))
        icalcomponent_add_property(server, icalproperty_new_clone(property));
}

// The server's own date property moved to `day`: a time keeps its time of
// day and its zone (a UTC time stays UTC), moved by as many days as the day
// it names here moved. False when that does not land on `day`.
bool move_day(icalcomponent* server, icalproperty* theirs, const Date& day) {
    const std::optional<Date> was = ical::local_day(theirs, server);
    if (!was) return false;
    icaltimetype time = icalproperty_get_datetime_with_component(theirs, server);
    const auto days = (std::chrono::sys_days{day} - std::chrono::sys_days{*was}).count();
    icaltime_adjust(&time, static_cast<int>(days), 0, 0, 0);
    icalproperty* moved = icalproperty_new_clone(theirs);
    icalproperty_set_value(moved, time.is_date ? icalvalue_new_date(time) : icalvalue_new_datetime(time));
    if (ical::local_day(moved, server) != day) {
        icalproperty_free(moved);
        return false;
    }
    icalproperty_set_value(theirs, icalvalue_new_clone(icalproperty_get_value(moved)));
    icalproperty_free(moved);
    return true;
}

// Our day in the server's DUE or DTSTART, which keeps its time and zone.
void set_day(icalcomponent* server, icalcomponent* ours, Mapped mapped) {
    const std::vector<icalproperty*> mine = properties_of(ours, mapped);
    const std::vector<icalproperty*> theirs = properties_of(server, mapped);
    if (mine.empty() || theirs.size() != 1) return replace_all(server, ours, mapped);
    const std::optional<Date> wanted = ical::local_day(mine.front(), ours);
    if (!wanted || !move_day(server, theirs.front(), *wanted)) replace_all(server, ours, mapped);
}

// Our value in the server's first property of the kind, which keeps its
// parameters (a language, say); none of ours removes it.
void set_value(icalcomponent* server, icalcomponent* ours, Mapped mapped) {
    const std::vector<icalproperty*> mine = properties_of(ours, mapped);
    std::vector<icalproperty*> theirs = properties_of(server, mapped);
    if (mine.empty()) return remove_all(server, mapped);
    if (theirs.empty()) {
        icalcomponent_add_property(server, icalproperty_new_clone(mine.front()));
        return;
    }
    icalproperty_set_value(theirs.front(), icalvalue_new_clone(icalproperty_get_value(mine.front())));
    for (std::size_t i = 1; i < theirs.size(); ++i) {
        icalcomponent_remove_property(server, theirs[i]);
        icalproperty_free(theirs[i]);
    }
}

// Ours is the first category; the others the server holds stay behind it.
void set_category(icalcomponent* server, const std::optional<std::string>& name) {
    std::vector<icalproperty*> theirs = properties_of(server, kCategories);
    // No category here means none at all: another left first would read back as ours.
    if (!name) return remove_all(server, kCategories);
    if (theirs.empty()) {
        icalcomponent_add_property(server, icalproperty_new_categories(name->c_str()));
        return;
    }
    icalproperty_set_categories(theirs.front(), name->c_str());
    for (std::size_t i = 1; i < theirs.size(); ++i) {
        const char* other = icalproperty_get_categories(theirs[i]);
        if (other && *name == other) {
            icalcomponent_remove_property(server, theirs[i]);
            icalproperty_free(theirs[i]);
        }
    }
}

// A start the server keeps must not fall after the new due date, unless a
// rule we do not follow counts from it there.
void settle_start(icalcomponent* server, icalcomponent* ours, const std::optional<std::string>& due) {
    if (!properties_of(ours, kStart).empty()) return set_day(server, ours, kStart);
    if (!properties_of(server, kRule).empty()) return;
    if (!due) return remove_all(server, kStart);
    const std::vector<icalproperty*> due_now = properties_of(ours, kDue);
    if (due_now.empty()) return;
    const icaltimetype new_due = icalproperty_get_due(due_now.front());
    for (icalproperty* start : properties_of(server, kStart)) {
        if (icaltime_compare_date_only(icalproperty_get_dtstart(start), new_due) > 0) {
            icalcomponent_remove_property(server, start);
            icalproperty_free(start);
        }
    }
}

void mark_done(icalcomponent* server, icalcomponent* ours, bool done) {
    set_value(server, ours, kStatus);
    replace_all(server, ours, kCompleted);
    remove_all(server, kPercent);
    if (done) icalcomponent_add_property(server, icalproperty_new_percentcomplete(100));
}

void move_versions(icalcomponent* server, icalcomponent* ours) {
    const icaltimetype now = icaltime_from_timet_with_zone(clock::now(), 0, icaltimezone_get_utc_timezone());
    if (icalproperty* sequence = icalcomponent_get_first_property(server, ICAL_SEQUENCE_PROPERTY)) {
        const int value = icalproperty_get_sequence(sequence);
        icalproperty_set_sequence(sequence, value < 0 ? 1 : value < INT_MAX ? value + 1 : value);
    } else {
        icalcomponent_add_property(server, icalproperty_new_sequence(1));
    }
    if (icalproperty* stamp = icalcomponent_get_first_property(server, ICAL_DTSTAMP_PROPERTY)) {
        icalproperty_set_dtstamp(stamp, now);
    } else {
        icalcomponent_add_property(server, icalproperty_new_dtstamp(now));
    }
    icalproperty* mine = icalcomponent_get_first_property(ours, ICAL_LASTMODIFIED_PROPERTY);
    const icaltimetype modified = mine ? icalproperty_get_lastmodified(mine) : now;
    if (icalproperty* theirs = icalcomponent_get_first_property(server, ICAL_LASTMODIFIED_PROPERTY)) {
        icalproperty_set_lastmodified(theirs, modified);
    } else {
        icalcomponent_add_property(server, icalproperty_new_lastmodified(modified));
    }
}

// Ours changes only when the days did (a title moves into its text); while
// they stand, what another program's alarm set them to stays theirs alone.
void settle_alarm(icalcomponent* server, const std::string& uid, const std::string& title,
                  const std::optional<std::string>& before, const std::optional<std::string>& after,
                  bool withdraw, bool title_changed) {
    const bool days_changed = withdraw || before != after;
    if (!days_changed && !(title_changed && after)) return;
    std::optional<std::int64_t> days;
    if (after) days = static_cast<std::int64_t>(std::stoll(*after));
    set_own_alarm(server, uid, days, title, days_changed);
}

// libical marks what it could not read with X-LIC-ERROR properties; those
// are its notes to us, not the server's text. The reader has bounded the depth.
void drop_parser_notes(icalcomponent* calendar) {
    std::vector<icalcomponent*> pending = {calendar};
    while (!pending.empty()) {
        icalcomponent* component = pending.back();
        pending.pop_back();
        remove_all(component, {ICAL_XLICERROR_PROPERTY});
        for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); inner;
             inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            pending.push_back(inner);
    }
}

ComponentPtr parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string owned(text);
    return ComponentPtr(icalparser_parse_string(owned.c_str()));
}

// The VTODO a resource stands for: the one without a RECURRENCE-ID.
icalcomponent* master_of(icalcomponent* calendar) {
    if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) return nullptr;
    for (icalcomponent* todo = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); todo;
         todo = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
        if (!icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY)) return todo;
    }
    return nullptr;
}

std::string server_rule_of(const std::optional<std::string>& detail) {
    if (!detail) return {};
    const std::optional<RuleDetail> parsed = parse_rule_detail(*detail);
    return parsed ? parsed->server_rule : std::string();
}

// The days a stored detail leaves out; the server's EXDATE (its zone, its
// times) stays while they are the same.
std::vector<Date> excluded_days(const std::optional<std::string>& detail) {
    if (!detail) return {};
    const std::optional<RuleDetail> parsed = parse_rule_detail(*detail);
    return parsed ? parsed->excluded : std::vector<Date>{};
}

}  // namespace

std::optional<std::string> patch_calendar_text(std::string_view synced, const Task& task,
                                               const std::string& uid, bool reminders) {
    ical::quiet_libical();
    // The reader checks size, depth and shape before libical's parser sees the text.
    const CalendarResource read = read_calendar_resource(synced);
    if (!read.problem.empty()) return std::nullopt;
    const ComponentPtr calendar = parse(synced);
    icalcomponent* server = master_of(calendar.get());
    const ComponentPtr fresh = parse(task_calendar_text(task, uid));
    icalcomponent* ours = master_of(fresh.get());
    if (!server || !ours) return std::nullopt;

    const SyncValues before = sync_values_of(read.task, read.completed_stated);
    const SyncValues after = sync_values_of(task);
    const auto changed = [&](std::string_view group_name) {
        for (const SyncGroup& group : sync_groups()) {
            if (group.name != group_name) continue;
            for (const SyncColumn column : group.columns) {
                if (!same_sync_value(column, value_of(before, column), value_of(after, column))) return true;
            }
        }
        return false;
    };

    if (changed("title")) set_value(server, ours, kSummary);
    if (changed("description")) set_value(server, ours, kDescription);
    if (changed("priority")) set_value(server, ours, kPriority);
    if (changed("status")) mark_done(server, ours, value_of(after, SyncColumn::status) == STATUS_DONE);
    if (changed("category")) set_category(server, value_of(after, SyncColumn::category));
    if (changed("person")) set_value(server, ours, kPerson);
    // A rule only the server follows goes only when one of ours takes its place.
    const bool rule_changed = changed("repeat") && (task.is_recurring.value_or(0) != 0 ||
                                                    server_rule_of(read.task.recurrence_detail).empty());
    if (changed("due_date")) {
        set_day(server, ours, kDue);
        settle_start(server, ours, value_of(after, SyncColumn::due_date));
    }
    if (rule_changed) {
        replace_all(server, ours, kRule);
        replace_all(server, ours, kUndatedRule);
        if (excluded_days(read.task.recurrence_detail) != excluded_days(task.recurrence_detail))
            replace_all(server, ours, kExcluded);
        replace_all(server, ours, kShift);
        if (!properties_of(ours, kStart).empty()) set_day(server, ours, kStart);
    }
    settle_alarm(server, uid, task.title, value_of(before, SyncColumn::reminder_days),
                 reminders ? value_of(after, SyncColumn::reminder_days) : std::nullopt, !reminders,
                 changed("title"));
    move_versions(server, ours);
    drop_parser_notes(calendar.get());

    char* text = icalcomponent_as_ical_string_r(calendar.get());
    if (!text) return std::nullopt;
    std::string out(text);
    icalmemory_free_buffer(text);
    return out;
}

}  // namespace lumiro
