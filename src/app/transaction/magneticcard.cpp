// The magnetic-stripe reader and the swipe entry at the idle screen.
#include "magneticcard.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cardmodule.h"
#include "connectionconfig.h"
#include "driver.h"
#include "entry.h"
#include "errors.h"
#include "globalparams.h"
#include "hdlc.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "senders.h"
#include "transactioninfo.h"

namespace {

// Length of one reader poll, not of the whole wait for a card: a caller that waits longer calls
// helper_readMagneticCard again and again, as waitForSwipe does for its 20 s.
constexpr uint32_t kSwipeWaitMs = 200;
constexpr int kRecordReadMs = 100;
constexpr int kCardHostRow = 2;
constexpr uint32_t kDialUp = 1;

// Card data does not stay behind in a buffer that is done with.
void wipe(void *data, std::size_t size) {
    // Writing through a volatile pointer keeps the compiler from dropping the clearing of a buffer
    // that is never read again.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size-- > 0)
        *p++ = 0;
}

// Characters of a track's text: up to its terminator, its size and its
// field, whichever comes first.
std::size_t trackLength(const magcard_info &track) {
    // A negative size is ignored and the field's own size is the bound, so the scan never leaves
    // track.data even when the text has no terminator.
    std::size_t bound = sizeof track.data;
    if (track.size >= 0 && static_cast<std::size_t>(track.size) < bound)
        bound = static_cast<std::size_t>(track.size);
    return strnlen(track.data, bound);
}

// A slot that is already filled is kept, so calling the start-up again allocates only what is
// still missing. The trailing parentheses in the new expression zero the elements.
template <class T> bool allocate(T *&slot, std::size_t count, const char *failure) {
    if (slot == nullptr)
        slot = new (std::nothrow) T[count]();
    if (slot == nullptr) {
        std::printf("%s\n", failure);
        return false;
    }
    return true;
}

bool allocatePacket(ISO8583Packet *&slot) {
    if (slot == nullptr)
        slot = iso8583_new_packet();
    if (slot == nullptr) {
        std::printf("error iso8583 packet cannot be allocated \r\n");
        return false;
    }
    // The reset runs for a record that already existed as well, so a repeated start-up keeps the
    // pointer but clears its contents.
    iso8583_reset(slot);
    return true;
}

// The start of a card flow: its flags cleared, the runtime flags set and,
// on dial-up, the line dialled while the operator enters the transaction.
// True for a dial-up card host.
bool startFlow() {
    taskMagneticCard_clearFlowFlags();
    ConnectionConfig host(kCardHostRow);
    RuntimeFlags &flags = global_param()->runtime.Flags;
    flags.set(LCDChange, true);
    flags.set(ResetIndependentAmount, true);
    const bool dialUp = host.connectiontype == kDialUp;
    if (dialUp)
        modem_hdlc_dial();
    return dialUp;
}

// A flow that failed: the line is hung up; the network link is closed too
// unless the flow ended before anything was sent (time-out, Esc, no logon).
void closeFailedFlow(int nRet) {
    modem_hdlc_hangup();
    // These four codes leave the network link alone, and any other failure closes it: -103 for an
    // unsent reversal does, -40 for a missing logon does not. The hang-up above runs for either
    // kind of link.
    if (nRet != EEr_OperationTimedOut && nRet != EEr_OperationCanceled && nRet != -400 &&
        nRet != EEr_OperationFailed)
        net_serverDisconnect(kCardHostRow);
}

void showCannotSend(uint8_t message) {
    lcdLight(1);
    task_resetTurnoffTimer();
    lcdCls();
    show_message(0, 2, 0x40, message);
    sysDelayMs(2000);
}

} // namespace

// A failed open leaves ifd negative, which helper_readMagneticCard takes as having no reader; the
// next call here simply tries again.
void taskMagneticCard_reopenReader() {
    if (ifd >= 0)
        ::close(ifd);
    ifd = magstripe_open(MAGCARD_DEVICE, 2048);
    if (ifd < 0) {
        std::printf("magstripe_open() return %d\r\n", ifd);
        std::printf("Device Open failed. \r\n");
    }
}

int taskMagneticCard_init() {
    taskMagneticCard_reopenReader();
    // The second record is not attempted when the first fails.
    if (!allocatePacket(packet) || !allocatePacket(packetAdvice))
        return EEr_MemoryFailed;
    if (clsAdvice == nullptr)
        clsAdvice = new (std::nothrow) Advice();
    if (clsAdvice == nullptr)
        return EEr_MemoryFailed;
    clsAdvice->reset();
    if (!allocate(tr2, kTrack2BufferSize, "tr2 cannot be allocated \r") ||
        !allocate(cardid, kCardIdSize, "cardid cannot be allocated \r") ||
        !allocate(jal_DateTime, 1, "jal_DateTime cannot be allocated \r") ||
        !allocate(gre_DateTime, 1, "gre_DateTime cannot be allocated \r") ||
        !allocate(lastLogin_DateTime, 1, "lastLogin_DateTime cannot be allocated \r"))
        return EEr_MemoryFailed;
    dt_reset(lastLogin_DateTime);
    std::fflush(stdout);
    return ESuccess;
}

int helper_readMagneticCard() {
    if (ifd < 0) {
        // No reader: the wait is the same as for a reader with no card, so
        // a caller polling in a loop never spins.
        sysDelayMs(kSwipeWaitMs);
        return EEr_UserDefined;
    }
    pollfd p{ifd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(sysScaleMs(kSwipeWaitMs)));
    if (ready < 0) {
        // A failed poll returns at once, so the delay stands in for the wait it did not make and
        // keeps a polling loop from spinning.
        sysDelayMs(kSwipeWaitMs);
        return EEr_UserDefined;
    }
    if (ready == 0 || (p.revents & POLLIN) == 0)
        return EEr_UserDefined;

    std::printf("swiped....\r\n");
    std::fflush(stdout);
    user_magcard_info info;
    std::memset(&info, 0, sizeof info);
    int result = EEr_UserDefined;
    // Only a complete record is looked at; a short or timed-out read leaves the result at -100.
    // The length test below then accepts 20 to 37 characters.
    if (magstripe_read_timeout(ifd, &info, kRecordReadMs) == static_cast<int>(sizeof info)) {
        const magcard_info &track2 = info.track[1];
        const std::size_t length = trackLength(track2);
        if (length > static_cast<std::size_t>(kTrack2MinLength) &&
            length <= static_cast<std::size_t>(kTrack2MaxLength) && tr2 != nullptr) {
            // The whole buffer is cleared first because tracks differ in length: after a
            // 37-character track, a 30-character one would otherwise keep the last seven
            // characters of the card before it.
            std::memset(tr2, 0, kTrack2BufferSize);
            std::memcpy(tr2, track2.data, length);
            lcdFlip();
            result = ESuccess;
        }
    }
    // Every path after the read comes through here, which is why the failures above set no early
    // return: one would leave the card data on the stack.
    wipe(&info, sizeof info);
    return result;
}

int taskMagneticCard_checkCardSwiped(bool cleaner) {
    if (helper_readMagneticCard() != ESuccess)
        return EEr_dataNotFound;
    // Tested after the read, so the waiting swipe is taken out of the reader and does not start a
    // flow at the next poll.
    if (cleaner)
        return EEr_OperationFailed;

    lcdLight(1);
    task_resetTurnoffTimer();
    sysBeep();

    // Must come before the driver, since it clears the flow flags in which the driver leaves the
    // outcome. Its result also decides which link is closed at the end.
    const bool dialUp = startFlow();
    const int nRet = helper_AfterReadMagneticCard(true);
    if (nRet < 0) {
        closeFailedFlow(nRet);
        taskMagneticCard_reopenReader();
        return nRet;
    }
    // Only the link this flow used is ended here, unlike closeFailedFlow, which hangs up whatever
    // the host kind.
    if (dialUp)
        modem_hdlc_hangup();
    else
        net_serverDisconnect(kCardHostRow);
    magReset();
    taskMagneticCard_reopenReader();
    return EEr_dataNotFound;
}

// The status is tested before anything is drawn, so a ready printer leaves the screen untouched.
// The elapsed time is an unsigned difference and stays right when the timer count wraps.
int helper_checkPrinterPaper() {
    constexpr uint32_t kPaperWaitMs = 20000;
    uint32_t start = sysGetTimerCount();
    bool firstRound = true;
    while (Dfb::NewPrinter::printerStatus() != 0 && sysGetTimerCount() - start < kPaperWaitMs) {
        show_message(0, 2, 0x40, EMessage_faghedeKaghaz);
        lcdFlip();
        if (firstRound) {
            firstRound = false;
            sysDelayMs(200);
            sysBeef(6, 500);
            sysDelayMs(600);
            kbFlush();
        }
        // Drops keys pressed earlier, so that only one pressed within the next 100 ms counts.
        kbFlush();
        const int key = kbGetKeyMs(100);
        // Any key restarts the 20 s: one pressed at 15 s lets the wait run until 35 s.
        if (key != 0)
            start = sysGetTimerCount();
        if (key == KEY_CANCEL)
            return EEr_OperationCanceled;
    }
    // The loop ends either on a ready printer or on the time limit, so the status is asked once
    // more to tell them apart.
    return Dfb::NewPrinter::printerStatus() != 0 ? EEr_OperationCanceled : ESuccess;
}

// Overwrites the type in place, so a caller that still needs the request type must keep it first.
// A type without a row, such as a balance inquiry, stays as it is and gives false.
bool convertPacketMessageTypeToReversal() {
    static const struct {
        uint8_t request;
        uint8_t reversal;
    } kReversalOf[] = {
        {EMessageType_Sale, EMessageType_ReversalSale},
        {EMessageType_BillPayment, EMessageType_ReversalBill},
        {EMessageType_PrepaidCardSale, EMessageType_ReversalPrepaid},
        {EMessageType_SpecialSale, EMessageType_ReversalSpecial},
        {EMessageType_TopUp, EMessageType_ReversalTopUp},
    };
    if (packet == nullptr)
        return false;
    for (const auto &row : kReversalOf)
        if (packet->message_type == row.request) {
            packet->message_type = row.reversal;
            return true;
        }
    return false;
}

int taskMagneticCard_CustomerMenu() {
    if (packet == nullptr)
        return EEr_OperationFailed;
    iso8583_reset(packet);
    // The queues and the logon are dealt with before the menu opens, so a failure here costs the
    // operator no typed data.
    if (taskMagneticCard_sendReversal() != ESuccess) {
        showCannotSend(EMessage_error_reversal);
        return EEr_OperationFailed;
    }
    if (taskMagneticCard_manageAdvice(true) != ESuccess) {
        showCannotSend(EMessage_error_advice);
        return EEr_OperationFailed;
    }
    if (!helper_dailyLogonDone()) {
        helper_showLogonRequired();
        return EEr_OperationFailed;
    }
    // Cleared a second time so that the entry starts from an empty record, whatever the queue
    // sends left in it.
    iso8583_reset(packet);
    const int entered = helper_getTransactionInfo(true);
    if (entered != ESuccess)
        return entered;

    // Called only after the entry and swipe have succeeded, so a cancelled entry returns above
    // without this flow having dialled or changed its flags.
    startFlow();
    // False because packet already holds the entered data, which the driver would otherwise reset
    // and ask for again.
    const int nRet = helper_AfterReadMagneticCard(false);
    if (nRet >= 0) {
        // The link stays as the transaction left it.
        magReset();
        return ESuccess;
    }
    closeFailedFlow(nRet);
    return nRet;
}
