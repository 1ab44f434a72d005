// A part of the window whose data cannot be read shows the failure in its own
// place, without a message box, and everything else keeps working: above all
// the backup tab, from which the data can be restored.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "gui/common/error_panel.h"
#include "support/app_harness.h"
#include "support/damaged_database.h"
#include "support/occurrences.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
namespace fs = std::filesystem;
using testing::AppHarness;
using testing::occurrences;
using testing::PromptScript;
using testing::TempWorkdir;

// The fixed part of the log line written for a failed read. Tests count its occurrences to check
// that one failure is logged once, and append the panel's message to match the line through to its
// end.
constexpr const char* kLogged = "| ERROR | A view could not read its data: ";

// The path is relative, so it depends on the test's working directory, and iterating throws if the
// folder does not exist. Call it only after a backup has been made. The set keeps names sorted,
// which makes begin() the first by name.
std::set<std::string> backup_files() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("backups"))
        names.insert(entry.path().filename().string());
    return names;
}

// Members are destroyed in reverse order, so the application in h goes before the directory it
// works in.
class UnreadableData : public ::testing::Test {
protected:
    TempWorkdir dir;
    std::unique_ptr<AppHarness> h;

    // A person, some tasks, and templates of the first category filling
    // pages of their own, so that damage to one table leaves the others
    // readable.
    void SetUp() override {
        // The tests look for English captions and messages, so the language is fixed before the
        // application first starts.
        dir.write("app_settings.json", R"({"language": "en"})");
        Database store(std::string("lumiro.db"));
        store.add_person("Ana", std::string("bills"));
        const std::int64_t category = store.get_categories().front().id;
        auto connection = store.get_connection();
        sql::Transaction transaction(connection);
        auto add_template =
            connection.prepare("INSERT INTO templates (title, description, category_id) VALUES (?, ?, ?)");
        // Forty descriptions of 200 characters come to 8000 bytes, more than one page at SQLite's
        // default page size of 4096 bytes.
        for (int i = 0; i < 40; ++i) {
            add_template.bind(1, "Template " + std::to_string(i))
                .bind(2, std::string(200, 't'))
                .bind(3, category);
            add_template.run();
            // SQLite does not accept new bindings on a statement that has been run and not reset,
            // so each round resets it for the next.
            add_template.reset();
        }
        auto add_task = connection.prepare("INSERT INTO tasks (title, due_date) VALUES (?, date('now'))");
        for (int i = 0; i < 30; ++i) {
            add_task.bind(1, "Task " + std::to_string(i));
            add_task.run();
            add_task.reset();
        }
        transaction.commit();
    }

    // Called by each test instead of by SetUp, so that a test can damage the database before or
    // after the start. The callback receives the script early, for questions asked while the
    // application is starting.
    void start(const std::function<void(PromptScript&)>& prepare = nullptr) {
        h = std::make_unique<AppHarness>(prepare);
        h->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h->window));
    }

    template <typename Widget>
    Widget* find(const char* name) {
        // Hidden widgets are found too, so a result that is not null does not mean the user can
        // see it. Tests that care ask isVisible() as well.
        return h->window->findChild<Widget*>(QLatin1String(name));
    }
    void press(const char* name) {
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void open(View view) {
        QTest::mouseClick(h->probe().nav_buttons().at(view), Qt::LeftButton);
        // A view built into the shown window appears once the queued show is delivered.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QTabWidget* notebook() { return find<QTabWidget>("settings_notebook"); }
    void select_tab(const QString& caption) {
        QTabBar* bar = notebook()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) != caption) continue;
            // Clicks the middle of the tab, as a user would, instead of setting the current index.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            return;
        }
        // Records a failure without ending the test, so the checks that follow still report what
        // the notebook shows.
        ADD_FAILURE() << "no tab " << caption.toStdString();
    }
    // The panel standing in for a part of the shown view, once it shows.
    ErrorPanel* visible_panel() {
        // Stays null if no panel becomes visible before the wait runs out, so callers assert on
        // the result. The panels are searched again on each try, because one may be created while
        // waiting.
        ErrorPanel* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (auto* panel : h->probe().content_frame()->findChildren<ErrorPanel*>()) {
                if (panel->isVisible()) found = panel;
            }
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(UnreadableData, ADamagedCatalogueStaysInItsTabAndTheBackupTabRestoresIt) {
    {
        Database store(std::string("lumiro.db"));
        // Made while the database is still intact. The end of the test restores from this copy.
        store.create_backup();
    }
    // Only one backup exists at this point, so the first name is the good one. It is remembered
    // because another copy joins it later.
    const std::string good = "backups/" + *backup_files().begin();
    testing::damage_table_page("lumiro.db", "templates");
    // The application asks one question while starting on the damaged file. The answer No has to
    // be in place beforehand, and the test then goes on with the damage still there.
    start([](PromptScript& script) { script.yes_no_answers.push_back(false); });
    ASSERT_EQ(h->script->count("yes_no"), 1);
    // Forgets the question from the start, so the counts below cover only what happens from here
    // on.
    h->script->shown.clear();

    open(View::settings);
    EXPECT_TRUE(h->script->shown.empty()) << h->script->shown.front().text.toStdString();
    ASSERT_NE(notebook(), nullptr);
    ASSERT_EQ(notebook()->count(), 7);
    // Nothing of the catalogue's half-built page is left lying over the tabs.
    EXPECT_EQ(find<QWidget>("catalog_tab"), nullptr);
    // Index 6 is the last of the seven tabs. The panel itself is the page there, under the caption
    // the catalogue normally has.
    auto* panel = qobject_cast<ErrorPanel*>(notebook()->widget(6));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(notebook()->tabText(6), "Obligations Catalog");
    EXPECT_TRUE(panel->message().contains("database disk image is malformed"))
        << panel->message().toStdString();
    EXPECT_EQ(panel->findChild<QLabel*>("error_panel_title")->text(), "⚠ This part could not be read");
    EXPECT_TRUE(panel->findChild<QLabel*>("error_panel_hint")
                    ->text()
                    .contains("Settings ▸ Backup and Data Exchange"));
    const std::string log = dir.read("logs/app.log");
    // Matching the message and the line break as well ties the single log entry to the text the
    // panel displays.
    EXPECT_EQ(occurrences(log, kLogged + panel->message().toStdString() + "\n"), 1u) << log;

    // The other tabs read as usual.
    EXPECT_EQ(find<QTreeView>("people_list")->model()->index(0, 0).data().toString(), "Ana");
    EXPECT_NE(find<QWidget>("language_tab"), nullptr);
    EXPECT_NE(find<QWidget>("test_tab"), nullptr);

    select_tab("Backup and Data Exchange");
    ASSERT_EQ(notebook()->currentWidget()->objectName(), "backup_tab");
    ASSERT_TRUE(find<QPushButton>("create_backup_button")->isVisible());
    // The copy of a damaged database is kept under a name of its own, with
    // the good backup offered again.
    const auto before = backup_files();
    // Copying a damaged database raises a question, and No is the answer that goes on without
    // restoring.
    h->script->yes_no_answers.push_back(false);
    press("create_backup_button");
    EXPECT_EQ(h->script->count("yes_no"), 1);
    // One more file than before shows that the copy was kept even though the offer was declined,
    // and that it did not replace the good backup.
    EXPECT_EQ(backup_files().size(), before.size() + 1);

    // Set before the restore begins, because its confirmation is asked along the way.
    h->script->yes_no_answers.push_back(true);
    press("restore_backup_button");
    // The good backup is among those the restore lists.
    auto* listed = find<QTreeWidget>("restore_list");
    ASSERT_NE(listed, nullptr);
    QTreeWidgetItem* chosen = nullptr;
    for (int i = 0; i < listed->topLevelItemCount(); ++i) {
        // Each row carries its backup's path as user data. Choosing by path instead of position
        // keeps the test from picking the copy of the damaged database made just above.
        if (listed->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::fromStdString(good))
            chosen = listed->topLevelItem(i);
    }
    ASSERT_NE(chosen, nullptr) << good << " among " << listed->topLevelItemCount();
    listed->setCurrentItem(chosen);
    press("restore_button");
    EXPECT_EQ(h->script->last("info")->text, "Backup restored successfully!");
    EXPECT_EQ(h->script->count("error"), 0);
    // The rebuilt settings read the catalogue again.
    ASSERT_NE(notebook(), nullptr);
    EXPECT_EQ(qobject_cast<ErrorPanel*>(notebook()->widget(4)), nullptr);
    EXPECT_NE(find<QTreeView>("template_list"), nullptr);
}

TEST_F(UnreadableData, UnreadableTasksShowInTheViewAloneAndTheRestOfTheWindowWorks) {
    start();
    // Damaged only after the start, so the application opens on readable data and the failure
    // first shows when a view reads its tasks.
    testing::damage_table_page("lumiro.db", "tasks");
    // What each view must not show once its tasks cannot be read.
    const struct {
        View view;
        const char* part;
    } cases[] = {
        {View::dashboard, "focus_table"}, {View::tasks, "tasks_table"}, {View::calendar, "calendar_grid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(view_name(c.view)));
        open(c.view);
        ErrorPanel* panel = visible_panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->message().contains("database disk image is malformed"))
            << panel->message().toStdString();
        const auto* part = find<QWidget>(c.part);
        // Both outcomes are accepted: a view that failed while being built may not have the widget
        // at all, and one built earlier may have hidden it.
        EXPECT_TRUE(part == nullptr || !part->isVisible());

        // Visited after each failing view, to show that the unreadable tasks do not spread to the
        // settings and that the backup button can still be reached.
        open(View::settings);
        ASSERT_NE(notebook(), nullptr);
        EXPECT_EQ(notebook()->count(), 7);
        for (int i = 0; i < notebook()->count(); ++i) {
            EXPECT_EQ(qobject_cast<ErrorPanel*>(notebook()->widget(i)), nullptr) << i;
        }
        EXPECT_NE(find<QPushButton>("create_backup_button"), nullptr);
        EXPECT_EQ(find<QTreeView>("people_list")->model()->rowCount(), 1);
    }
    EXPECT_TRUE(h->script->shown.empty()) << h->script->shown.front().text.toStdString();
    // Three views failed once each, which makes three entries. The visits to the settings in
    // between must add none.
    EXPECT_EQ(occurrences(dir.read("logs/app.log"), kLogged), 3u);
}

TEST_F(UnreadableData, AListThatReadsAgainTakesItsPlaceBack) {
    start();
    // Each case names a view, the widget that should come back, and the action that makes the view
    // read its data once more.
    const struct {
        View view;
        const char* part;
        std::function<void()> read_again;
    } cases[] = {
        {View::tasks, "tasks_table", [this] { h->app->refresh_tasks_table(); }},
        // The month buttons stay beside the failure.
        {View::calendar, "calendar_grid", [this] { press("next_month_button"); }},
    };
    // A separate connection takes the table away and brings it back while the application keeps
    // running on the same file.
    sql::Connection store("lumiro.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(view_name(c.view)));
        // Renamed before the view is opened, so its read fails. The rows survive under the other
        // name and can be put back.
        store.exec("ALTER TABLE tasks RENAME TO tasks_away");
        open(c.view);
        ErrorPanel* panel = visible_panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->message().contains("no such table: tasks")) << panel->message().toStdString();
        // Unlike after a damaged page, the widget has to exist here and only be hidden, since it
        // is expected to return.
        EXPECT_FALSE(find<QWidget>(c.part)->isVisible());

        // The table must have its name back before the second read, otherwise that read would fail
        // as well.
        store.exec("ALTER TABLE tasks_away RENAME TO tasks");
        c.read_again();
        EXPECT_TRUE(find<QWidget>(c.part)->isVisible());
        // The panel is checked through the pointer found earlier, so it has to be hidden and not
        // deleted when the list takes its place back.
        EXPECT_FALSE(panel->isVisible());
    }
    EXPECT_TRUE(h->script->shown.empty()) << h->script->shown.front().text.toStdString();
}

}  // namespace
}  // namespace lumiro
