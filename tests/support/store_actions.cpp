/*
 * Makes one change to the store from an action number and a run of drawn numbers, and writes a
 * whole database out as text so that two states can be compared. run_window_action() wraps the
 * caller's draws in a Drawer and passes it to act(), which reads the current ids from the
 * database, picks the other arguments from the fixed tables below and makes the store call. The
 * same data and the same draws thus give the same action. The number and order of draws matter as
 * much as the calls: a new table entry or an extra draw changes what a given run of numbers does.
 */
#include "support/store_actions.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite_db.h"

namespace lumiro::testing {
namespace {

// Text the dialogs let through: accents, other scripts, quotes, a long line.
const std::array<std::string, 8> kTitles = {
    "Plati račun za struju",          "Čišćenje dimnjaka — jesen", "年次点検", "Rođendan 🎂 mame",
    "O'Brien \"quoted\"; -- not SQL", std::string(240, 'x') + "ž", "Kirija",   "a",
};
// No text at all, a short one, one with a line break and a tab, and a long one ending in a letter
// whose upper, lower and title case all differ.
const std::array<std::optional<std::string>, 4> kTexts = {
    std::nullopt,
    std::string("napomena"),
    std::string("više redova\ndrugi red\tsa tabom"),
    std::string(600, 'd') + " ǅ",
};
// A missing date, ordinary ones, a leap day, far ends, and a typed form the store normalises.
const std::array<std::optional<std::string>, 8> kDates = {
    std::nullopt,
    std::string("2026-03-10"),
    std::string("2026-01-31"),
    std::string("2024-02-29"),
    std::string("2026-12-31"),
    std::string("1999-07-04"),
    std::string("2031-06-15"),
    std::string("5.3.2026"),
};
// The three tables of views hold the store's own constants; a drawn value is copied into a
// std::string before it goes into a task, template or field list.
const std::array<std::string_view, 3> kPriorities = {PRIORITY_LOW, PRIORITY_NORMAL, PRIORITY_HIGH};
const std::array<std::string_view, 3> kStatuses = {STATUS_OPEN, STATUS_DONE, STATUS_OVERDUE};
const std::array<std::string_view, 4> kRules = {RULE_DAILY, RULE_WEEKLY, RULE_MONTHLY, RULE_YEARLY};
// Details that end a series, move a weekend, pick days, and one the store cannot read.
const std::array<std::optional<std::string>, 9> kDetails = {
    std::nullopt,
    std::string("BYMONTHDAY=-1"),
    std::string("BYDAY=2TU"),
    std::string("BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;X-SHIFT=PREVIOUS"),
    std::string("COUNT=1"),
    std::string("COUNT=3"),
    std::string("UNTIL=20261231;X-SHIFT=NEXT"),
    std::string(""),
    std::string("nije pravilo"),
};
const std::array<std::optional<std::string>, 3> kColors = {std::nullopt, std::string("#a1b2c3"),
                                                           std::string("#FFFFFF")};

// Draws an action's arguments; the same answers from `draw` give the same action.
class Drawer {
public:
    explicit Drawer(const Draw& draw) : draw_(draw) {}

    std::uint32_t below(std::uint32_t bound) { return draw_(bound); }
    // True when the draw is 0, so chance(3) holds for one of the three possible draws. It uses up
    // one draw whatever the result.
    bool chance(std::uint32_t one_in) { return below(one_in) == 0; }
    template <typename Item, std::size_t N>
    const Item& from(const std::array<Item, N>& items) {
        // The table size is the bound, so an empty table would break the rule that a bound is
        // above 0.
        return items[below(static_cast<std::uint32_t>(N))];
    }

    // An id among those given; now and then one that no row has, as after a
    // delete in another window.
    std::int64_t id_from(const std::vector<std::int64_t>& ids) {
        // An empty list is tested first: below(0) is not allowed, and the chance(25) draw is then
        // skipped. The made-up id lies between 1000000 and 1000002, far above the ids a short test
        // reaches.
        if (ids.empty() || chance(25)) return 1'000'000 + below(3);
        return ids[below(static_cast<std::uint32_t>(ids.size()))];
    }
    std::optional<std::int64_t> maybe_id(const std::vector<std::int64_t>& ids) {
        // For an optional link to a row: none for one draw in three or when there are no rows,
        // otherwise an id that exists. Unlike id_from(), it makes up no ids.
        if (ids.empty() || chance(3)) return std::nullopt;
        return ids[below(static_cast<std::uint32_t>(ids.size()))];
    }

private:
    // A reference, not a copy: the Draw must outlive the Drawer. Building a Drawer straight from a
    // lambda would leave it pointing at a temporary std::function that is already gone.
    const Draw& draw_;
};

std::string text_of(std::string_view value) {
    return std::string(value);
}

// Works for row types with an `id` member; the ids keep the order of the rows, which decides the
// id that a given draw picks.
template <typename Row>
std::vector<std::int64_t> ids_of(const std::vector<Row>& rows) {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows) ids.push_back(row.id);
    return ids;
}

// Reads the tasks afresh on each call, so the ids reflect what earlier actions did. The order is
// that of get_tasks().
std::vector<std::int64_t> task_ids(Database& db, bool (*keep)(const Task&)) {
    std::vector<std::int64_t> ids;
    for (const Task& task : db.get_tasks()) {
        if (keep(task)) ids.push_back(task.id);
    }
    return ids;
}

bool any_task(const Task&) {
    return true;
}
// A task without a status counts as not done, so not_done() and recurring_not_done() can let it
// through.
bool is_done(const Task& task) {
    return task.status && *task.status == STATUS_DONE;
}
bool not_done(const Task& task) {
    return !is_done(task);
}
// A missing is_recurring counts as 0, that is, as not recurring.
bool recurring_not_done(const Task& task) {
    return not_done(task) && task.is_recurring.value_or(0) != 0;
}

// The due date and the recurrence are drawn independently, so a recurring task without a date can
// come out too. The recurrence fields keep their defaults for half of the possible draws;
// otherwise the interval is 1 to 3.
NewTask new_task(Drawer& pick, Database& db) {
    NewTask task;
    task.title = pick.from(kTitles);
    task.due_date = pick.from(kDates);
    task.priority = std::string(pick.from(kPriorities));
    task.category_id = pick.maybe_id(ids_of(db.get_categories()));
    task.person_id = pick.maybe_id(ids_of(db.get_people()));
    task.description = pick.from(kTexts);
    if (pick.chance(2)) {
        task.is_recurring = true;
        task.recurrence_rule = std::string(pick.from(kRules));
        task.recurrence_interval = 1 + pick.below(3);
        task.recurrence_detail = pick.from(kDetails);
    }
    return task;
}

// What the task dialog sends: some of its fields, the rest as they were.
Fields task_edit(Drawer& pick, Database& db) {
    // Each field has its own chance, so the list can also stay empty, and update_task() is then
    // called with nothing to change.
    Fields fields;
    if (pick.chance(2)) fields.push_back({"title", pick.from(kTitles)});
    if (pick.chance(3)) fields.push_back({"description", pick.from(kTexts)});
    if (pick.chance(2)) fields.push_back({"due_date", pick.from(kDates)});
    if (pick.chance(3)) fields.push_back({"priority", text_of(pick.from(kPriorities))});
    if (pick.chance(4)) fields.push_back({"status", text_of(pick.from(kStatuses))});
    if (pick.chance(3)) fields.push_back({"category_id", pick.maybe_id(ids_of(db.get_categories()))});
    if (pick.chance(3)) fields.push_back({"person_id", pick.maybe_id(ids_of(db.get_people()))});
    if (pick.chance(3)) {
        // The four recurrence fields are sent together so that an edit never leaves half of an old
        // rule behind. When recurrence is switched off, the rule and the detail are sent as a
        // default FieldValue and not drawn, while the interval is still drawn, from 1 to 4.
        const bool recurring = pick.chance(2);
        fields.push_back({"is_recurring", recurring});
        fields.push_back(
            {"recurrence_rule", recurring ? FieldValue(text_of(pick.from(kRules))) : FieldValue()});
        fields.push_back({"recurrence_interval", static_cast<int>(1 + pick.below(4))});
        fields.push_back({"recurrence_detail", recurring ? FieldValue(pick.from(kDetails)) : FieldValue()});
    }
    return fields;
}

NewTemplate new_template(Drawer& pick, Database& db) {
    NewTemplate values;
    values.title = pick.from(kTitles);
    values.category_id = pick.maybe_id(ids_of(db.get_categories()));
    // A template's description is plain text here, so the missing entry of kTexts becomes an empty
    // string.
    values.description = pick.from(kTexts).value_or("");
    values.priority = text_of(pick.from(kPriorities));
    values.recurrence_rule = text_of(pick.from(kRules));
    values.recurrence_interval = 1 + pick.below(3);
    values.default_days_before_reminder = pick.below(15);
    values.person_id = pick.maybe_id(ids_of(db.get_people()));
    values.recurrence_detail = pick.from(kDetails);
    return values;
}

Fields template_edit(Drawer& pick, Database& db) {
    Fields fields;
    if (pick.chance(2)) fields.push_back({"title", pick.from(kTitles)});
    if (pick.chance(3)) fields.push_back({"description", pick.from(kTexts).value_or("")});
    if (pick.chance(3)) fields.push_back({"category_id", pick.maybe_id(ids_of(db.get_categories()))});
    if (pick.chance(3)) fields.push_back({"priority", text_of(pick.from(kPriorities))});
    // There is no switch for recurrence as in task_edit(): a rule is always among the values sent,
    // and only the detail may be missing.
    if (pick.chance(3)) {
        fields.push_back({"recurrence_rule", text_of(pick.from(kRules))});
        fields.push_back({"recurrence_interval", static_cast<int>(1 + pick.below(4))});
        fields.push_back({"recurrence_detail", pick.from(kDetails)});
    }
    // Draws 0 to 29 days, a wider range than the 0 to 14 of new_template(), so an edit can reach
    // values that no added template has.
    if (pick.chance(3)) fields.push_back({"default_days_before_reminder", static_cast<int>(pick.below(30))});
    if (pick.chance(3)) fields.push_back({"person_id", pick.maybe_id(ids_of(db.get_people()))});
    return fields;
}

std::string numbered(std::string_view what, std::int64_t id) {
    return std::string(what) + " " + std::to_string(id);
}

// The case numbers follow the order listed in the header, and kWindowActionCount must grow with
// them. A case draws its arguments, makes its store call and describes the result with the id
// concerned.
std::string act(Database& db, std::uint32_t choice, Drawer& pick) {
    switch (choice) {
        case 0: {
            const NewTask task = new_task(pick, db);
            return numbered("add task", db.add_task(task));
        }
        case 1: {
            // The id is drawn in a statement of its own, ahead of the fields. As arguments of one
            // call, the two would be drawn in an order left to the compiler.
            const std::int64_t id = pick.id_from(task_ids(db, any_task));
            const Fields fields = task_edit(pick, db);
            return numbered(db.update_task(id, fields) ? "edit task" : "edit missing task", id);
        }
        case 2: {
            const std::int64_t id = pick.id_from(task_ids(db, any_task));
            // A refusal comes back as a value with a message and ends up in the description,
            // unlike a store exception, which run_window_action() catches.
            const auto [deleted, message] = db.delete_task(id);
            return numbered("delete task", id) + (deleted ? "" : " refused: " + message);
        }
        case 3: {
            const std::int64_t id = pick.id_from(task_ids(db, any_task));
            const std::string status = text_of(pick.from(kStatuses));
            db.set_task_status(id, status);
            return numbered("set status " + status + " of task", id);
        }
        case 4: {
            // A done task's button sets the status again instead of completing it twice.
            const std::vector<std::int64_t> open = task_ids(db, not_done);
            // Without open tasks this branch is certain and chance(10) is not drawn. In a store
            // with no tasks at all the done list is empty too, so id_from() supplies a made-up id.
            if (open.empty() || pick.chance(10)) {
                const std::int64_t id = pick.id_from(task_ids(db, is_done));
                db.set_task_status(id, std::string(STATUS_DONE));
                return numbered("complete done task", id);
            }
            // Half the time a recurring one, so that next occurrences get made.
            const std::vector<std::int64_t> recurring = task_ids(db, recurring_not_done);
            // `open` cannot be empty here. The extra draw is made only when there is a recurring
            // task to prefer, and picking from `open` may still hit a recurring one.
            const std::int64_t id = pick.id_from(!recurring.empty() && pick.chance(2) ? recurring : open);
            // If completing task 17 made task 18, the description reads "complete task 17, next
            // 18".
            const CompletionOutcome outcome = db.complete_task(id);
            return numbered("complete task", id) +
                   (outcome.next_id ? numbered(", next", *outcome.next_id) : std::string());
        }
        case 5: {
            // Without a recurring open task, id_from() returns a made-up id, so skipping a missing
            // task is tried as well.
            const std::int64_t id = pick.id_from(task_ids(db, recurring_not_done));
            const SkipOutcome outcome = db.skip_task(id);
            return numbered("skip task", id) + (outcome.moved ? " to " + outcome.next_due.value_or("?") : "");
        }
        case 6: {
            const NewTemplate values = new_template(pick, db);
            return numbered("add template", db.add_template(values));
        }
        case 7: {
            const std::int64_t id = pick.id_from(ids_of(db.get_templates()));
            const Fields fields = template_edit(pick, db);
            db.update_template(id, fields);
            return numbered("edit template", id);
        }
        case 8: {
            const std::int64_t id = pick.id_from(ids_of(db.get_templates()));
            db.delete_template(id);
            return numbered("delete template", id);
        }
        case 9: {
            const std::int64_t id = pick.id_from(ids_of(db.get_templates()));
            // The date may be missing, in which case the store is called without one.
            const std::optional<std::string> due = pick.from(kDates);
            return numbered("task from template", id) + ": task " +
                   std::to_string(db.create_task_from_template(id, due));
        }
        case 10: {
            // The name gets a number: the dialog refuses a name that is taken.
            const std::string name =
                pick.from(kTitles).substr(0, 40) + " " + std::to_string(pick.below(1000));
            return numbered("add category", db.add_category(name, pick.from(kColors)));
        }
        case 11: {
            const std::int64_t id = pick.id_from(ids_of(db.get_categories()));
            // substr() counts bytes, but no UTF-8 character is split: only the title of 240 x's is
            // longer than 40 bytes, and the cut falls among its x's. The same holds for the 60
            // bytes of a person's name.
            const std::string name =
                pick.from(kTitles).substr(0, 40) + " " + std::to_string(pick.below(1000));
            db.update_category(id, name, pick.from(kColors));
            return numbered("rename category", id);
        }
        case 12: {
            const std::int64_t id = pick.id_from(ids_of(db.get_categories()));
            const auto [deleted, message] = db.delete_category(id);
            return numbered("delete category", id) + (deleted ? "" : " refused: " + message);
        }
        case 13: {
            const std::string name = pick.from(kTitles).substr(0, 60);
            return numbered("add person", db.add_person(name, pick.from(kTexts)));
        }
        case 14: {
            const std::int64_t id = pick.id_from(ids_of(db.get_people()));
            db.delete_person(id);
            return numbered("delete person", id);
        }
        default:
            // Reached for 15 and above: nothing is drawn and the store is not touched.
            return "no action " + std::to_string(choice);
    }
}

}  // namespace

// An exception derived from std::exception becomes the returned text, so the caller can go on with
// the next action. Other exceptions pass through. The Drawer lives only for this call, so no state
// is carried from one action to the next except in the database and in `draw` itself.
std::string run_window_action(Database& db, std::uint32_t choice, const Draw& draw) {
    Drawer pick(draw);
    try {
        return act(db, choice, pick);
    } catch (const std::exception& failure) {
        return "action " + std::to_string(choice) + " refused: " + failure.what();
    }
}

// Opens its own read-only connection, so taking a dump cannot change the data it compares. Tables
// come sorted by name, which keeps the order in which they were created out of the result.
std::string dump_database(const std::string& db_path) {
    sql::Connection connection(db_path, 5000, sql::Access::read_only);
    std::vector<std::string> tables;
    {
        sql::Statement list = connection.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (list.step()) tables.push_back(list.get_text(0));
    }
    std::string dump;
    for (const std::string& table : tables) {
        // quote() keeps each value's type: 1 and '1' and NULL and '' all differ.
        std::string columns;
        {
            sql::Statement info = connection.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
            info.bind(1, table);
            while (info.step()) {
                if (!columns.empty()) columns += " || '|' || ";
                // Builds one text expression per table: columns id and title give quote("id") ||
                // '|' || quote("title"), and a row with id 1 and no title prints as 1|NULL.
                // Without quote(), a single NULL would turn the whole joined row into NULL.
                columns += "quote(\"" + info.get_text(0) + "\")";
            }
        }
        // Written for an empty table as well, so a table that is missing and one without rows give
        // different dumps.
        dump += "[" + table + "]\n";
        // Ordering by rowid makes equal rows print in equal order. It needs tables that have a
        // rowid; on one made WITHOUT ROWID this statement would not prepare.
        sql::Statement rows =
            connection.prepare("SELECT " + columns + " FROM \"" + table + "\" ORDER BY rowid");
        while (rows.step()) dump += rows.get_text(0) + '\n';
    }
    return dump;
}

}  // namespace lumiro::testing
