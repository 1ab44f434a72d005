/*
 * Loads and stores the program's settings, kept as one JSON object in a single file. Reading is
 * lenient: each group starts from its struct's defaults, and MemberReader overwrites only the
 * fields whose stored value has the right kind and range. Writing is strict: the write functions
 * build a value for one top-level member and hand it to write_member, which reads the current file
 * again, swaps that member and replaces the file. A file it cannot read or parse as an object is
 * reported, not overwritten. No settings are cached between calls, so the file is the only shared
 * state.
 */
#include "core/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/texts/localization.h"

namespace lumiro {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {
// A plain file of at most kLargestSettingsFile bytes. Opened without waiting
// and looked at before a byte is read: the check by name before it cannot
// stop a FIFO swapped in since from blocking the start.
bool read_file(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The size is checked before it decides how much memory to allocate. Asking the descriptor
    // rather than the path ties the answer to the file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > kLargestSettingsFile) {
        ::close(fd);
        return false;
    }
    // One byte more than the reported size, so that growth shows: a 10-byte file gets an 11-byte
    // buffer, and if all 11 are filled the file has grown and is refused. It also lets an empty
    // file go through the loop and reach its end normally.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < text.size()) {
        const ssize_t step = ::read(fd, text.data() + filled, text.size() - filled);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            failed = step < 0;
            break;
        }
        filled += static_cast<std::size_t>(step);
    }
    ::close(fd);
    // Grown past the size it had a moment ago: no settings file of ours does that.
    if (failed || filled > static_cast<std::size_t>(info.st_size)) return false;
    text.resize(filled);
    // The caller's string changes only on success; a failed read leaves it as it was.
    content = std::move(text);
    return true;
}
}  // namespace

std::string language_from_settings(std::string_view content) {
    // With exceptions off, a syntax error gives a discarded value instead of a throw, so bad text
    // is handled by the same test as a value that is no object.
    const Json settings = Json::parse(content.begin(), content.end(), nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) return "sr";
    const auto language = settings.find("language");
    if (language == settings.end() || !language->is_string()) return "sr";
    const std::string& code = language->get_ref<const std::string&>();
    return Localization::is_supported(code) ? code : "sr";
}

std::optional<std::string> settings_with_language(std::string_view content, const std::string& code,
                                                  std::string& reason) {
    Json settings = Json::parse(content.begin(), content.end(), nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded()) {
        reason = "is not valid JSON";
        return std::nullopt;
    }
    if (!settings.is_object()) {
        reason = "does not hold a JSON object";
        return std::nullopt;
    }
    // The ordered JSON type keeps members in file order: an existing "language" keeps its place, a
    // new one goes to the end.
    settings["language"] = code;
    // dump() throws on text that is not valid UTF-8. The parser has already turned down such bytes
    // in `content`, so here they could only come from `code`.
    try {
        return settings.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const std::exception& failure) {
        reason = std::string("cannot be written: ") + failure.what();
        return std::nullopt;
    }
}

std::string read_language_preference(const std::string& path) {
    // Only a plain file: a folder has nothing to read, and a pipe or a device
    // could keep start-up waiting for ever.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return "sr";
    std::string content;
    if (!read_file(path, content)) return "sr";
    return language_from_settings(content);
}

// For not_settings the detail is the rest of a sentence, as in "app_settings.json is not valid
// JSON". For unwritable the path may be that of the temporary file, when that is the one that
// failed.
std::string SettingsWriteFailure::message() const {
    switch (kind) {
        case Kind::unreadable:
            return "Cannot read " + path;
        case Kind::not_settings:
            return path + " " + detail;
        case Kind::unwritable:
            return "Cannot write " + path + ": " + detail;
    }
    return path;
}

namespace {

// Sets one member of the settings file, keeping every other one. The file is
// replaced in one step, so a failure never leaves half a file.
std::optional<SettingsWriteFailure> write_member(const std::string& path, const std::string& member,
                                                 const Json& value) {
    using Kind = SettingsWriteFailure::Kind;
    // A missing file counts as an empty object, so the first write creates it.
    std::string content = "{}";
    std::error_code error;
    if (fs::exists(path, error)) {
        if (!fs::is_regular_file(path, error) || !read_file(path, content))
            return SettingsWriteFailure{Kind::unreadable, path, {}};
    }
    // An existing file with nothing in it does not parse, so it is refused here rather than
    // treated like a missing one.
    Json settings = Json::parse(content.begin(), content.end(), nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded()) return SettingsWriteFailure{Kind::not_settings, path, "is not valid JSON"};
    if (!settings.is_object())
        return SettingsWriteFailure{Kind::not_settings, path, "does not hold a JSON object"};
    settings[member] = value;
    // The whole text is made before any file is opened, so a value that cannot be written as JSON
    // leaves the disk untouched.
    std::string text;
    try {
        text = settings.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const std::exception& failure) {
        return SettingsWriteFailure{Kind::not_settings, path,
                                    std::string("cannot be written: ") + failure.what()};
    }

    // In the same folder as the target, because a rename replaces a file in one step only within
    // one file system.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return SettingsWriteFailure{Kind::unwritable, temporary, std::strerror(errno)};
        out << text;
        // The stream buffers its output, so a full disk may show only once the buffer is flushed.
        // Without this the test below could miss it and the rename would put a cut-off file in
        // place.
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return SettingsWriteFailure{Kind::unwritable, temporary, std::strerror(errno)};
        }
    }
    // The block above has closed the stream by now, so the renamed file is complete. On failure
    // the old settings file is still there, and only the temporary one is removed.
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return SettingsWriteFailure{Kind::unwritable, path, error.message()};
    }
    return std::nullopt;
}

// The settings file as a JSON object; an empty one when it is missing,
// unreadable or not an object, so every setting falls back to its default.
Json read_settings_object(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return Json::object();
    std::string content;
    if (!read_file(path, content)) return Json::object();
    Json settings = Json::parse(content.begin(), content.end(), nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) return Json::object();
    return settings;
}

}  // namespace

std::optional<SettingsWriteFailure> write_language_preference(const std::string& code,
                                                              const std::string& path) {
    return write_member(path, "language", code);
}

namespace {

// One object member of the settings, read member by member: a value of the
// wrong kind or range leaves only its own default in place.
class MemberReader {
public:
    // When the member is missing or is no object, object_ stays null. Each lookup then finds
    // nothing, and the targets keep their defaults.
    MemberReader(const Json& all, const char* name) {
        if (!all.is_object()) return;
        const auto found = all.find(name);
        if (found != all.end() && found->is_object()) object_ = &*found;
    }
    void flag(const char* name, bool& target) const {
        if (const Json* value = find(name); value && value->is_boolean()) target = value->get<bool>();
    }
    // Without `valid`, any string is taken, an empty one included. With it, a string it rejects
    // leaves the target alone.
    void text(const char* name, std::string& target, bool (*valid)(std::string_view) = nullptr) const {
        const Json* value = find(name);
        if (!value || !value->is_string()) return;
        const std::string& text = value->get_ref<const std::string&>();
        if (!valid || valid(text)) target = text;
    }
    // An object of texts; members of another kind are left out.
    void texts(const char* name, std::map<std::string, std::string>& target) const {
        const Json* value = find(name);
        if (!value || !value->is_object()) return;
        // Entries are added to what the target already holds, so the caller passes an empty map to
        // get only the stored ones.
        for (const auto& [key, text] : value->items()) {
            if (text.is_string()) target[key] = text.get<std::string>();
        }
    }
    // Takes whole numbers from 0 to `longest`, both included, and leaves the target alone
    // otherwise: with 365, a stored 366, -1 or 3.0 changes nothing. An unsigned value too large
    // for int64_t turns negative in the conversion and is refused as well. `longest` fits an int,
    // so the final cast loses nothing.
    void days(const char* name, int longest, int& target) const {
        const Json* value = find(name);
        if (!value || !value->is_number_integer()) return;
        const auto number = value->get<std::int64_t>();
        if (number >= 0 && number <= longest) target = static_cast<int>(number);
    }

private:
    const Json* find(const char* name) const {
        if (!object_) return nullptr;
        const auto found = object_->find(name);
        return found == object_->end() ? nullptr : &*found;
    }
    // Points into the JSON value given to the constructor and does not own it, so that value must
    // outlive the reader.
    const Json* object_ = nullptr;
};

Json parse_settings(std::string_view content) {
    // Valid JSON that is no object, such as an array, is passed on as it is; MemberReader's
    // constructor ignores it.
    Json all = Json::parse(content.begin(), content.end(), nullptr, /*allow_exceptions=*/false);
    return all.is_discarded() ? Json::object() : all;
}

// Shared by the text and file variants below, so both apply the same defaults and limits. The
// names must match those in write_calendar_settings, or a stored choice would silently read back
// as its default.
CalendarSettings calendar_settings_in(const Json& all) {
    CalendarSettings settings;
    const MemberReader calendar(all, "calendar");
    calendar.days("alarm_days", CalendarSettings::kLongestAlarmDays, settings.alarm_days);
    calendar.flag("live_file", settings.live_file);
    calendar.text("live_file_path", settings.live_file_path);
    calendar.flag("todos", settings.todos);
    calendar.flag("all_tasks", settings.all_tasks);
    return settings;
}

}  // namespace

CalendarSettings calendar_settings_from(std::string_view content) {
    return calendar_settings_in(parse_settings(content));
}

CalendarSettings read_calendar_settings(const std::string& path) {
    return calendar_settings_in(read_settings_object(path));
}

std::optional<SettingsWriteFailure> write_calendar_settings(const CalendarSettings& settings,
                                                            const std::string& path) {
    // This object replaces the stored "calendar" member as a whole; nothing from the old one is
    // merged in. A new field therefore has to be added both here and in calendar_settings_in.
    Json calendar = Json::object();
    calendar["alarm_days"] = settings.alarm_days;
    calendar["live_file"] = settings.live_file;
    calendar["live_file_path"] = settings.live_file_path;
    calendar["todos"] = settings.todos;
    calendar["all_tasks"] = settings.all_tasks;
    return write_member(path, "calendar", calendar);
}

bool is_daily_time(std::string_view text) {
    const auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
    // The length is tested first because `digit` indexes the text without a bounds check. The
    // digit tests in turn make the arithmetic below valid: "23:59" gives 23 and 59 and passes,
    // "24:00" gives 24 and fails, and "9:00" is already too short.
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    return hours < 24 && minutes < 60;
}

namespace {

ReminderSettings reminder_settings_in(const Json& all) {
    ReminderSettings settings;
    const MemberReader reminders(all, "reminders");
    reminders.flag("enabled", settings.enabled);
    reminders.flag("tray", settings.tray);
    reminders.flag("tray_asked", settings.tray_asked);
    reminders.flag("start_at_login", settings.start_at_login);
    // A stored time such as "25:00" fails is_daily_time, so the default "09:00" stays.
    reminders.text("daily_time", settings.daily_time, is_daily_time);
    reminders.days("default_days", ReminderSettings::kLongestDays, settings.default_days);
    return settings;
}

}  // namespace

ReminderSettings reminder_settings_from(std::string_view content) {
    return reminder_settings_in(parse_settings(content));
}

ReminderSettings read_reminder_settings(const std::string& path) {
    return reminder_settings_in(read_settings_object(path));
}

std::optional<SettingsWriteFailure> write_reminder_settings(const ReminderSettings& settings,
                                                            const std::string& path) {
    // Replaces the whole "reminders" member, so its keys must stay in step with
    // reminder_settings_in.
    Json reminders = Json::object();
    reminders["enabled"] = settings.enabled;
    reminders["daily_time"] = settings.daily_time;
    reminders["default_days"] = settings.default_days;
    reminders["tray"] = settings.tray;
    reminders["tray_asked"] = settings.tray_asked;
    reminders["start_at_login"] = settings.start_at_login;
    return write_member(path, "reminders", reminders);
}

namespace {

SyncSettings sync_settings_in(const Json& all) {
    SyncSettings settings;
    const MemberReader sync(all, "sync");
    sync.text("server_url", settings.server_url);
    sync.text("user", settings.user);
    sync.text("collection_url", settings.collection_url);
    // The same range check serves for minutes: 1440 is accepted, while 1441 leaves the default 0,
    // which means syncing only when asked.
    sync.days("interval_minutes", SyncSettings::kLongestInterval, settings.interval_minutes);
    sync.texts("pinned_fingerprints", settings.pinned_fingerprints);
    sync.flag("send_reminders", settings.send_reminders);
    return settings;
}

}  // namespace

SyncSettings sync_settings_from(std::string_view content) {
    return sync_settings_in(parse_settings(content));
}

SyncSettings read_sync_settings(const std::string& path) {
    return sync_settings_in(read_settings_object(path));
}

std::optional<SettingsWriteFailure> write_sync_settings(const SyncSettings& settings,
                                                        const std::string& path) {
    Json sync = Json::object();
    sync["server_url"] = settings.server_url;
    sync["user"] = settings.user;
    sync["collection_url"] = settings.collection_url;
    sync["interval_minutes"] = settings.interval_minutes;
    // Starts as an object, so an empty map is stored as {} and not as null. A host removed from
    // the map also disappears from the file, because the old "sync" member is not merged in.
    Json pinned = Json::object();
    for (const auto& [host, fingerprint] : settings.pinned_fingerprints) pinned[host] = fingerprint;
    sync["pinned_fingerprints"] = pinned;
    sync["send_reminders"] = settings.send_reminders;
    return write_member(path, "sync", sync);
}

}  // namespace lumiro
