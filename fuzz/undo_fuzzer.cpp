// Runs of the window's actions chosen by the input, each recorded: undoing
// them all in reverse gives back the starting data, redoing them in order the
// data the actions left.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/store/demo_data_generator.h"
#include "support/store_actions.h"

namespace {
namespace fs = std::filesystem;

// Enough actions to reach rows made by earlier ones, few enough that an input stays quick.
constexpr int kMaxActions = 32;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// A small demo database, made once per process; every input starts from a copy of it.
struct Files {
    fs::path folder;
    fs::path original;
    fs::path working;

    Files() {
        // The data's dates and statuses follow "today"; a fixed one keeps a
        // crashing input crashing tomorrow.
        lumiro::clock::set_now_source([] { return std::time_t{1773140400}; });
        // Every action commits, and a commit on disk waits for its sync:
        // in memory an input runs many times faster.
        const fs::path memory = "/dev/shm";
        const fs::path base = fs::is_directory(memory) ? memory : fs::temp_directory_path();
        folder = base / ("lumiro_undo_fuzz_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        original = folder / "original.db";
        working = folder / "working.db";
        std::ostringstream quiet;
        lumiro::DemoDataGenerator generator(
            original.string(), &quiet,
            {.num_people = 3, .num_categories = 4, .num_templates = 3, .num_tasks = 25, .seed = 20261216});
        generator.generate_all();
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void fresh_copy() const {
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(working.string() + suffix);
        fs::copy_file(original, working, fs::copy_options::overwrite_existing);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Files files;
    files.fresh_copy();
    lumiro::Database db(files.working.string());
    const std::string start = lumiro::testing::dump_database(db.db_path);

    FuzzedDataProvider input(data, size);
    const lumiro::testing::Draw draw = [&input](std::uint32_t bound) {
        return input.ConsumeIntegralInRange<std::uint32_t>(0, bound - 1);
    };
    std::vector<lumiro::Changeset> recorded;
    for (int i = 0; i < kMaxActions && input.remaining_bytes() > 0; ++i) {
        const std::uint32_t choice = draw(lumiro::testing::kWindowActionCount);
        const lumiro::Database::Recorded result =
            db.record_through_failure([&] { lumiro::testing::run_window_action(db, choice, draw); });
        // The actions catch the store's refusals; anything else escaping is a fault.
        check(!result.failure);
        if (!result.changes.empty()) recorded.push_back(result.changes);
    }
    const std::string end = lumiro::testing::dump_database(db.db_path);

    for (auto changes = recorded.rbegin(); changes != recorded.rend(); ++changes) db.undo(*changes);
    check(lumiro::testing::dump_database(db.db_path) == start);
    for (const lumiro::Changeset& changes : recorded) db.redo(changes);
    check(lumiro::testing::dump_database(db.db_path) == end);
    return 0;
}
