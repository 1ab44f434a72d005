#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/sqlite_db.h"

namespace lumiro::testing {

// Writes a small database whose header is intact but whose table no longer
// matches its index, so that the integrity check reports damage.
inline void write_damaged_database(const std::string& path) {
    {
        sql::Connection damaged(path);
        damaged.exec(R"(
            PRAGMA page_size = 4096;
            CREATE TABLE notes (body TEXT);
            CREATE INDEX idx_notes_body ON notes (body);
            INSERT INTO notes VALUES ('MARKER text of the table row');
        )");
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        bytes = buffer.str();
    }
    const std::size_t table_page = 4096;  // page 2 is the table's root and only page
    const std::size_t marker = bytes.find("MARKER", table_page);
    if (marker == std::string::npos || marker >= 2 * table_page)
        throw std::runtime_error("unexpected page layout");
    bytes[marker] = 'X';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace lumiro::testing
