#include "core/calendar_files/icalendar.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/base/clock.h"
#include "core/base/task_values.h"
#include "core/calendar_files/ical_handles.h"
#include "core/calendar_files/icalendar_alarm.h"
#include "core/rules/recurrence.h"

namespace lumiro {

namespace {

constexpr const char* kProductId = "-//Lumiro//Lumiro planner//EN";

using ical::ComponentPtr;
using ical::quiet_libical;

icaltimetype ical_date(const Date& date) {
    icaltimetype time = icaltime_null_date();
    time.year = static_cast<int>(date.year());
    time.month = static_cast<int>(static_cast<unsigned>(date.month()));
    time.day = static_cast<int>(static_cast<unsigned>(date.day()));
    return time;
}

icaltimetype utc_time(int year, int month, int day, int hour, int minute, int second) {
    icaltimetype time = icaltime_null_time();
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return icaltime_set_timezone(&time, icaltimezone_get_utc_timezone());
}

// SQLite's CURRENT_TIMESTAMP text, "YYYY-MM-DD HH:MM:SS" in UTC; a "T"
// between date and time and a fraction of a second are read too (iCalendar
// keeps whole seconds). Nothing for a text that is none of these.
std::optional<icaltimetype> stored_timestamp(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    char separator = 0;
    if (std::sscanf(text->c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour,
                    &minute, &second, &consumed) == 7 &&
        (separator == ' ' || separator == 'T')) {
        std::string_view rest = std::string_view(*text).substr(static_cast<std::size_t>(consumed));
        if (rest.starts_with('.')) rest.remove_prefix(1);
        if (rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        if (!read_iso_date(std::string_view(*text).substr(0, 10)) || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        return utc_time(year, month, day, hour, minute, second);
    }
    // A bare date counts from its midnight.
    if (const auto date = read_iso_date(*text))
        return utc_time(static_cast<int>(date->year()),
                        static_cast<int>(static_cast<unsigned>(date->month())),
                        static_cast<int>(static_cast<unsigned>(date->day())), 0, 0, 0);
    return std::nullopt;
}

std::optional<Date> stored_date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return read_iso_date(std::string_view(*text).substr(0, 10));
}

int ical_priority(const std::optional<std::string>& priority) {
    if (priority == PRIORITY_HIGH) return 1;
    if (priority == PRIORITY_LOW) return 9;
    return 5;
}

void add_x(icalcomponent* component, const char* name, const std::string& value) {
    icalproperty* property = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(property, name);
    icalcomponent_add_property(component, property);
}

bool is_frequency(const std::optional<std::string>& rule) {
    return rule == RULE_DAILY || rule == RULE_WEEKLY || rule == RULE_MONTHLY || rule == RULE_YEARLY;
}

// The RRULE and weekend shift of a recurring task. A detail we cannot read
// leaves the plain every-N rule, which is what the store itself follows then.
// An RRULE counts from DTSTART, so an undated task keeps its rule in our own
// property, where other programs leave it alone.
// A done occurrence of a series writes its rule only in our own property:
// the open occurrence carries the series, and a calendar expanding both would
// show every future date twice.
void add_rule(icalcomponent* component, const Task& task, const std::optional<Date>& due, bool series_open) {
    if (task.is_recurring.value_or(0) == 0 || !is_frequency(task.recurrence_rule)) return;
    RuleDetail detail;
    if (const auto& stored = task.recurrence_detail; stored && !stored->empty()) {
        if (auto parsed = parse_rule_detail(*stored)) detail = *parsed;
    }
    const std::string text =
        rrule_text(*task.recurrence_rule, task.recurrence_interval.value_or(1), detail, due);
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    icalerrno = ICAL_NO_ERROR;
    if (rule.freq == ICAL_NO_RECURRENCE) return;
    if (due && series_open) {
        icalcomponent_add_property(component, icalproperty_new_rrule(rule));
        for (const Date& day : detail.excluded) {
            icalproperty* exdate = icalproperty_new_exdate(ical_date(day));
            icalproperty_add_parameter(exdate, icalparameter_new_value(ICAL_VALUE_DATE));
            icalcomponent_add_property(component, exdate);
        }
    } else {
        add_x(component, kRuleProperty, text);
    }
    if (detail.shift != WeekendShift::none)
        add_x(component, kShiftProperty, detail.shift == WeekendShift::next ? "NEXT" : "PREVIOUS");
}

// One task as a VTODO or an all-day VEVENT; nothing for an event without a date.
// A server's copy (`for_server`) keeps the RRULE of a done occurrence and
// carries only the task's own reminder, never the file's default.
icalcomponent* task_component(const Task& task, const std::string& uid, const icaltimetype& stamp,
                              const CalendarExportOptions& options, bool for_server) {
    const bool todo = options.kind == CalendarKind::todos;
    const std::optional<Date> due = stored_date(task.due_date);
    if (!todo && !due) return nullptr;
    const bool done = task.status == STATUS_DONE;

    icalcomponent* component = todo ? icalcomponent_new_vtodo() : icalcomponent_new_vevent();
    icalcomponent_add_property(component, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(component, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(component, icalproperty_new_summary(task.title.c_str()));
    if (task.description && !task.description->empty())
        icalcomponent_add_property(component, icalproperty_new_description(task.description->c_str()));
    if (task.category_name && !task.category_name->empty())
        icalcomponent_add_property(component, icalproperty_new_categories(task.category_name->c_str()));
    icalcomponent_add_property(component, icalproperty_new_priority(ical_priority(task.priority)));

    const std::optional<Date> completed = done ? stored_date(task.completed_at) : std::nullopt;
    if (todo) {
        icalcomponent_add_property(
            component, icalproperty_new_status(done ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
        if (due) {
            // A repeat rule counts from DTSTART, so a recurring to-do needs one.
            // It is the due date even when a weekend shift moved that off the
            // rule's own day: readers take DTSTART as the first occurrence and
            // the rule's days after it, as completing here does; the unshifted
            // day would show the obligation on a day it is not due and move
            // every later DUE by the shift.
            if (task.is_recurring.value_or(0) != 0)
                icalcomponent_add_property(component, icalproperty_new_dtstart(ical_date(*due)));
            icalcomponent_add_property(component, icalproperty_new_due(ical_date(*due)));
        }
        // COMPLETED is a UTC time; noon keeps the day the same in every time zone a reader may show it in.
        if (completed)
            icalcomponent_add_property(
                component, icalproperty_new_completed(utc_time(
                               static_cast<int>(completed->year()),
                               static_cast<int>(static_cast<unsigned>(completed->month())),
                               static_cast<int>(static_cast<unsigned>(completed->day())), 12, 0, 0)));
    } else {
        icalcomponent_add_property(component, icalproperty_new_status(ICAL_STATUS_CONFIRMED));
        icalcomponent_add_property(component, icalproperty_new_dtstart(ical_date(*due)));
        // An all-day event ends at the start of the next day.
        icalcomponent_add_property(component, icalproperty_new_dtend(ical_date(add_days(*due, 1))));
        // A day's obligation does not make anyone busy all day.
        icalcomponent_add_property(component, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        if (completed) add_x(component, kCompletedProperty, format_date(*completed));
    }
    if (const auto created = stored_timestamp(task.created_at))
        icalcomponent_add_property(component, icalproperty_new_created(*created));
    if (const auto updated = stored_timestamp(task.updated_at))
        icalcomponent_add_property(component, icalproperty_new_lastmodified(*updated));
    if (task.person_name && !task.person_name->empty())
        add_x(component, kResponsibleProperty, *task.person_name);
    add_rule(component, task, due, for_server || !done);
    // The task's own reminder wins over the file's; 0 there means none.
    const std::int64_t alarm_days =
        std::min(task.reminder_days.value_or(options.alarm_days), kLongestReminderDays);
    if (alarm_days > 0 && due && !done) add_own_alarm(component, uid, alarm_days, task.title);
    return component;
}

// A text libical allocated for us, copied and handed back to it.
std::string take_text(char* text) {
    if (!text) throw Error("The calendar could not be written");
    std::string out(text);
    icalmemory_free_buffer(text);
    return out;
}

}  // namespace

CalendarWriter::CalendarWriter(const std::string& store_id, const CalendarExportOptions& options,
                               std::function<void(std::string_view)> out)
    : uid_tail_(std::string("@").append(store_id)), options_(options), out_(std::move(out)) {
    quiet_libical();
    ComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    stamp_ = clock::now();

    // Each entry is written on its own and goes at once: libical writing
    // one tree of 30,000 entries spends most of its time growing its buffer.
    // The calendar's own lines come from libical too; the entries go before
    // its closing line.
    const std::string frame = take_text(icalcomponent_as_ical_string_r(calendar.get()));
    const std::size_t closing = frame.rfind("END:VCALENDAR");
    if (closing == std::string::npos) throw Error("The calendar could not be written");
    closing_ = frame.substr(closing);
    out_(std::string_view(frame).substr(0, closing));
}

void CalendarWriter::add(const Task& task, const std::string* kept_uid) {
    if (!options_.all_tasks && task.status == STATUS_DONE) return;
    const std::string uid = kept_uid ? *kept_uid : std::to_string(task.id) + uid_tail_;
    const icaltimetype stamp = icaltime_from_timet_with_zone(stamp_, 0, icaltimezone_get_utc_timezone());
    const ComponentPtr component(task_component(task, uid, stamp, options_, false));
    if (!component) {
        ++counts_.undated_left_out;
        return;
    }
    // Handed on from libical's own buffer: at a few hundred thousand entries a copy of each shows.
    char* text = icalcomponent_as_ical_string_r(component.get());
    if (!text) throw Error("The calendar could not be written");
    const std::unique_ptr<char, void (*)(void*)> owned(text, icalmemory_free_buffer);
    out_(std::string_view(text));
    ++counts_.written;
}

CalendarExport CalendarWriter::finish() {
    out_(closing_);
    return counts_;
}

CalendarExport write_calendar(const std::vector<Task>& tasks,
                              const std::unordered_map<std::int64_t, std::string>& kept_uids,
                              const std::string& store_id, const CalendarExportOptions& options) {
    std::string text;
    CalendarWriter writer(store_id, options, [&text](std::string_view piece) { text.append(piece); });
    for (const Task& task : tasks) {
        const auto known = kept_uids.find(task.id);
        writer.add(task, known != kept_uids.end() ? &known->second : nullptr);
    }
    CalendarExport result = writer.finish();
    result.text = std::move(text);
    return result;
}

std::string task_calendar_text(const Task& task, const std::string& uid, bool with_alarm) {
    quiet_libical();
    ComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    const icaltimetype stamp =
        icaltime_from_timet_with_zone(clock::now(), 0, icaltimezone_get_utc_timezone());
    // A task without days of its own follows this planner's default window,
    // which is no one else's: the server gets no alarm for it.
    Task sent = task;
    if (!with_alarm || !sent.reminder_days) sent.reminder_days = 0;
    const CalendarExportOptions options{.kind = CalendarKind::todos, .all_tasks = true, .alarm_days = 0};
    icalcomponent_add_component(calendar.get(), task_component(sent, uid, stamp, options, true));
    return take_text(icalcomponent_as_ical_string_r(calendar.get()));
}

}  // namespace lumiro
