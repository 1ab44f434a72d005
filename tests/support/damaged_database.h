#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/store/sqlite_db.h"

namespace lumiro::testing {

// Writes a small database whose header is intact but whose table no longer
// matches its index, so that the integrity check reports damage: one finding
// for each of `rows` rows, and one for the index's count.
inline void write_damaged_database(const std::string& path, int rows = 1) {
    {
        sql::Connection damaged(path);
        damaged.exec(R"(
            PRAGMA page_size = 4096;
            CREATE TABLE notes (body TEXT);
            CREATE INDEX idx_notes_body ON notes (body);
        )");
        for (int row = 0; row < rows; ++row)
            damaged.exec("INSERT INTO notes VALUES ('MARKER text of table row " + std::to_string(row) + "')");
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        bytes = buffer.str();
    }
    const std::size_t table_page = 4096;  // page 2 is the table's root and only page
    int changed = 0;
    for (std::size_t marker = bytes.find("MARKER", table_page); marker < 2 * table_page;
         marker = bytes.find("MARKER", marker + 1)) {
        bytes[marker] = 'X';
        ++changed;
    }
    if (changed != rows) throw std::runtime_error("unexpected page layout");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Overwrites the root page of one table of a database with zeros, as a bad
// sector or a stray write would: the file still opens and every other table
// reads, but reading this one (or checking the file) reports the damage.
inline void damage_table_page(const std::string& db_path, const std::string& table) {
    std::int64_t page = 0;
    std::int64_t page_size = 0;
    {
        sql::Connection connection(db_path);
        {
            auto root =
                connection.prepare("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?");
            root.bind(1, table);
            if (!root.step()) throw std::runtime_error("no table " + table);
            page = root.get_int(0);
            auto size = connection.prepare("PRAGMA page_size");
            size.step();
            page_size = size.get_int(0);
        }
        // Everything in the file itself, so nothing in a log can repair the page.
        connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::fstream file(db_path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((page - 1) * page_size);
    const std::string zeros(static_cast<std::size_t>(page_size), '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    if (!file) throw std::runtime_error("cannot damage " + db_path);
}

}  // namespace lumiro::testing
