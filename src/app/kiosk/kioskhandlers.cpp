// The kiosk command handlers.
#include "kioskhandlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cardmodule.h"
#include "errors.h"
#include "isohelper.h"
#include "kioskreceipts.h"
#include "kioskrecords.h"
#include "kiosktexts.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "taskdisplay.h"

namespace kioskhandlers {

// Carries out the commands a kiosk sends over its link: payments, fares on the screen, storing a
// sale, the time and printouts. The dispatcher at the end reads one command into local buffers and
// hands them to a handler, which checks or parses the data, does the work and sends its own
// answer. Shared helpers decide what is sent and what a handler returns for payments and for
// printouts. State kept between commands is small: the registered online payment function and a
// timed hold on the screen. The offline payment also works through the global request record
// `packet`.
const char *const kReplyFailed = "013RS00203PD0011";

namespace {
// Null until setOnlinePayment is called; the handlers then treat every online payment as failed
// instead of calling through it.
OnlinePayment g_onlinePayment = nullptr;
bool g_screenHeld = false;
uint32_t g_screenHeldSince = 0;
} // namespace

bool screenHeld() {
    // The hold expires when somebody asks, not by a timer. Clearing the flag at that point
    // matters: otherwise the hold would seem to come back once the tick difference wrapped around
    // to a small value.
    if (g_screenHeld && sysGetTimerCount() - g_screenHeldSince >= kFaresShownMs)
        g_screenHeld = false;
    return g_screenHeld;
}

void releaseScreen() { g_screenHeld = false; }

namespace {
// A second call while the screen is held starts the full time again.
void holdScreen() {
    g_screenHeld = true;
    g_screenHeldSince = sysGetTimerCount();
}
} // namespace

void setOnlinePayment(OnlinePayment payment) { g_onlinePayment = payment; }

// Hands the dispatcher to the purse logic as a function pointer, so this has to run before that
// logic is expected to serve kiosk commands.
void installServices() { purse::PurseLogic::setKioskDispatcher(task_handleMiniKioskData); }
OnlinePayment onlinePayment() { return g_onlinePayment; }

} // namespace kioskhandlers

namespace {

using kioskhandlers::kReplyFailed;

// The amount field of the request record holds 12 digits.
constexpr int kAmountMax = 12;
constexpr uint32_t kBakerCopyWaitMs = 5000;
// A reply frame carries at most 255 data characters.
constexpr std::size_t kReplyRoom = 256;

// "OK", the answer of a command 2 to 9 that was carried out.
const char *const kOk = "OK";

// An amount the request record can take: 1 to 12 decimal digits.
bool amountFits(const char *amount, int len) {
    // This check guards the copy into the request record: 12 digits pass, while a 13th, a sign, a
    // decimal point or a space refuses the whole amount.
    if (amount == nullptr || len < 1 || len > kAmountMax)
        return false;
    for (int i = 0; i < len; ++i)
        if (amount[i] < '0' || amount[i] > '9')
            return false;
    return true;
}

// The length is taken from the string, so callers need not keep a count beside the text.
bool send(miniKiosk &kiosk, miniKiosk::KIOSKCOMMAND command, const std::string &text) {
    return kiosk.miniSendData(command, text.c_str(), static_cast<int>(text.size()));
}

// The reply of a payment: an approved one goes out once more when its first
// send failed (the kiosk must learn of the money taken); a failure once.
int answerPayment(miniKiosk &kiosk, miniKiosk::KIOSKCOMMAND command, bool approved, const std::string &reply) {
    if (approved) {
        std::printf("\r\nPay Success");
        if (!send(kiosk, command, reply))
            send(kiosk, command, reply);
        // 0 even when both sends failed: the money has been taken, and a lost reply does not turn
        // the payment into a failure. A declined payment also returns 0 once its reply is out, so
        // this result does not tell the two apart.
        return 0;
    }
    std::printf("\r\nPay Failed");
    return send(kiosk, command, reply) ? 0 : EEr_OperationFailed;
}

// The print commands' answer: "OK" with the command's letters once the
// printout succeeded; the send's result then, else the printout's.
int answerPrint(miniKiosk &kiosk, miniKiosk::KIOSKCOMMAND command, int32_t printed) {
    if (printed != 0) {
        std::printf("\r\nkiosk printout failed (%d): no OK", static_cast<int>(printed));
        return printed;
    }
    // 1 means the "OK" was sent and 0 that it was not, the reverse of the payment handlers, where
    // 0 is success. A failed printout sends nothing, so the kiosk has to notice the missing "OK".
    return send(kiosk, command, kOk) ? 1 : 0;
}

} // namespace

// Runs the registered online payment and forwards the reply text it wrote. An empty amount ends
// without any answer, whereas a malformed one is answered with the failure reply.
int task_handlePayvalueKiosk(miniKiosk &kiosk, char *amount, int len) {
    if (len < 1)
        return EEr_OperationCanceled;
    std::printf("\r\nAmount len is :   %d\r\n", len);
    if (!amountFits(amount, len)) {
        std::printf("\r\nkiosk amount refused: not 1 to %d digits", kAmountMax);
        return answerPayment(kiosk, miniKiosk::KIOSK_PAYVALUEONLINE, false, kReplyFailed);
    }
    std::string reply;
    const kioskhandlers::OnlinePayment pay = kioskhandlers::onlinePayment();
    // Starts as a failure, so a terminal without a payment function falls through to the failure
    // reply.
    int rc = EEr_OperationFailed;
    if (pay != nullptr) {
        char text[kReplyRoom] = {0};
        rc = pay(amount, len, text, sizeof text);
        // The length is bounded by the buffer, so a reply that fills it without a terminator is
        // still read within its limits.
        reply.assign(text, strnlen(text, sizeof text));
    } else {
        std::printf("\r\nno online card payment in this terminal");
    }
    if (reply.empty())
        reply = kReplyFailed;
    return answerPayment(kiosk, miniKiosk::KIOSK_PAYVALUEONLINE, rc == 0, reply);
}

// Pays from a card through the purse logic, with the amount and the card's UID passed in the
// request record. As in the online payment, an empty amount gets no answer and a bad one gets the
// failure reply; a missing request record is treated like a bad amount.
int task_handlePayvalueKioskOffline(miniKiosk &kiosk, char *amount, int len, bool haveUid, char *uid,
                                    int uidlen) {
    if (len < 1)
        return EEr_OperationCanceled;
    std::printf("\r\nAmount len is :   %d\r\n", len);
    if (!amountFits(amount, len) || packet == nullptr) {
        std::printf("\r\nkiosk amount refused: not 1 to %d digits", kAmountMax);
        return answerPayment(kiosk, miniKiosk::KIOSK_PAYVALUEOFFLINE, false, kReplyFailed);
    }
    // Cleared before the copy, so that a shorter amount or UID does not keep the tail of the
    // previous request: "500" after "12000" would otherwise read "50000".
    std::memset(packet->amount, 0, sizeof packet->amount);
    std::memset(packet->pin, 0, sizeof packet->pin);
    std::memset(packet->additional1, 0, sizeof packet->additional1);
    std::memcpy(packet->amount, amount, static_cast<std::size_t>(len));
    if (haveUid && uid != nullptr && uidlen > 0) {
        // An overlong UID is cut to one byte less than the field, which leaves the last zero of
        // the clearing above as its terminator. Without a UID the field stays all zero.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(uidlen), sizeof packet->additional1 - 1);
        std::memcpy(packet->additional1, uid, n);
    }
    // Only the masked form goes to the console; the purchase below gets the full UID.
    const std::string masked = kiosklink::maskedUid(packet->additional1, sizeof packet->additional1);
    std::printf("\r\nAmount 1 is  :   %s   **** Uid is : %s \r\n", packet->amount, masked.c_str());
    std::fflush(stdout);

    lcdCls();
    show_message(0, 2, 0x40, EMessage_purchase_amount);
    lcdDisplayPersian(0, 4, 0x40, "%s%s", packet->amount, kiosktexts::kRial);
    show_message(0, 6, 0x40, EMessage_kart);
    lcdFlip();
    std::printf("\r\nAmount 2 is  :   %s   ***  Uid is : %s \r\n", packet->amount, masked.c_str());
    std::fflush(stdout);

    std::string reply;
    int32_t rc = 0;
    {
        // The block ends the purse logic's life before the reply is sent. errorHandler gets every
        // result, 0 included, while the object still exists.
        purse::PurseLogic logic;
        rc = logic.purchase(packet->amount, true, &reply, true, packet->additional1);
        logic.errorHandler(rc);
    }
    // A purchase the SAM declined leaves no reply: it took no money.
    const bool approved = rc == 0 && !reply.empty();
    if (reply.empty())
        reply = kReplyFailed;
    return answerPayment(kiosk, miniKiosk::KIOSK_PAYVALUEOFFLINE, approved, reply);
}

// Shows one of three screens: zero fares for four passengers when `first` is set, a single service
// charge when element 0 has text, otherwise the four fares. Nothing is sent to the kiosk.
int task_handleShowPassenger(miniKiosk &kiosk, const miniKiosk::Passengers &passengers, bool first) {
    (void)kiosk;
    static const char *const kLabels[4] = {"مسافر۱:", "مسافر۲:", "مسافر۳:", "مسافر۴:"};
    lcdCls();
    if (first) {
        for (int i = 0; i < 4; ++i) {
            // Label and amount share a row and differ in the mode argument. The rows run 1, 3, 5,
            // 7.
            uLcdDisplay(0, 1 + 2 * i, 0x200, "%s", kLabels[i]);
            uLcdDisplay(0, 1 + 2 * i, 0x100, "%s", "۰ ریال  ");
        }
    } else if (!passengers[0].empty()) {
        uLcdDisplay(0, 3, 0x40, "%s", "هزینه سرویس");
        uLcdDisplay(0, 6, 0x40, "%s %s", passengers[0].c_str(), "ریال");
    } else {
        for (int i = 0; i < 4; ++i) {
            uLcdDisplay(0, 1 + 2 * i, 0x200, "%s", kLabels[i]);
            // Element 0 is the service charge, so passenger i is found at i + 1.
            uLcdDisplay(0, 1 + 2 * i, 0x100, "%s %s  ", passengers[static_cast<std::size_t>(i) + 1].c_str(), "ریال");
        }
    }
    lcdFlip();
    // The idle screen of the next pass would wipe the fares at once.
    kioskhandlers::holdScreen();
    return 0;
}

// Stores a sale the kiosk has already taken. "OK" is sent only after the insert returned 0, so for
// the kiosk it means the sale is recorded; a refusal or a failed insert sends nothing.
int task_handleSavePurchaseKiosk(miniKiosk &kiosk, char *data, int length) {
    purse::PurseData purchase;
    purse::CardData card;
    if (kioskrecords::parsePurchase(data, length, purchase, card) != 0) {
        std::printf("\r\nkiosk purchase refused: its fields are too few or do not fit");
        return EEr_InvalidFormat;
    }
    int rc = 0;
    // An exception from the journal is turned into an ordinary error code here, so it does not
    // unwind through the dispatcher.
    try {
        rc = purse::SaleTransaction().insert(purchase, card);
    } catch (const std::exception &e) {
        std::printf("\r\nkiosk purchase not stored: %s", e.what());
        rc = EEr_OperationFailed;
    }
    // The card number is wiped as soon as the insert is over, before its result is looked at, so
    // success and failure both pass through here.
    std::memset(card.pan, 0, sizeof card.pan);
    if (rc != 0) {
        std::printf("\r\nkiosk purchase not stored (%d): no OK", rc);
        return EEr_OperationFailed;
    }
    return send(kiosk, miniKiosk::KIOSK_VALUEPAYED, kOk) ? 0 : EEr_OperationFailed;
}

// Answers with the terminal's Jalali date and time. The Gregorian value is filled by the same call
// but not used.
int task_handleSendTimeToKiosk(miniKiosk &kiosk) {
    DateTime jalali, gregorian;
    dt_reset(&jalali);
    dt_reset(&gregorian);
    ISOHelper::iso8583_getCurrentTime(&jalali, &gregorian);
    char text[32] = {0};
    // The remainders keep those fields to two digits. A year field of 5 with month 3, day 7 and
    // 14:05:09 gives "85/03/07 14.05.09".
    const int n = std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d.%02d.%02d", static_cast<int>(jalali.year) + 80,
                                jalali.month % 100, jalali.day % 100, jalali.hour % 100, jalali.minute % 100,
                                jalali.second % 100);
    std::printf("\r\n^^^^^   %s    %d\r\n", text, n);
    return send(kiosk, miniKiosk::KIOSK_SETTIME, text) ? 0 : EEr_OperationFailed;
}

// Prints the customer's receipt, answers the kiosk, then offers the baker's copy for 5 s. The
// result is settled before that offer, so the fate of the second copy does not change it.
int task_handlePrintReceiptKiosk(miniKiosk &kiosk, char *data, int length) {
    st_KioskReceipt receipt;
    if (!kioskrecords::parseReceipt(data, length, receipt)) {
        std::printf("\r\nkiosk receipt refused: fewer than 19 fields");
        return EEr_InvalidFormat;
    }
    const int32_t printed = print_kiosk_receipt(receipt, true);
    // Sent before the wait for a key, so the kiosk does not have to sit through the 5 s window.
    const int result = answerPrint(kiosk, miniKiosk::KIOSK_PRINTRECEIPT, printed);
    if (printed != 0)
        return result;
    const uint32_t start = sysGetTimerCount();
    lcdCls();
    show_message(0, 2, 0x40, EMessage_residNanva);
    lcdFlip();
    // The window is measured with the tick's wrap-around arithmetic.
    for (uint32_t spent = 0; spent < kBakerCopyWaitMs; spent = sysGetTimerCount() - start) {
        // Waits only for what is left of the window: after 4200 ms, 800 ms. The loop condition
        // keeps `spent` below the limit, so the unsigned subtraction cannot wrap.
        const int key = kbGetKeyMs(static_cast<int>(kBakerCopyWaitMs - spent));
        if (key == 0)
            continue;
        // Enter prints a copy and leaves the window open, with the printing time counted in it;
        // another key closes it early. A 0 means no key came, and the time is checked again.
        if (key != KEY_ENTER)
            break;
        print_kiosk_receipt(receipt, false);
    }
    return result;
}

// Like the print handlers below, this fills a record from the data and lets answerPrint judge by
// the printout's code alone.
int task_handlePrintReportKiosk(miniKiosk &kiosk, char *data, int length) {
    KioskReport report;
    kioskrecords::parseReport(data, length, report);
    return answerPrint(kiosk, miniKiosk::KIOSK_PRINTREPORT, print_kiosk_report(report));
}

int task_handleKioskProductSalePrint(miniKiosk &kiosk, char *data, int length) {
    KioskProductSaleReceipt receipt;
    kioskrecords::parseProductSale(data, length, receipt);
    return answerPrint(kiosk, miniKiosk::KIOSK_PRINTPRODUCTSALE, print_kiosk_productSaleReceipt(receipt));
}

int task_handlePrintLastReceipt(miniKiosk &kiosk, char *data, int length) {
    KioskLastReceipt receipt;
    kioskrecords::parseLastReceipt(data, length, receipt);
    return answerPrint(kiosk, miniKiosk::KIOSK_PRINTLASTRECEIPT, print_kiosk_lastReceipt(receipt));
}

int task_handleKioskPrintCardBalance(miniKiosk &kiosk, char *data, int length) {
    CardBalance balance;
    kioskrecords::parseCardBalance(data, length, balance);
    return answerPrint(kiosk, miniKiosk::KIOSK_PRINTCARDBALANCE, print_kiosk_reportCardBalance(balance));
}

int task_handlePrintReportAllUsers(miniKiosk &kiosk, char *data, int length) {
    KioskReportAllUsersSale report;
    kioskrecords::parseAllUsersSale(data, length, report);
    return answerPrint(kiosk, miniKiosk::KIOSK_PRINTALLUSERSSALE, print_kiosk_reportAllUsersSale(report));
}

// A payment exchange with its own read, outside the dispatcher. The kiosk gets "0" for approved
// and "1" for anything else, and the return value tells whether that character was sent, not
// whether the payment succeeded.
int task_handleMiniKioskValue(miniKiosk &kiosk) {
    char amount[miniKiosk::KValueSize] = {0};
    int length = 0;
    if (kiosk.miniGetValue(amount, length) != 0 || length < 1)
        return EEr_OperationCanceled;
    std::printf("\r\nAmount len is :   %d\r\n", length);
    // The payment's reply text is not sent: the kiosk hears one character.
    char reply[kReplyRoom] = {0};
    const kioskhandlers::OnlinePayment pay = kioskhandlers::onlinePayment();
    // The order is needed: the amount is checked and the function pointer tested before the
    // payment is called, so a malformed amount cannot start one.
    const bool approved = amountFits(amount, length) && pay != nullptr && pay(amount, length, reply, sizeof reply) == 0;
    std::printf(approved ? "\r\nPay Success" : "\r\nPay Failed");
    return send(kiosk, miniKiosk::KIOSK_PAYVALUEONLINE, approved ? "0" : "1") ? 0 : EEr_OperationFailed;
}

// Shows a status screen for a command or error code and blocks for 2 s. A code without a text
// still gets the heading and a sound.
int task_showMessageKiosk(int rr) {
    lcdCls();
    lcdDisplayPersian(0, 2, 0x40, "%s", kiosktexts::kKiosk);
    // The two pointers keep the encodings apart, since each needs its own display call below; a
    // case sets just one of them.
    const char *cp1256 = nullptr;
    const char *utf8 = nullptr;
    switch (rr) {
    case miniKiosk::KIOSK_PAYVALUEONLINE: cp1256 = kiosktexts::kOnlinePayment; break;
    case miniKiosk::KIOSK_VALUEPAYED: cp1256 = kiosktexts::kOfflinePayment; break;
    case miniKiosk::KIOSK_SETTIME: cp1256 = kiosktexts::kSendDate; break;
    case miniKiosk::KIOSK_PRINTRECEIPT: utf8 = "در حال چاپ فاکتور مشتری ..."; break;
    case miniKiosk::KIOSK_PRINTLASTRECEIPT: utf8 = "در حال چاپ آخرین فاکتور ..."; break;
    case miniKiosk::KIOSK_PRINTCARDBALANCE: utf8 = "در حال چاپ موجودی کارت نان ..."; break;
    case miniKiosk::KIOSK_ERROR: cp1256 = kiosktexts::kDataError; break;
    case miniKiosk::KIOSK_TIMEOUT: cp1256 = kiosktexts::kReceiveTimeout; break;
    case miniKiosk::KIOSK_VERIFYFAILED: cp1256 = kiosktexts::kSecurityError; break;
    case miniKiosk::KIOSK_PARSEFAILED: cp1256 = kiosktexts::kParseError; break;
    case miniKiosk::KIOSK_SENDERERROR: cp1256 = kiosktexts::kBadSender; break;
    case miniKiosk::KIOSK_DUPLICATECMD: cp1256 = kiosktexts::kDuplicate; break;
    case miniKiosk::KIOSK_INVALIDCMD: cp1256 = kiosktexts::kBadCommand; break;
    default: break;
    }
    if (cp1256 != nullptr)
        lcdDisplayPersian(0, 4, 0x40, "%s", cp1256);
    if (utf8 != nullptr)
        uLcdDisplay(0, 4, 0x40, "%s", utf8);
    lcdFlip();
    // Codes 1 to 3 get the plain beep, all others the long warning tone.
    if (rr >= 1 && rr <= 3)
        sysBeep();
    else
        sysBeef(6, 1000);
    sysDelayMs(2000);
    return 0;
}

// Reads one command and runs its handler. The return value tells the caller what kind of command
// came, not how it went: a payment gives EEr_KIOSK_PAY even when it was declined, and other
// handlers' results are dropped because they have already answered the kiosk or deliberately kept
// silent.
int task_handleMiniKioskData(miniKiosk &kiosk) {
    // Named for the payment commands, but this buffer also carries the whole data of the store and
    // print commands.
    char amount[miniKiosk::KTextSize] = {0};
    char cardNo[miniKiosk::KTextSize] = {0};
    int amountLen = 0, cardNoLen = 0;
    // Element 0 starts empty, which selects the four-fare screen, and the fares start at zero.
    miniKiosk::Passengers passengers = {"", "0", "0", "0", "0"};
    // A new command ends the hold of earlier fares; only the passenger handler sets it again.
    kioskhandlers::releaseScreen();
    const int command = kiosk.miniGetData(amount, amountLen, cardNo, cardNoLen, passengers);
    switch (command) {
    case miniKiosk::KIOSK_PAYVALUEONLINE:
        task_handlePayvalueKiosk(kiosk, amount, amountLen);
        return EEr_KIOSK_PAY;
    case miniKiosk::KIOSK_PAYVALUEOFFLINE:
        task_handlePayvalueKioskOffline(kiosk, amount, amountLen, true, cardNo, cardNoLen);
        return EEr_KIOSK_PAY;
    case miniKiosk::KIOSK_SHOWPASSENGERS:
        task_handleShowPassenger(kiosk, passengers, false);
        return 0;
    // Nothing is done or sent here; the code alone tells the caller about the command.
    case miniKiosk::KIOSK_SENDUIDOK:
        return EEr_KIOSK_SENDUIDOK;
    case miniKiosk::KIOSK_VALUEPAYED: task_handleSavePurchaseKiosk(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_SETTIME: task_handleSendTimeToKiosk(kiosk); return 0;
    case miniKiosk::KIOSK_PRINTRECEIPT: task_handlePrintReceiptKiosk(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_PRINTREPORT: task_handlePrintReportKiosk(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_PRINTPRODUCTSALE: task_handleKioskProductSalePrint(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_PRINTLASTRECEIPT: task_handlePrintLastReceipt(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_PRINTCARDBALANCE: task_handleKioskPrintCardBalance(kiosk, amount, amountLen); return 0;
    case miniKiosk::KIOSK_PRINTALLUSERSSALE: task_handlePrintReportAllUsers(kiosk, amount, amountLen); return 0;
    default:
        // Read errors and commands without a handler: no answer.
        return 0;
    }
}
