// Control-socket commands of the keypad. Keys sent here join the script, so
// the terminal takes them one per read, whatever it flushes in between.
#include "sim/core.h"
#include "sim/keypad.h"

namespace sim {
namespace {

Reply keys(const Command &cmd) {
    if (cmd.args.empty()) {
        return Reply::failure("usage: " + cmd.name + " KEY...");
    }
    std::vector<int> codes;
    for (const auto &word : cmd.args) {
        const int code = key_code(word);
        if (code < 0) {
            return Reply::failure("unknown key: " + word); // nothing queued
        }
        codes.push_back(code);
    }
    script_keys(codes);
    return Reply::success();
}

Reply key(const Command &cmd) {
    if (cmd.args.size() != 1) {
        return Reply::failure("usage: key KEY");
    }
    return keys(cmd);
}

Reply digits(const Command &cmd) {
    if (cmd.args.size() != 1 || cmd.args[0].find_first_not_of("0123456789") != std::string::npos) {
        return Reply::failure("usage: digits DIGITS");
    }
    script_digits(cmd.args[0]);
    return Reply::success();
}

const bool registered = [] {
    const char *names = "a code (13, 0xF204) or enter esc back up down alpha menu, or one character";
    register_command("key", std::string("key KEY: presses one key; KEY is ") + names, key);
    register_command("keys", "keys KEY...: presses the keys in turn", keys);
    register_command("digits", "digits DIGITS: presses each digit in turn", digits);
    return true;
}();

} // namespace
} // namespace sim
