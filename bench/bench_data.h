#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/store/demo_data_generator.h"

namespace lumiro::bench {

// Demo-shaped databases, made once per size with a fixed seed and kept in
// the build folder so that later runs reuse them.
inline std::string demo_database(int tasks) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute("bench-data");
    fs::create_directories(folder);
    const fs::path path = folder / ("demo_" + std::to_string(tasks) + ".db");
    if (fs::exists(path)) return path.string();
    const fs::path building = folder / ("building_" + std::to_string(tasks) + ".db");
    fs::remove(building);
    {
        std::ostringstream quiet;
        DemoOverrides overrides;
        overrides.num_tasks = tasks;
        overrides.seed = 20261215;
        DemoDataGenerator generator(building.string(), &quiet, overrides);
        generator.generate_all();
    }
    fs::rename(building, path);
    return path.string();
}

// A private copy of a demo database for benchmarks that write.
inline std::string working_copy(int tasks, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::absolute("bench-data") / (name + "_" + std::to_string(tasks) + ".db");
    // A log an earlier run left beside the copy would be read into the fresh file.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(copy.string() + suffix);
    fs::copy_file(demo_database(tasks), copy, fs::copy_options::overwrite_existing);
    // The copy goes to disk before anything is timed: otherwise the first
    // commit of whichever side runs first waits for the file system to write
    // out every copy made so far (one sync of 250 ms among a hundred of
    // 0.3 ms at 300,000 tasks).
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return copy.string();
}

}  // namespace lumiro::bench
