// Control-socket commands of the reader: swipe a card, look at the reader.
#include <string>

#include "sim/core.h"
#include "sim/magstripe.h"

namespace sim {
namespace {

// Parses and answers two commands about the simulated reader, and registers them while the
// program's static objects are set up. A swipe request is turned into a Swipe and passed to
// mag_swipe. All checks on its words come before that call, so a badly formed request leaves the
// card queue alone. The status request only reads the reader's two counts.
Reply swipe(const Command &cmd) {
    const std::string usage = "usage: swipe [--short] TRACK2 [TRACK1 [TRACK3]]";
    std::vector<std::string> words = cmd.args;
    Swipe s;
    if (!words.empty() && words[0] == "--short") {
        s.short_read = true;
        words.erase(words.begin());
        // A short read takes exactly one track: "swipe --short T2" passes, "swipe --short T2 T1"
        // gets the usage text.
        if (words.size() != 1)
            return Reply::failure(usage);
    }
    if (words.empty() || words.size() > 3)
        return Reply::failure(usage);
    // The option counts only as the first word, so "swipe T2 --short" is refused here instead of
    // storing "--short" as track 1.
    for (const std::string &w : words)
        if (w.size() > kMagTrackMax)
            return Reply::failure("a track holds at most " + std::to_string(kMagTrackMax) + " characters");
        else if (w.rfind("--", 0) == 0)
            return Reply::failure(usage);
    s.track2 = words[0];
    if (words.size() > 1)
        s.track1 = words[1];
    if (words.size() > 2)
        s.track3 = words[2];
    if (!mag_swipe(s))
        return Reply::failure("the reader holds " + std::to_string(kMagQueueMax) + " cards already");
    return Reply::success();
}

Reply status(const Command &cmd) {
    if (!cmd.args.empty())
        return Reply::failure("usage: reader");
    return Reply::success({"queued " + std::to_string(mag_queued()),
                           "open " + std::to_string(mag_open_descriptors())});
}

const bool registered = [] {
    register_command("swipe",
                     "swipe [--short] TRACK2 [TRACK1 [TRACK3]]: swipes a card (at most 4 wait; a track holds at "
                     "most 244 characters; --short: the reader reads it short)",
                     swipe);
    register_command("reader", "reader: \"queued N\" cards waiting and \"open N\" descriptors", status);
    return true;
}();

} // namespace
} // namespace sim
