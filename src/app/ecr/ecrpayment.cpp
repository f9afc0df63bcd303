// Card payments of the cash register and the mini kiosk, and their replies.
#include "ecrpayment.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cardmodule.h"
#include "connectionconfig.h"
#include "driver.h"
#include "entry.h"
#include "errors.h"
#include "hdlc.h"
#include "iso8583.h"
#include "magneticcard.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "printdatabase.h"
#include "purseconfig.h"
#include "taskdisplay.h"
#include "transactioninfo.h"

namespace {

constexpr uint32_t kCardWaitMs = 60000;
constexpr int kConfirmTimeoutMs = 60000;
constexpr int kCardHostRow = 2;
constexpr int kKioskTidRow = 1;
constexpr uint32_t kDialUp = 1;
// The code a request that got no reply the parse accepted answers with.
constexpr uint8_t kNoReplyCode = 100;
// "Rial" in Windows-1256.
const char kRial[] = "\xD1\xED\xC7\xE1";

enum class CardWait { card, cancelled, timedOut };

bool amountDigits(const char *amount, int len) {
    if (amount == nullptr || len < 1 || static_cast<std::size_t>(len) > kPaymentAmountDigits)
        return false;
    for (int i = 0; i < len; ++i)
        if (amount[i] < '0' || amount[i] > '9')
            return false;
    return true;
}

// Copies at most `len` characters of `from` into a text field, cut to it.
template <std::size_t N> void setField(char (&to)[N], const char *from, int len) {
    std::memset(to, 0, N);
    if (from == nullptr || len <= 0)
        return;
    std::size_t n = static_cast<std::size_t>(len);
    if (n > N - 1)
        n = N - 1;
    std::memcpy(to, from, n);
}

void writeReply(char *res, std::size_t resSize, const std::string &text) {
    if (res == nullptr || resSize == 0)
        return;
    std::snprintf(res, resSize, "%s", text.c_str());
}

// Amount, "Rial", the confirmation (Enter), then the card. The request
// record is ready for the driver when this returns `card`.
CardWait confirmAndWaitForCard() {
    lcdCls();
    show_message(0, 2, 64, EMessage_purchase_amount);
    lcdDisplayPersian(0, 4, 64, "%s %s", packet->amount, kRial);
    lcdFlip();
    if (!helper_printBillReceipt(false, kConfirmTimeoutMs))
        return CardWait::cancelled;

    lcdCls();
    show_message(0, 2, 64, EMessage_sweep_card);
    lcdFlip();
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        if (kbhit() == 1 && kbGetKey() == KEY_CANCEL)
            return CardWait::cancelled;
        if (helper_readMagneticCard() == ESuccess)
            return CardWait::card;
        if (sysGetTimerCount() - start > kCardWaitMs)
            return CardWait::timedOut;
    }
}

// The card is read: the driver runs the sale in `packet`. Its reply code
// starts as "no reply", so an earlier exchange's code never stands for this
// one's.
void runSale() {
    packet->message_type = EMessageType_Sale;
    packet->response_code = kNoReplyCode;
    lcdLight(1);
    task_resetTurnoffTimer();
    sysBeep();
    taskMagneticCard_clearFlowFlags();
    card_action = ETransaction_Purchase;
    helper_AfterReadMagneticCard(false);
    // The link is left closed, as after a swipe at the idle screen.
    ConnectionConfig host(kCardHostRow);
    if (host.connectiontype == kDialUp)
        modem_hdlc_hangup();
    else
        net_serverDisconnect(kCardHostRow);
}

void item(std::string &body, const char *tag, const std::string &value) {
    char head[8];
    std::snprintf(head, sizeof head, "%s%03u", tag, static_cast<unsigned>(value.size() % 1000));
    body += head;
    body += value;
}

std::string text(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string terminalId(int row) {
    PurseConfig config(row);
    return text(config.tid, sizeof config.tid);
}

std::string packetDateTime() {
    const DateTime &dt = packet->jalaliDateTime;
    char out[32];
    std::snprintf(out, sizeof out, "%02d/%02d/%02d-%02d:%02d:%02d", static_cast<int>(dt.year) + 1380,
                  static_cast<int>(dt.month), static_cast<int>(dt.day), static_cast<int>(dt.hour),
                  static_cast<int>(dt.minute), static_cast<int>(dt.second));
    return out;
}

// The card number of the request: its track 2 in `packet`, or the card read
// last when the request was never built.
const char *requestCard() {
    if (strnlen(packet->tr2, sizeof packet->tr2) >= 16 || tr2 == nullptr)
        return packet->tr2;
    return tr2;
}

std::string withPrefix(const std::string &body, int digits) {
    char head[8];
    std::snprintf(head, sizeof head, digits == 4 ? "%04u" : "%03u", static_cast<unsigned>(body.size()));
    return head + body;
}

} // namespace

std::string ecr_maskedCard(const char *cardNumber) {
    std::string out(16, '-');
    const std::size_t n = cardNumber == nullptr ? 0 : strnlen(cardNumber, 16);
    for (std::size_t i = 0; i < n; ++i)
        if (i < 6 || i >= 12)
            out[i] = cardNumber[i];
    return out;
}

std::string ecr_kioskReply() {
    const unsigned code = packet->response_code;
    std::string body;
    item(body, "RS", std::to_string(code));
    item(body, "TR", text(packet->stan, sizeof packet->stan));
    item(body, "RN", text(packet->refNumber, sizeof packet->refNumber));
    item(body, "TM", terminalId(kKioskTidRow));
    item(body, "AM", text(packet->amount, sizeof packet->amount));
    item(body, "PN", ecr_maskedCard(requestCard()));
    item(body, "TI", packetDateTime());
    body += "PD0011";
    return withPrefix(body, 3);
}

std::string ecr_approvedReply() {
    const std::string stan = text(packet->stan, sizeof packet->stan);
    std::vector<printdatabase> rows;
    printdatabase store;
    const bool stored = store.getLastReceipt(1, rows, false, -1) && !rows.empty() &&
                        text(rows.front().stan, sizeof rows.front().stan) == stan;
    // The approval stands whatever became of its receipt row: without it the
    // request itself gives the values.
    std::string refNumber, amount, dateTime;
    const char *card = requestCard();
    if (stored) {
        const printdatabase &row = rows.front();
        refNumber = text(row.refNumber, sizeof row.refNumber);
        amount = text(row.amount, sizeof row.amount);
        dateTime = text(row.date, sizeof row.date) + "-" + text(row.time, sizeof row.time);
        if (strnlen(row.pan, sizeof row.pan) >= 16)
            card = row.pan;
    } else {
        std::printf("\r\nECR reply built from the request: no stored receipt of its STAN\r\n");
        std::fflush(stdout);
        refNumber = text(packet->refNumber, sizeof packet->refNumber);
        amount = text(packet->amount, sizeof packet->amount);
        dateTime = packetDateTime();
    }
    std::string body = "RS00200";
    item(body, "TR", stan);
    item(body, "RN", refNumber);
    item(body, "TM", terminalId(kCardHostRow));
    item(body, "AM", amount);
    item(body, "PN", ecr_maskedCard(card));
    item(body, "TI", dateTime);
    body += "PD0011";
    return withPrefix(body, 4);
}

int taskPayValue_miniKiosk(const char *amount, int len, char *res, std::size_t resSize) {
    if (packet == nullptr || !amountDigits(amount, len)) {
        writeReply(res, resSize, KIOSK_REPLY_CANCELLED);
        return EEr_OperationFailed;
    }
    iso8583_reset(packet);
    setField(packet->amount, amount, len);

    switch (confirmAndWaitForCard()) {
    case CardWait::cancelled:
        writeReply(res, resSize, KIOSK_REPLY_CANCELLED);
        return EEr_OperationCanceled;
    case CardWait::timedOut:
        writeReply(res, resSize, KIOSK_REPLY_NO_CARD);
        return EEr_OperationTimedOut;
    case CardWait::card:
        break;
    }
    // A purchase: no mark an earlier toll payment or top-up left.
    packet->message_subtype = 0;
    runSale();
    writeReply(res, resSize, ecr_kioskReply());
    return flagSettlementNeed ? ESuccess : EEr_OperationFailed;
}

int taskPayETC_miniKiosk(const char *amount, int len, const char *toolName, int lenTool, const char *plateNo,
                         int lenPlate, const char *systemName, int lenSys) {
    if (packet == nullptr || !amountDigits(amount, len))
        return EEr_OperationFailed;
    iso8583_reset(packet);
    setField(packet->amount, amount, len);
    setField(packet->additional1, toolName, lenTool);
    setField(packet->additional2, plateNo, lenPlate);
    setField(packet->additional3, systemName, lenSys);

    if (confirmAndWaitForCard() != CardWait::card)
        return EEr_OperationCanceled;
    packet->message_subtype = EMessageType_PayETC;
    runSale();
    return flagSettlementNeed ? ESuccess : EEr_OperationFailed;
}
