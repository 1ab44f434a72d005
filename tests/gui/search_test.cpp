#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/texts/localization.h"
#include "gui/calendar/calendar_view.h"
#include "gui/common/background_read.h"
#include "gui/frame/search_bar.h"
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

// The bar on its own: each text is reported once typing pauses, trimmed and
// with the date filter chosen; an empty box or the hint is a clearing, and a
// greyed-out box reports nothing at all.
TEST(SearchBarAlone, ReportsEachQueryOnceAfterThePause) {
    const Localization loc("sr");
    QWidget holder;
    SearchBar bar(loc, &holder);
    QSignalSpy queries(&bar, &SearchBar::query_changed);
    QSignalSpy clearings(&bar, &SearchBar::query_cleared);
    const QString hint = QString::fromStdString(loc.t("search_placeholder"));
    const struct {
        QString typed;
        const char* date_key;
        bool searchable;
        QString reported;  // empty for none
        int cleared;
        std::optional<std::string_view> date;
    } cases[] = {
        {"porez", "filter_all", true, "porez", 0, std::nullopt},
        {"  kotl  ", "filter_today", true, "kotl", 0, FILTER_DATE_TODAY},
        {"", "filter_all", true, "", 1, std::nullopt},
        {hint, "filter_all", true, "", 1, std::nullopt},
        {"struja", "filter_all", false, "", 0, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.typed.toStdString());
        queries.clear();
        clearings.clear();
        bar.set_searchable(true);
        bar.entry()->setText("x");
        QTRY_VERIFY(!bar.pause_running());
        queries.clear();
        bar.choose_date(item.date_key);
        bar.set_searchable(item.searchable);
        bar.entry()->setText(item.typed);
        QTRY_VERIFY(!bar.pause_running());
        EXPECT_EQ(clearings.count(), item.cleared);
        if (item.reported.isEmpty()) {
            EXPECT_EQ(queries.count(), 0);
            continue;
        }
        ASSERT_EQ(queries.count(), 1);
        EXPECT_EQ(queries.at(0).at(0).toString(), item.reported);
        const auto date = queries.at(0).at(1).value<std::optional<std::string>>();
        EXPECT_EQ(date, item.date ? std::optional<std::string>(*item.date) : std::nullopt);
    }
}

// A read overtaken by a newer one, or cancelled, has its flag raised; what
// it gives back then, a result or the error it stopped with, is never
// handed on, and only the newest read's result is.
TEST(BackgroundReadAlone, AnOvertakenReadIsStoppedAndNeverShown) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        bool by_cancel;         // else by a newer read
        bool stops_with_error;  // else it finishes with a late result
    } cases[] = {
        {"newer read, error", false, true},
        {"newer read, late result", false, false},
        {"cancel, error", true, true},
        {"cancel, late result", true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        BackgroundRead reads;
        std::vector<std::string> shown;
        int failures = 0;
        std::atomic<bool> started = false;
        std::atomic<bool> was_stopped = false;
        const auto show = [&](std::string text) { shown.push_back(std::move(text)); };
        const auto fail = [&](const std::exception&) { ++failures; };
        reads.start<std::string>(
            [&, stops_with_error = item.stops_with_error](const std::atomic<bool>& stopped) {
                started = true;
                for (int waited = 0; !stopped && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
                was_stopped = stopped.load();
                if (stops_with_error) throw std::runtime_error("interrupted");
                return std::string("stale");
            },
            show, fail);
        QTRY_VERIFY(started);
        if (item.by_cancel) {
            reads.cancel();
        } else {
            reads.start<std::string>([](const std::atomic<bool>&) { return std::string("newest"); }, show,
                                     fail);
            QTRY_COMPARE(shown.size(), 1U);
        }
        EXPECT_TRUE(reads.idle());
        reads.wait();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, item.by_cancel ? std::vector<std::string>{} : std::vector<std::string>{"newest"});
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(was_stopped);
    }
}

TEST_F(Search, TasksViewShowsMatchesOfAnyStatusPastItsFilters) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    auto* status = find<QComboBox>("status_filter_box");
    status->setCurrentIndex(status->findText("Otvoreni"));
    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends it itself.
    emit status->activated(status->currentIndex());
    EXPECT_EQ(tasks_table()->model()->rowCount(), 2);

    // A single letter is too short to search for: the table goes empty, although "Porez" has a p.
    // The next key makes it "po", which finds two tasks.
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

TEST_F(Search, KeysOfOneEventLoopTurnAreOneQueryAndTheLastQueryIsShown) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    entry()->clear();
    QTest::keyClicks(entry(), "porez");
    // Keys that come in one turn of the event loop are read once, after it.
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

// Each key starts a read and the next one stops it: while keys come faster
// than reads, the model only ever changes to whole, consistent lists, and
// the last query's are the ones left shown.
TEST_F(Search, EveryKeyReadsAndTheNewestQueryIsShown) {
    app().show_view(View::tasks);
    QTRY_COMPARE(tasks_table()->model()->rowCount(), 3);
    QAbstractItemModelTester tester(tasks_table()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    entry()->clear();
    for (const QChar key : QStringLiteral("porez na")) {
        QTest::keyClick(entry(), key.toLatin1());
        // Some keys find the read before them done, others still running.
        if (key == QLatin1Char('r')) search_done();
    }
    search_done();
    EXPECT_EQ(column(tasks_table(), 1), QStringList{"Porez na imovinu"});
    for (const QString& query : {QStringLiteral("porez"), QStringLiteral("kotl"), QStringLiteral("xyz")}) {
        entry()->setText(query);
        QCoreApplication::processEvents();
    }
    entry()->setText("kotl");
    search_done();
    EXPECT_EQ(column(tasks_table(), 1), QStringList{"Servis kotla"});
    EXPECT_TRUE(h->script->shown.empty());
}

// Past the first page the tasks view reads its rows by the ids of the one
// scan, and the dashboard shows the first ten, both in the store's order.
TEST_F(Search, ManyMatchesListInTheStoresOrderOnEitherView) {
    for (int i = 0; i < 300; ++i) {
        db().add_task({.title = "Kirija " + std::to_string(i),
                       .due_date = "2026-0" + std::to_string(4 + i % 5) + "-1" + std::to_string(i % 10)});
    }
    QStringList wanted;
    for (const TaskRow& row : db().search_task_rows("Kirija")) wanted << QString::fromStdString(row.title);
    ASSERT_EQ(wanted.size(), 300);
    const struct {
        View view;
        const char* list;
        qsizetype rows;
    } cases[] = {{View::tasks, "tasks_table", 300}, {View::dashboard, "focus_table", 10}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.list);
        app().show_view(item.view);
        search_done();
        type("Kirija");
        EXPECT_EQ(column(find<QTreeView>(item.list), 1), wanted.first(item.rows));
    }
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
        // Builds a catalogue for each language on its own, so the running window keeps its
        // language.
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
