#pragma once

// A calendar resource as a set of properties, so that two versions of it can
// be compared property by property: libical reads both, so folding, line ends
// and the order of properties do not count, while values and parameters do.
#include <libical/ical.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumiro::testing {

// Each property of the master VTODO under its name, written as libical writes
// it (unfolded); each other component whole, under "BEGIN:" and its kind, its
// lines in order of their text.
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
    // Servers reorder the properties of the components they keep, which changes nothing.
    const auto whole = [&](icalcomponent* component) {
        const std::string text = unfolded(icalcomponent_as_ical_string(component));
        std::multiset<std::string> lines;
        for (std::size_t from = 0; from <= text.size();) {
            std::size_t end = text.find("\r\n", from);
            if (end == std::string::npos) end = text.size();
            lines.insert(text.substr(from, end - from));
            from = end + 2;
        }
        std::string sorted;
        for (const std::string& line : lines) sorted += line + "\n";
        return sorted;
    };
    for (icalcomponent* part = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const bool master = icalcomponent_isa(part) == ICAL_VTODO_COMPONENT &&
                            !icalcomponent_get_first_property(part, ICAL_RECURRENCEID_PROPERTY);
        if (!master) {
            out[std::string("BEGIN:") + icalcomponent_kind_to_string(icalcomponent_isa(part))].insert(
                whole(part));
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
                whole(inner));
        }
    }
    icalcomponent_free(calendar);
    return out;
}

// A to-do another program keeps on the server, with much we do not map.
inline std::string foreign_todo(const std::vector<std::string>& status_lines = {"STATUS:IN-PROCESS",
                                                                                "PERCENT-COMPLETE:40"},
                                const std::string& uid = "tax-2026@other.example") {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other planner//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTODO\r\nUID:" +
        uid +
        "\r\nDTSTAMP:20260310T120000Z\r\n"
        "CREATED:20260301T090000Z\r\nLAST-MODIFIED:20260310T120000Z\r\nSEQUENCE:3\r\n"
        "SUMMARY;LANGUAGE=de:Steuererklärung\r\nDESCRIPTION:Belege sammeln\r\n"
        "PRIORITY:2\r\nCATEGORIES:Work,Urgent,Büro\r\n"
        "DTSTART;TZID=Europe/Berlin:20260315T090000\r\nDUE;TZID=Europe/Berlin:20260315T233000\r\n"
        "RRULE:FREQ=MONTHLY\r\nEXDATE;TZID=Europe/Berlin:20260915T090000\r\n"
        "LOCATION:Büro 2\r\nURL:https://example.org/tax\r\nCLASS:CONFIDENTIAL\r\n"
        "RELATED-TO;RELTYPE=PARENT:taxes@other.example\r\nX-OTHER-COLOR:#ff8800\r\n"
        "X-OTHER-FLAGS;X-KIND=a:one\r\n";
    for (const std::string& line : status_lines) text += line + "\r\n";
    return text +
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT30M\r\nDESCRIPTION:Bald\r\n"
           "END:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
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
