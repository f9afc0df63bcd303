#include "crashpoint.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace helper {
namespace crash {

namespace {

// Read once, before main, so no step of a run can see another name.
const std::string &namedPoint() {
    static const std::string name = [] {
        const char *value = std::getenv("PAYTERM_CRASH_AT");
        return std::string(value != nullptr ? value : "");
    }();
    return name;
}
[[maybe_unused]] const std::string &g_readAtStart = namedPoint();

} // namespace

bool armed(const char *point) {
    const std::string &name = namedPoint();
    return !name.empty() && point != nullptr && name == point;
}

void at(const char *point) {
    if (!armed(point))
        return;
    const std::string line = "crash point " + std::string(point) + "\n";
    // write(2) is unbuffered: nothing else of the process's output is flushed.
    if (::write(2, line.data(), line.size()) < 0) {
        // Nothing to do: the process ends either way.
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

} // namespace crash
} // namespace helper
