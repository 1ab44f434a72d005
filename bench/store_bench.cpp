// Each store operation beside the plain statements that do what the
// operation describes, written as directly as SQLite allows, on the same data:
//   plain  opening a connection (SQLite's defaults, a busy timeout, foreign
//          keys on), running the plain statements, closing. The store opens
//          one connection per operation by design; this side pays an opening
//          too, so ours / plain shows what our statements, settings and
//          reading cost beyond the plain ones.
//   open   the same plain statements on a connection that is already open,
//          so ours / open shows what a connection per operation costs on top.
//
// The sides run in turn within each iteration, in the next of all their
// orders, and the order carries on across repetitions, so no side always
// follows the same one even where a repetition runs one iteration. A ratio is
// taken within a repetition and reported as a counter (ours_ms, plain_ms,
// open_ms, ours_per_plain, ours_per_open).
//
// Undo and redo of one recorded action (undo_ms, redo_ms) are timed beside
// the same changeset applied plainly (plain_undo_ms, plain_redo_ms): on a
// connection of its own with foreign keys off and no check of the references.
//
// `store_bench --calendar-file SIZE RUNS` writes every task of the demo
// database of SIZE tasks to a calendar file and reads it back into an empty
// store, each in a new process, and checks the export against its goals.
//
// `store_bench --cold OUT.json` instead starts this program again per run
// (`--cold-run CASE SIZE SIDE`) and times the first call of a new process,
// ours and plain in turn, each from before it opens the file to after it has
// let it go: ours makes its store on the clock, as plain opens its connection.
// The session extension, for the plain side of undo and redo, is built into
// the system library; its header declares it only when asked to.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/store/calendar_store.h"
#include "core/store/database.h"

namespace {
using namespace lumiro;

constexpr int kSizes[] = {3000, 30000, 300000};

sqlite3* open_with_pragmas(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    // SQLite's defaults, but for what the operations' contracts need: waiting
    // out another writer, and the foreign keys the store enforces. The
    // store's own tuning (a memory map of the file) is not copied, so the
    // ratio shows what it earns or costs.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

// A parameter of a plain statement: text or a number.
struct Param {
    bool is_text;
    std::string text;
    std::int64_t number;
};
Param text(std::string value) {
    return {true, std::move(value), 0};
}
Param number(std::int64_t value) {
    return {false, {}, value};
}

// Runs one statement and reads every column of every row, as a caller that
// uses the rows must (the bytes are touched, not copied).
std::size_t run_query(sqlite3* db, const std::string& sql, const std::vector<Param>& params = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        if (params[i].is_text) {
            sqlite3_bind_text(statement, index, params[i].text.c_str(),
                              static_cast<int>(params[i].text.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, index, params[i].number);
        }
    }
    std::size_t touched = 0;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                touched += static_cast<std::size_t>(sqlite3_column_int64(statement, c) & 1);
            } else if (const auto* value = sqlite3_column_text(statement, c)) {
                touched += value[0] + static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
            }
        }
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
    return touched;
}

std::int64_t single_number(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    const std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    return value;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

std::string today() {
    return format_date(clock::today());
}
std::string in_days(int days) {
    return format_date(add_days(clock::today(), days));
}

// The plain form of the statements, as a reader of the SQLite manual would
// write them: one select with its joins, filter and order.
constexpr const char* kRowColumns =
    "SELECT t.id, t.is_recurring, t.title, t.due_date, t.priority, t.status, c.name, p.name FROM tasks t "
    "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN people p ON p.id = t.person_id";
constexpr const char* kAllColumns =
    "SELECT t.*, c.name, p.name FROM tasks t LEFT JOIN categories c ON c.id = t.category_id "
    "LEFT JOIN people p ON p.id = t.person_id";
constexpr const char* kRank = "CASE t.priority WHEN 'HIGH' THEN 0 WHEN 'NORMAL' THEN 1 ELSE 2 END";
const std::string kListOrder =
    std::string(" ORDER BY t.due_date, ") + kRank + ", t.created_at DESC, t.id DESC";
const std::string kSearchOrder = std::string(" ORDER BY t.due_date, ") + kRank + ", t.id";
constexpr const char* kSearchWhere =
    " WHERE t.title LIKE ?1 OR t.description LIKE ?1 OR p.name LIKE ?1 OR c.name LIKE ?1";
constexpr const char* kSearchJoins =
    " FROM tasks t LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN people p ON p.id = t.person_id";

// The query a user types into the search box: part of two of the demo's task
// titles and of their descriptions, a few per cent of all tasks.
constexpr const char* kSearchWord = "dokument";
// A word in nearly every task's description: the deepest pages there are.
constexpr const char* kBroadWord = "napomene";

// The rule detail of the completion benchmark, and the one its next occurrence carries.
constexpr const char* kWorkingMonthEnd = "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=100000";
constexpr const char* kWorkingMonthEndNext = "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=99999";

std::string pattern(const char* word) {
    return std::string("%") + word + "%";
}

// One benchmark: the store's call and the plain statements for one size.
// `setup` runs once per size, untimed, on the file the sides will use.
struct Sides {
    std::function<void(Database&)> ours;
    std::function<void(sqlite3*)> plain;
};
struct Case {
    const char* name;
    bool writes;
    std::function<Sides(const std::string& path)> setup;
};

std::vector<Case> cases() {
    std::vector<Case> list;
    const auto read = [&list](const char* name, const std::function<void(Database&)>& ours,
                              const std::function<void(sqlite3*)>& plain) {
        list.push_back({name, false, [ours, plain](const std::string&) { return Sides{ours, plain}; }});
    };

    read(
        "get_dashboard_stats", [](Database& db) { benchmark::DoNotOptimize(db.get_dashboard_stats()); },
        [](sqlite3* db) {
            run_query(
                db,
                "SELECT (SELECT COUNT(*) FROM tasks WHERE due_date = ?1 AND status IS NOT 'DONE'), "
                "(SELECT COUNT(*) FROM tasks WHERE due_date < ?1 AND status IS NOT 'DONE'), "
                "(SELECT COUNT(*) FROM tasks WHERE due_date BETWEEN ?1 AND ?2 AND status IS NOT 'DONE')",
                {text(today()), text(in_days(7))});
        });
    read(
        "get_focus_list", [](Database& db) { benchmark::DoNotOptimize(db.get_focus_list(10)); },
        [](sqlite3* db) {
            run_query(
                db,
                std::string(kAllColumns) +
                    " WHERE t.status IS NOT 'DONE' ORDER BY CASE WHEN t.due_date < ?1 THEN 0 ELSE 1 END, " +
                    kRank + ", t.due_date, t.id LIMIT 10",
                {text(today())});
        });
    // The desktop reminder: the counts and ids of every task due within three
    // days or past due, and the five the notification names. The plain side
    // reads every such task and leaves the counting to its caller.
    read(
        "get_due_reminders", [](Database& db) { benchmark::DoNotOptimize(db.get_due_reminders(today(), 3)); },
        [](sqlite3* db) {
            run_query(db,
                      "SELECT id, title, due_date FROM tasks WHERE status IS NOT 'DONE' AND due_date <= "
                      "date(?1, '+' || coalesce(reminder_days, 3) || ' days') AND last_reminded IS NOT ?1 "
                      "ORDER BY due_date, id",
                      {text(today())});
        });
    read(
        "get_tasks", [](Database& db) { benchmark::DoNotOptimize(db.get_tasks()); },
        [](sqlite3* db) { run_query(db, kAllColumns + kListOrder); });
    read(
        "get_task_rows", [](Database& db) { benchmark::DoNotOptimize(db.get_task_rows()); },
        [](sqlite3* db) { run_query(db, kRowColumns + kListOrder); });
    read(
        "search_tasks", [](Database& db) { benchmark::DoNotOptimize(db.search_tasks(kSearchWord)); },
        [](sqlite3* db) {
            run_query(db, kAllColumns + std::string(kSearchWhere) + kSearchOrder,
                      {text(pattern(kSearchWord))});
        });
    read(
        "search_task_rows", [](Database& db) { benchmark::DoNotOptimize(db.search_task_rows(kSearchWord)); },
        [](sqlite3* db) {
            run_query(db, kRowColumns + std::string(kSearchWhere) + kSearchOrder,
                      {text(pattern(kSearchWord))});
        });

    // What the tasks view reads: a count and pages of 256 rows.
    read(
        "count_task_rows", [](Database& db) { benchmark::DoNotOptimize(db.count_task_rows()); },
        [](sqlite3* db) { run_query(db, "SELECT COUNT(*) FROM tasks"); });
    read(
        "count_task_rows_open",
        [](Database& db) {
            benchmark::DoNotOptimize(db.count_task_rows({.status_filter = std::string(FILTER_STATUS_OPEN)}));
        },
        [](sqlite3* db) { run_query(db, "SELECT COUNT(*) FROM tasks WHERE status = 'OPEN'"); });
    read(
        "get_task_rows_window_first",
        [](Database& db) { benchmark::DoNotOptimize(db.get_task_rows_window({}, 0, 256)); },
        [](sqlite3* db) { run_query(db, kRowColumns + kListOrder + " LIMIT 256"); });
    read(
        "get_task_rows_window_open_first",
        [](Database& db) {
            benchmark::DoNotOptimize(
                db.get_task_rows_window({.status_filter = std::string(FILTER_STATUS_OPEN)}, 0, 256));
        },
        [](sqlite3* db) {
            run_query(db, kRowColumns + std::string(" WHERE t.status = 'OPEN'") + kListOrder + " LIMIT 256");
        });
    list.push_back({"get_task_rows_window_last", false, [](const std::string& path) {
                        sqlite3* db = open_with_pragmas(path);
                        const std::int64_t offset =
                            std::max<std::int64_t>(single_number(db, "SELECT COUNT(*) FROM tasks") - 256, 0);
                        sqlite3_close_v2(db);
                        return Sides{
                            [offset](Database& store) {
                                benchmark::DoNotOptimize(store.get_task_rows_window({}, offset, 256));
                            },
                            [offset](sqlite3* plain) {
                                run_query(plain, kRowColumns + kListOrder + " LIMIT 256 OFFSET ?",
                                          {number(offset)});
                            }};
                    }});
    read(
        "count_search_task_rows",
        [](Database& db) { benchmark::DoNotOptimize(db.count_search_task_rows(kSearchWord)); },
        [](sqlite3* db) {
            run_query(db, std::string("SELECT COUNT(*)") + kSearchJoins + kSearchWhere,
                      {text(pattern(kSearchWord))});
        });
    read(
        "search_task_rows_window_first",
        [](Database& db) { benchmark::DoNotOptimize(db.search_task_rows_window(kSearchWord, 0, 256)); },
        [](sqlite3* db) {
            run_query(db, kRowColumns + std::string(kSearchWhere) + kSearchOrder + " LIMIT 256",
                      {text(pattern(kSearchWord))});
        });
    // The last page of a search, and a page a third of the way into one that
    // matches nearly every task.
    const auto search_page = [](const char* word, double depth) {
        return [word, depth](const std::string& path) {
            std::int64_t offset = 0;
            {
                Database counting(path);
                const std::int64_t count = counting.count_search_task_rows(word);
                offset = depth >= 1.0 ? std::max<std::int64_t>(count - 256, 0)
                                      : static_cast<std::int64_t>(static_cast<double>(count) * depth);
            }
            return Sides{
                [word, offset](Database& store) {
                    benchmark::DoNotOptimize(store.search_task_rows_window(word, offset, 256));
                },
                [word, offset](sqlite3* plain) {
                    run_query(plain,
                              kRowColumns + std::string(kSearchWhere) + kSearchOrder + " LIMIT 256 OFFSET ?2",
                              {text(pattern(word)), number(offset)});
                }};
        };
    };
    list.push_back({"search_task_rows_window_last", false, search_page(kSearchWord, 1.0)});
    list.push_back({"search_task_rows_window_broad_third", false, search_page(kBroadWord, 1.0 / 3)});
    read(
        "check_integrity", [](Database& db) { benchmark::DoNotOptimize(db.check_integrity()); },
        [](sqlite3* db) { run_query(db, "PRAGMA integrity_check"); });

    // Writes, each side on a private copy of the demo database.
    list.push_back(
        {"add_task", true, [](const std::string&) {
             return Sides{[](Database& db) {
                              static std::int64_t n = 0;
                              db.add_task({.title = "bench " + std::to_string(++n),
                                           .due_date = "2030-01-01",
                                           .category_id = 1});
                          },
                          [](sqlite3* db) {
                              static std::int64_t n = 0;
                              exec(db, "BEGIN IMMEDIATE");
                              run_query(db,
                                        "INSERT INTO tasks (title, due_date, priority, status, category_id) "
                                        "VALUES (?, '2030-01-01', 'NORMAL', 'OPEN', 1)",
                                        {text("plain " + std::to_string(++n))});
                              run_query(db,
                                        "INSERT INTO task_history (task_id, action) VALUES "
                                        "(last_insert_rowid(), 'created')");
                              exec(db, "COMMIT");
                          }};
         }});
    const auto first_recurring = [](const std::string& path) {
        sqlite3* db = open_with_pragmas(path);
        const std::int64_t id = single_number(
            db,
            "SELECT MIN(id) FROM tasks WHERE is_recurring = 1 AND recurrence_rule = 'MONTHLY' AND "
            "due_date IS NOT NULL");
        sqlite3_close_v2(db);
        return id;
    };
    // The done occurrences the tasks view shows beside a repeating task.
    list.push_back({"get_series_done", false, [first_recurring](const std::string& path) {
                        const std::int64_t id = first_recurring(path);
                        return Sides{
                            [id](Database& store) { benchmark::DoNotOptimize(store.get_series_done(id)); },
                            [id](sqlite3* plain) {
                                run_query(plain,
                                          "SELECT s.id, s.completed_at, s.due_date, s.recurrence_detail "
                                          "FROM tasks t JOIN tasks s ON s.title = t.title AND "
                                          "s.category_id IS t.category_id AND "
                                          "s.recurrence_rule = t.recurrence_rule AND s.status = 'DONE' "
                                          "AND s.id <> t.id WHERE t.id = ? "
                                          "ORDER BY s.completed_at DESC, s.id DESC",
                                          {number(id)});
                            }};
                    }});
    list.push_back({"update_task_status", true, [first_recurring](const std::string& path) {
                        const std::int64_t id = first_recurring(path);
                        return Sides{[id](Database& db) {
                                         db.update_task(id, {{"status", std::string("DONE")}});
                                     },
                                     [id](sqlite3* db) {
                                         run_query(db,
                                                   "UPDATE tasks SET status = 'DONE', updated_at = "
                                                   "CURRENT_TIMESTAMP WHERE id = ?",
                                                   {number(id)});
                                     }};
                    }});
    list.push_back({"complete_task_recurring", true, [first_recurring](const std::string& path) {
                        const std::int64_t id = first_recurring(path);
                        return Sides{
                            [id](Database& db) { db.complete_task(id); },
                            [id](sqlite3* db) {
                                exec(db, "BEGIN IMMEDIATE");
                                run_query(db, "SELECT due_date, recurrence_interval FROM tasks WHERE id = ?",
                                          {number(id)});
                                run_query(db,
                                          "UPDATE tasks SET status = 'DONE', completed_at = ?, updated_at = "
                                          "CURRENT_TIMESTAMP WHERE id = ?",
                                          {text(today()), number(id)});
                                run_query(db, "INSERT INTO task_history (task_id, action) VALUES (?, 'done')",
                                          {number(id)});
                                run_query(
                                    db,
                                    "INSERT INTO tasks (title, description, due_date, priority, status, "
                                    "category_id, person_id, is_recurring, recurrence_rule, "
                                    "recurrence_interval) SELECT title, description, date(due_date, "
                                    "'+1 month'), priority, 'OPEN', category_id, person_id, is_recurring, "
                                    "recurrence_rule, recurrence_interval FROM tasks WHERE id = ?",
                                    {number(id)});
                                run_query(db,
                                          "INSERT INTO task_history (task_id, action) VALUES "
                                          "(last_insert_rowid(), 'regenerated')");
                                exec(db, "COMMIT");
                            }};
                    }});
    // The same completion with a rule detail, which libical iterates: the
    // last working day of the month. COUNT is large so the series never ends.
    list.push_back(
        {"complete_task_with_detail", true, [first_recurring](const std::string& path) {
             const std::int64_t id = first_recurring(path);
             sqlite3* db = open_with_pragmas(path);
             exec(db, ("UPDATE tasks SET recurrence_detail = '" + std::string(kWorkingMonthEnd) +
                       "' WHERE id = " + std::to_string(id))
                          .c_str());
             sqlite3_close_v2(db);
             return Sides{
                 [id](Database& store) { store.complete_task(id); },
                 [id](sqlite3* plain) {
                     exec(plain, "BEGIN IMMEDIATE");
                     run_query(plain,
                               "SELECT due_date, recurrence_interval, recurrence_detail FROM tasks "
                               "WHERE id = ?",
                               {number(id)});
                     run_query(plain,
                               "UPDATE tasks SET status = 'DONE', completed_at = ?, updated_at = "
                               "CURRENT_TIMESTAMP WHERE id = ?",
                               {text(today()), number(id)});
                     run_query(plain, "INSERT INTO task_history (task_id, action) VALUES (?, 'done')",
                               {number(id)});
                     // The next month's last day stands in for its last working day.
                     run_query(plain,
                               "INSERT INTO tasks (title, description, due_date, priority, status, "
                               "category_id, person_id, is_recurring, recurrence_rule, "
                               "recurrence_interval, recurrence_detail) SELECT title, description, "
                               "date(due_date, 'start of month', '+2 months', '-1 day'), priority, 'OPEN', "
                               "category_id, person_id, is_recurring, recurrence_rule, recurrence_interval, "
                               "? FROM tasks WHERE id = ?",
                               {text(kWorkingMonthEndNext), number(id)});
                     run_query(plain,
                               "INSERT INTO task_history (task_id, action) VALUES "
                               "(last_insert_rowid(), 'regenerated')");
                     exec(plain, "COMMIT");
                 }};
         }});
    return list;
}

// One side of a comparison: what is timed, and what must happen untimed
// before it (a fresh file for the generator).
struct Side {
    std::string name;
    std::function<void()> run;
    std::function<void()> prepare = {};
};

// Runs every side once per iteration, each iteration in the next of all the
// orders of the sides, and reports each side's mean and ours (the first side)
// per each other side. The turn is kept per benchmark across repetitions.
void run_sides(benchmark::State& state, const std::string& name, std::vector<Side> sides) {
    static std::map<std::string, std::size_t> turns;
    std::size_t& turn = turns[name];
    std::vector<double> total(sides.size(), 0.0);
    std::vector<std::vector<std::size_t>> orders;
    std::vector<std::size_t> order(sides.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    for (auto _ : state) {
        for (const std::size_t index : orders[turn++ % orders.size()]) {
            if (sides[index].prepare) sides[index].prepare();
            const auto start = std::chrono::steady_clock::now();
            sides[index].run();
            total[index] +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    for (std::size_t k = 0; k < sides.size(); ++k) {
        state.counters[sides[k].name + "_ms"] = total[k] / iterations;
        if (k > 0 && total[k] > 0) state.counters["ours_per_" + sides[k].name] = total[0] / total[k];
    }
}

void register_cases() {
    for (const Case& item : cases()) {
        for (int size : kSizes) {
            benchmark::RegisterBenchmark(
                (std::string(item.name) + "/" + std::to_string(size)).c_str(),
                [item, size](benchmark::State& state) {
                    const std::string shared = item.writes ? std::string() : bench::demo_database(size);
                    const std::string ours_path = item.writes ? bench::working_copy(size, "ours") : shared;
                    const std::string plain_path = item.writes ? bench::working_copy(size, "plain") : shared;
                    const std::string open_path = item.writes ? bench::working_copy(size, "open") : shared;
                    const Sides sides = item.setup(ours_path);
                    Database store(ours_path);
                    sqlite3* open = open_with_pragmas(open_path);
                    run_sides(state, std::string(item.name) + std::to_string(size),
                              {{"ours", [&] { sides.ours(store); }},
                               {"plain",
                                [&] {
                                    sqlite3* db = open_with_pragmas(plain_path);
                                    sides.plain(db);
                                    sqlite3_close_v2(db);
                                }},
                               {"open", [&] { sides.plain(open); }}});
                    sqlite3_close_v2(open);
                });
        }
    }
}

// Copies a file byte for byte and syncs the copy once: what any copy of a
// closed database must do at least.
void copy_and_sync(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + to);
    ::close(fd);
}

// The backup: ours (a consistent copy, checked, placed, rotated) against a
// plain byte copy of the file with one sync.
void register_backup() {
    for (int size : kSizes) {
        benchmark::RegisterBenchmark(
            ("create_backup/" + std::to_string(size)).c_str(), [size](benchmark::State& state) {
                const std::string path = bench::demo_database(size);
                const std::string folder = std::filesystem::absolute("bench-data/backups").string();
                const std::string target = std::filesystem::absolute("bench-data/plain_backup.db").string();
                Database store(path);
                run_sides(state, "create_backup" + std::to_string(size),
                          {{"ours", [&] { benchmark::DoNotOptimize(store.create_backup(folder)); }},
                           {"plain", [&] { copy_and_sync(path, target); }}});
            });
    }
}

void register_generator() {
    benchmark::RegisterBenchmark("generate_all/3000", [](benchmark::State& state) {
        int run = 0;
        std::string path;
        const auto remove_files = [&path] {
            if (path.empty()) return;
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        };
        run_sides(state, "generate_all",
                  {{"ours",
                    [&] {
                        std::ostringstream quiet;
                        DemoOverrides overrides;
                        overrides.num_tasks = 3000;
                        overrides.seed = 7;
                        DemoDataGenerator generator(path, &quiet, overrides);
                        benchmark::DoNotOptimize(generator.generate_all());
                    },
                    [&] {
                        remove_files();
                        path =
                            std::filesystem::absolute("bench-data/generated_" + std::to_string(run++) + ".db")
                                .string();
                        Database prepared(path);  // schema creation is not the generator's work
                    }}});
        remove_files();
    });
}

// --- Undo and redo -----------------------------------------------------------

// One action recorded once, untimed, on a private copy: what its undo and
// redo apply. `setup` picks its rows and returns the action.
struct UndoCase {
    const char* name;
    std::function<std::function<void(Database&)>(sqlite3*)> setup;
};

std::vector<UndoCase> undo_cases() {
    const auto recurring = [](sqlite3* db) {
        return single_number(
            db,
            "SELECT MIN(id) FROM tasks WHERE is_recurring = 1 AND recurrence_rule = 'MONTHLY' "
            "AND due_date IS NOT NULL AND status <> 'DONE'");
    };
    return {
        {"undo_edit_task",
         [recurring](sqlite3* db) {
             const std::int64_t id = recurring(db);
             return [id](Database& store) {
                 store.update_task(id, {{"title", std::string("bench edit")},
                                        {"due_date", std::string("2030-02-01")},
                                        {"priority", std::string(PRIORITY_HIGH)}});
             };
         }},
        {"undo_complete_task_recurring",
         [recurring](sqlite3* db) {
             const std::int64_t id = recurring(db);
             return [id](Database& store) { store.complete_task(id); };
         }},
        // The demo's tasks have no history; this one gets the rows a year of use leaves.
        {"undo_delete_task",
         [recurring](sqlite3* db) {
             const std::int64_t id = recurring(db);
             const std::string task = std::to_string(id);
             exec(db, ("INSERT INTO task_history (task_id, action) VALUES (" + task + ", 'created'), (" +
                       task + ", 'skipped'), (" + task + ", 'done'), (" + task + ", 'regenerated')")
                          .c_str());
             return [id](Database& store) { store.delete_task(id); };
         }},
        // The person on the most tasks: every one of them loses the reference.
        {"undo_delete_person",
         [](sqlite3* db) {
             const std::int64_t id =
                 single_number(db,
                               "SELECT person_id FROM tasks WHERE person_id IS NOT NULL GROUP BY person_id "
                               "ORDER BY COUNT(*) DESC, person_id LIMIT 1");
             return [id](Database& store) { store.delete_person(id); };
         }},
    };
}

std::string inverted(const std::string& bytes) {
    int size = 0;
    void* out = nullptr;
    std::string copy = bytes;
    if (sqlite3changeset_invert(static_cast<int>(copy.size()), copy.data(), &size, &out) != SQLITE_OK) {
        sqlite3_free(out);
        throw std::runtime_error("cannot invert the changes");
    }
    std::string result(static_cast<const char*>(out), static_cast<std::size_t>(size));
    sqlite3_free(out);
    return result;
}

int abort_on_conflict(void*, int, sqlite3_changeset_iter*) {
    return SQLITE_CHANGESET_ABORT;
}

// The changeset as SQLite applies it and nothing more.
void plain_apply(const std::string& path, const std::string& bytes, bool inverse) {
    std::string changes = inverse ? inverted(bytes) : bytes;
    sqlite3* db = open_with_pragmas(path);
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "BEGIN IMMEDIATE");
    const int rc = sqlite3changeset_apply(db, static_cast<int>(changes.size()), changes.data(), nullptr,
                                          abort_on_conflict, nullptr);
    exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) throw std::runtime_error("the plain apply failed");
}

std::int64_t change_count(const std::string& bytes) {
    std::string copy = bytes;
    sqlite3_changeset_iter* iter = nullptr;
    std::int64_t count = 0;
    if (sqlite3changeset_start(&iter, static_cast<int>(copy.size()), copy.data()) == SQLITE_OK) {
        while (sqlite3changeset_next(iter) == SQLITE_ROW) ++count;
    }
    sqlite3changeset_finalize(iter);
    return count;
}

// Each iteration undoes and redoes on both sides, ours first in every other
// one; the files end each iteration as they began it.
void register_undo() {
    for (const UndoCase& item : undo_cases()) {
        constexpr int size = 30000;
        benchmark::RegisterBenchmark(
            (std::string(item.name) + "/" + std::to_string(size)).c_str(), [item](benchmark::State& state) {
                const std::string ours_path = bench::working_copy(size, "undo_ours");
                const std::string plain_path = bench::working_copy(size, "undo_plain");
                // Both files get the setup's rows; the plain side then takes the recorded changes.
                std::function<void(Database&)> action;
                for (const std::string& path : {plain_path, ours_path}) {
                    sqlite3* db = open_with_pragmas(path);
                    action = item.setup(db);
                    sqlite3_close_v2(db);
                }
                Database store(ours_path);
                const Changeset changes = store.record([&] { action(store); });
                // The plain side's file takes the same changes, times included, so both undo from the same
                // rows.
                plain_apply(plain_path, changes.bytes(), false);
                static std::map<std::string, std::size_t> turns;
                std::size_t& turn = turns[item.name];
                double undo = 0, redo = 0, plain_undo = 0, plain_redo = 0;
                const auto timed = [](double& total, const std::function<void()>& run) {
                    const auto start = std::chrono::steady_clock::now();
                    run();
                    total +=
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count();
                };
                const auto ours = [&] {
                    timed(undo, [&] { store.undo(changes); });
                    timed(redo, [&] { store.redo(changes); });
                };
                const auto plain = [&] {
                    timed(plain_undo, [&] { plain_apply(plain_path, changes.bytes(), true); });
                    timed(plain_redo, [&] { plain_apply(plain_path, changes.bytes(), false); });
                };
                for (auto _ : state) {
                    if (turn++ % 2 == 0) {
                        ours();
                        plain();
                    } else {
                        plain();
                        ours();
                    }
                }
                const double iterations = static_cast<double>(state.iterations());
                state.counters["undo_ms"] = undo / iterations;
                state.counters["redo_ms"] = redo / iterations;
                state.counters["plain_undo_ms"] = plain_undo / iterations;
                state.counters["plain_redo_ms"] = plain_redo / iterations;
                state.counters["changes"] = static_cast<double>(change_count(changes.bytes()));
            });
    }
}

// Calendar files of every task: written from the demo database, and read
// into an empty one (the file made once, untimed). Ours alone: there is no
// plain statement that writes iCalendar.
void register_calendar() {
    constexpr int kCalendarSize = 30000;
    benchmark::RegisterBenchmark(
        ("calendar_export/" + std::to_string(kCalendarSize)).c_str(), [](benchmark::State& state) {
            Database store(bench::demo_database(kCalendarSize));
            const CalendarExportOptions options{.kind = CalendarKind::todos, .all_tasks = true};
            run_sides(state, "calendar_export",
                      {{"ours", [&] { benchmark::DoNotOptimize(export_calendar(store, options)); }}});
        });
    benchmark::RegisterBenchmark(
        ("calendar_import/" + std::to_string(kCalendarSize)).c_str(), [](benchmark::State& state) {
            const std::string text = export_calendar(Database(bench::demo_database(kCalendarSize)),
                                                     {.kind = CalendarKind::todos, .all_tasks = true})
                                         .text;
            int run = 0;
            std::string path;
            const auto remove_files = [&path] {
                if (path.empty()) return;
                for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
            };
            run_sides(
                state, "calendar_import",
                {{"ours",
                  [&] {
                      Database target(path);
                      benchmark::DoNotOptimize(apply_import(target, preview_import(target, text)));
                  },
                  [&] {
                      remove_files();
                      path = std::filesystem::absolute("bench-data/calendar_" + std::to_string(run++) + ".db")
                                 .string();
                      Database prepared(path);  // an empty database, as a user would import into
                  }}});
            remove_files();
        });
    // A file of one entry whose description is one line of N MB (skipped as
    // too long): the read must grow with the line's length, not its square.
    for (const int megabytes : {5, 10, 20}) {
        benchmark::RegisterBenchmark(
            ("calendar_long_line/" + std::to_string(megabytes)).c_str(),
            [megabytes](benchmark::State& state) {
                const std::string text =
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:long\r\nSUMMARY:"
                    "Long\r\nDESCRIPTION:" +
                    std::string(static_cast<std::size_t>(megabytes) << 20, 'd') +
                    "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
                const std::string path = std::filesystem::absolute("bench-data/calendar_line.db").string();
                Database target(path);
                run_sides(state, "calendar_long_line",
                          {{"ours", [&] { benchmark::DoNotOptimize(preview_import(target, text)); }}});
            });
    }
}

// --- The first call in a new process -------------------------------------

// One call of one side in this process, on a file nothing here has read yet.
int cold_run(const std::string& name, int size, const std::string& side) {
    for (const Case& item : cases()) {
        if (name != item.name) continue;
        const std::string path = item.writes ? bench::working_copy(size, "cold") : bench::demo_database(size);
        const Sides sides = item.setup(path);
        double elapsed = 0;
        if (side == "ours") {
            // The store is made as the program makes it at start, on the
            // clock as the plain side's opening is: the call is the first
            // read of the tasks in this process.
            const auto start = std::chrono::steady_clock::now();
            {
                Database store(path);
                sides.ours(store);
            }
            elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        } else {
            const auto start = std::chrono::steady_clock::now();
            sqlite3* db = open_with_pragmas(path);
            sides.plain(db);
            sqlite3_close_v2(db);
            elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        std::printf("%.3f\n", elapsed);
        return 0;
    }
    return 2;
}

double run_child(const std::string& self, const std::string& name, int size, const char* side) {
    const std::string command = "'" + self + "' --cold-run " + name + " " + std::to_string(size) + " " + side;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, child) != nullptr;
    ::pclose(child);
    return read ? std::atof(line) : -1;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Ours and plain in new processes in turn (ours first in even runs), the
// ratio taken per pair; writes one JSON object per case and size.
int cold_all(const std::string& self, const std::string& out_path, int runs_small, int runs_large) {
    std::ofstream out(out_path);
    out << "[\n";
    bool first = true;
    for (const Case& item : cases()) {
        for (int size : kSizes) {
            const int runs = size >= 300000 ? runs_large : runs_small;
            std::vector<double> ours, plain, ratios;
            for (int run = 0; run < runs; ++run) {
                double o = 0, p = 0;
                if (run % 2 == 0) {
                    o = run_child(self, item.name, size, "ours");
                    p = run_child(self, item.name, size, "plain");
                } else {
                    p = run_child(self, item.name, size, "plain");
                    o = run_child(self, item.name, size, "ours");
                }
                if (o < 0 || p <= 0) continue;
                ours.push_back(o);
                plain.push_back(p);
                ratios.push_back(o / p);
            }
            out << (first ? "" : ",\n") << "{\"name\": \"" << item.name << "\", \"size\": " << size
                << ", \"runs\": " << ours.size() << ", \"ours_ms\": " << median(ours)
                << ", \"plain_ms\": " << median(plain) << ", \"ours_max_ms\": " << largest(ours)
                << ", \"plain_max_ms\": " << largest(plain) << ", \"ours_per_plain\": " << median(ratios)
                << "}";
            first = false;
            std::fprintf(stderr, "cold %s/%d: ours %.2f ms (max %.2f), plain %.2f ms (max %.2f)\n", item.name,
                         size, median(ours), largest(ours), median(plain), largest(plain));
        }
    }
    out << "\n]\n";
    return 0;
}

// --- Calendar files of a large database, in processes of their own ---------

// What `store_bench --calendar-file SIZE RUNS` holds the round trip to: the
// export of every task written to a file, and that file read back whole
// into an empty store (preview and apply). Each side runs in a new process,
// so its peak resident size is its own.
constexpr double kExportGoalMs = 6000;
constexpr double kExportGoalPeakMb = 120;

double peak_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One side in this process; prints "<ms> <peak MB> <tasks>".
int calendar_file_run(const std::string& side, int size) {
    const std::string file =
        std::filesystem::absolute("bench-data/calendar_" + std::to_string(size) + ".ics");
    const auto started = std::chrono::steady_clock::now();
    std::size_t tasks = 0;
    if (side == "export") {
        const Database store(bench::demo_database(size));
        tasks = export_calendar_file(store, file, {.kind = CalendarKind::todos, .all_tasks = true}).written;
    } else {
        const std::string path =
            std::filesystem::absolute("bench-data/calendar_read_" + std::to_string(size) + ".db").string();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        Database target(path);
        const ImportResult result = apply_import(target, preview_import_file(target, file));
        tasks = result.added;
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.1f %.1f %zu\n", ms, peak_mb(), tasks);
    return 0;
}

struct SideRun {
    double ms = -1;
    double peak_mb = 0;
    std::size_t tasks = 0;
};

SideRun calendar_file_child(const std::string& self, const std::string& side, int size) {
    const std::string command = "'" + self + "' --calendar-file-run " + side + " " + std::to_string(size);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return {};
    SideRun run;
    if (std::fscanf(child, "%lf %lf %zu", &run.ms, &run.peak_mb, &run.tasks) != 3) run.ms = -1;
    ::pclose(child);
    return run;
}

int calendar_file_all(const std::string& self, int size, int runs) {
    bench::demo_database(size);  // made here, so no timed side pays for it
    std::map<std::string, std::vector<SideRun>> sides;
    for (int run = 0; run < runs; ++run) {
        for (const char* side : {"export", "import"})
            sides[side].push_back(calendar_file_child(self, side, size));
    }
    bool met = true;
    for (const auto& [side, list] : sides) {
        std::vector<double> ms, peaks;
        for (const SideRun& run : list) {
            if (run.ms < 0) {
                std::fprintf(stderr, "calendar_file %s/%d: a run failed\n", side.c_str(), size);
                return 1;
            }
            ms.push_back(run.ms);
            peaks.push_back(run.peak_mb);
        }
        const double max_ms = *std::max_element(ms.begin(), ms.end());
        const double max_peak = *std::max_element(peaks.begin(), peaks.end());
        std::printf(
            "calendar_file %s/%d: %zu runs, median %.0f ms, max %.0f ms; peak median %.0f MB, max %.0f MB; "
            "%zu tasks\n",
            side.c_str(), size, ms.size(), median(ms), max_ms, median(peaks), max_peak, list.back().tasks);
        if (side == "export" && (median(ms) > kExportGoalMs || max_peak > kExportGoalPeakMb)) met = false;
    }
    if (sides["import"].back().tasks != sides["export"].back().tasks) {
        std::fprintf(stderr, "calendar_file/%d: the file read back %zu of %zu tasks\n", size,
                     sides["import"].back().tasks, sides["export"].back().tasks);
        met = false;
    }
    if (!met)
        std::printf("calendar_file/%d: over the goal (export %.0f ms, %.0f MB at most)\n", size,
                    kExportGoalMs, kExportGoalPeakMb);
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cold-run") == 0) {
        return cold_run(argv[2], std::atoi(argv[3]), argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--calendar-file-run") == 0) {
        return calendar_file_run(argv[2], std::atoi(argv[3]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--calendar-file") == 0) {
        std::error_code unresolved;
        const auto self = std::filesystem::canonical("/proc/self/exe", unresolved);
        if (unresolved) return 1;
        return calendar_file_all(self.string(), std::atoi(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 7);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--cold") == 0) {
        const int small = argc >= 4 ? std::atoi(argv[3]) : 5;
        const int large = argc >= 5 ? std::atoi(argv[4]) : 7;
        std::error_code unresolved;
        const auto self = std::filesystem::canonical("/proc/self/exe", unresolved);
        if (unresolved) {
            std::fprintf(stderr, "store_bench: /proc/self/exe: %s\n", unresolved.message().c_str());
            return 1;
        }
        return cold_all(self.string(), argv[2], small, large);
    }
    register_cases();
    register_backup();
    register_generator();
    register_undo();
    register_calendar();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
