// Control-socket commands of serial port 0: look at the line, make sends
// fail.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/serial.h"

namespace sim {
namespace {

// Two commands over the state of serial port 0: one prints the snapshot that serial_status() takes
// under the port's lock, the other passes a count to serial_fail_send(), and both are registered
// by the initializer at the bottom.
Reply status(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: serial");
    const SerialStatus s = serial_status();
    return Reply::success({"path " + (s.path.empty() ? std::string("-") : s.path),
                           std::string("state ") + (s.open ? "open" : "closed"),
                           "received " + std::to_string(s.received), "sent " + std::to_string(s.sent),
                           "dropped " + std::to_string(s.dropped),
                           "failed-sends " + std::to_string(s.failedSends),
                           "fail-armed " + std::to_string(s.failArmed)});
}

Reply fail(const Command &cmd) {
    const char *usage = "usage: serial-fail send N";
    if (cmd.args.size() != 2 || cmd.args[0] != "send")
        return Reply::failure(usage);
    const std::string &n = cmd.args[1];
    // Digits only, so signs, spaces and hex are refused; six of them at most gives 999999, which
    // fits the cast below.
    if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos)
        return Reply::failure(usage);
    // The count replaces what was armed and does not add to it: 5 followed by 2 leaves two
    // failures. portSends() uses up one for each send it fails.
    serial_fail_send(static_cast<unsigned>(std::strtoul(n.c_str(), nullptr, 10)));
    return Reply::success();
}

const bool registered = [] {
    register_command("serial",
                     "serial: serial port 0: \"path P\" of the kiosk's end, \"state open|closed\", byte counts "
                     "(received, sent, dropped), failed sends and sends still armed to fail",
                     status);
    register_command("serial-fail", "serial-fail send N: the next N writes to serial port 0 fail (0 disarms)",
                     fail);
    return true;
}();

} // namespace
} // namespace sim
