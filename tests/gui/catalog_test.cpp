/*
 * Tests the catalogue of task templates: its tabs, the warnings when nothing is selected, turning
 * a template into a task, and the list after a deletion. The Catalogue tests insert templates with
 * SQL and then call open(), so the rows exist before the settings view is shown. The
 * CatalogueLanguage tests build the application themselves, because the settings file and the rows
 * have to be in the working directory before AppHarness is created. Messages and answers to
 * questions pass through the harness's script, which the tests read and fill.
 */
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

// The catalogue is the last tab of the settings view.
class Catalogue : public ViewTest {
protected:
    void open() {
        app().show_view(View::settings);
        auto* notebook = find<QTabWidget>("settings_notebook");
        notebook->setCurrentIndex(notebook->count() - 1);
        settle();
    }
    // Looked up anew on each call, so no pointer is kept across a rebuild of the view.
    QTabWidget* tabs() { return find<QTabWidget>("catalog_notebook"); }
    // The caption must be given as the tab stores it, with "&&" for a visible "&", since Qt reads
    // a single one as a shortcut mark. The tab is also made current, because widgets on a hidden
    // page do not count as visible.
    QWidget* tab(const QString& caption) {
        for (int i = 0; i < tabs()->count(); ++i) {
            if (tabs()->tabText(i) == caption) {
                tabs()->setCurrentIndex(i);
                settle();
                return tabs()->widget(i);
            }
        }
        // Records the failure and goes on, so the caller receives null.
        ADD_FAILURE() << "no tab " << caption.toStdString();
        return nullptr;
    }
    QTreeView* list(QWidget* in) { return in->findChild<QTreeView*>("template_list"); }
    void press(QWidget* in, const char* button) {
        QTest::mouseClick(in->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // The arguments are pasted into the SQL as they are. The rule therefore brings its own quotes,
    // as in "'DAILY'", which lets a caller pass NULL too, and a title must not contain a quote.
    void template_row(const std::string& title, const std::string& category, const std::string& rule,
                      const std::string& interval, const std::string& reminder) {
        sql::Connection connection("lumiro.db");
        connection.exec(
            "INSERT INTO templates (title, category_id, priority, recurrence_rule, recurrence_interval, "
            "default_days_before_reminder) VALUES ('" +
            title + "', " + category + ", 'HIGH', " + rule + ", " + interval + ", " + reminder + ")");
    }
};

TEST_F(Catalogue, OneTabPerCategoryAndAnEmptyOneWarns) {
    // A template without a category gets no tab of its own and does not turn up under "Ostalo":
    // there are still six tabs, and that list is empty.
    template_row("bez kategorije", "NULL", "'DAILY'", "1", "0");
    open();
    QStringList captions;
    for (int i = 0; i < tabs()->count(); ++i) captions << tabs()->tabText(i);
    EXPECT_EQ(captions.size(), 6);
    EXPECT_EQ(captions.front(), "Bezbednost && Zakonske obaveze");
    QWidget* empty = tab("Ostalo");
    EXPECT_EQ(list(empty)->model()->rowCount(), 0);
    auto* hint = empty->findChild<QLabel*>("catalog_empty_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              "U ovoj kategoriji još nema template-a. Dodajte ga dugmetom „+ Novi template“ ispod.");
    // Nothing can be selected in an empty list, so each button must answer with its own warning.
    const std::pair<const char*, const char*> warnings[] = {
        {"add_obligation_button", "Molimo izaberite template za dodavanje u obaveze!"},
        {"edit_template_button", "Molimo izaberite template za izmenu!"},
        {"delete_template_button", "Molimo izaberite template za brisanje!"}};
    for (const auto& [button, text] : warnings) {
        press(empty, button);
        EXPECT_EQ(last("warning")->text, text) << button;
    }
}

TEST_F(Catalogue, AddingAnObligationLandsInTheTasksView) {
    // The last argument sets the due date relative to today, 10 March: -2 gives 8 March, which is
    // already overdue, and the 14 of "Servis" gives 24 March.
    template_row("Tehnički pregled", "3", "'YEARLY'", "1", "-2");
    template_row("Servis", "3", "'MONTHLY'", "6", "14");
    open();
    QWidget* equipment = tab("Oprema && Servisi");
    ASSERT_EQ(list(equipment)->model()->rowCount(), 2);
    EXPECT_FALSE(equipment->findChild<QLabel*>("catalog_empty_hint")->isVisible());
    click_row(list(equipment), "YEARLY");  // rows are found by their second column
    press(equipment, "add_obligation_button");
    EXPECT_EQ(last("info")->text, "Obaveza 'Tehnički pregled' je dodata u vaše zadatke!");
    EXPECT_EQ(probe().current_view(), View::tasks);
    const auto tasks = db().get_tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].due_date, "2026-03-08");
    EXPECT_EQ(tasks[0].status, "OVERDUE");
    EXPECT_EQ(tasks[0].is_recurring, 1);
    EXPECT_EQ(column(find<QTreeView>("tasks_table"), 1), QStringList{"Tehnički pregled"});

    // Twice within two seconds: one task, and the success message both times.
    app().add_obligation_from_template(2);
    app().add_obligation_from_template(2);
    // One message from the button above and one from each of the two direct calls.
    EXPECT_EQ(h->script->count("info"), 3);
    // "Tehnički pregled" and a single "Servis"; without the guard against repeats there would be
    // three.
    EXPECT_EQ(db().get_tasks({.category_filter = 3}).size(), 2u);
    EXPECT_EQ(db().get_tasks().back().due_date, "2026-03-24");

    app().add_obligation_from_template(std::nullopt);
    EXPECT_EQ(last("error")->text, "Nevažeći ID template-a!");
    // An unknown id is dropped without any message, unlike a missing id, so the number of messages
    // must not change.
    const int shown = static_cast<int>(h->script->shown.size());
    app().add_obligation_from_template(99);
    EXPECT_EQ(static_cast<int>(h->script->shown.size()), shown);
}

// The catalogue's tab of one category, shown; null when there is none.
QWidget* show_category_tab(testing::AppHarness& h, const QString& category) {
    h.window->show();
    h.app->show_view(View::settings);
    auto* notebook = h.window->findChild<QTabWidget*>("settings_notebook");
    notebook->setCurrentIndex(notebook->count() - 1);
    auto* tabs = h.window->findChild<QTabWidget*>("catalog_notebook");
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) != category) continue;
        tabs->setCurrentWidget(tabs->widget(i));
        // Lets Qt handle the page switch before the caller reads or clicks the returned widget.
        QCoreApplication::processEvents();
        return tabs->widget(i);
    }
    return nullptr;
}

TEST(CatalogueLanguage, RefillAfterDeleteUsesTheFixedTexts) {
    testing::TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "en"})");
    {
        // Creating the Database sets up the tables that the INSERT needs. The inner block closes
        // both connections before the application opens the same file.
        Database db;
        sql::Connection connection("lumiro.db");
        connection.exec(
            "INSERT INTO templates (title, category_id, recurrence_rule, recurrence_interval) VALUES "
            "('a', 6, 'WEEKLY', 2), ('b', 6, NULL, 0), ('c', 6, 'DAILY', 1)");
    }
    testing::AppHarness h;
    QWidget* other = show_category_tab(h, "Ostalo");
    ASSERT_NE(other, nullptr);
    auto* list = other->findChild<QTreeView*>("template_list");
    // A template without a rule shows "N/A" in both columns, whatever its interval; here it is 0.
    EXPECT_EQ(testing::ViewTest::column(list, 2), (QStringList{"every 2", "N/A", "every 1"}));
    EXPECT_EQ(testing::ViewTest::column(list, 1), (QStringList{"WEEKLY", "N/A", "DAILY"}));

    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The question comes up during the click, so its answer has to be queued first.
    h.script->yes_no_answers = {true};
    QTest::mouseClick(other->findChild<QPushButton*>("delete_template_button"), Qt::LeftButton);
    EXPECT_EQ(h.script->last("info")->text, "Template deleted successfully!");
    // The message is in English, but the refilled interval column reads "svaki 2" where it said
    // "every 2" before: the refill does not follow the interface language in this column.
    EXPECT_EQ(testing::ViewTest::column(list, 2), (QStringList{"svaki 2", "N/A"}));
}

TEST(CatalogueLanguage, TheSummaryColumnReadsEachRuleInTheInterfaceLanguageAlsoAfterARefill) {
    testing::TempWorkdir dir;
    dir.write("app_settings.json", R"({"language": "en"})");
    {
        Database db;
        sql::Connection connection("lumiro.db");
        connection.exec(
            "INSERT INTO templates (title, category_id, recurrence_rule, recurrence_interval, "
            "recurrence_detail) "
            "VALUES ('a', 6, 'MONTHLY', 1, 'BYMONTHDAY=-1'), ('b', 6, NULL, 0, NULL), "
            "('c', 6, 'WEEKLY', 2, NULL), ('d', 6, 'MONTHLY', 1, "
            "'BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;UNTIL=20271231'), "
            "('e', 6, 'MONTHLY', 1, 'NOT A RULE'), ('f', 6, 'WEEKLY', 1, 'BYMONTHDAY=15')");
    }
    testing::AppHarness h;
    QWidget* other = show_category_tab(h, "Ostalo");
    ASSERT_NE(other, nullptr);
    auto* list = other->findChild<QTreeView*>("template_list");
    EXPECT_EQ(list->model()->headerData(4, Qt::Horizontal).toString(), "Repeats");
    // In the order of the rows a to f. BYMONTHDAY=-1 counts from the end of the month, and
    // BYSETPOS=-1 takes the last of the days Monday to Friday. The last two are a detail that
    // cannot be parsed and a day of the month on a weekly rule.
    const QStringList summaries = {"Every month on the last day",
                                   "N/A",
                                   "Every 2 weeks",
                                   "Every month on the last working day, until 31.12.2027",
                                   "(unreadable rule)",
                                   "(this day does not fit the rule and is not used)"};
    EXPECT_EQ(testing::ViewTest::column(list, 4), summaries);
    // The rule's own column keeps its code.
    EXPECT_EQ(testing::ViewTest::column(list, 1).first(), "MONTHLY");

    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    h.script->yes_no_answers = {true};
    QTest::mouseClick(other->findChild<QPushButton*>("delete_template_button"), Qt::LeftButton);
    // Only the deleted row may go. Unlike the interval column in the test above, the summaries
    // must stay in English after the refill.
    QStringList left = summaries;
    left.removeAt(1);
    EXPECT_EQ(testing::ViewTest::column(list, 4), left);
}

}  // namespace
}  // namespace lumiro
