// Control-socket commands of the PIN pad: a test driving the terminal from
// another process lists the slots (check values only, never keys) and makes
// chosen calls fail.
#include <climits>
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/ped.h"

namespace sim {
namespace {

struct CallName {
    const char *name;
    PedCall call;
};

const CallName kCallNames[] = {
    {"tdea", PedCall::tdea},
    {"get_random", PedCall::get_random},
    {"get_pin", PedCall::get_pin},
    {"get_mac", PedCall::get_mac},
    {"get_config", PedCall::get_config},
    {"write_master_key", PedCall::write_master_key},
    {"write_pin_key", PedCall::write_pin_key},
    {"write_mac_key", PedCall::write_mac_key},
    {"inject_pin_key", PedCall::inject_pin_key},
    {"inject_mac_key", PedCall::inject_mac_key},
    {"TDEA", PedCall::soft_tdea},
};

bool parse_int(const std::string &text, int &value) {
    if (text.empty() || text.size() > 11)
        return false;
    char *end = nullptr;
    // long is 32 bits on the terminal: read in 64 and refuse what int cannot hold.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

Reply slots(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: ped-slots");
    std::vector<std::string> lines;
    for (const PedSlot &s : ped_slots())
        lines.push_back(std::to_string(s.keyType) + " " + std::to_string(s.keyIndex) + " " +
                        std::to_string(s.length) + " " + s.checkValue);
    return Reply::success(lines);
}

Reply fail(const Command &cmd) {
    const std::string usage = "usage: ped-fail CALL [CODE [COUNT [AFTER]]]";
    if (cmd.args.empty() || cmd.args.size() > 4)
        return Reply::failure(usage);
    const CallName *found = nullptr;
    for (const CallName &c : kCallNames)
        if (cmd.args[0] == c.name)
            found = &c;
    int code = PED_RET_ERROR;
    int count = -1;
    int after = 0;
    if (found == nullptr || (cmd.args.size() > 1 && (!parse_int(cmd.args[1], code) || code == 0)) ||
        (cmd.args.size() > 2 && (!parse_int(cmd.args[2], count) || count == 0)) ||
        (cmd.args.size() > 3 && (!parse_int(cmd.args[3], after) || after < 0)))
        return Reply::failure(usage);
    ped_fail(found->call, code, count, after);
    return Reply::success();
}

Reply clear(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: ped-clear-faults");
    ped_clear_faults();
    return Reply::success();
}

const bool registered = [] {
    register_command("ped-slots", "ped-slots: the filled key slots, \"TYPE INDEX LENGTH CHECKVALUE\" a line", slots);
    register_command("ped-fail",
                     "ped-fail CALL [CODE [COUNT [AFTER]]]: after AFTER more calls (default 0), the next COUNT "
                     "calls (default every call) of CALL fail with CODE (default -3001); CALL is tdea, get_random, "
                     "get_pin, get_mac, get_config, write_master_key, write_pin_key, write_mac_key, "
                     "inject_pin_key, inject_mac_key or TDEA",
                     fail);
    register_command("ped-clear-faults", "ped-clear-faults: ends every injected PIN pad fault", clear);
    return true;
}();

} // namespace
} // namespace sim
