// What is printed around the customer receipt: the receipt of a declined
// request with its response-code band, the merchant copies (declined and
// approved), the paper-out recovery prompt, and the storing of a finished
// transaction.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "iso8583.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "printdatabase.h"
#include "private/receipt_lines.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "receipts.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

constexpr unsigned kCardHostRow = 2;
constexpr unsigned kBandSuccess = 118;
constexpr int kKeySliceMs = 100;

// The catalogue row of a declined response code.
int bandRow(unsigned char rc) {
    // Several codes share one general text, and the band prints the number after it so they can
    // still be told apart. Code 92 is not listed, so it gets MSGP_ErrorCode here although
    // merchantCopyOf raises the alarm for it.
    switch (rc) {
    case 1:
    case 19:
    case 34:
    case 40:
    case 43:
    case 63:
    case 90:
        return MSGP_UnsuccessfulOperation;
    case 3:
    case 5:
    case 12:
    case 14:
    case 23:
    case 30:
    case 31:
    case 38:
    case 57:
    case 58:
    case 61:
    case 62:
    case 65:
    case 75:
        return MSGP_InvalidTransaction;
    case 15:
    case 33:
    case 39:
    case 41:
    case 42:
    case 44:
    case 52:
    case 53:
    case 54:
    case 56:
        return MSGP_InvalidCard;
    case 48:
        return MSGP_BillAlreadyPaid;
    case 51:
        return MSGP_InsufficentBalance;
    case 55:
        return MSGP_InvalidPIN;
    case 94:
        return MSGP_Tekrari;
    default:
        return MSGP_ErrorCode;
    }
}

// The merchant copy of a declined request: printed at once after an alarm,
// offered, or none.
enum class MerchantCopy { None, Alarm, Offered };

MerchantCopy merchantCopyOf(unsigned char rc) {
    // Band text and merchant copy do not follow each other: 51 has its own text but no merchant
    // copy, 63 shares the general unsuccessful text and sounds the alarm, 48 has its own text and
    // an offered copy.
    switch (rc) {
    case 34:
    case 43:
    case 63:
    case 92:
        return MerchantCopy::Alarm;
    case 48:
        return MerchantCopy::Offered;
    default:
        return MerchantCopy::None;
    }
}

// A label/value line in the twin's direction.
void pair(bool rtl, const char *label, const std::string &value) {
    if (rtl)
        pairRtl(label, value.c_str());
    else
        pairLtr(label, value.c_str());
}

// The blinking alarm before a merchant copy that is printed unasked: at most
// 15 s, Enter ends it.
void alarm() {
    lcdCls();
    show_message(0, 2, 64, EMessage_residedovomnamovafagh);
    lcdFlip();
    beep(1200, 3);
    // Drops keys pressed before the message appeared, so that an old Enter does not end the alarm
    // at once.
    kbFlush();
    // Each round is two waits of at most 500 ms, 15 rounds making the 15 s. Either Enter leaves
    // the loop, and lcdLight(1) then runs on both ways out.
    for (int i = 0; i < 15; ++i) {
        lcdLight(3);
        if (kbGetKeyMs(500) == KEY_ENTER)
            break;
        lcdLight(2);
        if (kbGetKeyMs(500) == KEY_ENTER)
            break;
    }
    lcdLight(1);
}

// Called for the right-to-left twin only. Balance inquiry has no case because declinedCustomer
// prints that title from the catalogue itself; a type without a case takes the sale title.
const char *declinedTitle(int type) {
    switch (type) {
    case EMessageType_BillPayment:
        return print_texts::kTitleBillCustomerDeclined;
    case EMessageType_TopUp:
        return print_texts::kTitleTopupCustomerDeclined;
    case EMessageType_PrepaidCardSale:
        return print_texts::kTitleVoucherCustomer;
    default:
        return print_texts::kTitleSaleCustomer;
    }
}

const char *declinedTitleEnglish(int type) {
    switch (type) {
    case EMessageType_BillPayment:
        return printText(MSGP_pardakhtghabz);
    case EMessageType_TopUp:
        return printText(MSGP_Sharjaani);
    case EMessageType_BalanceInquiry:
        return printText(MSGP_MojudiHesab);
    case EMessageType_PrepaidCardSale:
        return printText(MSGP_BuyCharge);
    default:
        return displayText(MesDis_KharidTxt);
    }
}

// The customer receipt of a declined request in one printout; the result of
// its title block's hand-off in `titleResult`. 0, or the logo's or the
// footer's failure.
int declinedCustomer(_ISO8583Packet_ *p, bool rtl, int32_t &titleResult) {
    // Holds the print lock until the function returns, so no other thread's lines mix with this
    // receipt. Jobs opened further down, as in the response-code band, only deepen the nesting.
    Dfb::PrintJob job;
    NewPrinter::printerInit(0);
    // A failure here, such as no paper or a missing image, ends the receipt before any text is
    // drawn. declinedMerchant and approvedMerchant drop this result and go on.
    const int32_t logo = NewPrinter::printerLogo(kLogo);
    if (logo != 0)
        return logo;
    print_MerchantName();
    fillReceiptState(p);
    {
        // The English twin draws everything after the merchant block in the
        // English font and gives it back before the footer.
        EnglishFont english(!rtl);
        // The merchant block has to be handed off first: printerInit(1) clears the whole page to
        // black and would wipe rows not yet printed.
        NewPrinter::printerStart();
        NewPrinter::printerInit(1);
        // The catalogue title is Windows-1256 and goes through printerTXT; the titles of
        // declinedTitle go through the UTF-8 operation. Swapping the two calls would garble the
        // text.
        if (rtl && p->message_type == EMessageType_BalanceInquiry)
            NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_MojudiHesab));
        else
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s",
                                   rtl ? declinedTitle(p->message_type)
                                       : declinedTitleEnglish(p->message_type));
        // Kept apart from the return value: a failed title block does not stop the receipt, and
        // declinedReceipt reports it only when an offered merchant copy is neither accepted nor
        // cancelled.
        titleResult = endBlock();
        if (!rtl)
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_ResidMoshtari));
        pair(rtl, printText(MSGP_ShomarePayaneh), terminalID_inv);
        pair(rtl, printText(MSGP_ShomareForoshgah), merchantID_inv);
        if (p->message_type == EMessageType_BillPayment) {
            pair(rtl, displayText(MesDis_ShenaseGhabzTxt), field(p->additional1));
            pair(rtl, displayText(MesDis_ShenasePardakhtTxt), field(p->additional2));
        }
        if (!rtl) {
            std::printf(" batch number is %s", field(p->batch).c_str());
            std::fflush(stdout);
        }
        helper_print_Bank(field(p->tr2).c_str());
        pair(rtl, printText(MSGP_ShomarePeigiri), field(p->stan));
        pair(rtl, currentdate, currenttime);
        const std::string reference = field(p->refNumber);
        if (!reference.empty())
            pair(rtl, printText(MSGP_ShomareErja), reference);
        // The band function hands off the lines drawn so far by itself, so this branch needs no
        // printerStart. Its result is dropped here, whereas the right-to-left merchant copy
        // returns it.
        if (p->response_code != 0) {
            print_receipt_unsuccessRescode(p->response_code);
        } else {
            // Approved by the switch, refused by the top-up operator: its
            // own code instead of the band.
            NewPrinter::printerStart();
            NewPrinter::printerInit(1);
            const std::string warning = rowAndCode(MSGP_CodeSharjaani, p->response_code_isg);
            if (rtl)
                NewPrinter::printerTXT(DSTF_CENTER, "%s", warning.c_str());
            else
                NewPrinter::uPrinterLn(DSTF_CENTER, "%s", warning.c_str());
            NewPrinter::printerStart();
        }
        NewPrinter::printerInit(0);
        if (rtl) {
            const PurseConfig config(kCardHostRow);
            for (const std::string &line :
                 config.getRecepL2ForLanguage(GlobalDefinitions::curLangPrint))
                NewPrinter::uPrinterLn(DSTF_CENTER, "%s", line.c_str());
            endBlock();
        }
    }
    const int footer = print_footer();
    return footer;
}

int declinedReceipt(_ISO8583Packet_ *p, bool rtl) {
    if (p == nullptr)
        return kBodyFailed;
    int32_t titleResult = 0;
    // A logo or footer failure skips the merchant copy even for the alarm codes. Failures of the
    // title or the band do not show in r.
    const int r = declinedCustomer(p, rtl, titleResult);
    if (r != 0)
        return r;
    // The merchant copy is a printout of its own, after the customer's.
    switch (merchantCopyOf(p->response_code)) {
    case MerchantCopy::Alarm:
        // Runs after declinedCustomer has returned and closed its job, so the alarm's wait of up
        // to 15 s does not hold this receipt's print lock. The copy picks its direction from
        // GlobalDefinitions::RightToLeftPrint, not from rtl.
        return print_Receipt_unsuccessfulMerchant(p, true);
    case MerchantCopy::Offered:
        // Cancel counts as done and gives 0, Enter gives the copy's result, and any other answer
        // falls back to the title block's result, so a customer receipt whose title failed can
        // still be reported.
        switch (askMerchantCopy()) {
        case KEY_CANCEL:
            lcdCls();
            lcdFlip();
            return 0;
        case KEY_ENTER: {
            if (rtl)
                showPleaseWait();
            const int copy = print_Receipt_unsuccessfulMerchant(p, false);
            if (!rtl)
                showPleaseWait();
            if (copy != 0)
                return copy;
            lcdCls();
            lcdFlip();
            return 0;
        }
        default:
            return titleResult;
        }
    case MerchantCopy::None:
        break;
    }
    return 0;
}

// Only bill payments have a title of their own for a declined merchant copy. The other titles are
// the ones approvedMerchantTitle uses too, so changing them changes both copies, and the band has
// to tell the outcome.
const char *declinedMerchantTitle(int type) {
    switch (type) {
    case EMessageType_BillPayment:
        return print_texts::kTitleBillMerchantDeclined;
    case EMessageType_TopUp:
        return print_texts::kTitleTopupMerchant;
    case EMessageType_PrepaidCardSale:
        return print_texts::kTitleVoucherMerchant;
    default:
        return print_texts::kTitleSaleMerchant;
    }
}

const char *declinedMerchantTitleEnglish(int type) {
    switch (type) {
    case EMessageType_BillPayment:
        return printText(MSGP_pardakhtghabz);
    case EMessageType_TopUp:
        return printText(MSGP_Sharjaani);
    default:
        return displayText(MesDis_KharidTxt);
    }
}

int declinedMerchant(_ISO8583Packet_ *p, bool rtl) {
    if (p == nullptr)
        return kBodyFailed;
    Dfb::PrintJob job;
    NewPrinter::printerInit(0);
    NewPrinter::printerLogo(kLogo);
    print_MerchantName();
    NewPrinter::printerStart();
    int32_t r = 0;
    {
        EnglishFont english(!rtl);
        titleBand(rtl ? declinedMerchantTitle(p->message_type)
                      : declinedMerchantTitleEnglish(p->message_type));
        if (!rtl)
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_NaMovafaghForushande));
        pair(rtl, printText(MSGP_ShomarePayaneh), terminalID_inv);
        pair(rtl, printText(MSGP_ShomareForoshgah), merchantID_inv);
        pair(rtl, printText(MSGP_ShomareKart), cardno);
        pair(rtl, printText(MSGP_DasteGardesh), field(p->batch));
        pair(rtl, printText(MSGP_ShomarePeigiri), field(p->stan));
        pair(rtl, currentdate, currenttime);
        const std::string reference = field(p->refNumber);
        if (!reference.empty())
            pair(rtl, printText(MSGP_ShomareErja), reference);
        // Hands off the detail lines before the band. Returning here skips band and footer; the
        // destructors still give the font back and release the print lock.
        r = NewPrinter::printerStart();
        if (r != 0)
            return r;
        NewPrinter::printerInit(1);
        const int band = print_receipt_unsuccessRescode(p->response_code);
        r = NewPrinter::printerStart();
        // Only the right-to-left copy stops at a failed band, with the band's own result first: a
        // band of -5 and an r of -2 return -5. The left-to-right copy goes on and returns the
        // footer's result.
        if (rtl && (band != 0 || r != 0))
            return band != 0 ? band : r;
        NewPrinter::printerInit(0);
    }
    return print_footer();
}

// The title of an approved transaction's merchant copy.
std::string approvedMerchantTitle(const _ISO8583Packet_ *p, bool rtl) {
    switch (p->message_type) {
    case EMessageType_TopUp:
        return rtl ? print_texts::kTitleTopupMerchant : printText(MSGP_Sharjaani);
    case EMessageType_PrepaidCardSale:
        return rtl ? print_texts::kTitleVoucherMerchant : printText(MSGP_PrepaidCard);
    case EMessageType_BillPayment: {
        const char type = billTypeOf(field(p->additional1));
        return rtl ? billTitle(type, print_texts::kSuffixMerchant) : billTitleEnglish(type);
    }
    default:
        return rtl ? print_texts::kTitleSaleMerchant : displayText(MesDis_KharidTxt);
    }
}

int approvedMerchant(_ISO8583Packet_ *p, bool rtl) {
    if (p == nullptr)
        return -1;
    helper_loadConfigInformation();
    // Asked before the job is opened, so this function does not hold the print lock while the user
    // decides. Any answer but Enter returns -1, the same value as a null packet, so -1 alone does
    // not mean that printing failed.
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
            titleBand(approvedMerchantTitle(p, rtl).c_str());
            if (rtl) {
                pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
                helper_print_Bank(field(p->tr2).c_str());
            } else {
                NewPrinter::uPrinterLn(DSTF_CENTER, "%s", displayText(MesDis_ResidPazirande));
                pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
                pairLtr(printText(MSGP_ShomareForoshgah), merchantID_inv);
                pairLtr(printText(MSGP_ShomareKart), cardno);
            }
            pair(rtl, printText(MSGP_ShomarePeigiri), field(p->stan));
            pair(rtl, currentdate, currenttime);
            pair(rtl, printText(MSGP_ShomareErja), field(p->refNumber));
            const std::string amount = amountText(field(p->amount));
            if (rtl) {
                NewPrinter::printerStart();
                NewPrinter::printerInit(1);
                const unsigned char rc = p->response_code;
                // Codes 51 and 55 put their refusal text and number in the band instead of the
                // amount; other codes get kBandSuccess with the amount. Only the right-to-left
                // copy makes this distinction, the other prints MSGP_AmaliatMovafagh with any
                // code.
                if (rc == 51 || rc == 55)
                    NewPrinter::printerTXT(
                        DSTF_CENTER, "%s",
                        rowAndCode(rc == 51 ? MSGP_InsufficentBalance : MSGP_InvalidPIN, rc)
                            .c_str());
                else
                    helper_compute_space(kBandSuccess, amount.c_str(), 1);
                endBlock();
            } else {
                inverseLine(rowAndCode(MSGP_AmaliatMovafagh, p->response_code));
                helper_compute_space(kBandSuccess, amount.c_str(), 0);
            }
            if (rtl)
                NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_Emza));
            else
                NewPrinter::uPrinterLn(DSTF_CENTER, "%s", printText(MSGP_Emza));
            // The function's result is that of this hand-off, which carries the signature line.
            // Logo and footer results are dropped, so 0 does not vouch for them.
            result = NewPrinter::printerStart();
        }
        print_footer();
        NewPrinter::printerInit(0);
    }
    if (!rtl)
        showPleaseWait();
    return result;
}

} // namespace

// ---- the response-code band ----

int print_receipt_unsuccessRescode(unsigned char rc) {
    return print_receipt_unsuccessRescodeRightToLeft(rc);
}

// Serves both directions despite its name: the global print direction, not the caller, chooses the
// print call. It hands off what is already drawn, clears the page to black and prints the text
// with its code, for example 51 as the MSGP_InsufficentBalance text followed by " / 51".
int print_receipt_unsuccessRescodeRightToLeft(unsigned char rc) {
    Dfb::PrintJob job;
    NewPrinter::printerStart();
    NewPrinter::printerInit(1);
    const int row = bandRow(rc);
    char text[160];
    std::snprintf(text, sizeof text, "%s / %d", printText(row), rc);
    const bool rtl = GlobalDefinitions::RightToLeftPrint;
    if (row == MSGP_BillAlreadyPaid) {
        // The one band whose text is UTF-8 in every language.
        EnglishFont english(!rtl);
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", text);
    } else if (rtl) {
        NewPrinter::printerTXT(DSTF_CENTER, "%s", text);
    } else {
        NewPrinter::printerEn(DSTF_CENTER, "%s", text);
    }
    return endBlock();
}

// ---- declined transactions ----

int print_Receipt_unsuccessful(_ISO8583Packet_ *p) {
    helper_loadConfigInformation();
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_unsuccessfulRightToLeft(p)
                                               : print_Receipt_unsuccessfulLeftToRight(p);
}

int print_Receipt_unsuccessfulRightToLeft(_ISO8583Packet_ *p) {
    return declinedReceipt(p, true);
}

int print_Receipt_unsuccessfulLeftToRight(_ISO8583Packet_ *p) {
    return declinedReceipt(p, false);
}

int print_Receipt_unsuccessfulMerchant(_ISO8583Packet_ *p, bool alarmFirst) {
    helper_loadConfigInformation();
    if (alarmFirst)
        alarm();
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_unsuccessfulMerchantRightToLeft(p)
                                               : print_Receipt_unsuccessfulMerchantLeftToRight(p);
}

int print_Receipt_unsuccessfulMerchantRightToLeft(_ISO8583Packet_ *p) {
    return declinedMerchant(p, true);
}

int print_Receipt_unsuccessfulMerchantLeftToRight(_ISO8583Packet_ *p) {
    return declinedMerchant(p, false);
}

// ---- merchant copy of an approved transaction ----

int print_Receipt_saleSecond(_ISO8583Packet_ *p) {
    return GlobalDefinitions::RightToLeftPrint ? print_Receipt_saleSecondRightToLeft(p)
                                               : print_Receipt_saleSecondLeftToRight(p);
}

int print_Receipt_saleSecondRightToLeft(_ISO8583Packet_ *p) {
    return approvedMerchant(p, true);
}

int print_Receipt_saleSecondLeftToRight(_ISO8583Packet_ *p) {
    return approvedMerchant(p, false);
}

// ---- paper out ----

int print_last_unsuccessful() {
    lcdCls();
    show_message(0, 2, 64, EMessage_faghedeKaghaz);
    lcdFlip();
    // Puts the cursor back at row 0, so the next printout does not begin below rows left from the
    // one that ran out of paper.
    NewPrinter::resetOnNewPaper();
    kbFlush();
    // Enter with paper in place is the only way out. printerStatus also gives -1 when the device
    // cannot be read, so that keeps the prompt waiting just like missing paper.
    for (;;) {
        const int status = NewPrinter::printerStatus();
        kbFlush();
        if (status == 0) {
            lcdCls();
            show_message(0, 2, 64, EMessage_tarakonesheAkhar);
            lcdFlip();
            int key = 0;
            // Waits without limit, in slices of 100 ms. A key other than Enter goes back to the
            // outer loop, which checks the paper again before asking anew.
            while (key == 0)
                key = kbGetKeyMs(kKeySliceMs);
            if (key == KEY_ENTER)
                return 0;
        } else {
            kbGetKeyMs(kKeySliceMs);
        }
    }
}

// ---- the receipt store ----

int print_Receipt_saleSaveData(_ISO8583Packet_ *p) {
    bool stored = false;
    try {
        // Constructed inside the try so that a std::exception from the constructor is caught as
        // well as one from addReceipt.
        printdatabase store;
        stored = store.addReceipt(p);
    } catch (const std::exception &e) {
        // The transaction is done whatever the store says: a receipt that
        // cannot be stored costs its reprint, never the receipt itself.
        std::printf("\r\nreceipt store: %s", e.what());
    }
    std::printf(stored ? "\r\nSave print successfull" : "\r\nSave print unsuccessful");
    std::fflush(stdout);
    return stored ? 0 : kFrameFailed;
}
