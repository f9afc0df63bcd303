// Control-socket command of the run-time clock: read it, or move it on, so a
// test can bring a long interval of the running terminal (the 2.5-hour
// update check) to its end without waiting for it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/core.h"

namespace sim {
namespace {

Reply tick(const Command &cmd) {
    if (cmd.args.size() > 1) {
        return Reply::failure("usage: tick [MS]");
    }
    if (cmd.args.size() == 1) {
        const std::string &a = cmd.args[0];
        char *end = nullptr;
        const unsigned long long ms = std::strtoull(a.c_str(), &end, 10);
        if (a.empty() || a[0] < '0' || a[0] > '9' || *end != '\0' || ms > 0xFFFFFFFFull) {
            return Reply::failure("usage: tick [MS] (MS 0 to 4294967295)");
        }
        set_tick_count(ms);
    }
    // As sysGetTimerCount counts: milliseconds modulo 2^32.
    return Reply::success({std::to_string(static_cast<uint32_t>(runtime_us() / 1000))});
}

const bool registered = [] {
    register_command("tick", "tick [MS]: the run-time clock in ms (sysGetTimerCount); MS sets it to read MS now",
                     tick);
    return true;
}();

} // namespace
} // namespace sim
