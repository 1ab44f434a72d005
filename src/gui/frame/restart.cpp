#include "gui/frame/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumiro {
namespace {
std::vector<std::string>& saved_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}
}  // namespace

void remember_command_line(int argc, char** argv) {
    saved_arguments().assign(argv, argv + argc);
}

std::optional<std::string> restart_process() {
    std::vector<std::string> arguments = saved_arguments();
    if (arguments.empty()) arguments.push_back("lumiro");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // /proc/self/exe is this very executable, whatever directory we run in.
    ::execv("/proc/self/exe", argv.data());
    return std::string(std::strerror(errno));
}

}  // namespace lumiro
