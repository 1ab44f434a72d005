// lumiro-demo: fills "lumiro.db" in the working directory with demo data.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "core/store/demo_data_generator.h"

int main(int argc, char** argv) {
    // A reader that went away must not kill the generation half-way; the
    // progress lines are dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    // A closed standard descriptor would be handed to the next file opened,
    // and progress text could then land inside that file.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int spare = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (spare != -1 && spare != fd) {
                dup2(spare, fd);
                close(spare);
            }
        }
    }
    if (const auto status =
            lumiro::demo_arguments(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
        return *status;
    return lumiro::demo_main(std::cin, isatty(STDIN_FILENO) == 1, std::cout, std::cerr);
}
