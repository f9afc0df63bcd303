/*
 * Prints copies from the receipt store: one row, the newest row of a type, a row searched by
 * number or a listing of the last ones, and also the merchant copy of a bill payment from its
 * request record. The right-to-left and left-to-right twins pass a flag into one shared body. For
 * a single row that body is reprint, which calls title, voucherBlock where it applies and outcome,
 * and tracks printer faults in an Outcome. Card numbers pass through the shared cardno, so
 * helper_setCardno has to run before a line that prints it.
 */
#include "reprints.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "displaylanguage.h"
#include "iso8583.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "private/receipt_lines.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "receipts.h"
#include "tools.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

constexpr unsigned kCardHostRow = 2;
constexpr unsigned kBandSuccess = 118;
// What lastTransaction returns when it gets no row, be the store empty or unreadable; the console
// text alone tells the two apart.
constexpr int kNotFound = -128;
// Returned by search for an empty number, for no row and for a merchant copy that was turned down.
// In the last case the customer copy has already been sent, so the value does not mean that
// nothing was printed.
constexpr int kCancelled = -50;

// These types take the refund branch in outcome, and their reprint carries no reference number.
bool reversal(int type) {
    return type == EMessageType_ReversalSale || type == EMessageType_ReversalBill;
}

// A reversed bill payment counts as a bill too, so it gets the bill title and the bill and payment
// identifiers.
bool billKind(int type) {
    return type == EMessageType_BillPayment || type == EMessageType_ReversalBill;
}

// A stored text field, blanks trimmed.
template <size_t N> std::string trimmed(const char (&f)[N]) {
    // helper_trimString works in place, so the text goes through a writable copy. One byte more
    // than the field leaves room for a terminator even when the field is full.
    char copy[N + 1];
    std::snprintf(copy, sizeof copy, "%s", field(f).c_str());
    helper_trimString(copy);
    return copy;
}

// A label/value line in the twin's direction.
void pair(bool rtl, const char *label, const std::string &value) {
    if (rtl)
        pairRtl(label, value.c_str());
    else
        pairLtr(label, value.c_str());
}

// A catalogue text centred: Windows-1256 right to left, UTF-8 left to right.
void centred(bool rtl, const char *text) {
    if (rtl)
        NewPrinter::printerTXT(DSTF_CENTER, "%s", text);
    else
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", text);
}

// Keeps the first failed hand-off of a twin that goes on after one.
struct Outcome {
    // reprint sets this from its direction flag. With results 0, -3 and -5, the left-to-right twin
    // keeps -3 and goes on each time, while the right-to-left one stops at -3 and returns it.
    bool stopAtFault; // the right-to-left twin returns at the first fault
    int32_t fault = 0;
    // True when the twin stops here.
    bool failed(int32_t r) {
        if (r != 0 && fault == 0)
            fault = r;
        return stopAtFault && r != 0;
    }
};

// Opens the title block and leaves the hand-off to reprint. A type that matches no branch gets the
// block without a title.
void title(const printdatabase &prn, bool rtl) {
    const int type = prn.transactionType;
    NewPrinter::printerInit(1);
    if (type == EMessageType_Sale || type == EMessageType_ReversalSale) {
        centred(rtl, displayText(MesDis_KharidTxt));
    } else if (billKind(type)) {
        centred(rtl, printText(MSGP_pardakhtghabz));
    } else if (type == EMessageType_PrepaidCardSale) {
        const char *rtlTitles[] = {print_texts::kReprintVoucherOther, print_texts::kReprintVoucherMci,
                                   print_texts::kReprintVoucherIrancell,
                                   print_texts::kReprintVoucherRightel};
        const char *ltrTitles[] = {"charge card", "charge card -hamrahAval", "charge card -irancell",
                                   "charge card -rightell"};
        // subType serves as the index for 1 to 3; any other value takes entry 0, the general
        // title. So 2 picks the third text and 7 the first. The top-up titles below follow the
        // same rule, and both tables need four entries in this order.
        const int op = prn.subType >= 1 && prn.subType <= 3 ? prn.subType : 0;
        // Sent through uPrinterLn in both directions, not through centred, which would pass a
        // right-to-left text on as Windows-1256.
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", rtl ? rtlTitles[op] : ltrTitles[op]);
    } else if (type == EMessageType_TopUp) {
        if (rtl) {
            const char *titles[] = {print_texts::kReprintTopupOther, print_texts::kReprintTopupMci,
                                    print_texts::kReprintTopupIrancell,
                                    print_texts::kReprintTopupRightel};
            const int op = prn.subType >= 1 && prn.subType <= 3 ? prn.subType : 0;
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", titles[op]);
        } else {
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_Sharjaani));
        }
    }
}

// The voucher block of a recovery copy: the charge code, the serial and the
// hint to dial it. Returns false when the twin stops at a fault.
bool voucherBlock(const printdatabase &prn, Outcome &out) {
    // A voucher row keeps its charge code in paymentID and its serial in billID, the fields that
    // hold the payment and bill identifiers of a bill row. An empty field drops its line.
    const std::string code = field(prn.paymentID);
    if (!code.empty())
        pairRtlUtf8Value(print_texts::pinsharg_txt, code.c_str());
    std::string serial = field(prn.billID);
    if (!serial.empty()) {
        // Cuts a serial to 19 characters at most. The min matters for shorter ones: resize to a
        // plain 19 would pad a serial of 12 with seven null characters.
        serial.resize(std::min<size_t>(serial.size(), 19));
        pairRtl(print_texts::serialsharg_txt, serial.c_str());
    }
    if (out.failed(NewPrinter::printerStart()))
        return false;
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(30, true);
    if (prn.subType == 1)
        NewPrinter::uPrinterLn(DSTF_CENTER, "#%s#*140*", print_texts::kPinWord);
    else if (prn.subType == 2 || prn.subType == 3)
        NewPrinter::uPrinterLn(DSTF_CENTER, "#%s*141*", print_texts::kPinWord);
    else
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kVoucherCodeMissing);
    if (out.failed(NewPrinter::printerStart()))
        return false;
    // Goes back to the size that reprint chose for the right-to-left twin, since the card, trace
    // and date lines that follow belong in the normal font, not in the large one of the hint.
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(24, false);
    return true;
}

// How the transaction ended: the refund notice, the top-up warning, the
// amount, or the response code. Returns false when the twin stops.
bool outcome(const printdatabase &prn, int mode, bool rtl, Outcome &out) {
    const int type = prn.transactionType;
    // The order of the tests decides the result. A reversal is settled first, whatever its
    // response code; then a top-up that was approved but carries an isgResCode; then the other
    // approved rows; what is left was declined.
    if (reversal(type)) {
        NewPrinter::printerInit(1);
        centred(rtl, printText(MSGP_NaMovafagh));
        NewPrinter::printerStart();
        NewPrinter::printerInit(0);
        // The loop counts through the catalogue numbers, so the six message rows must stay
        // consecutive and in printing order.
        for (int row = MSGP_MessageMostarad1; row <= MSGP_MessageMostarad6; ++row)
            centred(rtl, printText(row));
        return !out.failed(NewPrinter::printerStart());
    }
    // Payment approved, top-up not: the warning with the second code takes the place of the amount
    // band. With resCode 0 and isgResCode 0 the row goes on to the normal amount below.
    if (prn.resCode == 0 && type == EMessageType_TopUp && prn.isgResCode != 0) {
        NewPrinter::printerStart();
        NewPrinter::printerInit(1);
        centred(rtl, rowAndCode(MSGP_CodeSharjaani, prn.isgResCode).c_str());
        const bool stop = out.failed(NewPrinter::printerStart());
        NewPrinter::printerInit(0);
        return !stop;
    }
    const std::string amount = amountText(field(prn.amount));
    if (prn.resCode == 0) {
        if (rtl) {
            NewPrinter::printerInit(1);
            // The || keeps the order and the stop: when the amount band fails, printerStart is not
            // called for it.
            if (out.failed(helper_compute_space(kBandSuccess, amount.c_str(), 1)) ||
                out.failed(NewPrinter::printerStart()))
                return false;
        } else {
            // Called for what failed records. Its result can be dropped, because stopAtFault is
            // false in this direction and the answer is then false.
            out.failed(inverseLine(rowAndCode(MSGP_AmaliatMovafagh, prn.resCode)));
            out.failed(helper_compute_space(kBandSuccess, amount.c_str(), 0));
        }
        NewPrinter::printerInit(0);
        if (mode == EReprint_Merchant) {
            centred(rtl, printText(MSGP_Emza));
            return !out.failed(NewPrinter::printerStart());
        }
        return true;
    }
    const int rc = prn.resCode;
    // For these three codes the merchant and recovery copies carry a warning, while the customer
    // copy gets the plain response code. With 43, EReprint_Merchant ends in this branch and
    // EReprint_Customer falls through to the call below.
    if (mode != EReprint_Customer && (rc == 34 || rc == 43 || rc == 63)) {
        NewPrinter::printerInit(1);
        centred(rtl, rowAndCode(MSGP_AmaliatNaMovafaghHoshdar, rc).c_str());
        const bool stop = out.failed(NewPrinter::printerStart());
        NewPrinter::printerInit(0);
        return !stop;
    }
    print_receipt_unsuccessRescode(static_cast<unsigned char>(rc));
    return true;
}

int32_t reprint(const printdatabase &prn, int mode, bool rtl) {
    Dfb::PrintJob job;
    Outcome out{rtl};
    if (rtl)
        NewPrinter::setFontSize(24, false);
    helper_loadConfigInformation();
    NewPrinter::printerInit(0);
    // A logo that fails ends the reprint in both directions, before an Outcome is consulted and
    // before any text is composed.
    const int32_t logo = NewPrinter::printerLogo(kLogo);
    if (logo != 0)
        return logo;
    print_MerchantName();
    const int type = prn.transactionType;
    // A recovery copy counts as a customer copy for the bill identifiers and the bank line. It is
    // not one for the closing host lines, which test for EReprint_Customer itself.
    const bool customer = mode == EReprint_Customer || mode == EReprint_Recovery;
    {
        // The flag switches the English font on for the left-to-right twin, so one body serves
        // both. The block closes before the footer, which therefore prints after this object is
        // gone.
        EnglishFont english(!rtl);
        title(prn, rtl);
        if (out.failed(NewPrinter::printerStart()))
            return out.fault;
        NewPrinter::printerInit(0);
        centred(rtl, printText(mode == EReprint_Merchant ? MSGP_ResidMojadadPazirande
                                                         : MSGP_ResidMojadadMoshtari));
        pair(rtl, printText(MSGP_ShomarePayaneh), trimmed(prn.tid));
        if (!rtl)
            pair(rtl, printText(MSGP_ShomareForoshgah), trimmed(prn.mid));
        if (out.failed(NewPrinter::printerStart()))
            return out.fault;
        NewPrinter::printerInit(0);
        if (customer && billKind(type)) {
            pair(rtl, displayText(MesDis_ShenaseGhabzTxt), field(prn.billID));
            pair(rtl, displayText(MesDis_ShenasePardakhtTxt), field(prn.paymentID));
        }
        // The charge code prints only on the recovery copy of an approved
        // voucher sale, whose customer never got it.
        if (rtl && mode == EReprint_Recovery && type == EMessageType_PrepaidCardSale &&
            prn.resCode == 0 && !voucherBlock(prn, out))
            return out.fault;
        // Comes before the card line, which prints the global cardno and not the row's own field.
        // Left out, that line would show whatever card was set before.
        helper_setCardno(field(prn.pan).c_str());
        if (!rtl)
            pair(rtl, printText(MSGP_ShomareKart), cardno);
        if (rtl || customer)
            helper_print_Bank(field(prn.pan).c_str());
        pair(rtl, printText(MSGP_ShomarePeigiri), field(prn.stan));
        pair(rtl, field(prn.date).c_str(), field(prn.time));
        if (!reversal(type))
            pair(rtl, printText(MSGP_ShomareErja), field(prn.refNumber));
        NewPrinter::printerStart();
        if (!outcome(prn, mode, rtl, out))
            return out.fault;
        if (mode == EReprint_Customer) {
            NewPrinter::printerInit(0);
            // The configuration is a named object, so it outlives the loop over the lines obtained
            // from it. The lines follow the current print language, not the rtl flag.
            const PurseConfig config(kCardHostRow);
            for (const std::string &line :
                 config.getRecepL2ForLanguage(GlobalDefinitions::curLangPrint))
                NewPrinter::uPrinterLn(DSTF_CENTER, "%s", line.c_str());
            if (out.failed(NewPrinter::printerStart()))
                return out.fault;
        }
    }
    return print_footer();
}

// The newest stored receipt of a type; false when there is none, or the
// store cannot be read.
bool newestReceipt(int transaction_type, printdatabase &row) {
    // row is written on success alone. An exception becomes the same false as an empty result, so
    // callers need no handler of their own.
    std::vector<printdatabase> rows;
    try {
        printdatabase store;
        if (!store.getLastReceipt(1, rows, false, transaction_type) || rows.empty())
            return false;
    } catch (const std::exception &e) {
        std::printf("\r\nreceipt store: %s", e.what());
        return false;
    }
    row = rows.front();
    return true;
}

int32_t lastTransaction(int mode, int transaction_type, bool rtl) {
    printdatabase row;
    if (!newestReceipt(transaction_type, row)) {
        std::printf("\r\nthe file does not exist !!!!!!!!!!! \n\r ");
        std::fflush(stdout);
        return kNotFound;
    }
    return reprint(row, mode, rtl);
}

// Nothing found for a search (or the store failed): a beep and the message.
void showNotFound(bool storeFailed) {
    lcdCls();
    sysBeef(6, 500);
    show_message(0, 2, 64, storeFailed ? EMessage_namovafagh : EMessage_dadevojudnadarad2);
}

// The search of find_print_withSTAN and find_print_withRRN: the number,
// the row, its customer copy and the offer of its merchant copy.
int search(bool byStan) {
    // The longer of the two numbers sets the buffers: 12 digits and a terminator make 13, and a
    // trace number of 6 fits with room to spare. The zeroed array offers an empty entry.
    const uint32_t digits = byStan ? 6 : 12;
    uint8_t number[13];
    std::memset(number, 0, sizeof number);
    helper::Tools tools;
    const int32_t entry =
        tools.helper_getString(byStan ? EMessage_STAN : EMessage_RRN, number, digits, true);
    if (entry != 0)
        return entry;
    char text[13];
    std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char *>(number));
    // An entry confirmed without digits ends here, so the store is not asked for an empty number.
    if (text[0] == '\0')
        return kCancelled;
    std::vector<printdatabase> rows;
    bool found = false;
    bool failed = false;
    try {
        printdatabase store;
        // The lookups differ by the number they match; getReceipt with two arguments searches by
        // reference number, while reports.cpp calls the overload that takes a date range.
        found = byStan ? store.getReceiptByStan(text, rows) : store.getReceipt(text, rows);
    } catch (const std::exception &e) {
        std::printf("\r\nreceipt store: %s", e.what());
        failed = true;
    }
    if (!found || rows.empty()) {
        showNotFound(failed);
        return kCancelled;
    }
    const bool rtl = GlobalDefinitions::RightToLeftPrint;
    reprint(rows.front(), EReprint_Customer, rtl);
    // Both copies come from the row already in memory, so the merchant copy needs no second
    // search. A return of 0 means that the merchant copy was asked for and sent, not that the
    // printer reported success.
    if (askMerchantCopy() != KEY_ENTER)
        return kCancelled;
    showPleaseWait();
    if (byStan)
        find_print_withSTAN_Merchant(rows.front());
    else
        find_print_withRRN_Merchant(rows.front());
    return 0;
}

// A sale, bill payment, top-up or voucher sale shares its title with its reversal, so the title
// alone does not tell them apart.
const char *listTitle(int type, bool rtl) {
    switch (type) {
    case EMessageType_Sale:
    case EMessageType_ReversalSale:
        return rtl ? print_texts::kListSale : displayText(MesDis_KharidTxt);
    case EMessageType_BillPayment:
    case EMessageType_ReversalBill:
        return rtl ? print_texts::kListBill : printText(MSGP_pardakhtghabz);
    case EMessageType_TopUp:
    case EMessageType_ReversalTopUp:
        return rtl ? print_texts::kListTopup : "charge Topup";
    case EMessageType_PrepaidCardSale:
    case EMessageType_ReversalPrepaid:
        return rtl ? print_texts::kListVoucher : "Prepaid Card Sale";
    default:
        return rtl ? print_texts::kListOther : "Buy";
    }
}

void listing(int number, bool rtl) {
    helper_loadConfigInformation();
    std::vector<printdatabase> rows;
    bool found = false;
    try {
        printdatabase store;
        // Asks for rows of all types with -1, up to the number given. A failure leaves found false
        // and is handled like an empty store.
        found = store.getLastReceipt(number, rows, true, -1);
    } catch (const std::exception &e) {
        std::printf("\r\nreceipt store: %s", e.what());
    }
    if (!found || rows.empty()) {
        std::printf(rtl ? "\r\n the file does not exist !!!!!!!!!!!"
                        : "\r\nthe file does not exist !!!!!!!!!!! \n\r ");
        std::fflush(stdout);
        return;
    }
    // Opened after the rows are known to exist, so an empty store does not touch the printer.
    // Locals are destroyed in reverse order, so the English font declared below ends before the
    // job does.
    Dfb::PrintJob job;
    NewPrinter::printerLogo(kLogo);
    EnglishFont english(!rtl);
    for (const printdatabase &prn : rows) {
        const int type = prn.transactionType;
        titleBand(listTitle(type, rtl));
        pair(rtl, printText(MSGP_ShomarePayaneh), trimmed(prn.tid));
        if (!rtl)
            pair(rtl, printText(MSGP_ShomareForoshgah), trimmed(prn.mid));
        if (billKind(type)) {
            pair(rtl, displayText(MesDis_ShenaseGhabzTxt), field(prn.billID));
            pair(rtl, displayText(MesDis_ShenasePardakhtTxt), field(prn.paymentID));
        }
        helper_setCardno(field(prn.pan).c_str());
        if (rtl)
            helper_print_Bank(field(prn.pan).c_str());
        else
            pair(rtl, printText(MSGP_ShomareKart), cardno);
        pair(rtl, printText(MSGP_ShomarePeigiri), field(prn.stan));
        pair(rtl, field(prn.date).c_str(), field(prn.time));
        pair(rtl, printText(MSGP_ShomareErja), field(prn.refNumber));
        // Hands over the identifying lines first, because the warning or the amount band that
        // follows is composed as a separate block.
        NewPrinter::printerStart();
        const std::string amount = amountText(field(prn.amount));
        // A top-up with a second code shows the warning in place of the amount. The continue skips
        // the amount and the shared rule below, which is why the right-to-left branch prints its
        // own dashes and feed.
        if (type == EMessageType_TopUp && prn.isgResCode != 0) {
            const std::string warning = rowAndCode(MSGP_CodeSharjaani, prn.isgResCode);
            if (rtl) {
                NewPrinter::printerInit(1);
                NewPrinter::printerTXT(DSTF_CENTER, "%s", warning.c_str());
                NewPrinter::printerGap(6);
                endBlock();
                NewPrinter::printerGap(20);
                NewPrinter::printerTXT(DSTF_LEFT, "%s", fittingDashes(2).c_str());
                NewPrinter::printerGap(60);
                NewPrinter::printerStart();
            } else {
                inverseLine(warning);
            }
            continue;
        }
        if (rtl) {
            // The amount band is built on a page begun with printerInit(1); left to right a result
            // line goes above it. The plain page begun after it takes the dashed rule that parts
            // this entry from the next.
            NewPrinter::printerInit(1);
            helper_compute_space(kBandSuccess, amount.c_str(), 1);
        } else {
            inverseLine(rowAndCode(MSGP_AmaliatMovafagh, prn.resCode));
            helper_compute_space(kBandSuccess, amount.c_str(), 0);
        }
        NewPrinter::printerInit(0);
        NewPrinter::printerGap(10);
        if (rtl)
            NewPrinter::printerTXT(DSTF_LEFT, "%s", fittingDashes(2).c_str());
        else
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s", fittingDashes(2).c_str());
        NewPrinter::printerGap(10);
        NewPrinter::printerStart();
    }
    // The feed before the tear on a cleared page: a hand-off leaves the
    // page as it was, and the last entry's rule would print twice.
    NewPrinter::printerInit(0);
    NewPrinter::printerGap(50);
    endBlock();
}

// The bill-payment merchant copy of the request record.
int32_t billMerchantCopy(_ISO8583Packet_ *p, bool rtl) {
    // A null record and a merchant copy that was turned down both return -1 with nothing printed.
    // Otherwise the result is that of the body's hand-off, and 0 means it went through.
    if (p == nullptr)
        return -1;
    helper_loadConfigInformation();
    if (askMerchantCopy() != KEY_ENTER)
        return -1;
    showPleaseWait();
    int32_t result = 0;
    {
        Dfb::PrintJob job;
        NewPrinter::printerLogo(kLogo);
        print_MerchantName();
        {
            EnglishFont english(!rtl);
            const char type = billTypeOf(field(p->additional1));
            titleBand(rtl ? billTitle(type, "").c_str() : billTitleEnglish(type));
            centred(rtl, displayText(MesDis_ResidPazirande));
            // Terminal, merchant, card, date and time come from shared globals and not from p.
            // This function does not set cardno or take the date from the record, so the copy must
            // be made while those still belong to this payment.
            pair(rtl, printText(MSGP_ShomarePayaneh), terminalID_inv);
            pair(rtl, printText(MSGP_ShomareForoshgah), merchantID_inv);
            pair(rtl, printText(MSGP_ShomareKart), cardno);
            pair(rtl, printText(MSGP_ShomarePeigiri), field(p->stan));
            pair(rtl, currentdate, currenttime);
            pair(rtl, printText(MSGP_ShomareErja), field(p->refNumber));
            inverseLine(rowAndCode(MSGP_AmaliatMovafagh, p->response_code), rtl);
            helper_compute_space(kBandSuccess, amountText(field(p->amount)).c_str(), 0);
            centred(rtl, printText(MSGP_Emza));
            // Kept before the footer is printed, so a fault in the footer does not alter the
            // result.
            result = NewPrinter::printerStart();
        }
        print_footer();
        NewPrinter::printerInit(0);
    }
    return result;
}

} // namespace

// ---- one stored receipt ----

int32_t print_transaction(printdatabase prn, int mode) {
    // The direction is read at the moment of the call. Code that needs a fixed one calls a twin
    // directly.
    return GlobalDefinitions::RightToLeftPrint ? print_transactionRightToLeft(prn, mode)
                                               : print_transactionLeftToRight(prn, mode);
}

int32_t print_transactionRightToLeft(printdatabase prn, int mode) {
    return reprint(prn, mode, true);
}

int32_t print_transactionLeftToRight(printdatabase prn, int mode) {
    return reprint(prn, mode, false);
}

// ---- the newest stored receipt ----

int32_t print_last_transaction(int mode, int transaction_type) {
    return GlobalDefinitions::RightToLeftPrint
               ? print_last_transactionRightToLeft(mode, transaction_type)
               : print_last_transactionLeftToRight(mode, transaction_type);
}

int32_t print_last_transactionRightToLeft(int mode, int transaction_type) {
    return lastTransaction(mode, transaction_type, true);
}

int32_t print_last_transactionLeftToRight(int mode, int transaction_type) {
    return lastTransaction(mode, transaction_type, false);
}

// ---- searches ----

int find_print_withSTAN() {
    return search(true);
}

int find_print_withRRN() {
    return search(false);
}

// Goes through print_transaction, so the merchant copy follows the direction in force now, as
// search does for the customer copy.
void find_print_withSTAN_Merchant(printdatabase prn) {
    print_transaction(prn, EReprint_Merchant);
}

void find_print_withRRN_Merchant(printdatabase prn) {
    print_transaction(prn, EReprint_Merchant);
}

// ---- the listing ----

void print_last_transactions(int number) {
    if (GlobalDefinitions::RightToLeftPrint)
        print_last_transactionsRightToLeft(number);
    else
        print_last_transactionsLeftToRight(number);
}

void print_last_transactionsRightToLeft(int number) {
    listing(number, true);
}

void print_last_transactionsLeftToRight(int number) {
    listing(number, false);
}

// ---- the merchant copy of a bill payment ----

int32_t print_Receipt_saleSecondBill(_ISO8583Packet_ *p) {
    // Persian and right to left for this copy; the language and direction
    // of the moment come back on every way out.
    struct Restore {
        // The members copy the globals when restore is constructed, which has to happen before the
        // language is switched below. The destructor runs after the return value is computed, so
        // the copy is printed in full before the old settings come back, also when an exception
        // passes through to a handler.
        DefinedLanguagePrint language = GlobalDefinitions::curLangPrint;
        bool rightToLeft = GlobalDefinitions::RightToLeftPrint;
        ~Restore() {
            GlobalDefinitions::curLangPrint = language;
            GlobalDefinitions::RightToLeftPrint = rightToLeft;
        }
    } restore;
    Display_SetPrintLanguage(LangPrnt_Persian);
    // Calls the right-to-left twin by name, so the layout does not depend on the direction flag.
    return print_Receipt_saleSecondBillRightToLeft(p);
}

int32_t print_Receipt_saleSecondBillRightToLeft(_ISO8583Packet_ *p) {
    return billMerchantCopy(p, true);
}

// Leaves the print language as it is: unlike print_Receipt_saleSecondBill, this twin neither
// switches nor restores it, so the caller must have chosen one that suits left-to-right text.
int32_t print_Receipt_saleSecondBillLeftToRight(_ISO8583Packet_ *p) {
    return billMerchantCopy(p, false);
}
