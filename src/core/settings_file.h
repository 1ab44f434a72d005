#pragma once

#include <optional>
#include <string>

namespace lumiro {

inline constexpr const char* kSettingsFile = "app_settings.json";

// The saved interface language: "sr" whenever the file is missing,
// unreadable, not a JSON object, or names a language we do not have.
std::string read_language_preference(const std::string& path = kSettingsFile);

// Stores the language, keeping every other member of the file. The file is
// replaced in one step (written beside it, then renamed), so a failure never
// leaves half a file. Returns the reason when nothing could be stored; a file
// that cannot be read or is not a JSON object is left untouched.
std::optional<std::string> write_language_preference(const std::string& code,
                                                     const std::string& path = kSettingsFile);

}  // namespace lumiro
