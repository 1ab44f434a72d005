// Each store operation beside a baseline that runs the same SQL through the
// plain SQLite C API and reads every column of every row:
//   open   on a connection that is already open,
//   fresh  opening a connection with the same pragmas, running, closing.
// The store opens one connection per operation, so fresh is its fair measure.
//
// The sides of a comparison run in turn within each iteration, so a slower
// spell of a shared machine falls on all of them; a ratio is taken within a
// repetition and reported as a counter (ours_ms, fresh_ms, open_ms,
// ours_per_fresh, ours_per_open).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/database.h"
#include "core/store_rows.h"

namespace {
using namespace lumiro;

constexpr int kSizes[] = {3000, 30000, 300000};

sqlite3* open_with_pragmas(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA busy_timeout = 5000", nullptr, nullptr, nullptr);
    // The store maps the file on every connection; so does the baseline, so
    // that the ratios show the store's own work and not the reading method.
    sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    return db;
}

// A parameter of a raw statement: text or a number.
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

// Runs one statement and touches every column of every row, as a caller
// that uses the rows must.
std::size_t run_query(sqlite3* db, const std::string& sql, const std::vector<Param>& params) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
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
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, c) & 1);
            } else {
                const unsigned char* value = sqlite3_column_text(statement, c);
                if (value) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
            }
        }
    }
    sqlite3_finalize(statement);
    return bytes;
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

// One read query as the store runs it and as the baselines run it.
struct ReadCase {
    const char* name;
    std::function<void(Database&)> ours;
    std::function<std::string()> sql;
    std::function<std::vector<Param>()> params;
};

std::vector<ReadCase> read_cases() {
    const std::string list = std::string(rows::kTaskSelect);
    return {
        {"get_dashboard_stats", [](Database& db) { benchmark::DoNotOptimize(db.get_dashboard_stats()); },
         [] { return std::string(rows::kDashboardStatsSql); },
         [] {
             return std::vector<Param>{text(today()), text(in_days(7))};
         }},
        {"get_tasks", [](Database& db) { benchmark::DoNotOptimize(db.get_tasks()); },
         [list] { return list + rows::kListOrder; }, [] { return std::vector<Param>{}; }},
        {"get_tasks_STATUS_OPEN",
         [](Database& db) { benchmark::DoNotOptimize(db.get_tasks({.status_filter = "STATUS_OPEN"})); },
         [list] { return list + " WHERE t.status = ?" + rows::kListOrder; },
         [] { return std::vector<Param>{text("OPEN")}; }},
        {"get_tasks_DATE_7D",
         [](Database& db) { benchmark::DoNotOptimize(db.get_tasks({.date_filter = "DATE_7D"})); },
         [list] {
             return list + " WHERE t.due_date BETWEEN ? AND ? AND t.status IS NOT 'DONE'" + rows::kListOrder;
         },
         [] {
             return std::vector<Param>{text(today()), text(in_days(7))};
         }},
        {"get_focus_list", [](Database& db) { benchmark::DoNotOptimize(db.get_focus_list(10)); },
         [] { return rows::kFocusListSql; },
         [] {
             return std::vector<Param>{text(today()), number(10)};
         }},
        {"search_tasks", [](Database& db) { benchmark::DoNotOptimize(db.search_tasks("test")); },
         [] { return rows::kSearchSql; }, [] { return std::vector<Param>{text("%test%")}; }},
        // What the tasks table and a search in it read: the shown columns only.
        {"get_task_rows", [](Database& db) { benchmark::DoNotOptimize(db.get_task_rows()); },
         [] { return std::string(rows::kTaskRowSelect) + rows::kListOrder; },
         [] { return std::vector<Param>{}; }},
        {"search_task_rows", [](Database& db) { benchmark::DoNotOptimize(db.search_task_rows("test")); },
         [] { return rows::kTaskRowSelect + rows::kSearchTail; },
         [] { return std::vector<Param>{text("%test%")}; }},
        // One page deep in the tasks table, and its length.
        {"get_task_rows_window_last",
         [](Database& db) {
             benchmark::DoNotOptimize(db.get_task_rows_window({}, db.count_task_rows() - 256, 256));
         },
         [] {
             return std::string(rows::kTaskRowSelect) + " WHERE t.id IN (SELECT t.id FROM tasks t" +
                    rows::kListOrder + " LIMIT 256 OFFSET (SELECT COUNT(*) - 256 FROM tasks))" +
                    rows::kListOrder;
         },
         [] { return std::vector<Param>{}; }},
        {"check_integrity", [](Database& db) { benchmark::DoNotOptimize(db.check_integrity()); },
         [] { return std::string("PRAGMA integrity_check"); }, [] { return std::vector<Param>{}; }},
    };
}

// One side of a comparison: what is timed, and what must happen untimed
// before it (a fresh file for the generator).
struct Side {
    std::string name;
    std::function<void()> run;
    std::function<void()> prepare = {};
};

// Runs every side once per iteration, each iteration in the next of all the
// orders of the sides, so that what one side leaves behind (in caches, on
// the heap, in the file system) falls on each of the others alike, and
// reports each side's mean and ours (the first side) per baseline.
void run_sides(benchmark::State& state, std::vector<Side> sides) {
    std::vector<double> total(sides.size(), 0.0);
    std::vector<std::vector<std::size_t>> orders;
    std::vector<std::size_t> order(sides.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    std::size_t turn = 0;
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

void register_reads() {
    for (const ReadCase& item : read_cases()) {
        for (int size : kSizes) {
            benchmark::RegisterBenchmark(
                (std::string(item.name) + "/" + std::to_string(size)).c_str(),
                [item, size](benchmark::State& state) {
                    const std::string path = bench::demo_database(size);
                    const std::string sql = item.sql();
                    Database store(path);
                    sqlite3* open = open_with_pragmas(path);
                    run_sides(
                        state,
                        {{"ours", [&] { item.ours(store); }},
                         {"fresh",
                          [&] {
                              sqlite3* db = open_with_pragmas(path);
                              benchmark::DoNotOptimize(run_query(db, sql, item.params()));
                              sqlite3_close_v2(db);
                          }},
                         {"open", [&] { benchmark::DoNotOptimize(run_query(open, sql, item.params())); }}});
                    sqlite3_close_v2(open);
                });
        }
    }
}

// Writes: each runs on a private copy of the demo database.
struct WriteCase {
    const char* name;
    std::function<void(Database&, std::int64_t)> ours;
    std::function<void(sqlite3*, std::int64_t)> baseline;
};

std::int64_t first_recurring(const std::string& path) {
    sqlite3* db = open_with_pragmas(path);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT MIN(id) FROM tasks WHERE is_recurring = 1 AND recurrence_rule IS NOT NULL",
                       -1, &statement, nullptr);
    sqlite3_step(statement);
    const std::int64_t id = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return id;
}

std::vector<WriteCase> write_cases() {
    return {
        {"update_task_status",
         [](Database& db, std::int64_t id) {
             db.update_task(id, {{"status", std::string("DONE")}});
         },
         [](sqlite3* db, std::int64_t id) {
             exec(db, "BEGIN IMMEDIATE");
             run_query(db, "UPDATE tasks SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                       {text("DONE"), number(id)});
             exec(db, "COMMIT");
         }},
        {"add_task",
         [](Database& db, std::int64_t) {
             static std::int64_t n = 0;
             db.add_task(
                 {.title = "bench " + std::to_string(++n), .due_date = "2030-01-01", .category_id = 1});
         },
         [](sqlite3* db, std::int64_t) {
             static std::int64_t n = 0;
             const std::string title = "raw " + std::to_string(++n);
             exec(db, "BEGIN IMMEDIATE");
             run_query(db,
                       "SELECT id FROM tasks WHERE title IS ?1 AND priority IS ?2 AND status IS ?3 AND "
                       "is_recurring IS "
                       "?4 AND recurrence_interval IS ?5 AND description IS ?6 AND due_date IS ?7 AND "
                       "category_id IS "
                       "?8 AND person_id IS ?9 AND recurrence_rule IS ?10 AND created_at >= datetime('now', "
                       "'-2 seconds') ORDER BY id DESC LIMIT 1",
                       {text(title), text("NORMAL"), text("OPEN"), number(0), number(1)});
             run_query(
                 db,
                 "INSERT INTO tasks (title, description, due_date, priority, status, category_id, person_id, "
                 "is_recurring, recurrence_rule, recurrence_interval) VALUES (?, NULL, ?, ?, ?, ?, NULL, ?, "
                 "NULL, ?)",
                 {text(title), text("2030-01-01"), text("NORMAL"), text("OPEN"), number(1), number(0),
                  number(1)});
             run_query(db, "INSERT INTO task_history (task_id, action) VALUES (?, ?)",
                       {number(sqlite3_last_insert_rowid(db)), text("created")});
             exec(db, "COMMIT");
         }},
        {"complete_task_recurring", [](Database& db, std::int64_t id) { db.complete_task(id); },
         [](sqlite3* db, std::int64_t id) {
             exec(db, "BEGIN IMMEDIATE");
             run_query(db, std::string(rows::kTaskSelect) + " WHERE t.id = ?", {number(id)});
             run_query(
                 db,
                 "UPDATE tasks SET status = ?, completed_at = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 {text("DONE"), text(today()), number(id)});
             run_query(db, "INSERT INTO task_history (task_id, action) VALUES (?, ?)",
                       {number(id), text("done")});
             run_query(
                 db,
                 "INSERT INTO tasks (title, description, due_date, priority, status, category_id, person_id, "
                 "is_recurring, recurrence_rule, recurrence_interval) SELECT title, description, ?, "
                 "priority, "
                 "'OPEN', category_id, person_id, is_recurring, recurrence_rule, recurrence_interval FROM "
                 "tasks "
                 "WHERE id = ?",
                 {text(in_days(30)), number(id)});
             run_query(db, "INSERT INTO task_history (task_id, action) VALUES (?, ?)",
                       {number(sqlite3_last_insert_rowid(db)), text("regenerated")});
             exec(db, "COMMIT");
         }},
    };
}

void register_writes() {
    for (const WriteCase& item : write_cases()) {
        for (int size : kSizes) {
            benchmark::RegisterBenchmark(
                (std::string(item.name) + "/" + std::to_string(size)).c_str(),
                [item, size](benchmark::State& state) {
                    // A private copy per side: each writes to its own file.
                    const std::string ours_path = bench::working_copy(size, "ours");
                    const std::string fresh_path = bench::working_copy(size, "fresh");
                    const std::string open_path = bench::working_copy(size, "open");
                    Database store(ours_path);
                    const std::int64_t ours_id = first_recurring(ours_path);
                    const std::int64_t fresh_id = first_recurring(fresh_path);
                    const std::int64_t open_id = first_recurring(open_path);
                    sqlite3* open = open_with_pragmas(open_path);
                    run_sides(state, {{"ours", [&] { item.ours(store, ours_id); }},
                                      {"fresh",
                                       [&] {
                                           sqlite3* db = open_with_pragmas(fresh_path);
                                           item.baseline(db, fresh_id);
                                           sqlite3_close_v2(db);
                                       }},
                                      {"open", [&] { item.baseline(open, open_id); }}});
                    sqlite3_close_v2(open);
                });
        }
    }
}

// The backup: ours against SQLite's own online backup of the same file.
void register_backup() {
    for (int size : kSizes) {
        benchmark::RegisterBenchmark(
            ("create_backup/" + std::to_string(size)).c_str(), [size](benchmark::State& state) {
                const std::string path = bench::demo_database(size);
                const std::string folder = std::filesystem::absolute("bench-data/backups").string();
                const std::string target = std::filesystem::absolute("bench-data/raw_backup.db").string();
                Database store(path);
                run_sides(state, {{"ours", [&] { benchmark::DoNotOptimize(store.create_backup(folder)); }},
                                  {"fresh", [&] {
                                       sqlite3* source = open_with_pragmas(path);
                                       sqlite3* destination = nullptr;
                                       sqlite3_open(target.c_str(), &destination);
                                       sqlite3_backup* backup =
                                           sqlite3_backup_init(destination, "main", source, "main");
                                       sqlite3_backup_step(backup, -1);
                                       sqlite3_backup_finish(backup);
                                       sqlite3_close_v2(destination);
                                       sqlite3_close_v2(source);
                                   }}});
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
        run_sides(state, {{"ours",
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
                               path = std::filesystem::absolute("bench-data/generated_" +
                                                                std::to_string(run++) + ".db")
                                          .string();
                               Database prepared(path);  // schema creation is not the generator's work
                           }}});
        remove_files();
    });
}

}  // namespace

int main(int argc, char** argv) {
    register_reads();
    register_writes();
    register_backup();
    register_generator();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
