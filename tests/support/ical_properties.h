#pragma once

// A calendar resource as a set of properties, so that two versions of it can
// be compared property by property: libical reads both, so folding, line ends
// and the order of properties do not count, while values and parameters do.
#include <libical/ical.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace lumiro::testing {

// Each property of the master VTODO under its name, written as libical writes
// it (unfolded); each other component whole, under "BEGIN:" and its kind.
inline std::map<std::string, std::multiset<std::string>> resource_properties(std::string_view text) {
    std::map<std::string, std::multiset<std::string>> out;
    const std::string owned(text);
    icalcomponent* calendar = icalparser_parse_string(owned.c_str());
    if (!calendar) return out;
    const auto unfolded = [](const char* written) {
        std::string line = written ? written : "";
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 3, "\r\n ") == 0) {
                i += 2;
                continue;
            }
            plain += line[i];
        }
        while (!plain.empty() && (plain.back() == '\n' || plain.back() == '\r')) plain.pop_back();
        return plain;
    };
    for (icalcomponent* part = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const bool master = icalcomponent_isa(part) == ICAL_VTODO_COMPONENT &&
                            !icalcomponent_get_first_property(part, ICAL_RECURRENCEID_PROPERTY);
        if (!master) {
            out[std::string("BEGIN:") + icalcomponent_kind_to_string(icalcomponent_isa(part))].insert(
                unfolded(icalcomponent_as_ical_string(part)));
            continue;
        }
        for (icalproperty* property = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); property;
             property = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
            out[icalproperty_get_property_name(property)].insert(
                unfolded(icalproperty_as_ical_string(property)));
        }
        for (icalcomponent* inner = icalcomponent_get_first_component(part, ICAL_ANY_COMPONENT); inner;
             inner = icalcomponent_get_next_component(part, ICAL_ANY_COMPONENT)) {
            out[std::string("BEGIN:") + icalcomponent_kind_to_string(icalcomponent_isa(inner))].insert(
                unfolded(icalcomponent_as_ical_string(inner)));
        }
    }
    icalcomponent_free(calendar);
    return out;
}

// The names whose properties differ between the two versions.
inline std::set<std::string> changed_properties(std::string_view before, std::string_view after) {
    const auto a = resource_properties(before);
    const auto b = resource_properties(after);
    std::set<std::string> changed;
    for (const auto& [name, lines] : a) {
        const auto found = b.find(name);
        if (found == b.end() || found->second != lines) changed.insert(name);
    }
    for (const auto& [name, lines] : b) {
        if (!a.contains(name)) changed.insert(name);
    }
    return changed;
}

}  // namespace lumiro::testing
