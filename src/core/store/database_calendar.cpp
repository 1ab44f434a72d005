#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/base/staged_file.h"
#include "core/store/calendar_store.h"
#include "core/store/database.h"
#include "core/store/store_events.h"
#include "core/store/store_rows.h"
#include "core/store/task_columns.h"

namespace lumiro {
namespace {

// A task as it is stored, to compare with an entry: one equal to it changes
// nothing and is not counted as an update. Reads with a statement prepared
// from rows::kTaskByIdSql; nothing when the task is gone.
std::optional<ImportedTask> stored_fields(sql::Statement& read, std::int64_t task_id) {
    read.bind(1, task_id);
    std::optional<ImportedTask> held;
    if (read.step()) held = imported_of(rows::read_task(read));
    read.reset();
    return held;
}

ImportIndex read_index(const Database& db) {
    ImportIndex index;
    index.store_id = store_id(db);
    sql::Connection connection = db.get_connection();
    sql::Statement tasks = connection.prepare("SELECT id, ical_uid FROM tasks");
    while (tasks.step()) {
        index.task_ids.insert(tasks.get_int(0));
        if (!tasks.is_null(1)) index.imported_uids.emplace(tasks.get_text(1), tasks.get_int(0));
    }
    sql::Statement people = connection.prepare("SELECT name FROM people");
    while (people.step()) index.people.insert(people.get_text(0));
    sql::Statement categories = connection.prepare("SELECT name FROM categories");
    while (categories.step()) index.categories.insert(categories.get_text(0));
    return index;
}

}  // namespace

std::string store_id(const Database& db) {
    sql::Connection connection = db.get_connection();
    sql::Statement read = connection.prepare("SELECT value FROM store_meta WHERE key = 'store_id'");
    if (!read.step()) throw DatabaseError("The database has no id of its own");
    return read.get_text(0);
}

namespace {

// Tasks read on one thread and written on another, a few pages at a time:
// reading costs a sixth of writing, and the two overlap on a second core.
class TaskPages {
public:
    static constexpr std::size_t kPageSize = 256;
    static constexpr std::size_t kPagesAhead = 4;

    // Waits for the next page; an empty one when all were read. Rethrows what the reader threw.
    std::vector<Task> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !pages_.empty() || finished_; });
        if (pages_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return {};
        }
        std::vector<Task> page = std::move(pages_.front());
        pages_.pop_front();
        room_.notify_one();
        return page;
    }

    // False once the writer stopped listening.
    bool put(std::vector<Task> page) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return pages_.size() < kPagesAhead || stopped_; });
        if (stopped_) return false;
        pages_.push_back(std::move(page));
        ready_.notify_one();
        return true;
    }

    void finish(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
        ready_.notify_one();
    }

    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::vector<Task>> pages_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// The tasks in the list's order, each written as it is read: at a few
// hundred thousand tasks neither the records nor the text are held whole.
CalendarExport write_tasks(const Database& db, const CalendarExportOptions& options,
                           std::function<void(std::string_view)> out) {
    const std::string own_id = store_id(db);
    // The list's order is not the table's, so a walk of every task comes
    // back to most pages many times. A mapped file would keep each page
    // read counted in the process's memory, the whole database at the end;
    // a page cache of a bounded size keeps most of them at hand.
    sql::Connection connection = db.get_connection();
    connection.exec("PRAGMA cache_size = -49152");
    // A task from a server or another program's file keeps that UID, so the
    // same obligation is one entry wherever it is read.
    std::unordered_map<std::int64_t, std::string> kept_uids;
    {
        sql::Statement read = connection.prepare("SELECT id, ical_uid FROM tasks WHERE ical_uid <> ''");
        while (read.step()) kept_uids.emplace(read.get_int(0), read.get_text(1));
    }
    sql::Statement read = connection.prepare(rows::kTaskSelect + rows::kListOrder);
    CalendarWriter writer(own_id, options, std::move(out));
    TaskPages pages;
    std::thread reader([&pages, &read] {
        try {
            for (bool more = true; more;) {
                std::vector<Task> page;
                page.reserve(TaskPages::kPageSize);
                while (page.size() < TaskPages::kPageSize && (more = read.step()))
                    page.push_back(rows::read_task(read));
                if (!page.empty() && !pages.put(std::move(page))) break;
            }
            pages.finish(nullptr);
        } catch (...) {
            pages.finish(std::current_exception());
        }
    });
    try {
        for (std::vector<Task> page = pages.next(); !page.empty(); page = pages.next()) {
            for (const Task& task : page) {
                const auto known = kept_uids.find(task.id);
                writer.add(task, known != kept_uids.end() ? &known->second : nullptr);
            }
        }
    } catch (...) {
        pages.stop();
        reader.join();
        throw;
    }
    reader.join();
    return writer.finish();
}

}  // namespace

CalendarExport export_calendar(const Database& db, const CalendarExportOptions& options) {
    std::string text;
    CalendarExport result = write_tasks(db, options, [&text](std::string_view piece) { text.append(piece); });
    result.text = std::move(text);
    return result;
}

CalendarExport export_calendar_file(const Database& db, const std::string& path,
                                    const CalendarExportOptions& options) {
    CalendarExport result;
    write_file_atomically(path, [&](const TextSink& write) { result = write_tasks(db, options, write); });
    return result;
}

ImportPreview preview_import(const Database& db, std::string_view text, const ImportProgress& progress) {
    // Opened only once the file was read: a file refused as a whole costs no look at the database.
    std::optional<sql::Connection> connection;
    std::optional<sql::Statement> stored;
    const ImportLookup lookup{
        .index =
            [&] {
                ImportIndex index = read_index(db);
                connection.emplace(db.get_connection());
                stored.emplace(connection->prepare(rows::kTaskByIdSql));
                return index;
            },
        .stored = [&](std::int64_t task_id) { return stored_fields(*stored, task_id); },
    };
    return preview_calendar(text, lookup, progress);
}

ImportPreview preview_import_file(const Database& db, const std::string& path,
                                  const ImportProgress& progress) {
    return preview_import(db, read_calendar_file(path), progress);
}

ImportResult apply_import(Database& db, const ImportPreview& preview, const ImportProgress& progress) {
    const AnnounceOnSuccess announce(db.events(), DataKinds(DataKind::tasks) | DataKind::categories);
    const std::string own_id = store_id(db);
    return db._execute_with_retry([&](sql::Connection& connection) {
        // A file of many thousand tasks is one transaction: with SQLite's 2 MB
        // cache its pages would go out to the log and be read back many times.
        connection.exec("PRAGMA cache_size = -65536");
        ImportResult result;
        std::unordered_map<std::string, std::int64_t> people;
        std::unordered_map<std::string, std::int64_t> categories;
        {
            // The first of several people or categories of one name, as the lists show them.
            sql::Statement read = connection.prepare("SELECT id, name FROM people ORDER BY id");
            while (read.step()) people.emplace(read.get_text(1), read.get_int(0));
            sql::Statement read_categories =
                connection.prepare("SELECT id, name FROM categories ORDER BY id");
            while (read_categories.step())
                categories.emplace(read_categories.get_text(1), read_categories.get_int(0));
        }
        sql::Statement add_category = connection.prepare("INSERT INTO categories (name) VALUES (?)");
        // What a file says of a task is what a server would: the synced
        // columns, a reminder window excepted, then the UID and the two stamps.
        using rows::kStamped;
        using rows::kSynced;
        using rows::kSyncGuarded;
        static const int kFileColumns = rows::task_column_number(kSynced, kSyncGuarded);
        static const std::string kInsertSql =
            "INSERT INTO tasks (" + rows::task_column_text(kSynced, "{}", ", ", kSyncGuarded) +
            ", ical_uid, " + rows::task_column_text(kStamped, "{}", ", ") + ") VALUES (" +
            rows::task_column_text(kSynced, "?#", ", ", kSyncGuarded) + ", ?" +
            std::to_string(kFileColumns + 1) + ", " +
            rows::task_column_text(kStamped, "coalesce(?#, CURRENT_TIMESTAMP)", ", ", 0, kFileColumns + 2) +
            ")";
        static const std::string kUpdateSql =
            "UPDATE tasks SET " + rows::task_column_text(kSynced, "{} = ?#", ", ", kSyncGuarded) +
            ", ical_uid = coalesce(?" + std::to_string(kFileColumns + 1) + ", ical_uid), " +
            rows::task_column_text(kStamped, "{} = coalesce(?#, {})", ", ", rows::kTouched,
                                   kFileColumns + 2) +
            ", " +
            rows::task_column_text(kStamped | rows::kTouched, "{} = coalesce(?#, CURRENT_TIMESTAMP)", ", ", 0,
                                   kFileColumns + 3) +
            " WHERE id = ?" + std::to_string(kFileColumns + 4);
        sql::Statement insert = connection.prepare(kInsertSql);
        sql::Statement update = connection.prepare(kUpdateSql);
        sql::Statement history =
            connection.prepare("INSERT INTO task_history (task_id, action) VALUES (?, ?)");
        sql::Statement stored = connection.prepare(rows::kTaskByIdSql);
        const auto holds_already = [&stored](std::int64_t id, const ImportedTask& task) {
            const std::optional<ImportedTask> held = stored_fields(stored, id);
            return held && holds_same(*held, task);
        };

        const std::size_t total = preview.items.size();
        // Thrown inside the transaction, so that a cancel rolls back all of it.
        const auto go_on = [&](std::size_t done) {
            if (progress && !progress(done, total)) throw ImportCancelled();
        };
        for (std::size_t i = 0; i < total; ++i) {
            if (i % 64 == 0) go_on(i);
            const ImportItem& item = preview.items[i];
            if (item.action == ImportAction::skip) continue;
            const ImportedTask& task = item.task;
            std::optional<std::int64_t> category_id;
            if (task.category_name) {
                auto found = categories.find(*task.category_name);
                if (found == categories.end()) {
                    add_category.bind(1, *task.category_name);
                    add_category.run();
                    add_category.reset();
                    found = categories.emplace(*task.category_name, connection.last_insert_rowid()).first;
                    ++result.categories_created;
                }
                category_id = found->second;
            }
            std::optional<std::int64_t> person_id;
            if (task.person_name) {
                if (const auto found = people.find(*task.person_name); found != people.end())
                    person_id = found->second;
            }
            // Our own UIDs follow from the id; only others' are kept.
            std::optional<std::string> kept_uid;
            if (!item.uid.empty() && !is_own_uid(item.uid, own_id)) kept_uid = item.uid;
            Task row = task_of(task);
            row.category_id = category_id;
            row.person_id = person_id;
            const auto bind_fields = [&](sql::Statement& statement) {
                const int uid = rows::bind_task(statement, row, kSynced, 1, kSyncGuarded);
                statement.bind(uid, kept_uid);
                rows::bind_task(statement, row, kStamped, uid + 1);
            };
            // Decided again: the task may have changed since the preview, or been deleted.
            if ((item.action == ImportAction::update || item.action == ImportAction::unchanged) &&
                item.task_id && holds_already(*item.task_id, task)) {
                ++result.unchanged;
                continue;
            }
            bool updated = false;
            if ((item.action == ImportAction::update || item.action == ImportAction::unchanged) &&
                item.task_id) {
                bind_fields(update);
                update.bind(kFileColumns + 4, *item.task_id);
                update.run();
                update.reset();
                updated = connection.changes() > 0;
            }
            if (updated) {
                ++result.updated;
                continue;
            }
            bind_fields(insert);
            // A task of ours deleted since it was exported comes back under a new id;
            // its UID is kept so that the same file finds it again.
            if (!item.uid.empty()) insert.bind(kFileColumns + 1, item.uid);
            insert.run();
            insert.reset();
            history.bind(1, connection.last_insert_rowid()).bind(2, HISTORY_CREATED);
            history.run();
            history.reset();
            ++result.added;
        }
        go_on(total);
        return result;
    });
}

}  // namespace lumiro
