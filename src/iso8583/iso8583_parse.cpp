// Reply parsing: the payment switch's reply is unpacked, its MAC checked, and
// what it carries is taken into the request record and the terminal.
//
// Every structured field the reply kind uses is checked against the bytes
// really there before anything is applied: the record's new values are built
// on a copy and the terminal's effects (keys, settings, merchant data, clock,
// batch close) are collected, so a refused reply leaves both as they were.
#include "iso8583_messages.h"

#include "encryption.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database.h"
#include "datetimehelper.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "settings.h"
#include "stringplus.h"
#include "utility/storeddatakey.h"

namespace {

// The master key the switch enciphers the working keys under (slot 2), and
// the slots the registration fills.
const uint32_t kMasterSlot = 2;
const uint32_t kWorkingKeySlot = 2;
const uint32_t kKeySize = 16;
const uint32_t kRegistrationKeysSize = 3 * kKeySize;

struct Message {
    FE_ISO8583_MSG msg;
    Message() { FE_ISO8583_MSG_Init(nullptr, 0, &msg); }
    ~Message() { FE_ISO8583_MSG_Free(&msg); }
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    bool has(int f) const { return FE_ISO8583_MSG_HaveField(f, &msg); }
    // The value and its length; null when absent.
    const uint8_t *get(int f, uint32_t *len) const {
        unsigned char *ptr = nullptr;
        uint16_t n = 0;
        if (FE_ISO8583_MSG_GetField_Bin(f, &msg, &ptr, &n) != FE_RESULT_OK || ptr == nullptr) {
            *len = 0;
            return nullptr;
        }
        *len = n;
        return ptr;
    }
    std::string text(int f) const {
        uint32_t n = 0;
        const uint8_t *v = get(f, &n);
        return v == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(v), n);
    }
};

void wipe(void *p, size_t n) {
    volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
    while (n--)
        *b++ = 0;
}

// Copies n bytes as a text bounded by the destination.
void copyText(char *to, size_t capacity, const void *from, size_t n) {
    const size_t k = n < capacity - 1 ? n : capacity - 1;
    std::memcpy(to, from, k);
    to[k] = '\0';
}

template <size_t N> void copyField(char (&to)[N], const Message &m, int f) {
    uint32_t n = 0;
    const uint8_t *v = m.get(f, &n);
    if (v != nullptr)
        copyText(to, N, v, n);
}

bool allDigits(const uint8_t *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return n > 0;
}

int twoDigits(const uint8_t *s) {
    return (s[0] - '0') * 10 + (s[1] - '0');
}

// A real Gregorian date and time (the word's own setter takes any day to 31).
bool realDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = month == 2 && leap ? 29 : g_days_in_month[month - 1];
    return day <= days;
}

uint8_t toBcd(int v) {
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// One item of field 48: [BCD length of tag and value][tag][value].
struct Item {
    uint8_t tag;
    const uint8_t *value;
    uint32_t length;
};

// Walks the items of field 48; false when an item's length byte is not BCD,
// is zero, or runs past the field. The merchant records of the daily logon
// end at a length byte 0 (`endAtZero`): what follows it is not read. visit
// is called for each item only once the whole field has been checked.
template <typename Visit> bool walkItems(const uint8_t *data, uint32_t len, Visit visit, bool endAtZero = false) {
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t at = 0;
        while (at < len) {
            const uint8_t b = data[at];
            if (b == 0 && endAtZero)
                break;
            if ((b >> 4) > 9 || (b & 0x0F) > 9)
                return false;
            const uint32_t counted = (b >> 4) * 10u + (b & 0x0Fu);
            if (counted < 1 || counted > len - at - 1)
                return false;
            if (pass == 1)
                visit(Item{data[at + 1], data + at + 2, counted - 1});
            at += 1 + counted;
        }
    }
    return true;
}

// The server time of a tag 0x50 item (YYYYMMDDhhmmss) as the six BCD bytes of
// the platform clock; false when the value is not such a date and time.
bool serverTime(const Item &item, uint8_t bcd[6]) {
    if (item.length < 14 || !allDigits(item.value, 14))
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = twoDigits(item.value + 2 + 2 * i);
    if (!realDateTime(2000 + v[0], v[1], v[2], v[3], v[4], v[5]))
        return false;
    for (int i = 0; i < 6; ++i)
        bcd[i] = toBcd(v[i]);
    return true;
}

// The data key in the form "psp" / "pan" keeps it: enciphered under the PIN
// pad's stored-data key, as 32 upper-case hexadecimal characters.
int dataKeyText(const uint8_t *enciphered, char text[2 * kKeySize + 1]) {
    static const uint8_t zeroIv[8] = {0};
    uint8_t clear[kKeySize], stored[kKeySize];
    int rc = ped_tdea(0, PED_KEY_MASTER, kMasterSlot, zeroIv, kKeySize, enciphered, clear);
    if (rc == 0)
        rc = purse::database::utility::storedDataTdea(PED_TDEA_ENCRYPT | PED_TDEA_CBC, zeroIv,
                                                      kKeySize, clear, stored);
    wipe(clear, sizeof clear);
    if (rc != 0) {
        std::printf("data key not stored: PIN pad %d \r\n", rc);
        std::fflush(stdout);
        return EEr_OperationFailed;
    }
    for (uint32_t i = 0; i < kKeySize; ++i)
        kx_itoXX(stored[i], text + 2 * i);
    text[2 * kKeySize] = '\0';
    return ESuccess;
}

int storeDataKeyText(const char *text) {
    if (ini_set_string("psp", "pan", text) < 0 || ini_commit() < 0) {
        std::printf("data key not stored: settings \r\n");
        std::fflush(stdout);
        return EEr_OperationFailed;
    }
    return ESuccess;
}

// Field 61 checked and read: the four texts of table 7 when it is there.
struct MerchantTexts {
    bool present = false;
    std::string name, phone, postalCode, address;
};

int readConfigTables(const uint8_t *data, uint32_t dataLen, MerchantTexts *out) {
    std::printf("-- total config length: %u\r\n", static_cast<unsigned>(dataLen));
    uint32_t at = 0;
    while (at < dataLen) {
        if (dataLen - at < 2)
            return EEr_InvalidFormat;
        const int L = zu_BCDToLen(data + at);
        if (L < 0)
            return EEr_InvalidFormat;
        at += 2;
        std::printf("-- table length of: %d, remaining length of: %u\r\n", L,
                    static_cast<unsigned>(dataLen - at));
        if (L < 1)
            continue;
        // The table's id and data must be within the field.
        if (L < 2 || static_cast<uint32_t>(L) > dataLen - at || !allDigits(data + at, 2))
            return EEr_InvalidFormat;
        const int id = twoDigits(data + at);
        std::printf("-- detected tableId: %d\r\n", id);
        if (id == 7) {
            std::printf("---- detected table 7!\r");
            const uint8_t *table = data + at + 2;
            const uint32_t tableLen = static_cast<uint32_t>(L) - 2;
            uint32_t pos = 0;
            std::string items[10];
            for (int i = 0; i < 10; ++i) {
                if (pos >= tableLen || table[pos] > tableLen - pos - 1)
                    return EEr_InvalidFormat;
                const uint32_t n = table[pos];
                items[i].assign(reinterpret_cast<const char *>(table + pos + 1), n);
                std::printf("! deteced field of length: %u - \"%.*s\"\r\n", n, static_cast<int>(n),
                            items[i].c_str());
                pos += 1 + n;
            }
            out->present = true;
            out->name = items[0];
            out->phone = items[5];
            out->postalCode = items[7];
            out->address = items[8];
        }
        at += static_cast<uint32_t>(L);
    }
    std::printf("done!\r");
    std::fflush(stdout);
    return ESuccess;
}

template <size_t N> void setText(char (&to)[N], const std::string &from) {
    copyText(to, N, from.data(), from.size());
}

void storeMerchant(const MerchantTexts &texts) {
    PurseConfig config(2);
    setText(config.mName, texts.name);
    setText(config.phone, texts.phone);
    setText(config.postalCode, texts.postalCode);
    setText(config.mAddress, texts.address);
    config.update();
}

int refuse(ISO8583Packet *p, int rc) {
    p->response_code = 100;
    return rc;
}

bool validDateTime(const DateTime &dt) {
    return realDateTime(2000 + static_cast<int>(dt.year), static_cast<int>(dt.month),
                        static_cast<int>(dt.day), static_cast<int>(dt.hour),
                        static_cast<int>(dt.minute), static_cast<int>(dt.second));
}

} // namespace

int iso8583_parse_amount(const char *amountBlock, ISO8583Packet *p) {
    if (amountBlock == nullptr || p == nullptr)
        return EEr_InvalidPointer;
    if (strnlen(amountBlock, 13) != 12 ||
        !allDigits(reinterpret_cast<const uint8_t *>(amountBlock), 12))
        return EEr_InvalidFormat;
    int skip = 0;
    while (skip < 11 && amountBlock[skip] == '0')
        ++skip;
    copyText(p->additional1, sizeof p->additional1, amountBlock + skip,
             12u - static_cast<unsigned>(skip));
    return ESuccess;
}

int iso8583_parse_topUpData(ISO8583Packet *p, const char *data, uint32_t len) {
    if (p == nullptr || data == nullptr)
        return EEr_InvalidPointer;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
    if (len <= 3 || std::memcmp(d + 2, "93", 2) != 0)
        return EEr_InvalidFormat;
    // The operator's result follows the table id.
    if (len < 6 || !allDigits(d + 4, 2))
        return EEr_InvalidFormat;
    p->response_code_isg = twoDigits(d + 4);
    copyText(p->auditTopup, sizeof p->auditTopup, d + 4, len - 4);
    return ESuccess;
}

int iso8583_parse_NormalChargeData(ISO8583Packet *p, const char *data, uint32_t len) {
    if (p == nullptr || data == nullptr)
        return EEr_InvalidPointer;
    if (len < 22 || std::memcmp(data + 2, "97", 2) != 0)
        return EEr_InvalidFormat;
    copyText(p->additional2, sizeof p->additional2, data + 4, 12);
    copyText(p->additional1, sizeof p->additional1, data + 16, 6);
    return ESuccess;
}

int save_key(const uint8_t *keyBuf, uint32_t keylen, uint32_t keyIndex, uint32_t type) {
    if (keyBuf == nullptr)
        return EEr_InvalidPointer;
    if (keyIndex == EKey_Pin)
        return ped_write_pin_key(kMasterSlot, type, keylen, keyBuf);
    if (keyIndex == EKey_Mac)
        return ped_write_mac_key(kMasterSlot, type, keylen, keyBuf);
    if (keylen != kKeySize)
        return EEr_InvalidFormat;
    char text[2 * kKeySize + 1];
    int rc = dataKeyText(keyBuf, text);
    if (rc == ESuccess)
        rc = storeDataKeyText(text);
    wipe(text, sizeof text);
    return rc;
}

namespace {

// Some of the new keys are in place and some are not: the PIN pad holds a
// pair the switch did not send together. The daily logon status goes to 0,
// which holds back every financial request until a registration and a
// logon succeed again, and the operator is told.
void holdBackTrading() {
    {
        purse::database::Session s;
        s.sql() << "UPDATE ctrllogin_db SET STATUS = 0 WHERE ID = 1;" << cppdb::exec;
    }
    std::printf("registration keys written only in part: logon required \r\n");
    std::fflush(stdout);
    // The security-error box flips, beeps and stays a second.
    lcdCls();
    show_message(0, 2, 0x40, EMessage_khataamniat);
}

} // namespace

int iso8583_parse_LogOnData(const uint8_t *dataBuffer, uint32_t datalen) {
    if (dataBuffer == nullptr)
        return EEr_InvalidPointer;
    // Three 16-byte keys, nothing less.
    if (datalen != kRegistrationKeysSize) {
        std::printf("registration keys: field of %u bytes refused \r\n",
                    static_cast<unsigned>(datalen));
        std::fflush(stdout);
        return EEr_InvalidFormat;
    }
    // The data key first: it proves the master key is there before any
    // working key is replaced.
    char text[2 * kKeySize + 1];
    int rc = dataKeyText(dataBuffer + 2 * kKeySize, text);
    bool anyWritten = false;
    if (rc == ESuccess) {
        if (save_key(dataBuffer, kKeySize, EKey_Pin, kWorkingKeySlot) != 0)
            rc = EEr_OperationFailed;
        else
            anyWritten = true;
    }
    if (rc == ESuccess && save_key(dataBuffer + kKeySize, kKeySize, EKey_Mac, kWorkingKeySlot) != 0)
        rc = EEr_OperationFailed;
    if (rc == ESuccess)
        rc = storeDataKeyText(text);
    wipe(text, sizeof text);
    if (rc != ESuccess) {
        std::printf("registration keys not written \r\n");
        std::fflush(stdout);
        if (anyWritten)
            holdBackTrading();
    }
    return rc;
}

int iso8583_read_pan_key(uint8_t *key) {
    if (key == nullptr)
        return EEr_InvalidPointer;
    return helper::Encryption::read_ini_pan_key(reinterpret_cast<char *>(key));
}

int iso8583_parse_ConfigData(const uint8_t *dataBuffer, uint32_t dataLen) {
    if (dataBuffer == nullptr)
        return EEr_InvalidPointer;
    MerchantTexts texts;
    const int rc = readConfigTables(dataBuffer, dataLen, &texts);
    if (rc != ESuccess)
        return rc;
    if (texts.present)
        storeMerchant(texts);
    return ESuccess;
}

int iso8583_parse(ISO8583Packet *p) {
    if (p == nullptr || p->frame == nullptr)
        return EEr_InvalidPointer;
    if (p->length == 0 || p->length > ISO8583_FRAME_SIZE - ISO8583_FRAME_HEADER_SIZE) {
        std::printf("frame is not valid\r\n");
        std::fflush(stdout);
        return refuse(p, EEr_InvalidFormat);
    }
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_DEFS_1993_GetHandler(&handler);
    Message m;
    // A reply the engine cannot unpack whole is used as far as it was read.
    FE_ISO8583_MSG_Unpack(&handler, p->frame + ISO8583_FRAME_HEADER_SIZE,
                          static_cast<uint16_t>(p->length), &m.msg);
    FE_ISO8583_MSG_Dump(nullptr, "\r\n", &handler, &m.msg);

    uint32_t n39 = 0;
    const uint8_t *f39 = m.get(39, &n39);
    if (!m.has(0) || !m.has(3) || f39 == nullptr || n39 != 2 || !allDigits(f39, 2)) {
        std::printf("frame is not valid\r\n");
        std::fflush(stdout);
        return refuse(p, EEr_InvalidFormat);
    }
    const std::string mti = m.text(0);
    const std::string pc = m.text(3);

    // Only the answer to a registration carries no MAC: it brings the keys.
    const bool registration =
        p->message_type == EMessageType_Login && mti == "0810" && pc == "920000";
    if (!registration) {
        // The check clears field 64 in the frame; it is put back so that the
        // frame stays as it came for a caller that checks it again.
        uint8_t *field64 = p->frame + ISO8583_FRAME_HEADER_SIZE + p->length - ISO8583_MAC_SIZE;
        uint8_t received[ISO8583_MAC_SIZE] = {0};
        if (p->length >= ISO8583_MAC_SIZE)
            std::memcpy(received, field64, sizeof received);
        const int verified = iso8583_verify(p);
        if (p->length >= ISO8583_MAC_SIZE)
            std::memcpy(field64, received, sizeof received);
        if (verified != ESuccess) {
            std::printf("reply MAC not verified \r\n");
            std::fflush(stdout);
            return refuse(p, EEr_ISO8583_MacNotVerified);
        }
    }

    ISO8583Packet r = *p;
    r.response_code = static_cast<uint8_t>(twoDigits(f39));
    const bool approved = r.response_code == ERC_Successful;

    // Date and time of the reply; the switch sends no year.
    uint32_t n = 0;
    const uint8_t *f13 = m.get(13, &n);
    if (f13 != nullptr) {
        if (n != 4 || !allDigits(f13, 4))
            return refuse(p, EEr_InvalidFormat);
        r.greDateTime.year = helper::DateTimeHelper::getCurrentDateTime().year;
        r.greDateTime.month = static_cast<unsigned>(twoDigits(f13)) & 0x0F;
        r.greDateTime.day = static_cast<unsigned>(twoDigits(f13 + 2)) & 0x1F;
        if (twoDigits(f13) > 12 || twoDigits(f13 + 2) > 31)
            return refuse(p, EEr_InvalidFormat);
    }
    const uint8_t *f12 = m.get(12, &n);
    if (f12 != nullptr) {
        if (n != 6 || !allDigits(f12, 6) || twoDigits(f12) > 23 || twoDigits(f12 + 2) > 59 ||
            twoDigits(f12 + 4) > 59)
            return refuse(p, EEr_InvalidFormat);
        r.greDateTime.hour = static_cast<unsigned>(twoDigits(f12)) & 0x1F;
        r.greDateTime.minute = static_cast<unsigned>(twoDigits(f12 + 2)) & 0x3F;
        r.greDateTime.second = static_cast<unsigned>(twoDigits(f12 + 4)) & 0x3F;
    }
    if (f13 != nullptr || f12 != nullptr) {
        if (f13 != nullptr && !validDateTime(r.greDateTime))
            return refuse(p, EEr_InvalidFormat);
        if (f13 != nullptr) {
            if (dt_gregorian_to_jalali(&r.greDateTime, &r.jalaliDateTime) < 0)
                return refuse(p, EEr_InvalidFormat);
        }
        dt_cpy_time(&r.jalaliDateTime, &r.greDateTime);
    }

    // What the reply asks of the terminal, applied once all of it is checked.
    const uint8_t *keys = nullptr;
    MerchantTexts merchant;
    bool setClock = false, closeBatch = false, takeBatch = false;
    uint8_t serverBcd[6];
    bool setServerTime = false;

    auto takeReference = [&]() {
        copyField(r.stan, m, 11);
        copyField(r.refNumber, m, 37);
        copyField(r.authResp, m, 38);
    };

    if (mti == "0810" && pc == "920000") {
        r.message_type = EMessageType_Login;
        if (approved) {
            copyField(r.additional1, m, 41);
            keys = m.get(62, &n);
            if (keys == nullptr || n != kRegistrationKeysSize) {
                std::printf("registration keys: field 62 of %u bytes refused \r\n",
                            static_cast<unsigned>(n));
                std::fflush(stdout);
                return refuse(p, EEr_InvalidFormat);
            }
        }
    } else if (mti == "0810" && pc == "930000") {
        r.message_type = EMessageType_Config;
        const uint8_t *f61 = m.get(61, &n);
        if (f61 != nullptr && readConfigTables(f61, n, &merchant) != ESuccess)
            return refuse(p, EEr_InvalidFormat);
    } else if (mti == "0110") {
        setClock = m.has(12) && m.has(13);
        takeBatch = true;
        if (pc == "310000") {
            r.message_type = EMessageType_BalanceInquiry;
            takeReference();
            const std::string f4 = m.text(4);
            if (m.has(4) && iso8583_parse_amount(f4.c_str(), &r) != ESuccess)
                return refuse(p, EEr_InvalidFormat);
        } else if (pc == "930000") {
            r.message_type = EMessageType_DailyLogon;
            copyField(r.additional3, m, 42);
            copyField(r.additional1, m, 48);
        }
    } else if (mti == "0230") {
        r.message_type = EMessageType_Advice;
        takeReference();
        copyField(r.amount, m, 4);
        if (pc == "170000") {
            r.message_type = EMessageType_AdviceSale;
        } else if (pc == "190000") {
            r.message_type = EMessageType_AdvicePrepaid;
            const uint8_t *f63 = m.get(63, &n);
            // Charge data of another table leaves the record's as it was.
            if (f63 != nullptr)
                iso8583_parse_NormalChargeData(&r, reinterpret_cast<const char *>(f63), n);
        }
    } else if (mti == "0210") {
        takeReference();
        takeBatch = true;
        if (pc == "000000") {
            r.message_type = EMessageType_Sale;
        } else if (pc == "190000" || pc == "200000" || pc == "210000") {
            r.message_type = EMessageType_TopUp;
            r.message_subtype = std::atoi(pc.c_str());
            const uint8_t *f63 = m.get(63, &n);
            // A result of another table leaves the record's as it was.
            if (f63 != nullptr)
                iso8583_parse_topUpData(&r, reinterpret_cast<const char *>(f63), n);
        } else if (pc == "180000") {
            r.message_type = EMessageType_PrepaidCardSale;
            const uint8_t *f48 = m.get(48, &n);
            if (approved && f48 != nullptr) {
                const bool ok = walkItems(f48, n, [&](const Item &item) {
                    if (item.tag == 0x40)
                        copyText(r.additional1, sizeof r.additional1, item.value, item.length);
                    else if (item.tag == 0x41)
                        copyText(r.additional2, sizeof r.additional2, item.value, item.length);
                    else if (item.tag == 0x51)
                        copyText(r.additional3, sizeof r.additional3, item.value, item.length);
                });
                if (!ok)
                    return refuse(p, EEr_InvalidFormat);
            }
        }
    } else if (mti == "0510") {
        if (pc == "920000")
            r.message_type = EMessageType_Settlement;
        else if (pc == "960000")
            r.message_type = EMessageType_BatchTrailer;
        closeBatch = approved;
    } else if (mti == "0330") {
        r.message_type = EMessageType_BatchUpload;
    } else if (mti == "0430") {
        copyField(r.tr2, m, 2);
        copyField(r.stan, m, 11);
        copyField(r.refNumber, m, 37);
        if (pc == "000000")
            r.message_type = EMessageType_ReversalSale;
        else if (pc == "170000")
            r.message_type = EMessageType_ReversalBill;
        else if (pc == "180000")
            r.message_type = EMessageType_ReversalPrepaid;
    }

    // The server's time of an approved reply, except where field 48 carries
    // other items.
    const uint8_t *f48 = m.get(48, &n);
    if (approved && f48 != nullptr && r.message_type != EMessageType_Login &&
        r.message_type != EMessageType_PrepaidCardSale &&
        r.message_type != EMessageType_BillPayment && r.message_type != EMessageType_TopUp) {
        bool timeOk = true;
        const bool ok = walkItems(f48, n, [&](const Item &item) {
            if (item.tag != 0x50)
                return;
            if (serverTime(item, serverBcd))
                setServerTime = true;
            else
                timeOk = false;
        }, r.message_type == EMessageType_DailyLogon);
        if (!ok || !timeOk)
            return refuse(p, EEr_InvalidFormat);
    }

    // Everything is checked: the effects, the keys first since only they can
    // still fail.
    if (keys != nullptr) {
        const int rc = iso8583_parse_LogOnData(keys, kRegistrationKeysSize);
        if (rc != ESuccess)
            return refuse(p, rc == EEr_InvalidFormat ? rc : EEr_OperationFailed);
    }
    if (merchant.present)
        storeMerchant(merchant);
    if (takeBatch)
        iso8583_get_batchNO(r.batch);
    if (setClock)
        helper::DateTimeHelper::setCurrentDateTime(r.greDateTime);
    if (closeBatch) {
        iso8583_amountReset();
        std::remove(ISO8583_BATCH_UPLOAD_FILE);
        iso8583_inc_batchNO();
    }
    if (setServerTime) {
        unsigned char clock[7] = {0};
        sysGetTime(clock);
        std::memcpy(clock, serverBcd, 6);
        if (sysSetTime(clock) == 0)
            std::printf("set time OOOOK\r\n");
        std::fflush(stdout);
    }
    *p = r;
    return ESuccess;
}
