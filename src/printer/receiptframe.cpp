/*
 * Prints the frame parts receipts share, namely merchant block, footer, amount band and issuer
 * line, and keeps the globals they use. taskPrinter_init loads the terminal and merchant ids
 * before it starts the print engine. helper_setCardno must have stored the masked number before
 * helper_print_Bank, which looks up the issuer in it. The frame blocks hold a PrintJob while they
 * draw and finish with endBlock, so the page is white afterwards. Where pending drawing is handed
 * over first, the earlier failure is the one returned.
 */
#include "receiptframe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "globaldefinitions.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "private/receipt_lines.h"
#include "purseconfig.h"

using Dfb::NewPrinter;
using receipt::endBlock;
using receipt::field;
using receipt::printText;

char terminalID_inv[12];
char merchantID_inv[20];
// Holds the masked form: 16 characters and the terminator, the smallest size helper_maskCardNumber
// accepts.
char cardno[17];
char currentdate[12];
char currenttime[12];

namespace {

// Row of config_db that holds the card host's settings.
constexpr unsigned kCardHostRow = 2;
constexpr int kFrameFault = -40;
constexpr size_t kMaxAmountDigits = 12;

template <size_t N> void copyTrimmed(char (&to)[N], const std::string &from) {
    // Cuts to N - 1 characters before trimming, so leading blanks in the source count towards the
    // limit.
    std::snprintf(to, N, "%s", from.c_str());
    helper_trimString(to);
}

// The issuer row of the first prefix found in the masked number; -1 when
// none is.
int issuerRow(const std::string &masked) {
    // The first matching row wins, so table order matters. The search is not tied to the start
    // because the masked form carries the card's first six digits at its end.
    for (int i = 0; i < print_texts::kIssuerPrefixesRows; ++i) {
        const print_texts::PrefixRow &p = print_texts::kIssuerPrefixes[i];
        // An empty second prefix means there is none; without the test, find would match an empty
        // string in every number.
        if (masked.find(p.first) != std::string::npos ||
            (p.second[0] != '\0' && masked.find(p.second) != std::string::npos))
            return p.row;
    }
    return -1;
}

// Debit, prepaid or credit by the seventh character of the track-2 data:
// its catalogue row, -1 for none.
int cardTypeRow(const char *track2) {
    // The type is read at index 6, so shorter data is refused first. Track data starting "1234561"
    // has '1' there and counts as debit.
    if (track2 == nullptr || strnlen(track2, 7) < 7)
        return -1;
    switch (track2[6]) {
    case '1':
    case '7':
        return MSGP_DebitCard;
    case '2':
    case '3':
    case '4':
    case '5':
        return MSGP_PrepaidCard;
    case '6':
        return MSGP_CreditCard;
    default:
        return -1;
    }
}

// The English text of a row for the console (readable there whatever the
// print language); "" for none.
const char *consoleText(int row) {
    return row >= 0 ? clsMultiLangPrint::MessagesForPrint[row].english : "";
}

struct Band {
    const char *label;
    int width;      // the width constant K of the one-line rule
    bool utf8Label; // drawn with the UTF-8 operations (right to left: only type 118's)
};

bool bandOf(unsigned int type, bool rightToLeft, Band &band) {
    switch (type) {
    case 118:
        // The UTF-8 flag matters only right to left; the left-to-right branch of amountBand draws
        // its label with UTF-8 calls whatever the flag says.
        band = rightToLeft ? Band{print_texts::kBandSuccessLabel, 222, true}
                           : Band{printText(MSGP_MablaghKharid), 222, true};
        return true;
    case 125:
        band = Band{printText(MSGP_GhabeleBardasht1), 215, !rightToLeft};
        return true;
    case 210:
        band = Band{printText(MSGP_MablaghVaghee), 130, !rightToLeft};
        return true;
    default:
        return false;
    }
}

// Hand-off asked by the band's background; 0 when none was made.
int32_t bandBackground(unsigned char background) {
    // Any other value leaves the page as it is, so the band joins the pending drawing and both go
    // out in one hand-off.
    if (background != 0 && background != 1)
        return 0;
    const int32_t result = NewPrinter::printerStart();
    NewPrinter::printerInit(background);
    return result;
}

std::string bandAmount(const char *amountText) {
    const char *rial = clsMultiMessageDisplay::MessagesForDisplay[MesDis_Rial].GetText(
        GlobalDefinitions::curLangPrint);
    return std::string(amountText) + " " + (rial != nullptr ? rial : "");
}

// (K - 15 x length) / 8, truncated towards zero; negative for a long text.
int bandPad(int width, const char *amountText) {
    // Signed on purpose: an unsigned length would turn a negative difference into a huge pad, and
    // a long amount would pass as fitting.
    const long length = static_cast<long>(strnlen(amountText, 1000));
    return static_cast<int>((width - 15 * length) / 8);
}

struct Product {
    int code;
    const char *text;
};

const Product kProducts[] = {
    {11, print_texts::kPrepaidProduct11},   {21, print_texts::kPrepaidProduct21},
    {51, print_texts::kPrepaidProduct51},   {101, print_texts::kPrepaidProduct101},
    {12, print_texts::kPrepaidProduct12},   {22, print_texts::kPrepaidProduct22},
    {52, print_texts::kPrepaidProduct52},   {102, print_texts::kPrepaidProduct102},
    {23, print_texts::kPrepaidProduct23},   {53, print_texts::kPrepaidProduct53},
    {103, print_texts::kPrepaidProduct103}, {104, print_texts::kPrepaidProduct104},
    {204, print_texts::kPrepaidProduct204}, {504, print_texts::kPrepaidProduct504},
};

} // namespace

// ---- start-up ----

int taskPrinter_init() {
    helper_loadConfigInformation();
    helper_loaddata();
    // Only the engine's start decides the result; loading the ids reports nothing.
    return NewPrinter::initialize();
}

void helper_loadConfigInformation() {
    PurseConfig config(kCardHostRow);
    copyTrimmed(terminalID_inv, field(config.tid));
    copyTrimmed(merchantID_inv, field(config.mid));
}

void helper_loaddata() {}

// ---- helpers ----

int helper_trimString(char *text) {
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    size_t end = length;
    // Trailing blanks go first, so for an all-blank text end reaches 0 and the second loop stops
    // at once, leaving "". Only spaces are trimmed, not tabs.
    while (end > 0 && text[end - 1] == ' ')
        text[--end] = '\0';
    size_t start = 0;
    while (start < end && text[start] == ' ')
        ++start;
    // The text and its terminator move over the leading blanks.
    std::memmove(text, text + start, end - start + 1);
    // This is the length before trimming, not that of the text left behind.
    return static_cast<int>(length);
}

void helper_print_num(char *result, const char *digits) {
    if (result == nullptr)
        return;
    // The caller must supply at least 16 bytes. The zero fill also terminates the result and is
    // what a refused input leaves: "".
    std::memset(result, 0, 16);
    if (digits == nullptr)
        return;
    while (*digits == '0')
        ++digits;
    // Leading zeros are already skipped, so padded amounts still fit the limit. Looking one digit
    // past it is enough to detect a longer number.
    const size_t n = strnlen(digits, kMaxAmountDigits + 1);
    if (n > kMaxAmountDigits)
        return;
    for (size_t i = 0; i < n; ++i)
        if (digits[i] < '0' || digits[i] > '9')
            return;
    // An empty text and one of zeros alone both arrive here and give "0".
    if (n == 0) {
        result[0] = '0';
        return;
    }
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        result[out++] = digits[i];
        const size_t left = n - i - 1;
        // For 1250000 a comma follows the '1' with six digits left and the first '0' with three
        // left: "1,250,000".
        if (left > 0 && left % 3 == 0)
            result[out++] = ',';
    }
}

int helper_maskCardNumber(const char *track2, char *masked, size_t size) {
    if (masked == nullptr)
        return -2;
    if (size < 17)
        return -10;
    std::memset(masked, 0, size);
    if (track2 == nullptr)
        return 0;
    // The card number is the run of digits the track begins with; it ends
    // at the separator ('=' or 'D') or at anything else that is no digit.
    size_t n = 0;
    // Counting up to 20 tells a run longer than 19 digits from a valid one; it then falls through
    // to the stars below.
    while (n < 20 && track2[n] >= '0' && track2[n] <= '9')
        ++n;
    if (n >= 13 && n <= 19) {
        // Last four digits, six stars, first six digits: 1234567890123456 becomes
        // "3456******123456". The result is 16 characters for any accepted length, and with at
        // least 13 digits, three or more stay hidden.
        std::memcpy(masked, track2 + n - 4, 4);
        std::memcpy(masked + 4, "******", 6);
        std::memcpy(masked + 10, track2, 6);
        return 16;
    }
    // A run of any other length shows no digit at all: 12 digits give 12 stars, none gives "".
    const size_t stars = std::min<size_t>(n, 16);
    std::memset(masked, '*', stars);
    return static_cast<int>(stars);
}

void helper_setCardno(const char *track2) {
    helper_maskCardNumber(track2, cardno, sizeof cardno);
}

// ---- frame blocks ----

int print_MerchantName() {
    // Holds the printout lock from the clearing to the hand-off, so drawing from another thread
    // cannot land in this block. The lock is recursive, so a caller may already hold a job.
    Dfb::PrintJob job;
    PurseConfig config(kCardHostRow);
    NewPrinter::printerInit(0);
    const std::string name = field(config.mName);
    // A name starting with '0' counts as not set. The test reads mName even when the English name
    // is printed, and without a name the phone is left out too.
    if (!name.empty() && name[0] != '0') {
        const DefinedLanguagePrint language = GlobalDefinitions::curLangPrint;
        if (language == LangPrnt_English)
            NewPrinter::printerTXT(DSTF_CENTER, "%s", field(config.mName_En).c_str());
        else
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", name.c_str());
        const std::string phone = field(config.phone);
        if (!phone.empty()) {
            switch (language) {
            case LangPrnt_Persian:
                NewPrinter::printerTXT(DSTF_RIGHT, "%s", printText(MSGP_Telephone));
                NewPrinter::printerGoUp();
                NewPrinter::printerTXT(DSTF_LEFT, "%s", phone.c_str());
                break;
            case LangPrnt_English:
                NewPrinter::switchToEnglish();
                NewPrinter::printerTXT(DSTF_LEFT, "%s", printText(MSGP_Telephone));
                NewPrinter::printerGoUp();
                NewPrinter::printerTXT(DSTF_RIGHT, "%s", phone.c_str());
                // Must pair with switchToEnglish above, or the English font would stay in force
                // for the receipt's later lines.
                NewPrinter::switchBack();
                break;
            case LangPrnt_Arabic:
                // On the line of the merchant name.
                NewPrinter::printerGoUp();
                NewPrinter::printerTXT(DSTF_LEFT, "%s", phone.c_str());
                break;
            }
        }
    }
    // Any engine error code is folded into the one frame fault here.
    return endBlock() != 0 ? kFrameFault : 0;
}

int print_MerchantNameLeftToRight() {
    return 0;
}

int print_footer() {
    Dfb::PrintJob job;
    PurseConfig config(kCardHostRow);
    NewPrinter::printerInit(0);
    const std::string line3 = field(config.receptL3);
    // As with the merchant name, a leading '0' means no text; the rule and the gaps are still
    // made.
    if (!line3.empty() && line3[0] != '0')
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", line3.c_str());
    NewPrinter::printerGap(5);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", receipt::fittingDashes(0).c_str());
    NewPrinter::printerGap(50);
    return endBlock() != 0 ? kFrameFault : 0;
}

int helper_compute_space(unsigned int type, const char *amountText, unsigned char background) {
    return GlobalDefinitions::RightToLeftPrint
               ? helper_compute_spaceRightToLeft(type, amountText, background)
               : helper_compute_spaceLeftToRight(type, amountText, background);
}

namespace {

// The band in either direction; the twins differ only in where the label
// and the amount go.
int amountBand(unsigned int type, const char *amountText, unsigned char background,
               bool rightToLeft) {
    Band band{};
    // An unknown type returns before anything is handed over or cleared, so pending drawing
    // survives.
    if (!bandOf(type, rightToLeft, band))
        return -1;
    Dfb::PrintJob job;
    if (amountText == nullptr)
        amountText = "";
    // One line needs a pad of at least 2. With K = 222, 13 characters give (222 - 195) / 8 = 3 and
    // fit, while 14 give 1 and do not. With K = 130 the most is 7, so "1,250,000" goes to a second
    // line. The Rial word is not counted.
    const bool oneLine = bandPad(band.width, amountText) > 1;
    const int32_t first = bandBackground(background);
    const std::string amount = bandAmount(amountText);
    if (rightToLeft) {
        if (band.utf8Label)
            NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", band.label);
        else
            NewPrinter::printerTXT(DSTF_RIGHT, "%s", band.label);
        // The label already moved the cursor down, so the step back is what puts the amount beside
        // it; without it the amount takes its own line.
        if (oneLine)
            NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_LEFT, "%s", amount.c_str());
    } else {
        if (oneLine)
            NewPrinter::uPrinter(DSTF_LEFT, "%s", band.label);
        else
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s", band.label);
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", amount.c_str());
    }
    const int32_t last = endBlock();
    return first != 0 ? first : last;
}

} // namespace

int helper_compute_spaceRightToLeft(unsigned int type, const char *amountText,
                                    unsigned char background) {
    return amountBand(type, amountText, background, true);
}

int helper_compute_spaceLeftToRight(unsigned int type, const char *amountText,
                                    unsigned char background) {
    return amountBand(type, amountText, background, false);
}

int helper_print_Bank(const char *track2) {
    Dfb::PrintJob job;
    // The number comes from the global, not from track2, which serves just to name the card type
    // on the console.
    const std::string masked = field(cardno);
    const int row = issuerRow(masked);
    const char *bank = row >= 0 ? printText(row) : "";
    std::printf("\n issuing bank: %s, card type: %s", consoleText(row),
                consoleText(cardTypeRow(track2)));
    std::fflush(stdout);
    // With no known issuer nothing is printed, and pending drawing stays on the page. Returning
    // here also keeps pushStyle and popStyle paired.
    if (row < 0)
        return 0;
    // Pending drawing goes out as its own block, before the font changes for the issuer line.
    const int32_t first = endBlock();
    NewPrinter::pushStyle();
    NewPrinter::setFontSize(24, false);
    if (GlobalDefinitions::RightToLeftPrint) {
        NewPrinter::printerTXT(DSTF_LEFT, "%s", masked.c_str());
        NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", bank);
    } else {
        NewPrinter::switchToEnglish();
        NewPrinter::uPrinter(DSTF_RIGHT, "%s", masked.c_str());
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s", bank);
        NewPrinter::switchBack();
    }
    const int32_t last = endBlock();
    NewPrinter::popStyle();
    return first != 0 ? first : last;
}

// ---- prompts and products ----

bool helper_AskMergantRecipt(bool clear, int timeout) {
    if (clear)
        lcdCls();
    show_message(0, 2, 64, EMessage_taeedyarad1);
    show_message(0, 6, 64, EMessage_taeedyarad);
    // Only zero or non-zero matters in timeout: zero waits without end, anything else uses the
    // fixed 20 s. Esc and the limit both give false.
    return receipt::waitEnterOrEsc(timeout != 0) == KEY_ENTER;
}

int helper_printRequestedCardData(int prepaidproduct) {
    for (const Product &p : kProducts)
        if (p.code == prepaidproduct) {
            Dfb::PrintJob job;
            // The line is drawn but not handed over, so it goes out when the caller ends its
            // block.
            NewPrinter::printerTXT(DSTF_CENTER, "%s", p.text);
            return 0;
        }
    // An unknown product code draws nothing; the value equals receipt::kBodyFailed.
    return -21;
}
