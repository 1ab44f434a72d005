#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/base/records.h"
#include "core/base/staged_file.h"
#include "core/base/task_values.h"
#include "core/rules/recurrence.h"
#include "core/store/backup_folder.h"
#include "core/store/sqlite_db.h"
#include "core/store/store_events.h"

namespace lumiro {

// How an import or restore ended, for the window to word it in the user's language.
struct ImportOutcome {
    enum class Failure { none, integrity, no_space, other };
    bool ok = false;
    // The English message, as import_database returns it.
    std::string message;
    Failure failure = Failure::none;
    // With no_space: what the copy needs beside the database.
    std::uintmax_t needed_bytes = 0;
    // With integrity: the engine's findings, one per line of its report.
    std::vector<std::string> findings;
};

// The bytes that can still be written in a folder; nothing when that cannot be told.
using FreeSpaceQuery = std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)>;

// Replaces the database file at live_path by the one at source_path without opening the live
// file (it may be damaged): for a restore offered when the program cannot start. A live path
// that is a symbolic link keeps being one: the file it leads to is replaced. The source is read
// through SQLite, so rows still in its write-ahead log come along, and it is never written.
// Never throws.
ImportOutcome replace_database_file(const std::string& live_path, const std::string& source_path,
                                    int busy_timeout_ms = 5000);
// The same, asking `free_space` how much room the live file's folder has left.
ImportOutcome replace_database_file(const std::string& live_path, const std::string& source_path,
                                    int busy_timeout_ms, const FreeSpaceQuery& free_space);

// A backup copy taken but not yet checked nor named: it lies under a hidden
// name in its folder until Database::finish_backup names it.
struct PendingBackup {
    std::string folder;
    // "lumiro_backup_YYYYMMDD_HHMMSS" followed by the kind's tail.
    std::string stem;
    std::string staged;
};

// Where a finished backup lies and what the check found. A copy that failed
// the check lies under a name ending in "_damaged.db".
struct BackupReport {
    std::string path;
    bool passed = false;
    std::string check_result;
};

// What a sequence of the store's writes changed, as SQLite's session
// extension writes it: every row's key, its values before and after. Empty
// when nothing changed.
class Changeset {
public:
    Changeset() = default;
    explicit Changeset(std::string bytes) : bytes_(std::move(bytes)) {}
    bool empty() const { return bytes_.empty(); }
    const std::string& bytes() const { return bytes_; }
    friend bool operator==(const Changeset&, const Changeset&) = default;

private:
    std::string bytes_;
};

// Undo or redo found rows that are no longer as the changeset left them
// (changed or removed by another program): nothing was applied.
class ChangedElsewhereError : public Error {
public:
    using Error::Error;
};

namespace detail {
// What Database::record gathers while it runs; shared by copies of a store,
// which use the same file.
struct ChangeRecording {
    std::atomic<bool> active{false};
    // Only writes on the recording thread belong to the action; a backup
    // or check running elsewhere is no part of it.
    std::thread::id thread;
    // One changeset per committed transaction, in commit order.
    std::vector<std::string> parts;
    // Why a committed change could not be recorded; empty while all went well.
    std::string failure;
};
// The connection that keeps the start's refresh in the write-ahead log.
struct LogHold;
}  // namespace detail

// The store: one SQLite file. No connection outlives the operation that
// opened it, so other programs (and the backup copy) always see a whole file.
class Database {
public:
    explicit Database(std::string db_path = "lumiro.db");

    std::string db_path;
    // How long a connection waits for another connection's lock.
    int busy_timeout_ms = 5000;
    // The pause between attempts of the retry helper; replaceable so that
    // tests can see the waits without sleeping.
    std::function<void(std::chrono::duration<double>)> retry_sleep = [](std::chrono::duration<double> pause) {
        std::this_thread::sleep_for(pause);
    };
    // How much room a folder has left, asked before an import copies a file
    // beside the database; replaceable so that tests can run out of space
    // without filling a disk.
    FreeSpaceQuery free_space = files::free_space;

    // Announces every committed write; shared by copies of this object, which use the same file.
    StoreEvents& events() const { return *events_; }

    // A new connection with foreign keys on, write-ahead logging and the busy
    // wait. The caller commits or rolls back; closing happens on every path.
    sql::Connection get_connection() const;
    // For reads that walk most of the file out of its order: whole lists.
    static void map_file(sql::Connection& connection);

    // Runs a write in its own transaction on a fresh connection; a locked
    // database is tried again after 0.1 s and 0.2 s. Every other failure is
    // raised at once, after the transaction was rolled back.
    template <typename Operation>
    auto _execute_with_retry(Operation&& operation, int max_retries = 3)
        -> std::invoke_result_t<Operation&, sql::Connection&>;

    // Reads "2024-03-05", "5.3.2024", "05/03/2024" or "2024/03/05".
    static std::optional<Date> parse_date(std::string_view text);
    static std::optional<Date> parse_date(const std::optional<std::string>& text);

    std::pair<bool, std::string> check_integrity() const;
    void init_database();
    void init_default_data();
    void update_overdue_status();
    // The same change at start. Copying it from the write-ahead log into the
    // file takes about as long as the change itself at scale, so it stays in
    // the log, held open by one idle connection, until
    // write_start_log_into_file; readers see it there meanwhile.
    void update_overdue_status_at_start();
    // Copies the log into the file and lets the held connection go. Any
    // thread; the store's last copy does it at the latest. Never throws.
    void write_start_log_into_file() const noexcept;
    // A checked copy of the database in backup_dir, rotated; throws Error
    // ("Backup failed: ...") when no copy could be made, and
    // DamagedDatabaseError when the copy, kept aside, failed the check.
    std::string create_backup(const std::string& backup_dir = "backups") const;
    // The same, reporting a damaged copy instead of throwing for it.
    BackupReport create_checked_backup(const std::string& backup_dir = "backups",
                                       backups::Kind kind = backups::Kind::regular) const;
    // create_checked_backup in two halves, so that the check, which reads the
    // whole copy, can run on another thread: the copy is taken here, and
    // finish_backup, which touches only the copy and the backup folder,
    // checks, names and rotates it. Both throw Error ("Backup failed: ...").
    PendingBackup start_backup(const std::string& backup_dir = "backups",
                               backups::Kind kind = backups::Kind::regular) const;
    static BackupReport finish_backup(const PendingBackup& pending);
    // start_backup in two steps, so that only the copy runs on another
    // thread: the folder is made and cleared of leftovers and the name chosen
    // here (no staged copy yet), and copy_backup takes the copy. Both throw
    // as start_backup does.
    PendingBackup reserve_backup(const std::string& backup_dir = "backups",
                                 backups::Kind kind = backups::Kind::regular) const;
    void copy_backup(PendingBackup& pending) const;

    // Runs `action`, a sequence of the store's calls, and returns what its
    // committed writes changed, for undo and redo. A write that failed or
    // rolled back adds nothing. Only this thread's writes are recorded.
    Changeset record(const std::function<void()>& action);
    // As record, for an action that may fail after some of its writes have
    // committed: those writes come back with the failure beside them instead
    // of being lost with the exception, so they can still be undone.
    struct Recorded {
        Changeset changes;
        std::exception_ptr failure;
    };
    Recorded record_through_failure(const std::function<void()>& action);
    // Puts back what `changes` changed, in one transaction: the same ids,
    // history rows and dates. Throws ChangedElsewhereError, having changed
    // nothing, when a row is no longer as the changes left it, and
    // OperationalError when the database stays locked. An empty changeset
    // does nothing.
    void undo(const Changeset& changes);
    // Makes `changes` again after an undo; fails as undo does.
    void redo(const Changeset& changes);

    // Tasks: creation, change, completion with the next occurrence, deletion.
    std::int64_t add_task(const TaskEdit& task);
    // False when no task has that id (deleted elsewhere): nothing was stored.
    // Given no allowed field, nothing is read and the answer is true.
    bool update_task(std::int64_t task_id, const Fields& fields);
    // Writes every field of the edit; the status and the times stay the store's.
    // A template only so that a braced list of fields still means the overload above.
    template <std::same_as<TaskEdit> Edit>
    bool update_task(std::int64_t task_id, const Edit& edit) {
        return update_task(task_id, edit_fields(edit));
    }
    // Marks the task done and, for a recurring one, makes its next occurrence:
    // by the rule detail when it has one (COUNT one less; none when COUNT or
    // UNTIL end the series, or the rule gives no further date), otherwise by
    // the every-N rule. A detail that cannot be read falls back to the every-N
    // rule and is logged; a frequency finer than a day makes no next one.
    CompletionOutcome complete_task(std::int64_t task_id);
    // Moves a recurring task that is not done to its next date without
    // completing it; the same row, COUNT one less, a "skipped" history row.
    SkipOutcome skip_task(std::int64_t task_id);
    // Sets the status as the status buttons do: "DONE" stamps today's
    // completion date, leaving "DONE" removes it. False when the task is gone.
    bool set_task_status(std::int64_t task_id, const std::string& status);
    static std::string _calculate_next_due_date(const std::optional<std::string>& current_due_date,
                                                std::string_view rule, std::int64_t interval) {
        return next_due_date(current_due_date, rule, interval);
    }
    std::pair<bool, std::string> delete_task(std::int64_t task_id);

    // Task queries.
    std::vector<Task> get_tasks(const TaskFilters& filters = {}) const;
    // The tasks get_tasks would list whose due date text lies between the two
    // "YYYY-MM-DD" bounds (both included), in the same order; one month of
    // the calendar without reading every task.
    std::vector<Task> get_tasks_due_between(const std::string& first, const std::string& last) const;
    // The record get_tasks would give for this id, if the task exists.
    std::optional<Task> get_task(std::int64_t task_id) const;
    // The task's history, oldest first.
    std::vector<HistoryEntry> get_task_history(std::int64_t task_id) const;
    // The finished earlier occurrences of the task's series (the same title,
    // category and rule, the detail's COUNT aside), newest first, at most 50.
    std::vector<SeriesEntry> get_series_done(std::int64_t task_id) const;
    DashboardStats get_dashboard_stats() const;
    std::vector<Task> get_focus_list(int limit = 10) const;
    std::vector<Task> search_tasks(std::string_view query) const;
    // The same lists as get_tasks, get_tasks_due_between and search_tasks,
    // reading only the columns a table shows.
    std::vector<TaskRow> get_task_rows(const TaskFilters& filters = {}) const;
    std::vector<TaskRow> get_task_rows_due_between(const std::string& first, const std::string& last) const;
    std::vector<TaskRow> search_task_rows(std::string_view query) const;
    // The lengths of get_task_rows and search_task_rows, and `limit` of their
    // rows from `offset` on, in the same order: a table showing part of a long
    // list reads only that part. Between two reads the list may have changed.
    std::int64_t count_task_rows(const TaskFilters& filters = {}) const;
    std::vector<TaskRow> get_task_rows_window(const TaskFilters& filters, std::int64_t offset,
                                              std::int64_t limit) const;
    std::int64_t count_search_task_rows(std::string_view query) const;
    std::vector<TaskRow> search_task_rows_window(std::string_view query, std::int64_t offset,
                                                 std::int64_t limit) const;
    // The ids of search_task_rows' list, in its order, from one scan; a read
    // that sees `stop` raised gives up with an error.
    std::vector<std::int64_t> search_task_ids(std::string_view query,
                                              const std::atomic<bool>* stop = nullptr) const;
    // The rows of these tasks in the order given; an id without a task is skipped.
    std::vector<TaskRow> get_task_rows_by_ids(std::span<const std::int64_t> ids) const;
    // How many tasks hold each stored status; the same counts as walking
    // get_tasks(), without reading every task.
    std::map<std::string, std::int64_t> count_tasks_by_status() const;

    // Desktop reminders. The tasks not done whose due date lies on or before
    // `today` plus their own reminder_days, or default_days for a task without
    // one, and that were not reminded of on `today` already: the exact count of
    // each part, every id, and the first `limit` of them with their titles.
    // `today` is "YYYY-MM-DD" (else InvalidDateError); default_days runs from 0
    // to kLongestReminderDays, else InvalidValueError.
    ReminderList get_due_reminders(const std::string& today, int default_days, std::size_t limit = 5) const;
    // Notes that these tasks were reminded of on `today`, in one transaction,
    // so the next reminder that day leaves them out. Bookkeeping, not a change
    // of the user's: updated_at stays and nothing is announced to the views.
    void mark_reminded(const std::vector<std::int64_t>& ids, const std::string& today);

    // People, categories and templates.
    std::int64_t add_person(const std::string& name, const std::optional<std::string>& note = std::nullopt);
    std::vector<Person> get_people() const;
    void delete_person(std::int64_t person_id);
    std::vector<Category> get_categories() const;
    std::int64_t add_category(const std::string& name,
                              const std::optional<std::string>& color = std::nullopt);
    void update_category(std::int64_t category_id, const std::string& name,
                         const std::optional<std::string>& color = std::nullopt);
    CategoryUsage get_category_usage(std::int64_t category_id) const;
    std::pair<bool, std::string> delete_category(std::int64_t category_id);
    std::vector<TaskTemplate> get_templates(std::optional<std::int64_t> category_id = std::nullopt) const;
    std::int64_t create_task_from_template(std::int64_t template_id,
                                           const std::optional<std::string>& due_date = std::nullopt);
    // One attempt, without the retry helper: a locked database is reported at once.
    std::int64_t add_template(const NewTemplate& values);
    void update_template(std::int64_t template_id, const Fields& fields);
    void delete_template(std::int64_t template_id);
    // Deletes every task and its history, then what `keep` does not keep, in
    // one transaction and one attempt; each table goes before the ones it
    // refers to.
    void delete_all_data(const DeleteAllKeep& keep);

    // Two-way sync with one calendar collection. Bookkeeping, not the user's
    // changes: nothing here is announced but changed tasks, and only record()
    // makes undo steps. A collection other than the stored one starts from
    // nothing; the first write for it forgets the old one.
    SyncState get_sync_state(const std::string& collection_url) const;
    // New tasks, tasks changed since they were last synced, and synced tasks
    // that are gone, in id order; with only_task, that task's change alone.
    // With `reminders` a task's own reminder days travel as an alarm of ours;
    // without, none of ours is written and one already there goes.
    std::vector<LocalSyncChange> get_local_sync_changes(const std::string& collection_url,
                                                        std::optional<std::int64_t> only_task = std::nullopt,
                                                        bool reminders = true) const;
    // What the server took: PUTs answered with success, and DELETEs (by task),
    // in one transaction.
    void record_sync_pushed(const std::string& collection_url, const std::vector<SyncPushed>& pushed,
                            const std::vector<std::int64_t>& deleted = {});
    // One pull, in one transaction with its token: new tasks, the server's
    // edits, merges (with a conflict row where a side lost), and deletions.
    // A resource that cannot be read is skipped and its task left as it is.
    SyncPullOutcome apply_sync_pull(const SyncPull& pull);
    // Forgets the collection and every synced task: the next sync starts from nothing.
    void reset_sync_state();
    // The task's conflict rows, oldest first.
    std::vector<ConflictEntry> get_sync_conflicts(std::int64_t task_id) const;
    // The same rows read into what they say.
    std::vector<SyncConflict> read_sync_conflicts(std::int64_t task_id) const;

    // Diagnostics: an independent recount of the dashboard figures, the
    // overdue refresh with counts before and after, and one count per filter.
    std::map<std::string, std::int64_t> get_test_kpi_stats() const;
    std::map<std::string, std::int64_t> test_overdue_update();
    std::map<std::string, std::int64_t> get_filter_test_results() const;

    // Exchange of the whole database and the spreadsheet export.
    void export_database(const std::string& export_path) const;
    // Replaces the live file by the database at source_path; never throws.
    ImportOutcome replace_database_from(const std::string& source_path);
    // replace_database_from, as ok and the English message.
    std::pair<bool, std::string> import_database(const std::string& import_path);
    // The number of rows the database file at path holds in the program's own
    // tables (tasks, templates, categories, people), read without changing the
    // file; 0 for a zero-byte file. Empty when the file cannot be read or has
    // no tasks table: the replacement, which checks the whole file, then says why.
    static std::optional<std::int64_t> count_records_in_file(const std::string& path) noexcept;
    // Removes the temporary files of an import that was killed half-way;
    // those of an import still running in another process stay. Never throws.
    void _remove_import_leftovers() const noexcept;
    // Returns the number of tasks written; with no tasks no file is written.
    std::size_t export_to_excel(const std::string& export_path) const;

private:
    std::shared_ptr<StoreEvents> events_ = std::make_shared<StoreEvents>();
    std::shared_ptr<detail::ChangeRecording> recording_ = std::make_shared<detail::ChangeRecording>();
    std::shared_ptr<detail::LogHold> log_hold_;

    // Gives a connection opened while recording a session on every table.
    void watch_changes(sql::Connection& connection) const;
    // Applies `changes`, or their inverse, for undo and redo.
    void apply_changes(const Changeset& changes, bool inverse);

    // The fields an edit writes, as update_task takes them.
    static Fields edit_fields(const TaskEdit& edit);

    // delete_task's work; a failure comes back as the pair, not thrown.
    std::pair<bool, std::string> delete_task_reporting(std::int64_t task_id);

    // A store on a file that has not been touched yet: the copy an import
    // brings up to date before it goes live.
    struct Untouched {};
    Database(Untouched, std::string path, int busy_timeout);

    friend ImportOutcome replace_database_file(const std::string& live_path, const std::string& source_path,
                                               int busy_timeout_ms, const FreeSpaceQuery& free_space);
};

template <typename Operation>
auto Database::_execute_with_retry(Operation&& operation, int max_retries)
    -> std::invoke_result_t<Operation&, sql::Connection&> {
    const int attempts = max_retries < 1 ? 1 : max_retries;
    for (int attempt = 0;; ++attempt) {
        try {
            sql::Connection connection = get_connection();
            connection.begin_immediate();
            if constexpr (std::is_void_v<std::invoke_result_t<Operation&, sql::Connection&>>) {
                operation(connection);
                connection.commit();
                return;
            } else {
                auto result = operation(connection);
                // An operation may have rolled back on its own; then there is nothing to commit.
                connection.commit();
                return result;
            }
        } catch (const OperationalError& failure) {
            // The connection was rolled back and closed when it went out of scope.
            if (is_lock_conflict(failure) && attempt < attempts - 1) {
                retry_sleep(std::chrono::duration<double>(0.1 * (1 << attempt)));
                continue;
            }
            throw;
        }
    }
}

}  // namespace lumiro
