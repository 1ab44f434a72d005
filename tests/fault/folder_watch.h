#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumiro::testing {

// Reports changes to the names in folders as they happen (inotify), so that a
// test can act at the moment another process creates, writes, renames or
// removes a file.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching a folder; the number names it in wait_for.
    int add(const std::string& folder);
    // Waits until a change of one of the kinds in `mask` (IN_CREATE,
    // IN_CLOSE_WRITE, IN_MODIFY, IN_MOVED_TO, IN_DELETE) happens in that
    // folder to a name that begins with `prefix` and ends with `suffix`.
    bool wait_for(int folder, std::uint32_t mask, const std::string& prefix, const std::string& suffix = "",
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    int fd_ = -1;
};

}  // namespace lumiro::testing
