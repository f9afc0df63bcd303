// The simulated thermal printer: the SDK's printer calls, the paper roll,
// the status sequence and the draw record of each printout.
//
// The printer is shared by the main thread, the ECR thread and the control
// socket's thread, so one lock guards all of it. Files are written under the
// lock when a printout ends, so a reader that sees it listed finds its files.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pos_printer.h"
#include "printer_host.h"
#include "sim/core.h"
#include "sim/printer.h"

namespace sim {
namespace {

// Simulates the printer from drawing notes to saved printouts. printer_note queues what was drawn,
// and print_surface adds a surface's rows to the roll as one block and ties the queued entries to
// it. The end note makes finish_locked number the printout, save it and wake those waiting for it.
// Status words and armed faults decide whether a block reaches the paper. All state sits in g
// under g_mu, and functions ending in _locked expect that lock to be held.
const char kDevice[] = "/dev/printer0";
// The descriptor handed out; any value would do, one far from real ones
// makes a stray close() by mistake harmless.
constexpr int kPrinterFd = 0x5052;
constexpr int kMaxWidth = 65535;
// Completed printouts kept in memory (dots and record); older ones are read
// back from their files, so a terminal that runs for days does not grow.
constexpr size_t kKeptInMemory = 64;

// A drawn entry moves from pending to open when rows are handed over, and open moves to done when
// the printout ends.
struct State {
    bool settings_read = false;
    int width = kPrinterWidth;
    bool open_fails = false;
    bool png = true; // each printout also saved as a PNG
    int open_count = 0;

    uint32_t word = 0;   // status word when not busy
    int fail_after = -1; // hand-offs until fail_word takes over; -1 none
    uint32_t fail_word = 0;
    int fail_blocks = -1; // hand-offs the armed fault lasts; -1 for good
    int fault_left = -1;  // hand-offs the fault in force still meets; -1 for good
    // Status reads that will still answer busy; each hand-off sets it anew.
    int busy_reads = 0;
    // Counts every accepted hand-off, lost ones included, across printouts until a reset.
    int handoffs = 0;

    int next_number = 0; // 0: not scanned yet
    // Oldest first, so trimming takes from the front.
    std::vector<Printout> done;
    Printout open; // number 0 until it ends
    bool open_started = false;
    std::vector<PrinterEntry> pending; // drawn, not handed yet
    // Set by a clear note and copied into each block handed over until the next clear or the end
    // of the printout.
    bool next_inverse = false;
};

std::mutex g_mu;
std::condition_variable g_done_cv;
State g;

std::string printer_dir() {
    return state_path("printer");
}

bool parse_word(const std::string &text, uint32_t &word) {
    // strtoull accepts a minus sign and wraps the value round, so signs are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 reads the usual C prefixes: "16", "0x10" and "020" all give 16.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xffffffffULL)
        return false;
    word = static_cast<uint32_t>(v);
    return true;
}

void read_settings_locked() {
    g.settings_read = true;
    g.width = kPrinterWidth;
    const std::string width = setting("printer_width", "");
    if (!width.empty()) {
        uint32_t w = 0;
        // A width of 0 or one above kMaxWidth is reported and leaves the default in place.
        if (parse_word(width, w) && w > 0 && w <= kMaxWidth)
            g.width = static_cast<int>(w);
        else
            std::fprintf(stderr, "sim: setting printer_width is not 1 to %d; 384 taken\n",
                         kMaxWidth);
    }
    g.word = 0;
    const std::string status = setting("printer_status", "");
    if (!status.empty() && !parse_word(status, g.word)) {
        std::fprintf(stderr, "sim: setting printer_status is not a number; 0 taken\n");
        g.word = 0;
    }
    const std::string fails = setting("printer_open_fails", "");
    // Any text other than "0" turns the failure on, even "no".
    g.open_fails = !fails.empty() && fails != "0";
    g.png = setting("printer_png", "") != "0";
}

// Settings are read on first use rather than at start-up, and then kept until reset_printer reads
// them again.
void ensure_settings_locked() {
    if (!g.settings_read)
        read_settings_locked();
}

int next_number_locked() {
    // The first call scans the directory, so numbering carries on across runs: if the highest
    // saved printout is 12, the next is 13.
    if (g.next_number == 0)
        g.next_number = printerhost::highest_printout(printer_dir()) + 1;
    return g.next_number;
}

bool fd_ok_locked(int fd) {
    // Every open gets the same number, so the count is what tells a live descriptor from a closed
    // one.
    return fd == kPrinterFd && g.open_count > 0;
}

void start_locked() {
    // Safe to call before each addition: only the first call of a printout creates it and fixes
    // its width.
    if (g.open_started)
        return;
    g.open_started = true;
    g.open = Printout{};
    g.open.width = g.width;
}

const char *align_name(int align) {
    switch (align) {
    case PRINTER_NOTE_CENTER:
        return "center";
    case PRINTER_NOTE_RIGHT:
        return "right";
    default:
        return "left";
    }
}

const char *op_name(int op) {
    switch (op) {
    case PRINTER_NOTE_TEXT:
        return "text";
    case PRINTER_NOTE_RULE:
        return "rule";
    case PRINTER_NOTE_VLINE:
        return "vline";
    case PRINTER_NOTE_LOGO:
        return "logo";
    default:
        return "?";
    }
}

// Drops the directories, so a record does not depend on where fonts are installed: "/a/b/c.ttf"
// gives "c.ttf".
std::string base_name(const char *path) {
    if (path == nullptr)
        return "";
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Copies the texts into strings, so the entry does not depend on the caller's pointers afterwards.
// The block number, the lost mark and the printout number are left for the callers to fill in.
PrinterEntry entry_of(const printer_note_entry &n) {
    PrinterEntry e;
    e.op = op_name(n.op);
    e.x = n.x;
    e.y = n.y;
    e.width = n.width;
    e.height = n.height;
    e.font = base_name(n.font);
    e.size = n.size;
    e.align = align_name(n.align);
    e.logical = n.logical ? n.logical : "";
    e.visual = n.visual ? n.visual : "";
    e.cut = (n.flags & PRINTER_NOTE_CUT) != 0;
    e.below = (n.flags & PRINTER_NOTE_BELOW) != 0;
    e.wide = (n.flags & PRINTER_NOTE_WIDE) != 0;
    e.inverse = (n.flags & PRINTER_NOTE_INVERSE) != 0;
    return e;
}

// Quoted, with the quote, the backslash and control characters escaped, so a
// record line stays one line whatever the text holds.
std::string quoted(const std::string &s) {
    std::string out = "\"";
    // As unsigned values, bytes from 0x80 up do not count as control characters, so UTF-8 text
    // passes unchanged. A tab becomes \x09.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Ends the current printout, or does nothing if none was started. The number is given only here,
// so a printout that turns out empty uses none up.
void finish_locked() {
    if (!g.open_started)
        return;
    if (g.open.blocks.empty() && g.open.entries.empty() && g.pending.empty()) {
        // Drawn and cleared before anything was handed: no printout.
        g.open = Printout{};
        g.open_started = false;
        g.next_inverse = false;
        return;
    }
    for (PrinterEntry &e : g.pending)
        g.open.entries.push_back(e); // block 0: drawn, never handed
    g.pending.clear();
    Printout &p = g.open;
    p.number = next_number_locked();
    // Follows next_number_locked, which has replaced the "not scanned" 0 by then.
    ++g.next_number;
    p.complete = true;
    for (PrinterEntry &e : p.entries)
        e.printout = p.number;
    // A failed save is only reported; the printout is still listed in memory and its waiters still
    // wake.
    if (!printerhost::save_printout(printer_dir(), p.number, p.width, p.rows, p.dots,
                                    printout_record(p), g.png, p.png, p.record))
        std::fprintf(stderr, "sim: printout %04d could not be saved in %s\n", p.number,
                     printer_dir().c_str());
    g.done.push_back(std::move(p));
    // The 65th printout pushes the oldest out of memory; its saved record can still be read
    // through printout_record_file.
    if (g.done.size() > kKeptInMemory)
        g.done.erase(g.done.begin());
    g.open = Printout{};
    g.open_started = false;
    g.next_inverse = false;
    // Wakes all waiters, since each may be waiting for a different number.
    g_done_cv.notify_all();
}

bool done_locked(int number) {
    // Compares numbers instead of searching g.done, so a printout dropped from memory still counts
    // as finished. With next_number at 8, 7 is done and 8 is not.
    return number > 0 && g.next_number > number;
}

} // namespace

// ---- simulator control ----

std::vector<std::string> Printout::texts() const {
    std::vector<std::string> out;
    for (const PrinterEntry &e : entries)
        if (e.op == "text")
            out.push_back(e.visual);
    return out;
}

// Looks in both the logical and the visual text, so a search matches in either form.
bool Printout::has_text(const std::string &text) const {
    for (const PrinterEntry &e : entries)
        if (e.logical.find(text) != std::string::npos || e.visual.find(text) != std::string::npos)
            return true;
    return false;
}

// Both rows are included and clamped to the paper, so a range wholly outside it gives false.
bool Printout::has_ink(int y0, int y1) const {
    if (width <= 0)
        return false;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, rows - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < width; ++x)
            if (dots[static_cast<size_t>(y) * width + x])
                return true;
    return false;
}

// Gives one heading line, then the blocks counted from 1, then the entries. An entry that shows
// block 0 was not tied to any hand-off.
std::vector<std::string> printout_record(const Printout &p) {
    std::vector<std::string> lines;
    // snprintf cuts a line that would not fit. The logical and visual texts are appended outside
    // the buffer and keep their full length.
    char buf[160];
    std::snprintf(buf, sizeof buf, "printout %04d width %d rows %d blocks %zu entries %zu",
                  p.number, p.width, p.rows, p.blocks.size(), p.entries.size());
    lines.push_back(buf);
    for (size_t i = 0; i < p.blocks.size(); ++i) {
        const PrinterBlock &b = p.blocks[i];
        std::snprintf(buf, sizeof buf, "block %zu rows %d at %d%s%s status 0x%08x", i + 1, b.rows,
                      b.roll_row, b.inverse ? " inverse" : "", b.lost ? " lost" : "",
                      static_cast<unsigned>(b.status));
        lines.push_back(buf);
    }
    for (const PrinterEntry &e : p.entries) {
        std::string flags;
        for (const auto &f : {std::make_pair(e.cut, "cut"), std::make_pair(e.below, "below"),
                              std::make_pair(e.wide, "wide"), std::make_pair(e.inverse, "inverse"),
                              std::make_pair(e.lost, "lost")})
            if (f.first)
                flags += flags.empty() ? f.second : std::string(",") + f.second;
        std::snprintf(buf, sizeof buf,
                      "%04d %d %s x=%d y=%d w=%d h=%d font=%s size=%d align=%s flags=%s", p.number,
                      e.block, e.op.c_str(), e.x, e.y, e.width, e.height,
                      e.font.empty() ? "-" : e.font.c_str(), e.size, e.align.c_str(),
                      flags.empty() ? "-" : flags.c_str());
        lines.push_back(std::string(buf) + " logical=" + quoted(e.logical) +
                        " visual=" + quoted(e.visual));
    }
    return lines;
}

std::vector<Printout> printouts() {
    std::lock_guard<std::mutex> lock(g_mu);
    std::vector<Printout> out = g.done;
    // A printout still in progress comes last, with number 0. Pending entries are added to a copy,
    // so looking does not change what is printed.
    if (g.open_started || !g.pending.empty()) {
        Printout open = g.open;
        open.width = g.width;
        for (const PrinterEntry &e : g.pending)
            open.entries.push_back(e);
        out.push_back(std::move(open));
    }
    return out;
}

// Finds only printouts still in memory.
bool printout(int number, Printout &out) {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const Printout &p : g.done)
        if (p.number == number) {
            out = p;
            return true;
        }
    return false;
}

bool printout_record_file(int number, std::vector<std::string> &lines) {
    // Saving runs under the same lock, so a record is not read while this process is still writing
    // it.
    std::lock_guard<std::mutex> lock(g_mu);
    return number > 0 && printerhost::read_record(printer_dir(), number, lines);
}

bool wait_printout(int number, uint32_t ms) {
    std::unique_lock<std::mutex> lock(g_mu);
    // The cap keeps a large ms from turning negative in the cast to int.
    return wait_for(g_done_cv, lock, static_cast<int>(std::min<uint32_t>(ms, 0x7fffffff)),
                    [&] { return done_locked(number); });
}

void printer_set_status(uint32_t word) {
    std::lock_guard<std::mutex> lock(g_mu);
    ensure_settings_locked();
    g.word = word;
    // Cancels an armed fault and any countdown in force, so the new word stays until something
    // else changes it.
    g.fail_after = -1;
    g.fault_left = -1;
}

// With handoffs 2 and blocks 1, two hand-offs pass, the third meets the word and the fourth finds
// the status back at 0. Negative handoffs count as 0, and blocks below 1 makes the fault last for
// good.
void printer_fail_after(int handoffs, uint32_t word, int blocks) {
    std::lock_guard<std::mutex> lock(g_mu);
    ensure_settings_locked();
    g.fail_after = handoffs < 0 ? 0 : handoffs;
    g.fail_word = word;
    g.fail_blocks = blocks < 1 ? -1 : blocks;
}

uint32_t printer_status_word() {
    std::lock_guard<std::mutex> lock(g_mu);
    ensure_settings_locked();
    // Gives the plain word without the busy state, and does not use up a busy read as
    // printer_get_status does.
    return g.word;
}

int printer_handoffs() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g.handoffs;
}

bool printer_is_open() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g.open_count > 0;
}

void reset_printer() {
    std::lock_guard<std::mutex> lock(g_mu);
    reload_settings();
    // The open count is carried over, so a program holding the printer open can go on using its
    // descriptor after the reset.
    const int open_count = g.open_count;
    g = State{};
    g.open_count = open_count;
    read_settings_locked();
    printerhost::remove_printouts(printer_dir());
    // The files have just been removed, so numbering restarts at 1 without a scan.
    g.next_number = 1;
}

bool read_png_dots(const std::string &path, int &width, int &height, std::vector<uint8_t> &dots) {
    return printerhost::read_png_dots(path, width, height, dots);
}

bool write_png_dots(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &dots) {
    if (width <= 0 || height <= 0 || dots.size() != static_cast<size_t>(width) * height)
        return false;
    return printerhost::write_png_dots(path, width, height, dots);
}

} // namespace sim

// ---- the SDK functions ----

using sim::g;
using sim::g_mu;

extern "C" int printer_open(const char *filename, int flags) {
    (void)flags;
    std::lock_guard<std::mutex> lock(g_mu);
    sim::ensure_settings_locked();
    if (filename == nullptr || std::strcmp(filename, sim::kDevice) != 0 || g.open_fails)
        return -1;
    ++g.open_count;
    return sim::kPrinterFd;
}

extern "C" int printer_close(int fd) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!sim::fd_ok_locked(fd))
        return -1;
    // Closing does not end the printout; only the end note does.
    --g.open_count;
    return 0;
}

extern "C" int printer_get_param(int fd, printer_param_t *param) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!sim::fd_ok_locked(fd) || param == nullptr)
        return -1;
    param->ro_width = g.width;
    param->ro_bits_per_pixel = 1;
    param->rw_gray = 3;
    param->rw_hi_temp = 70;
    param->rw_lo_temp = 0;
    return 0;
}

extern "C" int printer_get_status(int fd, printer_status_t *status) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!sim::fd_ok_locked(fd) || status == nullptr)
        return -1;
    uint32_t word = g.word;
    // While the paper moves a ready printer says busy; a printer at fault
    // says what is wrong.
    if (g.busy_reads > 0) {
        --g.busy_reads;
        // Only an otherwise ready printer says busy, so a fault shows at once even while busy
        // reads remain.
        if (word == 0)
            word = PRINTER_STATUS_BUSY;
    }
    status->status = word;
    status->voltage = 8400;
    // Keeps the temperature in step with the status bit, so the two do not contradict each other.
    status->temperature = (word & PRINTER_STATUS_HIGH_TEMP) ? 75 : 35;
    return 0;
}

// Hands the top rows of a surface to the paper as one block. It returns 0 even when the block is
// lost, so a caller learns of a fault from printer_get_status.
extern "C" int print_surface(int fd, struct _IDirectFBSurface *surface, int rows) {
    int width = 0;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (!sim::fd_ok_locked(fd) || surface == nullptr)
            return -1;
        // The width is copied so that the surface can be read without holding the lock.
        width = g.width;
    }
    const int height = sim::printerhost::surface_height(surface);
    // Zero rows are accepted: they add a block and count as a hand-off but use no paper.
    if (height < 0 || rows < 0 || rows > height)
        return -1;
    std::vector<uint8_t> dots;
    const bool read = sim::printerhost::read_rows(surface, width, rows, dots);

    std::lock_guard<std::mutex> lock(g_mu);
    // A fault that lasted its hand-offs is over (the paper put back) by the
    // next one; the printer answered it until then.
    if (g.fault_left == 0) {
        g.word = 0;
        g.fault_left = -1;
    }
    // An armed fault is looked at after an old one has ended, so one fault can follow another with
    // no good hand-off between them.
    if (g.fail_after >= 0) {
        if (g.fail_after == 0) {
            g.word = g.fail_word;
            g.fail_after = -1;
            g.fault_left = g.fail_blocks;
        } else {
            --g.fail_after;
        }
    }
    // This hand-off counts towards the fault's length, including the one that started it.
    if (g.fault_left > 0)
        --g.fault_left;
    sim::start_locked();
    sim::Printout &p = g.open;
    sim::PrinterBlock block;
    block.rows = rows;
    // Taken before the rows are added, so it is the block's first row: after a first block of 100
    // rows, the second starts at 100.
    block.roll_row = p.rows;
    block.inverse = g.next_inverse;
    block.status = g.word;
    // Only overheating, missing paper or an unreadable surface loses the block; other status bits
    // are recorded and the rows still print.
    block.lost = (g.word & (PRINTER_STATUS_HIGH_TEMP | PRINTER_STATUS_NO_PAPER)) != 0 || !read;
    // The width test keeps dots at exactly rows times width, which has_ink relies on; a reset
    // during the unlocked read may have changed the width.
    if (!block.lost && rows > 0 && width == p.width) {
        p.dots.insert(p.dots.end(), dots.begin(), dots.end());
        p.rows += rows;
    }
    p.blocks.push_back(block);
    // Taken after the push, so blocks count from 1 and 0 stays free for entries without one.
    const int number = static_cast<int>(p.blocks.size());
    for (sim::PrinterEntry &e : g.pending) {
        e.block = number;
        e.lost = block.lost;
        p.entries.push_back(std::move(e));
    }
    g.pending.clear();
    // A lost block moves no paper, so no busy reads follow it.
    g.busy_reads = block.lost ? 0 : sim::kPrinterBusyReads;
    ++g.handoffs;
    return 0;
}

extern "C" void printer_note(int fd, const printer_note_entry *entry) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!sim::fd_ok_locked(fd) || entry == nullptr)
        return;
    switch (entry->op) {
    case PRINTER_NOTE_END:
        sim::finish_locked();
        return;
    case PRINTER_NOTE_CLEAR:
        // What was drawn and not handed is gone from the page.
        g.pending.clear();
        // A clear without the flag also turns inverse off again.
        g.next_inverse = (entry->flags & PRINTER_NOTE_INVERSE) != 0;
        return;
    case PRINTER_NOTE_LOGO: {
        sim::start_locked();
        sim::PrinterEntry e = sim::entry_of(*entry);
        // A logo goes straight to the latest block, not into pending, and is lost if that block
        // was. Before any block it gets 0.
        e.block = static_cast<int>(g.open.blocks.size());
        e.lost = e.block > 0 && g.open.blocks.back().lost;
        g.open.entries.push_back(std::move(e));
        return;
    }
    case PRINTER_NOTE_TEXT:
    case PRINTER_NOTE_RULE:
    case PRINTER_NOTE_VLINE:
        // Starting here means that text drawn but never handed over still makes a printout at the
        // end note, unless a clear removes it first.
        sim::start_locked();
        g.pending.push_back(sim::entry_of(*entry));
        return;
    default:
        return;
    }
}
