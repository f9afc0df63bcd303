// The reversal and advice senders.
#include "senders.h"

#include <cstdio>
#include <cstring>

#include "advice.h"
#include "cardmodule.h"
#include "connectionconfig.h"
#include "crashpoint.h"
#include "errors.h"
#include "hdlc.h"
#include "isohelper.h"
#include "iso8583_messages.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "printdatabase.h"
#include "receipts.h"
#include "reversal.h"

namespace {

constexpr int kCardHostRow = 2;
constexpr uint32_t kDialUp = 1;

// Whether a background advice was started and not collected since.
bool adviceStarted = false;
// The advice row the current flow's approval stored; -1 none.
int64_t flowAdviceRow = -1;

// The record the reversal exchange is built and answered in: the request
// record of the flow stays as the flow left it.
ISO8583Packet *reversalRecord() {
    static ISO8583Packet *record = iso8583_new_packet();
    return record;
}

bool dialUp() {
    ConnectionConfig host(kCardHostRow);
    return host.connectiontype == kDialUp;
}

// Closes the link of the card host after an exchange it answered.
void closeLink(bool modem) {
    if (modem)
        modem_hdlc_hangup();
    else
        net_serverDisconnect(kCardHostRow);
}

// The reply's message length from an exchange's result (routing header and
// message); 0 when the result holds no message.
uint32_t messageLength(int result) { return result > 5 ? static_cast<uint32_t>(result - 5) : 0; }

// A reply the parse accepted (its MAC checked there) and that verifies;
// the verification clears field 64, so it comes after the parse, never
// before.
bool acceptedReply(ISO8583Packet *p) { return iso8583_parse(p) == ESuccess && iso8583_verify(p) == ESuccess; }

// The reversal type of a request type (other types stay).
uint8_t reversalTypeOf(uint8_t type) {
    switch (type) {
    case EMessageType_Sale:
        return EMessageType_ReversalSale;
    case EMessageType_BillPayment:
        return EMessageType_ReversalBill;
    case EMessageType_PrepaidCardSale:
        return EMessageType_ReversalPrepaid;
    case EMessageType_SpecialSale:
        return EMessageType_ReversalSpecial;
    default:
        return type;
    }
}

// The reversal type of a stored processing code, or `fallback`.
uint8_t reversalTypeOfCode(const char *code, uint8_t fallback) {
    if (std::strcmp(code, "000000") == 0)
        return EMessageType_ReversalSale;
    if (std::strcmp(code, "170000") == 0)
        return EMessageType_ReversalBill;
    if (std::strcmp(code, "180000") == 0)
        return EMessageType_ReversalPrepaid;
    return fallback;
}

bool reversalAccepted(uint8_t code) {
    return code == ERC_Successful || code == ERC_ReverseHasBeenDone || code == ERC_notAvailable ||
           code == ERC_NotApproval || code == ERC_RepetedTransaction;
}

bool adviceAccepted(uint8_t code) {
    return code == ERC_Successful || code == ERC_ReverseHasBeenDone || code == 8 || code == 16 ||
           code == ERC_notAvailable || code == ERC_RepetedTransaction;
}

bool approvedCode(uint8_t code) { return code == ERC_Successful || code == 8 || code == 16; }

bool adviceReplyType(uint8_t type) {
    switch (type) {
    case EMessageType_Advice:
    case EMessageType_AdviceSale:
    case EMessageType_AdviceBillPayment:
    case EMessageType_AdvicePrepaid:
    case EMessageType_AdviceSpecial:
    case EMessageType_AdviceSaleBill:
    case EMessageType_AdviceTopUp:
        return true;
    default:
        return false;
    }
}

// The reversal receipt of a stored reversal not printed yet, from the
// stored trace number and card number.
void printStoredReversal(ISO8583Packet *r, const Reversal &stored) {
    ISOHelper::iso8583_getCurrentTime(&r->jalaliDateTime, &r->greDateTime);
    std::snprintf(r->stan, sizeof r->stan, "%s", stored.stan);
    std::memset(r->tr2, 0, sizeof r->tr2);
    std::snprintf(r->tr2, sizeof r->tr2, "%s", stored.pan);
    if (print_Receipt(r) != 0 && print_last_unsuccessful() == 0)
        print_Receipt(r);
    Reversal::updateIsshown();
    std::memset(r->tr2, 0, sizeof r->tr2);
}

// One reversal exchange of the record's frame; the link retries inside as
// its flags say.
int exchangeReversal(ISO8583Packet *r, bool modem) {
    const int length = static_cast<int>(r->length) + 5;
    if (modem)
        return modem_hdlc_transaction_ex(r->frame + 2, length, 1, 0, 1, EMessage_makus);
    return net_serverTransaction_ex(r->frame, length, 1, 0, 1, EMessage_makus, kCardHostRow);
}

void showAdviceFailed() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_error_advice);
}

} // namespace

void taskMagneticCard_setFlowAdviceRow(int64_t uid) { flowAdviceRow = uid; }
int64_t taskMagneticCard_flowAdviceRow() { return flowAdviceRow; }
bool taskMagneticCard_adviceInFlight() { return adviceStarted; }

int taskMagneticCard_sendReversal() {
    ISO8583Packet *r = reversalRecord();
    for (;;) {
        Reversal stored;
        if (stored.uid == 0)
            return ESuccess;
        // The transaction is reversed: its advice and its receipt go.
        Advice::remove(stored.stan);
        printdatabase::removeByStan(stored.stan);
        stored.updateValidness(Reversal::RESIDENT);

        if (stored.olderThan(kReversalMaxAgeSeconds)) {
            std::printf("reversal of %s older than 48 hours: dropped \r\n", stored.stan);
            std::fflush(stdout);
            stored.remove();
            continue;
        }
        // A top-up stores no reversal, so every row here belongs to a
        // purchase, bill payment or voucher sale and is sent, whatever the
        // flow in progress.
        const bool modem = dialUp();
        if (r == nullptr)
            return kReversalNotSent;
        iso8583_reset(r);
        r->message_type = reversalTypeOf(packet != nullptr ? packet->message_type : 0);
        const int built = stored.make_packet(r->frame);
        if (built <= 0) {
            std::printf("stored reversal %s cannot be framed: kept \r\n", stored.stan);
            std::fflush(stdout);
            return kReversalNotSent;
        }
        r->length = static_cast<uint32_t>(built);
        r->message_type = reversalTypeOfCode(stored.proccess_code1, r->message_type);
        if (stored.isshown == 0)
            printStoredReversal(r, stored);

        lcdCls();
        show_message(0, 2, 0x40, EMessage_makus);
        const int result = exchangeReversal(r, modem);
        if (result < 1) {
            if (modem) {
                modem_hdlc_hangup();
                show_message(0, 2, 0x40, EMessage_khataertebat);
                sysDelayMs(1000);
            } else {
                net_connectionReset();
            }
            return kReversalNotSent;
        }
        r->length = messageLength(result);
        const bool accepted = acceptedReply(r);
        const int code = accepted ? r->response_code : 100;
        // The reply echoes the card number: it does not stay in memory.
        iso8583_reset(r);
        if (accepted && reversalAccepted(static_cast<uint8_t>(code))) {
            helper::crash::at("reversal_answered");
            stored.remove();
            closeLink(modem);
            flagReversalNeed = false;
            continue;
        }
        lcdCls();
        show_message(0, 2, 0x40, EMessage_namovafagh);
        lcdDisplay(0, 4, 0x40, "Error: %d", code);
        lcdFlip();
        sysDelayMs(2000);
        return kReversalNotSent;
    }
}

int32_t helper_sendAdviceMessage(bool showMesages, bool async, bool resync) {
    if (packetAdvice == nullptr)
        return EEr_OperationFailed;
    lcdCls();
    if (!async && (!resync || (adviceStarted && !adviceAsyncTask->ready())))
        show_message(0, 2, 0x40, EMessage_ersal);
    const bool modem = dialUp();

    int result = EEr_OperationFailed;
    if (async) {
        const uint32_t frameBytes = packetAdvice->length + ISO8583_FRAME_HEADER_SIZE;
        if (adviceStarted || frameBytes > ISO8583_FRAME_SIZE)
            return EEr_OperationFailed;
        std::memset(adviceAsyncFrame, 0, sizeof adviceAsyncFrame);
        std::memcpy(adviceAsyncFrame, packetAdvice->frame, frameBytes);
        adviceAsyncLength = packetAdvice->length;
        const int length = static_cast<int>(adviceAsyncLength) + 5;
        // A job in the background never takes the operator's keys: it is
        // started not cancelable (the link's flag reads the other way round).
        if (modem) {
            modem_hdlc_led_set(0);
            adviceAsyncTask = modem_hdlc_transaction_async_ex(adviceAsyncFrame + 2, length, 1, 1, 1, EMessage_ersal);
        } else {
            net_transaction_led_set(0);
            adviceAsyncTask =
                net_serverTransaction_async_ex(adviceAsyncFrame, length, 1, 1, 1, EMessage_ersal, kCardHostRow);
        }
        adviceStarted = true;
        return ESuccess;
    }

    if (resync) {
        // Nothing was started since the last collect: nothing to wait for.
        if (!adviceStarted)
            return EEr_OperationFailed;
        if (modem)
            modem_hdlc_led_set(1);
        else
            net_transaction_led_set(1);
        adviceAsyncTask->wait();
        result = adviceAsyncTask->ready() ? adviceAsyncTask->result() : EEr_OperationFailed;
        adviceStarted = false;
        if (result >= 1) {
            // The reply is copied only when it is one and fits the record.
            const std::size_t bytes = static_cast<std::size_t>(result) + 2;
            if (bytes > ISO8583_FRAME_SIZE || bytes > sizeof adviceAsyncFrame)
                result = EEr_OperationFailed;
            else
                std::memcpy(packetAdvice->frame, adviceAsyncFrame, bytes);
        }
    } else {
        const int length = static_cast<int>(packetAdvice->length) + 5;
        result = modem ? modem_hdlc_transaction_ex(packetAdvice->frame + 2, length, 1, 0, 1, EMessage_ersal)
                       : net_serverTransaction_ex(packetAdvice->frame, length, 1, 0, 1, EMessage_ersal,
                                                  kCardHostRow);
    }

    if (result >= 1) {
        packetAdvice->length = messageLength(result);
        return ESuccess;
    }
    if (result == EEr_NET_Receive) {
        if (showMesages)
            showAdviceFailed();
        return EEr_OperationFailed;
    }
    showAdviceFailed();
    if (result == EEr_NET_Connect || result == EEr_NET_Send)
        return result;
    return EEr_OperationFailed;
}

int helper_SendAdvice(bool async, bool resync) {
    if (packetAdvice == nullptr)
        return EEr_OperationFailed;
    // A collect without a start has nothing to build or wait for.
    if (resync && !async && !adviceStarted)
        return EEr_OperationFailed;
    const int built = iso8583_make(packetAdvice);
    if (built < 0)
        return built;
    const int rc = helper_sendAdviceMessage(true, async, resync);
    if (rc != ESuccess || async)
        return rc;

    lcdClrLine(2, 4);
    if (!acceptedReply(packetAdvice)) {
        show_message(0, 2, 0x40, EMessage_khataamniat);
        return -1;
    }
    if (approvedCode(packetAdvice->response_code) && adviceReplyType(packetAdvice->message_type) &&
        flowAdviceRow >= 0) {
        helper::crash::at("advice_answered");
        Advice row;
        row.uid = flowAdviceRow;
        row.remove();
        flowAdviceRow = -1;
        if (clsAdvice != nullptr)
            clsAdvice->reset();
    }
    return ESuccess;
}

int taskMagneticCard_manageAdvice(bool updateRepeat) {
    (void)updateRepeat;
    if (clsAdvice == nullptr || packetAdvice == nullptr)
        return kAdviceNotSent;
    while (Advice::checkAdviceNeeded()) {
        if (!clsAdvice->selectToSendAdvice(0))
            break;
        if (clsAdvice->createdBeforeToday()) {
            std::printf("advice of %s from an earlier day: dropped \r\n", clsAdvice->stan);
            std::fflush(stdout);
            clsAdvice->remove();
            clsAdvice->reset();
            continue;
        }
        iso8583_reset(packetAdvice);
        std::memset(packetAdvice->frame, 0, 4);
        const int built = clsAdvice->make_packet(packetAdvice->frame);
        if (built <= 0)
            return kAdviceNotSent;
        packetAdvice->length = static_cast<uint32_t>(built);
        if (helper_sendAdviceMessage(false, false, false) != ESuccess)
            return kAdviceNotSent;
        if (!acceptedReply(packetAdvice) || !adviceAccepted(packetAdvice->response_code))
            return kAdviceNotSent;
        helper::crash::at("queued_advice_answered");
        if (clsAdvice->uid == flowAdviceRow)
            flowAdviceRow = -1;
        clsAdvice->remove();
        clsAdvice->reset();
    }
    return ESuccess;
}
