// Control commands of the SLE4442 cards: what a card shows (its tries and
// the check values of its key parts, never the parts), and read faults.
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/sle4442.h"

namespace sim {
namespace {

// Without an argument the user slot is shown. The slot name is parsed only when exactly one
// argument is given, and an unknown name returns the usage text.
Reply image(const Command &cmd) {
    IccSlot slot = IccSlot::user;
    if (cmd.args.size() > 1 || (cmd.args.size() == 1 && !icc_slot_from_name(cmd.args[0], slot)))
        return Reply::failure("usage: sle-image [user|sam1|sam2]");
    std::vector<std::string> lines;
    if (!sle_image(slot, lines))
        return Reply::failure("no SLE4442 card in the slot");
    return Reply::success(lines);
}

Reply fail(const Command &cmd) {
    const std::string usage = "usage: sle-fail read [COUNT]";
    long count = 1;
    if (cmd.args.empty() || cmd.args.size() > 2 || cmd.args[0] != "read")
        return Reply::failure(usage);
    if (cmd.args.size() == 2) {
        char *end = nullptr;
        count = std::strtol(cmd.args[1].c_str(), &end, 10);
        // The empty test is needed because strtol leaves end on the terminator for "" as well.
        // "5x" stops at the x and is refused, and an overflowing number comes back as LONG_MAX or
        // LONG_MIN, outside the range.
        if (cmd.args[1].empty() || *end != '\0' || count < 1 || count > 1000)
            return Reply::failure(usage);
    }
    sle_fail_read(static_cast<int>(count));
    return Reply::success();
}

// Exists for its initializer, which registers both commands during static initialization without a
// call from elsewhere.
const bool registered = [] {
    register_command("sle-image",
                     "sle-image [SLOT]: the SLE4442 card in the slot (default user): \"counter N\" (tries left), "
                     "then the check values of part 1, part 2 and their XOR",
                     image);
    register_command("sle-fail", "sle-fail read [COUNT]: the next COUNT (default 1) SLE4442 reads fail", fail);
    return true;
}();

} // namespace
} // namespace sim
