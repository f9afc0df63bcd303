// Simulator control of the thermal printer, for in-process tests and the
// control socket.
//
// The printer prints onto a paper roll. A printout runs from its first block
// (or draw-record entry) to the END entry of the draw record; it is then saved
// as sim/printer/NNNN.png (the dots printed) and NNNN.txt (its draw record)
// and numbered from 1. Settings read when the printer is first opened (and by
// reset_printer):
//   printer_width        dots a line (default 384)
//   printer_status       the status word at start (default 0)
//   printer_open_fails   any value but "" or "0": printer_open is refused
//   printer_png          "0": no NNNN.png is written (the dots stay in memory;
//                        for measuring the terminal without the encoding)
#ifndef PAYTERM_SIM_PRINTER_H
#define PAYTERM_SIM_PRINTER_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kPrinterWidth = 384;
// Status reads that answer busy after each block printed (a printer at fault
// answers its fault instead).
constexpr int kPrinterBusyReads = 3;

// One drawing of the draw record.
struct PrinterEntry {
    int printout = 0;
    int block = 0;  // 1 for the first hand-off; 0: drawn but never handed
    std::string op; // text, rule, vline, logo
    int x = 0, y = 0, width = 0, height = 0;
    std::string font; // file name without its folder; "" without a font
    int size = 0;
    std::string align; // left, center, right
    std::string logical, visual;
    bool cut = false, below = false, wide = false, inverse = false;
    bool lost = false; // its block was handed while the printer could not print
};

struct PrinterBlock {
    int rows = 0;         // rows handed
    int roll_row = 0;     // first row of the roll it printed on
    bool inverse = false; // the page was cleared black before it
    bool lost = false;    // handed while hot or out of paper: nothing printed
    uint32_t status = 0;  // the status word when it was handed
};

struct Printout {
    int number = 0;
    bool complete = false; // closed by END; the open one has number 0
    int width = 0;         // dots a line
    int rows = 0;          // rows printed (lost blocks excluded)
    std::vector<PrinterBlock> blocks;
    std::vector<PrinterEntry> entries;
    std::vector<uint8_t> dots; // width x rows, 1 = ink
    std::string png;           // path of NNNN.png; "" when no row printed
    std::string record;        // path of NNNN.txt

    // Visual texts of the entries, in drawing order.
    std::vector<std::string> texts() const;
    // True when any entry's logical or visual text holds `text`.
    bool has_text(const std::string &text) const;
    // True when any dot of rows y0 to y1 (inclusive) is ink.
    bool has_ink(int y0, int y1) const;
};

// The completed printouts in order (the last 64), then the open one (complete
// false) when something has been drawn or handed since the last END.
std::vector<Printout> printouts();
// The completed printout `number` among those kept; false when there is none.
bool printout(int number, Printout &out);
// The draw record of printout `number` as saved in NNNN.txt (also for one no
// longer kept in memory); false when there is none.
bool printout_record_file(int number, std::vector<std::string> &lines);
// Waits until printout `number` is complete, at most `ms` terminal
// milliseconds (shortened by the time scale). True when it is.
bool wait_printout(int number, uint32_t ms);
// The draw record of a printout as text lines (what NNNN.txt holds).
std::vector<std::string> printout_record(const Printout &p);

// The status word: set now, or after `handoffs` more hand-offs (the next
// hand-off after them meets it). With `blocks` above 0 the fault meets that
// many hand-offs and the printer is ready again from the next one on (the
// paper put back mid-printout); otherwise it stays.
void printer_set_status(uint32_t word);
void printer_fail_after(int handoffs, uint32_t word, int blocks = -1);
uint32_t printer_status_word();
// Hand-offs since the start or the last reset.
int printer_handoffs();
// Whether the device is open (printer_open without printer_close).
bool printer_is_open();

// Forgets every printout and the files of sim/printer/, and reads the
// settings again; numbering starts at 1.
void reset_printer();

// A PNG read as dots (1 = dark) or written from them; for golden pictures.
bool read_png_dots(const std::string &path, int &width, int &height, std::vector<uint8_t> &dots);
bool write_png_dots(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &dots);

} // namespace sim

#endif
