/*
 * Checks how texts are looked up by language and key, filled with named values, chosen by count
 * and worded for failures, and then checks the translation table behind them. The behaviour tests
 * build their own Localization objects and compare the result with literal texts, so rewording a
 * table entry can mean changing an expectation here. The table tests walk translation_rows()
 * directly and hold rules for every row: equal placeholders across languages, and punctuation and
 * terms for German, Spanish and Chinese. The helpers between the tests serve only those table
 * checks.
 */
#include "core/texts/localization.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/base/errors.h"
#include "core/settings/failure_text.h"
#include "core/texts/translation_table.h"

namespace lumiro {
namespace {

// The constructor keeps an unknown code as it was given: "fr" stays in language while the texts
// come from English. A caller therefore can't tell from language alone which texts are in use.
TEST(Localization, DefaultIsSerbianAndUnknownCodesGetEnglish) {
    EXPECT_EQ(Localization().t("nav_tasks"), "✅ Zadaci");
    EXPECT_EQ(Localization().language, "sr");
    Localization french("fr");
    EXPECT_EQ(french.language, "fr");
    EXPECT_EQ(french.t("nav_tasks"), "✅ Tasks");
}

// Unlike the constructor, set_language ignores an unknown code altogether: after "xx" both the
// code and the texts are still Serbian, with no fall back to English.
TEST(Localization, SetLanguageSwitchesOnlyToKnownCodes) {
    Localization loc("sr");
    loc.set_language("xx");
    EXPECT_EQ(loc.language, "sr");
    EXPECT_EQ(loc.t("kpi_overdue"), "⚠️ Kasni");
    loc.set_language("de");
    EXPECT_EQ(loc.language, "de");
    EXPECT_EQ(loc.t("kpi_overdue"), "⚠️ Überfällig");
    loc.set_language("zh");
    EXPECT_EQ(loc.t("day_sunday"), "周日");
}

TEST(Localization, FormattingCases) {
    Localization loc("en");
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // Formatting is all or nothing. The category text needs both name and tasks, so giving only
    // name returns the raw text with neither filled in. An unknown key comes back as the key
    // itself, which the table test below relies on to detect gaps. Inserted values are not scanned
    // again, so "{name} {{x}}" passes through with its double braces intact.
    const Case cases[] = {
        {"unknown key", loc.t("no_such_key"), "no_such_key"},
        {"unknown key with values", loc.t("no_such_key", {{"path", "x"}}), "no_such_key"},
        {"no values keeps braces", loc.t("msg_backup_created"), "Backup created: {path}"},
        {"value inserted", loc.t("msg_backup_created", {{"path", "backups/a.db"}}),
         "Backup created: backups/a.db"},
        {"missing value gives the raw text", loc.t("msg_confirm_delete_category", {{"name", "Porezi"}}),
         loc.t("msg_confirm_delete_category")},
        {"extra values ignored", loc.t("msg_success", {{"name", "x"}}), "Success"},
        {"numbers", loc.t("msg_category_delete_blocked_templates", {{"count", 3}}),
         "Cannot delete this category because it contains 3 template(s). Delete or move the templates "
         "first."},
        {"braces in a value are not expanded", loc.t("msg_category_name_exists", {{"name", "{name} {{x}}"}}),
         "Category with name '{name} {{x}}' already exists!"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // The missing-value case compares two results of t() with each other, so these two lines prove
    // that the raw text really still holds both placeholders.
    EXPECT_NE(loc.t("msg_confirm_delete_category").find("{name}"), std::string::npos);
    EXPECT_NE(loc.t("msg_confirm_delete_category").find("{tasks}"), std::string::npos);
}

TEST(Localization, BraceFormattingFollowsTheUsualRules) {
    std::string out;
    EXPECT_TRUE(format_named("{{literal}} {a}", {{"a", "1"}}, out));
    EXPECT_EQ(out, "{literal} 1");
    // All but the last of these are malformed or use a form of field that is not accepted, such as
    // a position, a member or a width. "{b}" is well formed and fails only because no value named
    // b was given.
    for (const char* broken : {"{a", "a}", "{}", "{0}", "{a.b}", "{a:>5}", "{b}"}) {
        EXPECT_FALSE(format_named(broken, {{"a", "1"}}, out)) << broken;
    }
}

// Gives the distinct placeholder names in a text. Being a set, it ignores order and repetition, so
// a translation may move a placeholder or use it twice. Only lowercase letters and underscores
// count as a name; something like "{Name}" is not found here.
std::set<std::string> placeholders(std::string_view text) {
    static const std::regex field(R"(\{([a-z_]+)\})");
    std::set<std::string> names;
    // The regex iterator keeps iterators into the string it searches, so the copy has to be a
    // named variable that outlives the loop.
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), field); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// Serbian picks among three forms by the last digit, except that numbers ending in 11 to 14 take
// the third. So 21 gives "zadatak" and 22 "zadatka", but 111 ends in 11 and gives "zadataka",
// while 122 ends in 22 and gives "zadatka" again. English 21 guards against applying the
// last-digit rule there, and Chinese has one form for every count.
TEST(Localization, CountedTextsFollowEachLanguagesPluralRules) {
    const struct {
        const char* language;
        std::int64_t count;
        const char* text;
    } cases[] = {
        {"sr", 1, "1 zadatak"},    {"sr", 2, "2 zadatka"},      {"sr", 4, "4 zadatka"},
        {"sr", 5, "5 zadataka"},   {"sr", 11, "11 zadataka"},   {"sr", 12, "12 zadataka"},
        {"sr", 14, "14 zadataka"}, {"sr", 21, "21 zadatak"},    {"sr", 22, "22 zadatka"},
        {"sr", 25, "25 zadataka"}, {"sr", 111, "111 zadataka"}, {"sr", 122, "122 zadatka"},
        {"en", 1, "1 task"},       {"en", 2, "2 tasks"},        {"en", 21, "21 tasks"},
        {"de", 1, "1 Aufgabe"},    {"de", 2, "2 Aufgaben"},     {"es", 1, "1 tarea"},
        {"es", 2, "2 tareas"},     {"zh", 1, "1 个任务"},       {"zh", 36, "36 个任务"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Localization(c.language).counted("calendar_badge", c.count), c.text)
            << c.language << " " << c.count;
    }
}

// The store words its failures in English for the log; the user reads the
// kinds we know in their own language, and any other cause as it is.
TEST(FailureText, KnownFailuresAreWordedInTheUsersLanguage) {
    const InvalidDateError date("31.2.2026");
    // For this kind the user's text names the file but leaves out the detail "is not valid JSON";
    // the expected texts below hold only the path.
    const SettingsWriteFailure broken{SettingsWriteFailure::Kind::not_settings, "app_settings.json",
                                      "is not valid JSON"};
    // Here the cause comes from the system and has no translation, so it must appear word for word
    // inside the message in every language.
    const SettingsWriteFailure full{SettingsWriteFailure::Kind::unwritable, "app_settings.json.tmp",
                                    "No space left on device"};
    const struct {
        const char* language;
        const char* date;
        const char* settings;
    } cases[] = {
        {"sr", "Nevažeći format datuma: „31.2.2026“. Očekuje se YYYY-MM-DD.",
         "Datoteka app_settings.json nije ispravna datoteka podešavanja, pa jezik nije sačuvan. "
         "Datoteka je ostala nepromenjena."},
        {"en", "Invalid date format: \"31.2.2026\". Expected YYYY-MM-DD.",
         "app_settings.json is not a valid settings file, so the language was not saved. The file was left "
         "unchanged."},
        {"de", "Ungültiges Datumsformat: „31.2.2026“. Erwartet wird JJJJ-MM-TT.",
         "app_settings.json ist keine gültige Einstellungsdatei, daher wurde die Sprache nicht gespeichert. "
         "Die Datei bleibt unverändert."},
        {"es", "Formato de fecha no válido: «31.2.2026». Se espera AAAA-MM-DD.",
         "app_settings.json no es un archivo de configuración válido, por lo que el idioma no se ha "
         "guardado. "
         "El archivo no se ha modificado."},
        {"zh", "日期格式无效：“31.2.2026”。应为 YYYY-MM-DD。",
         "app_settings.json 不是有效的设置文件，因此未保存语言。文件保持不变。"},
    };
    for (const auto& c : cases) {
        const Localization loc(c.language);
        EXPECT_EQ(failure_text(date, loc), c.date) << c.language;
        EXPECT_EQ(failure_text(broken, loc), c.settings) << c.language;
        EXPECT_NE(failure_text(full, loc).find("No space left on device"), std::string::npos) << c.language;
        EXPECT_EQ(failure_text(DateOutOfRangeError(), loc), loc.t("msg_next_date_out_of_range"))
            << c.language;
    }
    // The loop only compares failure_text with the table entry of the same key. This pins the
    // actual German words, so a missing entry could not pass by returning the key on both sides.
    EXPECT_EQ(failure_text(DateOutOfRangeError(), Localization("de")),
              "Die nächste Fälligkeit läge nach dem 31.12.9999, dem letzten Datum, das der Planer schreiben "
              "kann; nichts wurde geändert.");
    // The log's words are unchanged.
    EXPECT_STREQ(date.what(), "Invalid date format: 31.2.2026. Expected YYYY-MM-DD");
    EXPECT_STREQ(DateOutOfRangeError().what(), "Next due date is out of range");
    EXPECT_EQ(full.message(), "Cannot write app_settings.json.tmp: No space left on device");
    // An error without a wording of its own keeps its original message, even for a German user.
    const OperationalError locked("database is locked");
    EXPECT_EQ(failure_text(locked, Localization("de")), "database is locked");
}

TEST(TranslationTable, EveryLanguageHasEveryKeyWithTheSamePlaceholders) {
    const auto rows = translation_rows();
    // Adding or removing a row means changing this number too.
    EXPECT_EQ(rows.size(), 636u);
    std::set<std::string_view> keys;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
        const std::string_view texts[] = {row.sr, row.en, row.de, row.es, row.zh};
        for (auto text : texts) {
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(placeholders(text), placeholders(row.en));
            // Every brace belongs to a placeholder.
            std::string stripped = std::regex_replace(std::string(text), std::regex(R"(\{[a-z_]+\})"), "");
            // With the well-formed placeholders removed, any brace left over is a mistake that
            // placeholders() can't see, such as "{Name}" or an unclosed "{name". Doubled braces
            // are ruled out in the table as well.
            EXPECT_EQ(stripped.find_first_of("{}"), std::string::npos);
        }
    }
    for (std::string_view code : Localization::kLanguages) {
        Localization loc{std::string(code)};
        EXPECT_EQ(loc.translations.size(), rows.size());
        // t() answers a missing key with the key itself, so a text equal to its key counts as
        // missing.
        for (const auto& row : rows) EXPECT_NE(loc.t(row.key), row.key) << code << " " << row.key;
    }
}

// Any code other than de and es gives the Chinese text, so a rule for sr or en would be checked
// against the wrong language unless it is added here.
std::string_view text_in(const TranslationRow& row, std::string_view code) {
    if (code == "de") return row.de;
    if (code == "es") return row.es;
    return row.zh;
}

// The code points of a UTF-8 text; the table holds only valid UTF-8.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence, and the shifted mask keeps its payload
        // bits; each following byte adds six more. For 周, bytes E5 91 A8: E5 is below F0, so the
        // length is 3 and the mask 0x0F leaves 5; adding 0x11 gives 0x151, and adding 0x28 gives
        // 0x5468.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

TEST(TranslationTable, GermanSpanishAndChineseKeepTheirPunctuationAndTerms) {
    // One banned piece of text for one language. The field instead only feeds the failure message,
    // and kept lists the keys that may use the banned text anyway. Some pieces lack their first
    // letter, such as "bschließ" and "ítulo", so that one rule catches both the capitalised and
    // the lowercase word.
    struct Rule {
        const char* code;
        const char* avoided;
        const char* instead;
        std::set<std::string_view> kept;
    };
    const Rule rules[] = {
        {"de", "...", "…", {}},
        {"es", "...", "…", {}},
        {"zh", "...", "……", {}},
        {"de", "'", "„…“ around names", {}},
        {"es", "'", "«…» around names", {}},
        {"de", "YYYY", "JJJJ-MM-TT", {}},
        {"es", "YYYY", "AAAA-MM-DD", {}},
        {"de", "bschließ", "erledigt for a finished task", {}},
        {"de", "bgeschlossen", "erledigt for a finished task", {}},
        {"de", "Titel", "Name, as the task's name is called elsewhere", {}},
        {"es", "ítulo", "nombre, as the task's name is called elsewhere", {}},
        {"zh", "标题", "名称, as the task's name is called elsewhere", {}},
        // Only the warnings before everything is deleted exclaim.
        {"es", "¡", "a plain sentence", {"msg_delete_all_warning", "msg_delete_all_final"}},
    };
    for (const auto& row : translation_rows()) {
        for (const auto& rule : rules) {
            if (rule.kept.contains(row.key)) continue;
            EXPECT_EQ(text_in(row, rule.code).find(rule.avoided), std::string_view::npos)
                << rule.code << " " << row.key << ": " << rule.avoided << " where it takes " << rule.instead;
        }
        // Colons and brackets beside Chinese characters are full-width;
        // the language selector's caption is kept as it always read.
        if (row.key == "language_selection_label") continue;
        // Neighbours are compared as whole characters, because in the UTF-8 bytes the one beside a
        // colon is only a fragment of a Chinese character.
        const std::u32string zh = code_points(row.zh);
        // The index check also covers both ends of the text: for the first character i - 1 wraps
        // round to the largest size_t, which is not below the size, so it counts as not Chinese.
        const auto chinese = [&](std::size_t i) {
            return i < zh.size() &&
                   ((zh[i] >= 0x3000 && zh[i] <= 0x9FFF) || (zh[i] >= 0xFF00 && zh[i] <= 0xFFEF));
        };
        for (std::size_t i = 0; i < zh.size(); ++i) {
            if (zh[i] != U':' && zh[i] != U'(' && zh[i] != U')') continue;
            // An ASCII colon or bracket is accepted between Latin characters but not next to a
            // Chinese one: in "日期:" the colon is at index 2, chinese(1) is true and the row fails.
            EXPECT_FALSE(chinese(i - 1) || chinese(i + 1)) << row.key << ": " << row.zh;
        }
    }
}

// Texts are compared exactly, including line breaks and spaces. An emoji with an invisible
// variation selector differs from the same emoji without one, so copy these strings rather than
// retyping them.
TEST(TranslationTable, GivenTextsAreExact) {
    struct Case {
        const char* code;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"sr", "nav_settings", "⚙️ Podešavanja"},
        {"es", "nav_dashboard", "📊 Panel"},
        {"zh", "focus_list", "焦点列表（前10）"},
        {"de", "kpi_next_7days", "📅 Nächste 7 Tage"},
        {"sr", "msg_delete_all_final",
         "FINALNA POTVRDA\n\nOvo je poslednja šansa!\n\nDa li ste SIGURNI da želite da obrišete SVE "
         "podatke?"},
        {"en", "search_placeholder", "Search tasks, people, tags..."},
        {"sr", "task_due_date_label", "Rok (YYYY-MM-DD):"},
        {"en", "due_date_label", "Due Date (YYYY-MM-DD):"},
        {"sr", "month_august", "Avgust"},
        {"zh", "month_december", "十二月"},
        {"sr", "btn_delete", "🗑 Obriši"},
        {"en", "btn_delete_all", "🗑️ Delete All Data"},
    };
    for (const auto& c : cases) EXPECT_EQ(Localization(c.code).t(c.key), c.text) << c.code << " " << c.key;
}

}  // namespace
}  // namespace lumiro
