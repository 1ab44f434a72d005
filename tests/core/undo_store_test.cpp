/*
 * Store actions are recorded as changesets, then undone and redone while dumps of all tables are
 * compared around every step. The fixture fills a small store whose rows refer to one another, so
 * one action often touches several tables. Tests that loop over cases mostly undo each case to
 * return to the common start, while the conflict test lets its cases build on one another. Writes
 * meant to come from outside go through plain SQL, a separate connection or a call made after the
 * recording ended, so no changeset knows of them. An undo or redo that meets such a write must
 * either succeed completely or leave the data as it was.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/joined_rows.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

// A store with a little of everything, each row referred to from elsewhere:
// a person and a category on tasks and a template, tasks with history.
class UndoStore : public StoreTest {
protected:
    // The order follows the references: people and categories come first because tasks and the
    // template store their ids. The spare person is referred to by nothing, so cases can switch a
    // reference to it.
    void SetUp() override {
        person = db.add_person("Ana", "komšinica");
        spare_person = db.add_person("Marko");
        category = db.add_category("Kuća", "#123456");
        loose_category = db.add_category("Razno");
        task = db.add_task({.title = "Porez",
                            .due_date = "2026-04-15",
                            .category_id = category,
                            .person_id = person,
                            .description = "godišnji"});
        loose_task =
            db.add_task({.title = "Polica", .due_date = "2026-05-01", .category_id = loose_category});
        // Completing or skipping this task goes through the recurrence rule, which a plain task
        // would not exercise.
        recurring = db.add_task({.title = "Kirija",
                                 .due_date = "2026-03-20",
                                 .category_id = category,
                                 .is_recurring = true,
                                 .recurrence_rule = "MONTHLY"});
        template_id = db.add_template({.title = "Servis kotla",
                                       .category_id = category,
                                       .description = "jesen",
                                       .recurrence_rule = "YEARLY",
                                       .default_days_before_reminder = 5,
                                       .person_id = person});
        // Rows made a while ago, so that a change that rewrites a time cannot
        // write back the same text by chance.
        exec("UPDATE tasks SET created_at = '2025-01-02 03:04:05', updated_at = '2025-01-03 03:04:05'");
        // History rows get an old time for the same reason as the tasks above.
        exec("UPDATE task_history SET timestamp = '2025-01-02 03:04:05'");
        // Past due but still open, as a file left from yesterday holds it, for the overdue refresh.
        exec("UPDATE tasks SET due_date = '2026-03-01', status = 'OPEN' WHERE id = " +
             std::to_string(loose_task));
    }

    // Every row of every table, with all its columns, the key first.
    // sqlite_sequence stays out: an undone add keeps its number used.
    std::vector<std::string> dump() {
        auto connection = db.get_connection();
        std::vector<std::string> tables;
        {
            // Table names come from the schema itself, so a table added to the store later is
            // compared too without a change here.
            auto list = connection.prepare(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY "
                "name");
            while (list.step()) tables.push_back(list.get_text(0));
        }
        std::vector<std::string> rows;
        for (const auto& table : tables) {
            // The rowid is selected beside the columns and also sets the order. Two dumps are
            // therefore equal only if rows came back under their old keys, not merely with the
            // same contents.
            for (auto& row : testing::joined_rows(
                     connection, "SELECT rowid, * FROM " + table + " ORDER BY rowid", table)) {
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

    // SetUp gives these their real ids. The case lambdas capture the fixture and read the ids when
    // they run, not when the table of cases is built.
    std::int64_t person = 0, spare_person = 0, category = 0, loose_category = 0;
    std::int64_t task = 0, loose_task = 0, recurring = 0, template_id = 0;
};

TEST_F(UndoStore, UndoPutsBackEveryRowAndRedoMakesTheChangeAgain) {
    struct Case {
        const char* label;
        std::function<void()> action;
    };
    // The cases run one after another on the same store, so each relies on the one before it
    // having been undone completely. Ids used by undone adds may differ from case to case, which
    // is why nothing here expects a fixed number.
    const std::vector<Case> cases = {
        {"add task",
         [&] {
             db.add_task(
                 {.title = "Novi", .due_date = "2026-06-01", .category_id = category, .person_id = person});
         }},
        {"update task",
         [&] {
             db.update_task(task,
                            {{"title", "Porez 2"}, {"due_date", "2026-04-20"}, {"person_id", spare_person}});
         }},
        {"delete task with its history", [&] { db.delete_task(task); }},
        {"complete recurring task", [&] { db.complete_task(recurring); }},
        {"skip recurring task", [&] { db.skip_task(recurring); }},
        {"set status", [&] { db.set_task_status(task, "DONE"); }},
        {"add template", [&] { db.add_template({.title = "Novi šablon", .category_id = loose_category}); }},
        {"update template",
         [&] {
             db.update_template(template_id, {{"title", "Servis"}, {"person_id", spare_person}});
         }},
        {"delete template", [&] { db.delete_template(template_id); }},
        {"task from template", [&] { db.create_task_from_template(template_id, "2026-09-01"); }},
        {"add category", [&] { db.add_category("Auto", "#abcdef"); }},
        {"rename category", [&] { db.update_category(category, "Stan", "#654321"); }},
        {"delete category and un-categorise its tasks", [&] { db.delete_category(loose_category); }},
        {"add person", [&] { db.add_person("Jovan", "majstor"); }},
        {"delete person and clear tasks and templates", [&] { db.delete_person(person); }},
        {"overdue refresh, a statement outside a transaction", [&] { db.update_overdue_status(); }},
        {"several calls as one action",
         [&] {
             const auto id = db.add_task({.title = "Dva koraka"});
             db.update_task(id, {{"description", "posle"}});
             db.complete_task(recurring);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = dump();
        const Changeset changes = db.record(c.action);
        const auto after = dump();
        // An action that did nothing would make the comparisons below pass without testing undo,
        // so the case stops here.
        ASSERT_NE(after, before);
        ASSERT_FALSE(changes.empty());

        db.undo(changes);
        EXPECT_EQ(dump(), before);
        db.redo(changes);
        EXPECT_EQ(dump(), after);
        // Back to the common start for the next case; an undo after a redo is as good as the first.
        db.undo(changes);
        // This is an assertion that ends the test, because a leftover from one case would make the
        // later ones fail for the wrong reason.
        ASSERT_EQ(dump(), before);
    }
}

// Undo removes the added row but must not free its number. If the later task took the same id, the
// redo would find its key occupied and could not put the first task back.
TEST_F(UndoStore, AnUndoneAddKeepsItsIdForRedoAndNewRowsTakeOthers) {
    std::int64_t added = 0;
    const Changeset changes = db.record([&] { added = db.add_task({.title = "Novi"}); });
    db.undo(changes);
    EXPECT_FALSE(db.get_task(added));

    const auto later = db.add_task({.title = "Kasniji"});
    // With the first task gone the later id must still be higher: if the undone add had number 4,
    // the new task may be 5 but not 4.
    EXPECT_GT(later, added);
    db.redo(changes);
    ASSERT_TRUE(db.get_task(added));
    EXPECT_EQ(db.get_task(added)->title, "Novi");
    EXPECT_EQ(db.get_task(later)->title, "Kasniji");
    // The history row written when the task was added belongs to the changeset too, and redo must
    // bring it back once, not twice.
    EXPECT_EQ(db.get_task_history(added).size(), 1u);
}

// The inner changeset holds the category alone, while the outer one holds both the person and the
// category. Either can be undone, provided the rows are in the state that changeset left.
TEST_F(UndoStore, ARecordingInsideAnotherIsPartOfIt) {
    const auto before = dump();
    Changeset inner;
    const Changeset outer = db.record([&] {
        db.add_person("Jovan");
        inner = db.record([&] { db.add_category("Auto"); });
    });
    const auto after = dump();

    db.undo(inner);
    // The fixture adds two categories, so eight without Auto means that a new store already brings
    // six. The three people are Ana, Marko and Jovan, which shows that the inner undo left the
    // outer recording's person in place.
    EXPECT_EQ(db.get_categories().size(), 8u);
    EXPECT_EQ(db.get_people().size(), 3u);
    // The category has to be back before the outer undo, because the outer changeset contains its
    // insertion and expects to find the row.
    db.redo(inner);
    EXPECT_EQ(dump(), after);
    db.undo(outer);
    EXPECT_EQ(dump(), before);
}

TEST_F(UndoStore, WhatFailedOrWasOnlyReadIsNotRecorded) {
    const Changeset reads = db.record([&] {
        db.get_tasks();
        db.get_task_history(task);
    });
    EXPECT_TRUE(reads.empty());

    // The template's category cannot go: the store refuses and rolls back.
    const Changeset refused = db.record([&] { db.delete_category(category); });
    // The refusal does not leave record as an exception, so a changeset is returned here and must
    // be empty.
    EXPECT_TRUE(refused.empty());

    const auto before = dump();
    // The exception passes out of record, so the caller gets no changeset, although the person was
    // committed before the bad date stopped the second call.
    EXPECT_THROW(db.record([&] {
        db.add_person("Jovan");
        db.add_task({.title = "x", .due_date = "nije datum"});
    }),
                 InvalidDateError);
    // What committed before the failure stays; the failed write left nothing.
    EXPECT_EQ(dump().size(), before.size() + 1);

    // Recorded through the failure, the part that committed can be undone.
    const auto before_partial = dump();
    // This form hands the exception back in the result instead of throwing it, which is what lets
    // the caller keep the changeset of the part that committed.
    const Database::Recorded partial = db.record_through_failure([&] {
        db.add_person("Mira");
        db.add_task({.title = "x", .due_date = "nije datum"});
    });
    EXPECT_TRUE(partial.failure);
    ASSERT_FALSE(partial.changes.empty());
    db.undo(partial.changes);
    EXPECT_EQ(dump(), before_partial);

    // An empty changeset is a no-op, for undo and redo alike.
    const auto now = dump();
    db.undo(Changeset());
    db.redo(Changeset());
    EXPECT_EQ(dump(), now);
}

// Each statement in elsewhere runs after the recording has ended, so the rows no longer match what
// the changeset expects. The cases cover changed values, a missing row, a reference set again and
// a new reference that removing the row would break.
TEST_F(UndoStore, UndoOverAnotherProgramsChangeFailsAndChangesNothing) {
    struct Case {
        const char* label;
        std::function<void()> action;
        std::string elsewhere;
    };
    const std::vector<Case> cases = {
        {"the same column changed",
         [&] {
             db.update_task(task, {{"title", "Porez 2"}});
         },
         "UPDATE tasks SET title = 'tuđe' WHERE id = " + std::to_string(task)},
        {"an added row changed", [&] { db.add_person("Jovan"); },
         "UPDATE people SET note = 'tuđe' WHERE name = 'Jovan'"},
        {"an added row removed", [&] { db.add_person("Jovan"); }, "DELETE FROM people WHERE name = 'Jovan'"},
        {"a cleared reference set again", [&] { db.delete_person(person); },
         "UPDATE tasks SET person_id = " + std::to_string(spare_person) +
             " WHERE id = " + std::to_string(task)},
        {"a new row refers to an added one", [&] { db.add_category("Auto"); },
         "UPDATE tasks SET category_id = (SELECT id FROM categories WHERE name = 'Auto') WHERE id = " +
             std::to_string(loose_task)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Changeset changes = db.record(c.action);
        exec(c.elsewhere);
        // The dump is taken after the outside change, so equality below means that this change
        // survived as well. Nothing is reset between cases; each starts from what the previous one
        // left.
        const auto before = dump();
        std::vector<DataKinds> heard;
        // Listening starts after the action and the outside change, so what is heard can come only
        // from the undo.
        const auto listening = QObject::connect(&db.events(), &StoreEvents::changed,
                                                [&](DataKinds kinds) { heard.push_back(kinds); });
        // The exception is caught by hand because its text is checked too. Reaching the line after
        // the undo means that nothing was thrown.
        try {
            db.undo(changes);
            ADD_FAILURE() << "undone";
        } catch (const ChangedElsewhereError& failure) {
            EXPECT_STREQ(failure.what(), "The data was changed elsewhere; nothing was undone");
        }
        // The slot refers to the vector of this round, so it must be disconnected before the
        // vector goes out of scope.
        QObject::disconnect(listening);
        EXPECT_EQ(dump(), before);
        EXPECT_TRUE(heard.empty());
    }
}

// Foreign keys are switched off for the outside statement because no category has the id 999. A
// check of the whole file after an undo would keep finding this old break, so the undo must
// succeed although the reference is still broken afterwards.
TEST_F(UndoStore, AReferenceBrokenBeforeTheActionDoesNotStopItsUndo) {
    // A file written by another program may hold a task whose category is gone.
    exec("PRAGMA foreign_keys = OFF; UPDATE tasks SET category_id = 999 WHERE id = " + std::to_string(task));
    struct Case {
        const char* label;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"another column of the row",
         [&] {
             db.update_task(task, {{"title", "Porez 2"}});
         }},
        {"another reference of the row",
         [&] {
             db.update_task(task, {{"person_id", spare_person}});
         }},
        {"the row's history", [&] { db.complete_task(task); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = dump();
        const Changeset changes = db.record(c.action);
        const auto after = dump();
        ASSERT_FALSE(changes.empty());
        db.undo(changes);
        EXPECT_EQ(dump(), before);
        db.redo(changes);
        EXPECT_EQ(dump(), after);
        // Ends the round undone, so the next case again starts from the row with the broken
        // category.
        db.undo(changes);
    }
}

// A reminder stamps tasks outside every step; an added task it stamped is
// still the step's own, and its undo removes it. A change of the user's data
// beside the stamp still stops the undo.
TEST_F(UndoStore, AReminderStampDoesNotStopTheUndoOfAnAddedTask) {
    const auto before = dump();
    std::int64_t added = 0;
    // The stamp comes after the recording, so at undo time the row differs from the one the
    // changeset inserted. For this column alone the difference must not count as a conflict.
    const Changeset changes =
        db.record([&] { added = db.add_task({.title = "Servis", .due_date = "2026-03-11"}); });
    db.mark_reminded({added}, "2026-03-10");
    db.undo(changes);
    EXPECT_EQ(dump(), before);

    // The second half needs the task back, since the first undo removed it. It is stamped again so
    // that the changed title is tested together with a stamp, not instead of one.
    db.redo(changes);
    db.mark_reminded({added}, "2026-03-10");
    exec("UPDATE tasks SET title = 'tuđe' WHERE id = " + std::to_string(added));
    EXPECT_THROW(db.undo(changes), ChangedElsewhereError);
    EXPECT_TRUE(db.get_task(added));
}

// The recorded change goes from Porez to Porez 2. After the undo a redo expects to find Porez,
// meets another title and must refuse rather than overwrite it.
TEST_F(UndoStore, RedoOverAnotherProgramsChangeFails) {
    const Changeset changes = db.record([&] { db.update_task(task, {{"title", "Porez 2"}}); });
    db.undo(changes);
    exec("UPDATE tasks SET title = 'tuđe' WHERE id = " + std::to_string(task));
    const auto before = dump();
    try {
        db.redo(changes);
        ADD_FAILURE() << "redone";
    } catch (const ChangedElsewhereError& failure) {
        EXPECT_STREQ(failure.what(), "The data was changed elsewhere; nothing was redone");
    }
    EXPECT_EQ(dump(), before);
}

TEST_F(UndoStore, UndoWhileAnotherConnectionWritesFailsAfterTheRetries) {
    const Changeset changes = db.record([&] { db.delete_task(task); });
    const auto before = dump();
    // A short wait inside SQLite keeps each blocked attempt brief, and the replaced sleep below
    // notes the pause it was asked for without really waiting.
    db.busy_timeout_ms = 10;
    std::vector<double> waits;
    db.retry_sleep = [&](std::chrono::duration<double> pause) { waits.push_back(pause.count()); };
    sql::Connection holder(db.db_path);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything. Other connections
    // can then still read, but the undo cannot start its own write.
    holder.exec("BEGIN IMMEDIATE");
    try {
        db.undo(changes);
        ADD_FAILURE() << "undone";
    } catch (const OperationalError& failure) {
        EXPECT_STREQ(failure.what(), "The database is in use by another program; nothing was undone");
        EXPECT_TRUE(is_lock_conflict(failure));
    }
    // Two pauses, the second twice as long as the first, come before the undo gives up. The values
    // are compared exactly, so a change to the retry timing has to be repeated here.
    EXPECT_EQ(waits, (std::vector<double>{0.1, 0.2}));
    holder.rollback();
    EXPECT_EQ(dump(), before);

    // Once the other program lets go, the same undo goes through.
    db.undo(changes);
    EXPECT_TRUE(db.get_task(task));
}

TEST_F(UndoStore, UndoAndRedoAnnounceTheKindsTheyTouched) {
    struct Case {
        const char* label;
        std::function<void()> action;
        // The kinds expected from the undo and from the redo are the same, since both touch the
        // same tables in opposite directions. Deleting the person reaches tasks and templates
        // because SetUp put that person on one of each.
        DataKinds kinds;
    };
    const std::vector<Case> cases = {
        {"task", [&] { db.delete_task(task); }, DataKind::tasks},
        {"category", [&] { db.update_category(category, "Stan"); }, DataKind::categories},
        {"person on tasks and templates", [&] { db.delete_person(person); },
         DataKinds(DataKind::people) | DataKind::tasks | DataKind::templates},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Changeset changes = db.record(c.action);
        std::vector<DataKinds> heard;
        const auto listening = QObject::connect(&db.events(), &StoreEvents::changed,
                                                [&](DataKinds kinds) { heard.push_back(kinds); });
        db.undo(changes);
        db.redo(changes);
        QObject::disconnect(listening);
        // Exactly one announcement for the undo and one for the redo: a separate signal for each
        // table or row would make the list longer and fail.
        EXPECT_EQ(heard, (std::vector<DataKinds>{c.kinds, c.kinds}));
        // This undo runs after the disconnect, so it restores the start without adding to the
        // list.
        db.undo(changes);
    }
}

}  // namespace
}  // namespace lumiro
