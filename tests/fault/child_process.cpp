/*
 * Starts a program with fork and execv and exchanges lines with it over two pipes. Output passes
 * from the pipe into buffer_, where read_line cuts it at line ends and records each line in
 * lines_; wait_for_line is a loop over read_line. Whichever of wait and running first sees the
 * child end stores the result in status_, and from then on no signal is sent to that pid.
 */
#include "fault/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lumiro::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workdir) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec keeps the original pipe ends out of the new program, while the dup2 copies on
    // descriptors 0 and 1 stay open. A child holding the write end of its own input would never
    // see end of file after close_input.
    if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork so that the child makes only system calls; the pointers borrow the
    // strings in argv, and execv needs the closing null.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        // The folder changes before execv, so a relative program path is resolved inside workdir.
        // Failures come back through wait as 126 (folder) or 127 (program).
        if (::chdir(workdir.c_str()) != 0) ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

ChildProcess::~ChildProcess() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0) ::close(out_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            // With "ab\ncd" buffered, "ab" is returned and "cd" stays for the next call, as does a
            // partial line on timeout.
            buffer_.erase(0, end + 1);
            lines_.push_back(line);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{out_, POLLIN, 0};
        const int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Passing on only the time left bounds the whole search: after 20 of 60 seconds, the next
        // read gets 40.
        const auto line = read_line(left);
        if (!line) return false;
        if (line->rfind(prefix, 0) == 0) return true;
    }
}

void ChildProcess::write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(in_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

void ChildProcess::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void ChildProcess::kill_now() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (status_) return *status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Exit code 3 is stored as 3, an end by SIGKILL as -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return *status_;
}

bool ChildProcess::running() {
    if (status_) return false;
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == 0) return true;
    status_ = done < 0 ? -1 : (WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw));
    return false;
}

}  // namespace lumiro::testing
