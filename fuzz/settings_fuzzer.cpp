// The settings file's text: the language read from it, and the text written
// back with a new language.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings/settings_file.h"
#include "core/texts/localization.h"

namespace {
void check(bool holds) {
    if (!holds) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::string language = lumiro::language_from_settings(content);
    check(lumiro::Localization::is_supported(language));

    std::string reason;
    const auto updated = lumiro::settings_with_language(content, "de", reason);
    if (updated) {
        check(lumiro::language_from_settings(*updated) == "de");
        // Writing it once more changes nothing else.
        const auto again = lumiro::settings_with_language(*updated, "de", reason);
        check(again && *again == *updated);
    } else {
        check(!reason.empty());
        check(language == "sr");
    }
    return 0;
}
