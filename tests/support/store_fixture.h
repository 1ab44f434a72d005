#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/joined_rows.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro::testing {

// A fresh store in a temporary folder with "today" pinned to 10 March 2026.
class StoreTest : public ::testing::Test {
protected:
    TempWorkdir dir;
    PinnedClock pinned{2026, 3, 10};
    Database db;

    // Runs statements directly, for fixtures the store's operations cannot make.
    void exec(const std::string& sql) {
        auto connection = db.get_connection();
        connection.exec(sql);
    }

    std::int64_t scalar(const std::string& sql) {
        auto connection = db.get_connection();
        auto statement = connection.prepare(sql);
        return statement.step() ? statement.get_int(0) : -1;
    }

    std::vector<std::string> texts(const std::string& sql) {
        auto connection = db.get_connection();
        return joined_rows(connection, sql);
    }

    static std::vector<std::string> titles(const std::vector<Task>& tasks) {
        std::vector<std::string> out;
        for (const auto& task : tasks) out.push_back(task.title);
        return out;
    }
};

}  // namespace lumiro::testing
