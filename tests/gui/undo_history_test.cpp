#include "gui/common/undo_history.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <random>
#include <sstream>

#include "core/store/demo_data_generator.h"
#include "support/pinned_clock.h"
#include "support/store_actions.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::dump_database;

// The window's actions kept as steps of the history, as the views keep them:
// undone one by one from the last, the data is the start again, row for row;
// redone, it is what the actions left. The stack's own bookkeeping must agree.
TEST(UndoHistorySequence, EveryStepUndoneAndRedoneThroughTheHistory) {
    testing::TempWorkdir dir;
    testing::PinnedClock pinned{2026, 3, 10};
    const std::string path = dir.file("lumiro.db");
    {
        std::ostringstream quiet;
        DemoDataGenerator(
            path, &quiet,
            {.num_people = 4, .num_categories = 5, .num_templates = 4, .num_tasks = 40, .seed = 4242})
            .generate_all();
    }
    Database db(path);
    const Localization loc("en");
    UndoHistory history(db, loc);
    QSignalSpy performed(&history, &UndoHistory::performed);
    const std::string start = dump_database(path);

    std::mt19937 random(4242);
    const testing::Draw draw = [&random](std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
    };
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t choice = draw(testing::kWindowActionCount);
        history.perform(QString::number(i), [&] { testing::run_window_action(db, choice, draw); });
    }
    const std::string end = dump_database(path);
    ASSERT_NE(end, start);
    // Only the actions that changed something are steps.
    ASSERT_EQ(history.steps(), performed.count());
    ASSERT_GT(history.steps(), 100);

    while (history.can_undo()) ASSERT_NO_THROW(history.undo()) << history.undo_name().toStdString();
    EXPECT_EQ(dump_database(path), start);
    EXPECT_FALSE(history.can_undo());
    while (history.can_redo()) ASSERT_NO_THROW(history.redo()) << history.redo_name().toStdString();
    EXPECT_EQ(dump_database(path), end);

    // A new step after an undo drops what could have been redone.
    history.undo();
    history.perform("new", [&] { db.add_person("Nova"); });
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.undo_name(), "new");
}

}  // namespace
}  // namespace lumiro
