#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lumiro::testing {

// Points the system temporary folder (TMPDIR, which child processes inherit)
// at a folder of the test, so that leftovers of an import or an export can
// be seen.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        std::filesystem::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace lumiro::testing
