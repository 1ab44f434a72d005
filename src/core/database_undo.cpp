// Recording and undoing the store's changes with SQLite's session extension,
// which the system library has built in; its header declares it only when
// asked to.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "core/database.h"

namespace lumiro {
namespace {

// A session on every table of one connection, handing each committed
// transaction's changes to the recording.
class SessionWatch final : public sql::CommitWatch {
public:
    SessionWatch(sqlite3* db, std::shared_ptr<detail::ChangeRecording> recording)
        : db_(db), recording_(std::move(recording)) {
        start();
    }
    ~SessionWatch() override { stop(); }
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    void committed() override {
        if (!session_) return;
        if (!sqlite3session_isempty(session_)) {
            int size = 0;
            void* bytes = nullptr;
            const int rc = sqlite3session_changeset(session_, &size, &bytes);
            if (rc == SQLITE_OK) {
                if (size > 0) recording_->parts.emplace_back(static_cast<const char*>(bytes), size);
            } else if (recording_->failure.empty()) {
                recording_->failure = sqlite3_errstr(rc);
            }
            sqlite3_free(bytes);
        }
        // A session keeps what it saw until it is deleted; the next
        // transaction on this connection starts from nothing.
        stop();
        start();
    }

    void rolled_back() override {
        stop();
        start();
    }

private:
    void start() {
        int rc = sqlite3session_create(db_, "main", &session_);
        if (rc == SQLITE_OK) rc = sqlite3session_attach(session_, nullptr);
        if (rc != SQLITE_OK) {
            stop();
            if (recording_->failure.empty()) recording_->failure = sqlite3_errstr(rc);
        }
    }
    void stop() {
        if (session_) sqlite3session_delete(session_);
        session_ = nullptr;
    }

    sqlite3* db_;
    std::shared_ptr<detail::ChangeRecording> recording_;
    sqlite3_session* session_ = nullptr;
};

// One changeset for all of an action's transactions: a row inserted and then
// changed is one insert, a row inserted and deleted again is nothing.
std::string combine(const std::vector<std::string>& parts) {
    if (parts.size() == 1) return parts.front();
    sqlite3_changegroup* group = nullptr;
    int rc = sqlite3changegroup_new(&group);
    for (const std::string& part : parts) {
        if (rc != SQLITE_OK) break;
        rc = sqlite3changegroup_add(group, static_cast<int>(part.size()), const_cast<char*>(part.data()));
    }
    int size = 0;
    void* bytes = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3changegroup_output(group, &size, &bytes);
    sqlite3changegroup_delete(group);
    std::string combined;
    if (rc == SQLITE_OK && size > 0) combined.assign(static_cast<const char*>(bytes), size);
    sqlite3_free(bytes);
    if (rc != SQLITE_OK)
        throw Error(std::string("The changes could not be recorded: ") + sqlite3_errstr(rc), rc);
    return combined;
}

DataKinds kind_of_table(std::string_view table) {
    if (table == "tasks" || table == "task_history") return DataKind::tasks;
    if (table == "people") return DataKind::people;
    if (table == "categories") return DataKind::categories;
    if (table == "templates") return DataKind::templates;
    // A table this version does not know: every view may show something of it.
    return kAllData;
}

// The tables the changeset writes to.
std::set<std::string> tables_touched(std::string& bytes) {
    std::set<std::string> tables;
    sqlite3_changeset_iter* iter = nullptr;
    int rc = sqlite3changeset_start(&iter, static_cast<int>(bytes.size()), bytes.data());
    while (rc == SQLITE_OK && sqlite3changeset_next(iter) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0;
        int op = 0;
        int indirect = 0;
        rc = sqlite3changeset_op(iter, &table, &columns, &op, &indirect);
        if (rc == SQLITE_OK && table) tables.insert(table);
    }
    const int finished = sqlite3changeset_finalize(iter);
    if (rc == SQLITE_OK) rc = finished;
    if (rc != SQLITE_OK) throw Error(std::string("The changes cannot be read: ") + sqlite3_errstr(rc), rc);
    return tables;
}

// The broken references in every table that the changes could break: those
// they write and those that refer to one they write. Compared before and
// after, the check blames the changes only for what they broke.
std::set<std::string> broken_references(sql::Connection& connection, const std::set<std::string>& touched) {
    std::vector<std::string> tables;
    {
        sql::Statement list = connection.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (list.step()) tables.push_back(list.get_text(0));
    }
    std::set<std::string> broken;
    for (const std::string& table : tables) {
        bool affected = touched.contains(table);
        if (!affected) {
            sql::Statement parents = connection.prepare("SELECT \"table\" FROM pragma_foreign_key_list(?)");
            parents.bind(1, table);
            while (!affected && parents.step()) affected = touched.contains(parents.get_text(0));
        }
        if (!affected) continue;
        sql::Statement check = connection.prepare("SELECT * FROM pragma_foreign_key_check(?)");
        check.bind(1, table);
        while (check.step()) {
            std::string row;
            for (int i = 0; i < check.column_count(); ++i) row += check.get_text(i) + '|';
            broken.insert(std::move(row));
        }
    }
    return broken;
}

// Any row that is not as the changeset expects stops the whole apply: undoing
// over someone else's change would lose it, and half an undo is worse than none.
int refuse_conflict(void* seen, int, sqlite3_changeset_iter*) {
    *static_cast<bool*>(seen) = true;
    return SQLITE_CHANGESET_ABORT;
}

}  // namespace

void Database::watch_changes(sql::Connection& connection) const {
    connection.set_watch(std::make_unique<SessionWatch>(connection.handle(), recording_));
}

Changeset Database::record(const std::function<void()>& action) {
    Recorded recorded = record_through_failure(action);
    if (recorded.failure) std::rethrow_exception(recorded.failure);
    return std::move(recorded.changes);
}

Database::Recorded Database::record_through_failure(const std::function<void()>& action) {
    detail::ChangeRecording& recording = *recording_;
    const bool nested = recording.active.load(std::memory_order_acquire);
    if (nested && recording.thread != std::this_thread::get_id()) {
        throw Error("Changes are being recorded on another thread");
    }
    // A recording inside another one gives its own part and leaves it in the outer one too.
    std::vector<std::string> outer = std::exchange(recording.parts, {});
    if (!nested) {
        recording.failure.clear();
        recording.thread = std::this_thread::get_id();
        recording.active.store(true, std::memory_order_release);
    }
    Recorded recorded;
    try {
        action();
    } catch (...) {
        recorded.failure = std::current_exception();
    }
    std::vector<std::string> own = std::exchange(recording.parts, std::move(outer));
    recording.parts.insert(recording.parts.end(), own.begin(), own.end());
    if (!nested) {
        recording.active.store(false, std::memory_order_release);
        recording.parts.clear();
    }
    if (!recording.failure.empty()) {
        // Without a complete record nothing of the action can be undone
        // safely; the action's own failure, if any, is the one the user sees.
        if (!recorded.failure) {
            recorded.failure =
                std::make_exception_ptr(Error("The changes could not be recorded: " + recording.failure));
        }
        return recorded;
    }
    if (!own.empty()) recorded.changes = Changeset(combine(own));
    return recorded;
}

void Database::undo(const Changeset& changes) {
    apply_changes(changes, true);
}

void Database::redo(const Changeset& changes) {
    apply_changes(changes, false);
}

void Database::apply_changes(const Changeset& changes, bool inverse) {
    if (changes.empty()) return;
    const char* const done = inverse ? "undone" : "redone";
    std::string bytes = changes.bytes();
    if (inverse) {
        int size = 0;
        void* inverted = nullptr;
        const int rc =
            sqlite3changeset_invert(static_cast<int>(bytes.size()), bytes.data(), &size, &inverted);
        if (rc != SQLITE_OK) {
            sqlite3_free(inverted);
            throw Error(std::string("The changes cannot be read; nothing was ") + done, rc);
        }
        bytes.assign(static_cast<const char*>(inverted), size);
        sqlite3_free(inverted);
    }
    const std::set<std::string> tables = tables_touched(bytes);
    DataKinds kinds;
    for (const std::string& table : tables) kinds |= kind_of_table(table);
    const AnnounceOnSuccess announce(*events_, kinds);

    // The store's retry on a locked database, by hand: the foreign keys go
    // off before the transaction starts, which is the only time they can.
    // With them on, applying the removal of a person or category would make
    // the keys clear the references that the same changes clear, and the
    // second clearing would fail; the references are checked afterwards instead.
    constexpr int attempts = 3;
    for (int attempt = 0;; ++attempt) {
        try {
            sql::Connection connection = get_connection();
            connection.exec("PRAGMA foreign_keys = OFF");
            sql::Transaction transaction(connection);
            const std::set<std::string> broken_before = broken_references(connection, tables);
            bool conflict = false;
            const int rc = sqlite3changeset_apply(connection.handle(), static_cast<int>(bytes.size()),
                                                  bytes.data(), nullptr, refuse_conflict, &conflict);
            if (!conflict && rc == SQLITE_OK) {
                for (const std::string& reference : broken_references(connection, tables)) {
                    if (!broken_before.contains(reference)) conflict = true;
                }
            }
            if (conflict) {
                throw ChangedElsewhereError(std::string("The data was changed elsewhere; nothing was ") +
                                            done);
            }
            if (rc != SQLITE_OK) sql::throw_for(rc, sqlite3_errmsg(connection.handle()));
            transaction.commit();
            return;
        } catch (const OperationalError& failure) {
            if (!is_lock_conflict(failure)) throw;
            if (attempt < attempts - 1) {
                retry_sleep(std::chrono::duration<double>(0.1 * (1 << attempt)));
                continue;
            }
            throw OperationalError(
                std::string("The database is in use by another program; nothing was ") + done,
                failure.engine_code());
        }
    }
}

}  // namespace lumiro
