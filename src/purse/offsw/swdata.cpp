/*
 * Logs the terminal in to the purse switch and settles the sale and charge journals with it, one
 * window per message. A builder packs its request into frame, exchange() puts the reply in the
 * same place, the MAC is checked there, and only then does a parse method unpack it into the
 * shared ISOHelper::isoMsg. These steps hand over through frame, length and requestCode_, so one
 * object carries one exchange at a time. Both journals run through the same templates, with Kind
 * supplying what differs between them.
 */
#include "swdata.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "batchcontrol.h"
#include "connectionconfig.h"
#include "database.h"
#include "errors.h"
#include "fe_iso8583.h"
#include "frameutil.h"
#include "isohelper.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "settelment.h"
#include "swconnection.h"

namespace purse {

namespace {

// Bytes counted in a reply's length but not in the length handed to ISOHelper::parse.
const uint32_t kHeader = 7;
const uint32_t kMac = 8;
// Field 63 carries at most 999 bytes behind its three length digits.
const int kBlockLimit = 999;
// Highest batch number that fits six digits; settle() goes on from it to 1, not to 0.
const uint32_t kLastCounter = 999999;

// Reads from the shared ISOHelper::isoMsg, so it is meaningful only after ISOHelper::parse. A
// missing field and an empty one both come back as empty text, which lets callers reject either
// with one comparison.
std::string fieldText(int f) {
    char *v = nullptr;
    if (FE_ISO8583_MSG_GetField_Str(f, &ISOHelper::isoMsg, &v) != FE_RESULT_OK || v == nullptr)
        return std::string();
    return v;
}

bool present(int f) {
    return FE_ISO8583_MSG_HaveField(f, &ISOHelper::isoMsg);
}

bool allDigits(const std::string &s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    // Empty text is refused, so a missing field never passes as a number.
    return !s.empty();
}

// Field 39 as the switch must send it: two decimal digits; -1 otherwise.
int twoDigitCode() {
    const std::string rc = fieldText(39);
    if (rc.size() != 2 || !allDigits(rc))
        return -1;
    // The size and digit checks above bound the result to 0..99, so it fits response_code: "94"
    // gives 9 * 10 + 4 = 94.
    return (rc[0] - '0') * 10 + (rc[1] - '0');
}

// Packs two digits into one BCD byte: "0725" at 2 gives 0x25. It checks nothing itself, so the
// caller must already know that both positions exist and hold digits.
uint8_t bcdPair(const std::string &s, size_t at) {
    return static_cast<uint8_t>((s[at] - '0') << 4 | (s[at + 1] - '0'));
}

// The request fields every message of this switch carries alike.
struct Common {
    PurseConfig config{1};
    char stan[7] = {0};
    char date[5] = {0};
    char time[7] = {0};
    char dateTime[11] = {0};
    // STAN, date and time are taken once, when the object is made, so all fields of one message
    // agree even if the clock moves on while it is being built.
    Common() {
        ISOHelper::iso8583_get_stan(stan);
        ISOHelper::iso8583_get_DateTime(date, time, dateTime);
    }
};

// Field 11 is left to the callers, because a repeated settlement carries an older STAN than the
// one in Common. The NII is a parameter because the login does not use the configured one.
void setIdentity(FE_ISO8583_MSG &msg, const Common &c, const char *nii) {
    FE_ISO8583_MSG_SetField_Str(12, c.time, &msg);
    FE_ISO8583_MSG_SetField_Str(13, c.date, &msg);
    FE_ISO8583_MSG_SetField_Str(24, nii, &msg);
    FE_ISO8583_MSG_SetField_Str(25, "14", &msg);
    FE_ISO8583_MSG_SetField_Str(41, c.config.tid, &msg);
    FE_ISO8583_MSG_SetField_Str(42, c.config.mid, &msg);
}

// The journal, its settlement record and its processing code.
template <class Journal> struct Kind;
// Sales share processing code 920000 with the login; the message type, 0510 against 0810, is what
// tells their replies apart. element() hides that the two journals' encoders take different
// arguments.
template <> struct Kind<SaleTransaction> {
    typedef SettelmentSale Settelment;
    static const char *code() { return "920000"; }
    static int controlRow() { return 1; }
    static int element(SaleTransaction &t, uint8_t *buffer, size_t) { return t.toIso8583(buffer); }
};
template <> struct Kind<ChargeTransaction> {
    typedef SettelmentCharge Settelment;
    static const char *code() { return "970000"; }
    static int controlRow() { return 2; }
    static int element(ChargeTransaction &t, uint8_t *buffer, size_t room) {
        return t.toIso8583(buffer, room);
    }
};

// Leading decimal digits of an amount text as a number.
int64_t amountOf(const char *s, size_t n) {
    int64_t v = 0;
    for (size_t i = 0; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

} // namespace

SwData::SwData() {
    reset();
}

// requestCode_ is not cleared here; a builder sets it again once its frame is packed.
int SwData::reset() {
    std::memset(frame, 0, sizeof frame);
    length = 0;
    message_type = 0;
    response_code = 0;
    stan = 0;
    batch = 0;
    std::memset(refNumber, 0, sizeof refNumber);
    std::memset(additional, 0, sizeof additional);
    std::memset(additional2, 0, sizeof additional2);
    dt_reset(&dateTime);
    return 0;
}

// The reply overwrites the request in frame, while length still holds the request's size until the
// caller stores the returned one. A retry therefore has to build its message again. For type 1 any
// result below 1 becomes -2; types 2 and 3 pass the result through, so callers must test for below
// 1 and not just for -2.
int32_t SwData::exchange() {
    const ConnectionConfig connection(1);
    switch (connection.connectiontype) {
    case 1: {
        const int32_t l = offsw::exchangeFrame(frame, length, 1);
        return l < 1 ? -2 : l;
    }
    case 2:
    case 3:
        return offsw::exchangeFrame(frame, length, 1);
    default:
        return -3;
    }
}

// ---- login ----

int SwData::makeLogin() {
    Common c;
    char serial[16] = {0};
    sysReadSN(serial);
    // The serial goes into field 63 as text, so the last byte is forced to zero and at most 15
    // characters are sent.
    serial[15] = '\0';
    const uint8_t noMac[kMac] = {0};
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0800", &msg);
    FE_ISO8583_MSG_SetField_Str(3, "920000", &msg);
    FE_ISO8583_MSG_SetField_Str(11, c.stan, &msg);
    // The login names its own network (058), whatever NII the settings hold.
    setIdentity(msg, c, "058");
    FE_ISO8583_MSG_SetField_Str(63, serial, &msg);
    // Eight zero bytes hold the place of field 64 while the message is packed.
    FE_ISO8583_MSG_SetField_Bin(64, noMac, kMac, &msg);
    const int32_t packed = offsw::buildFrame(msg, frame, sizeof frame, 1);
    // Freed before the result is looked at, so the failure return releases the message too.
    FE_ISO8583_MSG_Free(&msg);
    if (packed < 0)
        return packed;
    length = static_cast<uint32_t>(packed);
    requestCode_ = "920000";
    return 0;
}

int SwData::makeHotlistTransaction() {
    Common c;
    const uint8_t noMac[kMac] = {0};
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0800", &msg);
    FE_ISO8583_MSG_SetField_Str(3, "950000", &msg);
    FE_ISO8583_MSG_SetField_Str(11, c.stan, &msg);
    setIdentity(msg, c, c.config.nii);
    FE_ISO8583_MSG_SetField_Bin(64, noMac, kMac, &msg);
    const int32_t packed = offsw::buildFrame(msg, frame, sizeof frame, 1);
    FE_ISO8583_MSG_Free(&msg);
    if (packed < 0)
        return packed;
    length = static_cast<uint32_t>(packed);
    requestCode_ = "950000";
    return 0;
}

// Once a reply has come or failed to come, the remaining paths end in reset(), so no reply bytes,
// which may include a key, stay in frame. It also means that message_type and response_code are
// back to 0 when this returns; only the return value tells the outcome.
int SwData::sendLogin() {
    TotalCltr totals;
    lcdCls();
    show_message(0, 2, 0x40, EMessage_shorubecar);
    lcdFlip();

    reset();
    if (makeLogin() != 0)
        return EEr_OperationFailed; // nothing could be sent
    const int32_t l = exchange();
    // Leaves before stepStan(), so a failed dial-up does not use up a STAN.
    if (l == -2)
        return EEr_OperationFailed;
    // -3 does not return here: it goes on through stepStan() and ends as -1 below.
    if (l == -3) {
        std::printf("\r\nsendLogin Invalid Connection Type\r\n");
        std::fflush(stdout);
    }
    offsw::stepStan();
    if (l < 1) {
        reset();
        return -1;
    }
    length = static_cast<uint32_t>(l);
    std::printf("\r\npacket size is %d \r\n", l);
    // Must come before parseLogin(), which acts on the reply by setting the clock and storing a
    // key.
    const int32_t mac = offsw::checkReplyMac(frame, length, 1);
    std::printf("\r\nlogin reply MAC %s\r\n", mac == 0 ? "verified" : "refused");
    std::fflush(stdout);
    if (mac != 0) {
        reset();
        return EEr_OperationFailed;
    }
    const int rc = parseLogin();
    if (rc != 0) {
        std::printf("\r\n parse failed error number is %d\r\n", rc);
        std::fflush(stdout);
    }
    reset();
    return rc == 0 ? 0 : EEr_OperationFailed;
}

int SwData::parseLogin() {
    // length is unsigned, so the minimum of 7 + 8 = 15 bytes is tested first; with a length of 5,
    // the subtraction would wrap to a huge size.
    if (length < kHeader + kMac || ISOHelper::parse(frame, length - kHeader) == nullptr)
        return EEr_InvalidPointer;
    if (fieldText(0) != "0810" || fieldText(3) != "920000")
        return EEr_InvalidFormat;
    message_type = 82;
    const int code = twoDigitCode();
    if (code < 0)
        return EEr_InvalidFormat;
    response_code = static_cast<uint8_t>(code);
    if (code != 0)
        return EEr_InvalidArgument;

    // The clock is touched only when both fields are there; one alone is ignored and the login
    // still counts.
    if (present(12) && present(13)) {
        const std::string time = fieldText(12), date = fieldText(13);
        if (time.size() != 6 || date.size() != 4 || !allDigits(time) || !allDigits(date))
            return EEr_InvalidFormat;
        // The reply names no year, so the current clock is read first and only bytes 1 to 5 are
        // replaced. Date "0725" and time "134509" give 0x07 0x25 0x13 0x45 0x09; bytes 0 and 6
        // keep what sysGetTime returned.
        unsigned char clock[7] = {0};
        if (sysGetTime(clock) != 0)
            return EEr_InvalidFormat;
        clock[1] = bcdPair(date, 0);
        clock[2] = bcdPair(date, 2);
        clock[3] = bcdPair(time, 0);
        clock[4] = bcdPair(time, 2);
        clock[5] = bcdPair(time, 4);
        // The clock refuses a month, day or time that does not exist; the
        // reply is then not taken at all, its key included.
        if (sysSetTime(clock) != 0)
            return EEr_InvalidFormat;
    }
    // The key comes last, after all checks that can still refuse the reply. A reply without field
    // 62 is accepted and the stored key is left alone.
    if (present(62)) {
        unsigned char *key = nullptr;
        uint16_t n = 0;
        if (FE_ISO8583_MSG_GetField_Bin(62, &ISOHelper::isoMsg, &key, &n) == FE_RESULT_OK)
            ISOHelper::saveKey(reinterpret_cast<const char *>(key), n, 1);
    }
    return 0;
}

// ---- settlement ----

template <class Journal> int SwData::makeUpload(int64_t &sum, int &number) {
    // Lays out a two-digit count followed by the elements of the window, back to back. It is all
    // or nothing: if one operation does not fit, the block, sum and number are cleared, so a
    // caller never sees totals for a partly built block.
    std::memset(additional, 0, sizeof additional);
    sum = 0;
    number = 0;
    std::list<Journal> window;
    Journal().select(window);
    if (window.empty())
        return 0;
    char count[4] = {0};
    // The count goes in as two ASCII digits, so 8 operations give "08"; the modulo keeps the text
    // at two digits.
    std::snprintf(count, sizeof count, "%02d", static_cast<int>(window.size() % 100));
    std::memcpy(additional, count, 2);
    int used = 2;
    for (Journal &t : window) {
        uint8_t element[200] = {0};
        const int n = Kind<Journal>::element(t, element, sizeof element);
        // used already includes the two count digits, which leaves 997 bytes for elements. At used
        // 989 a 10-byte element still fits exactly (999); at 990 it is refused. A negative n from
        // the encoder takes the same exit.
        if (n < 0 || used + n > kBlockLimit) {
            // The window stays as it is and goes again next time.
            std::printf("\r\nupload block of %zu operations does not fit field 63\r\n",
                        window.size());
            std::fflush(stdout);
            std::memset(additional, 0, sizeof additional);
            sum = 0;
            number = 0;
            return EEr_InvalidFormat;
        }
        std::memcpy(additional + used, element, static_cast<size_t>(n));
        used += n;
        sum += amountOf(t.amount, sizeof t.amount);
        ++number;
    }
    return used;
}

int SwData::makeSaleTransaction(int64_t &sum, int &number) {
    return makeUpload<SaleTransaction>(sum, number);
}

int SwData::makeChargeTransaction(int64_t &sum, int &number) {
    return makeUpload<ChargeTransaction>(sum, number);
}

template <class Journal> int SwData::makeSettel(int &number, int64_t &sum) {
    Common c;
    const int block = makeUpload<Journal>(sum, number);
    // A block with operations is at least the two count digits long, so 0 can only mean an empty
    // window.
    if (block == 0)
        return EEr_DataIsNotExist;
    if (block < 0)
        return block;

    char sumText[24] = {0};
    std::snprintf(sumText, sizeof sumText, "%" PRId64, sum);
    CltrTransaction control(Kind<Journal>::controlRow());
    char windowStan[7] = {0};
    if (CltrTransaction::duplicateSettelment) {
        // A repeat carries the STAN its window was first sent with.
        std::memcpy(windowStan, control.stan, sizeof control.stan - 1);
    } else {
        std::memcpy(windowStan, c.stan, sizeof windowStan - 1);
        // The STAN is handed to updateStan() before the frame is built and sent, so it is already
        // on record if the reply gets lost and the window has to be repeated under it.
        std::memcpy(control.stan, c.stan, sizeof control.stan);
        control.updateStan();
    }
    char batchText[7] = {0};
    ISOHelper::iso8583GetBatch(batchText);

    const uint8_t noMac[kMac] = {0};
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0500", &msg);
    FE_ISO8583_MSG_SetField_Str(3, Kind<Journal>::code(), &msg);
    FE_ISO8583_MSG_SetField_Str(4, sumText, &msg);
    // On a repeat only the STAN is the old one; setIdentity() below still fills in the present
    // time and date.
    FE_ISO8583_MSG_SetField_Str(11, windowStan, &msg);
    setIdentity(msg, c, c.config.nii);
    FE_ISO8583_MSG_SetField_Str(60, batchText, &msg);
    FE_ISO8583_MSG_SetField_Bin(63, additional, static_cast<uint16_t>(block), &msg);
    FE_ISO8583_MSG_SetField_Bin(64, noMac, kMac, &msg);
    const int32_t packed = offsw::buildFrame(msg, frame, sizeof frame, 1);
    FE_ISO8583_MSG_Free(&msg);
    if (packed < 0)
        return packed;
    length = static_cast<uint32_t>(packed);
    // Kept for parseSettel(), which accepts only a reply with this same processing code.
    requestCode_ = Kind<Journal>::code();
    return 0;
}

int SwData::makeSettelSaleTr(int &number, int64_t &sum) {
    return makeSettel<SaleTransaction>(number, sum);
}

int SwData::makeSettelChargeTr(int &number, int64_t &sum) {
    return makeSettel<ChargeTransaction>(number, sum);
}

int SwData::parseSettel() {
    if (length < kHeader + kMac || ISOHelper::parse(frame, length - kHeader) == nullptr)
        return EEr_InvalidFormat;
    // The reply must answer the request that was sent.
    if (fieldText(0) != "0510" || fieldText(3) != requestCode_)
        return EEr_InvalidFormat;
    const int code = twoDigitCode();
    if (code < 0)
        return EEr_InvalidFormat;
    message_type = 51;
    response_code = static_cast<uint8_t>(code);
    std::memset(refNumber, 0, sizeof refNumber);
    const std::string ref = fieldText(37);
    // Copies at most 12 characters into the cleared 13-byte buffer, so the text stays terminated;
    // a reply without field 37 leaves it empty.
    std::memcpy(refNumber, ref.data(), ref.size() < 12 ? ref.size() : 12);
    // The time of settlement is the terminal's own, not taken from the reply.
    ISOHelper::iso8583_getCurrentTime(&dateTime, nullptr);
    if (code == 0)
        return 0;
    // 94 gets a negative code of its own so that settle() can treat it as settled. Other refusals
    // are returned as they are and are positive, which sets them apart from the negative format
    // errors.
    if (code == 94)
        return EEr_DuplicateSettel;
    return code;
}

template <class Journal> int SwData::settle(int printBatch) {
    // Each pass settles one window and removes it from the journal, so the next pass selects the
    // following one. With windows of 8, 20 stored sales go as 8, 8 and 4, and the fourth pass
    // finds nothing and returns 0. An error in a later pass returns at once, but the windows
    // settled before it stay settled.
    typedef typename Kind<Journal>::Settelment Settelment;
    TotalCltr totals;
    lcdCls();
    reset();
    bool first = true;
    for (;;) {
        int count = 0;
        int64_t sum = 0;
        const int made = makeSettel<Journal>(count, sum);
        // An empty journal is an error only on the first pass; later it is the normal end of the
        // loop.
        if (made == EEr_DataIsNotExist)
            return first ? EEr_DataIsNotExist : 0;
        if (made != 0)
            return made;
        first = false;
        show_message(0, 2, 0x40, EMessage_tasvie);
        lcdFlip();

        const int32_t l = exchange();
        // Nothing has been recorded or removed yet, so the window stays in the journal for the
        // next run.
        if (l < 1) {
            std::printf("\r\nconection faild 1\r\n");
            std::fflush(stdout);
            return EEr_NET_Receive;
        }
        length = static_cast<uint32_t>(l);
        std::printf("\r\npacket size is %d \r\n", l);
        // Read before stepStan() moves the counter on, because the settlement row below records
        // this value.
        stan = TotalCltr().stan;
        offsw::stepStan();

        const int32_t mac = offsw::checkReplyMac(frame, length, 1);
        std::printf("\r\nsettlement reply MAC %s\r\n", mac == 0 ? "verified" : "refused");
        std::fflush(stdout);
        if (mac == EEr_InvalidFormat)
            return EEr_InvalidFormat; // too short to be a reply: the window waits
        if (mac != 0)
            return EEr_ISO8583_MacNotVerified;
        const int rc = parseSettel();
        // A duplicate answer goes on like an approval: the window is recorded and removed. If it
        // stayed in the journal, the next run would offer the same operations again.
        if (rc != 0 && rc != EEr_DuplicateSettel) {
            if (rc < 0) {
                std::printf("\r\n parse failed error number is %d\r\n", rc);
                std::fflush(stdout);
            }
            return rc;
        }

        {
            // The settlement row, the batch it used up and the window leaving
            // the journal are one change: a cut anywhere leaves the window
            // pending and unrecorded, or settled and recorded, never both.
            database::Transaction tr;
            Settelment row;
            row.remove();
            TotalCltr counters;
            // The row takes the batch number before it is advanced: with the counter at 41 the row
            // gets 41 and the counter becomes 42.
            row.batch = static_cast<int32_t>(counters.batch);
            counters.batch = counters.batch >= kLastCounter ? 1 : counters.batch + 1;
            counters.updateBatch();
            row.uid = 0;
            row.stan = stan;
            row.sumTransaction = sum;
            row.countTransaction = count;
            std::memcpy(row.refNumber, refNumber, sizeof row.refNumber);
            row.status = 0;
            // The year is held as an offset from 1380, so 24 prints as 1404. The modulo on the
            // other parts keeps them to two digits and the text at its fixed width.
            std::snprintf(row.date, sizeof row.date, "%04d/%02d/%02d", dateTime.year + 1380,
                          dateTime.month % 100, dateTime.day % 100);
            std::snprintf(row.time, sizeof row.time, "%02d:%02d:%02d", dateTime.hour % 100,
                          dateTime.minute % 100, dateTime.second % 100);
            row.printBatch = printBatch;
            row.insert();
            database::faultPoint("settelment-recorded");
            Journal().remove();
            tr.commit();
        }
        // Clears what belonged to this window before the next is built. response_code, stan and
        // dateTime are left, so after the loop they still describe the last window settled.
        std::memset(frame, 0, sizeof frame);
        std::memset(refNumber, 0, sizeof refNumber);
        std::memset(additional, 0, sizeof additional);
    }
}

int SwData::sendTransaction(int printBatch) {
    std::printf("\r\n ** sendTransaction ** \r");
    std::fflush(stdout);
    return settle<SaleTransaction>(printBatch);
}

int SwData::sendChargeTr(int printBatch) {
    return settle<ChargeTransaction>(printBatch);
}

} // namespace purse
