// Control-socket command of the printer: a test driving the terminal from
// another process sets the status word (now or after some blocks), lists the
// printouts and reads one back as its draw record.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/core.h"
#include "sim/printer.h"

namespace sim {
namespace {

// Turns the words after the command name into calls on the printer's interface, with one small
// handler for each subcommand. The initializer at the bottom registers a single entry function,
// which picks the handler by args[0] and passes the whole list on. A handler's size check
// therefore counts the subcommand word too, and its operands start at index 1. Nothing is stored
// here, and a wrong word count or a bad number is answered with the usage text.
const char kUsage[] =
    "usage: printer status [WORD] | printer fail-after N WORD | printer list | printer text N | "
    "printer wait N MS";

// A leading sign is refused because strtoull would wrap "-1" to a huge value. Base 0 accepts 0x1f
// as well as decimal, but reads a leading 0 as octal: "010" gives 8, and "08" fails because
// parsing stops at the 8. An overflow comes back as ULLONG_MAX, which is above the limits passed
// here. value is written only on success.
bool parse_number(const std::string &text, unsigned long long max, unsigned long long &value) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

std::string hex(uint32_t word) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(word));
    return buf;
}

Reply status(const std::vector<std::string> &a) {
    if (a.size() == 1)
        return Reply::success({hex(printer_status_word())});
    unsigned long long word = 0;
    if (a.size() != 2 || !parse_number(a[1], 0xffffffffULL, word))
        return Reply::failure(kUsage);
    printer_set_status(static_cast<uint32_t>(word));
    return Reply::success();
}

Reply fail_after(const std::vector<std::string> &a) {
    unsigned long long n = 0, word = 0;
    if (a.size() != 3 || !parse_number(a[1], 1000000, n) ||
        !parse_number(a[2], 0xffffffffULL, word))
        return Reply::failure(kUsage);
    // The limit of 1000000 in the check above keeps this cast to int in range.
    printer_fail_after(static_cast<int>(n), static_cast<uint32_t>(word));
    return Reply::success();
}

Reply list(const std::vector<std::string> &a) {
    if (a.size() != 1)
        return Reply::failure(kUsage);
    std::vector<std::string> lines;
    for (const Printout &p : printouts()) {
        // A printout still being built is left out, so its number shows up only once it is
        // complete.
        if (!p.complete)
            continue;
        int lost = 0;
        for (const PrinterBlock &b : p.blocks)
            lost += b.lost ? 1 : 0;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%04d blocks %zu lost %d rows %d entries %zu ", p.number,
                      p.blocks.size(), lost, p.rows, p.entries.size());
        // The path is joined outside buf, so its length is not bound by the 96 bytes. The "-"
        // keeps the field count the same when there is no PNG.
        lines.push_back(buf + (p.png.empty() ? std::string("-") : p.png));
    }
    return Reply::success(lines);
}

Reply text(const std::vector<std::string> &a) {
    unsigned long long n = 0;
    if (a.size() != 2 || !parse_number(a[1], 9999999, n))
        return Reply::failure(kUsage);
    std::vector<std::string> lines;
    if (!printout_record_file(static_cast<int>(n), lines))
        return Reply::failure("no printout " + a[1]);
    return Reply::success(lines);
}

Reply wait(const std::vector<std::string> &a) {
    unsigned long long n = 0, ms = 0;
    if (a.size() != 3 || !parse_number(a[1], 9999999, n) || !parse_number(a[2], 0xffffffffULL, ms))
        return Reply::failure(kUsage);
    // A time-out is still a success reply; the caller has to read the word to tell the two apart.
    return Reply::success(
        {wait_printout(static_cast<int>(n), static_cast<uint32_t>(ms)) ? "ok" : "timeout"});
}

Reply printer(const Command &cmd) {
    if (cmd.args.empty())
        return Reply::failure(kUsage);
    const std::string &what = cmd.args[0];
    if (what == "status")
        return status(cmd.args);
    if (what == "fail-after")
        return fail_after(cmd.args);
    if (what == "list")
        return list(cmd.args);
    if (what == "text")
        return text(cmd.args);
    if (what == "wait")
        return wait(cmd.args);
    return Reply::failure(kUsage);
}

// The variable exists only so that its initializer runs the registration at load time.
const bool registered = [] {
    register_command("printer",
                     "printer status [WORD]: the status word (0x1 busy, 0x2 hot, 0x4 no paper, "
                     "0x40000000 forced feed), or sets it; printer fail-after N WORD: the status "
                     "becomes WORD at the hand-off after the next N; printer list: the printouts, "
                     "\"NNNN blocks B lost L rows R entries E PNG\" a line; printer text N: the "
                     "draw record of printout N; printer wait N MS: waits until printout N is "
                     "complete, ok or timeout",
                     printer);
    return true;
}();

} // namespace
} // namespace sim
