#pragma once

#include <span>
#include <string_view>

namespace lumiro {

// One key of the compiled-in translation table with its text in each of the
// five interface languages. Keeping a row per key makes a missing translation
// impossible to compile.
struct TranslationRow {
    std::string_view key;
    std::string_view sr;
    std::string_view en;
    std::string_view de;
    std::string_view es;
    std::string_view zh;
};

// Every row of the table, grouped by the key's first word.
std::span<const TranslationRow> translation_rows();

}  // namespace lumiro
