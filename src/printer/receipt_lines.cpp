/*
 * Draws the small steps receipts are put together from and runs the Enter/Esc prompts. A label and
 * its value share a line in one of two ways: the cursor steps back up after the first text, or the
 * first draw leaves the cursor where it is. Bands clear the page black, draw one line and finish
 * with endBlock, which hands the page over and leaves it white. Widths are measured in the font in
 * force, so the font must be set before fitting. fillReceiptState fills the shared globals, where
 * helper_print_Bank later finds the card number.
 */
#include "private/receipt_lines.h"

#include <cstdio>

#include "iso8583.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "receiptframe.h"

namespace receipt {

namespace {

constexpr uint32_t kPromptLimitMs = 20000;
// The prompts read the keypad in slices this long, so a limit measured on
// the millisecond tick holds across its wrap and no loop spins.
constexpr int kKeySliceMs = 100;

bool empty(const char *text) {
    return text == nullptr || text[0] == '\0';
}

} // namespace

void pairRtl(const char *label, const char *value) {
    if (empty(label)) {
        NewPrinter::printerTXT(DSTF_LEFT, "%s", value != nullptr ? value : "");
        return;
    }
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", label);
    if (empty(value))
        return;
    // Drawing the label moved the cursor down a line. This step back may come only once the value
    // is known to have text, or the next line would overprint the label.
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_LEFT, "%s", value);
}

void pairRtlUtf8Value(const char *label, const char *value) {
    if (empty(label)) {
        // uPrinterLn advances even for an empty text, so without this test an empty pair would
        // leave a blank line; printerTXT in pairRtl needs no such test.
        if (!empty(value))
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s", value);
        return;
    }
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", label);
    if (empty(value))
        return;
    NewPrinter::printerGoUp();
    NewPrinter::uPrinterLn(DSTF_LEFT, "%s", value);
}

void pairLtr(const char *label, const char *value) {
    // uPrinter leaves the cursor in place, so the value lands on the same line and its uPrinterLn
    // makes the one advance, even when both texts are empty.
    NewPrinter::uPrinter(DSTF_LEFT, "%s", label != nullptr ? label : "");
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", value != nullptr ? value : "");
}

int32_t titleBand(const char *title) {
    // Clears the page without handing it over first, so a caller with drawing still pending must
    // end its block before this; inverseLine does that itself.
    NewPrinter::printerInit(1);
    if (!empty(title))
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", title);
    return endBlock();
}

int32_t titleBandCp1256(const char *title) {
    NewPrinter::printerInit(1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", title != nullptr ? title : "");
    return endBlock();
}

int32_t inverseLine(const std::string &text, bool cp1256) {
    // Must come before printerInit, which would wipe what is still on the page. A failure here is
    // kept, but the inverse line is still tried.
    const int32_t before = NewPrinter::printerStart();
    NewPrinter::printerInit(1);
    if (cp1256)
        NewPrinter::printerTXT(DSTF_CENTER, "%s", text.c_str());
    else
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", text.c_str());
    const int32_t r = endBlock();
    return before != 0 ? before : r;
}

void englishFitting(DFBSurfaceTextFlags position, const std::string &text) {
    // The left edge of a line at the left is 2 dots in; keep the same room
    // at the other edge.
    const int room = NewPrinter::getScreenWidth() - 4;
    int size = 22;
    for (;;) {
        // Made anew for each size: its destructor restores the caller's font before the next try
        // and also on return.
        EnglishFont english(true, size);
        // Sizes run 22, 20, 18, 16, 14, 12. At 12 the text is drawn even if it is still too wide,
        // which ends the loop.
        if (size <= 12 || NewPrinter::getTextWidth(text.c_str()) <= room) {
            NewPrinter::uPrinterLn(position, "%s", text.c_str());
            return;
        }
        size -= 2;
    }
}

std::string fittingDashes(int margin) {
    std::string dashes(38, '-');
    // Stops at one dash, so a margin wider than the paper cannot empty the string or loop forever.
    while (dashes.size() > 1 &&
           NewPrinter::getTextWidth(dashes.c_str()) > NewPrinter::getScreenWidth() - margin)
        dashes.pop_back();
    return dashes;
}

std::string amountText(const std::string &digits) {
    // Twelve digits take three separators, 15 characters and a terminator; helper_print_num itself
    // clears 16 bytes.
    char out[17] = {0};
    helper_print_num(out, digits.c_str());
    return out;
}

std::string amountWithRial(const std::string &digits) {
    return amountText(digits) + " " + displayText(MesDis_Rial);
}

void fillReceiptState(const _ISO8583Packet_ *p) {
    const DateTime &dt = p->jalaliDateTime;
    // The record's year counts from 1380, so 23 becomes 1403.
    std::snprintf(currentdate, sizeof currentdate, "%02d/%02d/%02d",
                  static_cast<int>(dt.year) + 1380, static_cast<int>(dt.month),
                  static_cast<int>(dt.day));
    std::snprintf(currenttime, sizeof currenttime, "%02d:%02d:%02d", static_cast<int>(dt.hour),
                  static_cast<int>(dt.minute), static_cast<int>(dt.second));
    helper_setCardno(field(p->tr2).c_str());
}

std::string rowAndCode(int row, int code) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%02d", printText(row), code);
    return line;
}

char billTypeOf(const std::string &billId) {
    // For "12345" this is '4'.
    return billId.size() >= 2 ? billId[billId.size() - 2] : '\0';
}

std::string billTitle(char type, const char *suffix) {
    const bool arabic = GlobalDefinitions::curLangPrint == LangPrnt_Arabic;
    const char *arabicTitle = nullptr;
    const char *persianTitle = nullptr;
    switch (type) {
    case '0':
        persianTitle = print_texts::kBillPersian0;
        break;
    case '1':
        persianTitle = print_texts::kBillPersian1;
        arabicTitle = print_texts::kBillArabic1;
        break;
    case '2':
        persianTitle = print_texts::kBillPersian2;
        arabicTitle = print_texts::kBillArabic2;
        break;
    case '3':
        persianTitle = print_texts::kBillPersian3;
        arabicTitle = print_texts::kBillArabic3;
        break;
    case '4':
        persianTitle = print_texts::kBillPersian4;
        arabicTitle = print_texts::kBillArabic4;
        break;
    case '5':
        persianTitle = print_texts::kBillPersian5;
        arabicTitle = print_texts::kBillArabic5;
        break;
    case '6':
        persianTitle = print_texts::kBillPersian6;
        arabicTitle = print_texts::kBillArabic6;
        break;
    case '9':
        persianTitle = print_texts::kBillPersian9;
        arabicTitle = print_texts::kBillArabic9;
        break;
    default:
        // '7', '8' and the 0 that billTypeOf gives for a short id end here, so persianTitle is set
        // for the code below.
        return "";
    }
    if (arabic)
        // The special bill has no Arabic title of its own: its Persian one
        // stands, without the copy's suffix.
        return arabicTitle != nullptr ? arabicTitle : persianTitle;
    return std::string(persianTitle) + (suffix != nullptr ? suffix : "");
}

const char *billTitleEnglish(char type) {
    switch (type) {
    case '0':
        return "Special bill payment";
    case '1':
        return "Water bill payment";
    case '2':
        return "Electricity bill payment";
    case '3':
        return "Gas bill payment";
    case '4':
        return "Phone bill payment";
    case '5':
        return "Mobile bill payment";
    case '6':
        return "Municipality bill payment";
    case '9':
        return "Police bill payment";
    default:
        return "";
    }
}

int waitEnterOrEsc(bool limited) {
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        // Other keys do not renew the start time. The limit is tested between reads, so the return
        // can come about one slice late.
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key == KEY_ENTER || key == KEY_CANCEL)
            return key;
        // Unsigned difference: right across the wrap of the tick.
        if (limited && sysGetTimerCount() - start >= kPromptLimitMs)
            return 0;
    }
}

int askMerchantCopy() {
    lcdCls();
    show_message(0, 2, 64, EMessage_taeedyarad1);
    show_message(0, 6, 64, EMessage_taeedyarad);
    lcdFlip();
    return waitEnterOrEsc(true);
}

void showPleaseWait() {
    lcdCls();
    show_message(0, 2, 64, EMessage_montazer);
    lcdFlip();
}

} // namespace receipt
