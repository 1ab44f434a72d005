#pragma once

#include <string>
#include <vector>

#include "core/store/sqlite_db.h"

namespace lumiro::testing {

// Each row a statement gives, its columns joined by "|" and null written as
// NULL; a non-empty `lead` (a table's name, say) comes first, joined the same way.
inline std::vector<std::string> joined_rows(sql::Statement& statement, const std::string& lead = {}) {
    std::vector<std::string> rows;
    while (statement.step()) {
        std::string row = lead;
        for (int i = 0; i < statement.column_count(); ++i) {
            if (i || !lead.empty()) row += '|';
            row += statement.is_null(i) ? std::string("NULL") : statement.get_text(i);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<std::string> joined_rows(sql::Connection& connection, const std::string& query,
                                            const std::string& lead = {}) {
    sql::Statement statement = connection.prepare(query);
    return joined_rows(statement, lead);
}

}  // namespace lumiro::testing
