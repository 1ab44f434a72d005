#include "core/calendar_files/icalendar_patch.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "core/base/clock.h"
#include "core/base/task_values.h"
#include "core/calendar_files/ical_handles.h"
#include "core/calendar_files/icalendar.h"
#include "core/calendar_files/icalendar_alarm.h"
#include "core/calendar_files/sync_merge.h"
#include "core/rules/recurrence.h"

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

// A property libical cannot read (an RRULE with INTERVAL=0, a DUE of
// "2027x") it drops, leaving an X-LIC-ERROR note; written back, the server
// would lose it. Where every line of that name in a component failed, the
// lines go back out as the server had them, unless a value of ours took
// their place. The server's text is scanned once; it was bounded by the reader.
struct RawComponent {
    std::string kind;
    // (NAME in upper case, the line as it came, folding included)
    std::vector<std::pair<std::string, std::string>> lines;
};

std::vector<RawComponent> raw_components(std::string_view text) {
    std::vector<RawComponent> found;
    std::vector<std::size_t> open;
    std::string logical;
    std::string physical;
    const auto finish_line = [&] {
        if (logical.empty()) return;
        std::size_t end = 0;
        while (end < logical.size() && logical[end] != ';' && logical[end] != ':') ++end;
        std::string name = logical.substr(0, end);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string value = end < logical.size() ? logical.substr(end + 1) : std::string();
        if (name == "BEGIN") {
            std::string kind = value;
            for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            open.push_back(found.size());
            found.push_back({kind, {}});
        } else if (name == "END") {
            if (!open.empty()) open.pop_back();
        } else if (!open.empty()) {
            found[open.back()].lines.emplace_back(std::move(name), physical);
        }
        logical.clear();
        physical.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            logical.append(line.substr(1));
            physical.append("\r\n").append(line);
            continue;
        }
        finish_line();
        logical.assign(line);
        physical.assign(line);
    }
    finish_line();
    return found;
}

// The property a note of libical's says it removed: "... in RRULE property.
// Removing entire property: ...", "No value for DUE property. Removing ...".
std::string removed_property(icalproperty* note) {
    const char* text = icalproperty_get_xlicerror(note);
    if (!text) return {};
    // libical's own words stand before the first ": ", the file's after it.
    std::string_view message(text);
    message = message.substr(0, message.find(": "));
    const std::size_t removing = message.find(" property. Removing entire property");
    if (removing == std::string_view::npos) return {};
    const std::size_t space = message.rfind(' ', removing == 0 ? 0 : removing - 1);
    if (space == std::string_view::npos) return {};
    std::string name(message.substr(space + 1, removing - space - 1));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

struct UnreadLines {
    icalcomponent* component;
    std::string name;
    std::string text;
};

bool has_property_named(icalcomponent* component, const std::string& name) {
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY) continue;
        const char* n = icalproperty_get_property_name(p);
        if (n && strcasecmp(n, name.c_str()) == 0) return true;
    }
    return false;
}

std::vector<UnreadLines> unread_lines(icalcomponent* calendar, std::string_view text) {
    std::vector<UnreadLines> out;
    const std::vector<RawComponent> raw = raw_components(text);
    // libical keeps the components in the order they came; a pre-order walk meets them as the text does.
    std::vector<icalcomponent*> pending = {calendar};
    std::size_t index = 0;
    while (!pending.empty()) {
        icalcomponent* component = pending.back();
        pending.pop_back();
        const std::size_t mine = index++;
        if (mine >= raw.size()) break;
        if (raw[mine].kind != icalcomponent_kind_to_string(icalcomponent_isa(component))) break;
        std::vector<std::string> names;
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
            std::string name = removed_property(p);
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
        for (const std::string& name : names) {
            if (has_property_named(component, name)) continue;
            std::string lines;
            for (const auto& [line_name, line] : raw[mine].lines) {
                if (line_name != name) continue;
                if (!lines.empty()) lines.append("\r\n");
                lines.append(line);
            }
            if (!lines.empty()) out.push_back({component, name, std::move(lines)});
        }
        std::vector<icalcomponent*> inner;
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            inner.push_back(c);
        pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
    return out;
}

// Puts the unread lines back where a stand-in of ours was written.
std::string with_unread_lines(std::string text, const std::vector<UnreadLines>& unread,
                              const std::vector<std::string>& stand_ins) {
    for (std::size_t i = 0; i < stand_ins.size(); ++i) {
        if (stand_ins[i].empty()) continue;
        const std::size_t at = text.find(stand_ins[i]);
        if (at == std::string::npos) continue;
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        if (end > at && text[end - 1] == '\r') --end;
        text.replace(at, end - at, unread[i].text);
    }
    return text;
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
    const std::vector<UnreadLines> unread = unread_lines(calendar.get(), synced);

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
    std::vector<std::string> stand_ins(unread.size());
    for (std::size_t i = 0; i < unread.size(); ++i) {
        if (has_property_named(unread[i].component, unread[i].name)) continue;
        stand_ins[i] = "X-LUMIRO-UNREAD-" + std::to_string(i) + "-" + std::to_string(clock::now());
        icalproperty* stand_in = icalproperty_new_x("1");
        icalproperty_set_x_name(stand_in, stand_ins[i].c_str());
        icalcomponent_add_property(unread[i].component, stand_in);
    }

    char* text = icalcomponent_as_ical_string_r(calendar.get());
    if (!text) return std::nullopt;
    std::string out(text);
    icalmemory_free_buffer(text);
    return with_unread_lines(std::move(out), unread, stand_ins);
}

}  // namespace lumiro
