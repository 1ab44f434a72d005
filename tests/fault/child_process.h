#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumiro::testing {

// Another program started by a test: its standard input and output are pipes
// to the test, it works in the given folder, and it is killed and reaped
// when the object goes away.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& workdir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the child wrote, without its line end; nothing when the
    // child closed its output or wrote no line in time.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Reads lines until one begins with `prefix`; every line read is kept in lines().
    bool wait_for_line(const std::string& prefix,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    const std::vector<std::string>& lines() const { return lines_; }

    void write_line(const std::string& line);
    void close_input();

    void kill_now();
    // Waits for the end; the exit status, or -signal when a signal ended it.
    int wait();
    // True while the child runs; reaps it when it has ended.
    bool running();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

}  // namespace lumiro::testing
