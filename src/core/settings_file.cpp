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
    content = buffer.str();
    return true;
}
}  // namespace

std::string read_language_preference(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return "sr";
    std::string content;
    if (!read_file(path, content)) return "sr";
    const Json settings = Json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) return "sr";
    const auto language = settings.find("language");
    if (language == settings.end()) return "sr";
    if (!language->is_string()) return "sr";
    const std::string code = language->get<std::string>();
    return Localization::is_supported(code) ? code : "sr";
}

std::optional<std::string> write_language_preference(const std::string& code, const std::string& path) {
    Json settings = Json::object();
    std::error_code error;
    if (fs::exists(path, error)) {
        std::string content;
        if (!read_file(path, content)) return "Cannot read " + path;
        settings = Json::parse(content, nullptr, /*allow_exceptions=*/false);
        if (settings.is_discarded()) return path + " is not valid JSON";
        if (!settings.is_object()) return path + " does not hold a JSON object";
    }
    settings["language"] = code;

    std::string text;
    try {
        text = settings.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const std::exception& failure) {
        return std::string("Cannot write the settings: ") + failure.what();
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "Cannot write " + temporary + ": " + std::strerror(errno);
        out << text;
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return "Cannot write " + temporary;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "Cannot replace " + path + ": " + error.message();
    }
    return std::nullopt;
}

}  // namespace lumiro
