// Control-socket commands of the dial-up PPP link: its faults and its record.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/dialup.h"

namespace sim {
namespace {

// Lets the control socket steer and inspect the simulated dial-up link. Both handlers check their
// arguments and then call the functions of sim/dialup.h, which hold the state; none is kept here.
// A fault stays set until another replaces it or the link is reset, and it also affects a login
// that is still opening.
const char kFaultUsage[] = "usage: dialup-fault none|login|down|never|opening MS";

Reply fault(const Command &cmd) {
    const std::vector<std::string> &a = cmd.args;
    if (a.size() == 1 && a[0] == "none") {
        set_dialup_fault(DialupFault::none);
    } else if (a.size() == 1 && a[0] == "login") {
        set_dialup_fault(DialupFault::login_fails);
    } else if (a.size() == 1 && a[0] == "down") {
        set_dialup_fault(DialupFault::down);
    } else if (a.size() == 1 && a[0] == "never") {
        set_dialup_fault(DialupFault::never_up);
    } else if (a.size() == 2 && a[0] == "opening") {
        char *end = nullptr;
        const unsigned long ms = std::strtoul(a[1].c_str(), &end, 10);
        // Each test covers a strtoul habit: empty text reads as 0, trailing text as in "50x" is
        // left at end, and a minus sign is accepted and wraps to a large value. The upper bound
        // matters where unsigned long has 64 bits.
        if (a[1].empty() || *end != '\0' || a[1][0] == '-' || ms > 0xFFFFFFFFul) {
            return Reply::failure(kFaultUsage);
        }
        set_dialup_fault(DialupFault::opening, static_cast<uint32_t>(ms));
    } else {
        return Reply::failure(kFaultUsage);
    }
    return Reply::success();
}

Reply status(const Command &cmd) {
    if (!cmd.args.empty()) {
        return Reply::failure("usage: dialup");
    }
    // Each call takes the lock separately, so the lines may show slightly different moments.
    // dialup_is_up also moves a login that is due to the up state.
    std::vector<std::string> lines = {std::string("power ") + (modem_powered() ? "1" : "0"),
                                      std::string("link ") + (dialup_is_up() ? "up" : "down"),
                                      "closes " + std::to_string(dialup_closes())};
    for (const DialupLogin &l : dialup_logins()) {
        lines.push_back("login " + l.dial + " " + l.user + (l.accepted ? " accepted" : " refused"));
    }
    return Reply::success(lines);
}

// The initialiser registers both commands during static initialisation; the bool exists only to
// run it.
const bool registered = [] {
    register_command("dialup-fault",
                     "dialup-fault none|login|down|never|opening MS: how the next dial-up PPP logins go (login "
                     "refused, link down after the login, opening for ever or for MS ms)",
                     fault);
    register_command("dialup",
                     "dialup: modem power, the dial-up link, its closes and every login (dial string, user; "
                     "never the password)",
                     status);
    return true;
}();

} // namespace
} // namespace sim
