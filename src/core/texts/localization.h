#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumiro {

// A value for one {placeholder} of a translated text.
struct NamedValue {
    NamedValue(std::string_view name_, std::string_view value) : name(name_), text(value) {}
    NamedValue(std::string_view name_, const char* value) : name(name_), text(value) {}
    NamedValue(std::string_view name_, const std::string& value) : name(name_), text(value) {}
    template <std::integral Integer>
    NamedValue(std::string_view name_, Integer value) : name(name_), text(std::to_string(value)) {}

    std::string name;
    std::string text;
};

// The interface texts of one language, looked up by key. The table is
// compiled into the program; the user cannot edit it.
class Localization {
public:
    // Language codes in the order the language selector offers them.
    static constexpr std::array<std::string_view, 5> kLanguages = {"sr", "en", "de", "es", "zh"};
    static bool is_supported(std::string_view code);

    // A code that is not one of the five gets the English texts; `language`
    // still holds the code that was given.
    explicit Localization(std::string code = "sr");

    std::string language;
    std::unordered_map<std::string, std::string> translations;

    // The text of `key` (the key itself when it is unknown) with each
    // {name} replaced by its value. Values are inserted as they are, never
    // scanned for braces; when the text cannot be formatted (a placeholder
    // without a value, a lone brace) the unformatted text comes back.
    std::string t(std::string_view key, std::initializer_list<NamedValue> values = {}) const;

    // The text of `key`_one, `key`_few or `key`_other, the form the
    // language uses for `count`, with {count} filled in. Serbian has all
    // three (1, 21 zadatak; 2-4, 22 zadatka; 5-20, 25 zadataka); English,
    // German and Spanish say one for 1 only; Chinese has one form.
    std::string counted(std::string_view key, std::int64_t count) const;

    // Switches to one of the five languages; any other code changes nothing.
    void set_language(std::string_view code);

private:
    void load(std::string_view code);
};

// Brace formatting with named values only, as the texts of the table use it:
// "{{" and "}}" stand for single braces. Returns false when the text cannot
// be formatted with these values.
bool format_named(std::string_view text, std::initializer_list<NamedValue> values, std::string& out);

}  // namespace lumiro
