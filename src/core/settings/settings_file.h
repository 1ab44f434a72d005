#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumiro {

inline constexpr const char* kSettingsFile = "app_settings.json";
// A settings file is a few kilobytes; one past this bound is read as no file
// at all (every setting its default) and is never written over.
inline constexpr std::uintmax_t kLargestSettingsFile = std::uintmax_t{16} * 1024 * 1024;

// The saved interface language: "sr" whenever the file is missing,
// unreadable, not a JSON object, or names a language we do not have.
std::string read_language_preference(const std::string& path = kSettingsFile);

// The language a settings text names: "sr" unless the text is a JSON object
// whose member "language" is one of our codes.
std::string language_from_settings(std::string_view content);

// The settings text with its "language" set to `code` and every other member
// kept, written with a 2-space indent and non-ASCII text as it is. Nothing,
// with the reason in `reason`, when the text is not a JSON object.
std::optional<std::string> settings_with_language(std::string_view content, const std::string& code,
                                                  std::string& reason);

// Why a language could not be stored: the kind for the user's message in
// their language, and `message()` in English for the log.
struct SettingsWriteFailure {
    enum class Kind { unreadable, not_settings, unwritable };
    Kind kind;
    std::string path;
    std::string detail;  // the system's or the parser's words, when there are any
    std::string message() const;
};

// Stores the language, keeping every other member of the file. The file is
// replaced in one step (written beside it, then renamed), so a failure never
// leaves half a file. Returns the reason when nothing could be stored; a file
// that cannot be read or is not a JSON object is left untouched.
std::optional<SettingsWriteFailure> write_language_preference(const std::string& code,
                                                              const std::string& path = kSettingsFile);

// The calendar export's choices and the calendar file kept up to date after
// every change: the member "calendar" of the settings file.
struct CalendarSettings {
    static constexpr int kLongestAlarmDays = 365;
    // The reminder in the calendar this many days before the due date; 0 for none.
    int alarm_days = 3;
    bool live_file = false;
    std::string live_file_path;
    // To-dos for task programs rather than all-day events for calendars.
    bool todos = false;
    // Every task rather than the open and overdue ones.
    bool all_tasks = false;
    friend bool operator==(const CalendarSettings&, const CalendarSettings&) = default;
};

// The calendar settings a settings text holds; the default for every member
// that is missing or has a value of the wrong kind or range.
CalendarSettings calendar_settings_from(std::string_view content);
CalendarSettings read_calendar_settings(const std::string& path = kSettingsFile);
// Stores them, keeping every other member of the file, as the language is stored.
std::optional<SettingsWriteFailure> write_calendar_settings(const CalendarSettings& settings,
                                                            const std::string& path = kSettingsFile);

// Desktop reminders and the program's place beside the desktop: the member
// "reminders" of the settings file.
struct ReminderSettings {
    static constexpr int kLongestDays = 365;
    bool enabled = true;
    // When the daily reminder comes, "HH:MM" on the 24-hour clock.
    std::string daily_time = "09:00";
    // Tasks due within this many days are named, unless a task has its own window.
    int default_days = 3;
    // Staying in the tray when the window closes, and whether the user was asked about it.
    bool tray = false;
    bool tray_asked = false;
    bool start_at_login = false;
    friend bool operator==(const ReminderSettings&, const ReminderSettings&) = default;
};

// True for "HH:MM" with two digits each, 00:00 to 23:59.
bool is_daily_time(std::string_view text);

// The reminder settings a settings text holds; the default for every member
// that is missing or has a value of the wrong kind, range or form.
ReminderSettings reminder_settings_from(std::string_view content);
ReminderSettings read_reminder_settings(const std::string& path = kSettingsFile);
// Stores them, keeping every other member of the file, as the language is stored.
std::optional<SettingsWriteFailure> write_reminder_settings(const ReminderSettings& settings,
                                                            const std::string& path = kSettingsFile);

// Two-way sync with a calendar server: the member "sync" of the settings
// file. Never a password: that lives in the desktop's keyring.
struct SyncSettings {
    // A day, at most, between two syncs.
    static constexpr int kLongestInterval = 24 * 60;
    std::string server_url;
    std::string user;
    std::string collection_url;
    // Minutes between syncs while the program runs; 0 syncs only when asked.
    int interval_minutes = 0;
    // A self-signed certificate the user accepted, by host: "AB:CD:..." (SHA-256).
    std::map<std::string, std::string> pinned_fingerprints;
    // Tasks' own reminder days go to the server as alarms.
    bool send_reminders = true;
    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

// The sync settings a settings text holds; the default for every member that
// is missing or has a value of the wrong kind or range.
SyncSettings sync_settings_from(std::string_view content);
SyncSettings read_sync_settings(const std::string& path = kSettingsFile);
// Stores them, keeping every other member of the file, as the language is stored.
std::optional<SettingsWriteFailure> write_sync_settings(const SyncSettings& settings,
                                                        const std::string& path = kSettingsFile);

}  // namespace lumiro
