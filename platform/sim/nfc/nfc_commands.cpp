// Control-socket commands of the contactless field: place and remove a card,
// tear it out during a write, make one operation on one block fail.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/nfc.h"

namespace sim {
namespace {

// Every handler here checks its arguments first, answers with a usage line when they do not fit,
// and otherwise hands the values to the matching nfc_ call. Placing a card is the one command that
// can still fail after that check, with the text nfc_place leaves in its error string. The
// handlers keep no state of their own; the initializer at the end ties each to its command name.
bool parse_count(const std::string &text, unsigned long max, unsigned long &value) {
    // Digits only, so a sign or leading space that strtoul would take is refused. Six digits at
    // most keep the value under 1000000, which cannot overflow even a 32-bit unsigned long.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= max;
}

Reply place(const Command &cmd) {
    if (cmd.args.size() != 1)
        return Reply::failure("usage: nfc-place FILE");
    std::string error;
    if (!nfc_place(cmd.args[0], error))
        return Reply::failure(error);
    return Reply::success();
}

Reply remove(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: nfc-remove");
    nfc_remove();
    return Reply::success();
}

Reply tear(const Command &cmd) {
    unsigned long writes = 0;
    if (cmd.args.size() != 1 || !parse_count(cmd.args[0], 100000, writes))
        return Reply::failure("usage: nfc-tear N");
    nfc_tear(static_cast<unsigned>(writes));
    return Reply::success();
}

Reply fail(const Command &cmd) {
    const std::string usage = "usage: nfc-fail auth|read|write BLOCK";
    unsigned long block = 0;
    // Block numbers start at 0, so the highest one accepted is kMifareBlocks - 1, which also fits
    // the uint8_t cast below.
    if (cmd.args.size() != 2 || !parse_count(cmd.args[1], kMifareBlocks - 1, block))
        return Reply::failure(usage);
    NfcOp op;
    if (cmd.args[0] == "auth")
        op = NfcOp::auth;
    else if (cmd.args[0] == "read")
        op = NfcOp::read;
    else if (cmd.args[0] == "write")
        op = NfcOp::write;
    else
        return Reply::failure(usage);
    nfc_fail(op, static_cast<uint8_t>(block));
    return Reply::success();
}

// Exists for its side effect: the lambda runs once, during static initialization, and registers
// the commands.
const bool registered = [] {
    register_command("nfc-place",
                     "nfc-place FILE: puts the card of image FILE (inside the state folder) into the field; "
                     "the image changes in place as blocks are written",
                     place);
    register_command("nfc-remove", "nfc-remove: takes the card out of the field", remove);
    register_command("nfc-tear",
                     "nfc-tear N: the next N block writes complete, then the card leaves as the next "
                     "command reaches it (the write after them keeps its block's bytes)",
                     tear);
    register_command("nfc-fail", "nfc-fail auth|read|write BLOCK: the next such operation on BLOCK fails", fail);
    return true;
}();

} // namespace
} // namespace sim
