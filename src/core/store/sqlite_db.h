#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace lumiro::sql {

// Throws the error kind that matches an SQLite result code, with the message.
[[noreturn]] void throw_for(int code, const std::string& message);

class Statement;

// Told when what a connection wrote became final or was thrown away: the
// store's change recording listens here.
class CommitWatch {
public:
    virtual ~CommitWatch() = default;
    // Everything written so far is in the file: after a COMMIT, and when the
    // connection closes outside a transaction (statements that were their own
    // transaction).
    virtual void committed() = 0;
    // The open transaction was rolled back.
    virtual void rolled_back() = 0;
};

// How a connection may use its file.
enum class Access {
    // Reads and writes; a missing file is created.
    read_write,
    // Never writes the database file nor its write-ahead log, and still sees
    // what was committed to the log. SQLite may create the log and the
    // shared-memory file beside the database to do so.
    read_only,
    // Reads the database file alone, without locks and without looking for a
    // log: only for a file that nothing can be changing.
    immutable,
};

// An open SQLite connection; closed when the object goes away, on every path.
class Connection {
public:
    explicit Connection(const std::string& path, int busy_timeout_ms = 5000,
                        Access access = Access::read_write);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), watch_(std::move(other.watch_)) {}
    Connection& operator=(Connection&&) = delete;

    // Runs one or more statements that take no parameters.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);

    void begin_immediate() { exec("BEGIN IMMEDIATE"); }
    void commit();
    // Rolls back an open transaction; never throws.
    void rollback() noexcept;
    bool in_transaction() const;

    std::int64_t last_insert_rowid() const;
    int changes() const;
    // What this connection commits stays in the write-ahead log: neither its
    // commits nor its close copy the log into the file, which another
    // connection's checkpoint does later.
    void leave_log_to_checkpoint();
    // Copies into the file what the log holds and no reader still needs;
    // never waits for a reader or a writer.
    void checkpoint_passively();
    // The longest LIKE pattern, in bytes, the engine agrees to match.
    std::size_t like_pattern_limit() const;
    sqlite3* handle() const { return db_; }
    // From now on a statement of this connection stops with an interrupt
    // error soon after `flag` becomes true; the flag must outlive the
    // connection's statements. Checked every few thousand engine steps, so a
    // flag raised before a statement starts is not lost.
    void stop_when(const std::atomic<bool>& flag);
    // Hands the watch the connection's commits and rollbacks from now on; it
    // goes away before the connection closes.
    void set_watch(std::unique_ptr<CommitWatch> watch) { watch_ = std::move(watch); }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<CommitWatch> watch_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;

    // Parameters are numbered from 1. Outside text only ever reaches SQL here.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind_null(int index);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, const std::optional<std::int64_t>& value);

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    int column_count() const;
    std::string column_name(int index) const;
    bool is_null(int index) const;
    std::int64_t get_int(int index) const;
    std::string get_text(int index) const;
    std::optional<std::string> get_optional_text(int index) const;
    std::optional<std::int64_t> get_optional_int(int index) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless commit() was called: a failure anywhere in an operation
// leaves the file as it was.
class Transaction {
public:
    explicit Transaction(Connection& connection) : connection_(connection) { connection_.begin_immediate(); }
    ~Transaction() {
        if (!done_) connection_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.commit();
        done_ = true;
    }

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace lumiro::sql
