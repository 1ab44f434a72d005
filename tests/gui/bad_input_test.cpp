// Absurd input typed, pasted or chosen in the window: each is refused with a
// message or handled as defined, nothing stored changes unless the action
// succeeded, and the window goes on working.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <filesystem>
#include <limits>

#include "support/damaged_database.h"
#include "support/dialog_driver.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::DialogTest;
using testing::part;
using testing::press;
using testing::ViewTest;

// The ends of the signed 64-bit range, 9223372036854775807 and -9223372036854775808, as text to
// type. They live at namespace scope, so a case table may keep a pointer from c_str().
const std::string kMax = std::to_string(std::numeric_limits<std::int64_t>::max());
const std::string kMin = std::to_string(std::numeric_limits<std::int64_t>::min());

// The length is counted in UTF-16 units, so an emoji in the piece counts as two. Reserving the
// whole length first avoids copying a megabyte again and again as it grows.
QString repeated(const QString& piece, int times) {
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Drives the dialogs through their widgets. A test fills a form, presses its button, then compares
// the prompts recorded in h.script and the rows in the database.
class BadDialogInput : public DialogTest {
protected:
    QWidget* open_task_dialog() {
        h.app->show_new_task_dialog();
        return open_dialog("task_dialog");
    }
    // Saves a new task whose title names the case; the stored row, or nothing.
    std::vector<std::string> save_task(const std::string& title, const std::function<void(QWidget*)>& fill,
                                       const std::string& columns) {
        // Cleared so that only_prompt afterwards counts the prompts of this save alone.
        h.script->shown.clear();
        QWidget* dialog = open_task_dialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return {};
        part<QLineEdit>(dialog, "title_entry")->setText(QString::fromStdString(title));
        fill(dialog);
        press(dialog, "save_button");
        // A refused save leaves the dialog open with its input. It is closed here so that the next
        // case does not find the old one.
        if (QWidget* still_open = open_dialog("task_dialog")) still_open->close();
        settle();
        // The title is spliced into the SQL text, so it must hold no apostrophe. It must also be
        // unique within a test, or rows of another case would come back too.
        return rows("SELECT " + columns + " FROM tasks WHERE title = '" + title + "'");
    }
    // Returns the text of the one prompt shown. With none or several it records a failure and
    // returns an empty string instead of indexing into the list.
    QString only_prompt(const char* kind) const {
        EXPECT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
        if (h.script->shown.size() != 1u) return {};
        EXPECT_EQ(h.script->shown[0].kind, kind);
        return h.script->shown[0].text;
    }
};

// Saves one task per typed date. An accepted date is checked in its stored ISO form with the
// status it led to, a refused one by the absence of a row and by the message.
TEST_F(BadDialogInput, DueDatesAtAndBeyondTheCalendarsEdges) {
    const QString long_text(5000, QLatin1Char('7'));
    struct Case {
        QString typed;
        const char* stored;  // due_date|status, or null when refused
    };
    // The dotted form is read as day, month, year and stored as 0001-01-01, which is long past and
    // so OVERDUE. No-break and ideographic spaces round a date are dropped, and blanks alone mean
    // no date. 2026 is no leap year, so 29 February is refused. Arabic-Indic digits are refused
    // here, while the interval field below takes full-width ones.
    const Case cases[] = {
        {"9999-12-31", "9999-12-31|OPEN"},
        {"1.1.0001", "0001-01-01|OVERDUE"},
        {"\u00a02026-03-20\u3000", "2026-03-20|OPEN"},
        {"   ", "NULL|OPEN"},
        {"0000-01-01", nullptr},
        {"10000-01-01", nullptr},
        {"2026-02-29", nullptr},
        {"\u0662\u0660\u0662\u0666-03-05", nullptr},
        {"\U0001F4C5", nullptr},
        {"'; DROP TABLE tasks; --", nullptr},
        {long_text, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.left(40).toStdString());
        const std::string title = "Rok " + std::to_string(++n);
        // IFNULL is needed because joining NULL with || gives NULL, which would hide the status as
        // well.
        const auto stored = save_task(
            title, [&](QWidget* dialog) { part<QLineEdit>(dialog, "due_date_entry")->setText(c.typed); },
            "IFNULL(due_date, 'NULL') || '|' || status");
        if (c.stored) {
            EXPECT_EQ(stored, std::vector<std::string>{c.stored});
            only_prompt("info");
        } else {
            // The message quotes the input in full after trimming, even the one of 5000
            // characters.
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(only_prompt("error"),
                      "Nevažeći format datuma: „" + c.typed.trimmed() + "“. Očekuje se YYYY-MM-DD.");
        }
    }
    // Four of the eleven cases are accepted. The count also shows that the typed DROP TABLE was
    // treated as text.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 4);
}

// First the interval of a task, then the interval and reminder of a template, at the limits of a
// 64-bit integer and one step past them.
TEST_F(BadDialogInput, IntervalsAndReminderDaysAtAndBeyondSixtyFourBits) {
    struct Case {
        std::string typed;
        const char* stored;  // the interval, or null when refused with this message
        const char* message;
    };
    // 9223372036854775808 is one more than kMax and gets the same message as text that is no
    // number. kMin does fit, so it passes as a number and is refused by the rule that an interval
    // is at least 1.
    const std::vector<Case> cases = {
        {kMax, kMax.c_str(), nullptr},
        {"\uff11\uff12", "12", nullptr},  // digits of another script are digits
        {"9223372036854775808", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {"99999999999999999999999999", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {"1e3", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {"0x10", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {"1 000", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {"--1", nullptr, "Unesite ceo broj, bez decimala i slova."},
        {kMin, nullptr, "Interval ponavljanja mora biti najmanje 1."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string title = "Interval " + std::to_string(++n);
        const auto stored = save_task(
            title,
            [&](QWidget* dialog) {
                part<QCheckBox>(dialog, "recurring_check")->setChecked(true);
                part<QLineEdit>(dialog, "interval_entry")->setText(QString::fromStdString(c.typed));
            },
            "recurrence_interval");
        if (c.stored) {
            EXPECT_EQ(stored, std::vector<std::string>{c.stored});
        } else {
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(only_prompt("error"), c.message);
        }
    }

    // A template keeps any whole number; a task made from it far beyond the
    // calendar is refused with the reason, and nothing is added.
    struct TemplateCase {
        std::string interval;
        std::string reminder;
        bool stored;
    };
    // Unlike a task, a template may keep a negative interval, so kMin is stored. The last reminder
    // is kMax plus one and does not fit, so no row is written.
    const TemplateCase templates[] = {
        {kMax, kMax, true},
        {kMin, kMin, true},
        {"1", "9223372036854775808", false},
    };
    for (const TemplateCase& c : templates) {
        SCOPED_TRACE(c.interval + " / " + c.reminder);
        h.script->shown.clear();
        h.app->show_new_template_dialog(1);
        QWidget* dialog = open_dialog("template_dialog");
        ASSERT_NE(dialog, nullptr);
        // The reminder is part of the title, which gives each case its own row to look up.
        part<QLineEdit>(dialog, "title_entry")->setText(QString::fromStdString("Daleko " + c.reminder));
        part<QLineEdit>(dialog, "interval_entry")->setText(QString::fromStdString(c.interval));
        part<QLineEdit>(dialog, "reminder_entry")->setText(QString::fromStdString(c.reminder));
        press(dialog, "save_button");
        if (QWidget* still_open = open_dialog("template_dialog")) still_open->close();
        settle();
        const auto row = rows(
            "SELECT id, recurrence_interval, default_days_before_reminder FROM templates "
            "WHERE title = 'Daleko " +
            c.reminder + "'");
        if (!c.stored) {
            EXPECT_TRUE(row.empty());
            continue;
        }
        ASSERT_EQ(row.size(), 1u);
        // A row reads "id|interval|reminder". Cutting after the first bar drops the id, which the
        // test cannot know in advance.
        EXPECT_EQ(row[0].substr(row[0].find('|') + 1), c.interval + "|" + c.reminder);
        h.script->shown.clear();
        const auto tasks = scalar("SELECT COUNT(*) FROM tasks");
        // stoll stops at the first character that is no digit, so from the joined row it reads
        // just the id in front of the bar.
        h.app->add_obligation_from_template(std::stoll(row[0]));
        EXPECT_EQ(only_prompt("error"), "Greška pri dodavanju obaveze: Date out of range: 2026-03-10 plus " +
                                            QString::fromStdString(c.reminder) + " days");
        // The failed call must leave the number of tasks as it was, so no half-made task remains.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), tasks);
    }
}

TEST_F(BadDialogInput, NamesWithBracesAreShownAsTyped) {
    // These look like placeholders of a message template. Text substituted into a message must not
    // be scanned for placeholders again, or such a name would be changed or dropped on screen.
    const std::vector<std::string> names = {"{name}", "{tasks} {0}", "{{x}}", "}{", "{name!r:>9}"};
    for (const std::string& name : names) {
        exec("INSERT INTO categories (name) VALUES ('" + name + "')");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        h.script->shown.clear();
        h.app->show_edit_categories_dialog();
        QWidget* dialog = open_dialog("categories_dialog");
        ASSERT_NE(dialog, nullptr);
        auto* list = part<QListWidget>(dialog, "category_list");
        const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        found.front()->setSelected(true);

        // Renaming another category to this name is refused with the name in the message.
        part<QLineEdit>(dialog, "name_entry")->setText(QString::fromStdString(name));
        // Adding a category under a name already in the list is refused, which gives the first of
        // the two prompts checked below. The delete question gives the second.
        press(dialog, "add_button");
        // The answer has to be queued before the click, because the question is asked while the
        // click is handled. Answering no keeps the category for the count at the end.
        h.script->yes_no_answers.push_back(false);
        press(dialog, "delete_button");
        ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
        EXPECT_EQ(h.script->shown[0].text,
                  QString::fromStdString("Kategorija sa imenom '" + name + "' već postoji!"));
        EXPECT_EQ(h.script->shown[1].text,
                  QString::fromStdString("Da li ste sigurni da želite da obrišete kategoriju '" + name +
                                         "'?\n\nZadaci u ovoj kategoriji: 0\n\nZadaci će ostati, ali će "
                                         "kategorija biti uklonjena (N/A)."));
        dialog->close();
        settle();
    }
    // Six categories come with a new database and five were inserted above, so 11 remain: the
    // refused additions made none and the declined deletions removed none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories"), 6 + static_cast<int>(names.size()));

    // A template's title in the success message, and a path in the export message.
    exec("INSERT INTO templates (title, category_id) VALUES ('{title} {{x}} }', 1)");
    h.script->shown.clear();
    h.app->add_obligation_from_template(scalar("SELECT id FROM templates"));
    EXPECT_EQ(h.script->last("info")->text, "Obaveza '{title} {{x}} }' je dodata u vaše zadatke!");
    h.app->show_view(View::settings);
    // The chosen path is relative, so the export lands in the test's working folder. The exists
    // check shows that the braces reached the file name unchanged.
    h.script->file_answers = {QString("{path} {error}.db")};
    press(h.window, "export_db_button");
    EXPECT_EQ(h.script->last("info")->text, "Baza podataka je eksportovana u {path} {error}.db");
    EXPECT_TRUE(fs::exists("{path} {error}.db"));
}

TEST_F(BadDialogInput, EditingKeepsATitleAndDescriptionOfAMegabyteWhole) {
    // The piece takes 19 bytes in UTF-8, so 65536 copies make 1,245,184 bytes, less the trailing
    // space that trimmed() removes. Without the trimming the result would depend on how the form
    // treats blanks at the edges.
    const std::string title =
        repeated(QString::fromUtf8("Naslov 税务 🧾 "), 1024 * 1024 / 16).trimmed().toStdString();
    const std::string description =
        repeated(QString::fromUtf8("\nopis \u202eضريبة"), 1024 * 1024 / 16).trimmed().toStdString();
    const std::int64_t id =
        h.probe().db().add_task({.title = title, .due_date = "2026-03-10", .description = description});

    h.app->show_edit_task_dialog(id);
    QWidget* dialog = open_dialog("task_dialog");
    ASSERT_NE(dialog, nullptr);
    // The priority is the one thing changed, so the title and description go into the form's
    // widgets and come back from them untouched by the test.
    part<QRadioButton>(dialog, "priority_HIGH")->setChecked(true);
    press(dialog, "save_button");
    settle();
    const auto stored = h.probe().db().get_task(id);
    ASSERT_TRUE(stored.has_value());
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both megabyte texts on
    // failure. The sizes are enough to show a cut.
    EXPECT_TRUE(stored->title == title) << stored->title.size() << " of " << title.size() << " bytes kept";
    EXPECT_TRUE(stored->description == description);
    // Proves that the save took place; without it, unchanged texts would also be found after a
    // save that did nothing.
    EXPECT_EQ(stored->priority, "HIGH");
}

// Works in the main window's views instead of dialogs. The table is looked up at each use rather
// than kept as a pointer.
class BadViewInput : public ViewTest {
protected:
    QTreeView* tasks_table() { return find<QTreeView>("tasks_table"); }
};

TEST_F(BadViewInput, TextsOfAMegabyteInEveryScriptShowInEveryList) {
    // The piece is 32 bytes in UTF-8, and 32768 copies make exactly 1,048,576 bytes. It mixes
    // Latin, Chinese and Arabic with a right-to-left override and an emoji.
    const QString megabyte =
        repeated(QString::fromUtf8("Porez 税务 ضريبة \u202e🧾 "), 1024 * 1024 / 32);
    db().add_task({.title = megabyte.toStdString(), .due_date = "2026-03-10"});
    // The s suffix keeps the zero byte inside the string; built from a plain literal, the string
    // would end after "prvi red".
    const std::string description = "prvi red\0drugi red\n\u05de\u05e1 🔥 增值税"s;
    db().add_task(
        {.title = "kratak \u202eضريبة 🧾", .due_date = "2026-03-11", .description = description});

    // Every list shows its rows at once; a cell shows the start of the text.
    app().show_view(View::dashboard);
    EXPECT_EQ(column(find<QTreeView>("focus_table"), 1).first(), megabyte);
    app().show_view(View::calendar);
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 2);
    EXPECT_EQ(column(tasks_table(), 1).first(), megabyte);
    // repaint() draws at once, so the long text really goes through painting here and not at some
    // later event, or not at all.
    tasks_table()->viewport()->repaint();
    // The other task has 税 in its description but not the pair 税务, so the filter leaves one row.
    probe().search_entry()->setText(QString::fromUtf8("税务"));
    search_done();
    EXPECT_EQ(column(tasks_table(), 1), QStringList{megabyte});
    // The details pane shows the start of the title; the store keeps all of it.
    click_row(tasks_table(), megabyte);
    const QString name_line = find<QTextEdit>("details_text")->toPlainText().section('\n', 0, 0);
    EXPECT_TRUE(name_line.startsWith(QString::fromUtf8("Naziv: Porez 税务")))
        << name_line.left(40).toStdString();
    // The line must end in an ellipsis and stay below 30000 UTF-16 units, while the whole title
    // has 19 * 32768 = 622,592.
    EXPECT_TRUE(name_line.endsWith(QChar(0x2026)));
    EXPECT_LT(name_line.size(), 30000);

    // The filter still hides the second task, so it is cleared before that row is clicked.
    probe().search_entry()->clear();
    click_row(tasks_table(), QString::fromUtf8("kratak \u202eضريبة 🧾"));
    // This word stands after the zero byte, so finding it shows that the pane does not stop there.
    EXPECT_TRUE(find<QTextEdit>("details_text")->toPlainText().contains(QString::fromUtf8("增值税")));
    EXPECT_TRUE(h->script->shown.empty());
    EXPECT_TRUE(db().get_tasks().back().description == description);
    EXPECT_TRUE(db().get_tasks().front().title == megabyte.toStdString());
}

TEST_F(BadViewInput, SearchBoxTakesAnyTextWithoutAnErrorBox) {
    // Each title holds a character with a meaning in SQL text or in a LIKE pattern: an apostrophe,
    // a percent sign, an underscore, a backslash, a double quote.
    for (const char* title : {"O'Brien racun", "popust 50%", "plan a_b", "C:\\putanja", "\"navodnici\""})
        db().add_task({.title = title});
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 5);
    struct Case {
        QString query;
        int rows;
    };
    // "%%" lists all five titles though none contains two percent signs, so a percent sign acts as
    // a wildcard. 30000 characters of three bytes make 90,000 bytes, above SQLite's default
    // pattern limit of 50,000. The last query would need a text of at least 16,000 characters to
    // match.
    const Case cases[] = {
        {"O'Brien", 1},
        {"\"navod", 1},
        {"50%", 1},
        {"a_b", 1},
        {"\\put", 1},
        {"%%", 5},
        {"'; DROP TABLE tasks; --", 0},
        {"' OR '1'='1", 0},
        {QString(32767, QLatin1Char('a')), 0},
        // Longer than the engine matches as a pattern: nothing is listed.
        {repeated(QString::fromUtf8("税"), 30000), 0},
        {repeated("%_", 16000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.left(30).toStdString());
        probe().search_entry()->setText(c.query);
        search_done();
        EXPECT_EQ(tasks_table()->model()->rowCount(), c.rows);
    }
    app().show_view(View::dashboard);
    probe().search_entry()->setText(repeated(QString::fromUtf8("税"), 30000));
    search_done();
    // The search text does not filter the dashboard, so its table keeps the five tasks.
    EXPECT_EQ(find<QTreeView>("focus_table")->model()->rowCount(), 5);
    EXPECT_TRUE(h->script->shown.empty());
    EXPECT_EQ(db().get_tasks().size(), 5u);
}

// Refused files must leave the live database byte for byte as it was and the window still showing
// it. An empty file is accepted at the end.
TEST_F(BadViewInput, ImportOfFilesThatAreNotOurDatabaseShowsTheReason) {
    db().add_person("Ana");
    {
        // The block closes the store before its file is read, so the rows are in the file itself
        // and not in a log beside it. 3000 rows spread it over many pages, so half of it lacks
        // pages its header counts.
        Database whole("whole.db");
        whole.get_connection().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO people (name) SELECT 'osoba ' || i FROM n");
    }
    const std::string whole = dir.read("whole.db");
    dir.write("truncated.db", whole.substr(0, whole.size() / 2));
    dir.write("notes.txt", "Spisak za kupovinu\n");
    testing::write_damaged_database("damaged.db");
    {
        // A sound database whose tasks table has other columns: it opens, and fails when due_date
        // is looked for.
        sql::Connection clash("clash.db");
        clash.exec("CREATE TABLE tasks (id INTEGER PRIMARY KEY, name TEXT)");
    }
    struct Case {
        const char* file;
        QString message_start;
    };
    const Case cases[] = {
        {"truncated.db", "Import failed: database disk image is malformed"},
        {"notes.txt", "Import failed: file is not a database"},
        {"damaged.db", "Provera integriteta baze nije uspela\n\n"},
        {"clash.db", "Import failed: no such column: due_date"},
    };
    app().show_view(View::settings);
    const std::string live = dir.read("lumiro.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        h->script->shown.clear();
        // Both answer lists are assigned anew, so an answer left unused by one file cannot serve
        // the next.
        h->script->file_answers = {QString(c.file)};
        // A file with an empty tasks table is asked about once more.
        h->script->yes_no_answers = {true, true};
        QTest::mouseClick(find<QPushButton>("import_db_button"), Qt::LeftButton);
        // Stops the test here, because the next line would follow a null pointer if no error had
        // been shown.
        ASSERT_NE(last("error"), nullptr);
        EXPECT_TRUE(last("error")->text.startsWith(c.message_start)) << last("error")->text.toStdString();
        EXPECT_EQ(dir.read("lumiro.db"), live);
        EXPECT_EQ(column(find<QTreeView>("people_list"), 0), QStringList{"Ana"});
    }
    // A zero-length file is an empty database: after one more question the
    // data is replaced by the empty schema.
    dir.write("empty.db", "");
    h->script->file_answers = {QString("empty.db")};
    h->script->yes_no_answers = {true, true};
    QTest::mouseClick(find<QPushButton>("import_db_button"), Qt::LeftButton);
    EXPECT_EQ(last("info")->text, "Baza podataka je uvezena!");
    // Ana is gone, and the six categories are those of a new database, so the old data was
    // replaced and not merged.
    EXPECT_TRUE(db().get_people().empty());
    EXPECT_EQ(db().get_categories().size(), 6u);
}

// Starts the whole program in a fresh folder for each unusable settings file. It must come up in
// Serbian without a prompt.
TEST(BadSettingsFileAtStart, TheProgramStartsInSerbian) {
    struct Case {
        const char* label;
        std::function<void(testing::TempWorkdir&)> make;
    };
    // The s suffix keeps the zero bytes at the end of the garbage. The array is valid JSON that
    // names "en", which must not be picked up from inside it. Opening a named pipe for reading
    // normally blocks until a writer comes, so a plain read would hang the start.
    const Case cases[] = {
        {"garbage",
         [](testing::TempWorkdir& dir) { dir.write("app_settings.json", "\x89PNG\r\n\x1a\n\0\0"s); }},
        {"an array",
         [](testing::TempWorkdir& dir) { dir.write("app_settings.json", R"([{"language": "en"}])"); }},
        {"ten megabytes",
         [](testing::TempWorkdir& dir) {
             // The digits form one number of 10,485,760 places, valid by the grammar of JSON but
             // far beyond any integer type.
             dir.write("app_settings.json", "[" + std::string(10 * 1024 * 1024, '1') + "]");
         }},
        {"a named pipe", [](testing::TempWorkdir&) { ASSERT_EQ(::mkfifo("app_settings.json", 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempWorkdir dir;
        // The file has to be in place before the harness is built, because the settings are read
        // at start-up. The folder is declared first and so outlives the program.
        c.make(dir);
        testing::AppHarness h;
        EXPECT_EQ(h.probe().loc().language, "sr");
        EXPECT_TRUE(h.probe().ui_initialized());
        EXPECT_TRUE(h.script->shown.empty());
    }
}

}  // namespace
}  // namespace lumiro
