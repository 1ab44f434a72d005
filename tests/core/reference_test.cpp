/*
 * Checks how the store handles people, categories and templates, and what changing or deleting one
 * does to the rows that point to it. The tests act through the fixture's db and mostly read the
 * outcome back with plain SQL, so a wrong row shows without going through another getter. Template
 * rows go in by SQL and are then addressed by ids 1 and 2, which works because the table starts
 * empty. Expected due dates count from the fixture's fixed day, 10 March 2026.
 */
#include <gtest/gtest.h>

#include "core/store/database.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

using ReferenceData = StoreTest;

TEST_F(ReferenceData, PeopleAreListedByNameAndDeletionClearsReferences) {
    EXPECT_TRUE(db.get_people().empty());
    const auto zoran = db.add_person("Zoran", std::string("računovođa"));
    const auto ana = db.add_person("Ana");
    db.add_person("Čedomir");
    db.add_person("ana");
    std::vector<std::string> names;
    for (const auto& person : db.get_people()) names.push_back(person.name);
    // Byte order: capitals before small letters, letters with diacritics after z.
    EXPECT_EQ(names, (std::vector<std::string>{"Ana", "Zoran", "ana", "Čedomir"}));
    // created_at is taken from the result itself, so this compares the id and the two texts but
    // leaves the time unchecked.
    EXPECT_EQ(db.get_people()[1], (Person{zoran, "Zoran", "računovođa", db.get_people()[1].created_at}));

    db.add_task({.title = "one", .person_id = ana});
    db.add_task({.title = "two", .person_id = ana});
    exec("INSERT INTO templates (title, person_id) VALUES ('tpl', " + std::to_string(ana) + ")");
    // Both tasks and the template must survive with person_id set to NULL. The unknown id 999 must
    // pass without an exception.
    db.delete_person(ana);
    db.delete_person(999);
    EXPECT_EQ(texts("SELECT title, person_id FROM tasks ORDER BY id"),
              (std::vector<std::string>{"one|NULL", "two|NULL"}));
    EXPECT_EQ(texts("SELECT person_id FROM templates"), std::vector<std::string>{"NULL"});
}

TEST_F(ReferenceData, CategoriesByNameAndUpdateWithoutColourClearsIt) {
    auto categories = db.get_categories();
    // Stops the test here on a wrong count, since front() and back() below are undefined on an
    // empty vector.
    ASSERT_EQ(categories.size(), 6u);
    EXPECT_EQ(categories.front().name, "Bezbednost & Zakonske obaveze");
    EXPECT_EQ(categories.back().name, "Ostalo");
    const auto id = db.add_category("Vozila");
    EXPECT_EQ(texts("SELECT color FROM categories WHERE id = " + std::to_string(id)),
              std::vector<std::string>{"NULL"});
    db.update_category(1, "Porezi", std::string("#123456"));
    // With the colour left out the column must end as NULL, while the call above stores the one it
    // is given.
    db.update_category(2, "Ugovori");
    EXPECT_EQ(texts("SELECT name, color FROM categories WHERE id IN (1, 2) ORDER BY id"),
              (std::vector<std::string>{"Porezi|#123456", "Ugovori|NULL"}));
}

// Templates block the deletion of their category, tasks do not: category 1 has two templates and
// stays, category 2 has three tasks and goes, leaving them with a NULL category_id.
TEST_F(ReferenceData, DeleteCategoryRefusesTemplatesAndClearsTasks) {
    exec("INSERT INTO templates (title, category_id) VALUES ('a', 1), ('b', 1)");
    for (int i = 0; i < 3; ++i) db.add_task({.title = "t" + std::to_string(i), .category_id = 2});
    EXPECT_EQ(db.get_category_usage(1), (CategoryUsage{.tasks = 0, .templates = 2}));
    EXPECT_EQ(db.get_category_usage(2), (CategoryUsage{.tasks = 3, .templates = 0}));
    // An unknown category gives a default usage, not an exception.
    EXPECT_EQ(db.get_category_usage(99), CategoryUsage{});

    EXPECT_EQ(db.delete_category(1), (std::pair<bool, std::string>{false, "Category has 2 templates"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM categories WHERE id = 1"), 1);
    EXPECT_EQ(db.delete_category(2), (std::pair<bool, std::string>{true, "Category deleted successfully"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks WHERE category_id IS NULL"), 3);
    EXPECT_EQ(db.delete_category(2), (std::pair<bool, std::string>{false, "Category not found"}));
}

TEST_F(ReferenceData, TaskFromTemplateIsRecurringAndDueAfterTheReminderDays) {
    const auto ana = db.add_person("Ana");
    exec(
        "INSERT INTO templates (title, category_id, description, priority, recurrence_rule, "
        "recurrence_interval, "
        "default_days_before_reminder, person_id) VALUES ('PDV', 1, 'prijava', 'HIGH', 'MONTHLY', 1, 15, " +
        std::to_string(ana) + "), ('Bez podsetnika', NULL, NULL, 'LOW', NULL, 2, NULL, NULL)");
    // The 15 reminder days are added to today: 10 March becomes 2026-03-25. The other columns are
    // copied from the template.
    const auto id = db.create_task_from_template(1);
    EXPECT_EQ(
        texts("SELECT title, description, priority, category_id, person_id, is_recurring, recurrence_rule, "
              "recurrence_interval, due_date, status FROM tasks WHERE id = " +
              std::to_string(id)),
        std::vector<std::string>{"PDV|prijava|HIGH|1|" + std::to_string(ana) +
                                 "|1|MONTHLY|1|2026-03-25|OPEN"});
    EXPECT_EQ(db.create_task_from_template(1), id);  // the same within two seconds

    // Without reminder days the task is due today. It still counts as recurring although its rule
    // is NULL.
    const auto plain = db.create_task_from_template(2);
    EXPECT_EQ(texts("SELECT due_date, is_recurring, recurrence_rule FROM tasks WHERE id = " +
                    std::to_string(plain)),
              std::vector<std::string>{"2026-03-10|1|NULL"});
    // A typed date replaces the computed one and is stored in ISO form. 1 March lies before the
    // fixture's day, so the new task starts as OVERDUE.
    const auto typed = db.create_task_from_template(2, std::string("1.3.2026"));
    EXPECT_EQ(texts("SELECT due_date, status FROM tasks WHERE id = " + std::to_string(typed)),
              std::vector<std::string>{"2026-03-01|OVERDUE"});
    EXPECT_THROW(db.create_task_from_template(77), Error);
}

TEST_F(ReferenceData, TemplatesOrderedByCategoryNameAndTitle) {
    exec(
        "INSERT INTO templates (title, category_id) VALUES ('Zeta', 6), ('Alfa', 6), ('Beta', 1), ('Gama', "
        "NULL)");
    std::vector<std::string> all;
    for (const auto& item : db.get_templates())
        all.push_back(item.title + "/" + item.category_name.value_or("-"));
    // The template without a category comes first, then category names in order, and titles decide
    // within Ostalo.
    EXPECT_EQ(all,
              (std::vector<std::string>{"Gama/-", "Beta/Finansije & Porezi", "Alfa/Ostalo", "Zeta/Ostalo"}));
    std::vector<std::string> one;
    for (const auto& item : db.get_templates(6)) one.push_back(item.title);
    EXPECT_EQ(one, (std::vector<std::string>{"Alfa", "Zeta"}));
    // Category 0 means no filter, so the template without a category is counted too.
    EXPECT_EQ(db.get_templates(0).size(), 4u);
}

TEST_F(ReferenceData, UpdateTemplateChangesOnlyAllowedFields) {
    exec("INSERT INTO templates (title, recurrence_interval, priority) VALUES ('PDV', 1, 'NORMAL')");
    // created_at and the unknown field are skipped without an error, and the allowed field in the
    // same call is still written.
    db.update_template(1, {{"recurrence_interval", 3}, {"created_at", "1999-01-01"}, {"bogus", 1}});
    // The comparison is between texts: had '1999-01-01' been stored, the last column would be 0.
    EXPECT_EQ(texts("SELECT title, recurrence_interval, priority, created_at > '2000' FROM templates"),
              std::vector<std::string>{"PDV|3|NORMAL|1"});
    db.update_template(1, {{"person_id", nullptr}, {"title", "PDV mesečno"}});
    EXPECT_EQ(texts("SELECT title FROM templates"), std::vector<std::string>{"PDV mesečno"});
    db.delete_template(1);
    // Deleting a template that is already gone must do nothing.
    db.delete_template(1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM templates"), 0);
}

}  // namespace
}  // namespace lumiro
