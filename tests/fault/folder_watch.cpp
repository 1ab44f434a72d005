/*
 * Turns inotify events into a wait for one particular change. Watched folders share one
 * non-blocking descriptor, and the id from add tells their events apart. wait_for reads what is
 * queued, filters it, and sleeps in poll only when the queue is empty. Call add before starting
 * the process that makes the change, because earlier changes are not reported.
 */
#include "fault/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumiro::testing {

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

int FolderWatch::add(const std::string& folder) {
    const int id = ::inotify_add_watch(fd_, folder.c_str(),
                                       IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_DELETE);
    if (id < 0) throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    return id;
}

bool FolderWatch::wait_for(int folder, std::uint32_t mask, const std::string& prefix,
                           const std::string& suffix, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Records vary in length: len counts the name with its null padding, and is 0 for
                // events on the folder itself.
                at += sizeof(inotify_event) + event->len;
                if (event->wd != folder || (event->mask & mask) == 0 || event->len == 0) continue;
                const std::string name(event->name);
                // The size test stops prefix and suffix from sharing characters: "ab" fails for
                // prefix "ab" with suffix "b", as 2 < 3.
                if (name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    return true;
            }
            continue;
        }
        // EAGAIN only means that nothing is queued yet.
        if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

}  // namespace lumiro::testing
