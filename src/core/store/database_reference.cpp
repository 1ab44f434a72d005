/*
 * Keeps the people, categories and templates that tasks refer to, turns a template into a task,
 * and empties the store on request. Reads fetch a connection, run one statement and copy its rows
 * into records by column position, so each SELECT and its reader must agree on the order. Writes
 * first create an announcer on the shared events_, naming the kinds of data affected, then change
 * rows in a transaction of their own or through _execute_with_retry. Two methods build on others:
 * delete_category asks get_category_usage before deleting, and create_task_from_template passes
 * its copied values to add_task.
 */
#include <array>

#include "core/store/database.h"
#include "core/store/store_rows.h"

namespace lumiro {
namespace {

// The columns update_template lets through; id, created_at and the joined names are left out. The
// size is written by hand: a tenth name without raising it fails to compile, while a size too
// large leaves empty names at the end.
constexpr std::array<std::string_view, 9> kTemplateFields = {
    "title",           "description",         "category_id",       "priority",
    "recurrence_rule", "recurrence_interval", "recurrence_detail", "default_days_before_reminder",
    "person_id"};

// Ends after the joins so that callers can append their own WHERE or ORDER BY. The left joins keep
// a template that has no category or person, with NULL for the missing name.
constexpr const char* kTemplateSelect =
    "SELECT t.id, t.title, t.category_id, t.description, t.priority, t.recurrence_rule, "
    "t.recurrence_interval, "
    "t.default_days_before_reminder, t.person_id, t.created_at, c.name AS category_name, p.name AS "
    "person_name, t.recurrence_detail "
    "FROM templates t LEFT JOIN categories c ON t.category_id = c.id LEFT JOIN people p ON t.person_id = "
    "p.id";

// Reads by position in kTemplateSelect, so a column added there belongs at the end, as
// recurrence_detail is at 12; one put in the middle would shift the fields after it. Only id and
// title are read as always present.
TaskTemplate read_template(const sql::Statement& row) {
    TaskTemplate item;
    item.id = row.get_int(0);
    item.title = row.get_text(1);
    item.category_id = row.get_optional_int(2);
    item.description = row.get_optional_text(3);
    item.priority = row.get_optional_text(4);
    item.recurrence_rule = row.get_optional_text(5);
    item.recurrence_interval = row.get_optional_int(6);
    item.default_days_before_reminder = row.get_optional_int(7);
    item.person_id = row.get_optional_int(8);
    item.created_at = row.get_optional_text(9);
    item.category_name = row.get_optional_text(10);
    item.person_name = row.get_optional_text(11);
    item.recurrence_detail = row.get_optional_text(12);
    return item;
}

// People and categories share a shape: id, name, one optional text, created_at.
template <typename Record>
std::vector<Record> read_named_rows(sql::Statement& statement) {
    std::vector<Record> records;
    while (statement.step()) {
        // Filled by position, so the third column becomes a person's note or a category's color,
        // depending on the SELECT. Both queries must keep the order id, name, optional text,
        // created_at.
        records.push_back({statement.get_int(0), statement.get_text(1), statement.get_optional_text(2),
                           statement.get_optional_text(3)});
    }
    return records;
}

}  // namespace

std::int64_t Database::add_person(const std::string& name, const std::optional<std::string>& note) {
    // Declared before the connection and the transaction, and so destroyed after both of them when
    // the method ends.
    const AnnounceOnSuccess announce(*events_, DataKind::people);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare("INSERT INTO people (name, note) VALUES (?, ?)");
    insert.bind(1, name).bind(2, note);
    insert.run();
    // The rowid belongs to this connection, so it is read here, before anything else can insert
    // through it.
    const std::int64_t id = connection.last_insert_rowid();
    transaction.commit();
    return id;
}

std::vector<Person> Database::get_people() const {
    sql::Connection connection = get_connection();
    sql::Statement statement =
        connection.prepare("SELECT id, name, note, created_at FROM people ORDER BY name");
    return read_named_rows<Person>(statement);
}

void Database::delete_person(std::int64_t person_id) {
    // Tasks and templates are announced too, because clearing the person changes their rows as
    // well.
    const AnnounceOnSuccess announce(*events_,
                                     DataKinds(DataKind::people) | DataKind::tasks | DataKind::templates);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    // Tasks and templates keep their rows; the foreign keys clear the person.
    sql::Statement statement = connection.prepare("DELETE FROM people WHERE id = ?");
    statement.bind(1, person_id);
    statement.run();
    transaction.commit();
}

std::vector<Category> Database::get_categories() const {
    sql::Connection connection = get_connection();
    sql::Statement statement =
        connection.prepare("SELECT id, name, color, created_at FROM categories ORDER BY name");
    return read_named_rows<Category>(statement);
}

std::int64_t Database::add_category(const std::string& name, const std::optional<std::string>& color) {
    const AnnounceOnSuccess announce(*events_, DataKind::categories);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare("INSERT INTO categories (name, color) VALUES (?, ?)");
    insert.bind(1, name).bind(2, color);
    insert.run();
    const std::int64_t id = connection.last_insert_rowid();
    transaction.commit();
    return id;
}

// Writes both columns on every call, so a caller that changes only the name must pass the current
// color along. An unknown id matches no row and is not reported.
void Database::update_category(std::int64_t category_id, const std::string& name,
                               const std::optional<std::string>& color) {
    const AnnounceOnSuccess announce(*events_, DataKind::categories);
    _execute_with_retry([&](sql::Connection& connection) {
        sql::Statement update = connection.prepare("UPDATE categories SET name = ?, color = ? WHERE id = ?");
        update.bind(1, name).bind(2, color).bind(3, category_id);
        update.run();
    });
}

CategoryUsage Database::get_category_usage(std::int64_t category_id) const {
    sql::Connection connection = get_connection();
    // Both subqueries use ?1, so a single bind serves them. The answer is one row: a category with
    // 3 tasks and 2 templates gives (3, 2), and an unknown id gives (0, 0).
    sql::Statement statement = connection.prepare(
        "SELECT (SELECT COUNT(*) FROM tasks WHERE category_id = ?1), "
        "(SELECT COUNT(*) FROM templates WHERE category_id = ?1)");
    statement.bind(1, category_id);
    CategoryUsage usage;
    if (statement.step()) {
        usage.tasks = statement.get_int(0);
        usage.templates = statement.get_int(1);
    }
    return usage;
}

std::pair<bool, std::string> Database::delete_category(std::int64_t category_id) {
    const AnnounceOnSuccess announce(*events_,
                                     DataKinds(DataKind::categories) | DataKind::tasks | DataKind::templates);
    const CategoryUsage usage = get_category_usage(category_id);
    // Only templates block the deletion: with 2 of them the caller gets false and "Category has 2
    // templates", while any number of tasks is accepted.
    if (usage.templates > 0) return {false, "Category has " + std::to_string(usage.templates) + " templates"};
    try {
        return _execute_with_retry([&](sql::Connection& connection) -> std::pair<bool, std::string> {
            // The category's tasks stay; the foreign key clears their category.
            sql::Statement statement = connection.prepare("DELETE FROM categories WHERE id = ?");
            statement.bind(1, category_id);
            statement.run();
            // No row had this id, so the result is a refusal instead of a success that deleted
            // nothing.
            if (connection.changes() == 0) {
                connection.rollback();
                return {false, "Category not found"};
            }
            return {true, "Category deleted successfully"};
        });
    } catch (const ConstraintError& failure) {
        return {false, std::string("Integrity error: ") + failure.what()};
    } catch (const OperationalError& failure) {
        return {false, std::string("Database error: ") + failure.what()};
    } catch (const std::exception& failure) {
        return {false, std::string("Failed to delete category: ") + failure.what()};
    }
}

std::vector<TaskTemplate> Database::get_templates(std::optional<std::int64_t> category_id) const {
    sql::Connection connection = get_connection();
    // An id of 0 means the same as no id: templates of all categories are listed.
    const bool one_category = category_id && *category_id != 0;
    // Without a category: templates without one first (NULL sorts first).
    sql::Statement statement = connection.prepare(
        std::string(kTemplateSelect) + (one_category ? " WHERE t.category_id = ? ORDER BY t.title, t.id"
                                                     : " ORDER BY c.name, t.title, t.id"));
    // Bound only when the WHERE was added; the other form of the statement has no placeholder to
    // fill.
    if (one_category) statement.bind(1, *category_id);
    std::vector<TaskTemplate> templates;
    while (statement.step()) templates.push_back(read_template(statement));
    return templates;
}

std::int64_t Database::create_task_from_template(std::int64_t template_id,
                                                 const std::optional<std::string>& due_date) {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    // Lives outside the block below, so the copied values outlast the connection they were read
    // from.
    TaskTemplate source;
    {
        sql::Connection connection = get_connection();
        sql::Statement statement = connection.prepare(std::string(kTemplateSelect) + " WHERE t.id = ?");
        statement.bind(1, template_id);
        if (!statement.step()) throw InvalidValueError("Template not found: " + std::to_string(template_id));
        source = read_template(statement);
    }  // released before add_task opens its own connection

    NewTask task;
    task.title = source.title;
    task.description = source.description;
    task.priority = source.priority;
    task.category_id = source.category_id;
    task.person_id = source.person_id;
    task.recurrence_rule = source.recurrence_rule;
    // A template without an interval repeats at every single step of its rule.
    task.recurrence_interval = source.recurrence_interval.value_or(1);
    task.recurrence_detail = source.recurrence_detail;
    task.is_recurring = true;
    // An empty string counts as no date, so it also falls through to the computed one.
    if (due_date && !due_date->empty()) {
        task.due_date = due_date;
    } else {
        // The template's day count is added to today: 3 gives a task due three days from now, and
        // a missing value gives one due today.
        task.due_date =
            format_date(add_days(clock::today(), source.default_days_before_reminder.value_or(0)));
    }
    return add_task(task);
}

std::int64_t Database::add_template(const NewTemplate& values) {
    const AnnounceOnSuccess announce(*events_, DataKind::templates);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    sql::Statement insert = connection.prepare(
        "INSERT INTO templates (title, category_id, description, priority, recurrence_rule, "
        "recurrence_interval, default_days_before_reminder, person_id, recurrence_detail) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, values.title)
        .bind(2, values.category_id)
        .bind(3, values.description)
        .bind(4, values.priority)
        .bind(5, values.recurrence_rule)
        .bind(6, values.recurrence_interval)
        .bind(7, values.default_days_before_reminder)
        .bind(8, values.person_id)
        .bind(9, rows::stored_detail(values.recurrence_detail));
    insert.run();
    const std::int64_t id = connection.last_insert_rowid();
    transaction.commit();
    return id;
}

// All deletions share one transaction, so the choices in keep take effect together at the commit.
// Tasks, their history and the sync tables are emptied whatever keep says.
void Database::delete_all_data(const DeleteAllKeep& keep) {
    const AnnounceOnSuccess announce(*events_, kAllData);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    // History rows refer to tasks without a delete action, and tasks and
    // templates refer to people and categories.
    connection.exec("DELETE FROM task_history");
    connection.exec("DELETE FROM tasks");
    if (!keep.templates) connection.exec("DELETE FROM templates");
    // Kept templates lose their person through the reference's SET NULL.
    if (!keep.people) connection.exec("DELETE FROM people");
    // Keeping templates keeps the categories too, even when keep.categories is false, so the kept
    // templates do not lose their category.
    if (!keep.categories && !keep.templates) connection.exec("DELETE FROM categories");
    // What the calendar server holds is no longer this data's: the next sync starts from nothing.
    connection.exec("DELETE FROM sync_task");
    connection.exec("DELETE FROM sync_collection");
    transaction.commit();
}

void Database::update_template(std::int64_t template_id, const Fields& fields) {
    const AnnounceOnSuccess announce(*events_, DataKind::templates);
    // Narrowed to the permitted columns before anything reaches update_row, then the detail is
    // brought to its stored form.
    const Fields kept = rows::with_stored_detail(rows::keep_allowed(fields, kTemplateFields));
    // With no permitted field left there is no column to set, so the call ends without touching
    // the database.
    if (kept.empty()) return;
    _execute_with_retry([&](sql::Connection& connection) {
        rows::update_row(connection, "templates", template_id, kept, false);
    });
}

// An id that matches no template deletes nothing and still returns normally, unlike
// delete_category, which reports it.
void Database::delete_template(std::int64_t template_id) {
    const AnnounceOnSuccess announce(*events_, DataKinds(DataKind::templates) | DataKind::tasks);
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    sql::Statement statement = connection.prepare("DELETE FROM templates WHERE id = ?");
    statement.bind(1, template_id);
    statement.run();
    transaction.commit();
}

}  // namespace lumiro
