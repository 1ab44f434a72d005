#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/store/database.h"

namespace lumiro::testing {

// Draws a number in [0, bound); bound > 0.
using Draw = std::function<std::uint32_t(std::uint32_t bound)>;

// The window's undoable actions: add, edit, delete, status, complete and skip
// of a task; add, edit and delete of a template; a task from the catalogue;
// add, rename and delete of a category; add and delete of a person.
inline constexpr std::uint32_t kWindowActionCount = 15;

// Runs window action number `choice` (0..14, in the order above), its
// arguments drawn with `draw`, through the same store calls the window makes.
// Returns a short description for failure messages ("complete task 17"); a
// store exception from a refused action is caught and described.
std::string run_window_action(Database& db, std::uint32_t choice, const Draw& draw);

// Every table's rows (all columns, ids included, each value with its type) in
// primary-key order, as text: equal dumps mean equal data. The counters of
// sqlite_sequence stay out, since an undone add keeps its number used.
std::string dump_database(const std::string& db_path);

}  // namespace lumiro::testing
