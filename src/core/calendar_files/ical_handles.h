#pragma once

// What the calendar writer and reader share of libical: its error mode and
// owning handles. Only for the .cpp files that use libical.
#include <libical/ical.h>

#include <memory>
#include <mutex>
#include <optional>

#include "core/base/clock.h"

namespace lumiro::ical {

// A property that libical cannot take must come back as a failure, never
// abort the process, as some builds do by default.
inline void quiet_libical() {
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// The day a DUE or DTSTART names here: a date as written, a time with a zone
// (UTC or a TZID the calendar or libical knows) as the day of that moment in
// this machine's zone, a floating time as written. Nothing for no real day.
std::optional<Date> local_day(icalproperty* property, icalcomponent* component);

}  // namespace lumiro::ical
