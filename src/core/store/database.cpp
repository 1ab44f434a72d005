#include "core/store/database.h"

#include <QString>
#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/base/staged_file.h"
#include "core/store/online_backup.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCreatePeople = R"(CREATE TABLE IF NOT EXISTS people (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    note TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kCreateCategories = R"(CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kCreateTasks = R"(CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    description TEXT,
    due_date DATE,
    priority TEXT DEFAULT 'NORMAL',
    status TEXT DEFAULT 'OPEN',
    category_id INTEGER,
    person_id INTEGER,
    is_recurring INTEGER DEFAULT 0,
    recurrence_rule TEXT,
    recurrence_interval INTEGER DEFAULT 1,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    completed_at DATE,
    recurrence_detail TEXT,
    FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE SET NULL,
    FOREIGN KEY (person_id) REFERENCES people (id) ON DELETE SET NULL
))";

// The category key has no delete action on purpose: a category that
// templates use cannot be deleted.
constexpr const char* kCreateTemplates = R"(CREATE TABLE IF NOT EXISTS templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    category_id INTEGER,
    description TEXT,
    priority TEXT DEFAULT 'NORMAL',
    recurrence_rule TEXT,
    recurrence_interval INTEGER DEFAULT 1,
    default_days_before_reminder INTEGER,
    person_id INTEGER,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    recurrence_detail TEXT,
    FOREIGN KEY (category_id) REFERENCES categories (id),
    FOREIGN KEY (person_id) REFERENCES people (id) ON DELETE SET NULL
))";

// No delete action either: a task's history has to go before the task.
constexpr const char* kCreateHistory = R"(CREATE TABLE IF NOT EXISTS task_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    action TEXT NOT NULL,
    timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    detail TEXT,
    FOREIGN KEY (task_id) REFERENCES tasks (id)
))";

constexpr std::array<const char*, 12> kCreateIndexes = {
    // Indexes of earlier versions that narrower ones below replace; the new
    // ones have new names, so a file an older version opens again gets its
    // own back and loses them here on the next open.
    "DROP INDEX IF EXISTS idx_tasks_series",
    "DROP INDEX IF EXISTS idx_tasks_ical_uid",
    "CREATE INDEX IF NOT EXISTS idx_tasks_due_date ON tasks (due_date)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks (status)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_priority ON tasks (priority)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_category_id ON tasks (category_id)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_person_id ON tasks (person_id)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_is_recurring ON tasks (is_recurring)",
    // add_task's duplicate guard looks only at tasks made in the last two seconds.
    "CREATE INDEX IF NOT EXISTS idx_tasks_created_at ON tasks (created_at)",
    // A task's earlier occurrences share its title and category; the status
    // stays out, as the overdue refresh rewrites it at every start. Only
    // repeating tasks have a series, a quarter of a demo file's tasks.
    "CREATE INDEX IF NOT EXISTS idx_tasks_series_recurring ON tasks (title, category_id) "
    "WHERE recurrence_rule IS NOT NULL",
    // A task's history is read and deleted by the task.
    "CREATE INDEX IF NOT EXISTS idx_task_history_task_id ON task_history (task_id)",
    // A sync's pull finds each resource's task by its UID: without this, a
    // collection's first pull reads the whole table once per resource. Tasks
    // made here have no UID until they are synced or exported, so they stay out.
    "CREATE INDEX IF NOT EXISTS idx_tasks_ical_uid_set ON tasks (ical_uid) WHERE ical_uid IS NOT NULL",
};

// Columns that files from older versions lack, added when such a file is opened.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;
};
constexpr AddedColumn kAddedColumns[] = {
    // People named on templates.
    {"templates", "person_id", "INTEGER"},
    // Repeat rules beyond every N.
    {"tasks", "recurrence_detail", "TEXT"},
    {"templates", "recurrence_detail", "TEXT"},
    // The UID a task read from another program's calendar file came with,
    // so that reading the file again updates it.
    {"tasks", "ical_uid", "TEXT"},
    // Desktop reminders: a task's own window, and the day it was last reminded of.
    {"tasks", "reminder_days", "INTEGER"},
    {"tasks", "last_reminded", "TEXT"},
    // What lost when a sync found a task changed on both sides.
    {"task_history", "detail", "TEXT"},
    // The collection's tag at the last pull, so an idle sync asks one cheap question.
    {"sync_collection", "collection_tag", "TEXT"},
};

// Facts about the file itself. Its id, drawn once when the file is first
// opened by a version that knows it, makes the UIDs of exported tasks unique
// across databases.
constexpr const char* kCreateStoreMeta = R"(CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))";
constexpr const char* kInsertStoreId =
    "INSERT OR IGNORE INTO store_meta (key, value) VALUES ('store_id', lower(hex(randomblob(16))))";

// The calendar collection kept in step: one row, with how far it was read.
constexpr const char* kCreateSyncCollection = R"(CREATE TABLE IF NOT EXISTS sync_collection (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    url TEXT NOT NULL,
    sync_token TEXT,
    collection_tag TEXT
))";

// Each task the collection holds: where, at which version, and what it was
// when the two sides last agreed (its digest, and the whole text: the base a
// change on both sides is merged against, field by field). No reference to
// the task: a task deleted here keeps its row until the server has deleted
// it too. A task never synced has no row.
constexpr const char* kCreateSyncTask = R"(CREATE TABLE IF NOT EXISTS sync_task (
    task_id INTEGER PRIMARY KEY,
    href TEXT NOT NULL UNIQUE,
    etag TEXT NOT NULL DEFAULT '',
    synced_hash TEXT NOT NULL,
    synced_text TEXT NOT NULL
))";

// The tasks in the order of every task list, with the columns the filters
// test: a window deep into a long list skips its first rows in the index
// alone instead of sorting the whole list.
// The expression is the list's priority rank, written as the queries write it.
constexpr const char* kCreateListOrderIndex =
    "CREATE INDEX IF NOT EXISTS idx_tasks_list_order ON tasks (due_date, "
    "(CASE priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END), created_at DESC, id DESC, "
    "status, priority, is_recurring, person_id, category_id)";

// The focus list's order after its first key (past due or not): the ten of
// each part are the first ten entries of this index that are not done, so
// the dashboard reads a few entries instead of sorting every open task. The
// status stays out of it: the overdue refresh at every start rewrites the
// status of every past-due task and would rewrite their entries here too.
constexpr const char* kCreateFocusOrderIndex =
    "CREATE INDEX IF NOT EXISTS idx_tasks_focus_order ON tasks ("
    "(CASE priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END), due_date)";

// The tasks a reminder may name: those not done, by their own window (the
// tasks without one first, where the default window makes the due dates
// one range), with every column the reminder tests, so that it reads no task
// row but the few it shows. Done tasks, most of an old file, stay out of it.
constexpr const char* kCreateReminderIndex =
    "CREATE INDEX IF NOT EXISTS idx_tasks_reminders ON tasks (reminder_days, due_date, last_reminded, "
    "status) "
    "WHERE status IS NOT 'DONE'";

// The accepted typed forms, tried in this order; a text with two slashes is
// read day first unless it starts with the four-digit year.
struct DateForm {
    std::array<char, 3> fields;
    char separator;
};
constexpr std::array<DateForm, 4> kDateForms = {{
    {{'Y', 'm', 'd'}, '-'},
    {{'d', 'm', 'Y'}, '.'},
    {{'d', 'm', 'Y'}, '/'},
    {{'Y', 'm', 'd'}, '/'},
}};

struct DefaultCategory {
    const char* name;
    const char* color;
};
constexpr std::array<DefaultCategory, 6> kDefaultCategories = {{
    {"Finansije & Porezi", "#FF6B6B"},
    {"Dokumenti & Ugovori", "#4ECDC4"},
    {"Oprema & Servisi", "#45B7D1"},
    {"Bezbednost & Zakonske obaveze", "#FFA07A"},
    {"Hotel / Apartmani", "#98D8C8"},
    {"Ostalo", "#D3D3D3"},
}};

}  // namespace

Database::Database(std::string path) : db_path(std::move(path)) {
    _remove_import_leftovers();
    init_database();
}

Database::Database(Untouched, std::string path, int busy_timeout)
    : db_path(std::move(path)), busy_timeout_ms(busy_timeout) {}

sql::Connection Database::get_connection() const {
    sql::Connection connection(db_path, busy_timeout_ms);
    connection.exec("PRAGMA foreign_keys = ON");
    connection.exec("PRAGMA journal_mode = WAL");
    connection.exec("PRAGMA busy_timeout = " + std::to_string(busy_timeout_ms));
    if (recording_->active.load(std::memory_order_acquire) &&
        recording_->thread == std::this_thread::get_id()) {
        watch_changes(connection);
    }
    return connection;
}

void Database::map_file(sql::Connection& connection) {
    // A connection's page cache starts cold and holds 2 MB, so a walk of the
    // whole table in another order than its own reads most pages many times
    // over; mapped, each page is read once. A map is set up anew for every
    // connection, though, and costs more than it saves on a short read.
    connection.exec("PRAGMA mmap_size = 268435456");
}

std::optional<Date> Database::parse_date(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Blanks of any script around the date are ignored, as a user would expect.
    const QByteArray trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toUtf8();
    const std::string_view stripped(trimmed.constData(), static_cast<std::size_t>(trimmed.size()));
    for (const auto& form : kDateForms) {
        if (auto date = match_date_form(stripped, form.fields, form.separator)) return date;
    }
    throw InvalidDateError(std::string(text));
}

std::optional<Date> Database::parse_date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parse_date(std::string_view(*text));
}

std::pair<bool, std::string> Database::check_integrity() const {
    sql::Connection connection = get_connection();
    map_file(connection);
    sql::Statement statement = connection.prepare("PRAGMA integrity_check");
    std::string first = statement.step() ? statement.get_text(0) : std::string();
    if (first == "ok") return {true, "ok"};
    return {false, first};
}

void Database::init_database() {
    {
        sql::Connection connection = get_connection();
        sql::Transaction transaction(connection);
        connection.exec(kCreatePeople);
        connection.exec(kCreateCategories);
        connection.exec(kCreateTasks);
        connection.exec(kCreateTemplates);

        for (const AddedColumn& added : kAddedColumns) {
            try {
                sql::Statement has_table =
                    connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
                has_table.bind(1, added.table);
                if (!has_table.step()) continue;
                bool present = false;
                sql::Statement columns =
                    connection.prepare(std::string("PRAGMA table_info(") + added.table + ")");
                while (columns.step()) {
                    if (columns.get_text(1) == added.column) present = true;
                }
                if (!present) {
                    connection.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " +
                                    added.column + " " + added.type);
                }
            } catch (const OperationalError&) {
                // An old file that cannot be upgraded still opens; the column stays missing.
            }
        }

        connection.exec(kCreateHistory);
        try {
            connection.exec(kCreateStoreMeta);
            connection.exec(kInsertStoreId);
        } catch (const OperationalError&) {
            // A file that cannot take the table still opens; it cannot be exported to a calendar.
        }
        try {
            connection.exec(kCreateSyncCollection);
            connection.exec(kCreateSyncTask);
        } catch (const OperationalError&) {
            // A file that cannot take the tables still opens; it cannot be synced.
        }
        for (const char* index : kCreateIndexes) connection.exec(index);
        for (const char* index : {kCreateListOrderIndex, kCreateFocusOrderIndex, kCreateReminderIndex}) {
            try {
                connection.exec(index);
            } catch (const OperationalError&) {
                // A file that cannot take the index still opens; its lists and reminders read the table.
            }
        }
        transaction.commit();
    }
    init_default_data();
}

void Database::init_default_data() {
    sql::Connection connection = get_connection();
    sql::Transaction transaction(connection);
    sql::Statement count = connection.prepare("SELECT COUNT(*) FROM categories");
    count.step();
    if (count.get_int(0) == 0) {
        sql::Statement insert = connection.prepare("INSERT INTO categories (name, color) VALUES (?, ?)");
        for (const auto& category : kDefaultCategories) {
            insert.bind(1, category.name).bind(2, category.color);
            insert.run();
            insert.reset();
        }
    }
    transaction.commit();
}

namespace detail {
struct LogHold {
    std::mutex mutex;
    std::optional<sql::Connection> connection;
};
}  // namespace detail

namespace {

// One statement is its own transaction: it takes the write lock when it
// starts and commits or rolls back whole. Inside an explicit transaction
// SQLite would first copy every page it changes into a statement journal
// on disk, at every start.
//
// Dates are compared as text: "YYYY-MM-DD" orders like the calendar. A task
// without a status counts as open, so it can become overdue as well.
// The unary + keeps the planner off the due-date index: one pass through
// the table in page order writes each page once, where the index walk
// wrote the past-due tasks, which gather over the years, in random order.
void mark_overdue(sql::Connection& connection) {
    sql::Statement update = connection.prepare(
        "UPDATE tasks SET status = ?, updated_at = CURRENT_TIMESTAMP "
        "WHERE +due_date < ? AND status IS NOT ?");
    update.bind(1, STATUS_OVERDUE).bind(2, format_date(clock::today())).bind(3, STATUS_DONE);
    update.run();
}

}  // namespace

void Database::update_overdue_status() {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    sql::Connection connection = get_connection();
    mark_overdue(connection);
}

void Database::update_overdue_status_at_start() {
    const AnnounceOnSuccess announce(*events_, DataKind::tasks);
    write_start_log_into_file();
    auto hold = std::make_shared<detail::LogHold>();
    // Opened first and read once, so that it holds the log open: the last
    // connection to close would otherwise copy the log into the file, and the
    // next to open would read the whole log again to find its pages.
    hold->connection.emplace(get_connection());
    hold->connection->exec("SELECT 1 FROM sqlite_master LIMIT 1");
    sql::Connection connection = get_connection();
    connection.leave_log_to_checkpoint();
    // The refresh only writes down what the dates already say. A power cut
    // that takes it loses nothing the next start does not write again, and
    // the log keeps the file whole either way, so its commit does not wait
    // for the disk; the next commit's sync carries it. A cache that holds
    // the index pages it changes writes each of them once.
    connection.exec("PRAGMA synchronous = NORMAL");
    connection.exec("PRAGMA cache_size = -65536");
    mark_overdue(connection);
    log_hold_ = std::move(hold);
}

void Database::write_start_log_into_file() const noexcept {
    const std::shared_ptr<detail::LogHold> hold = log_hold_;
    if (!hold) return;
    const std::lock_guard lock(hold->mutex);
    if (!hold->connection) return;
    try {
        hold->connection->checkpoint_passively();
    } catch (const std::exception&) {
        // Left to the next checkpoint: a later commit's or the last close's.
    }
    hold->connection.reset();
}

namespace {

[[noreturn]] void throw_backup_failure(const std::exception& failure) {
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&failure)) {
        std::string cause = file->code().message();
        if (!file->path1().empty()) cause += ": " + file->path1().string();
        throw Error("Backup failed: " + cause);
    }
    throw Error(std::string("Backup failed: ") + failure.what());
}

constexpr const char* kBackupStaging = ".lumiro_backup_";
constexpr const char* kStagingMarker = ".partial-";

}  // namespace

PendingBackup Database::reserve_backup(const std::string& backup_dir, backups::Kind kind) const {
    try {
        fs::create_directories(backup_dir);
        // Copies that a killed process left under their temporary names.
        files::remove_orphaned_staging_files(backup_dir, kBackupStaging, kStagingMarker);
        PendingBackup pending;
        pending.folder = backup_dir;
        pending.stem = std::string(backups::kPrefix) + clock::local_stamp("%Y%m%d_%H%M%S") +
                       std::string(backups::kind_tail(kind));
        return pending;
    } catch (const std::exception& failure) {
        throw_backup_failure(failure);
    }
}

void Database::copy_backup(PendingBackup& pending) const {
    try {
        // Under a hidden name until checked, so a copy that fails half-way, or
        // is not checked yet, never counts as a backup.
        pending.staged =
            write_staged_database_copy(*this, pending.folder, "." + pending.stem + ".db" + kStagingMarker)
                .string();
    } catch (const std::exception& failure) {
        throw_backup_failure(failure);
    }
}

PendingBackup Database::start_backup(const std::string& backup_dir, backups::Kind kind) const {
    PendingBackup pending = reserve_backup(backup_dir, kind);
    copy_backup(pending);
    return pending;
}

BackupReport Database::finish_backup(const PendingBackup& pending) {
    BackupReport report;
    try {
        report.check_result = backups::quick_check(pending.staged);
        report.passed = report.check_result == "ok";
        const fs::path placed = backups::place_without_overwrite(pending.staged, pending.folder, pending.stem,
                                                                 report.passed ? "" : backups::kDamagedTail);
        report.path = pending.folder + "/" + placed.filename().string();
        try {
            files::sync_to_disk(pending.folder, true);
        } catch (const fs::filesystem_error&) {
            // The copy is in place; only the rename's durability across a power cut is less certain.
        }
    } catch (const std::exception& failure) {
        files::remove_database_files(pending.staged);
        throw_backup_failure(failure);
    }
    try {
        // A damaged copy protects nothing, so it never shields itself from rotation;
        // a good one is never removed by the rotation it starts.
        backups::rotate(pending.folder, report.passed ? fs::path(report.path) : fs::path());
    } catch (const std::exception& failure) {
        throw_backup_failure(failure);
    }
    return report;
}

BackupReport Database::create_checked_backup(const std::string& backup_dir, backups::Kind kind) const {
    return finish_backup(start_backup(backup_dir, kind));
}

std::string Database::create_backup(const std::string& backup_dir) const {
    const BackupReport report = create_checked_backup(backup_dir);
    if (!report.passed) {
        throw DamagedDatabaseError("Backup failed: the database is damaged (" + report.check_result +
                                       "); the copy was kept as " + report.path,
                                   report.path, report.check_result);
    }
    return report.path;
}

}  // namespace lumiro
