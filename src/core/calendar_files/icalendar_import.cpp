#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <unordered_map>

#include "core/base/clock.h"
#include "core/base/task_values.h"
#include "core/calendar_files/ical_handles.h"
#include "core/calendar_files/icalendar.h"
#include "core/calendar_files/icalendar_alarm.h"
#include "core/rules/recurrence.h"

namespace lumiro {
namespace {

using ical::ComponentPtr;
using ical::local_day;
using ical::quiet_libical;

struct ParserFree {
    void operator()(icalparser* parser) const { icalparser_free(parser); }
};

[[noreturn]] void refuse(CalendarFileProblem problem, std::string detail, const std::string& message) {
    throw CalendarFileError(problem, std::move(detail), message);
}

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF
// included), or nothing when the whole text is UTF-8.
std::optional<std::size_t> first_bad_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (i + length > size) return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
        }
        i += length;
    }
    return std::nullopt;
}

// Refuses what libical would misread: text in another encoding arrives as
// mojibake or is cut at its first zero byte.
void check_encoding(std::string_view text) {
    const bool utf16_mark =
        text.size() >= 2 &&
        ((static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) ||
         (static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF));
    if (utf16_mark || text.find('\0') != std::string_view::npos)
        refuse(CalendarFileProblem::not_utf8, "UTF-16", "The calendar file is not UTF-8 text (UTF-16?)");
    if (const auto bad = first_bad_utf8(text))
        refuse(CalendarFileProblem::not_utf8, std::to_string(*bad),
               "The calendar file is not UTF-8 text: invalid byte at offset " + std::to_string(*bad));
}

bool starts_with_name(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

// A BEGIN or END line as libical tells them: the name before the first
// ';' or ':' is the word, in any case.
bool is_line_of(std::string_view head, std::string_view word) {
    return starts_with_name(head, word) && head.size() > word.size() &&
           (head[word.size()] == ':' || head[word.size()] == ';');
}

// Where the line from `start` ends: at LF, CRLF or a lone CR, as old Mac
// programs write; `next` is where the following line begins.
struct LineSpan {
    std::size_t end;
    std::size_t next;
};
LineSpan line_at(std::string_view text, std::size_t start) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\n') return {i, i + 1};
        if (text[i] == '\r') return {i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1};
    }
    return {text.size(), text.size()};
}

// The first bytes of the content line at `start`, its folds undone as libical
// joins them (a blank or tab continues a line that is not empty), and where
// the next line starts.
struct LineHead {
    std::array<char, 24> bytes{};
    std::size_t size = 0;
    bool empty = false;
    std::size_t next = 0;

    std::string_view text() const { return {bytes.data(), size}; }
};
LineHead line_head_at(std::string_view text, std::size_t start) {
    LineHead head;
    const auto take = [&](std::size_t from, std::size_t to) {
        const std::size_t n = std::min(to - from, head.bytes.size() - head.size);
        std::memcpy(head.bytes.data() + head.size, text.data() + from, n);
        head.size += n;
    };
    LineSpan span = line_at(text, start);
    take(start, span.end);
    head.empty = span.end == start;
    start = span.next;
    while (!head.empty && start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        span = line_at(text, start);
        take(start + 1, span.end);
        start = span.next;
    }
    head.next = start;
    return head;
}

// Put where a part nested too deep was cut out, so the entry holding it is known.
// Its name ends in a token drawn once per process, so that no file can
// hold it and have an entry of its own taken for one nested too deep.
const std::string& too_deep_property() {
    static const std::string name = [] {
        std::random_device source;
        char token[17];
        std::snprintf(token, sizeof token, "%08X%08X", source(), source());
        return std::string("X-LUMIRO-TOO-DEEP-") + token;
    }();
    return name;
}

const std::string& too_deep_line() {
    static const std::string line = too_deep_property() + ":1\n";
    return line;
}

// The calendar's lines as the reader will get them, from one pass over the
// text: the counts that decide whether it is read at all, and the text in
// pieces, without the parts that lie deeper than kMaxCalendarDepth.
struct Outline {
    std::vector<std::string_view> pieces;
    bool has_calendar = false;
    std::size_t entries = 0;
    std::size_t blocks = 0;
};

Outline outline_of(std::string_view text) {
    Outline out;
    std::size_t depth = 0;
    // Above zero inside a part that is cut out: its own depth.
    std::size_t cut_depth = 0;
    std::size_t piece_start = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t line_start = start;
        const LineHead head = line_head_at(text, start);
        start = head.next;
        const std::string_view line = head.text();
        const bool begin = is_line_of(line, "BEGIN");
        const bool end = !begin && is_line_of(line, "END");
        if (begin) {
            ++out.blocks;
            if (starts_with_name(line, "BEGIN:VCALENDAR")) out.has_calendar = true;
            if (starts_with_name(line, "BEGIN:VTODO") || starts_with_name(line, "BEGIN:VEVENT"))
                ++out.entries;
        }
        if (cut_depth > 0) {
            if (begin) ++cut_depth;
            if (end && --cut_depth == 0) piece_start = start;
            continue;
        }
        if (begin && depth == kMaxCalendarDepth) {
            out.pieces.push_back(text.substr(piece_start, line_start - piece_start));
            out.pieces.push_back(too_deep_line());
            cut_depth = 1;
            continue;
        }
        // An END with nothing open closes nothing, in libical too, but
        // libical says so on standard error, once per line: a file of such
        // lines would flood the terminal. Left out, it reads the same.
        if (end && depth == 0) {
            out.pieces.push_back(text.substr(piece_start, line_start - piece_start));
            piece_start = start;
            continue;
        }
        if (begin) ++depth;
        if (end) --depth;
    }
    if (cut_depth == 0) out.pieces.push_back(text.substr(piece_start));
    return out;
}

// A file that cannot be read entry by entry (several calendars in one,
// lines outside the calendar, a component left open) is read by libical as
// one tree, which costs a few kilobytes an entry: such files keep these
// smaller limits. So does a server's single resource.
constexpr std::size_t kMaxTreeBytes = std::size_t{50} * 1024 * 1024;
constexpr std::size_t kMaxTreeEntries = 50000;
constexpr std::size_t kMaxTreeBlocks = 4 * kMaxTreeEntries;

[[noreturn]] void refuse_entries(std::size_t limit) {
    refuse(CalendarFileProblem::too_many_components, std::to_string(limit),
           "The calendar file holds more than " + std::to_string(limit) + " entries");
}

[[noreturn]] void refuse_blocks(std::size_t limit) {
    refuse(CalendarFileProblem::too_many_blocks, std::to_string(limit),
           "The calendar file holds more than " + std::to_string(limit) + " components");
}

// Refuses a file with no calendar, or with more entries than we take,
// before libical reads any of it.
void check_outline(const Outline& outline, std::size_t max_entries, std::size_t max_blocks) {
    if (!outline.has_calendar)
        refuse(CalendarFileProblem::not_icalendar, {}, "The file is not an iCalendar file");
    if (outline.entries > max_entries) refuse_entries(max_entries);
    if (outline.blocks > max_blocks) refuse_blocks(max_blocks);
}

// A file of one calendar whose components all close, cut into what libical
// can read one at a time: the calendar's direct children, each read inside
// a calendar of its own that also holds the file's time zones, so a TZID
// finds its zone as in the whole file.
struct CalendarChildren {
    std::string zones;
    std::vector<std::string_view> children;
};

// The time zones are copied into every child's calendar; past this they
// would cost more than the whole file.
constexpr std::size_t kMaxCopiedZoneBytes = std::size_t{64} * 1024;

std::optional<CalendarChildren> children_of(std::string_view text) {
    CalendarChildren out;
    std::size_t depth = 0;
    bool calendar_seen = false;
    bool calendar_closed = false;
    std::size_t child_start = 0;
    bool child_is_zone = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t line_start = start;
        const LineHead head = line_head_at(text, start);
        start = head.next;
        if (head.empty) continue;
        const std::string_view line = head.text();
        const bool begin = is_line_of(line, "BEGIN");
        const bool end = !begin && is_line_of(line, "END");
        if (depth == 0) {
            // One calendar and nothing beside it.
            if (!begin || calendar_seen || line.size() != 15 || !starts_with_name(line, "BEGIN:VCALENDAR"))
                return std::nullopt;
            calendar_seen = true;
            depth = 1;
            continue;
        }
        if (begin) {
            if (depth == 1) {
                child_start = line_start;
                child_is_zone = starts_with_name(line, "BEGIN:VTIMEZONE");
            } else if (child_is_zone &&
                       (depth >= kMaxCalendarDepth || starts_with_name(line, "BEGIN:VTODO") ||
                        starts_with_name(line, "BEGIN:VEVENT"))) {
                // What a zone holds would count once for every child it is copied to.
                return std::nullopt;
            }
            ++depth;
        } else if (end) {
            --depth;
            if (depth == 0) {
                calendar_closed = true;
            } else if (depth == 1) {
                const std::string_view child = text.substr(child_start, start - child_start);
                if (child_is_zone) {
                    if (out.zones.size() + child.size() > kMaxCopiedZoneBytes) return std::nullopt;
                    out.zones.append(child);
                    // The last line of the file may lack its line end; the next line must not join it.
                    if (!child.ends_with('\n') && !child.ends_with('\r')) out.zones.append("\r\n");
                } else {
                    out.children.push_back(child);
                }
            }
        }
    }
    if (!calendar_seen || !calendar_closed || depth != 0) return std::nullopt;
    return out;
}

// Hands libical one line at a time, each ended by a plain LF; a long line
// goes in chunks that fill libical's buffer, which is how it knows to ask
// for more of the same line. Every byte is looked at once.
struct LineSource {
    std::vector<std::string_view> pieces;
    std::size_t piece = 0;
    std::string_view rest;
    bool in_line = false;
    // Of the line being handed over: the content still to go, and its line end's length.
    std::size_t content_left = 0;
    std::size_t line_end = 0;

    const ImportProgress* progress = nullptr;
    std::size_t done = 0;
    std::size_t total = 0;
    std::size_t next_report = 0;
    bool cancelled = false;

    void advance(std::size_t bytes) {
        rest.remove_prefix(bytes);
        done += bytes;
        if (progress && *progress && done >= next_report) {
            next_report = done + (256u << 10);
            if (!(*progress)(std::min(done, total), total)) cancelled = true;
        }
    }
};

char* next_line(char* out, std::size_t size, void* data) {
    auto& source = *static_cast<LineSource*>(data);
    if (size < 2 || source.cancelled) return nullptr;
    if (!source.in_line) {
        while (source.rest.empty()) {
            if (source.piece == source.pieces.size()) return nullptr;
            source.rest = source.pieces[source.piece++];
        }
        const LineSpan span = line_at(source.rest, 0);
        source.content_left = span.end;
        source.line_end = span.next - span.end;
        source.in_line = true;
    }
    std::size_t length = 0;
    if (source.content_left + 1 <= size - 1) {
        length = source.content_left;
        std::memcpy(out, source.rest.data(), length);
        out[length++] = '\n';
        source.in_line = false;
        source.advance(source.content_left + source.line_end);
    } else {
        length = size - 1;
        std::memcpy(out, source.rest.data(), length);
        source.content_left -= length;
        source.advance(length);
    }
    out[length] = '\0';
    return out;
}

// The calendar as libical reads it; components left open at the end come
// back closed and marked, so that the complete ones can still be used.
ComponentPtr parse_calendar(Outline outline, const ImportProgress& progress = {}, std::size_t total = 0) {
    std::unique_ptr<icalparser, ParserFree> parser(icalparser_new());
    LineSource source;
    source.pieces = std::move(outline.pieces);
    source.progress = &progress;
    source.total = total;
    icalparser_set_gen_data(parser.get(), &source);
    ComponentPtr root(icalparser_parse(parser.get(), next_line));
    // What clean gives back stays the parser's and goes when the parser does.
    icalcomponent* left_open = icalparser_clean(parser.get());
    ComponentPtr rest(left_open ? icalcomponent_new_clone(left_open) : nullptr);
    icalerrno = ICAL_NO_ERROR;
    if (source.cancelled) throw ImportCancelled();
    if (!root) return rest;
    if (rest) icalcomponent_add_component(root.get(), rest.release());
    return root;
}

bool is_task_kind(icalcomponent* component) {
    const icalcomponent_kind kind = icalcomponent_isa(component);
    return kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT;
}

constexpr std::string_view kMissingEnd = "Missing END tag for this component.";

bool missing_end(icalcomponent* component) {
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        // libical's own words come first; the file's text may follow them,
        // and may hold the same words anywhere.
        const char* message = icalproperty_get_xlicerror(property);
        if (message && std::string_view(message).starts_with(kMissingEnd)) return true;
    }
    return false;
}

std::string text_of(icalproperty* property) {
    const char* value = icalproperty_get_value_as_string(property);
    return value ? value : "";
}

std::optional<std::string> x_property(icalcomponent* component, const char* name) {
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        const char* x_name = icalproperty_get_x_name(property);
        if (x_name && std::strcmp(x_name, name) == 0) {
            const char* value = icalproperty_get_x(property);
            return std::string(value ? value : "");
        }
    }
    return std::nullopt;
}

// The task entries of a parsed calendar, in file order.
struct Collected {
    std::vector<icalcomponent*> entries;
    // libical closes an entry at any END line, so a calendar whose own END
    // is missing may have given it to its last entry, which lost its own.
    std::set<icalcomponent*> cut;
    // Entries that held a part nested too deep, and such parts outside every entry.
    std::set<icalcomponent*> too_deep;
    std::size_t deep_outside = 0;
    bool has_calendar = false;
};

// Walks the tree with a path of its own, never by recursion: the tree is
// only as deep as the outline let it be, but it is the file's.
Collected collect(icalcomponent* root) {
    Collected found;
    struct Level {
        icalcomponent* component;
        icalcomponent* next_child;
        icalcomponent* last_entry;
    };
    std::vector<Level> path;
    const auto enter = [&](icalcomponent* component) {
        if (icalcomponent_isa(component) == ICAL_VCALENDAR_COMPONENT) found.has_calendar = true;
        path.push_back(
            {component, icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT), nullptr});
        if (!x_property(component, too_deep_property().c_str())) return;
        bool inside = false;
        for (const Level& level : path) {
            if (!is_task_kind(level.component)) continue;
            found.too_deep.insert(level.component);
            inside = true;
        }
        if (!inside) ++found.deep_outside;
    };
    enter(root);
    while (!path.empty()) {
        Level& level = path.back();
        icalcomponent* child = level.next_child;
        if (!child) {
            if (icalcomponent_isa(level.component) == ICAL_VCALENDAR_COMPONENT && level.last_entry &&
                missing_end(level.component))
                found.cut.insert(level.last_entry);
            path.pop_back();
            continue;
        }
        level.next_child = icalcomponent_get_next_component(level.component, ICAL_ANY_COMPONENT);
        if (is_task_kind(child)) {
            found.entries.push_back(child);
            level.last_entry = child;
            if (found.entries.size() > kMaxTreeEntries) refuse_entries(kMaxTreeEntries);
        }
        enter(child);
    }
    return found;
}

struct Skip {
    SkipReason reason;
    std::string detail;
};

std::optional<Date> valid_date(const icaltimetype& time) {
    if (icaltime_is_null_time(time)) return std::nullopt;
    const Date date{std::chrono::year{time.year}, std::chrono::month{static_cast<unsigned>(time.month)},
                    std::chrono::day{static_cast<unsigned>(time.day)}};
    if (time.year < 1 || time.year > 9999 || time.month < 1 || time.day < 1 || !date.ok())
        return std::nullopt;
    return date;
}

// The day of a date property, or a skip when it names no real day.
std::optional<Date> read_day(icalcomponent* component, icalproperty_kind kind, std::optional<Skip>& skip) {
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property) return std::nullopt;
    const std::optional<Date> date = local_day(property, component);
    if (!date) skip = Skip{SkipReason::bad_date, text_of(property)};
    return date;
}

std::optional<std::string> read_timestamp(icalcomponent* component, icalproperty_kind kind) {
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property) return std::nullopt;
    icalvalue* value = icalproperty_get_value(property);
    if (!value) return std::nullopt;
    const icaltimetype time = icalvalue_get_datetime(value);
    if (!valid_date(time) || time.hour > 23 || time.minute > 59 || time.second > 60) return std::nullopt;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute, std::min(time.second, 59));
    return std::string(text);
}

// libical's words for a value it refused, "Can't parse as RECUR value in
// RRULE property. Removing entire property: <the value>", in its two halves;
// its own words hold no ": ", the value may.
std::pair<std::string_view, std::string_view> refused_value(std::string_view message) {
    const std::size_t colon = message.find(": ");
    if (colon == std::string_view::npos) return {message, message};
    return {message.substr(0, colon), message.substr(colon + 2)};
}

// An RRULE libical refused (a zero or overlong interval, more BYDAY
// entries than it takes, no rule at all): the text as written, as far as
// libical's message keeps it.
std::optional<std::string> refused_rule(icalcomponent* component) {
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const char* message = icalproperty_get_xlicerror(property);
        if (!message) continue;
        const auto [what, value] = refused_value(message);
        if (what.find(" RRULE property") != std::string_view::npos) return std::string(value);
    }
    return std::nullopt;
}

// A rule as the description keeps it: at most kMaxKeptRuleBytes, cut where a character starts.
std::string kept_rule(std::string text) {
    if (text.size() <= kMaxKeptRuleBytes) return text;
    std::size_t at = kMaxKeptRuleBytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
    return text + "\u2026";
}

// The errors libical marked the component with: a missing END, a line it
// could not read, a date value it refused.
std::optional<Skip> parse_errors(icalcomponent* component) {
    if (missing_end(component)) return Skip{SkipReason::unterminated, {}};
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const std::string message =
            icalproperty_get_xlicerror(property) ? icalproperty_get_xlicerror(property) : "";
        icalparameter* type = icalproperty_get_first_parameter(property, ICAL_XLICERRORTYPE_PARAMETER);
        const icalparameter_xlicerrortype kind =
            type ? icalparameter_get_xlicerrortype(type) : ICAL_XLICERRORTYPE_NONE;
        if (kind == ICAL_XLICERRORTYPE_VALUEPARSEERROR) {
            const auto [what, value] = refused_value(message);
            if (what.find(" DUE ") != std::string_view::npos ||
                what.find(" DTSTART ") != std::string_view::npos)
                return Skip{SkipReason::bad_date, std::string(value)};
        }
        if (kind == ICAL_XLICERRORTYPE_COMPONENTPARSEERROR) return Skip{SkipReason::malformed, message};
    }
    // A task entry inside another one lost its END line.
    if (icalcomponent_get_first_component(component, ICAL_VTODO_COMPONENT) ||
        icalcomponent_get_first_component(component, ICAL_VEVENT_COMPONENT))
        return Skip{SkipReason::unterminated, {}};
    return std::nullopt;
}

std::string store_priority(int priority) {
    if (priority >= 1 && priority <= 4) return std::string(PRIORITY_HIGH);
    if (priority >= 6 && priority <= 9) return std::string(PRIORITY_LOW);
    return std::string(PRIORITY_NORMAL);
}

std::string_view frequency_name(icalrecurrencetype_frequency frequency) {
    switch (frequency) {
        case ICAL_DAILY_RECURRENCE:
            return RULE_DAILY;
        case ICAL_WEEKLY_RECURRENCE:
            return RULE_WEEKLY;
        case ICAL_MONTHLY_RECURRENCE:
            return RULE_MONTHLY;
        case ICAL_YEARLY_RECURRENCE:
            return RULE_YEARLY;
        default:
            return {};
    }
}

bool list_empty(const short* values) {
    return values[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

template <std::size_t N>
std::vector<int> list_values(const short (&values)[N]) {
    std::vector<int> out;
    for (std::size_t i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(values[i]);
    return out;
}

// Our form of a rule: its frequency and interval, and the detail when the
// rule has more; nothing when the rule says what RuleDetail cannot.
struct ReadRule {
    std::string frequency;
    std::int64_t interval = 1;
    std::optional<std::string> detail;
};
std::optional<ReadRule> read_rule(const icalrecurrencetype& rule, const std::optional<std::string>& shift,
                                  std::vector<Date> excluded, const Date& from) {
    const std::string_view frequency = frequency_name(rule.freq);
    if (frequency.empty()) return std::nullopt;
    if (!list_empty(rule.by_second) || !list_empty(rule.by_minute) || !list_empty(rule.by_hour) ||
        !list_empty(rule.by_year_day) || !list_empty(rule.by_week_no) || (rule.rscale && *rule.rscale))
        return std::nullopt;
    RuleDetail detail;
    detail.months = list_values(rule.by_month);
    detail.month_days = list_values(rule.by_month_day);
    for (const int day : list_values(rule.by_day)) {
        const icalrecurrencetype_weekday weekday =
            icalrecurrencetype_day_day_of_week(static_cast<short>(day));
        if (weekday == ICAL_NO_WEEKDAY) return std::nullopt;
        // libical counts from Sunday, we from Monday.
        const int monday_first = weekday == ICAL_SUNDAY_WEEKDAY ? 7 : static_cast<int>(weekday) - 1;
        detail.weekdays.emplace_back(icalrecurrencetype_day_position(static_cast<short>(day)), monday_first);
    }
    detail.set_positions = list_values(rule.by_set_pos);
    if (rule.count > 0) detail.count = rule.count;
    if (!icaltime_is_null_time(rule.until)) {
        const std::optional<Date> until = valid_date(rule.until);
        if (!until) return std::nullopt;
        detail.until = until;
    }
    detail.excluded = std::move(excluded);
    if (shift == "NEXT") detail.shift = WeekendShift::next;
    if (shift == "PREVIOUS") detail.shift = WeekendShift::previous;
    // Only what the store itself accepts goes in; the text round trip checks it.
    const std::string text = format_rule_detail(detail);
    if (!text.empty() && !parse_rule_detail(text)) return std::nullopt;
    if (next_occurrence(from, frequency, std::max<std::int64_t>(rule.interval, 1), detail).unusable)
        return std::nullopt;
    ReadRule out;
    out.frequency = std::string(frequency);
    out.interval = std::max<std::int64_t>(rule.interval, 1);
    if (!text.empty()) out.detail = text;
    return out;
}

// The task id in one of our own UIDs for this database.
std::optional<std::int64_t> own_task_id(const std::string& uid, const std::string& tail) {
    if (uid.size() <= tail.size() || uid.compare(uid.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string digits = uid.substr(0, uid.size() - tail.size());
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(digits);
}

// The names of an entry's properties a task has no place for, each once,
// at most kMaxNamesShown of them and then an ellipsis; empty when none.
std::string properties_not_kept(icalcomponent* component, bool rule_followed) {
    constexpr std::size_t kMaxNamesShown = 20;
    static const std::set<std::string, std::less<>> kMapped = {"UID",
                                                               "SUMMARY",
                                                               "DESCRIPTION",
                                                               "DUE",
                                                               "DTSTART",
                                                               "DTEND",
                                                               "PRIORITY",
                                                               "STATUS",
                                                               "PERCENT-COMPLETE",
                                                               "COMPLETED",
                                                               "CATEGORIES",
                                                               "CREATED",
                                                               "LAST-MODIFIED",
                                                               "DTSTAMP",
                                                               "SEQUENCE",
                                                               "TRANSP",
                                                               "RRULE",
                                                               "X-LIC-ERROR",
                                                               kResponsibleProperty,
                                                               kShiftProperty,
                                                               kRuleProperty,
                                                               kCompletedProperty};
    std::vector<std::string> names;
    bool more = false;
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); property;
         property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const char* raw = icalproperty_get_property_name(property);
        if (!raw) continue;
        std::string name(raw);
        if (kMapped.contains(name) || (rule_followed && name == "EXDATE")) continue;
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        if (names.size() == kMaxNamesShown) {
            more = true;
            break;
        }
        names.push_back(std::move(name));
    }
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    if (more) out += ", \u2026";
    return out;
}

// `from_server`: a CalDAV resource, whose server keeps what we cannot
// follow; a file's entry keeps it in the description instead.
ImportItem read_item(icalcomponent* component, bool cut, bool too_deep, const ImportIndex& index,
                     const std::string& uid_tail, const std::string& today, bool from_server = false) {
    ImportItem item;
    const bool todo = icalcomponent_isa(component) == ICAL_VTODO_COMPONENT;
    item.kind = todo ? CalendarKind::todos : CalendarKind::events;
    if (icalproperty* uid = icalcomponent_get_first_property(component, ICAL_UID_PROPERTY))
        item.uid = text_of(uid);
    const auto skip = [&item](const Skip& why) {
        item.action = ImportAction::skip;
        item.reason = why.reason;
        item.reason_detail = why.detail;
        return item;
    };
    // Read first, so that a skipped entry is shown by its name.
    ImportedTask& task = item.task;
    icalproperty* summary = icalcomponent_get_first_property(component, ICAL_SUMMARY_PROPERTY);
    task.title = summary && icalproperty_get_summary(summary) ? icalproperty_get_summary(summary) : "";
    if (too_deep) return skip({SkipReason::too_deep, std::to_string(kMaxCalendarDepth)});
    if (cut) return skip({SkipReason::unterminated, {}});
    if (const auto error = parse_errors(component)) return skip(*error);

    if (task.title.find_first_not_of(" \t\r\n") == std::string::npos) return skip({SkipReason::no_title, {}});
    if (task.title.size() > kMaxImportedTitleBytes) return skip({SkipReason::text_too_long, "SUMMARY"});
    if (icalproperty* description = icalcomponent_get_first_property(component, ICAL_DESCRIPTION_PROPERTY)) {
        const char* text = icalproperty_get_description(description);
        if (text && *text) task.description = text;
    }

    std::optional<Skip> bad;
    std::optional<Date> due = read_day(component, ICAL_DUE_PROPERTY, bad);
    const std::optional<Date> start = read_day(component, ICAL_DTSTART_PROPERTY, bad);
    if (bad) return skip(*bad);
    if (!due) due = start;
    if (due) task.due_date = format_date(*due);

    icalproperty* priority = icalcomponent_get_first_property(component, ICAL_PRIORITY_PROPERTY);
    task.priority = store_priority(priority ? icalproperty_get_priority(priority) : 0);

    std::optional<Date> completed;
    if (icalproperty* done = icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY))
        completed = valid_date(icalproperty_get_completed(done));
    if (!completed) {
        if (const auto stamp = x_property(component, kCompletedProperty)) completed = read_iso_date(*stamp);
    }
    icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
    icalproperty* percent = icalcomponent_get_first_property(component, ICAL_PERCENTCOMPLETE_PROPERTY);
    // Programs mark a to-do done by any one of the three; each alone says so.
    const bool done = completed || (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) ||
                      (percent && icalproperty_get_percentcomplete(percent) >= 100);
    if (done) {
        task.status = std::string(STATUS_DONE);
        task.completed_at = format_date(completed ? *completed : clock::today());
    } else {
        task.status = std::string(task.due_date && *task.due_date < today ? STATUS_OVERDUE : STATUS_OPEN);
    }

    if (icalproperty* categories = icalcomponent_get_first_property(component, ICAL_CATEGORIES_PROPERTY)) {
        const char* name = icalproperty_get_categories(categories);
        if (name && *name) {
            task.category_name = name;
            if (!index.categories.contains(*task.category_name))
                item.notes.push_back({ImportNoteKind::category_created, *task.category_name});
        }
    }
    if (const auto person = x_property(component, kResponsibleProperty); person && !person->empty()) {
        if (index.people.contains(*person)) {
            task.person_name = person;
        } else {
            item.notes.push_back({ImportNoteKind::person_not_found, *person});
        }
    }
    if (todo) task.reminder_days = alarm_days_of(component, item.uid);
    task.created_at = read_timestamp(component, ICAL_CREATED_PROPERTY);
    task.updated_at = read_timestamp(component, ICAL_LASTMODIFIED_PROPERTY);

    // An undated to-do carries its rule in our own property: an RRULE needs a DTSTART.
    icalproperty* rrule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
    std::optional<std::string> rule_text;
    // An RRULE libical refused is gone from the component; only its error line tells of it.
    std::optional<std::string> refused;
    if (rrule) {
        rule_text = text_of(rrule);
    } else if ((refused = refused_rule(component))) {
        rule_text = refused;
    } else {
        rule_text = x_property(component, kRuleProperty);
    }
    if (rule_text) {
        std::optional<ReadRule> ours;
        if (!refused) {
            const icalrecurrencetype rule =
                rrule ? icalproperty_get_rrule(rrule) : icalrecurrencetype_from_string(rule_text->c_str());
            icalerrno = ICAL_NO_ERROR;
            // Every EXDATE value is one day the series leaves out; one we
            // cannot read, or more than we keep, leaves the rule to the server.
            std::vector<Date> excluded;
            bool readable = true;
            for (icalproperty* exdate = icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY);
                 exdate && readable;
                 exdate = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
                const std::optional<Date> day = local_day(exdate, component);
                readable = day && excluded.size() < kMaxExcludedDates;
                if (readable) excluded.push_back(*day);
            }
            const Date from = due ? *due : clock::today();
            if (readable)
                ours = read_rule(rule, x_property(component, kShiftProperty), std::move(excluded), from);
        }
        if (ours) {
            task.is_recurring = true;
            task.recurrence_rule = ours->frequency;
            task.recurrence_interval = ours->interval;
            task.recurrence_detail = ours->detail;
        } else if (from_server) {
            // The server keeps the rule and the push leaves it alone; here the task only shows it.
            RuleDetail kept;
            kept.server_rule = kept_rule(std::move(*rule_text));
            task.recurrence_detail = format_rule_detail(kept);
        } else {
            std::string text = kept_rule(std::move(*rule_text));
            task.description =
                (task.description ? *task.description + "\n\n" : std::string()) + "RRULE:" + text;
            item.notes.push_back({ImportNoteKind::rule_kept_as_text, std::move(text)});
        }
    }
    if (!from_server) {
        if (std::string names = properties_not_kept(component, task.is_recurring); !names.empty())
            item.notes.push_back({ImportNoteKind::properties_not_kept, std::move(names)});
    }
    // Checked last: the kept rule counts too.
    if (task.description && task.description->size() > kMaxImportedDescriptionBytes)
        return skip({SkipReason::text_too_long, "DESCRIPTION"});

    if (item.uid.empty()) {
        item.notes.push_back({ImportNoteKind::no_uid, {}});
    } else if (const auto own = own_task_id(item.uid, uid_tail); own && index.task_ids.contains(*own)) {
        item.action = ImportAction::update;
        item.task_id = own;
    } else if (const auto known = index.imported_uids.find(item.uid); known != index.imported_uids.end()) {
        item.action = ImportAction::update;
        item.task_id = known->second;
    }
    return item;
}

}  // namespace

namespace ical {

std::optional<Date> local_day(icalproperty* property, icalcomponent* component) {
    if (!icalproperty_get_value(property)) return std::nullopt;
    const icaltimetype time = icalproperty_get_datetime_with_component(property, component);
    icalerrno = ICAL_NO_ERROR;
    const std::optional<Date> written = valid_date(time);
    if (!written || time.is_date || !time.zone) return written;
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 60)
        return std::nullopt;
    const time_t moment = icaltime_as_timet_with_zone(time, time.zone);
    std::tm local{};
    if (!localtime_r(&moment, &local)) return written;
    const Date day{std::chrono::year{local.tm_year + 1900},
                   std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                   std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    if (!day.ok() || local.tm_year + 1900 < 1 || local.tm_year + 1900 > 9999) return written;
    return day;
}

}  // namespace ical

bool holds_same(const ImportedTask& stored, const ImportedTask& task) {
    // The import writes the day a task was completed; a stored time of day on that day is no change.
    const auto day = [](const std::optional<std::string>& stamp) {
        return stamp ? std::optional<std::string>(stamp->substr(0, 10)) : std::nullopt;
    };
    // Blanks at a description's end do not come back from a file; that is no change either.
    const auto trimmed = [](std::optional<std::string> text) {
        if (text) text->erase(text->find_last_not_of(" \t\r\n") + 1);
        return text;
    };
    // A task that does not repeat has no interval worth comparing.
    return stored.title == task.title && trimmed(stored.description) == trimmed(task.description) &&
           stored.due_date == task.due_date && stored.priority == task.priority &&
           stored.status == task.status && stored.category_name == task.category_name &&
           stored.person_name == task.person_name && stored.is_recurring == task.is_recurring &&
           stored.recurrence_rule == task.recurrence_rule &&
           (!task.is_recurring || stored.recurrence_interval == task.recurrence_interval) &&
           stored.recurrence_detail == task.recurrence_detail &&
           day(stored.completed_at) == day(task.completed_at);
}

Task task_of(const ImportedTask& entry) {
    Task task;
    task.title = entry.title;
    task.description = entry.description;
    task.due_date = entry.due_date;
    task.priority = entry.priority;
    task.status = entry.status;
    task.category_name = entry.category_name;
    task.person_name = entry.person_name;
    task.is_recurring = entry.is_recurring ? 1 : 0;
    task.recurrence_rule = entry.recurrence_rule;
    task.recurrence_interval = entry.recurrence_interval;
    task.recurrence_detail = entry.recurrence_detail;
    task.created_at = entry.created_at;
    task.updated_at = entry.updated_at;
    task.completed_at = entry.completed_at;
    task.reminder_days = entry.reminder_days;
    return task;
}

ImportedTask imported_of(const Task& task) {
    ImportedTask entry;
    entry.title = task.title;
    entry.description = task.description;
    entry.due_date = task.due_date;
    entry.priority = task.priority.value_or("");
    entry.status = task.status.value_or("");
    entry.category_name = task.category_name;
    entry.person_name = task.person_name;
    entry.is_recurring = task.is_recurring.value_or(0) != 0;
    entry.recurrence_rule = task.recurrence_rule;
    entry.recurrence_interval = task.recurrence_interval.value_or(0);
    entry.recurrence_detail = task.recurrence_detail;
    entry.created_at = task.created_at;
    entry.updated_at = task.updated_at;
    entry.completed_at = task.completed_at;
    entry.reminder_days = task.reminder_days;
    return entry;
}

bool is_own_uid(const std::string& uid, const std::string& store_id) {
    const std::string tail = std::string("@").append(store_id);
    return uid.size() > tail.size() && uid.ends_with(tail);
}

ImportPreview preview_calendar(std::string_view text, const ImportLookup& store,
                               const ImportProgress& progress) {
    quiet_libical();
    if (text.size() > kMaxCalendarFileBytes)
        refuse(CalendarFileProblem::too_large, std::to_string(text.size()),
               "The calendar file is larger than " +
                   std::to_string(kMaxCalendarFileBytes / (std::size_t{1024} * 1024)) + " MB");
    check_encoding(text);
    // A mark some editors put at the start of UTF-8 text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Outline outline = outline_of(text);
    check_outline(outline, kMaxCalendarComponents, kMaxCalendarBlocks);
    std::optional<CalendarChildren> split = children_of(text);
    if (!split) {
        if (text.size() > kMaxTreeBytes)
            refuse(CalendarFileProblem::too_large, std::to_string(text.size()),
                   "The calendar file is larger than " +
                       std::to_string(kMaxTreeBytes / (std::size_t{1024} * 1024)) + " MB");
        check_outline(outline, kMaxTreeEntries, kMaxTreeBlocks);
    }

    // The steps: the text's bytes as they are read, then its entries as they are sorted.
    const std::size_t total = text.size() + outline.entries;
    std::optional<ImportIndex> index;
    std::string uid_tail;
    const std::string today = format_date(clock::today());
    const auto look_at_store = [&] {
        index = store.index();
        uid_tail = std::string("@").append(index->store_id);
    };
    ImportPreview preview;
    std::set<std::string> seen;
    const auto count = [&preview](const ImportItem& item) {
        switch (item.action) {
            case ImportAction::add:
                ++preview.adds;
                break;
            case ImportAction::update:
                ++preview.updates;
                break;
            case ImportAction::unchanged:
                ++preview.unchanged;
                break;
            case ImportAction::skip:
                ++preview.skips;
                break;
        }
    };
    const auto sort_entry = [&](icalcomponent* component, bool cut, bool too_deep) {
        ImportItem item = read_item(component, cut, too_deep, *index, uid_tail, today);
        if (item.action != ImportAction::skip && !item.uid.empty() && !seen.insert(item.uid).second) {
            item.action = ImportAction::skip;
            item.reason = SkipReason::duplicate_uid;
            item.reason_detail = item.uid;
        }
        if (item.action == ImportAction::update && item.task_id) {
            if (const std::optional<ImportedTask> held = store.stored(*item.task_id);
                held && holds_same(*held, item.task))
                item.action = ImportAction::unchanged;
        }
        count(item);
        preview.items.push_back(std::move(item));
    };
    // A part nested too deep outside every entry may have held entries: it
    // is listed as skipped, so that nothing goes unmentioned.
    const auto skip_deep_parts = [&](std::size_t parts) {
        for (std::size_t i = 0; i < parts; ++i) {
            ImportItem item;
            item.action = ImportAction::skip;
            item.reason = SkipReason::too_deep;
            item.reason_detail = std::to_string(kMaxCalendarDepth);
            count(item);
            preview.items.push_back(std::move(item));
        }
    };

    if (split) {
        // Entry by entry: only one child's tree is held at a time.
        look_at_store();
        preview.items.reserve(outline.entries);
        std::string calendar = "BEGIN:VCALENDAR\r\n" + split->zones;
        const std::size_t head_size = calendar.size();
        std::size_t next_report = 0;
        std::size_t sorted = 0;
        // Listed after the entries, where the whole tree lists them.
        std::size_t deep_outside = 0;
        for (const std::string_view child : split->children) {
            const std::size_t read =
                static_cast<std::size_t>(child.data() + child.size() - text.data()) + sorted;
            if (progress && read >= next_report) {
                next_report = read + (256u << 10);
                if (!progress(std::min(read, total), total)) throw ImportCancelled();
            }
            calendar.resize(head_size);
            calendar.append(child).append("END:VCALENDAR\r\n");
            const ComponentPtr root = parse_calendar(outline_of(calendar));
            if (!root) continue;
            const Collected found = collect(root.get());
            for (icalcomponent* component : found.entries)
                sort_entry(component, found.cut.contains(component), found.too_deep.contains(component));
            sorted += found.entries.size();
            deep_outside += found.deep_outside;
        }
        skip_deep_parts(deep_outside);
        if (progress && !progress(total, total)) throw ImportCancelled();
        return preview;
    }

    const ComponentPtr root = parse_calendar(std::move(outline), progress, total);
    const Collected found = root ? collect(root.get()) : Collected{};
    if (!found.has_calendar)
        refuse(CalendarFileProblem::not_icalendar, {}, "The file is not an iCalendar file");
    look_at_store();
    preview.items.reserve(found.entries.size() + found.deep_outside);
    for (std::size_t i = 0; i < found.entries.size(); ++i) {
        if (progress && i % 64 == 0 && !progress(std::min(text.size() + i, total), total))
            throw ImportCancelled();
        icalcomponent* component = found.entries[i];
        sort_entry(component, found.cut.contains(component), found.too_deep.contains(component));
    }
    skip_deep_parts(found.deep_outside);
    return preview;
}

bool reads_entry_by_entry(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return children_of(text).has_value();
}

std::string read_calendar_file(const std::string& path) {
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure)
        refuse(CalendarFileProblem::unreadable, failure.message(),
               "Cannot read " + path + ": " + failure.message());
    if (size > kMaxCalendarFileBytes)
        refuse(CalendarFileProblem::too_large, std::to_string(size),
               "The calendar file is larger than " +
                   std::to_string(kMaxCalendarFileBytes / (std::size_t{1024} * 1024)) + " MB");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size)))
        refuse(CalendarFileProblem::unreadable, std::strerror(errno), "Cannot read " + path);
    return text;
}

namespace {

// The days the series' exceptions mark done (Thunderbird completes one
// occurrence so, beside an unchanged master).
std::vector<CalendarResource::DoneOccurrence> done_occurrences_of(
    const std::vector<icalcomponent*>& components, icalcomponent* master) {
    std::map<std::string, std::optional<std::string>> done;
    for (icalcomponent* component : components) {
        if (component == master || icalcomponent_isa(component) != ICAL_VTODO_COMPONENT) continue;
        icalproperty* recurrence = icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY);
        const std::optional<Date> day =
            recurrence ? valid_date(icalproperty_get_recurrenceid(recurrence)) : std::nullopt;
        if (!day) continue;
        std::optional<Date> completed;
        if (icalproperty* stamp = icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY))
            completed = valid_date(icalproperty_get_completed(stamp));
        icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
        icalproperty* percent = icalcomponent_get_first_property(component, ICAL_PERCENTCOMPLETE_PROPERTY);
        if (!completed && !(status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) &&
            !(percent && icalproperty_get_percentcomplete(percent) >= 100))
            continue;
        done[format_date(*day)] = completed ? std::optional(format_date(*completed)) : std::nullopt;
    }
    std::vector<CalendarResource::DoneOccurrence> out;
    out.reserve(done.size());
    for (auto& [day, completed] : done) out.push_back({day, completed});
    return out;
}

// Moves the task's date past the occurrences done, one rule step per done
// day at most, so the steps are bounded by the resource's own entries.
void skip_done_occurrences(CalendarResource& resource) {
    ImportedTask& task = resource.task;
    if (resource.done_occurrences.empty() || !task.due_date || !task.recurrence_rule) return;
    std::optional<Date> due = read_iso_date(*task.due_date);
    RuleDetail detail;
    if (task.recurrence_detail) {
        const auto parsed = parse_rule_detail(*task.recurrence_detail);
        if (!parsed) return;
        detail = *parsed;
    }
    std::set<std::string> done;
    for (const auto& occurrence : resource.done_occurrences) done.insert(occurrence.due_date);
    for (std::size_t step = 0; due && step < resource.done_occurrences.size(); ++step) {
        if (!done.contains(format_date(*due))) break;
        due = next_occurrence(*due, *task.recurrence_rule, task.recurrence_interval, detail).date;
    }
    // A series whose every occurrence is done keeps its date: nothing is left to move to.
    if (due) task.due_date = format_date(*due);
}

}  // namespace

CalendarResource read_calendar_resource(std::string_view text) {
    quiet_libical();
    CalendarResource resource;
    const auto refused = [](std::string problem) {
        CalendarResource out;
        out.problem = std::move(problem);
        return out;
    };
    if (text.size() > kMaxTreeBytes) return refused("the resource is larger than the calendar file limit");
    try {
        check_encoding(text);
    } catch (const CalendarFileError& failure) {
        return refused(failure.what());
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Outline outline = outline_of(text);
    if (outline.blocks > kMaxTreeBlocks)
        return refused("the resource holds more than " + std::to_string(kMaxTreeBlocks) + " components");
    const ComponentPtr root = parse_calendar(std::move(outline));
    Collected found;
    try {
        if (root) found = collect(root.get());
    } catch (const CalendarFileError& failure) {
        return refused(failure.what());
    }
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return refused("not an iCalendar resource");
    if (found.deep_outside > 0)
        return refused("the resource nests components more than " + std::to_string(kMaxCalendarDepth) +
                       " levels deep");
    const std::vector<icalcomponent*>& components = found.entries;
    // A series with exceptions keeps them beside its master entry, under the same UID.
    icalcomponent* master = nullptr;
    std::size_t todos = 0;
    for (icalcomponent* component : components) {
        if (icalcomponent_isa(component) != ICAL_VTODO_COMPONENT) continue;
        ++todos;
        if (!icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) && !master)
            master = component;
    }
    if (!master) return refused(todos ? "the VTODO series has no master entry" : "no VTODO in the resource");

    const ImportIndex index;
    ImportItem item = read_item(master, found.cut.contains(master), found.too_deep.contains(master), index,
                                {}, format_date(clock::today()), true);
    if (item.action == ImportAction::skip) {
        std::string why(to_string(item.reason));
        if (!item.reason_detail.empty()) why += ": " + item.reason_detail;
        return refused("the VTODO cannot be read (" + why + ")");
    }
    if (item.uid.empty()) return refused("the VTODO has no UID");
    for (icalcomponent* component : components) {
        icalproperty* uid = icalcomponent_get_first_property(component, ICAL_UID_PROPERTY);
        if (component != master && icalcomponent_isa(component) == ICAL_VTODO_COMPONENT &&
            (!uid || text_of(uid) != item.uid))
            return refused("the resource holds more than one VTODO");
    }
    resource.uid = item.uid;
    resource.task = std::move(item.task);
    // The reader matches people against the store; here the name travels as written.
    if (const auto person = x_property(master, kResponsibleProperty); person && !person->empty())
        resource.task.person_name = person;
    resource.completed_stated =
        icalcomponent_get_first_property(master, ICAL_COMPLETED_PROPERTY) != nullptr ||
        x_property(master, kCompletedProperty).has_value();
    resource.last_modified = resource.task.updated_at;
    if (!resource.last_modified) resource.last_modified = read_timestamp(master, ICAL_DTSTAMP_PROPERTY);
    icalproperty* status = icalcomponent_get_first_property(master, ICAL_STATUS_PROPERTY);
    resource.cancelled = status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
    if (resource.cancelled && resource.task.status != STATUS_DONE) {
        resource.task.status = std::string(STATUS_DONE);
        resource.task.completed_at =
            resource.last_modified ? resource.last_modified->substr(0, 10) : format_date(clock::today());
        resource.completed_stated = true;
    }
    if (resource.task.status != STATUS_DONE && resource.task.is_recurring) {
        resource.done_occurrences = done_occurrences_of(components, master);
        skip_done_occurrences(resource);
    }
    return resource;
}

std::string_view to_string(SkipReason reason) {
    switch (reason) {
        case SkipReason::no_title:
            return "no_title";
        case SkipReason::text_too_long:
            return "text_too_long";
        case SkipReason::bad_date:
            return "bad_date";
        case SkipReason::unterminated:
            return "unterminated";
        case SkipReason::malformed:
            return "malformed";
        case SkipReason::duplicate_uid:
            return "duplicate_uid";
        case SkipReason::too_deep:
            return "too_deep";
    }
    return "unknown";
}

std::string_view to_string(ImportNoteKind kind) {
    switch (kind) {
        case ImportNoteKind::rule_kept_as_text:
            return "rule_kept_as_text";
        case ImportNoteKind::person_not_found:
            return "person_not_found";
        case ImportNoteKind::category_created:
            return "category_created";
        case ImportNoteKind::properties_not_kept:
            return "properties_not_kept";
        case ImportNoteKind::no_uid:
            return "no_uid";
    }
    return "unknown";
}

std::string_view to_string(CalendarFileProblem problem) {
    switch (problem) {
        case CalendarFileProblem::unreadable:
            return "unreadable";
        case CalendarFileProblem::too_large:
            return "too_large";
        case CalendarFileProblem::not_utf8:
            return "not_utf8";
        case CalendarFileProblem::not_icalendar:
            return "not_icalendar";
        case CalendarFileProblem::too_many_components:
            return "too_many_components";
        case CalendarFileProblem::too_many_blocks:
            return "too_many_blocks";
    }
    return "unknown";
}

}  // namespace lumiro
