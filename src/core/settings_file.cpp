/*
 * Reads and writes the interface language, kept as one string member of a JSON settings file.
 * Reading never reports trouble: the file check, the read and the parse each fall back to "sr".
 * Writing names the step that failed instead. It loads the present text, changes the one member in
 * memory, writes the whole result to a neighbouring temporary file and renames that over the
 * original.
 */
#include "core/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/localization.h"

namespace lumiro {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {
bool read_file(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    // Assigned last, so a failed read leaves the caller's text as it was. An empty file counts as
    // read and gives "", which then fails to parse: the reader answers "sr", the writer refuses
    // with not_settings.
    content = buffer.str();
    return true;
}
}  // namespace

std::string language_from_settings(std::string_view content) {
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
    // Replaces the value where the member stands, or appends it when missing. The ordered JSON
    // type keeps the other members in their sequence, so {"a":1} gets "language" after "a".
    settings["language"] = code;
    // dump throws on a string that is not valid UTF-8, which `code` could bring in.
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

std::optional<SettingsWriteFailure> write_language_preference(const std::string& code,
                                                              const std::string& path) {
    using Kind = SettingsWriteFailure::Kind;
    // A missing file starts as an empty object, so the first save creates it.
    std::string content = "{}";
    std::error_code error;
    if (fs::exists(path, error)) {
        if (!fs::is_regular_file(path, error) || !read_file(path, content))
            return SettingsWriteFailure{Kind::unreadable, path, {}};
    }
    std::string reason;
    const auto text = settings_with_language(content, code, reason);
    if (!text) return SettingsWriteFailure{Kind::not_settings, path, reason};

    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return SettingsWriteFailure{Kind::unwritable, temporary, std::strerror(errno)};
        out << *text;
        // Flushed and tested here so that a full disk shows up before the rename, while the old
        // file is still in place.
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return SettingsWriteFailure{Kind::unwritable, temporary, std::strerror(errno)};
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        // A second error code, so the cleanup cannot overwrite the rename's error before its
        // message is built.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return SettingsWriteFailure{Kind::unwritable, path, error.message()};
    }
    return std::nullopt;
}

}  // namespace lumiro
