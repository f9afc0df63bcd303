// Registration and configuration download with the e-purse switch: one
// 0800/0810 exchange each, filling the terminal configuration record.
#include <cstdio>
#include <cstring>
#include <string>

#include "batchcontrol.h"
#include "errors.h"
#include "fe_iso8583.h"
#include "frameutil.h"
#include "isohelper.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "swconnection.h"

using purse::offsw::buildFrame;

namespace {

// Result for a reply that cannot be used as a whole: too short, not unpackable, or with field 39
// or field 63 absent or empty.
const int kIncomplete = -11;

// The -1 for any other character lets the caller tell a bad character from the digit 0.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A payload read strictly within its bounds: every value must lie inside
// the payload and fit the field it is copied into, or the whole payload is
// refused and the record keeps what it had.
class Payload {
  public:
    // The first 16 characters are eight hex pairs, one flag byte each, so the values start at
    // offset 16. The pair "01" sets its flag and "00" leaves it clear. A payload shorter than that
    // is refused here, before any of its bytes is read.
    Payload(const uint8_t *data, uint16_t size)
        : data_(data), size_(size), pos_(16), ok_(size >= 16) {
        for (int i = 0; i < 8; ++i) {
            flags_[i] = 0;
            if (!ok_)
                continue;
            const int hi = hexDigit(static_cast<char>(data[2 * i]));
            const int lo = hexDigit(static_cast<char>(data[2 * i + 1]));
            // A pair holding a non-hex character leaves its flag at 0: that group counts as
            // absent, but the payload is not refused for it.
            if (hi >= 0 && lo >= 0)
                flags_[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
    bool flag(int i) const { return flags_[i] != 0; }
    bool ok() const { return ok_; }

    // A value of `n` characters into a field of `capacity` bytes.
    void fixed(char *field, size_t capacity, size_t n) {
        // ok_ must be tested first: in a payload under 16 bytes pos_ lies beyond size_, and the
        // unsigned subtraction would wrap to a huge number. The n + 1 keeps a byte for the
        // terminator, so a 9-byte field takes at most 8 characters.
        if (!ok_ || n > size_ - pos_ || n + 1 > capacity) {
            ok_ = false;
            return;
        }
        // Clearing the whole field supplies the terminator and wipes the tail of a longer earlier
        // value.
        std::memset(field, 0, capacity);
        std::memcpy(field, data_ + pos_, n);
        pos_ += n;
    }
    // A value preceded by its length as two decimal digits.
    void ll(char *field, size_t capacity) {
        if (!ok_ || size_ - pos_ < 2 || data_[pos_] < '0' || data_[pos_] > '9' ||
            data_[pos_ + 1] < '0' || data_[pos_ + 1] > '9') {
            ok_ = false;
            return;
        }
        // With "0512345" n becomes 5, pos_ moves past the two digits and fixed() copies "12345". A
        // length of "00" is valid and leaves the field empty.
        const size_t n = static_cast<size_t>((data_[pos_] - '0') * 10 + (data_[pos_ + 1] - '0'));
        pos_ += 2;
        fixed(field, capacity, n);
    }
    // Passes over characters that no field takes, under the same bounds check, so the values
    // behind them are still read from the right place.
    void skip(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_;
    bool ok_;
    uint8_t flags_[8];
};

template <size_t N> void clear(char (&f)[N]) {
    std::memset(f, 0, N);
}

// Reads the shared ISOHelper::isoMsg, so it answers for the reply parsed last. An absent field and
// an empty one both give an empty string.
std::string fieldText(int f) {
    char *v = nullptr;
    if (FE_ISO8583_MSG_GetField_Str(f, &ISOHelper::isoMsg, &v) != FE_RESULT_OK || v == nullptr)
        return std::string();
    return v;
}

// Steps 1 to 4 of checking a reply: the reply unpacks, its field 39 and
// field 63 are there, the switch accepted, the MTI is 0810.
int32_t checkReply(uint8_t *frame, uint32_t length, std::string &payload) {
    // The length test comes first because length is unsigned and length - 7 would wrap for a
    // shorter frame.
    if (length < 7 || ISOHelper::parse(frame, length - 7) == nullptr)
        return kIncomplete;
    const std::string rc = fieldText(39);
    if (rc.empty())
        return kIncomplete;
    const int code = purse::offsw::responseCode(rc.c_str());
    // A refusal is returned negated, so "89" in field 39 gives -89. Testing it before field 63
    // reports the switch's code even when the refusal brings no payload.
    if (code != 0)
        return -code;
    unsigned char *p = nullptr;
    uint16_t len = 0;
    if (FE_ISO8583_MSG_GetField_Bin(63, &ISOHelper::isoMsg, &p, &len) != FE_RESULT_OK || len == 0)
        return kIncomplete;
    // Copied by length, so a zero byte inside the field does not cut the payload short.
    payload.assign(reinterpret_cast<const char *>(p), len);
    if (fieldText(0) != "0810")
        return -1;
    return 0;
}

} // namespace

// Returns the packed message length, which leaves out the 7-byte header, or the negative code of
// buildFrame.
int32_t PurseConfig::buildIso8583Packet(uint8_t *buffer, bool registration) {
    if (buffer == nullptr)
        return EEr_InvalidPointer;
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    char stan[7] = {0}, date[5] = {0}, time[7] = {0}, dateTime[11] = {0};
    ISOHelper::iso8583_get_stan(stan);
    ISOHelper::iso8583_get_DateTime(date, time, dateTime);
    char serial[16] = {0};
    sysReadSN(serial);
    serial[sizeof serial - 1] = '\0';
    // uid 2 takes precedence over the registration flag. parseConfig expects the reply to echo the
    // same code, 940000 for uid 2 and 930000 otherwise.
    const char *code = uid == 2 ? "940000" : registration ? "900000" : "930000";
    // The zero bytes in field 64 reserve the last 8 bytes of the packed message. buildFrame
    // computes the MAC over what precedes them and writes it there; without the field it would
    // overwrite real data.
    const uint8_t noMac[8] = {0};
    FE_ISO8583_MSG_SetField_Str(24, nii, &msg);
    FE_ISO8583_MSG_SetField_Str(25, "14", &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0800", &msg);
    FE_ISO8583_MSG_SetField_Str(3, code, &msg);
    FE_ISO8583_MSG_SetField_Str(11, stan, &msg);
    FE_ISO8583_MSG_SetField_Str(63, serial, &msg);
    FE_ISO8583_MSG_SetField_Bin(64, noMac, sizeof noMac, &msg);
    FE_ISO8583_MSG_SetField_Str(12, time, &msg);
    FE_ISO8583_MSG_SetField_Str(13, date, &msg);
    const int32_t packed = buildFrame(msg, buffer, SwConnection::kFrameCapacity, uid);
    // The message is freed before the result is looked at, so a failed build releases it too.
    FE_ISO8583_MSG_Free(&msg);
    return packed;
}

int32_t PurseConfig::customIsoParser(uint8_t *additionalData, uint16_t frameSize) {
    if (frameSize == 0 || additionalData == nullptr)
        return EEr_InvalidArgument;
    Payload in(additionalData, frameSize);
    // Parsing works on a copy that replaces the record only after every read has succeeded. The
    // fields cleared below end up blank when their group's flag is off; members not cleared or
    // read here keep their present values.
    PurseConfig next = *this;
    clear(next.tid);
    clear(next.mid);
    clear(next.mName);
    clear(next.mAddress);
    clear(next.recepL2);
    clear(next.receptL3);
    clear(next.phone);
    clear(next.postalCode);
    clear(next.scheduleType);
    clear(next.scheduleDt);
    clear(next.tmsType);
    clear(next.tmsPhone);
    clear(next.tmsIp);
    clear(next.tmsPort);
    clear(next.tmsTime);
    // The values carry no tags, so the order of these reads is the format itself: moving, adding
    // or dropping one shifts every value after it.
    if (in.flag(0)) {
        in.ll(next.tid, sizeof next.tid);
        in.ll(next.mid, sizeof next.mid);
        in.ll(next.mName, sizeof next.mName);
        in.ll(next.mAddress, sizeof next.mAddress);
        in.ll(next.postalCode, sizeof next.postalCode);
        in.ll(next.phone, sizeof next.phone);
        in.ll(next.recepL2, sizeof next.recepL2);
    }
    if (in.flag(1)) {
        in.ll(next.receptL3, sizeof next.receptL3);
        in.skip(12);
        in.fixed(next.scheduleType, sizeof next.scheduleType, 2);
    }
    if (in.flag(2)) {
        in.fixed(next.scheduleDt, sizeof next.scheduleDt, 12);
        in.fixed(next.tmsType, sizeof next.tmsType, 2);
        in.ll(next.tmsPhone, sizeof next.tmsPhone);
        in.ll(next.tmsIp, sizeof next.tmsIp);
        in.fixed(next.tmsPort, sizeof next.tmsPort, 5);
    }
    // One test at the end is enough, because ok_ never returns to true and reads after a failure
    // change nothing.
    if (!in.ok())
        return EEr_InvalidFormat;
    *this = next;
    return 0;
}

int32_t PurseConfig::customIsoParserRegistration(uint8_t *additionalData, uint16_t frameSize) {
    if (frameSize == 0 || additionalData == nullptr)
        return EEr_InvalidArgument;
    Payload in(additionalData, frameSize);
    // Both numbers are read into locals first, so a bad second value cannot leave a new tid beside
    // an old mid.
    char newTid[sizeof tid] = {0}, newMid[sizeof mid] = {0};
    if (in.flag(0)) {
        in.ll(newTid, sizeof newTid);
        in.ll(newMid, sizeof newMid);
    }
    if (!in.ok())
        return EEr_InvalidFormat;
    std::memcpy(tid, newTid, sizeof tid);
    std::memcpy(mid, newMid, sizeof mid);
    return 0;
}

int32_t PurseConfig::parseRegistration(uint8_t *frame, uint32_t length) {
    std::string payload;
    const int32_t rc = checkReply(frame, length, payload);
    if (rc != 0)
        return rc;
    if (fieldText(3) != "900000")
        return -1;
    // Taking the address of the first byte is valid because checkReply refuses an empty field 63.
    // The size came from a uint16_t, so the cast loses nothing.
    return customIsoParserRegistration(reinterpret_cast<uint8_t *>(&payload[0]),
                                       static_cast<uint16_t>(payload.size()));
}

int32_t PurseConfig::parseConfig(uint8_t *frame, uint32_t length) {
    std::string payload;
    const int32_t rc = checkReply(frame, length, payload);
    if (rc != 0)
        return rc;
    const std::string code = fieldText(3);
    // The two results tell which code was expected: -1 for 930000, -2 for 940000.
    if (uid != 2 && code != "930000")
        return -1;
    if (uid == 2 && code != "940000")
        return -2;
    return customIsoParser(reinterpret_cast<uint8_t *>(&payload[0]),
                           static_cast<uint16_t>(payload.size()));
}

int32_t PurseConfig::sendConfig(bool registration, uint32_t type) {
    uint8_t buffer[SwConnection::kFrameCapacity] = {0};
    lcdCls();
    show_message(0, 2, 0x40, EMessage_peikarbandi);
    show_message(0, 4, 0x40, EMessage_ertebatbanki);

    const int32_t packed = buildIso8583Packet(buffer, registration);
    if (packed < 0)
        return packed; // nothing could be sent
    // The same buffer carries the request out and the reply back, so the request is gone after
    // this call.
    const int32_t frameLength =
        purse::offsw::exchangeFrame(buffer, static_cast<uint32_t>(packed), type);
    if (frameLength < 1) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_khataertebat);
        return EEr_OperationFailed;
    }
    // Stepped as soon as a reply has come, before it is checked: a reply with a bad MAC or a
    // refusal still uses up the trace number, while silence leaves it unchanged.
    purse::offsw::stepStan();

    // This must precede parsing, so that no value from an unverified reply reaches the record. It
    // also zeroes the MAC bytes in the buffer.
    const int32_t mac =
        purse::offsw::checkReplyMac(buffer, static_cast<uint32_t>(frameLength), uid);
    if (mac == EEr_InvalidFormat)
        return kIncomplete;
    if (mac != ESuccess) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_khataamniat);
        return EEr_ISO8583_MacNotVerified;
    }
    if (registration) {
        // updateMerchant() and update() run only after a parse that returned 0, so a refused or
        // malformed reply does not lead to either.
        const int32_t rc = parseRegistration(buffer, static_cast<uint32_t>(frameLength));
        if (rc == 0)
            updateMerchant();
        return rc;
    }
    const int32_t rc = parseConfig(buffer, static_cast<uint32_t>(frameLength));
    if (rc == 0)
        update();
    return rc;
}
