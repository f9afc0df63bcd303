// The bodies of the customer receipts, between the merchant block and the
// footer: a right-to-left and a left-to-right twin per kind of transaction.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iso8583.h"
#include "print_texts.h"
#include "private/receipt_lines.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "receipts.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

// The config row of the card host; the balance receipts read the inquiry fee they print from it.
constexpr unsigned kCardHostRow = 2;
// The band of a successful amount.
constexpr unsigned kBandSuccess = 118;
constexpr unsigned kBandDiscounted = 210;

// The mobile operator of a voucher sale or top-up: the units digit of the
// product number (1 MCI, 2 Irancell, 5 Rightel).
int operatorOf(const _ISO8583Packet_ *p) {
    // Product 12 gives 2, 21 gives 1 and 105 gives 5. The remainder takes the sign of the number,
    // so -12 gives -2 and abs makes it 2. Taking the remainder first also keeps abs away from the
    // most negative integer, which has no positive counterpart.
    return std::abs(p->message_subtype % 10);
}

// A label/value line in the twin's direction.
void pair(bool rtl, const char *label, const std::string &value) {
    if (rtl)
        pairRtl(label, value.c_str());
    else
        pairLtr(label, value.c_str());
}

// Issuer line, trace number, date and time, and (when `reference`) the
// reference number: the lines every card receipt shares.
void transactionLines(const _ISO8583Packet_ *p, bool rtl, bool reference) {
    // The track data goes to helper_print_Bank, which prints the masked cardno in its place. No
    // issuer line appears when the bank is not recognised, and the trace number then follows
    // directly.
    helper_print_Bank(field(p->tr2).c_str());
    pair(rtl, printText(MSGP_ShomarePeigiri), field(p->stan));
    // The date takes the label's place and the time the value's, which puts both on one line.
    pair(rtl, currentdate, currenttime);
    if (reference)
        pair(rtl, printText(MSGP_ShomareErja), field(p->refNumber));
}

// From the issuer line to the amount, as the purchase and the toll payment
// print it: the amount band, or for a discounted purchase (the host sent an
// operator message) the amount before the discount, the discounted amount
// and the message. The result of the last hand-off, or the first fault.
int saleTail(const _ISO8583Packet_ *p, bool rtl) {
    transactionLines(p, rtl, true);
    // What was drawn so far is handed over before the background changes, so the terminal and
    // transaction lines stay black on white. A fault here ends the receipt before any amount is
    // drawn.
    int32_t r = NewPrinter::printerStart();
    if (r != 0)
        return r;
    NewPrinter::printerInit(1);
    // Size 26 is for the right-to-left amount block. The left-to-right callers hold an
    // EnglishFont, so their font is left alone here and again at the end.
    if (rtl)
        NewPrinter::setFontSize(26, false);
    const std::string amount = amountText(field(p->amount));
    // The operator message alone decides the layout. Without one, amount is printed as the
    // successful amount. With one, additional1 is the sum before the discount and amount the sum
    // after it: additional1 of 100000 and amount of 90000 print the 100000 line first, then the
    // discounted band with 90000, then the message.
    const std::string message = field(p->addMessage);
    if (message.empty()) {
        r = helper_compute_space(kBandSuccess, amount.c_str(), 1);
        if (r != 0)
            return r;
    } else {
        pair(rtl, printText(MSGP_MablaghEsmi), amountWithRial(field(p->additional1)));
        helper_compute_space(kBandDiscounted, amount.c_str(), 1);
        NewPrinter::printerWordWrap(message.c_str());
    }
    // The result is taken before the background and font go back to normal, so the restoring calls
    // cannot hide a failed hand-off.
    r = NewPrinter::printerStart();
    NewPrinter::printerInit(0);
    if (rtl)
        NewPrinter::setFontSize(24, false);
    return r;
}

// The amount band of a bill payment or top-up in the right-to-left twins:
// what was drawn is handed, then the band white on black in size 26.
int amountBlockRtl(const _ISO8583Packet_ *p) {
    const int32_t r = NewPrinter::printerStart();
    if (r != 0)
        return r;
    NewPrinter::printerInit(1);
    NewPrinter::setFontSize(26, false);
    // The band's result is held while the background and size 24 are restored, so the lines that
    // follow, such as the footer, start from normal drawing even when the band failed.
    const int band = helper_compute_space(kBandSuccess, amountText(field(p->amount)).c_str(), 1);
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(24, false);
    return band;
}

// The left-to-right twins end with "Successful Operation: NN" white on black
// and the amount band drawn normally; the band's result, or the line's.
int successAndAmountLtr(const _ISO8583Packet_ *p, bool bandResult) {
    // Both the line and the band are attempted whatever the first one returns; bandResult merely
    // chooses which result is reported. Bill payment and top-up report the band, the voucher sale
    // reports the line.
    const int32_t line = inverseLine(rowAndCode(MSGP_AmaliatMovafagh, p->response_code));
    const int band =
        helper_compute_space(kBandSuccess, amountText(field(p->amount)).c_str(), 0);
    return bandResult ? band : line;
}

// The three lines of a toll payment: toll name, plate number, system name.
void tollLines(const _ISO8583Packet_ *p, bool rtl) {
    // The values are held as strings in the array because field returns them by value; they must
    // outlive the c_str pointers used in the loop.
    const struct {
        int label;
        std::string value;
    } lines[] = {{MesDis_NameAvareziTxt, field(p->additional1)},
                 {MesDis_ShomarePelakTxt, field(p->additional2)},
                 {MesDis_NameSamaneTxt, field(p->additional3)}};
    for (const auto &l : lines) {
        if (rtl) {
            // uPrinter leaves the line open and uPrinterLn ends it, so the label at the right edge
            // and the value at the left share one line.
            NewPrinter::uPrinter(DSTF_RIGHT, "%s", displayText(l.label));
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s", l.value.c_str());
        } else {
            pairLtr(displayText(l.label), l.value.c_str());
        }
    }
}

const char *voucherTitle(int op) {
    // A units digit other than 1, 2 or 5 still gets a title: product 23 gives 3 and prints the
    // general voucher title.
    switch (op) {
    case 1:
        return print_texts::kTitleVoucherMci;
    case 2:
        return print_texts::kTitleVoucherIrancell;
    case 5:
        return print_texts::kTitleVoucherRightel;
    default:
        return print_texts::kTitleVoucherCustomer;
    }
}

const char *voucherTitleEnglish(int op) {
    // Uses the same digits as voucherTitle; an operator added to one switch needs a case in the
    // other, or its title depends on the print language.
    switch (op) {
    case 1:
        return "HamrahAval-Customer Receipt";
    case 2:
        return "Irancell-Customer Receipt";
    case 5:
        return "Rightell-Customer Receipt";
    default:
        return "CardSale-Customer Receipt";
    }
}

} // namespace

// ---- purchase ----

int print_Receipt_sale(_ISO8583Packet_ *p) {
    // The identity is loaded here and not in the twins, so a twin called directly prints whatever
    // terminal and merchant ids were loaded last.
    helper_loadConfigInformation();
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_saleRightToLeft(p)
                                               : print_Receipt_saleLeftToRight(p);
}

int print_Receipt_saleRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    // A failed title stops the receipt at once, before any card or amount line is drawn.
    const int32_t r = titleBand(print_texts::kTitleSaleCustomer);
    if (r != 0)
        return r;
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    return saleTail(p, true);
}

int print_Receipt_saleLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    // Declared after job and therefore destroyed before it, so the font object is gone before the
    // printout closes. Keep this order in the other left-to-right twins too.
    EnglishFont english;
    titleBand("sale-Customer's receipt");
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    // The left-to-right purchase prints the merchant id as well as the terminal id; its
    // right-to-left twin prints the terminal id alone.
    pairLtr(printText(MSGP_ShomareForoshgah), merchantID_inv);
    return saleTail(p, false);
}

// ---- toll payment ----

int print_Receipt_payETC(_ISO8583Packet_ *p) {
    // As for the purchase, the identity is loaded here once for whichever twin runs.
    helper_loadConfigInformation();
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_payETCRightToLeft(p)
                                               : print_Receipt_payETCLeftToRight(p);
}

int print_Receipt_payETCRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    const int32_t r = titleBand(print_texts::kTitleToll);
    if (r != 0)
        return r;
    NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    pairRtl(printText(MSGP_ShomareForoshgah), merchantID_inv);
    // The toll details go between the identity lines and the shared tail, so they are drawn before
    // the issuer line and the amount.
    tollLines(p, true);
    return saleTail(p, true);
}

int print_Receipt_payETCLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    EnglishFont english;
    titleBand("ETC pay");
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    pairLtr(printText(MSGP_ShomareForoshgah), merchantID_inv);
    tollLines(p, false);
    return saleTail(p, false);
}

// ---- balance inquiry ----

int print_receipt_balanceInquiry(_ISO8583Packet_ *p) {
    // Neither this function nor its twins reload the identity; they print terminalID_inv as it
    // stands, so it must have been loaded before the call.
    return GlobalDefinitions::RightToLeftPrint ? print_receipt_balanceInquiryRightToLeft(p)
                                               : print_receipt_balanceInquiryLeftToRight(p);
}

int print_receipt_balanceInquiryRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    const PurseConfig config(kCardHostRow);
    // The hand-offs of this receipt are not checked: a printer fault shows
    // at the footer.
    titleBandCp1256(printText(MSGP_MojudiHesab));
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    transactionLines(p, true, true);
    // Hands over the normal lines so that the white-on-black background covers the balance line
    // and nothing above it.
    NewPrinter::printerStart();
    NewPrinter::printerInit(1);
    NewPrinter::setFontSize(26, false);
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", print_texts::kBalanceWord);
    // uPrinterLn has already moved to the next line; going back up lets the amount land on the
    // same line as its label, at the opposite edge.
    NewPrinter::printerGoUp();
    // The balance comes from additional1, not from the amount field that the payment receipts use.
    NewPrinter::printerTXT(DSTF_LEFT, "%s", amountWithRial(field(p->additional1)).c_str());
    NewPrinter::printerStart();
    // Back to normal background and size 24 before the fee, which stands below the balance band as
    // an ordinary line.
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(24, false);
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s %u %s", print_texts::kBalanceFeeHead,
                           config.balanceInqueryFee, print_texts::kRialWord);
    endBlock();
    return 0;
}

int print_receipt_balanceInquiryLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    const PurseConfig config(kCardHostRow);
    EnglishFont english;
    titleBand(printText(MSGP_MojudiHesab));
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    transactionLines(p, false, true);
    // The code is padded to two digits, so response code 0 prints as 00. snprintf cuts a longer
    // text at 159 characters and still ends it with a NUL.
    char code[160];
    std::snprintf(code, sizeof code, "%s  %02d", printText(MSGP_AmaliatMovafagh),
                  p->response_code);
    inverseLine(code);
    pairLtr(displayText(MesDis_MojudiTxt), amountWithRial(field(p->additional1)).c_str());
    char fee[64];
    // The fixed words take 27 characters and a 32-bit fee at most 10 digits, so the line fits in
    // the 64 bytes with room to spare.
    std::snprintf(fee, sizeof fee, "Balance Inquiry Fee Is %u IRR", config.balanceInqueryFee);
    englishFitting(DSTF_LEFT, fee);
    // This twin does report its last hand-off, where the right-to-left one returns 0 once it has a
    // record.
    return endBlock();
}

// ---- bill payment (and special payment) ----

int print_receipt_billPayment(_ISO8583Packet_ *p) {
    return GlobalDefinitions::RightToLeftPrint ? print_receipt_billPaymentRightToLeft(p)
                                               : print_receipt_billPaymentLeftToRight(p);
}

int print_receipt_billPaymentRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    // additional1 holds the bill id. It is printed further down and also determines the bill type,
    // which selects the title.
    const std::string bill = field(p->additional1);
    const std::string title = billTitle(billTypeOf(bill), print_texts::kSuffixCustomer);
    // A bill type without a title leaves the band black and empty.
    NewPrinter::printerInit(1);
    if (!title.empty())
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", title.c_str());
    // The gap adds height to the band below its title, and gives it some height when there is no
    // title.
    NewPrinter::printerGap(5);
    const int32_t r = endBlock();
    if (r != 0)
        return r;
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    pairRtl(displayText(MesDis_ShenaseGhabzTxt), bill.c_str());
    pairRtl(displayText(MesDis_ShenasePardakhtTxt), field(p->additional2).c_str());
    transactionLines(p, true, true);
    // The lines drawn above are handed over inside amountBlockRtl, which returns early if that
    // fails, so no check is needed here.
    return amountBlockRtl(p);
}

int print_receipt_billPaymentLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    EnglishFont english;
    const std::string bill = field(p->additional1);
    // The title depends on the bill id, so the id is read before anything is drawn. A failed title
    // ends the receipt here.
    const int32_t r = titleBand(billTitleEnglish(billTypeOf(bill)));
    if (r != 0)
        return r;
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    pairLtr(printText(MSGP_ShomareForoshgah), merchantID_inv);
    pairLtr(displayText(MesDis_ShenaseGhabzTxt), bill.c_str());
    pairLtr(displayText(MesDis_ShenasePardakhtTxt), field(p->additional2).c_str());
    transactionLines(p, false, true);
    // true makes the amount band's result the result of the receipt.
    return successAndAmountLtr(p, true);
}

// ---- prepaid voucher sale ----

int print_receipt_prepaidCardSale(_ISO8583Packet_ *p) {
    return GlobalDefinitions::RightToLeftPrint ? print_receipt_prepaidCardSaleRightToLeft(p)
                                               : print_receipt_prepaidCardSaleLeftToRight(p);
}

int print_receipt_prepaidCardSaleRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    // The operator digit is used twice: for the title, and for the dialling line under the voucher
    // code.
    const int op = operatorOf(p);
    titleBand(voucherTitle(op));
    pairRtl(print_texts::shomare_paiane_txt, terminalID_inv);
    // The voucher code prints here, on the customer receipt, and nowhere
    // else: no screen, no console line, no merchant copy.
    const std::string code = field(p->additional2);
    if (!code.empty())
        pairRtlUtf8Value(print_texts::pinsharg_txt, code.c_str());
    // The code and the serial are each left out, label included, when the record has none.
    const std::string serial = field(p->additional1);
    if (!serial.empty())
        pairRtl(print_texts::serialsharg_txt, serial.c_str());
    // The lines in size 24 are handed over before the dialling line switches to size 30. Its
    // groups stand in the opposite order to the left-to-right twin, with *140* or *141* last,
    // because printed lines have a right-to-left base direction. Other operators get no dialling
    // line.
    endBlock();
    NewPrinter::setFontSize(30, false);
    if (op == 1)
        NewPrinter::uPrinterLn(DSTF_CENTER, "#%s#*140*", print_texts::kPinWord);
    else if (op == 2 || op == 5)
        NewPrinter::uPrinterLn(DSTF_CENTER, "#%s*141*", print_texts::kPinWord);
    endBlock();
    NewPrinter::setFontSize(24, false);
    transactionLines(p, true, true);
    endBlock();
    // The successful-amount band is drawn by hand here instead of through helper_compute_space:
    // label at the right, back up one line, amount at the left.
    NewPrinter::printerInit(1);
    NewPrinter::setFontSize(26, false);
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", print_texts::kBandSuccessLabel);
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_LEFT, "%s", amountWithRial(field(p->amount)).c_str());
    // The earlier hand-offs are not looked at, so this last one alone decides the result. It is
    // kept while the font returns to size 24.
    const int32_t r = endBlock();
    NewPrinter::setFontSize(24, false);
    return r;
}

int print_receipt_prepaidCardSaleLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    EnglishFont english;
    const int op = operatorOf(p);
    titleBand(voucherTitleEnglish(op));
    pairLtr("Tid", terminalID_inv);
    const std::string code = field(p->additional2);
    if (!code.empty())
        pairLtr("Pin", code.c_str());
    const std::string serial = field(p->additional1);
    if (!serial.empty())
        pairLtr("Serial", serial.c_str());
    endBlock();
    if (op == 1) {
        // The pin in these lines is literal text showing the customer where to key in the code;
        // the real voucher code was printed above. The first call leaves the line open and the
        // second completes it.
        NewPrinter::uPrinter(DSTF_LEFT, "%s", "*140*       ");
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", "#pin#");
    } else if (op == 2 || op == 5) {
        NewPrinter::uPrinter(DSTF_LEFT, "%s", "*141*        ");
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", "#pin");
    }
    endBlock();
    transactionLines(p, false, true);
    // false reports the result of the success line; the amount band is printed all the same.
    return successAndAmountLtr(p, false);
}

// ---- mobile top-up ----

int print_Receipt_topup(_ISO8583Packet_ *p) {
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_topupRightToLeft(p)
                                               : print_Receipt_topupLeftToRight(p);
}

int print_Receipt_topupRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    int32_t r = 0;
    // Products ending in 1, 2 or 5 have a title of their own. The rest share the general one,
    // which comes from the message table and so goes through the Cp1256 variant of the title band.
    switch (operatorOf(p)) {
    case 1:
        r = titleBand(print_texts::kTitleTopupMci);
        break;
    case 2:
        r = titleBand(print_texts::kTitleTopupIrancell);
        break;
    case 5:
        r = titleBand(print_texts::kTitleTopupRightel);
        break;
    default:
        r = titleBandCp1256(printText(MSGP_Sharjaani));
        break;
    }
    if (r != 0)
        return r;
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    // A top-up without a reference number drops that line here, while the left-to-right twin
    // prints the label in any case.
    transactionLines(p, true, !field(p->refNumber).empty());
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", print_texts::kMobileWord);
    NewPrinter::printerGoUp();
    // The record holds the mobile number without its leading zero: 9120000000 prints as
    // 09120000000.
    NewPrinter::printerTXT(DSTF_LEFT, "0%s", field(p->additional1).c_str());
    return amountBlockRtl(p);
}

int print_Receipt_topupLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    EnglishFont english;
    const int32_t r = titleBand(printText(MSGP_Sharjaani));
    if (r != 0)
        return r;
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    pairLtr(printText(MSGP_ShomareForoshgah), merchantID_inv);
    transactionLines(p, false, true);
    // The leading zero is put back here too. The temporary string lives until the call ends, so
    // its c_str pointer stays valid while the line is drawn.
    pairLtr("phoneNO", ("0" + field(p->additional1)).c_str());
    return successAndAmountLtr(p, true);
}

// ---- reversals ----

int print_receipt_reversal(_ISO8583Packet_ *p) {
    return GlobalDefinitions::RightToLeftPrint ? print_receipt_reversalRightToLeft(p)
                                               : print_receipt_reversalLeftToRight(p);
}

namespace {

// The refund notice of a reversal: rows 37 to 42, centred.
void refundNotice(bool rtl) {
    // Walks the rows by number, so the six messages must stay consecutive in the table; a row
    // inserted between them would be printed as part of the notice.
    for (int row = MSGP_MessageMostarad1; row <= MSGP_MessageMostarad6; ++row) {
        if (rtl)
            NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(row));
        else
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(row));
    }
}

} // namespace

int print_receipt_reversalRightToLeft(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    // The title names the operation being reversed. A reversed purchase has no case of its own and
    // takes the default.
    switch (p->message_type) {
    case EMessageType_ReversalBill:
        titleBandCp1256(printText(MSGP_pardakhtghabz));
        break;
    case EMessageType_ReversalTopUp:
        titleBandCp1256(printText(MSGP_Sharjaani));
        break;
    case EMessageType_ReversalPrepaid:
        titleBand(print_texts::kTitleBuyCharge);
        break;
    default:
        titleBandCp1256(displayText(MesDis_KharidTxt));
        break;
    }
    NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
    // These lines are written out instead of calling transactionLines because the trace number and
    // the reference are each skipped when empty, which that helper does not do for the trace
    // number.
    helper_print_Bank(field(p->tr2).c_str());
    const std::string stan = field(p->stan);
    if (!stan.empty())
        pairRtl(printText(MSGP_ShomarePeigiri), stan.c_str());
    pairRtl(currentdate, currenttime);
    const std::string reference = field(p->refNumber);
    if (!reference.empty())
        pairRtl(printText(MSGP_ShomareErja), reference.c_str());
    NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_NaMovafagh));
    refundNotice(true);
    // The title's result is not kept, so the receipt reports this final hand-off, which covers the
    // refund notice.
    return endBlock();
}

int print_receipt_reversalLeftToRight(_ISO8583Packet_ *p) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    EnglishFont english;
    switch (p->message_type) {
    case EMessageType_ReversalBill:
        titleBand(printText(MSGP_pardakhtghabz));
        break;
    case EMessageType_ReversalTopUp:
        titleBand(printText(MSGP_Sharjaani));
        break;
    case EMessageType_ReversalPrepaid:
        titleBand("Buy Charge");
        break;
    default:
        titleBand(displayText(MesDis_KharidTxt));
        break;
    }
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
    pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
    // Unlike the right-to-left twin, this prints the trace and reference labels even when their
    // values are empty.
    transactionLines(p, false, true);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_NaMovafagh));
    NewPrinter::printerGap(10);
    refundNotice(false);
    // Kept in a variable so that the same value goes to the console and back to the caller.
    const int32_t r = endBlock();
    std::printf("begin printing: prnStart return value is %d \n\r ", r);
    std::fflush(stdout);
    return r;
}
