#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

#include "core/texts/localization.h"
#include "gui/calendar/calendar_view.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using testing::ViewTest;

class Search : public ViewTest {
protected:
    void SetUp() override {
        db().add_task({.title = "Porez na imovinu", .due_date = "2026-03-20"});
        const auto done = db().add_task({.title = "Porez plaćen", .due_date = "2026-03-05"});
        db().update_task(done, {{"status", "DONE"}});
        db().add_task({.title = "Servis kotla", .due_date = "2026-03-11"});
    }
    QLineEdit* entry() { return probe().search_entry(); }
    // Replaces the entry's text, keystroke by keystroke where the test
    // library can type the characters.
    void type(const QString& text) {
        entry()->clear();
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(entry(), text);
        } else {
            entry()->insert(text);
        }
        search_done();
    }
    QTreeView* tasks_table() { return find<QTreeView>("tasks_table"); }
    QTreeView* focus_table() { return find<QTreeView>("focus_table"); }
};

TEST_F(Search, TasksViewShowsMatchesOfAnyStatusPastItsFilters) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    auto* status = find<QComboBox>("status_filter_box");
    status->setCurrentIndex(status->findText("Otvoreni"));
    emit status->activated(status->currentIndex());
    EXPECT_EQ(tasks_table()->model()->rowCount(), 2);

    type("p");
    EXPECT_EQ(tasks_table()->model()->rowCount(), 0);
    QTest::keyClicks(entry(), "o");
    search_done();
    EXPECT_EQ(column(tasks_table(), 1), (QStringList{"Porez plaćen", "Porez na imovinu"}));
    type("  kotl  ");
    EXPECT_EQ(column(tasks_table(), 1), QStringList{"Servis kotla"});
    // The placeholder text itself, and an emptied entry, mean no search.
    type(QString::fromUtf8("Pretraži zadatke, osobe, tagove..."));
    EXPECT_EQ(tasks_table()->model()->rowCount(), 2);
    type("kotl");
    entry()->clear();
    search_done();
    EXPECT_EQ(tasks_table()->model()->rowCount(), 2);
}

TEST_F(Search, KeystrokesOnlyWaitForAPauseAndTheLastQueryIsShown) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    entry()->clear();
    QTest::keyClicks(entry(), "porez");
    // Nothing is read while typing goes on.
    EXPECT_TRUE(probe().search_pending());
    EXPECT_EQ(tasks_table()->model()->rowCount(), 3);
    entry()->setText("kotl");
    search_done();
    EXPECT_EQ(column(tasks_table(), 1), QStringList{"Servis kotla"});
    // Leaving the view drops a search under way.
    entry()->setText("porez");
    app().show_view(View::calendar);
    search_done();
    EXPECT_EQ(probe().current_view(), View::calendar);
    EXPECT_NE(probe().calendar_view(), nullptr);
    EXPECT_TRUE(h->script->shown.empty());
}

TEST_F(Search, DashboardKeepsItsListForShortQueriesAndFilterChanges) {
    app().show_view(View::dashboard);
    const QStringList ordinary = column(focus_table(), 1);
    EXPECT_EQ(ordinary, (QStringList{"Servis kotla", "Porez na imovinu"}));
    type("p");
    EXPECT_EQ(column(focus_table(), 1), ordinary);
    type("porez");
    EXPECT_EQ(column(focus_table(), 1), (QStringList{"Porez plaćen", "Porez na imovinu"}));
    probe().filter_box()->setCurrentIndex(1);
    emit probe().filter_box()->activated(1);
    EXPECT_EQ(column(focus_table(), 1), ordinary);
}

TEST_F(Search, TheHintFitsTheBoxInEveryLanguage) {
    // The box is sized for thirty digits; a longer hint would be cut off.
    const QFontMetrics metrics(entry()->font());
    const int room = metrics.horizontalAdvance(QString(30, QLatin1Char('0')));
    for (std::string_view code : Localization::kLanguages) {
        const QString hint = QString::fromStdString(Localization(std::string(code)).t("search_placeholder"));
        EXPECT_LE(metrics.horizontalAdvance(hint), room) << code << ": " << hint.toStdString();
    }
}

// The box and the view shown agree on every view: the query filters each view
// that can search, and where one cannot the box says so and keeps the query
// for the way back.
TEST_F(Search, TheBoxAndTheViewShownAgreeOnEveryView) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    type("kotl");
    ASSERT_EQ(column(tasks_table(), 1), QStringList{"Servis kotla"});
    const struct {
        View view;
        const char* list;  // none where the view cannot search
    } cases[] = {
        {View::dashboard, "focus_table"}, {View::calendar, nullptr},    {View::tasks, "tasks_table"},
        {View::settings, nullptr},        {View::tasks, "tasks_table"}, {View::dashboard, "focus_table"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(view_name(item.view)));
        probe().switch_view_by_key(item.view);
        search_done();
        EXPECT_EQ(entry()->isEnabled(), item.list != nullptr);
        if (!item.list) {
            EXPECT_EQ(entry()->text(), "");
            EXPECT_EQ(entry()->placeholderText(), "Pretraga se ovde ne koristi");
            continue;
        }
        EXPECT_EQ(entry()->text(), "kotl");
        EXPECT_EQ(column(find<QTreeView>(item.list), 1), QStringList{"Servis kotla"});
    }
    // A change in the store redraws the dashboard with the search, not without it.
    db().add_task({.title = "Kotlarnica", .due_date = "2026-03-12"});
    search_done();
    EXPECT_EQ(column(focus_table(), 1), (QStringList{"Servis kotla", "Kotlarnica"}));

    // No query held: back from the calendar the box shows its hint and the view everything.
    entry()->clear();
    search_done();
    app().show_view(View::calendar);
    app().show_view(View::tasks);
    search_done();
    EXPECT_TRUE(entry()->isEnabled());
    EXPECT_EQ(entry()->text(), "Pretraži zadatke, osobe, tagove...");
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 4);
    EXPECT_TRUE(h->script->shown.empty());
}

}  // namespace
}  // namespace lumiro
