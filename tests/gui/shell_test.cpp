#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <sstream>

#include "gui/theme.h"
#include "support/app_harness.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::PromptScript;
using testing::ScriptedPrompts;
using testing::TempWorkdir;

std::vector<std::string> log_messages(const TempWorkdir& dir) {
    std::vector<std::string> messages;
    std::istringstream in(dir.read("logs/app.log"));
    for (std::string line; std::getline(in, line);) {
        const auto cut = line.find(" | ", line.find(" | ") + 3);
        messages.push_back(cut == std::string::npos ? line : line.substr(cut + 3));
    }
    return messages;
}

bool lit(const QPushButton* button) {
    return button->styleSheet().contains("#3498db");
}

TEST(Shell, FirstStartInAnEmptyFolderCreatesLogDatabaseAndOneBackup) {
    TempWorkdir dir;
    AppHarness h;
    const auto messages = log_messages(dir);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Application started");
    ASSERT_EQ(messages[1].rfind("Auto-backup created: backups/lumiro_backup_", 0), 0u) << messages[1];
    const std::string backup = messages[1].substr(std::string("Auto-backup created: ").size());
    EXPECT_EQ(messages[2], "Backup check passed: " + backup);
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(std::distance(fs::directory_iterator("backups"), fs::directory_iterator()), 1);

    auto connection = h.app->db->get_connection();
    auto count = connection.prepare("SELECT COUNT(*) FROM categories");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.get_int(0), 6);

    EXPECT_EQ(h.window->windowTitle(), "Kestrova - Task & Obligations Planner");
    EXPECT_EQ(h.window->size(), QSize(1400, 800));
    EXPECT_EQ(h.window->minimumSize(), QSize(1200, 700));
    EXPECT_EQ(h.app->current_view, View::dashboard);
    EXPECT_TRUE(h.app->ui_initialized);
    EXPECT_TRUE(h.script->shown.empty());
    EXPECT_EQ(h.app->filter_var(), "Sve");
    QStringList filters;
    for (int i = 0; i < h.app->filter_box->count(); ++i) filters << h.app->filter_box->itemText(i);
    EXPECT_EQ(filters, (QStringList{"Sve", "Danas", "7 dana", "30 dana"}));
}

TEST(Shell, SavedLanguageIsUsedAndUnusableSettingsStartInSerbian) {
    struct Case {
        const char* content;
        const char* language;
        const char* tasks_button;
    };
    const Case cases[] = {
        {R"({"language": "de"})", "de", "✅ Aufgaben"},
        {R"({"language": "fr"})", "sr", "✅ Zadaci"},
        {"not json at all", "sr", "✅ Zadaci"},
    };
    for (const auto& c : cases) {
        TempWorkdir dir;
        dir.write("app_settings.json", c.content);
        AppHarness h;
        EXPECT_EQ(h.app->loc->language, c.language) << c.content;
        EXPECT_EQ(h.app->nav_buttons.at(View::tasks)->text(), QString::fromUtf8(c.tasks_button));
    }
}

TEST(Shell, AutoBackupFailureIsLoggedAndStartUpGoesOn) {
    TempWorkdir dir;
    dir.write("backups", "a file where the folder should be");
    AppHarness h;
    const auto messages = log_messages(dir);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1].rfind("Failed to create auto-backup: Backup failed: ", 0), 0u) << messages[1];
    EXPECT_FALSE(messages[2].empty());  // the failure's details follow on the next line
    EXPECT_TRUE(h.app->ui_initialized);
    EXPECT_TRUE(h.script->shown.empty());
}

TEST(Shell, StartUpFailureIsShownAndEndsWithNonZeroStatus) {
    TempWorkdir dir;
    dir.write("lumiro.db", "this is not a database, it only has the name of one");
    auto script = std::make_shared<PromptScript>();
    script->choice_answers = {2};  // Close
    EXPECT_EQ(run_lumiro(std::make_unique<ScriptedPrompts>(script)), 1);
    ASSERT_EQ(script->count("choose"), 1);
    EXPECT_TRUE(script->last("choose")->text.contains("file is not a database"))
        << script->last("choose")->text.toStdString();
    EXPECT_EQ(dir.read("lumiro.db"), "this is not a database, it only has the name of one");
    EXPECT_NE(dir.read("logs/app.log").find("| ERROR | Start failed: file is not a database"),
              std::string::npos);
}

TEST(Shell, NavigationLightsExactlyTheChosenButton) {
    TempWorkdir dir;
    AppHarness h;
    for (auto& [name, button] : h.app->nav_buttons) EXPECT_FALSE(lit(button)) << view_name(name);
    for (const View view : {View::tasks, View::calendar, View::settings, View::dashboard}) {
        QTest::mouseClick(h.app->nav_buttons.at(view), Qt::LeftButton);
        EXPECT_EQ(h.app->current_view, view);
        for (auto& [name, button] : h.app->nav_buttons)
            EXPECT_EQ(lit(button), name == view) << view_name(name);
    }
    std::vector<QString> texts;
    for (const View view : {View::dashboard, View::tasks, View::calendar, View::settings}) {
        texts.push_back(h.app->nav_buttons.at(view)->text());
    }
    EXPECT_EQ(texts, (std::vector<QString>{"📊 Dashboard", "✅ Zadaci", "📅 Kalendar", "⚙️ Podešavanja"}));
}

TEST(Shell, SearchPlaceholderLeavesOnFocusAndReturnsWhenEmpty) {
    TempWorkdir dir;
    AppHarness h;
    QLineEdit* entry = h.app->search_entry;
    const QString placeholder = "Pretraži zadatke, osobe, tagove...";
    auto colour = [&] { return entry->palette().color(QPalette::Text); };
    EXPECT_EQ(entry->text(), placeholder);
    EXPECT_EQ(colour(), QColor(theme::kQuietText));

    QFocusEvent focus_in(QEvent::FocusIn);
    QCoreApplication::sendEvent(entry, &focus_in);
    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(colour(), QColor("black"));

    QFocusEvent focus_out(QEvent::FocusOut);
    QCoreApplication::sendEvent(entry, &focus_out);
    EXPECT_EQ(entry->text(), placeholder);
    EXPECT_EQ(colour(), QColor(theme::kQuietText));

    // A typed text stays when the focus comes and goes.
    QCoreApplication::sendEvent(entry, &focus_in);
    QTest::keyClicks(entry, "PDV");
    QCoreApplication::sendEvent(entry, &focus_out);
    QCoreApplication::sendEvent(entry, &focus_in);
    EXPECT_EQ(entry->text(), "PDV");
}

TEST(Shell, ChoosingTheActiveLanguageAsksNothing) {
    TempWorkdir dir;
    AppHarness h;
    h.app->change_language("sr");
    EXPECT_TRUE(h.script->shown.empty());
    EXPECT_EQ(h.restarts, 0);
    EXPECT_FALSE(fs::exists("app_settings.json"));
}

TEST(Shell, DecliningTheLanguageChangeChangesNothing) {
    TempWorkdir dir;
    AppHarness h;
    h.script->yes_no_answers = {false};
    h.app->change_language("en");
    ASSERT_EQ(h.script->shown.size(), 1u);
    EXPECT_EQ(h.script->shown[0].title, "Potvrda");
    EXPECT_EQ(h.script->shown[0].text, "Promena jezika zahteva restart aplikacije. Nastaviti?");
    EXPECT_EQ(h.restarts, 0);
    EXPECT_FALSE(fs::exists("app_settings.json"));
}

TEST(Shell, ConfirmedLanguageChangeSavesKeepsOtherMembersAndRestarts) {
    TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "sr", "other": [1, 2]})");
    AppHarness h;
    h.script->yes_no_answers = {true};
    h.app->change_language("en");
    ASSERT_EQ(h.script->count("info"), 1);
    EXPECT_EQ(h.script->last("info")->title, "Uspeh");
    EXPECT_EQ(h.script->last("info")->text, "Jezik je promenjen. Aplikacija će se restartovati.");
    EXPECT_EQ(h.restarts, 1);
    EXPECT_EQ(dir.read("app_settings.json"),
              "{\n  \"language\": \"en\",\n  \"other\": [\n    1,\n    2\n  ]\n}");
    // Texts on screen are not translated in place.
    EXPECT_EQ(h.app->nav_buttons.at(View::tasks)->text(), "✅ Zadaci");
}

TEST(Shell, LanguageThatCannotBeSavedIsReportedNotRestarted) {
    TempWorkdir dir;
    dir.write("app_settings.json", "{broken");
    AppHarness h;
    h.script->yes_no_answers = {true};
    h.app->change_language("de");
    EXPECT_EQ(h.script->count("info"), 0);
    ASSERT_EQ(h.script->count("error"), 1);
    EXPECT_EQ(h.script->last("error")->title, "Greška");
    EXPECT_TRUE(h.script->last("error")->text.contains("app_settings.json"));
    EXPECT_EQ(h.restarts, 0);
    EXPECT_EQ(dir.read("app_settings.json"), "{broken");
}

TEST(Shell, ClosingTheWindowTwiceDeletesItOnce) {
    TempWorkdir dir;
    AppHarness h;
    h.window->show();
    EXPECT_TRUE(h.window->close());
    h.app->on_closing();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(h.window.isNull());
    h.app.reset();
}

TEST(Shell, RestartReplacesTheProcessWithTheSameArguments) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LUMIRO_PROBE_RESTARTED");
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(LUMIRO_RESTART_PROBE), {"--one", "two words"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], lines[1]);  // the same process, replaced in place
    EXPECT_EQ(lines[2], "arg --one");
    EXPECT_EQ(lines[3], "arg two words");
}

}  // namespace
}  // namespace lumiro

namespace lumiro {
namespace {

// The fonts that draw the characters from `from` on of a text laid out in a font.
QStringList fonts_of(const QString& text, const QFont& font, int from = 0, int length = -1) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns(from, length))
        families << run.rawFont().familyName().toLower();
    return families;
}

TEST(Pictograms, TakeTheColourEmojiFontWhileLettersKeepArial) {
    for (const char* text :
         {"⚙️ Podešavanja", "✏️ Izmeni", "⚠️ Kasni", "✅ Zadaci", "📅 Kalendar"}) {
        const QString shown = QString::fromUtf8(text);
        const int words = static_cast<int>(shown.indexOf(' ')) + 1;
        EXPECT_EQ(fonts_of(shown, theme::arial(10), 0, 1), QStringList{"noto color emoji"}) << text;
        EXPECT_EQ(fonts_of(shown, theme::arial(10), words), QStringList{"liberation sans"}) << text;
    }
    // Arrows meant as text stay text.
    EXPECT_FALSE(fonts_of(QStringLiteral("▶"), theme::plain_symbols(10)).contains("noto color emoji"));
}

}  // namespace
}  // namespace lumiro
