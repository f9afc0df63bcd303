// Control-socket commands of the contact slots: insert and pull a card file,
// answer one command with a chosen status, read the exchange log (which never
// holds command or answer data).
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/iccard.h"

namespace sim {
namespace {

// Turns text commands from the control socket into calls on the simulated contact slots. Every
// handler checks its argument count, then resolves the slot name and parses any numbers, and calls
// the slot code only when all of that passed, so a usage failure leaves the slot as it was. The
// handlers keep no state of their own. A start-up initialiser at the end registers them under
// their command names.
bool parse_hex(const std::string &text, std::size_t digits, unsigned long &value) {
    if (text.size() != digits || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 16);
    return true;
}

// The limit of four digits keeps strtoul far from overflow; the range check then takes 1024 and
// refuses 1025. A refused number may already be stored in value, so it counts only when the result
// is true.
bool parse_length(const std::string &text, unsigned long &value) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= 1024;
}

Reply insert(const Command &cmd) {
    IccSlot slot;
    if (cmd.args.size() != 2 || !icc_slot_from_name(cmd.args[0], slot))
        return Reply::failure("usage: icc-insert user|sam1|sam2 FILE");
    std::string error;
    if (!icc_insert(slot, cmd.args[1], error))
        return Reply::failure(error);
    return Reply::success();
}

Reply remove(const Command &cmd) {
    IccSlot slot;
    if (cmd.args.size() != 1 || !icc_slot_from_name(cmd.args[0], slot))
        return Reply::failure("usage: icc-remove user|sam1|sam2");
    icc_remove(slot);
    return Reply::success();
}

Reply answer(const Command &cmd) {
    IccSlot slot;
    unsigned long ins = 0, sw = 0, length = 0;
    // The order matters: the count is checked before any argument is indexed, and the fourth
    // argument is read only when there are four. Without it length stays 0.
    if (cmd.args.size() < 3 || cmd.args.size() > 4 || !icc_slot_from_name(cmd.args[0], slot) ||
        !parse_hex(cmd.args[1], 2, ins) || !parse_hex(cmd.args[2], 4, sw) ||
        (cmd.args.size() == 4 && !parse_length(cmd.args[3], length)))
        return Reply::failure("usage: icc-answer user|sam1|sam2 INS SW [LEN] (INS 2 and SW 4 hexadecimal "
                              "digits, LEN data bytes up to 1024)");
    // The casts lose nothing, because two hexadecimal digits fit 8 bits, four fit 16 and the
    // length is at most 1024.
    icc_answer(slot, static_cast<uint8_t>(ins), static_cast<uint16_t>(sw), static_cast<uint32_t>(length));
    return Reply::success();
}

Reply log(const Command &cmd) {
    IccSlot slot;
    if (cmd.args.size() != 1 || !icc_slot_from_name(cmd.args[0], slot))
        return Reply::failure("usage: icc-log user|sam1|sam2");
    std::vector<std::string> lines;
    for (const IccExchange &e : icc_log(slot))
        lines.push_back(icc_log_line(e));
    return Reply::success(lines);
}

// The variable exists to make the lambda run during static initialisation, so register_command has
// to work before main starts.
const bool registered = [] {
    register_command("icc-insert",
                     "icc-insert SLOT FILE: puts the card of card file FILE (inside the state folder, mode "
                     "0600) into slot user, sam1 or sam2",
                     insert);
    register_command("icc-remove", "icc-remove SLOT: pulls the card out of the slot", remove);
    register_command("icc-answer",
                     "icc-answer SLOT INS SW [LEN]: the next command INS on the slot is answered with status "
                     "SW and LEN zero data bytes",
                     answer);
    register_command("icc-log",
                     "icc-log SLOT: the slot's exchanges since the card went in, \"CLA INS P1 sent Lc reply SW rc\" "
                     "a line (never data)",
                     log);
    return true;
}();

} // namespace
} // namespace sim
