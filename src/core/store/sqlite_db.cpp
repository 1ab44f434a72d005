/*
 * Wraps SQLite's C interface in two owning classes and turns its result codes into exceptions. A
 * connection opens the file and prepares statements on its handle; a statement is bound, stepped
 * and read, then reset for another round or finalized when destroyed. Failures pass through
 * throw_for, which picks the exception type from the code. When a watch is set on a connection, it
 * hears of commits and rollbacks made through the connection's own methods, and once more at
 * destruction.
 */
#include "core/store/sqlite_db.h"

#include <sqlite3.h>

#include "core/base/errors.h"

namespace lumiro {

// The low byte of an SQLite code is its primary code, the higher bits add detail: 517
// (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY, so it counts as a conflict.
bool is_lock_conflict(const Error& failure) noexcept {
    const int primary = failure.engine_code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace lumiro

namespace lumiro::sql {

// Throws whatever the code, SQLITE_OK included, so callers test for success first. The type
// follows the primary code, while the exception carries the code unmasked.
void throw_for(int code, const std::string& message) {
    switch (code & 0xff) {
        case SQLITE_CONSTRAINT:
            throw ConstraintError(message, code);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
        case SQLITE_FORMAT:
            throw DatabaseError(message, code);
        case SQLITE_FULL:
            // Told apart from the other operational failures so that the cause
            // can be named, not just the file that could not be written.
            throw DiskFullError(message, code);
        case SQLITE_TOOBIG:
        case SQLITE_NOMEM:
            throw DatabaseError(message, code);
        default:
            // Busy, locked, I/O, read-only, cannot open, a statement
            // that does not prepare: the engine could not do what was asked.
            throw OperationalError(message, code);
    }
}

namespace {
[[noreturn]] void throw_last(sqlite3* db, int code) {
    throw_for(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

// A file name as an SQLite URI, so that query parameters can follow it; every
// byte that could be read as part of the URI syntax is escaped.
std::string file_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // An absolute path gets an empty authority ("file:///x"), so that one
    // beginning with two slashes is not read as a host name.
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        // Where char is signed, a byte from 0x80 up would be negative and index kHex out of bounds
        // below.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0f];
        }
    }
    return uri;
}

}  // namespace

Connection::Connection(const std::string& path, int busy_timeout_ms, Access access) {
    // Without SQLite's own mutex, a connection must not be used by two threads at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    if (access == Access::read_write) {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        // immutable=1 makes SQLite skip locking and change detection, so the file must not change
        // while it is open this way.
        name = file_uri(path) + (access == Access::immutable ? "?mode=ro&immutable=1" : "?mode=ro");
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which owns the message and has to be
        // closed; the text is therefore copied before the close.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw_for(rc, message);
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

Connection::~Connection() {
    if (db_) {
        // Ends an open transaction before the watch gets its last committed() call.
        rollback();
        if (watch_) {
            try {
                watch_->committed();
            } catch (...) {
                // What was written stands; only its recording is lost.
            }
            watch_.reset();
        }
        // If statements are still alive, this form of close puts off freeing the handle until the
        // last one is finalized.
        sqlite3_close_v2(db_);
    }
}

void Connection::exec(std::string_view sql) {
    // The view need not end in a null byte, which sqlite3_exec requires.
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw_for(rc, message);
    }
}

// Turns off both automatic checkpoints, the one after commits and the one at the last close, so
// the log keeps growing until something checkpoints it explicitly.
void Connection::leave_log_to_checkpoint() {
    sqlite3_wal_autocheckpoint(db_, 0);
    const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc != SQLITE_OK) throw_last(db_, rc);
}

// Passive mode waits for no reader or writer and copies what it can, so success does not mean that
// the whole log reached the database file.
void Connection::checkpoint_passively() {
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK) throw_last(db_, rc);
}

Statement Connection::prepare(std::string_view sql) {
    return Statement(db_, sql);
}

// Outside a transaction COMMIT would be an error and is skipped, but the watch is still told. If
// COMMIT fails, exec throws and the watch hears nothing.
void Connection::commit() {
    if (in_transaction()) exec("COMMIT");
    if (watch_) watch_->committed();
}

void Connection::rollback() noexcept {
    if (db_ && in_transaction()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (watch_) watch_->rolled_back();
    }
}

bool Connection::in_transaction() const {
    // Asks the engine instead of keeping a flag, because SQLite can roll back by itself after some
    // errors.
    return sqlite3_get_autocommit(db_) == 0;
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

// SQLite keeps the flag's address, so the flag must outlive its use here. It is polled about every
// 1000 virtual machine instructions; once it is set, the running statement fails with
// SQLITE_INTERRUPT, which surfaces as OperationalError.
void Connection::stop_when(const std::atomic<bool>& flag) {
    sqlite3_progress_handler(
        db_, 1000, [](void* raised) { return static_cast<const std::atomic<bool>*>(raised)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(&flag));
}

std::size_t Connection::like_pattern_limit() const {
    // A new limit of -1 only reads the current one.
    return static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // Compiles only the first statement in the text, as the null tail pointer drops the rest.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw_last(db_, rc);
    }
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may die before the statement runs.
    // Parameters count from 1, result columns from 0.
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) throw_last(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throw_last(db_, rc);
    return *this;
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) throw_last(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_last(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The returned code merely repeats the last step's failure, which step() has already thrown.
    // Bindings survive a reset, so they are cleared separately; a parameter not bound again reads
    // as null.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

bool Statement::is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::int64_t Statement::get_int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

std::string Statement::get_text(int index) const {
    // The text is fetched before its size, since fetching may convert the value and the byte count
    // must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::string> Statement::get_optional_text(int index) const {
    // A null value reads as a null pointer, so one call answers both
    // questions for the common case; lists read this for most columns of
    // every row. An empty blob reads as a null pointer too.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!text) return is_null(index) ? std::nullopt : std::optional<std::string>(std::in_place);
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::int64_t> Statement::get_optional_int(int index) const {
    // Needed because SQLite reads a null as 0, which would look like a stored zero.
    if (is_null(index)) return std::nullopt;
    return get_int(index);
}

}  // namespace lumiro::sql
