/*
 * Checks how the store reads tasks: filters, list order, dashboard counts, the focus list, search,
 * the short table rows and their paged windows. Tasks are inserted with plain SQL, so a test can
 * hold states that add_task might refuse or change, and are then read back through the store's own
 * methods. The expected values come from two sides: hand-written title lists fix the rules for
 * small data, and for larger data one reading path is compared with another, such as windows with
 * the whole list. The dates only make sense against the fixture's pinned today, so a change of
 * that day moves most expectations.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/store/database.h"
#include "core/store/store_rows.h"
#include "support/store_fixture.h"

namespace lumiro {
namespace {
using testing::StoreTest;

// Today is 2026-03-10 in every test here.
class TaskQueries : public StoreTest {
protected:
    // Inserts a task as stored data, without add_task's rules.
    void task(const std::string& title, const std::string& due, const std::string& status = "OPEN",
              const std::string& priority = "NORMAL", const std::string& extra_columns = "",
              const std::string& extra_values = "") {
        // The values are pasted into the SQL text, so a title must not contain a single quote. An
        // empty due date is stored as NULL, not as an empty text. Both extra arguments have to
        // start with a comma, because they are appended to a column list and a value list that
        // already have entries, and they must name as many columns as values.
        exec("INSERT INTO tasks (title, due_date, status, priority" + extra_columns + ") VALUES ('" + title +
             "', " + (due.empty() ? "NULL" : "'" + due + "'") + ", '" + status + "', '" + priority + "'" +
             extra_values + ")");
    }
};

TEST_F(TaskQueries, FiltersAndTheirSerbianAliases) {
    exec("INSERT INTO people (name) VALUES ('Ana'), ('Boris')");
    // Category 2 is not inserted here: the store comes with categories of its own, and the joined
    // name checked at the end of the test is the one it gave to id 2.
    task("open single", "2026-03-11", "OPEN", "HIGH", ", person_id, category_id", ", 1, 2");
    task("done recurring", "2026-03-01", "DONE", "LOW", ", is_recurring, person_id", ", 1, 2");
    task("overdue recurring", "2026-03-01", "OVERDUE", "NORMAL", ", is_recurring, category_id", ", 1, 2");
    task("undated", "", "OPEN", "high");

    auto with = [&](TaskFilters filters) {
        auto names = titles(db.get_tasks(filters));
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(with({}).size(), 4u);
    EXPECT_EQ(with({.status_filter = "STATUS_DONE"}), V{"done recurring"});
    EXPECT_EQ(with({.status_filter = "Završeni"}), V{"done recurring"});
    EXPECT_EQ(with({.status_filter = "Otvoreni"}), (V{"open single", "undated"}));
    EXPECT_EQ(with({.status_filter = "STATUS_OVERDUE"}), V{"overdue recurring"});
    // A code the filter does not know means no filter at all, so the list is the full four tasks
    // and not an empty one.
    EXPECT_EQ(with({.status_filter = "whatever"}).size(), 4u);
    // The filter text is matched without regard to its case, but the stored value is not: "high"
    // finds the task stored as HIGH and leaves out "undated", which is stored as lower-case high.
    EXPECT_EQ(with({.priority_filter = "high"}), V{"open single"});
    EXPECT_EQ(with({.type_filter = "Ponavljajući"}), (V{"done recurring", "overdue recurring"}));
    EXPECT_EQ(with({.type_filter = "TYPE_SINGLE"}), (V{"open single", "undated"}));
    EXPECT_EQ(with({.person_filter = 1}), V{"open single"});
    // Zero stands for no person chosen, so tasks without a person are listed as well.
    EXPECT_EQ(with({.person_filter = 0}).size(), 4u);
    EXPECT_EQ(with({.category_filter = 2}), (V{"open single", "overdue recurring"}));
    // Set filters are joined with AND. "overdue recurring" has category 2 but fails on status and
    // type, and "undated" is open and single but has no category.
    EXPECT_EQ(with({.status_filter = "STATUS_OPEN", .type_filter = "TYPE_SINGLE", .category_filter = 2}),
              V{"open single"});
    EXPECT_EQ(with({.status_filter = "", .priority_filter = "", .date_filter = ""}).size(), 4u);
    // The joined names come along.
    const auto first = db.get_tasks({.person_filter = 1}).front();
    EXPECT_EQ(first.person_name, "Ana");
    EXPECT_EQ(first.category_name, "Dokumenti & Ugovori");
}

TEST_F(TaskQueries, OrderIsUndatedFirstThenDatePriorityNewest) {
    task("low", "2026-03-12", "OPEN", "LOW");
    task("normal old", "2026-03-12", "OPEN", "NORMAL", ", created_at", ", '2026-01-01 10:00:00'");
    task("normal new", "2026-03-12", "OPEN", "NORMAL", ", created_at", ", '2026-02-01 10:00:00'");
    task("high", "2026-03-12", "OPEN", "HIGH");
    task("earlier", "2026-03-11", "OPEN", "LOW");
    task("no date", "", "OPEN", "LOW");
    // Read the expected list by key: no date comes first, then 11 March before 12 March, and
    // within 12 March HIGH, NORMAL, LOW. The two NORMAL tasks tie on date and priority, so the one
    // created in February precedes the one from January.
    EXPECT_EQ(titles(db.get_tasks()),
              (std::vector<std::string>{"no date", "earlier", "high", "normal new", "normal old", "low"}));
}

TEST_F(TaskQueries, DateFiltersIncludeBothEndsAndSkipDoneTasks) {
    task("today", "2026-03-10");
    // The edge cases are counted from 10 March: 7 days reach 17 March and 30 days reach 9 April,
    // both included, so the tasks one day later must stay out. Yesterday's task stays out of every
    // range because the ranges start today, and undated tasks belong to none.
    task("in 7", "2026-03-17");
    task("in 8", "2026-03-18");
    task("in 30", "2026-04-09");
    task("in 31", "2026-04-10");
    task("done today", "2026-03-10", "DONE");
    task("yesterday", "2026-03-09");
    task("undated", "");
    auto with = [&](const char* code) {
        auto names = titles(db.get_tasks({.date_filter = code}));
        // Sorted by name so that the comparison depends on which tasks were found and not on the
        // list order, which has a test of its own.
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(with("DATE_TODAY"), V{"today"});
    EXPECT_EQ(with("Danas"), V{"today"});
    EXPECT_EQ(with("DATE_7D"), (V{"in 7", "today"}));
    EXPECT_EQ(with("30 dana"), (V{"in 30", "in 7", "in 8", "today"}));
}

TEST_F(TaskQueries, DashboardCountsMatchTheFilters) {
    task("open today", "2026-03-10");
    task("overdue yesterday", "2026-03-09", "OVERDUE");
    task("open yesterday", "2026-03-09", "OPEN");
    task("done yesterday", "2026-03-09", "DONE");
    task("in 3 days", "2026-03-13");
    task("undated", "");
    const DashboardStats stats = db.get_dashboard_stats();
    // Overdue is decided by the date, not by the stored status: yesterday's OPEN task counts
    // beside the OVERDUE one, the DONE one does not. The next seven days include today, which
    // gives today's task and the one on 13 March.
    EXPECT_EQ(stats, (DashboardStats{.today = 1, .overdue = 2, .next_7_days = 2}));
    EXPECT_EQ(stats.today, static_cast<std::int64_t>(db.get_tasks({.date_filter = "DATE_TODAY"}).size()));
    EXPECT_EQ(stats.next_7_days, static_cast<std::int64_t>(db.get_tasks({.date_filter = "DATE_7D"}).size()));
    exec("DELETE FROM tasks");
    // With no tasks the sums must come back as zeros.
    EXPECT_EQ(db.get_dashboard_stats(), DashboardStats{});
}

TEST_F(TaskQueries, FocusListPutsPastDueFirstThenPriority) {
    exec("INSERT INTO people (name) VALUES ('Ana')");
    task("low yesterday", "2026-03-09", "OPEN", "LOW", ", person_id", ", 1");
    task("high tomorrow", "2026-03-11", "OPEN", "HIGH");
    task("high in 5", "2026-03-15", "OPEN", "HIGH");
    task("normal tomorrow", "2026-03-11", "OPEN", "NORMAL");
    task("high undated", "", "OPEN", "HIGH");
    task("done", "2026-03-01", "DONE", "HIGH");
    // Being past due outweighs priority, so a LOW task from yesterday leads. The others go by
    // priority first and date second, with an undated task ahead of the dated ones of its
    // priority. The DONE task is absent although it is HIGH and long past.
    EXPECT_EQ(titles(db.get_focus_list()),
              (std::vector<std::string>{"low yesterday", "high undated", "high tomorrow", "high in 5",
                                        "normal tomorrow"}));
    EXPECT_EQ(db.get_focus_list().front().person_name, "Ana");
    // Equal in date and priority: the limit keeps the oldest ids.
    for (int i = 0; i < 7; ++i) task("extra " + std::to_string(i), "2026-04-01");
    // Twelve unfinished tasks exist by now, the five listed above and seven extras, so the size of
    // 10 is the default limit at work.
    EXPECT_EQ(db.get_focus_list().size(), 10u);
    EXPECT_EQ(titles(db.get_focus_list(7)),
              (std::vector<std::string>{"low yesterday", "high undated", "high tomorrow", "high in 5",
                                        "normal tomorrow", "extra 0", "extra 1"}));
    EXPECT_EQ(db.get_focus_list(3).size(), 3u);
    // More past-due tasks than the limit: only they show, by priority and then date.
    task("low long ago", "2026-01-01", "OVERDUE", "LOW");
    // Three tasks are now past due and the limit is 2. The HIGH one comes first; of the two LOW
    // ones the task from 1 January beats yesterday's, because the earlier date wins within a
    // priority.
    task("high last week", "2026-03-03", "OVERDUE", "HIGH");
    EXPECT_EQ(titles(db.get_focus_list(2)), (std::vector<std::string>{"high last week", "low long ago"}));
}

TEST_F(TaskQueries, SearchCases) {
    exec("INSERT INTO people (name) VALUES ('Milena Đurić')");
    exec("INSERT INTO categories (name) VALUES ('Tax office')");
    task("TAX return", "2026-03-20");
    // Category 7 is the "Tax office" row just inserted, which gets that id because six categories
    // are already in the store. An added default category would shift this number.
    task("rent", "2026-03-01", "DONE", "NORMAL", ", category_id", ", 7");
    task("servis", "", "OPEN", "NORMAL", ", person_id, description", ", 1, 'kotao 50%'");
    task("Šifra", "2026-03-02");
    auto search = [&](std::string_view query) { return titles(db.search_tasks(query)); };
    using V = std::vector<std::string>;
    // A query needs at least two characters, counted after the blanks around it are trimmed; a
    // shorter one gives an empty result, not the whole list.
    EXPECT_EQ(search("t"), V{});
    EXPECT_EQ(search("  t  "), V{});
    // "rent" is found through its category name and "TAX return" through its title without regard
    // to case. The earlier due date puts "rent" first, and being DONE does not hide a task from
    // search.
    EXPECT_EQ(search("tax"), (V{"rent", "TAX return"}));
    EXPECT_EQ(search(" milena "), V{"servis"});
    // SQLite's LIKE ignores case for ASCII letters only, so the lower-case spelling of a title
    // that starts with a Serbian letter does not match it.
    EXPECT_EQ(search("šifra"), V{});
    EXPECT_EQ(search("Šifra"), V{"Šifra"});
    EXPECT_EQ(search("Š"), V{});  // one character, even though it takes two bytes
    // The underscore is not escaped and works as LIKE's one-character wildcard, so r_nt matches
    // "rent".
    EXPECT_EQ(search("r_nt"), V{"rent"});
    EXPECT_EQ(search("0%"), V{"servis"});
    // The quote is part of the searched text and does not end the SQL string; the count on the
    // next line shows that the table is untouched.
    EXPECT_EQ(search("' OR 1=1 --"), V{});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 4);
}

TEST_F(TaskQueries, TableRowsAreTheListsCutToTheShownColumns) {
    exec("INSERT INTO people (name) VALUES ('Ana')");
    task("open single", "2026-03-11", "OPEN", "HIGH", ", person_id, category_id", ", 1, 2");
    task("done recurring", "2026-03-01", "DONE", "LOW", ", is_recurring, description", ", 1, 'tax'");
    task("overdue", "2026-03-01", "OVERDUE", "NORMAL", ", category_id", ", 2");
    task("undated tax", "", "OPEN", "high");
    task("bare", "2026-03-12");
    // Gives one row NULL in both columns, so the short rows and the full records must agree on how
    // missing values are read.
    exec("UPDATE tasks SET priority = NULL, status = NULL WHERE title = 'bare'");

    // TaskRow::of applied to the full records is the yardstick: the queries for short rows have to
    // return the same tasks, in the same order, with the same field values.
    const auto cut = [](const std::vector<Task>& tasks) {
        std::vector<TaskRow> out;
        for (const Task& task : tasks) out.push_back(TaskRow::of(task));
        return out;
    };
    const std::vector<TaskFilters> filters = {
        {},
        {.status_filter = "STATUS_OPEN"},
        {.priority_filter = "high", .type_filter = "TYPE_SINGLE"},
        {.person_filter = 1, .category_filter = 2},
        {.date_filter = "DATE_7D"},
    };
    for (const TaskFilters& filter : filters) {
        const auto rows = db.get_task_rows(filter);
        EXPECT_EQ(rows, cut(db.get_tasks(filter))) << rows.size() << " rows";
    }
    // "a" is below the two-character minimum and "nothing" matches no task, so two of the four
    // queries compare empty lists.
    for (std::string_view query : {"tax", "a", "Ana", "nothing"})
        EXPECT_EQ(db.search_task_rows(query), cut(db.search_tasks(query))) << query;
    EXPECT_EQ(db.get_task_rows_due_between("2026-03-01", "2026-03-11"),
              cut(db.get_tasks_due_between("2026-03-01", "2026-03-11")));
    EXPECT_EQ(db.get_task_rows().size(), 5u);
}

TEST_F(TaskQueries, WindowsGivePageByPageWhatTheWholeListsGive) {
    exec("INSERT INTO people (name) VALUES ('Ana'), ('Boris')");
    // Few distinct dates, priorities and creation times: most rows tie on
    // several keys, a quarter are undated and a fifth have no priority.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) "
        "INSERT INTO tasks (title, description, due_date, priority, status, is_recurring, person_id, "
        "category_id, "
        "created_at) SELECT 'task ' || i || CASE WHEN i % 4 = 0 THEN ' tax' ELSE '' END, "
        "CASE WHEN i % 5 = 0 THEN 'porez' END, "
        "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '2026-03-10' WHEN 2 THEN '2026-03-12' ELSE '2026-04-20' "
        "END, "
        "CASE i % 5 WHEN 0 THEN 'HIGH' WHEN 1 THEN 'NORMAL' WHEN 2 THEN 'LOW' WHEN 3 THEN NULL ELSE 'high' "
        "END, "
        "CASE i % 3 WHEN 0 THEN 'OPEN' WHEN 1 THEN 'DONE' ELSE 'OVERDUE' END, i % 2, NULLIF(i % 3, 0), "
        "NULLIF(i % 4, 0), '2026-01-0' || (1 + i % 2) || ' 10:00:00' FROM n");

    // Every window of `limit` rows, one after the other, and the length counted.
    const auto paged = [](std::int64_t count, const auto& window, std::int64_t limit) {
        // Glues the pages together so that they can be compared with the whole list; a row
        // repeated or lost at a page border shows up there. With 90 rows and a limit of 7 there
        // are 13 pages, twelve full ones and a last one of 90 - 84 = 6.
        std::vector<TaskRow> out;
        for (std::int64_t offset = 0; offset < count; offset += limit) {
            const auto page = window(offset, limit);
            EXPECT_EQ(static_cast<std::int64_t>(page.size()), std::min(limit, count - offset)) << offset;
            out.insert(out.end(), page.begin(), page.end());
        }
        // A window that starts right behind the last row is empty, not an error, and so is one of
        // zero rows.
        EXPECT_TRUE(window(count, limit).empty());
        EXPECT_TRUE(window(0, 0).empty());
        return out;
    };
    const std::vector<TaskFilters> filters = {
        {},
        {.status_filter = "STATUS_OPEN"},
        {.status_filter = "Završeni", .type_filter = "TYPE_RECURRING"},
        {.status_filter = "whatever"},
        {.priority_filter = "high"},
        {.type_filter = "Jednokratni", .person_filter = 1},
        {.category_filter = 2},
        {.date_filter = "DATE_TODAY"},
        {.priority_filter = "NORMAL", .date_filter = "DATE_7D"},
        {.date_filter = "30 dana"},
    };
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const auto whole = db.get_task_rows(filters[i]);
        const auto count = db.count_task_rows(filters[i]);
        // Fatal on purpose: the page sizes below are worked out from this count, so a wrong one
        // would only produce misleading failures.
        ASSERT_EQ(count, static_cast<std::int64_t>(whole.size())) << "filters " << i;
        // Pages of 1 put a border between every two tied rows, 7 leaves an uneven last page, and
        // 256 is more than the 90 tasks, so one page holds the whole list.
        for (std::int64_t limit : {1, 7, 256}) {
            const auto window = [&](std::int64_t offset, std::int64_t rows) {
                return db.get_task_rows_window(filters[i], offset, rows);
            };
            EXPECT_EQ(paged(count, window, limit), whole) << "filters " << i << ", pages of " << limit;
        }
    }
    // "%" and "a" are under the minimum length and "nothing" has no match, which covers a count of
    // zero. "task 1" finds eleven titles, number 1 and numbers 10 to 19.
    for (std::string_view query : {"tax", "porez", "Ana", "Dokumenti", "task 1", "%", "a", "nothing"}) {
        const auto whole = db.search_task_rows(query);
        const auto count = db.count_search_task_rows(query);
        ASSERT_EQ(count, static_cast<std::int64_t>(whole.size())) << query;
        // The one scan of ids: the same tasks in the same order, and their rows read by id.
        const auto ids = db.search_task_ids(query);
        EXPECT_EQ(db.get_task_rows_by_ids(ids), whole) << query;
        for (std::int64_t limit : {1, 7, 256}) {
            const auto window = [&](std::int64_t offset, std::int64_t rows) {
                return db.search_task_rows_window(query, offset, rows);
            };
            EXPECT_EQ(paged(count, window, limit), whole) << query << ", pages of " << limit;
        }
    }
    EXPECT_EQ(db.count_task_rows(), 90);
}

// A search whose stop flag is raised gives up instead of finishing its scan,
// and leaves nothing behind: the next search on the store answers in full.
TEST_F(TaskQueries, ARaisedStopFlagEndsTheSearchScan) {
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO tasks (title, due_date, status, priority) "
        "SELECT 'task ' || i, date('2026-01-01', '+' || (i % 90) || ' days'), 'OPEN', 'NORMAL' FROM n");
    // Raised before the call, so the outcome does not hang on how fast the scan runs. The caller
    // keeps ownership: the store gets a pointer, and the flag has to outlive the search.
    std::atomic<bool> stop(true);
    EXPECT_THROW(db.search_task_ids("task", &stop), Error);
    stop = false;
    EXPECT_EQ(db.search_task_ids("task", &stop).size(), 5000U);
    // Rows by id keep the order asked for and skip an id without a task.
    const std::vector<std::int64_t> asked{3, 1, 999999, 2};
    std::vector<std::int64_t> got;
    for (const TaskRow& row : db.get_task_rows_by_ids(asked)) got.push_back(row.id);
    EXPECT_EQ(got, (std::vector<std::int64_t>{3, 1, 2}));
}

// Lists of several megabytes: room reserved at once, and a filtered list
// giving back what it did not use.
TEST_F(TaskQueries, LargeListsHoldEveryRowInOrder) {
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO tasks (title, description, due_date, status, priority) "
        "SELECT 'task ' || i, printf('%.100c', 'd'), date('2026-01-01', '+' || (i % 200) || ' days'), "
        "CASE WHEN i % 3 = 0 THEN 'DONE' ELSE 'OPEN' END, 'NORMAL' FROM n");
    // Reads only the ids, with hand-written conditions but the store's own order clause. It
    // therefore checks that no record is lost or misplaced while a long list is filled; whether
    // the order itself is right is the concern of the small ordering test.
    const auto ids = [&](const std::string& where) {
        std::vector<std::int64_t> out;
        auto connection = db.get_connection();
        auto statement = connection.prepare("SELECT t.id FROM tasks t" + where + rows::kListOrder);
        while (statement.step()) out.push_back(statement.get_int(0));
        return out;
    };
    const auto ids_of = [](const std::vector<Task>& tasks) {
        std::vector<std::int64_t> out;
        for (const Task& task : tasks) out.push_back(task.id);
        return out;
    };
    const auto all = db.get_tasks();
    ASSERT_EQ(all.size(), 20000u);
    EXPECT_EQ(ids_of(all), ids(""));
    EXPECT_EQ(all.back().description, std::string(100, 'd'));
    EXPECT_EQ(ids_of(db.get_tasks({.status_filter = "STATUS_DONE"})), ids(" WHERE t.status = 'DONE'"));
    // 10 March is 68 days after 1 January, so the tasks with i % 200 = 68 fall on it: 100 of the
    // 20,000, of which 33 are DONE. IS NOT, unlike <>, would also keep a row whose status is NULL.
    EXPECT_EQ(ids_of(db.get_tasks({.date_filter = "DATE_TODAY"})),
              ids(" WHERE t.due_date = '2026-03-10' AND t.status IS NOT 'DONE'"));
}

TEST_F(TaskQueries, OneTaskByIdIsTheListRecord) {
    exec("INSERT INTO people (name) VALUES ('Ana')");
    task("a", "2026-03-12", "OPEN", "HIGH", ", person_id, category_id, description", ", 1, 3, 'd'");
    const auto listed = db.get_tasks().front();
    // Compares the whole record, joined names included, so the lookup by id and the list have to
    // fill the same fields.
    EXPECT_EQ(db.get_task(listed.id), listed);
    EXPECT_EQ(db.get_task(listed.id + 1), std::nullopt);
}

}  // namespace
}  // namespace lumiro
