#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/store/sqlite_db.h"
#include "fault/child_process.h"

namespace lumiro::testing {

// The rows of each kind in a database file, read on a plain connection so
// that nothing is created or repaired on the way; -1 for a missing table.
struct RowCounts {
    std::int64_t people = 0;
    std::int64_t categories = 0;
    std::int64_t templates = 0;
    std::int64_t tasks = 0;
    bool operator==(const RowCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RowCounts& c) {
    return out << "{people " << c.people << ", categories " << c.categories << ", templates " << c.templates
               << ", tasks " << c.tasks << "}";
}

inline std::int64_t count_rows(sql::Connection& connection, const char* table) {
    auto exists = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    exists.bind(1, table);
    if (!exists.step()) return -1;
    auto count = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    count.step();
    return count.get_int(0);
}

inline RowCounts row_counts(const std::string& path) {
    sql::Connection connection(path);
    return {count_rows(connection, "people"), count_rows(connection, "categories"),
            count_rows(connection, "templates"), count_rows(connection, "tasks")};
}

// The first line of the integrity check, and any foreign key that points nowhere.
inline std::string integrity_of(const std::string& path) {
    sql::Connection connection(path);
    auto check = connection.prepare("PRAGMA integrity_check");
    std::string verdict = check.step() ? check.get_text(0) : std::string();
    auto keys = connection.prepare("PRAGMA foreign_key_check");
    if (keys.step()) verdict += "; a " + keys.get_text(0) + " row refers to a missing " + keys.get_text(2);
    return verdict;
}

inline std::vector<std::string> texts(const std::string& path, const std::string& query) {
    sql::Connection connection(path);
    auto statement = connection.prepare(query);
    std::vector<std::string> values;
    while (statement.step()) values.push_back(statement.is_null(0) ? "NULL" : statement.get_text(0));
    return values;
}

// The sizes the generator announced before writing, read from its lines
// "  People: 57" and so on; absent when it was killed before announcing them.
inline std::optional<RowCounts> announced_sizes(const std::vector<std::string>& lines) {
    std::map<std::string, std::int64_t> sizes;
    for (const std::string& line : lines) {
        if (line == "Starting generation...") break;
        for (const char* kind : {"People", "Categories", "Templates", "Tasks"}) {
            const std::string label = std::string("  ") + kind + ": ";
            if (line.rfind(label, 0) == 0) sizes[kind] = std::stoll(line.substr(label.size()));
        }
    }
    if (sizes.size() != 4) return std::nullopt;
    return RowCounts{sizes["People"], sizes["Categories"], sizes["Templates"], sizes["Tasks"]};
}

// The states that whole transactions can leave, oldest first: each of the
// generator's four steps adds its rows in one transaction.
inline std::vector<RowCounts> states_after_each_step(const RowCounts& start, const RowCounts& added) {
    std::vector<RowCounts> states = {start};
    RowCounts next = start;
    next.people += added.people;
    states.push_back(next);
    next.categories += added.categories;
    states.push_back(next);
    next.templates += added.templates;
    states.push_back(next);
    next.tasks += added.tasks;
    states.push_back(next);
    return states;
}

inline std::vector<std::string> fault_helper(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), LUMIRO_FAULT_HELPER);
    return arguments;
}

}  // namespace lumiro::testing
