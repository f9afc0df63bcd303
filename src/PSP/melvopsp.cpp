/*
 * Fills ISO 8583 messages field by field from a transaction record, and builds or parses the
 * tagged field blocks KH01, KH02, KH06 and KH09. The fill methods write into the message they are
 * given through the small helpers of the unnamed namespace; nothing is packed or sent here.
 * Several also write the trace number or the time back to the record, where fillAdviceData reads
 * them later, so the record has to outlive the request it was first used for. The block methods
 * work on raw bytes, and the two parsers change the caller's result only on success.
 */
#include "melvopsp.h"

#include <cstdio>
#include <cstring>

#include "isohelper.h"
#include "pos_sys.h"
#include "purseconfig.h"

std::string melvoPSP::shenaseGhabz;
std::string melvoPSP::shenasePardakht;

namespace {

// Values of the profile.
const char *const kCardEntry = "021";    // field 22: magnetic stripe, PIN
const char *const kPosCondition = "00";  // field 25
const char *const kCurrencyRial = "364"; // field 49

void set(FE_ISO8583_MSG *msg, int field, const char *text) {
    FE_ISO8583_MSG_SetField_Str(field, text, msg);
}

// Field 64 set empty packs as 8 zero bytes; the builder writes the MAC over
// them.
void setMacPlaceholder(FE_ISO8583_MSG *msg) {
    FE_ISO8583_MSG_SetField_Str(64, "", msg);
}

// Sets field 11 and, with intoRecord, keeps the number in the record so that fillAdviceData can
// repeat it. The comparison is of addresses, not of texts: when the caller passes p->stan itself,
// snprintf would otherwise copy a buffer onto itself. Without intoRecord p is not touched.
void setStan(ISO8583Packet *p, FE_ISO8583_MSG *msg, const char *stan, bool intoRecord) {
    set(msg, 11, stan);
    if (intoRecord && p != nullptr && stan != p->stan) {
        std::snprintf(p->stan, sizeof p->stan, "%s", stan);
    }
}

// Fields 41 and 42 from the card host's configuration row.
void setIdentity(FE_ISO8583_MSG *msg, bool withMerchant) {
    PurseConfig config(2);
    set(msg, 41, config.tid);
    if (withMerchant)
        set(msg, 42, config.mid);
}

// Field 2: the card number of the track 2, cut to 16 characters; absent
// when the track 2 holds none.
void setCardNumber(const ISO8583Packet *p, FE_ISO8583_MSG *msg) {
    char pan[17];
    if (iso8583_get_pan(p->tr2, pan) == ESuccess)
        set(msg, 2, pan);
    std::memset(pan, 0, sizeof pan);
}

void setTrack2(const ISO8583Packet *p, FE_ISO8583_MSG *msg) {
    set(msg, 35, p->tr2);
}

// Writes the current time into the record, not into the message; fillAdviceData later derives
// fields 12 and 13 from greDateTime.
void stampNow(ISO8583Packet *p) {
    ISOHelper::iso8583_getCurrentTime(&p->jalaliDateTime, &p->greDateTime);
}

// The card-present part every financial request shares.
void setCardPresent(const ISO8583Packet *p, FE_ISO8583_MSG *msg) {
    set(msg, 22, kCardEntry);
    set(msg, 25, kPosCondition);
    setTrack2(p, msg);
}

// Null stands for a message type without a code here; fillAdviceData then does not set field 3.
const char *adviceProcessingCode(uint8_t type) {
    switch (type) {
    case EMessageType_AdviceSale:
    case EMessageType_AdviceBillPayment:
        return "000000";
    case EMessageType_AdvicePrepaid:
        return "180000";
    case EMessageType_AdviceSpecial:
        return "160000";
    case EMessageType_AdviceSaleBill:
        return "170000";
    case EMessageType_AdviceTopUp:
        return "220000";
    default:
        return nullptr;
    }
}

// For a top-up the subtype chooses the code: 190000, 200000 and 210000 go out as they are, any
// other subtype as 991000. Null has the same meaning as in adviceProcessingCode.
const char *reversalProcessingCode(const ISO8583Packet *p) {
    switch (p->message_type) {
    case EMessageType_ReversalSale:
        return "000000";
    case EMessageType_ReversalBill:
        return "170000";
    case EMessageType_ReversalPrepaid:
        return "180000";
    case EMessageType_ReversalTopUp:
        switch (p->message_subtype) {
        case 190000:
            return "190000";
        case 200000:
            return "200000";
        case 210000:
            return "210000";
        default:
            return "991000";
        }
    default:
        return nullptr;
    }
}

// Two BCD bytes of a length 0 to 9999.
void bcdLength(uint32_t len, uint8_t *out) {
    zu_lenToBCD(len, out);
}

// Upper case only: 'a' to 'f' give -1, so parseKH02Tag refuses a mask written in lower case.
int hexNibble(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Capacity must be at least 1, because capacity - 1 would wrap for 0. The source needs no
// terminator: n bytes are taken as they stand, unless the target is too small and cuts them.
void copyText(char *to, size_t capacity, const uint8_t *from, size_t n) {
    const size_t k = n < capacity - 1 ? n : capacity - 1;
    std::memcpy(to, from, k);
    to[k] = '\0';
}

} // namespace

// This profile adds nothing for a registration: the message stays as the caller passed it.
void melvoPSP::fillRegistrationData(ISO8583Packet *, FE_ISO8583_MSG *, char *) {}

// Has the type and processing code of fillConfigData but no terminal id, so no configuration row
// is read for it.
void melvoPSP::fillLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0800");
    set(isoMsg, 3, "920000");
    setStan(p, isoMsg, stan, false);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillDailyLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0100");
    set(isoMsg, 3, "930000");
    setStan(p, isoMsg, stan, false);
    // False leaves field 42 out: this request names the terminal but not the merchant.
    setIdentity(isoMsg, false);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillBalanceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0100");
    // With any other message type, field 3 is left as the caller passed it.
    if (p->message_type == EMessageType_BalanceInquiry)
        set(isoMsg, 3, "310000");
    setCardNumber(p, isoMsg);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    set(isoMsg, 48, "");
    set(isoMsg, 49, kCurrencyRial);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0200");
    set(isoMsg, 3, "000000");
    set(isoMsg, 4, p->amount);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    set(isoMsg, 49, kCurrencyRial);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillBillPaymentData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0200");
    set(isoMsg, 3, "170000");
    setCardNumber(p, isoMsg);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    setMacPlaceholder(isoMsg);
    // The request itself carries no time field; the stamp is for the record alone.
    stampNow(p);
}

void melvoPSP::fillTopupData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0200");
    set(isoMsg, 3, "220000");
    setCardNumber(p, isoMsg);
    set(isoMsg, 4, p->amount);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    set(isoMsg, 49, kCurrencyRial);
    setMacPlaceholder(isoMsg);
    stampNow(p);
}

// Differs from fillTopupData in its processing code and in leaving out field 2: here the card
// number travels only within the track 2 of field 35.
void melvoPSP::fillPrepaidCardSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0200");
    set(isoMsg, 3, "180000");
    set(isoMsg, 4, p->amount);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    set(isoMsg, 49, kCurrencyRial);
    setMacPlaceholder(isoMsg);
    stampNow(p);
}

// Relies on what an earlier request left in the record: stan and greDateTime must be filled, and
// message_type must already hold one of the advice values.
void melvoPSP::fillAdviceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg) {
    set(isoMsg, 0, "0220");
    const char *code = adviceProcessingCode(p->message_type);
    if (code != nullptr)
        set(isoMsg, 3, code);
    set(isoMsg, 4, p->amount);
    // The advice repeats the trace number of the transaction it reports.
    set(isoMsg, 11, p->stan);
    char date[5], time[7];
    // The call takes the date before the time, while field 12 is the time and field 13 the date.
    // The arrays have room for 4 and 6 characters plus the terminator.
    ISOHelper::iso8583_get_DateTime(p->greDateTime, date, time, nullptr);
    set(isoMsg, 12, time);
    set(isoMsg, 13, date);
    set(isoMsg, 25, kPosCondition);
    setIdentity(isoMsg, true);
    set(isoMsg, 49, kCurrencyRial);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillReversalData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0420");
    const char *code = reversalProcessingCode(p);
    if (code != nullptr)
        set(isoMsg, 3, code);
    setCardNumber(p, isoMsg);
    set(isoMsg, 4, p->amount);
    // The caller's number goes into the message only; p->stan keeps its earlier value.
    setStan(p, isoMsg, stan, false);
    set(isoMsg, 37, p->refNumber);
    setIdentity(isoMsg, true);
    set(isoMsg, 49, kCurrencyRial);
    // No field 64: the reversal is stored, not sent, when it is built.
}

void melvoPSP::fillConfigData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0800");
    set(isoMsg, 3, "920000");
    setStan(p, isoMsg, stan, false);
    setIdentity(isoMsg, false);
    setMacPlaceholder(isoMsg);
}

void melvoPSP::fillSaleBillData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) {
    set(isoMsg, 0, "0200");
    set(isoMsg, 3, p->message_type == EMessageType_Sale ? "000000" : "170000");
    char amount[13];
    // Pads with zeros on the left: "1500" has n = 4, is copied to offset 8 and gives
    // "000000001500". The limit of 12 keeps the offset 12 - n from wrapping.
    const size_t n = strnlen(p->amount, 12);
    std::memset(amount, '0', 12);
    std::memcpy(amount + 12 - n, p->amount, n);
    amount[12] = '\0';
    set(isoMsg, 4, amount);
    setStan(p, isoMsg, stan, true);
    setCardPresent(p, isoMsg);
    setIdentity(isoMsg, true);
    setMacPlaceholder(isoMsg);
}

int melvoPSP::zu_FillField63KH06Velkorad(uint8_t *buffer, bool setKH10) {
    char serial[16] = {0};
    sysReadSN(serial);
    char major, minor, patch;
    getApplicationVersion(major, minor, patch);
    uint8_t *at = buffer;
    *at++ = 0x00;
    *at++ = 0x20; // BCD 20: the block behind these two bytes
    std::memcpy(at, "KH06", 4);
    at += 4;
    std::memcpy(at, "0000", 4);
    at += 4;
    // The serial number in 8 characters, "0" filled when the platform gives
    // fewer.
    const size_t n = strnlen(serial, 8);
    // The fill goes behind the serial number: "12345" becomes "12345000". Characters after the
    // eighth are dropped.
    std::memcpy(at, serial, n);
    std::memset(at + n, '0', 8 - n);
    at += 8;
    *at++ = '0';
    *at++ = static_cast<uint8_t>(major);
    *at++ = static_cast<uint8_t>(minor);
    *at++ = static_cast<uint8_t>(patch);
    // KH10 is a block of its own with its own length of 7, so the 20 in front of KH06 stays the
    // same: 2 + 20 bytes, then 2 + 7, make 31.
    if (setKH10) {
        *at++ = 0x00;
        *at++ = 0x07;
        std::memcpy(at, "KH10037", 7);
        at += 7;
    }
    return static_cast<int>(at - buffer);
}

int melvoPSP::fillKH01(uint8_t *buffer) {
    // Each size is sent as two digits; 100 would be cut to "10" by snprintf and no longer match
    // the id behind it. The test comes before the first write, so a refused call leaves buffer
    // untouched.
    if (shenaseGhabz.size() > 99 || shenasePardakht.size() > 99)
        return EEr_InvalidArgument;
    // The first two bytes are left free for the length, which is known only at the end.
    uint8_t *at = buffer + 2;
    std::memcpy(at, "KH01", 4);
    at += 4;
    std::memset(at, '0', 14);
    at += 14;
    std::memcpy(at, "04IC01", 6);
    at += 6;
    for (const std::string *id : {&shenaseGhabz, &shenasePardakht}) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(id->size()));
        std::memcpy(at, digits, 2);
        at += 2;
        std::memcpy(at, id->data(), id->size());
        at += id->size();
    }
    const uint32_t total = static_cast<uint32_t>(at - buffer);
    // The length does not count its own two bytes. The fixed parts take 30 bytes, so ids of 6 and
    // 8 characters make 44 in all and a length of 42.
    bcdLength(total - 2, buffer);
    return static_cast<int>(total);
}

// Four hexadecimal characters form a 16-bit mask that tells which entries follow, the highest bit
// standing for id 1 and the lowest for id 16. Each entry has two BCD length bytes in front. A mask
// of "8001" announces two entries, with ids 1 and 16.
int melvoPSP::parseKH02Tag(const uint8_t *data, uint32_t len, std::vector<ST_Kh02Fields> &entries) {
    if (data == nullptr || len <= 3)
        return EEr_OperationFailed;
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = hexNibble(data[i]);
        if (v < 0)
            return EEr_OperationFailed;
        mask = (mask << 4) | static_cast<unsigned>(v);
    }
    // Entries are gathered apart and appended behind the caller's own at the end, so a block that
    // breaks off halfway adds none of them.
    std::vector<ST_Kh02Fields> found;
    uint32_t at = 4;
    for (int bit = 15; bit >= 0; --bit) {
        if ((mask & (1u << bit)) == 0)
            continue;
        // At starts at 4 with len at least 4 and never passes len, so this unsigned subtraction
        // cannot wrap. The check on n below keeps it that way.
        if (len - at < 2)
            return EEr_OperationFailed;
        const int n = zu_BCDToLen(data + at);
        at += 2;
        if (n < 0 || static_cast<uint32_t>(n) > len - at)
            return EEr_OperationFailed;
        ST_Kh02Fields entry;
        entry.id = 16 - bit;
        entry.data.assign(data + at, data + at + n);
        at += static_cast<uint32_t>(n);
        found.push_back(entry);
    }
    entries.insert(entries.end(), found.begin(), found.end());
    return ESuccess;
}

int melvoPSP::parseKH09Tag(const uint8_t *data, uint32_t len, ST_Kh09Fields &fields) {
    if (data == nullptr || len <= 8)
        return EEr_OperationFailed;
    const int l = zu_BCDToLen(data + 2);
    if (l < 0)
        return EEr_OperationFailed;
    // An entry is 2 + 4 + 3 + 2 = 11 characters, and the division drops a remainder: lengths 22
    // and 29 both give 2 entries. The reason then starts at offset 26, the function code at 30,
    // and the block needs at least 33 bytes.
    const uint32_t count = static_cast<uint32_t>(l) / 11;
    // Type, length, the entries, the reason and the function code.
    if (static_cast<uint64_t>(4) + count * 11u + 7u > len)
        return EEr_OperationFailed;
    // A copy of the caller's fields is filled and assigned back at the end; messages already held
    // stay, and the new ones go behind them.
    ST_Kh09Fields out = fields;
    copyText(out.terminalType, sizeof out.terminalType, data, 2);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i, at += 11) {
        ST_messageError_indicator e;
        copyText(e.shedatKhata, sizeof e.shedatKhata, data + at, 2);
        copyText(e.errorCode, sizeof e.errorCode, data + at + 2, 4);
        copyText(e.numBitError, sizeof e.numBitError, data + at + 6, 3);
        copyText(e.numSubBitError, sizeof e.numSubBitError, data + at + 9, 2);
        out.messages.push_back(e);
    }
    copyText(out.messageReason, sizeof out.messageReason, data + at, 4);
    copyText(out.functionCode, sizeof out.functionCode, data + at + 4, 3);
    fields = out;
    return ESuccess;
}
