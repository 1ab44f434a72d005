/*
 * Random window actions are run on generated data, each inside a recording, and the resulting
 * changesets are replayed backwards and then forwards. Text dumps of the database taken before the
 * first action and after the last are the two states the replay must reproduce. Order matters: a
 * changeset fits the rows as they stood right after its own action, so undo runs newest first and
 * redo oldest first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/demo_data_generator.h"
#include "support/pinned_clock.h"
#include "support/store_actions.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::dump_database;
using testing::run_window_action;

// Random runs of the window's actions, each recorded as the window records
// it: undoing them all in reverse must give back the starting data row for
// row, and redoing them in order the data the actions left.
class UndoSequence : public ::testing::TestWithParam<std::uint64_t> {
protected:
    testing::TempWorkdir dir;
    testing::PinnedClock pinned{2026, 3, 10};
};

TEST_P(UndoSequence, UndoingEveryActionGivesBackTheStartAndRedoingGivesTheEnd) {
    const std::uint64_t seed = GetParam();
    const std::string path = dir.file("lumiro.db");
    {
        std::ostringstream quiet;
        DemoDataGenerator generator(
            path, &quiet,
            {.num_people = 4, .num_categories = 5, .num_templates = 4, .num_tasks = 40, .seed = seed});
        generator.generate_all();
    }
    Database db(path);
    const std::string start = dump_database(path);

    std::mt19937 random(static_cast<std::uint32_t>(seed));
    // The distribution includes both ends, so a bound of 6 draws 0 to 5. A bound of 0 would wrap
    // round to the largest 32-bit number.
    const testing::Draw draw = [&random](std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
    };
    struct Step {
        std::string action;
        Changeset changes;
    };
    std::vector<Step> steps;
    std::string log;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t choice = draw(testing::kWindowActionCount);
        std::string action;
        const Database::Recorded recorded =
            db.record_through_failure([&] { action = run_window_action(db, choice, draw); });
        ASSERT_FALSE(recorded.failure) << action;
        log += std::to_string(i) + ": " + action + "\n";
        // An action that changed nothing has nothing to replay, but stays in the log so that the
        // sequence can be read whole.
        if (!recorded.changes.empty()) steps.push_back({action, recorded.changes});
    }
    const std::string end = dump_database(path);
    // If the actions left no net change, the two comparisons below could not tell undo from redo.
    ASSERT_NE(end, start) << log;
    SCOPED_TRACE(log);

    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        ASSERT_NO_THROW(db.undo(step->changes)) << "undo of " << step->action;
    }
    EXPECT_EQ(dump_database(path), start);
    for (const Step& step : steps) ASSERT_NO_THROW(db.redo(step.changes)) << "redo of " << step.action;
    EXPECT_EQ(dump_database(path), end);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoSequence, ::testing::Values(7u, 2026u, 90210u));

}  // namespace
}  // namespace lumiro
