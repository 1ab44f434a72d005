#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace lumiro::testing {

// The process's local time zone set to a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3")
// for the scope, so a test does not depend on the machine's zone or its zone files.
class LocalZone {
public:
    explicit LocalZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~LocalZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace lumiro::testing
