// The store's side of two-way sync with a calendar collection: what the
// server holds of each task, what changed here since, and a pull applied in
// one transaction.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/calendar_files/icalendar.h"
#include "core/calendar_files/icalendar_patch.h"
#include "core/calendar_files/sync_merge.h"
#include "core/store/database.h"
#include "core/store/store_rows.h"

namespace lumiro {
namespace {

// The tail that turns a task id into a UID: with a store_id of abc, task 42 goes out as 42@abc.
// get_local_sync_changes appends it and task_of_uid strips it again, so both must take it from
// here. A missing id throws, since a bare "@" would make UIDs that do not tell one store from
// another.
std::string own_uid_tail(sql::Connection& connection) {
    sql::Statement read = connection.prepare("SELECT value FROM store_meta WHERE key = 'store_id'");
    if (!read.step()) throw DatabaseError("The database has no id of its own");
    return std::string("@").append(read.get_text(0));
}

// The stored collection, if it is this one.
bool same_collection(sql::Connection& connection, const std::string& url) {
    // sync_collection is used as a table of one row, id 1. No row and another URL both answer
    // false, and the URLs are compared as plain text.
    sql::Statement read = connection.prepare("SELECT url FROM sync_collection WHERE id = 1");
    return read.step() && read.get_text(0) == url;
}

// Makes `url` the stored collection; another one's tasks and token are forgotten.
void bind_collection(sql::Connection& connection, const std::string& url) {
    // Leaving early matters: for the same collection the rows and the token must survive, or each
    // pull would start from nothing.
    if (same_collection(connection, url)) return;
    connection.exec("DELETE FROM sync_task");
    sql::Statement write = connection.prepare(
        "INSERT OR REPLACE INTO sync_collection (id, url, sync_token) VALUES (1, ?, NULL)");
    // OR REPLACE puts a fresh row in place of the old one, so collection_tag, which the statement
    // does not name, falls back to its column default along with the cleared token.
    write.bind(1, url);
    write.run();
}

// kTaskSelect with more columns after the task's own, from kTaskColumnCount on.
std::string task_select_with(const std::string& columns, const std::string& joins) {
    // The joins are glued on as they come, so the text passed in brings its own leading space. The
    // added columns stand last so that rows::read_task still finds the task's own at their usual
    // places.
    return "SELECT " + rows::task_select_list() + ", " + columns + rows::kTasksJoined + joins;
}

// What was last agreed with the server for one task. The hash tells whether either side has
// changed since, and the text is both the base of a three-way merge and the text a push patches. A
// row may outlive its task: that is how a deletion made here is noticed.
struct SyncRow {
    std::int64_t task_id = 0;
    std::string href;
    std::string etag;
    std::string hash;
    std::string text;
};

// The sync_task table through four statements prepared once and reused for each resource of a
// pull. Every method leaves its statement reset, so the next call can bind it again.
class SyncRows {
public:
    explicit SyncRows(sql::Connection& connection)
        : by_href_(connection.prepare(
              "SELECT task_id, href, etag, synced_hash, synced_text FROM sync_task WHERE href = ?")),
          by_task_(connection.prepare(
              "SELECT task_id, href, etag, synced_hash, synced_text FROM sync_task WHERE task_id = ?")),
          write_(connection.prepare("INSERT OR REPLACE INTO sync_task (task_id, href, etag, synced_hash, "
                                    "synced_text) VALUES (?, ?, ?, ?, ?)")),
          forget_(connection.prepare("DELETE FROM sync_task WHERE task_id = ?")) {}

    // The bound statement itself is handed to read(), which steps it once and resets it. No row
    // gives nullopt.
    std::optional<SyncRow> find_href(const std::string& href) { return read(by_href_.bind(1, href)); }
    std::optional<SyncRow> find_task(std::int64_t task_id) { return read(by_task_.bind(1, task_id)); }
    void write(const SyncRow& row) {
        // The order follows the column list of write_. OR REPLACE drops an older row that clashes
        // on a unique key, so callers pass a complete row and not only the fields that changed.
        write_.bind(1, row.task_id).bind(2, row.href).bind(3, row.etag).bind(4, row.hash).bind(5, row.text);
        write_.run();
        write_.reset();
    }
    void forget(std::int64_t task_id) {
        forget_.bind(1, task_id);
        forget_.run();
        forget_.reset();
    }

private:
    static std::optional<SyncRow> read(sql::Statement& statement) {
        std::optional<SyncRow> row;
        if (statement.step()) {
            // The column order is that of by_href_ and by_task_, which must stay alike since both
            // are read here.
            row = SyncRow{statement.get_int(0), statement.get_text(1), statement.get_text(2),
                          statement.get_text(3), statement.get_text(4)};
        }
        // Only after the values are copied out: SQLite ends the current row on reset, and refuses
        // new bindings on a statement that has been stepped and not reset.
        statement.reset();
        return row;
    }
    sql::Statement by_href_;
    sql::Statement by_task_;
    sql::Statement write_;
    sql::Statement forget_;
};

// An empty result means the task is gone from this store. apply_sync_pull relies on that to tell a
// deletion made here from a task that is still present.
std::optional<Task> read_task(sql::Connection& connection, std::int64_t task_id) {
    sql::Statement read = connection.prepare(rows::kTaskByIdSql);
    read.bind(1, task_id);
    if (!read.step()) return std::nullopt;
    return rows::read_task(read);
}

// What a pull writes into the tasks, with the people and categories it names.
class TaskWriter {
public:
    // Both maps are filled once per writer. emplace does not overwrite, so with rows read in id
    // order the lowest id wins when a name occurs twice.
    explicit TaskWriter(sql::Connection& connection) : connection_(connection) {
        sql::Statement people = connection.prepare("SELECT id, name FROM people ORDER BY id");
        while (people.step()) people_.emplace(people.get_text(1), people.get_int(0));
        sql::Statement categories = connection.prepare("SELECT id, name FROM categories ORDER BY id");
        while (categories.step()) categories_.emplace(categories.get_text(1), categories.get_int(0));
    }

    // The values as this store can hold them: a person is only matched, never
    // made (as a calendar import does), so one it does not know is none.
    SyncValues resolved(SyncValues values) const {
        // Works on the caller's copy of the values. Because the digest is taken after this step, a
        // person unknown here does not make the stored task look changed at the next push.
        auto& person = value_of(values, SyncColumn::person);
        if (person && !people_.contains(*person)) person.reset();
        return values;
    }

    // Makes a task of a resource that has none here and returns its new id. The synced columns
    // take the first parameters, the stamps the next and the UID the last: with 12 synced columns
    // and 2 stamps that is ?1 to ?12, ?13 and ?14, then ?15. A stamp the resource lacks becomes
    // the current time.
    std::int64_t insert(const SyncValues& values, const CalendarResource& resource) {
        static const std::string sql =
            "INSERT INTO tasks (" + rows::task_column_text(rows::kSynced, "{}", ", ") + ", " +
            rows::task_column_text(rows::kStamped, "{}", ", ") + ", ical_uid) VALUES (" +
            rows::task_column_text(rows::kSynced, "?#", ", ") + ", " +
            rows::task_column_text(rows::kStamped, "coalesce(?#, CURRENT_TIMESTAMP)", ", ", 0,
                                   rows::task_column_number(rows::kSynced) + 1) +
            ", ?" +
            std::to_string(rows::task_column_number(rows::kSynced) +
                           rows::task_column_number(rows::kStamped) + 1) +
            ")";
        // May insert a category first, which is why the new task's row id is asked for only after
        // its own insert has run.
        Task task = task_of(values);
        task.created_at = resource.task.created_at;
        task.updated_at = resource.last_modified;
        sql::Statement insert = connection_.prepare(sql);
        // bind_task returns the next free parameter number, which carries the numbering from one
        // group of columns to the next in the order the SQL text was built.
        const int stamps = rows::bind_task(insert, task, rows::kSynced);
        const int uid = rows::bind_task(insert, task, rows::kStamped, stamps);
        insert.bind(uid, resource.uid);
        insert.run();
        // To be read before add_history, whose own insert would change the last row id.
        const std::int64_t id = connection_.last_insert_rowid();
        add_history(id, HISTORY_CREATED, std::nullopt);
        return id;
    }

    // Rewrites the columns the mapping carries; updated_at becomes `stamp`, or now.
    // The reminder days change only when the values' reminder differs from
    // `local`'s: a task done, undated or reminded by the default window keeps them.
    void update(std::int64_t task_id, const SyncValues& values, const std::optional<std::string>& stamp,
                const SyncValues& local) {
        // Both sides must have gone through the same carried() call. With reminders left out of
        // the sync neither holds one, so this is false and the guarded columns stay.
        const bool reminder_changed =
            value_of(values, SyncColumn::reminder_days) != value_of(local, SyncColumn::reminder_days);
        // ?1 says whether the guarded columns change; the columns follow, then the stamp and the id.
        static const std::string sql =
            "UPDATE tasks SET " +
            rows::task_column_text(rows::kSynced, "{} = ?#", ", ", rows::kSyncGuarded, 2) + ", " +
            rows::task_column_text(rows::kSynced | rows::kSyncGuarded,
                                   "{} = CASE WHEN ?1 THEN ?# ELSE {} END", ", ", 0,
                                   rows::task_column_number(rows::kSynced, rows::kSyncGuarded) + 2) +
            ", " +
            rows::task_column_text(rows::kTouched, "{} = coalesce(?#, CURRENT_TIMESTAMP)", ", ", 0,
                                   rows::task_column_number(rows::kSynced) + 2) +
            " WHERE id = ?" +
            std::to_string(rows::task_column_number(rows::kSynced) +
                           rows::task_column_number(rows::kTouched) + 2);
        // task_of fills in every column it knows, the guarded ones too; whether those reach the
        // row is decided by ?1 in the statement.
        Task task = task_of(values);
        // An empty stamp is bound as null, and coalesce then takes the current time. A change
        // taken over from the server passes the server's time, a merge passes none.
        task.updated_at = stamp;
        sql::Statement update = connection_.prepare(sql);
        update.bind(1, std::int64_t{reminder_changed ? 1 : 0});
        // Parameters are bound in the order of the SQL text. With 12 synced columns, 2 of them
        // guarded, and one touched: ?1 is the flag, ?2 to ?11 the plain columns, ?12 and ?13 the
        // guarded ones, ?14 the stamp and ?15 the id. A column given another group moves all the
        // numbers after it, in both places alike.
        int next = rows::bind_task(update, task, rows::kSynced, 2, rows::kSyncGuarded);
        next = rows::bind_task(update, task, rows::kSynced | rows::kSyncGuarded, next);
        next = rows::bind_task(update, task, rows::kTouched, next);
        update.bind(next, task_id);
        update.run();
    }

    // Leaves the sync_task row alone. The caller forgets that one itself, or the next push would
    // take the missing task for a deletion made here.
    void remove(std::int64_t task_id) {
        // The history goes first: its foreign key has no delete action.
        sql::Statement history = connection_.prepare("DELETE FROM task_history WHERE task_id = ?");
        history.bind(1, task_id);
        history.run();
        sql::Statement task = connection_.prepare("DELETE FROM tasks WHERE id = ?");
        task.bind(1, task_id);
        task.run();
    }

    // Part of the caller's transaction, so an entry stands or falls with the change it tells of.
    // An empty detail is stored as null, which get_sync_conflicts reads back as empty text.
    void add_history(std::int64_t task_id, std::string_view action,
                     const std::optional<std::string>& detail) {
        sql::Statement history =
            connection_.prepare("INSERT INTO task_history (task_id, action, detail) VALUES (?, ?, ?)");
        history.bind(1, task_id).bind(2, action).bind(3, detail);
        history.run();
    }

    // An occurrence another program completed, kept as a done copy of the
    // series' open task at the occurrence's date.
    void record_done_occurrence(std::int64_t task_id, const std::string& due, const std::string& completed) {
        // Copies the task as the table holds it now, so this must run before update() moves the
        // series on; afterwards the copy would carry the new title, category and the rest.
        std::optional<Task> done = read_task(connection_, task_id);
        if (!done) return;
        done->due_date = due;
        done->status = STATUS_DONE;
        done->completed_at = completed;
        static const std::string sql = rows::task_insert_sql(rows::kSynced);
        sql::Statement insert = connection_.prepare(sql);
        // Only the synced columns are written. The UID is not among them, so the copy does not
        // pass for the series itself.
        rows::bind_task(insert, *done, rows::kSynced);
        insert.run();
        // This entry is more than a log: recorded_elsewhere looks for it to keep the copy from
        // being sent as a new resource.
        add_history(connection_.last_insert_rowid(), HISTORY_DONE_ELSEWHERE, std::nullopt);
    }

    // Gives a task the server's UID in place of the one made here, so that task_of_uid finds it by
    // that UID and a push keeps using it.
    void set_uid(std::int64_t task_id, const std::string& uid) {
        sql::Statement write = connection_.prepare("UPDATE tasks SET ical_uid = ? WHERE id = ?");
        write.bind(1, uid).bind(2, task_id);
        write.run();
    }

    // Read at the end of apply_sync_pull, where a new category is reason enough to announce a
    // change.
    bool categories_created() const { return categories_created_; }

private:
    // The values hold numbers as text. std::stoll throws on text that does not begin with a
    // number, so what arrives here must already be numeric or absent.
    static std::optional<std::int64_t> reminder_of(const SyncValues& values) {
        const auto& days = value_of(values, SyncColumn::reminder_days);
        if (!days) return std::nullopt;
        return static_cast<std::int64_t>(std::stoll(*days));
    }

    // The values as a task row holds them.
    Task task_of(const SyncValues& values) {
        // Returns a copy of the value, so fields can be taken from it without touching the
        // caller's values.
        const auto text = [&](SyncColumn column) { return value_of(values, column); };
        const bool done = text(SyncColumn::status) == STATUS_DONE;
        Task task;
        // Set before the status, which is worked out from it.
        task.due_date = text(SyncColumn::due_date);
        // Overdue is not taken from the values but judged against today. ISO dates sort as text,
        // so due on the 9th with today the 10th is overdue, while due on the 10th is still open,
        // as is a task with no date.
        const std::string today = format_date(clock::today());
        task.status = std::string(done                                      ? STATUS_DONE
                                  : task.due_date && *task.due_date < today ? STATUS_OVERDUE
                                                                            : STATUS_OPEN);
        // A task done without a date of completion was done when we learnt of it, as an import has it.
        if (done) task.completed_at = text(SyncColumn::completed_at).value_or(today);
        task.recurrence_rule = text(SyncColumn::recurrence_rule);
        // An entry that states no interval repeats at every step of its rule, hence 1 unless a
        // value says otherwise.
        task.recurrence_interval = 1;
        if (const auto& stated = text(SyncColumn::recurrence_interval))
            task.recurrence_interval = static_cast<std::int64_t>(std::stoll(*stated));
        task.title = text(SyncColumn::title).value_or("");
        task.description = text(SyncColumn::description);
        task.priority = text(SyncColumn::priority);
        task.category_id = category_id(text(SyncColumn::category));
        task.person_id = person_id(text(SyncColumn::person));
        // Derived from the rule alone, so the flag and the rule cannot disagree in a row written
        // from here.
        task.is_recurring = task.recurrence_rule ? 1 : 0;
        task.recurrence_detail = text(SyncColumn::recurrence_detail);
        task.reminder_days = reminder_of(values);
        return task;
    }

    // Unlike a person, a category that is missing gets created. No name gives no category and
    // creates nothing.
    std::optional<std::int64_t> category_id(const std::optional<std::string>& name) {
        if (!name) return std::nullopt;
        auto found = categories_.find(*name);
        if (found == categories_.end()) {
            sql::Statement add = connection_.prepare("INSERT INTO categories (name) VALUES (?)");
            add.bind(1, *name);
            add.run();
            // Entered in the map at once, so a second task of the same pull with this category
            // finds it instead of inserting it twice.
            found = categories_.emplace(*name, connection_.last_insert_rowid()).first;
            categories_created_ = true;
        }
        return found->second;
    }

    // An unknown name gives none rather than an error, in line with resolved().
    std::optional<std::int64_t> person_id(const std::optional<std::string>& name) const {
        if (!name) return std::nullopt;
        const auto found = people_.find(*name);
        if (found == people_.end()) return std::nullopt;
        return found->second;
    }

    // Held by reference: the connection must outlive the writer, and all writes go through it so
    // that they share one transaction.
    sql::Connection& connection_;
    // The first of several of one name, as the lists show them.
    std::unordered_map<std::string, std::int64_t> people_;
    std::unordered_map<std::string, std::int64_t> categories_;
    bool categories_created_ = false;
};

// The task a resource new to us stands for: by our own UID, or one read before.
std::optional<std::int64_t> task_of_uid(sql::Connection& connection, const std::string& uid,
                                        const std::string& tail) {
    // With the tail @abc, 42@abc leaves the digits 42. The size test shuts out a UID that is
    // nothing but the tail, which would leave no digits for std::stoll to read.
    if (uid.size() > tail.size() && uid.ends_with(tail)) {
        const std::string digits = uid.substr(0, uid.size() - tail.size());
        // Eighteen digits always fit a signed 64-bit number, whose largest value has nineteen, so
        // std::stoll cannot overflow. A longer or non-numeric front part is looked up as a foreign
        // UID below.
        if (digits.size() <= 18 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // The id is checked against the table, since the task may have been deleted here after
            // its UID went out.
            sql::Statement own = connection.prepare("SELECT id FROM tasks WHERE id = ?");
            own.bind(1, static_cast<std::int64_t>(std::stoll(digits)));
            if (own.step()) return own.get_int(0);
        }
    }
    // Several tasks may carry one UID; the lowest id is taken so that the answer is the same on
    // each pull.
    sql::Statement known = connection.prepare("SELECT id FROM tasks WHERE ical_uid = ? ORDER BY id LIMIT 1");
    known.bind(1, uid);
    if (known.step()) return known.get_int(0);
    return std::nullopt;
}

// A successor made here and not sent yet that stands for the same occurrence
// as a new resource: another program completed the same task and wrote its
// next occurrence under a UID of its own (todoman, Evolution), so the two
// become one task instead of two.
std::optional<std::int64_t> unsent_successor(sql::Connection& connection, const SyncValues& remote) {
    // Only an open, dated, repeating entry can be such a successor. Without a date or rule the
    // match would rest on the title alone.
    const auto& due = value_of(remote, SyncColumn::due_date);
    const auto& rule = value_of(remote, SyncColumn::recurrence_rule);
    if (!due || !rule || value_of(remote, SyncColumn::status) == STATUS_DONE) return std::nullopt;
    // A match needs the same title, day and rule, a UID with the prefix of a successor made here,
    // and no sync_task row, for a task with one already has its resource. substr keeps the first
    // ten characters of the due date, the day without a time.
    sql::Statement find = connection.prepare(
        "SELECT t.id FROM tasks t WHERE t.title = ? AND substr(t.due_date, 1, 10) = ? AND t.recurrence_rule "
        "= ? "
        "AND t.status <> ? AND t.ical_uid LIKE 'lumiro-next-%' AND NOT EXISTS (SELECT 1 FROM sync_task s "
        "WHERE s.task_id = t.id) ORDER BY t.id LIMIT 1");
    find.bind(1, value_of(remote, SyncColumn::title).value_or(""))
        .bind(2, *due)
        .bind(3, *rule)
        .bind(4, STATUS_DONE);
    if (find.step()) return find.get_int(0);
    return std::nullopt;
}

// The occurrences another program completed by moving the series on (the
// same entry's due date moved forward, or exceptions marked done beside it):
// each is kept here as a done task, and the open task moves with the server.
// A plain change of date of a task that does not repeat stays an edit.
void record_done_elsewhere(TaskWriter& writer, std::int64_t task_id, const SyncValues& local,
                           const SyncValues& remote, const CalendarResource& read) {
    // Called with both sides before the task is rewritten. Each test below rules out a case that
    // is an ordinary edit rather than a series moved on.
    const auto& old_due = value_of(local, SyncColumn::due_date);
    const auto& new_due = value_of(remote, SyncColumn::due_date);
    const auto& rule = value_of(local, SyncColumn::recurrence_rule);
    if (value_of(local, SyncColumn::status) == STATUS_DONE ||
        value_of(remote, SyncColumn::status) == STATUS_DONE)
        return;
    // Both sides must repeat by the same rule. If the rule changed too, a later date may simply
    // belong to the new pattern.
    if (!rule || value_of(remote, SyncColumn::recurrence_rule) != rule) return;
    // Only a move forward counts; the dates are compared as ISO text.
    if (!old_due || !new_due || *new_due <= *old_due) return;
    // The date part of the server's last change stands in for a completion date that an occurrence
    // does not state; failing that, today.
    const std::string completed =
        read.last_modified ? read.last_modified->substr(0, 10) : format_date(clock::today());
    bool recorded = false;
    for (const auto& occurrence : read.done_occurrences) {
        // The span runs from the old date up to but not including the new one. With a weekly
        // series moved from the 1st to the 15th, occurrences done on the 1st and 8th are kept; one
        // on the 15th is left out, as that is where the open task now stands.
        if (occurrence.due_date < *old_due || occurrence.due_date >= *new_due) continue;
        writer.record_done_occurrence(task_id, occurrence.due_date,
                                      occurrence.completed_at.value_or(completed));
        recorded = true;
    }
    // The date moved but no exception tells which occurrences were done, so the one that was open
    // here is recorded, and only that one.
    if (!recorded) writer.record_done_occurrence(task_id, *old_due, completed);
}

// Whether a task is a done occurrence a pull recorded: the server has it only
// as the series' history, so it never goes out as a resource of its own.
bool recorded_elsewhere(sql::Statement& check, std::int64_t task_id) {
    // The statement comes prepared from the caller and is reset after each use, since it is asked
    // once per task without a sync row while the task query is still running.
    check.bind(1, task_id).bind(2, HISTORY_DONE_ELSEWHERE);
    const bool found = check.step();
    check.reset();
    return found;
}

// The person the server's copy of a task names when this store has no one of
// that name: the task shows none here, and sending it without one would take
// the person away from every other copy. The digest stays without it, as the
// pull resolved it.
std::optional<std::string> unknown_person(sql::Connection& connection, std::int64_t task_id) {
    sql::Statement synced = connection.prepare("SELECT synced_text FROM sync_task WHERE task_id = ?");
    synced.bind(1, task_id);
    if (!synced.step()) return std::nullopt;
    // The name is not kept in any column of this store, so it is read back from the server's text
    // as last synced.
    const CalendarResource read = read_calendar_resource(synced.get_text(0));
    if (!read.problem.empty() || !read.task.person_name) return std::nullopt;
    // If the store does know the person, an empty field here means someone took the person off the
    // task. That is a real edit and has to go out, so no name is returned.
    sql::Statement known = connection.prepare("SELECT 1 FROM people WHERE name = ?");
    known.bind(1, *read.task.person_name);
    if (known.step()) return std::nullopt;
    return read.task.person_name;
}

// Hashes and comparisons only agree when both sides were cut down by the same setting, so values
// pass through here before they are hashed or compared.
SyncValues carried(SyncValues values, bool reminders) {
    return reminders ? values : without_reminder(std::move(values));
}

}  // namespace

// What the store remembers of a collection: its token, its tag and the version of each resource.
SyncState Database::get_sync_state(const std::string& collection_url) const {
    SyncState state;
    state.collection_url = collection_url;
    sql::Connection connection = get_connection();
    sql::Statement collection =
        connection.prepare("SELECT url, sync_token, collection_tag FROM sync_collection WHERE id = 1");
    // For an unknown or different collection only the URL is filled in: an old token or etag would
    // mean nothing there.
    if (!collection.step() || collection.get_text(0) != collection_url) return state;
    state.sync_token = collection.get_optional_text(1).value_or("");
    state.collection_tag = collection.get_optional_text(2).value_or("");
    sql::Statement resources =
        connection.prepare("SELECT task_id, href, etag FROM sync_task ORDER BY task_id");
    // Rows of tasks deleted here are listed as well, since their resources are still on the server
    // as far as this store knows.
    while (resources.step())
        state.resources.push_back({resources.get_int(0), resources.get_text(1), resources.get_text(2)});
    return state;
}

// Compares each task's digest with the one stored at the last sync and returns those that differ,
// those without a row, and the rows whose task is gone. Nothing is written: a change is returned
// again on each call until record_sync_pushed or a pull updates its row.
std::vector<LocalSyncChange> Database::get_local_sync_changes(const std::string& collection_url,
                                                              std::optional<std::int64_t> only_task,
                                                              bool reminders) const {
    sql::Connection connection = get_connection();
    const std::string tail = own_uid_tail(connection);
    // When false, the join below is made ON 0. It matches nothing but keeps the extra columns in
    // place as nulls, so one loop serves both cases.
    const bool known = same_collection(connection, collection_url);
    std::vector<LocalSyncChange> changes;
    // A row of another collection is no row: every task is new there.
    std::string select = task_select_with(
        "t.ical_uid, s.href, s.etag, s.synced_hash, s.synced_text",
        known ? " LEFT JOIN sync_task s ON s.task_id = t.id" : " LEFT JOIN sync_task s ON 0");
    if (only_task) select += " WHERE t.id = ?";
    sql::Statement read = connection.prepare(select + " ORDER BY t.id");
    if (only_task) read.bind(1, *only_task);
    // The extra columns count from here: 0 the UID, 1 the href, 2 the etag, 3 the hash, 4 the
    // text. A null href marks a task without a sync row.
    constexpr int kExtra = static_cast<int>(rows::kTaskColumnCount);
    sql::Statement recorded =
        connection.prepare("SELECT 1 FROM task_history WHERE task_id = ? AND action = ? LIMIT 1");
    while (read.step()) {
        Task task = rows::read_task(read);
        if (read.is_null(kExtra + 1) && recorded_elsewhere(recorded, task.id)) continue;
        // Taken before the unknown person is filled in below. Otherwise the digest would differ
        // from the one a pull stores, and the task would count as changed every time.
        const std::string hash = sync_hash(carried(sync_values_of(task), reminders));
        LocalSyncChange change;
        change.task_id = task.id;
        // A UID that came from elsewhere is kept; a task of our own gets its id and the store's
        // tail, in the form task_of_uid recognises.
        change.uid = read.is_null(kExtra) ? std::to_string(task.id) + tail : read.get_text(kExtra);
        if (!read.is_null(kExtra + 1)) {
            if (read.get_text(kExtra + 3) == hash) continue;
            change.kind = LocalSyncChange::Kind::changed;
            change.href = read.get_text(kExtra + 1);
            change.etag = read.get_text(kExtra + 2);
            if (!task.person_name) task.person_name = unknown_person(connection, task.id);
            // The server's copy changes only where ours did: what other programs keep there stays.
            if (auto patched = patch_calendar_text(read.get_text(kExtra + 4), task, change.uid, reminders))
                change.text = std::move(*patched);
        }
        change.hash = hash;
        // Reached with empty text by a new task, and by a changed one whose stored text could not
        // be patched; both get a text written afresh.
        if (change.text.empty()) change.text = task_calendar_text(task, change.uid, reminders);
        changes.push_back(std::move(change));
    }
    // Another collection has none of our resources, so there is nothing to delete from it.
    if (!known) return changes;
    // A sync row without its task is a task deleted here since the last sync. Its href and etag
    // are all that is left to name the resource by.
    std::string gone_sql =
        "SELECT s.task_id, s.href, s.etag FROM sync_task s WHERE NOT EXISTS (SELECT 1 FROM tasks t WHERE "
        "t.id = "
        "s.task_id)";
    if (only_task) gone_sql += " AND s.task_id = ?";
    sql::Statement gone = connection.prepare(gone_sql + " ORDER BY s.task_id");
    if (only_task) gone.bind(1, *only_task);
    while (gone.step()) {
        LocalSyncChange change;
        change.kind = LocalSyncChange::Kind::deleted;
        change.task_id = gone.get_int(0);
        change.href = gone.get_text(1);
        change.etag = gone.get_text(2);
        changes.push_back(std::move(change));
    }
    // Merges the deletions into the order of the changes. No id is in both lists, as a task either
    // exists or does not.
    std::sort(changes.begin(), changes.end(),
              [](const LocalSyncChange& a, const LocalSyncChange& b) { return a.task_id < b.task_id; });
    return changes;
}

// Settles what was sent: a pushed task gets a row with its new version, a deleted one loses its
// row and so is not reported as gone again.
void Database::record_sync_pushed(const std::string& collection_url, const std::vector<SyncPushed>& pushed,
                                  const std::vector<std::int64_t>& deleted) {
    // Returns before bind_collection, so a push that sent nothing does not replace the stored
    // collection either.
    if (pushed.empty() && deleted.empty()) return;
    _execute_with_retry([&](sql::Connection& connection) {
        // First, because binding another collection empties sync_task and would wipe rows written
        // before it.
        bind_collection(connection, collection_url);
        SyncRows rows(connection);
        // The hash is the one handed in, not one taken from the task now. Where it is the digest
        // of what was sent, an edit made in the meantime still differs from it and goes out next
        // time.
        for (const SyncPushed& row : pushed)
            rows.write({row.task_id, row.href, row.etag, row.hash, row.text});
        for (const std::int64_t task_id : deleted) rows.forget(task_id);
    });
}

// Each changed resource is matched to a task and then added, taken over, merged or skipped;
// removed ones follow, and the token comes last. Which path is taken depends on the stored hash:
// it tells whether the server, this store or both have changed since the last sync.
SyncPullOutcome Database::apply_sync_pull(const SyncPull& pull) {
    AnnounceOnSuccess announce(*events_, DataKinds(DataKind::tasks) | DataKind::categories);
    bool tasks_changed = false;
    SyncPullOutcome outcome = _execute_with_retry([&](sql::Connection& connection) {
        SyncPullOutcome result;
        // The body may be run again on a retry, so the flag declared outside it starts over here;
        // everything else it collects is local to one attempt.
        tasks_changed = false;
        // Before any lookup, so that the rows found below belong to this collection and not to the
        // one before.
        bind_collection(connection, pull.collection_url);
        const std::string tail = own_uid_tail(connection);
        SyncRows sync_rows(connection);
        TaskWriter writer(connection);
        std::set<std::string> uids_seen;

        for (const RemoteResource& resource : pull.changed) {
            const CalendarResource read = read_calendar_resource(resource.data);
            // An unreadable resource is reported and passed over. Its task and its sync row stay
            // as they were, and its UID is not counted as seen.
            if (!read.problem.empty()) {
                result.skipped.push_back({resource.href, read.problem});
                continue;
            }
            // The first resource with a UID wins. A second would otherwise be written over the
            // same task and fight with the first.
            if (!uids_seen.insert(read.uid).second) {
                result.skipped.push_back(
                    {resource.href, "another resource of the collection has the UID " + read.uid});
                continue;
            }
            // Brought into the form this store can hold before hashing, so the digest is
            // comparable with that of the task once it is written.
            const SyncValues remote =
                carried(writer.resolved(sync_values_of(read.task, read.completed_stated)), pull.reminders);
            const std::string remote_hash = sync_hash(remote);
            // The row as it will stand after this resource. The task id 0 is filled in on each
            // path before the row is written.
            SyncRow row_now{0, resource.href, resource.etag, remote_hash, resource.data};

            // The task is sought by place first, then by UID, then among successors not yet sent.
            // A known href decides even if the UID in the text has changed.
            std::optional<SyncRow> row = sync_rows.find_href(resource.href);
            std::optional<std::int64_t> task_id;
            if (row) {
                task_id = row->task_id;
            } else if ((task_id = task_of_uid(connection, read.uid, tail))) {
                // Ours, or read before, but not at this place: one task, one resource.
                if (const auto elsewhere = sync_rows.find_task(*task_id)) {
                    result.skipped.push_back({resource.href, "the task with the UID " + read.uid +
                                                                 " is already at " + elsewhere->href});
                    continue;
                }
            } else if ((task_id = unsent_successor(connection, remote))) {
                // With the server's UID the task no longer bears the prefix unsent_successor looks
                // for, so a later resource of this pull does not claim it as well.
                writer.set_uid(*task_id, read.uid);
                tasks_changed = true;
            }
            // Empty in two cases: nothing matched, or a row was found whose task has been deleted
            // here. The presence of row tells them apart.
            const std::optional<Task> task = task_id ? read_task(connection, *task_id) : std::nullopt;

            if (!task) {
                if (row && row->hash == remote_hash) {
                    // Deleted here, unchanged there: the deletion goes out with the push.
                    row->etag = resource.etag;
                    // The row keeps the id of the deleted task, so get_local_sync_changes still
                    // reports the deletion, now with the server's current etag.
                    row->text = resource.data;
                    sync_rows.write(*row);
                    continue;
                }
                // A restored task gets a new id as well, which is why the row under the old id is
                // dropped before the new one is written.
                row_now.task_id = writer.insert(remote, read);
                if (read.cancelled)
                    writer.add_history(row_now.task_id, HISTORY_CANCELLED_ELSEWHERE, std::nullopt);
                tasks_changed = true;
                if (row) {
                    // Deleted here but changed there: the change is not lost.
                    sync_rows.forget(row->task_id);
                    writer.add_history(row_now.task_id, HISTORY_CONFLICT, conflict_detail_local_deleted());
                    ++result.restored;
                } else {
                    ++result.added;
                }
                sync_rows.write(row_now);
                continue;
            }

            row_now.task_id = task->id;
            const SyncValues local = carried(sync_values_of(*task), pull.reminders);
            // Without a row there is no common past, so both sides count as changed and, unless
            // they are equal, the merge decides without a base.
            const bool remote_changed = !row || row->hash != remote_hash;
            const bool local_changed = !row || row->hash != sync_hash(local);
            // If only this side changed, the stored hash stays the same and the local edit still
            // differs from it, so it goes out with the next push.
            if (!remote_changed || local == remote) {
                // Only the version moved (our own write read back, or the same change on both sides).
                sync_rows.write(row_now);
                continue;
            }
            // Noted before any update, so a cancellation is entered in the history only when it
            // turned an open task into a done one.
            const bool was_done = task->status == STATUS_DONE;
            if (!local_changed) {
                // Must come before the update: the done copies are made from the task as it still
                // stands in the table.
                record_done_elsewhere(writer, task->id, local, remote, read);
                writer.update(task->id, remote, read.last_modified, local);
                if (read.cancelled && !was_done)
                    writer.add_history(task->id, HISTORY_CANCELLED_ELSEWHERE, std::nullopt);
                tasks_changed = true;
                ++result.updated;
                sync_rows.write(row_now);
                continue;
            }
            // The last agreed state, read from the stored text and cut down like the other two
            // sides. It stays empty without a row or when that text cannot be read.
            std::optional<SyncValues> base;
            if (row) {
                const CalendarResource synced = read_calendar_resource(row->text);
                if (synced.problem.empty())
                    base = carried(writer.resolved(sync_values_of(synced.task, synced.completed_stated)),
                                   pull.reminders);
            }
            // The server counts as newer only if both times are known and its own is strictly
            // later. On a tie or a missing time this store's side is preferred. The times are
            // compared as text, so they must share one format.
            const NewerSide newer =
                read.last_modified && task->updated_at && *read.last_modified > *task->updated_at
                    ? NewerSide::remote
                    : NewerSide::local;
            const MergeOutcome merged = merge_sync_values(base, local, remote, newer);
            // If the merge settles on the values already here, the task is not rewritten and its
            // time of change stays.
            if (merged.merged != local) {
                writer.update(task->id, merged.merged, std::nullopt, local);
                if (read.cancelled && !was_done && value_of(merged.merged, SyncColumn::status) == STATUS_DONE)
                    writer.add_history(task->id, HISTORY_CANCELLED_ELSEWHERE, std::nullopt);
                tasks_changed = true;
                ++result.updated;
            }
            // A resource can count both as updated and as a conflict: one field may be taken over
            // while another, changed on both sides, loses a value. The history entry keeps what
            // was lost.
            if (!merged.lost.empty()) {
                writer.add_history(task->id, HISTORY_CONFLICT, conflict_detail(merged));
                tasks_changed = true;
                ++result.conflicts;
            }
            // The server's copy is the new base; what the merge kept of ours differs from it and goes out.
            sync_rows.write(row_now);
        }

        for (const std::string& href : pull.removed) {
            const std::optional<SyncRow> row = sync_rows.find_href(href);
            if (!row) continue;
            // Dropped whatever follows. Left behind after the task's removal it would read as a
            // deletion still to be sent, and with a task kept it would hide that the task needs
            // sending as new.
            sync_rows.forget(row->task_id);
            const std::optional<Task> task = read_task(connection, row->task_id);
            if (!task) continue;
            // An equal digest means nothing was edited here since the last sync, so the server's
            // deletion can be followed.
            if (sync_hash(carried(sync_values_of(*task), pull.reminders)) == row->hash) {
                writer.remove(task->id);
                ++result.deleted;
            } else {
                // Changed here since: kept, and without its row it goes out again as new.
                writer.add_history(task->id, HISTORY_CONFLICT, conflict_detail_remote_deleted());
                ++result.kept;
            }
            tasks_changed = true;
        }

        // Stored in the same transaction as the changes it covers. Were it saved ahead of them, a
        // failure would leave changes the server does not send again. Without a new token the old
        // one stays.
        if (pull.sync_token) {
            sql::Statement token =
                connection.prepare("UPDATE sync_collection SET sync_token = ? WHERE id = 1");
            token.bind(1, *pull.sync_token);
            token.run();
        }
        if (pull.collection_tag) {
            sql::Statement tag =
                connection.prepare("UPDATE sync_collection SET collection_tag = ? WHERE id = 1");
            tag.bind(1, *pull.collection_tag);
            tag.run();
        }
        // Rows, etags and tokens are bookkeeping that no list shows, so a pull that moved only
        // those announces nothing.
        if (!tasks_changed && !writer.categories_created()) announce.dismiss();
        return result;
    });
    return outcome;
}

// Forgets the collection but leaves the tasks and their UIDs. After this every task counts as new,
// and task_of_uid can still pair resources with tasks by UID on the next pull.
void Database::reset_sync_state() {
    _execute_with_retry([](sql::Connection& connection) {
        connection.exec("DELETE FROM sync_task");
        connection.exec("DELETE FROM sync_collection");
    });
}

// Ordered by id, the order of recording, since several entries may share one timestamp.
std::vector<ConflictEntry> Database::get_sync_conflicts(std::int64_t task_id) const {
    sql::Connection connection = get_connection();
    sql::Statement read = connection.prepare(
        "SELECT timestamp, coalesce(detail, '') FROM task_history WHERE task_id = ? AND action = ? ORDER BY "
        "id");
    read.bind(1, task_id).bind(2, HISTORY_CONFLICT);
    std::vector<ConflictEntry> entries;
    while (read.step()) entries.push_back({read.get_text(0), read.get_text(1)});
    return entries;
}

// Parses the stored details. The time is not part of the detail text, so it is added from the
// history row to the entry just pushed.
std::vector<SyncConflict> Database::read_sync_conflicts(std::int64_t task_id) const {
    std::vector<SyncConflict> conflicts;
    for (const ConflictEntry& entry : get_sync_conflicts(task_id)) {
        conflicts.push_back(read_conflict_detail(entry.detail));
        conflicts.back().timestamp = entry.timestamp;
    }
    return conflicts;
}

}  // namespace lumiro
