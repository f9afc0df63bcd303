// The control command "keydev": a test driving the terminal from another
// process plugs the key device in and out, moves its node, adds a foreign
// HID device, makes its replies fail and reads what it holds (check values
// only) and what it saw.
#include <cstdlib>
#include <string>

#include "rezorar.h"
#include "sim/core.h"
#include "sim/keydevice.h"

namespace sim {
namespace {

// Turns the words of a "keydev" command into calls on the simulated device. The handler checks the
// number and range of the arguments before it changes anything, and answers a malformed command
// with the usage text. Fault and call names are looked up in two tables, so a new name of either
// kind needs a table row. The handler is registered during static initialisation, by the constant
// at the end.
const char kUsage[] =
    "usage: keydev attach | detach | node N | foreign N | status CMD STATUS [COUNT [HEX]] | "
    "silence|bad-crc|wrong-sequence|oversize|garbage [COUNT] | fail CALL [CODE [COUNT]] | clear-faults | "
    "keys | log | counts | reset";

// Succeeds when the whole text is one number within min and max. On failure `value` keeps what it
// held, so callers can preset a default.
bool parse_int(const std::string &text, int base, long min, long max, long &value) {
    if (text.empty() || text.size() > 12)
        return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    // A character left after the number, as in "12x", makes the text invalid.
    if (*end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Takes two digits a byte: "0A1F" gives 0x0A and 0x1F, and an odd number of digits is refused.
// Empty text gives no bytes and succeeds.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        long b = 0;
        if (!parse_int(text.substr(i, 2), 16, 0, 255, b))
            return false;
        out.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

struct FaultName {
    const char *name;
    KeydevFault fault;
};
const FaultName kFaults[] = {{"silence", KeydevFault::silence},
                             {"bad-crc", KeydevFault::bad_crc},
                             {"wrong-sequence", KeydevFault::wrong_sequence},
                             {"oversize", KeydevFault::oversize},
                             {"garbage", KeydevFault::garbage}};

struct CallName {
    const char *name;
    KeydevCall call;
    // The code used when the command names none: the one the real call gives for a refused key.
    int code;
};
const CallName kCalls[] = {{"inject_master_key", KeydevCall::inject_master_key, EEr_InjectMaster},
                           {"inject_pin_key", KeydevCall::inject_pin_key, EEr_InjectPinKey},
                           {"inject_mac_key", KeydevCall::inject_mac_key, EEr_InjectMacKey}};

Reply keydev(const Command &cmd) {
    const std::vector<std::string> &a = cmd.args;
    if (a.empty())
        return Reply::failure(kUsage);
    const std::string &what = a[0];
    const std::size_t n = a.size();
    long v = 0;
    // These words take no arguments; an extra one is refused, so a mistyped command has no effect.
    if ((what == "attach" || what == "detach" || what == "clear-faults" || what == "keys" || what == "log" ||
         what == "counts" || what == "reset") &&
        n != 1)
        return Reply::failure(kUsage);
    if (what == "attach")
        return keydev_attach() ? Reply::success() : Reply::failure("the key device's node cannot be served");
    if (what == "detach") {
        keydev_detach();
        return Reply::success();
    }
    if (what == "node" || what == "foreign") {
        if (n != 2 || !parse_int(a[1], 10, 0, 254, v))
            return Reply::failure(kUsage);
        // parse_int has already limited the number to keydev_set_node's range, so a failure below
        // can come from the foreign branch alone.
        const bool ok = what == "node" ? keydev_set_node(static_cast<int>(v))
                                       : keydev_add_foreign_node(static_cast<int>(v));
        return ok ? Reply::success() : Reply::failure("the node cannot be served");
    }
    if (what == "status") {
        // STATUS "-": a reply without even a status byte.
        long command = 0, status = 0, count = 1;
        std::vector<uint8_t> rest;
        // The tests on n come first in each part, so a missing argument is not read. Bytes after
        // STATUS are refused when STATUS is "-", since that reply has no payload.
        if (n < 3 || n > 5 || !parse_int(a[1], 16, 0, 0x7F, command) ||
            (a[2] != "-" && !parse_int(a[2], 16, 0, 0xFF, status)) || (n > 3 && !parse_int(a[3], 10, 1, 1000, count)) ||
            (n > 4 && (a[2] == "-" || !parse_hex_bytes(a[4], rest))))
            return Reply::failure(kUsage);
        std::vector<uint8_t> payload;
        if (a[2] != "-")
            payload.push_back(static_cast<uint8_t>(status));
        // "status 12 00 3 0A1F" arms command 0x12 three times with the payload 00 0A 1F; "status
        // 12 -" arms one empty payload.
        payload.insert(payload.end(), rest.begin(), rest.end());
        keydev_script_reply(static_cast<uint8_t>(command), payload, static_cast<int>(count));
        return Reply::success();
    }
    for (const FaultName &f : kFaults) {
        if (what != f.name)
            continue;
        // Without COUNT the fault is armed for one reply.
        long count = 1;
        if (n > 2 || (n == 2 && !parse_int(a[1], 10, 1, 1000, count)))
            return Reply::failure(kUsage);
        keydev_fault(f.fault, static_cast<int>(count));
        return Reply::success();
    }
    if (what == "fail") {
        const CallName *call = nullptr;
        for (const CallName &c : kCalls)
            if (n >= 2 && a[1] == c.name)
                call = &c;
        // The defaults are the call's own code and -1, which stands for every call: "fail
        // inject_pin_key" fails until the faults are cleared, while "fail inject_pin_key -5 2"
        // fails two calls with -5.
        long code = call != nullptr ? call->code : 0, count = -1;
        // The upper limit of -1 keeps out 0, which keydev_fail would ignore while the command
        // reported success.
        if (call == nullptr || n > 4 || (n > 2 && (!parse_int(a[2], 10, -100000, -1, code))) ||
            (n > 3 && !parse_int(a[3], 10, 1, 1000, count)))
            return Reply::failure(kUsage);
        keydev_fail(call->call, static_cast<int>(code), static_cast<int>(count));
        return Reply::success();
    }
    if (what == "clear-faults") {
        keydev_clear_faults();
        return Reply::success();
    }
    if (what == "keys")
        return Reply::success(keydev_keys());
    if (what == "log")
        return Reply::success(keydev_log());
    if (what == "counts")
        return Reply::success(
            {"opens " + std::to_string(keydev_opens()), "closes " + std::to_string(keydev_closes())});
    if (what == "reset") {
        keydev_reset();
        return Reply::success();
    }
    // Reached when the first word matched none of the commands or fault names.
    return Reply::failure(kUsage);
}

// The lambda runs when this constant is initialised; its return value is there to give the
// constant something to hold.
const bool registered = [] {
    register_command("keydev",
                     "keydev attach|detach|node N|foreign N|status CMD STATUS|- [COUNT [HEX]]|silence|bad-crc|"
                     "wrong-sequence|oversize|garbage [COUNT]|fail CALL [CODE [COUNT]]|clear-faults|keys|log|"
                     "counts|reset: the external key device (CMD and STATUS in hex; keys as check values only)",
                     keydev);
    return true;
}();

} // namespace
} // namespace sim
