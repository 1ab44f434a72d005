// Translated texts formatted with named values of any content, and brace
// formatting of arbitrary texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/texts/localization.h"
#include "core/texts/translation_table.h"

namespace {
void check(bool holds) {
    if (!holds) __builtin_trap();
}

const std::array<lumiro::Localization, 5>& lookups() {
    static const std::array<lumiro::Localization, 5> all = {
        lumiro::Localization("sr"), lumiro::Localization("en"), lumiro::Localization("de"),
        lumiro::Localization("es"), lumiro::Localization("zh")};
    return all;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const lumiro::Localization& loc = lookups()[input.ConsumeIntegralInRange<std::size_t>(0, 4)];
    const auto& rows = lumiro::translation_rows();
    // Mostly keys of the table, so that the real texts are formatted.
    std::string key;
    if (input.ConsumeBool() && !rows.empty()) {
        key = std::string(rows[input.ConsumeIntegralInRange<std::size_t>(0, rows.size() - 1)].key);
    } else {
        key = input.ConsumeRandomLengthString(64);
    }
    const std::string names[3] = {input.ConsumeBool() ? "name" : input.ConsumeRandomLengthString(16),
                                  input.ConsumeBool() ? "error" : input.ConsumeRandomLengthString(16),
                                  input.ConsumeBool() ? "path" : input.ConsumeRandomLengthString(16)};
    const std::string values[3] = {input.ConsumeRandomLengthString(256), input.ConsumeRandomLengthString(256),
                                   input.ConsumeRandomLengthString(256)};
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::string plain = loc.t(key);
    const std::string one = loc.t(key, {{names[0], values[0]}});
    const std::string three =
        loc.t(key, {{names[0], values[0]}, {names[1], values[1]}, {names[2], values[2]}});
    // Values are inserted, never read for braces: whether a text can be
    // formatted depends on the text and the names only.
    std::string out;
    const bool formatted = lumiro::format_named(plain, {{names[0], values[0]}}, out);
    check(formatted == lumiro::format_named(plain, {{names[0], "x"}}, out));
    check(formatted || one == plain);
    if (plain.find_first_of("{}") == std::string::npos) check(one == plain && three == plain);

    const bool any_text = lumiro::format_named(text, {{names[0], values[0]}, {names[1], values[1]}}, out);
    if (text.find_first_of("{}") == std::string::npos) check(any_text && out == text);
    check(any_text == lumiro::format_named(text, {{names[0], ""}, {names[1], "{}"}}, out));
    return 0;
}
