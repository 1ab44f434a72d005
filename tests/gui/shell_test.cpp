/*
 * Starts the Lumiro program inside a temporary working folder and checks what it leaves behind in
 * log lines, database files, settings, prompts and widgets. The tests make the TempWorkdir first
 * and write any needed files into it before AppHarness or run_lumiro starts the program, because
 * start-up reads them. Plain relative paths such as "backups" refer to that same folder. Prompts
 * are answered from a script queued before the action that asks, and the script's record of shown
 * prompts is then examined. Where one process is not enough, for restarts and for second starts,
 * real programs are run through QProcess.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <sstream>

#include "gui/common/theme.h"
#include "gui/frame/single_instance.h"
#include "support/app_harness.h"
#include "support/joined_rows.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::PromptScript;
using testing::ScriptedPrompts;
using testing::TempWorkdir;

// Returns the text after the second " | " of a log line, so "time | ERROR | Start failed" becomes
// "Start failed". A line with fewer separators is kept whole, which lets the continuation lines of
// a multi-line entry count as messages of their own.
std::vector<std::string> log_messages(const TempWorkdir& dir) {
    std::vector<std::string> messages;
    std::istringstream in(dir.read("logs/app.log"));
    for (std::string line; std::getline(in, line);) {
        // With no separator at all, the inner find gives npos, and adding 3 wraps round to 2. The
        // outer search then starts at index 2, finds nothing either, and the line is kept whole.
        const auto cut = line.find(" | ", line.find(" | ") + 3);
        messages.push_back(cut == std::string::npos ? line : line.substr(cut + 3));
    }
    return messages;
}

// Reads the highlight from the style sheet text, so a button can be judged without being shown or
// painted. A change of the highlight colour in the program has to be repeated here.
bool lit(const QPushButton* button) {
    return button->styleSheet().contains("#3498db");
}

TEST(Shell, FirstStartInAnEmptyFolderCreatesLogDatabaseAndOneBackup) {
    TempWorkdir dir;
    AppHarness h;
    const auto messages = log_messages(dir);
    // An assertion rather than an expectation, because the indexes below would run past the end of
    // a shorter log.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Application started");
    // Searching backwards from position 0 can match at index 0 alone, so a result of 0 means
    // "starts with". The time stamp in the file name varies and is left out of the comparison.
    ASSERT_EQ(messages[1].rfind("Auto-backup created: backups/lumiro_backup_", 0), 0u) << messages[1];
    // What follows the prefix is the backup's path. It ties the log to the disk: the check message
    // must name the same file, and the file must exist.
    const std::string backup = messages[1].substr(std::string("Auto-backup created: ").size());
    EXPECT_EQ(messages[2], "Backup check passed: " + backup);
    EXPECT_TRUE(fs::exists(backup));
    // A default-made directory_iterator is the end marker, so the distance is the number of
    // entries in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator("backups"), fs::directory_iterator()), 1);

    auto connection = h.probe().db().get_connection();
    auto count = connection.prepare("SELECT COUNT(*) FROM categories");
    ASSERT_TRUE(count.step());
    // The test inserts no categories, so these six rows come from the start itself.
    EXPECT_EQ(count.get_int(0), 6);

    EXPECT_EQ(h.window->windowTitle(), "Kestrova - Task & Obligations Planner");
    EXPECT_EQ(h.window->size(), QSize(1400, 800));
    EXPECT_EQ(h.window->minimumSize(), QSize(1200, 700));
    EXPECT_EQ(h.probe().current_view(), View::dashboard);
    EXPECT_TRUE(h.probe().ui_initialized());
    EXPECT_TRUE(h.script->shown.empty());
    EXPECT_EQ(h.probe().filter_box()->currentText(), "Sve");
    QStringList filters;
    for (int i = 0; i < h.probe().filter_box()->count(); ++i) filters << h.probe().filter_box()->itemText(i);
    EXPECT_EQ(filters, (QStringList{"Sve", "Danas", "7 dana", "30 dana"}));
}

// The backup is taken off the interface thread after the refresh, and the
// refresh, left in the log at first, is in the file itself once it is done.
TEST(Shell, StartsBackupAndFileHoldTheRefreshedTasks) {
    // The folder, the pinned date and the seeded rows must be in place before the harness starts,
    // since the refresh at start compares due dates with the clock. With today at 2026-03-10, the
    // task due on the 9th becomes OVERDUE and the one due on the 11th stays OPEN.
    TempWorkdir dir;
    const testing::PinnedClock pinned{2026, 3, 10};
    {
        // The inner block closes the connection, and after it the database object, before the
        // program opens the same file.
        Database seeded;
        auto connection = seeded.get_connection();
        connection.exec(
            "INSERT INTO tasks (title, due_date, status) VALUES ('late', '2026-03-09', 'OPEN');"
            "INSERT INTO tasks (title, due_date, status) VALUES ('later', '2026-03-11', 'OPEN');");
    }
    AppHarness h;
    const auto messages = log_messages(dir);
    ASSERT_EQ(messages.size(), 3u);
    const std::string backup = messages[1].substr(std::string("Auto-backup created: ").size());
    for (const std::string& file : {backup, std::string("lumiro.db")}) {
        // SQLite reads an immutable database without looking at its write-ahead log. An update
        // still waiting in that log would not be seen here, so the expected rows prove that the
        // file itself holds the refresh.
        sql::Connection alone(file, 5000, sql::Access::immutable);
        EXPECT_EQ(testing::joined_rows(alone, "SELECT title, status FROM tasks ORDER BY id"),
                  (std::vector<std::string>{"late|OVERDUE", "later|OPEN"}))
            << file;
    }
}

// Covers a supported language, an unsupported one and a file that is not JSON. The last two must
// both fall back to "sr" without stopping the start.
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
        // A new folder and a new program for each case, because the language is taken from the
        // settings file at start. The harness is declared last and so is destroyed before the
        // folder object.
        TempWorkdir dir;
        dir.write("app_settings.json", c.content);
        AppHarness h;
        EXPECT_EQ(h.probe().loc().language, c.language) << c.content;
        EXPECT_EQ(h.probe().nav_buttons().at(View::tasks)->text(), QString::fromUtf8(c.tasks_button));
    }
}

TEST(Shell, AutoBackupFailureIsLoggedAndStartUpGoesOn) {
    TempWorkdir dir;
    // A plain file already holds the name "backups", so the folder of that name cannot be created
    // and the backup fails.
    dir.write("backups", "a file where the folder should be");
    AppHarness h;
    const auto messages = log_messages(dir);
    // The failure's details may span several lines, so the count is a lower bound that covers the
    // indexes used below.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1].rfind("Failed to create auto-backup: Backup failed: ", 0), 0u) << messages[1];
    EXPECT_FALSE(messages[2].empty());  // the failure's details follow on the next line
    EXPECT_TRUE(h.probe().ui_initialized());
    EXPECT_TRUE(h.script->shown.empty());
}

// Calls run_lumiro directly, because its return value is the exit status under test.
TEST(Shell, StartUpFailureIsShownAndEndsWithNonZeroStatus) {
    TempWorkdir dir;
    dir.write("lumiro.db", "this is not a database, it only has the name of one");
    // The script is shared: the prompts object is moved into run_lumiro, while this copy stays
    // readable after the call returns.
    auto script = std::make_shared<PromptScript>();
    // Queued beforehand, since run_lumiro does not return until the failure prompt has been
    // answered.
    script->choice_answers = {2};  // Close
    EXPECT_EQ(run_lumiro(std::make_unique<ScriptedPrompts>(script)), 1);
    ASSERT_EQ(script->count("choose"), 1);
    EXPECT_TRUE(script->last("choose")->text.contains("file is not a database"))
        << script->last("choose")->text.toStdString();
    // The unreadable file must keep its bytes. A start that replaced it with a fresh database
    // would destroy what the user might still recover.
    EXPECT_EQ(dir.read("lumiro.db"), "this is not a database, it only has the name of one");
    // Reads the raw log, because log_messages cuts off the level and this check includes "ERROR".
    EXPECT_NE(dir.read("logs/app.log").find("| ERROR | Start failed: file is not a database"),
              std::string::npos);
}

TEST(Shell, NavigationLightsExactlyTheChosenButton) {
    TempWorkdir dir;
    AppHarness h;
    // The dashboard is already the current view after start, yet no button is lit until one has
    // been clicked.
    for (auto& [name, button] : h.probe().nav_buttons()) EXPECT_FALSE(lit(button)) << view_name(name);
    for (const View view : all_views()) {
        // After every click the whole set of buttons is compared, so a button that stays lit from
        // the previous view fails as surely as a chosen one that stays dark.
        QTest::mouseClick(h.probe().nav_buttons().at(view), Qt::LeftButton);
        EXPECT_EQ(h.probe().current_view(), view);
        for (auto& [name, button] : h.probe().nav_buttons())
            EXPECT_EQ(lit(button), name == view) << view_name(name);
    }
    std::vector<QString> texts;
    // The views are named in a fixed order, so the expected texts do not depend on how the button
    // map is sorted.
    for (const View view : {View::dashboard, View::tasks, View::calendar, View::settings}) {
        texts.push_back(h.probe().nav_buttons().at(view)->text());
    }
    EXPECT_EQ(texts, (std::vector<QString>{"📊 Dashboard", "✅ Zadaci", "📅 Kalendar", "⚙️ Podešavanja"}));
}

TEST(Shell, SearchPlaceholderLeavesOnFocusAndReturnsWhenEmpty) {
    TempWorkdir dir;
    AppHarness h;
    // The placeholder is the entry's real text in a quieter colour, not Qt's own placeholder
    // property. That is why text() returns it and why it has to be removed and put back on focus
    // changes.
    QLineEdit* entry = h.probe().search_entry();
    const QString placeholder = "Pretraži zadatke, osobe, tagove...";
    auto colour = [&] { return entry->palette().color(QPalette::Text); };
    EXPECT_EQ(entry->text(), placeholder);
    EXPECT_EQ(colour(), QColor(theme::kQuietText));

    // The window is not shown in this test, so focus changes are sent as events by hand. sendEvent
    // delivers at once and does not take ownership, which lets the same two stack objects be sent
    // again below.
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
    // The focus event before this has emptied the entry, so the typed text is not appended to the
    // placeholder. The second focus-in must tell "PDV" from the placeholder and leave it alone.
    QTest::keyClicks(entry, "PDV");
    QCoreApplication::sendEvent(entry, &focus_out);
    QCoreApplication::sendEvent(entry, &focus_in);
    EXPECT_EQ(entry->text(), "PDV");
}

TEST(Shell, ChoosingTheActiveLanguageAsksNothing) {
    TempWorkdir dir;
    AppHarness h;
    // Without a settings file the program runs in "sr", so this asks for the language already in
    // use. It must end before the question, the save and the restart.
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
    // Exactly one prompt: after the refusal no success or error message may follow.
    ASSERT_EQ(h.script->shown.size(), 1u);
    EXPECT_EQ(h.script->shown[0].title, "Potvrda");
    EXPECT_EQ(h.script->shown[0].text, "Promena jezika zahteva restart aplikacije. Nastaviti?");
    EXPECT_EQ(h.restarts, 0);
    EXPECT_FALSE(fs::exists("app_settings.json"));
}

TEST(Shell, ConfirmedLanguageChangeSavesKeepsOtherMembersAndRestarts) {
    TempWorkdir dir;
    // The extra member stands for settings this code does not know. Saving must change the
    // language inside the existing document instead of writing a new one.
    dir.write("app_settings.json", R"({"language": "sr", "other": [1, 2]})");
    AppHarness h;
    h.script->yes_no_answers = {true};
    h.app->change_language("en");
    ASSERT_EQ(h.script->count("info"), 1);
    EXPECT_EQ(h.script->last("info")->title, "Uspeh");
    EXPECT_EQ(h.script->last("info")->text, "Jezik je promenjen. Aplikacija će se restartovati.");
    // The harness counts the restart instead of replacing the process, so the test can go on to
    // read the file and the widgets.
    EXPECT_EQ(h.restarts, 1);
    // The comparison is exact: indentation of two spaces, members and array items in their order,
    // and no line break at the end.
    EXPECT_EQ(dir.read("app_settings.json"),
              "{\n  \"language\": \"en\",\n  \"other\": [\n    1,\n    2\n  ]\n}");
    // Texts on screen are not translated in place.
    EXPECT_EQ(h.probe().nav_buttons().at(View::tasks)->text(), "✅ Zadaci");
}

TEST(Shell, LanguageThatCannotBeSavedIsReportedNotRestarted) {
    TempWorkdir dir;
    // Broken settings do not stop the start, which falls back to Serbian, but they do stop the
    // save, because the other members cannot be carried over from a file that cannot be parsed.
    dir.write("app_settings.json", "{broken");
    AppHarness h;
    h.script->yes_no_answers = {true};
    h.app->change_language("de");
    EXPECT_EQ(h.script->count("info"), 0);
    ASSERT_EQ(h.script->count("error"), 1);
    EXPECT_EQ(h.script->last("error")->title, "Greška");
    EXPECT_TRUE(h.script->last("error")->text.contains("app_settings.json"));
    // A restart would come back in the old language, so a failed save must not lead to one, and
    // the broken file is left as it was.
    EXPECT_EQ(h.restarts, 0);
    EXPECT_EQ(dir.read("app_settings.json"), "{broken");
}

TEST(Shell, ClosingTheWindowTwiceDeletesItOnce) {
    TempWorkdir dir;
    AppHarness h;
    h.window->show();
    EXPECT_TRUE(h.window->close());
    // The second closing arrives while the window object still exists, as its deletion is still
    // waiting in the event queue.
    h.app->on_closing();
    // No event loop runs here, so the waiting deletion is delivered by hand. Without this the
    // window would still be alive at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(h.window.isNull());
    // Destroying the application object after its window has gone must work too, so it must not
    // touch the deleted window.
    h.app.reset();
}

TEST(Shell, RestartReplacesTheProcessWithTheSameArguments) {
    // A separate probe program is used, because a restart in this process would replace the test
    // runner itself.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that a value inherited from the surrounding environment cannot reach the first
    // run of the probe.
    environment.remove("LUMIRO_PROBE_RESTARTED");
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(LUMIRO_RESTART_PROBE), {"--one", "two words"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Both lives of the probe write to the same pipe, giving two identity lines and two argument
    // lines. "two words" must arrive as one argument; if it were split at the space there would be
    // five lines.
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
    // Glyph runs exist after the text has been laid out in at least one line, hence the begin,
    // create and end calls even for a single word. A length of -1 reaches to the end of the text.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // Runs are split where the font changes, so a list of one family means that a single font drew
    // the whole range. Names are lowered to make the comparison independent of case.
    for (const QGlyphRun& run : layout.glyphRuns(from, length))
        families << run.rawFont().familyName().toLower();
    return families;
}

TEST(Pictograms, TakeTheColourEmojiFontWhileLettersKeepArial) {
    for (const char* text :
         {"⚙️ Podešavanja", "✏️ Izmeni", "⚠️ Kasni", "✅ Zadaci", "📅 Kalendar"}) {
        const QString shown = QString::fromUtf8(text);
        // Index of the first letter after the space, in UTF-16 units. For "✅ Zadaci" the space is
        // at 1 and the letters start at 2; for "📅 Kalendar" the pictogram takes two units, so they
        // start at 3.
        const int words = static_cast<int>(shown.indexOf(' ')) + 1;
        EXPECT_EQ(fonts_of(shown, theme::arial(10), 0, 1), QStringList{"noto color emoji"}) << text;
        EXPECT_EQ(fonts_of(shown, theme::arial(10), words), QStringList{"liberation sans"}) << text;
    }
    // Arrows meant as text stay text.
    EXPECT_FALSE(fonts_of(QStringLiteral("▶"), theme::plain_symbols(10)).contains("noto color emoji"));
}

}  // namespace
}  // namespace lumiro

namespace lumiro {
namespace {

// The menu bar: each action does what its button or key does, through the same call.
TEST(Menus, EachActionDoesWhatItsButtonDoes) {
    TempWorkdir dir;
    AppHarness h;
    // The window has to be really shown, because the windows opened by an action are recognised
    // below by being visible.
    h.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window));
    LumiroApp& app = *h.app;
    const FrameProbe probe = h.probe();
    app.show_view(View::settings);
    const auto action = [&](const char* name) {
        auto* found = h.window->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    // What one press left behind: the prompts it showed, the windows it opened and the view shown.
    const auto effects = [&](const std::function<void()>& press) {
        // Prompts from earlier presses stay in the script, so the count taken before the press
        // marks where the new ones start.
        const std::size_t before = h.script->shown.size();
        press();
        // Lets windows and view changes that were queued by the press happen before they are
        // recorded.
        QCoreApplication::processEvents();
        QStringList seen;
        for (std::size_t i = before; i < h.script->shown.size(); ++i)
            seen << h.script->shown[i].kind + "|" + h.script->shown[i].title + "|" +
                        h.script->shown[i].request.title;
        for (QWidget* window : h.window->findChildren<QWidget*>()) {
            // findChildren also returns the widgets embedded in the main window; isWindow leaves
            // just the separate ones.
            if (!window->isWindow() || !window->isVisible()) continue;
            seen << window->objectName();
            window->close();
            window->deleteLater();
        }
        // Deletes the closed windows now, so that the next recording starts with none left over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The view name is added in every case, so a press without any effect gives a list holding
        // that name alone.
        seen << QString::fromUtf8(view_name(probe.current_view()).data());
        return seen;
    };
    const struct {
        const char* action;
        const char* button;
        std::function<void()> answers;
        // Most presses start from the settings, where the backup buttons live. The settings action
        // itself starts from the tasks, as otherwise it would change nothing and could not be told
        // from a dead button.
        View from = View::settings;
    } cases[] = {
        {"backup_action", "create_backup_button", [] {}},
        {"restore_action", "restore_backup_button", [] {}},
        {"import_database_action", "import_db_button",
         [&] { h.script->file_answers.push_back(std::nullopt); }},
        {"import_calendar_action", "import_calendar_button",
         [&] { h.script->file_answers.push_back(std::nullopt); }},
        {"export_calendar_action", "export_calendar_button", [] {}},
        {"export_database_action", "export_db_button",
         [&] { h.script->file_answers.push_back(std::nullopt); }},
        {"export_spreadsheet_action", "export_excel_button",
         [&] { h.script->file_answers.push_back(std::nullopt); }},
        {"view_dashboard_action", "nav_dashboard", [] {}},
        {"view_tasks_action", "nav_tasks", [] {}},
        {"view_calendar_action", "nav_calendar", [] {}},
        {"view_settings_action", "nav_settings", [] {}, View::tasks},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.action);
        const auto from = [&] {
            app.show_view(item.from);
            QCoreApplication::processEvents();
        };
        from();
        // The record of doing nothing in the starting view. Without this baseline, a button and a
        // menu entry that both do nothing would agree and pass.
        const QStringList nothing = effects([] {});
        // The buttons of the settings' backup tab, or the sidebar's.
        auto* button = h.window->findChild<QPushButton*>(QLatin1String(item.button));
        ASSERT_NE(button, nullptr) << item.button;
        // An answer is used up by the prompt that takes it, so it is queued once for the button
        // and again for the menu entry.
        item.answers();
        const QStringList by_button = effects([&] { button->click(); });
        EXPECT_NE(by_button, nothing);
        // The button may have changed the view, so the menu entry is given the same starting point
        // before the two records are compared.
        from();
        item.answers();
        QAction* menu = action(item.action);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(effects([&] { menu->trigger(); }), by_button);
    }
    EXPECT_EQ(action("view_calendar_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));

    action("shortcuts_action")->trigger();
    ASSERT_NE(h.script->last("info"), nullptr);
    EXPECT_EQ(h.script->last("info")->title, "Prečice na tastaturi");
    EXPECT_TRUE(h.script->last("info")->text.contains("Novi zadatak: Ctrl+N"));
    action("about_action")->trigger();
    // The version and the licence are inserted from build definitions, so this text does not need
    // editing for a new release.
    EXPECT_EQ(h.script->last("info")->text,
              QStringLiteral("Lumiro %1\nPlaner obaveza koje se ponavljaju.\nLicenca: %2")
                  .arg(QLatin1String(LUMIRO_VERSION_TESTED), QLatin1String(LUMIRO_LICENCE_TESTED)));

    QStringList titles;
    // The ampersands mark the keyboard letters of the menus and are part of the text, so a moved
    // letter fails here too.
    for (QAction* menu : h.window->menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&Datoteka", "&Uređivanje", "&Prikaz", "Po&moć"}));
    // Quit ends the program even where closing the window would keep it in the tray.
    QPointer<QMainWindow> window = h.window;
    action("quit_action")->trigger();
    // Carries out the deletion that quitting has queued; the guarded pointer then turns null by
    // itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// The real program, started in folders of its own: one program per folder.
class OneProgramPerFolder : public ::testing::Test {
protected:
    TempWorkdir dir;
    std::vector<std::unique_ptr<QProcess>> started;

    // The body of the destructor runs before the members are destroyed, so programs left running
    // by a failed assertion are ended while their folder and their QProcess objects still exist.
    ~OneProgramPerFolder() override {
        for (auto& process : started) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(10000);
        }
    }
    QProcess* start(const std::string& folder) {
        // The folder must exist before the process starts, because it becomes its working
        // directory. Repeated calls for one folder are fine, and that is how a second start is
        // made.
        fs::create_directories(dir.file(folder));
        fs::create_directories(dir.file("tmp"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open windows without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The sockets go to a folder of this test's own.
        environment.insert("TMPDIR", QString::fromStdString(dir.file("tmp")));
        // The home and configuration folders also lie inside the test's folder, and the session
        // bus address is taken away, so the program does not work with those of the user running
        // the tests.
        environment.insert("HOME", QString::fromStdString(dir.file(".")));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("config")));
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(dir.file(folder)));
        process->start(QStringLiteral(LUMIRO_EXE), {});
        EXPECT_TRUE(process->waitForStarted(10000));
        started.push_back(std::move(process));
        // The vector holds pointers, so the returned address stays valid when later starts make
        // the vector grow.
        return started.back().get();
    }
    // Builds the socket's path as the started program does: the temporary folder plus a name made
    // from the full path of the folder's database. Different folders therefore give different
    // sockets.
    std::string socket_of(const std::string& folder) const {
        return dir.file("tmp/") +
               SingleInstance::server_name(QString::fromStdString(dir.file(folder + "/lumiro.db")))
                   .toStdString();
    }
    bool listening(const std::string& folder) {
        // The socket file is the sign that the program is ready. It says nothing after a kill,
        // when the old file is still there.
        return QTest::qWaitFor([&] { return fs::exists(socket_of(folder)); }, 30000);
    }
    // A start that finds the folder taken: it brings the running window forward and ends at once.
    void expect_handed_over(const std::string& folder) {
        QProcess* second = start(folder);
        ASSERT_TRUE(second->waitForFinished(30000));
        // The exit code has a meaning after a normal exit alone, so the kind of exit is checked as
        // well.
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(second->readAllStandardOutput())
                        .startsWith(QStringLiteral("Lumiro je već pokrenut u ovoj fascikli")));
    }
};

TEST_F(OneProgramPerFolder, ASecondStartRaisesTheFirstAndAnotherFolderRunsBeside) {
    QProcess* first = start("a");
    // The first program must be listening before the second starts; otherwise the two could race
    // for the folder.
    ASSERT_TRUE(listening("a"));
    expect_handed_over("a");
    EXPECT_EQ(first->state(), QProcess::Running);
    // The second program may end before the first has written its log line, so the log is polled
    // for up to ten seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return dir.read("a/logs/app.log").find("Window raised for another start") != std::string::npos;
        },
        10000));

    QProcess* other = start("b");
    ASSERT_TRUE(listening("b"));
    EXPECT_NE(socket_of("a"), socket_of("b"));
    EXPECT_EQ(other->state(), QProcess::Running);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Killed, the first leaves its socket behind; the next start on the folder is not stopped by
    // it, and is the one a later start then finds.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(fs::exists(socket_of("a")));
    QProcess* again = start("a");
    // False is the wanted result: still running after three seconds means it took the folder over.
    // Waiting for the socket would prove nothing, since the file left by the killed program
    // already exists.
    EXPECT_FALSE(again->waitForFinished(3000));
    EXPECT_EQ(again->state(), QProcess::Running);
    expect_handed_over("a");
    EXPECT_EQ(again->state(), QProcess::Running);
}

}  // namespace
}  // namespace lumiro
