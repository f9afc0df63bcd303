// The drawing steps every receipt is made of: catalogue texts in the print
// language, label/value lines in either direction, title bands, the English
// font held for a twin, and record fields read within their arrays.
#ifndef PAYTERM_PRINTER_PRIVATE_RECEIPT_LINES_H
#define PAYTERM_PRINTER_PRIVATE_RECEIPT_LINES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "globaldefinitions.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "newprinter.h"

struct _ISO8583Packet_;

namespace receipt {

using Dfb::NewPrinter;

// The logo of every card-payment receipt, beside the terminal's program.
constexpr const char *kLogo = "shaparak_prn.jpg";
// A receipt whose frame (logo, footer) could not be printed.
constexpr int kFrameFailed = -40;
// A receipt whose body failed, or a kind that has no body.
constexpr int kBodyFailed = -21;

// A text field of a record, never read past its own array.
template <size_t N> std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

// Print catalogue row / display catalogue message in the print language; ""
// when the language has no text.
inline const char *printText(int row) {
    const char *t =
        clsMultiLangPrint::MessagesForPrint[row].GetText(GlobalDefinitions::curLangPrint);
    return t != nullptr ? t : "";
}
inline const char *displayText(int message) {
    const char *t = clsMultiMessageDisplay::MessagesForDisplay[message].GetText(
        GlobalDefinitions::curLangPrint);
    return t != nullptr ? t : "";
}

inline bool persianPrint() {
    return GlobalDefinitions::curLangPrint == LangPrnt_Persian;
}

// The block ends: handed to the printer and the page cleared white; the
// hand-off's result.
inline int32_t endBlock() {
    const int32_t r = NewPrinter::printerStart();
    NewPrinter::printerInit(0);
    return r;
}

// A label at the right and its value at the left on one line (Windows-1256
// both). A label or value that is empty leaves the other alone on its line,
// so the next line never lands on this one.
void pairRtl(const char *label, const char *value);
// The same with a UTF-8 value.
void pairRtlUtf8Value(const char *label, const char *value);
// A label at the left and its value at the right on one line (UTF-8).
void pairLtr(const char *label, const char *value);

// A centred UTF-8 title in a white-on-black band of its own (no line for an
// empty title); the band's hand-off result. The page is left white.
int32_t titleBand(const char *title);
// The same for a Windows-1256 title.
int32_t titleBandCp1256(const char *title);
// What was drawn is handed, then a centred line white on black in a block
// of its own (UTF-8, or Windows-1256 when `cp1256`); the first failed
// hand-off, else 0.
int32_t inverseLine(const std::string &text, bool cp1256 = false);

// The English font (Courier bold, 22 unless told) while it lives, when `on`;
// the font before comes back when it goes, on every path out of a twin.
class EnglishFont {
  public:
    explicit EnglishFont(bool on = true, int size = 22) : on_(on) {
        if (on_)
            NewPrinter::switchToEnglish(size);
    }
    ~EnglishFont() {
        if (on_)
            NewPrinter::switchBack();
    }
    EnglishFont(const EnglishFont &) = delete;
    EnglishFont &operator=(const EnglishFont &) = delete;

  private:
    bool on_;
};

// An English line in the English font at its size of 22, or in the largest
// smaller size that fits the paper when it is too long for that.
void englishFitting(DFBSurfaceTextFlags position, const std::string &text);

// The dashed rule: 38 dashes, or as many as the paper holds (less `margin`
// dots) in the current font.
std::string fittingDashes(int margin);

// An amount of up to 12 digits with its separators ("" when it is none).
std::string amountText(const std::string &digits);
// "<amount> <Rial>" of an amount, the Rial word of the print language.
std::string amountWithRial(const std::string &digits);

// The module state of a receipt printed from a request record: currentdate
// and currenttime from its Jalali date-time, cardno from its track 2.
void fillReceiptState(const _ISO8583Packet_ *p);

// "%s%02d" / "%s / %d" lines of a catalogue row and a code.
std::string rowAndCode(int row, int code);

// The second-last character of a bill id; 0 when it has fewer than two.
char billTypeOf(const std::string &billId);
// The Persian (or, for an Arabic print language, Arabic) bill title of a
// bill type, with `suffix` after the Persian ones; "" for another type.
std::string billTitle(char type, const char *suffix);
// The English bill title of a bill type; "" for another type.
const char *billTitleEnglish(char type);

// ---- prompts ----

// Waits for Enter or Esc (other keys are ignored), at most 20 s from the
// call when `limited`: KEY_ENTER, KEY_CANCEL, or 0 after the limit.
int waitEnterOrEsc(bool limited);
// "Merchant Print?" with the Enter / Esc legend, then waitEnterOrEsc(true).
int askMerchantCopy();
// "Please wait" alone on the screen.
void showPleaseWait();

} // namespace receipt

#endif
