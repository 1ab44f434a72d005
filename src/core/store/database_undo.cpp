// Recording and undoing the store's changes with SQLite's session extension,
// which the system library has built in; its header declares it only when
// asked to.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/store/database.h"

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

// One foreign key: the columns of the child table and those of the parent they name.
struct Reference {
    std::string child;
    std::string parent;
    int id = 0;
    std::vector<std::string> from;
    std::vector<std::string> to;
};

struct Schema {
    // Each table's columns in their order, as the changeset numbers them.
    std::map<std::string, std::vector<std::string>> columns;
    std::vector<Reference> references;
};

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

Schema read_schema(sql::Connection& connection) {
    Schema schema;
    {
        sql::Statement list = connection.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (list.step()) schema.columns[list.get_text(0)];
    }
    std::map<std::string, std::vector<std::string>> primary_keys;
    for (auto& [table, columns] : schema.columns) {
        sql::Statement info = connection.prepare("SELECT name, pk FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, table);
        std::vector<std::pair<std::int64_t, std::string>> key;
        while (info.step()) {
            columns.push_back(info.get_text(0));
            if (info.get_int(1) > 0) key.emplace_back(info.get_int(1), info.get_text(0));
        }
        std::sort(key.begin(), key.end());
        for (auto& part : key) primary_keys[table].push_back(std::move(part.second));
    }
    for (const auto& entry : schema.columns) {
        sql::Statement keys = connection.prepare(
            "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY id, seq");
        keys.bind(1, entry.first);
        while (keys.step()) {
            const int id = static_cast<int>(keys.get_int(0));
            if (schema.references.empty() || schema.references.back().child != entry.first ||
                schema.references.back().id != id) {
                schema.references.push_back({entry.first, keys.get_text(1), id, {}, {}});
            }
            Reference& reference = schema.references.back();
            reference.from.push_back(keys.get_text(2));
            if (!keys.is_null(3)) reference.to.push_back(keys.get_text(3));
        }
    }
    // A key that names no parent columns names the parent's primary key.
    for (Reference& reference : schema.references) {
        if (reference.to.empty()) reference.to = primary_keys[reference.parent];
    }
    return schema;
}

struct ValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using Value = std::unique_ptr<sqlite3_value, ValueFree>;

std::vector<Value> copied(const std::vector<sqlite3_value*>& values) {
    std::vector<Value> out;
    for (sqlite3_value* value : values) {
        out.emplace_back(sqlite3_value_dup(value));
        if (!out.back()) throw Error("Out of memory while reading the changes", SQLITE_NOMEM);
    }
    return out;
}

// The rows whose references the changes can break: each row they write, by
// its key, and each parent key value they remove, by the reference that
// may name it. Where a removed key cannot be read whole from the changes,
// the child table is checked in full instead.
struct Reach {
    struct Row {
        std::string table;
        std::vector<std::string> key_columns;
        std::vector<Value> key;
        // The row's references that the change can break: all of them for a
        // new row, those whose columns it sets for a changed one.
        std::vector<const Reference*> references;
    };
    struct Removed {
        const Reference* reference;
        std::vector<Value> values;
    };
    std::vector<Row> rows;
    std::vector<Removed> removed;
    std::set<std::string> whole_tables;
};

Reach reach_of(std::string& bytes, const Schema& schema) {
    Reach reach;
    sqlite3_changeset_iter* iter = nullptr;
    int rc = sqlite3changeset_start(&iter, static_cast<int>(bytes.size()), bytes.data());
    while (rc == SQLITE_OK && sqlite3changeset_next(iter) == SQLITE_ROW) {
        const char* table = nullptr;
        int column_count = 0;
        int op = 0;
        int indirect = 0;
        rc = sqlite3changeset_op(iter, &table, &column_count, &op, &indirect);
        unsigned char* pk = nullptr;
        if (rc == SQLITE_OK) rc = sqlite3changeset_pk(iter, &pk, &column_count);
        if (rc != SQLITE_OK) break;
        const auto known = schema.columns.find(table);
        if (known == schema.columns.end() || static_cast<int>(known->second.size()) != column_count) {
            // The file's table is not the one the changes were made on; the apply reports that.
            continue;
        }
        const std::vector<std::string>& columns = known->second;
        const auto old_value = [&](int i) {
            sqlite3_value* value = nullptr;
            return sqlite3changeset_old(iter, i, &value) == SQLITE_OK ? value : nullptr;
        };
        const auto new_value = [&](int i) {
            sqlite3_value* value = nullptr;
            return sqlite3changeset_new(iter, i, &value) == SQLITE_OK ? value : nullptr;
        };

        if (op != SQLITE_DELETE) {
            Reach::Row row{table, {}, {}, {}};
            for (const Reference& reference : schema.references) {
                if (reference.child != table) continue;
                const bool sets =
                    op == SQLITE_INSERT ||
                    std::any_of(reference.from.begin(), reference.from.end(), [&](const std::string& name) {
                        const auto at = std::find(columns.begin(), columns.end(), name);
                        return at == columns.end() ||
                               new_value(static_cast<int>(at - columns.begin())) != nullptr;
                    });
                if (sets) row.references.push_back(&reference);
            }
            std::vector<sqlite3_value*> key;
            for (int i = 0; i < column_count; ++i) {
                if (!pk[i]) continue;
                row.key_columns.push_back(columns[i]);
                key.push_back(op == SQLITE_INSERT ? new_value(i) : old_value(i));
            }
            const bool odd_reference = std::any_of(
                schema.references.begin(), schema.references.end(), [&](const Reference& reference) {
                    return reference.child == table && reference.to.size() != reference.from.size();
                });
            if (odd_reference || std::find(key.begin(), key.end(), nullptr) != key.end()) {
                reach.whole_tables.insert(table);
            } else if (!row.references.empty()) {
                row.key = copied(key);
                reach.rows.push_back(std::move(row));
            }
        }
        if (op == SQLITE_INSERT) continue;
        for (const Reference& reference : schema.references) {
            if (reference.parent != table) continue;
            std::vector<sqlite3_value*> values;
            bool changed = op == SQLITE_DELETE;
            for (const std::string& name : reference.to) {
                const auto at = std::find(columns.begin(), columns.end(), name);
                const int i = static_cast<int>(at - columns.begin());
                if (at == columns.end()) {
                    values.push_back(nullptr);
                    continue;
                }
                if (op == SQLITE_UPDATE && new_value(i)) changed = true;
                values.push_back(old_value(i));
            }
            if (!changed) continue;
            if (reference.to.size() != reference.from.size() ||
                std::find(values.begin(), values.end(), nullptr) != values.end()) {
                reach.whole_tables.insert(reference.child);
            } else {
                reach.removed.push_back({&reference, copied(values)});
            }
        }
    }
    const int finished = sqlite3changeset_finalize(iter);
    if (rc == SQLITE_OK) rc = finished;
    if (rc != SQLITE_OK) throw Error(std::string("The changes cannot be read: ") + sqlite3_errstr(rc), rc);
    return reach;
}

// Prepared once per check: the same few statements run for every row.
class Statements {
public:
    explicit Statements(sqlite3* db) : db_(db) {}
    ~Statements() {
        for (auto& entry : prepared_) sqlite3_finalize(entry.second);
    }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    sqlite3_stmt* get(const std::string& sql) {
        sqlite3_stmt*& statement = prepared_[sql];
        if (!statement) {
            const int rc =
                sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
            if (rc != SQLITE_OK) sql::throw_for(rc, sqlite3_errmsg(db_));
        } else {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
        return statement;
    }

private:
    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*> prepared_;
};

// The child rows a statement gives (their rowid), written as the engine's
// foreign key check writes its findings.
void collect(sqlite3* db, sqlite3_stmt* statement, const Reference& reference,
             std::set<std::string>& broken) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* rowid = sqlite3_column_text(statement, 0);
        broken.insert(reference.child + '|' + (rowid ? reinterpret_cast<const char*>(rowid) : "") + '|' +
                      reference.parent + '|' + std::to_string(reference.id) + '|');
    }
    if (rc != SQLITE_DONE) sql::throw_for(rc, sqlite3_errmsg(db));
}

// A child row's reference is broken when all its columns hold a value and no
// parent row has them.
std::string missing_parent(const Reference& reference) {
    std::string sql;
    for (const std::string& from : reference.from) sql += " AND c." + quoted(from) + " IS NOT NULL";
    sql += " AND NOT EXISTS (SELECT 1 FROM " + quoted(reference.parent) + " p WHERE ";
    for (std::size_t i = 0; i < reference.from.size(); ++i) {
        if (i) sql += " AND ";
        sql += "p." + quoted(i < reference.to.size() ? reference.to[i] : std::string()) + " = c." +
               quoted(reference.from[i]);
    }
    return sql + ")";
}

// The broken references among the rows the changes reach. Compared before
// and after, the check blames the changes only for what they broke, and a
// reference nothing in the changes touched cannot have broken.
std::set<std::string> broken_references(sql::Connection& connection, const Reach& reach) {
    sqlite3* db = connection.handle();
    std::set<std::string> broken;
    for (const std::string& table : reach.whole_tables) {
        sql::Statement check = connection.prepare("SELECT * FROM pragma_foreign_key_check(?)");
        check.bind(1, table);
        while (check.step()) {
            std::string row;
            for (int i = 0; i < check.column_count(); ++i) row += check.get_text(i) + '|';
            broken.insert(std::move(row));
        }
    }
    Statements statements(db);
    for (const Reach::Row& row : reach.rows) {
        for (const Reference* child_of : row.references) {
            const Reference& reference = *child_of;
            std::string sql = "SELECT c.rowid FROM " + quoted(reference.child) + " c WHERE 1";
            for (const std::string& column : row.key_columns) sql += " AND c." + quoted(column) + " = ?";
            sqlite3_stmt* statement = statements.get(sql + missing_parent(reference));
            for (std::size_t i = 0; i < row.key.size(); ++i) {
                sqlite3_bind_value(statement, static_cast<int>(i + 1), row.key[i].get());
            }
            collect(db, statement, reference, broken);
        }
    }
    for (const Reach::Removed& removed : reach.removed) {
        const Reference& reference = *removed.reference;
        if (reference.to.size() != reference.from.size()) continue;
        std::string sql = "SELECT c.rowid FROM " + quoted(reference.child) + " c WHERE 1";
        for (const std::string& column : reference.from) sql += " AND c." + quoted(column) + " = ?";
        sqlite3_stmt* statement = statements.get(sql + missing_parent(reference));
        for (std::size_t i = 0; i < removed.values.size(); ++i) {
            sqlite3_bind_value(statement, static_cast<int>(i + 1), removed.values[i].get());
        }
        collect(db, statement, reference, broken);
    }
    return broken;
}

// Columns the program keeps for itself beside the user's data: a reminder
// stamping a task is no change of the user's that an undo could lose.
const std::set<std::pair<std::string, std::string>> kBookkeepingColumns = {{"tasks", "last_reminded"}};

struct ConflictCheck {
    const Schema* schema = nullptr;
    bool seen = false;
};

bool same_value(sqlite3_value* a, sqlite3_value* b) {
    if (!a || !b) return a == b;
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT:
            return sqlite3_value_double(a) == sqlite3_value_double(b);
        default: {
            const int size = sqlite3_value_bytes(a);
            return size == sqlite3_value_bytes(b) && std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b),
                                                                 static_cast<std::size_t>(size)) == 0;
        }
    }
}

// A row to be removed that differs from what the step left only in
// bookkeeping columns is still the step's row.
bool differs_only_in_bookkeeping(const Schema& schema, sqlite3_changeset_iter* iterator) {
    const char* table = nullptr;
    int column_count = 0;
    int operation = 0;
    if (sqlite3changeset_op(iterator, &table, &column_count, &operation, nullptr) != SQLITE_OK) return false;
    if (operation != SQLITE_DELETE) return false;
    const auto columns = schema.columns.find(table);
    if (columns == schema.columns.end() || columns->second.size() != static_cast<std::size_t>(column_count))
        return false;
    for (int i = 0; i < column_count; ++i) {
        sqlite3_value* expected = nullptr;
        sqlite3_value* found = nullptr;
        if (sqlite3changeset_old(iterator, i, &expected) != SQLITE_OK ||
            sqlite3changeset_conflict(iterator, i, &found) != SQLITE_OK)
            return false;
        if (same_value(expected, found)) continue;
        if (!kBookkeepingColumns.contains({table, columns->second[static_cast<std::size_t>(i)]}))
            return false;
    }
    return true;
}

// Any row that is not as the changeset expects stops the whole apply: undoing
// over someone else's change would lose it, and half an undo is worse than none.
int refuse_conflict(void* context, int kind, sqlite3_changeset_iter* iterator) {
    auto& check = *static_cast<ConflictCheck*>(context);
    if (kind == SQLITE_CHANGESET_DATA && differs_only_in_bookkeeping(*check.schema, iterator))
        return SQLITE_CHANGESET_REPLACE;
    check.seen = true;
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
            const Schema schema = read_schema(connection);
            const Reach reach = reach_of(bytes, schema);
            const std::set<std::string> broken_before = broken_references(connection, reach);
            ConflictCheck check{.schema = &schema, .seen = false};
            // No savepoint of its own: the transaction around it already
            // rolls everything back on failure, and a savepoint would copy
            // every page the changes touch into a statement journal first.
            const int rc = sqlite3changeset_apply_v2(connection.handle(), static_cast<int>(bytes.size()),
                                                     bytes.data(), nullptr, refuse_conflict, &check, nullptr,
                                                     nullptr, SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
            bool conflict = check.seen;
            if (!conflict && rc == SQLITE_OK) {
                for (const std::string& reference : broken_references(connection, reach)) {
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
