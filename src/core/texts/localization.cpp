/*
 * Looks up interface texts by key for one language and fills in their named placeholders. load()
 * copies one column of the compiled-in table into the map that t() reads, so a language switch
 * rebuilds the whole map. counted() only picks a key suffix from the number and hands over to t(),
 * which leaves the brace work to format_named().
 */
#include "core/texts/localization.h"

#include <algorithm>

#include "core/texts/translation_table.h"

namespace lumiro {

bool Localization::is_supported(std::string_view code) {
    return std::find(kLanguages.begin(), kLanguages.end(), code) != kLanguages.end();
}

Localization::Localization(std::string code) : language(std::move(code)) {
    load(language);
}

void Localization::set_language(std::string_view code) {
    if (!is_supported(code)) return;
    language = std::string(code);
    load(code);
}

void Localization::load(std::string_view code) {
    // emplace() keeps an entry that already exists, so without clearing first a switch would leave
    // the former language's texts in place.
    translations.clear();
    for (const TranslationRow& row : translation_rows()) {
        std::string_view text = row.en;
        if (code == "sr")
            text = row.sr;
        else if (code == "de")
            text = row.de;
        else if (code == "es")
            text = row.es;
        else if (code == "zh")
            text = row.zh;
        translations.emplace(std::string(row.key), std::string(text));
    }
}

std::string Localization::t(std::string_view key, std::initializer_list<NamedValue> values) const {
    const auto found = translations.find(std::string(key));
    std::string text = found != translations.end() ? found->second : std::string(key);
    // Without values the text skips formatting altogether, so a doubled brace in it stays doubled.
    if (values.size() == 0) return text;
    std::string formatted;
    return format_named(text, values, formatted) ? formatted : text;
}

std::string Localization::counted(std::string_view key, std::int64_t count) const {
    // The form follows the size of the number while the text keeps the sign: -3 picks the form of
    // 3.
    const std::int64_t n = count < 0 ? -count : count;
    const char* form = "_other";
    if (language == "sr") {
        const std::int64_t last = n % 10;
        const std::int64_t last_two = n % 100;
        // The last two digits rule out the teens: 101 takes _one but 111 takes _other, 104 takes
        // _few but 112 takes _other.
        if (last == 1 && last_two != 11) {
            form = "_one";
        } else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
            form = "_few";
        }
    } else if (language != "zh" && n == 1) {
        form = "_one";
    }
    return t(std::string(key) + form, {{"count", count}});
}

bool format_named(std::string_view text, std::initializer_list<NamedValue> values, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            return false;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view name = text.substr(i + 1, close - i - 1);
        // Only plain names: positional fields, attribute access, conversions
        // and format specs are not part of our texts.
        if (name.empty() || name.find_first_of("{!:.[") != std::string_view::npos ||
            std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; })) {
            return false;
        }
        const auto value =
            std::find_if(values.begin(), values.end(), [&](const NamedValue& v) { return v.name == name; });
        if (value == values.end()) return false;
        out += value->text;
        // Resumes after the closing brace of the source text, never inside the inserted value. In
        // "{n}/{{x}}" with n = 5, i moves from 0 to 2 here, and the result is "5/{x}".
        i = close;
    }
    return true;
}

}  // namespace lumiro
