// Control-socket commands of the TMS service: its record and its faults.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/tms.h"

namespace sim {
namespace {

// The lines come from the record file at the time of the call, so the reply holds what earlier
// calls appended.
Reply recordLines(const Command &cmd) {
    if (!cmd.args.empty()) {
        return Reply::failure("usage: tms-record");
    }
    return Reply::success(tms_record());
}

Reply fail(const Command &cmd) {
    const char usage[] = "usage: tms-fail download|update CODE";
    if (cmd.args.size() != 2 || (cmd.args[0] != "download" && cmd.args[0] != "update")) {
        return Reply::failure(usage);
    }
    char *end = nullptr;
    const long code = std::strtol(cmd.args[1].c_str(), &end, 10);
    // An empty CODE needs its own test, because strtol would read it as 0 and leave no rest. The
    // lower bound also keeps the cast to int exact and refuses numbers that overflow a long, which
    // strtol clamps.
    if (cmd.args[1].empty() || *end != '\0' || code > 0 || code < -100000) {
        return Reply::failure(std::string(usage) + " (CODE 0 or negative)");
    }
    tms_fail(cmd.args[0] == "download" ? TmsCall::download : TmsCall::update, static_cast<int>(code));
    return Reply::success();
}

// The initialiser runs with the program's static objects, so the commands register without an
// explicit call; the value itself carries nothing.
const bool registered = [] {
    register_command("tms-record",
                     "tms-record: the TMS service's record (downloads with terminal id, name, size and check; "
                     "stagings; ends of task)",
                     recordLines);
    register_command("tms-fail", "tms-fail download|update CODE: the next calls return CODE (0 clears)", fail);
    return true;
}();

} // namespace
} // namespace sim
