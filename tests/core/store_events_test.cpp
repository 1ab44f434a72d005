/*
 * Checks which data kinds the store announces after a write. The fixture collects what
 * StoreEvents::changed sends in heard, and the tests compare that list with the kinds a write
 * should have touched: one signal for a write that succeeds, none for one that fails. The setup
 * writes announce themselves too, so heard is cleared before the writes under test run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

class StoreEventsTest : public StoreTest {
protected:
    void SetUp() override {
        QObject::connect(&db.events(), &StoreEvents::changed,
                         [this](DataKinds kinds) { heard.push_back(kinds); });
    }
    std::vector<DataKinds> heard;
};

TEST_F(StoreEventsTest, EachCommittedWriteSaysWhichDataItTouched) {
    const auto person = db.add_person("Ana");
    const auto category = db.add_category("Kuća");
    const auto task = db.add_task({.title = "Porez", .due_date = "2030-01-01"});
    const auto template_id = db.add_template({.title = "Servis"});
    heard.clear();

    // Deleting a category, a person or a template announces both of these kinds, plus the kind of
    // the deleted row itself.
    const DataKinds references = DataKinds(DataKind::tasks) | DataKind::templates;
    struct Case {
        const char* label;
        std::function<void()> write;
        DataKinds kinds;
    };
    // The cases share one store and run in order: edits come before the deletes that remove their
    // rows, and "delete all" comes last.
    const std::vector<Case> cases = {
        {"update task",
         [&] {
             db.update_task(task, {{"title", "Porez 2"}});
         },
         DataKind::tasks},
        {"status", [&] { db.set_task_status(task, "IN_PROGRESS"); }, DataKind::tasks},
        {"complete", [&] { db.complete_task(task); }, DataKind::tasks},
        {"from template", [&] { db.create_task_from_template(template_id); }, DataKind::tasks},
        {"update template",
         [&] {
             db.update_template(template_id, {{"title", "Servis 2"}});
         },
         DataKind::templates},
        {"rename category", [&] { db.update_category(category, "Stan"); }, DataKind::categories},
        {"delete category", [&] { db.delete_category(category); }, references | DataKind::categories},
        {"delete person", [&] { db.delete_person(person); }, references | DataKind::people},
        {"delete template", [&] { db.delete_template(template_id); }, references},
        {"delete task", [&] { db.delete_task(task); }, DataKind::tasks},
        {"delete all", [&] { db.delete_all_data({}); }, kAllData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        heard.clear();
        c.write();
        // Comparing whole lists also catches a second signal for the same write.
        EXPECT_EQ(heard, std::vector<DataKinds>{c.kinds});
    }
}

TEST_F(StoreEventsTest, AFailedWriteOrImportSaysNothing) {
    EXPECT_THROW(db.add_task({.title = "x", .due_date = "31.2.2026"}), InvalidValueError);
    EXPECT_FALSE(db.replace_database_from("no_such_file.db").ok);
    // A delete that reports its failure instead of throwing changed nothing either.
    EXPECT_FALSE(db.delete_task(4242).first);
    EXPECT_TRUE(heard.empty());

    // A successful import proves that the listener was connected during the silence above.
    db.export_database("copy.db");
    ASSERT_TRUE(db.replace_database_from("copy.db").ok);
    EXPECT_EQ(heard, std::vector<DataKinds>{kAllData});
}

}  // namespace
}  // namespace lumiro
