// The dial-up modem link on the modem pool's worker.
#include "hdlc.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "connectionconfig.h"
#include "errors.h"
#include "retry_loop.h"
#include "reversal_seam.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_modem.h"
#include "pos_sys.h"

ModemTaskPool modemTaskPool;

namespace {

const char kModemDevice[] = "/dev/ttyS1";
// Serves as the largest request doWork accepts and as the span attemptLine clears and reads into,
// so even a short request needs a buffer of this size.
const size_t kReplyRoom = 1024;
// Status-wait results.
const int kWaitTimedOut = -62;
// The modem is no longer busy but has settled in a state other than the wanted one.
const int kWaitOtherState = -115;

// Modem handle, -1 while closed. Like keep and the two limits below, it is touched only by jobs on
// the pool's worker, so it has no lock.
int fd = -1;
// 1 while a call is up or being set up, which lets the next attempt skip the re-initialisation and
// the dialling; 0 makes it place a new call.
int keep = 0;
// Seconds allowed for writing a request; modem_init_sync_ replaces this and readTimeout with the
// values of record 2.
int contimeo = 60;
int readTimeout = 120;
// Both flags are atomic because the worker and the threads that switch the indicator use them at
// the same time.
std::atomic<bool> isLedActive{true};
std::atomic<bool> isLedReceiving{false};

// The dial strings are edited from the supervisor menu on the caller's thread.
std::mutex g_phones;
char telephone1[32];
char telephone2[32];
char telephone3[32];

// Returns the shared buffer itself, so the caller must hold g_phones while using it. Any line
// other than 1 or 2 means the third.
char *telephone(int line) { return line == 1 ? telephone1 : line == 2 ? telephone2 : telephone3; }

// Copies the string under the lock, so an edit from the menu cannot change a number while it is
// being dialled.
std::string dialString(int line) {
    std::lock_guard<std::mutex> hold(g_phones);
    return telephone(line);
}

// One rule for the exchange and the pre-dial: a dial string holding "null"
// anywhere (also behind a prefix) is no number to dial.
bool dialable(const std::string &number) { return number.find("null") == std::string::npos; }

void showReceiving() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_receiving);
    lcdFlip();
}

// Polls until the modem is no longer busy, then compares its state with the wanted one. A negative
// limitMs means no time limit. The limit is checked before the busy bit, so a wanted state first
// seen after the limit still counts as timed out.
int modem_wait_status(int dev, int wanted, int limitMs) {
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        int status = 0;
        const int r = modem_get_status(dev, &status);
        if (r != 0) {
            return r;
        }
        if (limitMs >= 0 && sysGetTimerCount() - start > static_cast<uint32_t>(limitMs)) {
            return kWaitTimedOut;
        }
        if (status & MODEM_STATUS_BUSY) {
            continue;
        }
        return (status & MODEM_STATE_MASK) == wanted ? 0 : kWaitOtherState;
    }
}

// Returns the open handle or a non-zero error. The order matters: the dial parameters are set only
// once the modem reports that it has no mode yet, and it is ready to dial when it then reaches the
// disconnected state. A failure in between closes the device, so no handle is left open.
int modem_initialize(const char *device, const ModemDialParms_t *parms) {
    const int dev = modem_open(device, 0);
    if (dev < 0) {
        return dev;
    }
    int r = modem_wait_status(dev, MODEM_STATE_NO_SET_MODE, 10000);
    if (r == 0) {
        r = modem_set_dial_parms(dev, parms);
    }
    if (r == 0) {
        r = modem_wait_status(dev, MODEM_STATE_DISCONNECT, 3000);
    }
    if (r != 0) {
        modem_close(dev);
        return r;
    }
    return dev;
}

// Selects only the phone numbers; the time-outs come from record 2 whatever is set here. Atomic
// because callers write it while the worker may be reading it.
std::atomic<int> g_dialRecord{2};

int modem_init_sync_() {
    // Every initialisation reloads the numbers, and each newly dialled call starts with one, so
    // changed connection records take effect at the next call.
    for (int line = 1; line <= 3; ++line) {
        modem_loadPhoneNumber(line, g_dialRecord.load());
    }
    ConnectionConfig card(2);
    keep = 0;
    ModemDialParms_t parms;
    std::memset(&parms, 0, sizeof parms);
    parms.connect_mode = MODEM_COMM_SYNC;
    parms.connect_speed = MODEM_CONNECT_2400BPS;
    parms.dial_mode = MODEM_DAIL_DTMF;
    parms.dial_pause = 1;
    // The field holds 8 bits: without the bound, 300 seconds would be cut to 44.
    parms.dial_timeo = static_cast<uint8_t>(card.dialTimeout > 255 ? 255 : card.dialTimeout);
    parms.idle_timeo = static_cast<uint8_t>(card.connectionTimeout > 255 ? 255 : card.connectionTimeout);
    parms.extension_chk = 1;
    parms.region = ModemPakistan;
    // Seconds from the record; bounded so the millisecond limits stay in range.
    const uint32_t kMaxSeconds = 3600;
    // At 3600 seconds the later multiplication by 1000 gives 3600000, well inside an int.
    contimeo = static_cast<int>(card.connectionTimeout < kMaxSeconds ? card.connectionTimeout : kMaxSeconds);
    readTimeout = static_cast<int>(card.readTimeout < kMaxSeconds ? card.readTimeout : kMaxSeconds);
    const int dev = modem_initialize(kModemDevice, &parms);
    if (dev < 0) {
        std::printf("can not open the modem \r");
        return dev;
    }
    fd = dev;
    std::printf("Open modem %s OK. fd=%d", kModemDevice, fd);
    return 0;
}

void modem_uninit_sync_() {
    std::printf("\nClosing modem fd= %d", fd);
    modem_close(fd);
    fd = -1;
}

int modem_reinit_sync_() {
    modem_uninit_sync_();
    return modem_init_sync_();
}

void modem_hdlc_hangup_sync_() {
    // Lets pending output leave first, so that hanging up does not cut off the end of a frame.
    modem_wait_until_sent(fd);
    if (modem_hangup(fd) == 0) {
        modem_wait_status(fd, MODEM_STATE_DISCONNECT, 10000);
        keep = 0;
    }
}

// Unlike modem_hdlc_hangup_sync_ this leaves keep alone; attemptLine clears it after each call.
int modem_disconnect() {
    modem_wait_until_sent(fd);
    const int r = modem_hangup(fd);
    if (r != 0) {
        return r;
    }
    return modem_wait_status(fd, MODEM_STATE_DISCONNECT, 10000);
}

// Pre-dials the first line that has a number and does not wait for the connection. With keep at 1
// the next exchange joins this call in attemptLine and waits there until it is up.
int modem_hdlc_dial_sync_() {
    modem_reinit_sync_();
    for (int line = 1; line <= 3; ++line) {
        const std::string number = dialString(line);
        if (!dialable(number)) {
            continue;
        }
        std::printf("Dial%d %s ...", line, number.c_str());
        if (modem_dialing(fd, number.c_str()) == 0) {
            keep = 1;
        }
        return 0;
    }
    return -1;
}

// One attempt on line `line`.
int attemptLine(TransactionData *job, int line) {
    libnet::ReversalMarker &reversal = libnet::reversalMarker();
    // Noted before dialling, and used only once the call stage is over, so an attempt that ends in
    // -408 leaves the reversal unmarked.
    const bool brandNew = reversal.newestIsBrandNew();
    kbFlush();
    // A kept or pre-dialled call is used as it is, whichever line was asked for.
    if (keep != 1) {
        modem_reinit_sync_();
        const std::string number = dialString(line);
        std::printf("Dial %s ...", number.c_str());
        if (modem_dialing(fd, number.c_str()) == 0) {
            keep = 1;
        }
    }
    static const char spinner[] = "-\\|/";
    unsigned turn = 0;
    while (keep) {
        int status = 0;
        if (modem_get_status(fd, &status) != 0) {
            break;
        }
        if (status & MODEM_STATUS_BUSY) {
            if (isLedActive) {
                lcdDisplay(0, 4, 0x100, "%c", spinner[turn++ % 4]);
                lcdFlip();
            }
            if (job->isCancelable) {
                // The key wait doubles as the 50 ms pause between status polls; the other branch
                // has to sleep instead. 27 is Esc.
                if (kbGetKeyMs(50) == 27) {
                    // The call being set up is given up with the exchange.
                    modem_hangup(fd);
                    keep = 0;
                    return EEr_OperationCanceled;
                }
            } else {
                sysDelayMs(50);
            }
            continue;
        }
        const int state = status & MODEM_STATE_MASK;
        if (state == MODEM_STATE_CONNECT_SDLC || state == MODEM_STATE_CONNECT) {
            std::printf(state == MODEM_STATE_CONNECT_SDLC ? "\r\n connect SDLC ok!\r" : "\r\n connect ok! \r");
            keep = 0;
            break;
        }
        keep = 0;
        modem_get_last_errno(fd);
        if (state == MODEM_STATE_DISCONNECT) {
            sysDelayMs(4000);
            std::printf("\r\n disconnect :((((((((((\r");
        } else {
            std::printf("\r\n unknown error :(\r");
        }
        // This result sends tryLines on to the next line, which dials afresh because keep is 0.
        return EEr_NET_Connect;
    }
    // Stays 1 after a good exchange, so the next one reuses the call; the failure paths below
    // clear it.
    keep = 1;
    isLedReceiving = true;
    if (isLedActive) {
        showReceiving();
        sysDelayMs(100);
    }
    // Must come before the write: if the process died just after sending, the reversal would
    // otherwise still look as if its request had never left.
    if (brandNew) {
        reversal.markNewestResident();
    }
    libnet::beforeFirstWrite();
    const int w = modem_write_timeout(fd, job->data, static_cast<size_t>(job->sentlen), contimeo * 1000);
    if (w <= 0 || w != job->sentlen) {
        std::printf("HDLC ERROR: FAILED TO WRITE TO LINE\r");
        modem_disconnect();
        keep = 0;
        isLedReceiving = false;
        // With 200 bytes to send, a write of 120 gives -410 because the host may hold part of the
        // request, and no other line is tried; a write of 0 gives -409 and the next line is tried.
        return w > 0 ? EEr_NET_Receive : EEr_NET_Send;
    }
    // Wipes the request, which shares the buffer with the reply; exchangeWithRetries keeps the
    // copy that a further try needs.
    std::memset(job->data, 0, kReplyRoom);
    const int r = modem_read_timeout(fd, job->data, kReplyRoom, readTimeout * 1000);
    isLedReceiving = false;
    if (r <= 0) {
        std::printf("HDLC ERROR: FAILED TO READ FROM LINE\r");
        modem_disconnect();
        keep = 0;
        return EEr_NET_Receive;
    }
    return r;
}

// One try: lines 1 to 3 in turn until one gets further than the call.
int tryLines(TransactionData *job) {
    // Stays the result when no line has a number, and exchangeWithRetries does not repeat it.
    int result = EEr_NET_phoneNotSet;
    for (int line = 1; line <= 3; ++line) {
        if (!dialable(dialString(line))) {
            std::printf("phone %d is null\r", line);
            continue;
        }
        result = attemptLine(job, line);
        if (result != EEr_NET_Connect && result != EEr_NET_Send) {
            return result;
        }
    }
    return result;
}

// The parentheses zero every field, so only message needs setting: 0 would count as a message to
// show.
TransactionData *newOperation(int operation) {
    TransactionData *job = new TransactionData();
    job->message = -1;
    job->operation = operation;
    return job;
}

// The job belongs to the worker from here on: doWork deletes it, so callers must not touch it
// after queueing.
helper::shared_ptr<helper::TaskPool::AsyncTask> queue(TransactionData *job) {
    modemTaskPool.start();
    return modemTaskPool.enqueue(job, 0);
}

int waitResult(helper::shared_ptr<helper::TaskPool::AsyncTask> task) {
    task->wait();
    return task->ready() ? task->result() : EEr_OperationFailed;
}

} // namespace

// Stops the worker while this class still exists; by the time the base destructor runs, doWork can
// no longer be reached through the virtual call.
ModemTaskPool::~ModemTaskPool() { stop(); }

void ModemTaskPool::doWork(void *data, int *result) {
    TransactionData *job = static_cast<TransactionData *>(data);
    switch (job->operation) {
    case OPERATION_TRANSACTION:
        if (job->data == nullptr || job->sentlen <= 0 || static_cast<size_t>(job->sentlen) > kReplyRoom) {
            *result = EEr_InvalidArgument;
        } else {
            *result = libnet::exchangeWithRetries(job, static_cast<size_t>(job->sentlen), tryLines);
        }
        break;
    case OPERATION_DIAL:
        *result = modem_hdlc_dial_sync_();
        break;
    case OPERATION_HANGUP:
        modem_hdlc_hangup_sync_();
        *result = 0;
        break;
    case OPERATION_UNINIT:
        modem_uninit_sync_();
        *result = 0;
        break;
    case OPERATION_INIT:
        *result = modem_init_sync_();
        break;
    case OPERATION_REINIT:
        *result = modem_reinit_sync_();
        break;
    default:
        *result = EEr_InvalidArgument;
        break;
    }
    // Each case breaks out to here instead of returning, so the job is freed whatever its
    // operation or result.
    delete job;
}

int modem_init() { return waitResult(queue(newOperation(OPERATION_INIT))); }

int modem_reinit() { return waitResult(queue(newOperation(OPERATION_REINIT))); }

// Returns before the modem is closed.
void modem_uninit() { queue(newOperation(OPERATION_UNINIT)); }

// The 0 says only that the job was queued. An exchange queued next runs after the dialling job on
// the same worker.
int modem_hdlc_dial() {
    queue(newOperation(OPERATION_DIAL));
    return 0;
}

void modem_hdlc_hangup() { queue(newOperation(OPERATION_HANGUP)); }

void modem_hdlc_hangup_nowait() { modem_hdlc_hangup(); }

helper::shared_ptr<helper::TaskPool::AsyncTask> modem_hdlc_transaction_async_ex(uint8_t *data, int sentlen,
                                                                                int isRetryable, int isCancelable,
                                                                                int isReceiveRetryable, int message) {
    TransactionData *job = newOperation(OPERATION_TRANSACTION);
    job->data = data;
    job->sentlen = sentlen;
    job->capacity = kReplyRoom;
    job->isRetryable = isRetryable != 0;
    // Taken the other way round: passing 0 lets Esc cancel the call.
    job->isCancelable = isCancelable == 0;
    job->isReceiveRetryable = isReceiveRetryable != 0;
    job->message = message;
    return queue(job);
}

int modem_hdlc_transaction_ex(uint8_t *data, int sentlen, int isRetryable, int isCancelable, int isReceiveRetryable,
                              int message) {
    return waitResult(
        modem_hdlc_transaction_async_ex(data, sentlen, isRetryable, isCancelable, isReceiveRetryable, message));
}

// A single attempt that Esc can cancel, with no message of its own.
helper::shared_ptr<helper::TaskPool::AsyncTask> modem_hdlc_transaction_async(uint8_t *data, int sentlen) {
    return modem_hdlc_transaction_async_ex(data, sentlen, 0, 0, 0, -1);
}

int modem_hdlc_transaction(uint8_t *data, int sentlen) {
    return waitResult(modem_hdlc_transaction_async(data, sentlen));
}

int modem_hdlc_led_set(int active) {
    if (active != 0) {
        isLedActive = true;
        // The worker draws the message once, before writing, so switching the indicator on during
        // the wait has to draw it here.
        if (isLedReceiving) {
            showReceiving();
        }
    } else {
        isLedActive = false;
    }
    return 0;
}

int modem_hdlc_led() { return isLedActive ? 1 : 0; }

void modem_hdlc_setDialRecord(int type) {
    // Stored before the reload, so an initialisation that runs meanwhile picks the new record too.
    g_dialRecord = type;
    for (int line = 1; line <= 3; ++line) {
        modem_loadPhoneNumber(line, type);
    }
}

void modem_loadPhoneNumber(int line, int type) {
    if (line < 1 || line > 3) {
        return;
    }
    ConnectionConfig rec(type);
    const char *phone = line == 1 ? rec.phone1 : line == 2 ? rec.phone2 : rec.phone3;
    // A prefix of "null" means none. A missing phone keeps its text, so prefix 9 gives "9null",
    // which dialable still rejects.
    std::string number = rec.prefix == "null" ? std::string(phone) : rec.prefix + phone;
    // 31 characters and the terminator fill the 32-byte buffer exactly.
    if (number.size() > 31) {
        number.resize(31);
    }
    {
        std::lock_guard<std::mutex> hold(g_phones);
        std::memcpy(telephone(line), number.c_str(), number.size() + 1);
    }
    std::printf("\r\n dial number %d is %s \r\n", line, number.c_str());
}
