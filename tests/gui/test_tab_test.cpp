/*
 * Clicks the demo data button on the settings view and compares the message shown with the rows
 * that reached the database. The yes/no answer is scripted before each click, and the counts are
 * read through a separate connection, so they reflect what was really stored. After a successful
 * run the view is rebuilt, so widgets are looked up again by name instead of being kept.
 */
#include <QPushButton>
#include <QTabWidget>

#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

class TestTab : public ViewTest {
protected:
    void SetUp() override {
        app().show_view(View::settings);
        auto* notebook = find<QTabWidget>("settings_notebook");
        notebook->setCurrentIndex(3);
        settle();
    }
    void press_generate() { QTest::mouseClick(find<QPushButton>("generate_demo_button"), Qt::LeftButton); }
    // Opens the database by relative path, so the working directory must be the test's own. The
    // table name is joined into the SQL text, so pass only literal names.
    std::int64_t rows(const char* table) {
        sql::Connection connection("lumiro.db");
        auto statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
        statement.step();
        return statement.get_int(0);
    }
};

TEST_F(TestTab, DecliningGeneratesNothing) {
    h->script->yes_no_answers = {false};
    press_generate();
    EXPECT_EQ(last("yes_no")->title, "Potvrda");
    EXPECT_EQ(last("yes_no")->text, "Ovo će dodati demo podatke u bazu. Nastaviti?");
    EXPECT_EQ(rows("tasks"), 0);
    EXPECT_EQ(find<QTabWidget>("settings_notebook")->currentIndex(), 3);
}

TEST_F(TestTab, GeneratingReportsTheCountsOfThisRunAndRebuildsTheView) {
    h->script->yes_no_answers = {true};
    press_generate();
    // The store starts without people, tasks or templates, so the totals equal this run's counts;
    // categories start with six rows, which are subtracted below.
    const std::int64_t people = rows("people");
    const std::int64_t tasks = rows("tasks");
    ASSERT_GT(tasks, 0);
    EXPECT_EQ(last("info")->title, "Uspeh");
    EXPECT_EQ(last("info")->text.toStdString(),
              "Demo podaci generisani:\n  People: " + std::to_string(people) +
                  "\n  Categories: " + std::to_string(rows("categories") - 6) +
                  "\n  Templates: " + std::to_string(rows("templates")) +
                  "\n  Tasks: " + std::to_string(tasks) + "\n\nOsvežite prikaz da vidite podatke.");
    // The rebuilt view is back on its first tab, so the second run has to select tab 3 again.
    EXPECT_EQ(find<QTabWidget>("settings_notebook")->currentIndex(), 0);
    EXPECT_EQ(find<QTreeView>("people_list")->model()->rowCount(), people);

    // A second run adds a second set and reports only its own rows.
    find<QTabWidget>("settings_notebook")->setCurrentIndex(3);
    settle();
    h->script->yes_no_answers = {true};
    press_generate();
    // If the first run made 40 tasks and the total is now 80, the message must say 40. The line
    // break in the pattern keeps 40 from matching 400.
    EXPECT_TRUE(last("info")->text.contains(QStringLiteral("  Tasks: %1\n").arg(rows("tasks") - tasks)));
}

TEST_F(TestTab, AFailureIsReportedWithTheFixedText) {
    sql::Connection connection("lumiro.db");
    // The trigger aborts the first insert into people, and its text must reappear after the fixed
    // heading.
    connection.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON people BEGIN SELECT RAISE(ABORT, 'no people'); END");
    h->script->yes_no_answers = {true};
    press_generate();
    EXPECT_EQ(last("error")->title, "Greška");
    EXPECT_EQ(last("error")->text, "Greška pri generisanju demo podataka:\nno people");
    EXPECT_EQ(rows("people"), 0);
}

}  // namespace
}  // namespace lumiro
