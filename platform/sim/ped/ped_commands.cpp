// Control-socket commands of the PIN pad: a test driving the terminal from
// another process lists the slots (check values only, never keys) and makes
// chosen calls fail.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "ped_internal.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace {

// Turns fault descriptions in text form into armed faults, and lists the key slots for a test.
// parse_fault is the one parser for both sources of faults: the socket command here, which joins
// its arguments with ':', and the ped_faults setting read at the pad's first use. It finds the
// call by name in a fixed table and fills in defaults for the fields left out. The commands
// themselves hold no state and are registered when the program starts.
struct CallName {
    const char *name;
    sim::PedCall call;
};

// Names are compared exactly, case included: "tdea" is the call that uses a stored key, "TDEA" the
// one given its key by the caller. A call missing from this table could not be made to fail by
// name.
const CallName kCallNames[] = {
    {"tdea", sim::PedCall::tdea},
    {"get_random", sim::PedCall::get_random},
    {"get_pin", sim::PedCall::get_pin},
    {"get_mac", sim::PedCall::get_mac},
    {"get_config", sim::PedCall::get_config},
    {"write_master_key", sim::PedCall::write_master_key},
    {"write_pin_key", sim::PedCall::write_pin_key},
    {"write_mac_key", sim::PedCall::write_mac_key},
    {"inject_pin_key", sim::PedCall::inject_pin_key},
    {"inject_mac_key", sim::PedCall::inject_mac_key},
    {"TDEA", sim::PedCall::soft_tdea},
};

bool parse_int(const std::string &text, int &value) {
    // Eleven characters are enough for "-2147483648", the longest int. Empty text must be refused
    // here, because strtoll would read it as 0 with nothing left over.
    if (text.empty() || text.size() > 11)
        return false;
    char *end = nullptr;
    // long is 32 bits on the terminal: read in 64 and refuse what int cannot hold.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Any character left over refuses the text, so "12x" and a lone "-" both fail.
    if (*end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

namespace simped {

// Splits the text at sep into call, code, count and after. "get_pin:-3001:2:1" lets one call pass
// and then fails the next two with -3001.
bool parse_fault(const std::string &text, char sep, sim::PedCall &call, int &code, int &count, int &after) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find(sep, pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (parts.size() > 4)
        return false;
    const CallName *found = nullptr;
    for (const CallName &c : kCallNames)
        if (parts[0] == c.name)
            found = &c;
    // Defaults for absent fields: the general error, on every call, from the next one on.
    int c = PED_RET_ERROR;
    int n = -1;
    int a = 0;
    // A code of 0 is refused because take_fault returns 0 to mean no fault. A field that is
    // present but empty, as in "tdea:", is an error and does not take the default.
    if (found == nullptr || (parts.size() > 1 && (!parse_int(parts[1], c) || c == 0)) ||
        (parts.size() > 2 && (!parse_int(parts[2], n) || n == 0)) ||
        (parts.size() > 3 && (!parse_int(parts[3], a) || a < 0)))
        return false;
    // The outputs are written only once all fields have passed, so a refused text leaves them
    // unchanged.
    call = found->call;
    code = c;
    count = n;
    after = a;
    return true;
}

} // namespace simped

namespace sim {
namespace {

Reply slots(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: ped-slots");
    std::vector<std::string> lines;
    // An empty list still counts as success and gives a reply without lines.
    for (const PedSlot &s : ped_slots())
        lines.push_back(std::to_string(s.keyType) + " " + std::to_string(s.keyIndex) + " " +
                        std::to_string(s.length) + " " + s.checkValue);
    return Reply::success(lines);
}

Reply fail(const Command &cmd) {
    const std::string usage = "usage: ped-fail CALL [CODE [COUNT [AFTER]]]";
    if (cmd.args.empty() || cmd.args.size() > 4)
        return Reply::failure(usage);
    std::string item = cmd.args[0];
    // The arguments "get_mac", "-3001", "1" become "get_mac:-3001:1", the same form an item of the
    // setting has.
    for (std::size_t i = 1; i < cmd.args.size(); ++i)
        item += ":" + cmd.args[i];
    PedCall call{};
    int code = PED_RET_ERROR;
    int count = -1;
    int after = 0;
    // Without the search for ':' a single argument such as "tdea:-3001" would be split into two
    // fields and accepted.
    if (cmd.args[0].find(':') != std::string::npos || !simped::parse_fault(item, ':', call, code, count, after))
        return Reply::failure(usage);
    ped_fail(call, code, count, after);
    return Reply::success();
}

Reply clear(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: ped-clear-faults");
    ped_clear_faults();
    return Reply::success();
}

// Initialized for the registrations alone; the value itself carries no information.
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
