// Started by the shell tests: the first start replaces itself through the
// program's restart, the second prints what it was started with.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gui/frame/restart.h"

int main(int argc, char** argv) {
    lumiro::remember_command_line(argc, argv);
    if (!std::getenv("LUMIRO_PROBE_RESTARTED")) {
        setenv("LUMIRO_PROBE_RESTARTED", "1", 1);
        std::printf("pid %d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        const auto failure = lumiro::restart_process();
        std::printf("restart failed: %s\n", failure ? failure->c_str() : "?");
        return 1;
    }
    std::printf("pid %d\n", static_cast<int>(getpid()));
    for (int i = 1; i < argc; ++i) std::printf("arg %s\n", argv[i]);
    return 0;
}
