// Another process holds the database's write lock.
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <thread>

#include "core/store/database.h"
#include "fault/fault_support.h"
#include "support/joined_rows.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {
using namespace std::chrono;
using testing::ChildProcess;
using testing::fault_helper;
using testing::TempWorkdir;
using testing::texts;

// Starts a process that holds the write lock with an uncommitted row of its
// own; without a time it lets go when told.
std::unique_ptr<ChildProcess> hold_lock(const std::string& folder, std::optional<int> milliseconds = {}) {
    std::vector<std::string> arguments = {"hold", "lumiro.db"};
    if (milliseconds) arguments.push_back(std::to_string(*milliseconds));
    auto holder = std::make_unique<ChildProcess>(fault_helper(arguments), folder);
    // The child prints this line once it holds the lock, so reading it blocks until then. A caller
    // that went on sooner could get its write in first.
    EXPECT_EQ(holder->read_line(), "locked");
    return holder;
}

// Tells a holder started without a time to release, then waits for its answer and its exit. On
// return the process is gone, so a write that follows cannot meet its lock.
void let_go(ChildProcess& holder) {
    holder.write_line("go");
    EXPECT_EQ(holder.read_line(), "released");
    EXPECT_EQ(holder.wait(), 0);
}

// Every table with its rows, to see that nothing changed.
std::vector<std::string> contents(const std::string& path) {
    // Reads through a connection of its own, apart from the store under test. Ordering by rowid
    // fixes the sequence, so two snapshots can be compared as plain vectors.
    sql::Connection connection(path);
    std::vector<std::string> rows;
    for (const char* table : {"people", "categories", "templates", "tasks", "task_history"}) {
        for (auto& row : testing::joined_rows(
                 connection, std::string("SELECT * FROM ") + table + " ORDER BY rowid", table))
            rows.push_back(std::move(row));
    }
    return rows;
}

// The folder is declared before the store, so it exists when the store is constructed and goes
// after the store has closed.
class OtherProcessLock : public ::testing::Test {
protected:
    TempWorkdir dir;
    Database db;
    // Pauses, in seconds, that the retry_sleep hook was asked for; cleared before each case that
    // checks them.
    std::vector<double> waits;
};

// Runs one write through _execute_with_retry against a holder that lets go at different moments.
// The recorded pauses tell which path was taken: none means the engine's own busy wait was enough,
// {0.1, 0.2} means two attempts failed and a third was made.
TEST_F(OtherProcessLock, RetryHelperWaitsThenSucceedsOrGivesUp) {
    enum class Release { during_second_wait, never, within_busy_wait };
    struct Case {
        const char* label;
        int busy_timeout_ms;
        Release release;
        std::vector<double> waits;
        bool succeeds;
    };
    // With a 50 ms busy timeout, giving up takes three attempts and two pauses, about 3 * 50 + 100
    // + 200 = 450 ms. In the last case the holder lets go after 200 ms, well inside the 5000 ms
    // the first attempt may wait, so no pause is expected.
    const Case cases[] = {
        {"released during the second pause", 50, Release::during_second_wait, {0.1, 0.2}, true},
        {"held longer than the busy wait of every attempt", 50, Release::never, {0.1, 0.2}, false},
        {"released within the busy wait", 5000, Release::within_busy_wait, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        waits.clear();
        auto holder =
            hold_lock(dir.path(), c.release == Release::within_busy_wait ? std::optional(200) : std::nullopt);
        db.busy_timeout_ms = c.busy_timeout_ms;
        // The pause is recorded first, so a size of 2 means the second pause. let_go returns after
        // the holder has exited, so the third attempt finds the lock free. The lambda refers to
        // locals of this pass and is replaced in the next one before the store is used again.
        db.retry_sleep = [&](duration<double> pause) {
            waits.push_back(pause.count());
            std::this_thread::sleep_for(pause);
            if (c.release == Release::during_second_wait && waits.size() == 2) let_go(*holder);
        };
        int calls = 0;
        std::string failure;
        try {
            db._execute_with_retry([&](sql::Connection& connection) {
                ++calls;
                connection.exec("INSERT INTO people (name) VALUES ('written by the store')");
            });
        } catch (const OperationalError& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure.empty(), c.succeeds) << failure;
        if (!c.succeeds) {
            EXPECT_NE(failure.find("locked"), std::string::npos) << failure;
        }
        // One call even when two attempts failed, and none after giving up: the lock has to be
        // obtained before the callback runs.
        EXPECT_EQ(calls, c.succeeds ? 1 : 0);
        EXPECT_EQ(waits, c.waits);
        // This holder must be gone before the DELETE below, which would otherwise meet its lock.
        if (c.release == Release::never) let_go(*holder);
        if (c.release == Release::within_busy_wait) {
            EXPECT_EQ(holder->read_line(), "released");
            EXPECT_EQ(holder->wait(), 0);
        }
        // The holder's row never arrives; the store's only when its write succeeded.
        EXPECT_EQ(texts("lumiro.db", "SELECT name FROM people"),
                  c.succeeds ? std::vector<std::string>{"written by the store"} : std::vector<std::string>{});
        // Empties the table so that the next case can expect exactly the store's row or none.
        db.get_connection().exec("DELETE FROM people");
    }
}

// One holder keeps the lock while the writes run one after another. The retried flag says whether
// two pauses are expected or a failure after a single busy wait.
TEST_F(OtherProcessLock, EveryWriteReportsTheLockAndChangesNothing) {
    const auto person = db.add_person("Ana");
    const auto task = db.add_task(
        {.title = "PDV", .due_date = "2026-01-05", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    const auto category = db.add_category("Prazna");
    // The operations below name this template by the literal id 1, so it has to be the first row
    // of its table.
    db.get_connection().exec(
        "INSERT INTO templates (title, category_id, default_days_before_reminder) VALUES ('Porez', 1, 3)");
    const auto before = contents("lumiro.db");

    struct Operation {
        const char* label;
        bool retried;
        std::function<void()> run;
    };
    // delete_task and delete_category report failure as a pair. Throwing its message lets one
    // catch block check them like the rest.
    const auto failed_pair = [](const std::pair<bool, std::string>& result) {
        if (result.first) return;
        throw OperationalError(result.second);
    };
    const std::vector<Operation> operations = {
        {"add_task", false, [&] { db.add_task({.title = "novi"}); }},
        {"update_task", true,
         [&] {
             db.update_task(task, {{"title", "promenjen"}});
         }},
        {"complete_task", true, [&] { db.complete_task(task); }},
        {"delete_task", true, [&] { failed_pair(db.delete_task(task)); }},
        {"add_person", false, [&] { db.add_person("Marko"); }},
        {"delete_person", false, [&] { db.delete_person(person); }},
        {"add_category", false, [&] { db.add_category("Nova"); }},
        {"update_category", true, [&] { db.update_category(category, "Preimenovana"); }},
        {"delete_category", true, [&] { failed_pair(db.delete_category(category)); }},
        {"create_task_from_template", false, [&] { db.create_task_from_template(1); }},
        {"update_template", true,
         [&] {
             db.update_template(1, {{"title", "Novi porez"}});
         }},
        {"delete_template", false, [&] { db.delete_template(1); }},
        {"update_overdue_status", false, [&] { db.update_overdue_status(); }},
    };

    auto holder = hold_lock(dir.path());
    // Six retried operations with three attempts and seven with one make 25 busy waits, about 1.25
    // s at 50 ms. The hook below records the pauses without sleeping, so they add nothing.
    db.busy_timeout_ms = 50;
    db.retry_sleep = [&](duration<double> pause) { waits.push_back(pause.count()); };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.label);
        waits.clear();
        try {
            operation.run();
            ADD_FAILURE() << "no failure";
        } catch (const Error& failure) {
            EXPECT_NE(std::string(failure.what()).find("database is locked"), std::string::npos)
                << failure.what();
        }
        const std::vector<double> expected_waits =
            operation.retried ? std::vector<double>{0.1, 0.2} : std::vector<double>{};
        EXPECT_EQ(waits, expected_waits);
    }
    let_go(*holder);
    EXPECT_EQ(contents("lumiro.db"), before);
    // Once the other process let go, the same writes go through.
    db.update_task(task, {{"title", "promenjen"}});
    EXPECT_EQ(db.get_task(task)->title, "promenjen");
}

class LockedWindow : public testing::ViewTest {
protected:
    // The click is delivered synchronously, so a box shown by the button's slot is already
    // recorded on return.
    void press(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
};

TEST_F(LockedWindow, ActionsShowTheLockInAnErrorBoxAndTheWindowGoesOn) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    db().busy_timeout_ms = 100;
    db().retry_sleep = [](duration<double>) {};

    // open brings the view to the point just before the write, act makes the write, and stored
    // reads the column it changes. open runs twice per action, because the check in between moves
    // to the dashboard.
    struct Action {
        const char* label;
        std::function<void()> open;
        std::function<void()> act;
        std::function<std::vector<std::string>()> stored;
        std::vector<std::string> after_success;
    };
    const std::vector<Action> actions = {
        {"status button of the tasks view (a retried write)",
         [&] {
             app().show_view(View::tasks);
             // The table may fill after show_view has returned, so the row is awaited before it is
             // clicked.
             QTRY_COMPARE(find<QTreeView>("tasks_table")->model()->rowCount(), 1);
             click_row(find<QTreeView>("tasks_table"), "Porez");
         },
         [&] { press("status_done_button"); },
         [&] { return texts("lumiro.db", "SELECT status FROM tasks"); },
         {"DONE"}},
        {"add person of the settings view (a single attempt)",
         [&] {
             app().show_view(View::settings);
             find<QLineEdit>("person_name_entry")->setText("Ana");
         },
         [&] { press("add_person_button"); },
         [&] { return texts("lumiro.db", "SELECT name FROM people"); },
         {"Ana"}},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.label);
        action.open();
        const auto before = action.stored();
        h->script->shown.clear();
        {
            auto holder = hold_lock(dir.path());
            action.act();
            // One box is expected, even for the action whose write is attempted several times.
            ASSERT_EQ(h->script->shown.size(), 1u);
            EXPECT_EQ(h->script->shown[0].kind, "error");
            EXPECT_EQ(h->script->shown[0].title, "Greška");
            EXPECT_TRUE(h->script->shown[0].text.contains("database is locked"))
                << h->script->shown[0].text.toStdString();
            EXPECT_EQ(action.stored(), before);
            // Reading goes on while the other process holds the lock.
            app().show_view(View::dashboard);
            EXPECT_TRUE(find<QTreeView>("focus_table"));
            let_go(*holder);
        }
        h->script->shown.clear();
        action.open();
        action.act();
        ASSERT_EQ(h->script->shown.size(), 1u);
        EXPECT_EQ(h->script->shown[0].kind, "info");
        // For the person this also shows that the refused attempt left nothing behind: one Ana,
        // not two.
        EXPECT_EQ(action.stored(), action.after_success);
    }
}

}  // namespace
}  // namespace lumiro
