// Control-socket commands of the Ethernet settings model: show it, make its
// reads or writes fail.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/net.h"

namespace sim {
namespace {

// Answers two commands on the Ethernet settings model: one prints it, the other makes its reads or
// writes fail. Printing only collects what the model reports. The failure command checks its words
// before it calls netcfg_fail, so a refused request changes nothing.
Reply show(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: netcfg");
    const NET_TCPIP_CFG c = netcfg();
    std::string writes = "writes";
    // Selectors 1 and 3 give "writes 1 3"; with no writes the line is the bare word.
    for (int sel : netcfg_writes())
        writes += " " + std::to_string(sel);
    std::string applied = "static none";
    NET_STATIC_SETTING s;
    // The fields of s are used only when a static setting exists; otherwise the line stays "static
    // none".
    if (netcfg_last_static(&s))
        applied = std::string("static iface=") + s.iface + " dhcp=" + std::to_string(s.dhcp) + " IP=" + s.IP +
                  " GW=" + s.GW + " Mask=" + s.Mask + " Dns1=" + s.Dns1 + " Dns2=" + s.Dns2;
    return Reply::success({"dhcp " + std::to_string(c.dhcp), "localip " + dotted_text(c.localip),
                           "subnet " + dotted_text(c.subnet), "gateway " + dotted_text(c.gateway),
                           "dns1 " + dotted_text(c.dns1), "dns2 " + dotted_text(c.dns2), writes, applied});
}

Reply fail(const Command &cmd) {
    const std::string usage = "usage: netcfg-fail read|write|none [CODE]";
    if (cmd.args.empty() || cmd.args.size() > 2)
        return Reply::failure(usage);
    int code = -1;
    if (cmd.args.size() == 2) {
        char *end = nullptr;
        const long v = std::strtol(cmd.args[1].c_str(), &end, 10);
        // Comparing end with the start catches an empty word, and the second test catches trailing
        // text such as "-5x". The range -100000 to -1 fits an int, so the cast below loses
        // nothing.
        if (end == cmd.args[1].c_str() || *end != '\0' || v >= 0 || v < -100000)
            return Reply::failure("CODE is a negative number");
        code = static_cast<int>(v);
    }
    const std::string &what = cmd.args[0];
    if (what == "read") {
        netcfg_fail(NetcfgCall::read, code);
    } else if (what == "write") {
        netcfg_fail(NetcfgCall::write, code);
    } else if (what == "none" && cmd.args.size() == 1) {
        // Code 0 ends a failure. A typed CODE cannot be 0, so only "none" sends it, and it does so
        // for both calls.
        netcfg_fail(NetcfgCall::read, 0);
        netcfg_fail(NetcfgCall::write, 0);
    } else {
        // "none" followed by a CODE also ends here.
        return Reply::failure(usage);
    }
    return Reply::success();
}

// Registration happens as a side effect of initialising this constant; the value itself carries no
// information.
const bool registered = [] {
    register_command("netcfg",
                     "netcfg: the Ethernet settings model, the selectors written so far and the last static "
                     "setting",
                     show);
    register_command("netcfg-fail",
                     "netcfg-fail read|write|none [CODE]: every later read (or write) of the Ethernet settings "
                     "fails with CODE (default -1); none ends both",
                     fail);
    return true;
}();

} // namespace
} // namespace sim
