/*
 * Builds and checks the pieces of an e-purse switch message and formats the numbers and dates that
 * go with it. iso8583_make_header needs the final packet size, and parse skips the same seven
 * bytes that the header fills, so its length counts the message alone. iso8583_verify recomputes
 * the MAC through iso8583_make_mac, and both depend on the key that saveKey wrote under the same
 * type number. The handler, the message and the ready flag are shared statics, so a pointer
 * returned by parse shows the content of the latest call.
 */
#include "isohelper.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "batchcontrol.h"
#include "errors.h"
#include "ped.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "stringplus.h"

FE_ISO8583_HANDLER ISOHelper::isoHandler;
FE_ISO8583_MSG ISOHelper::isoMsg;

namespace {

// Until this is set isoMsg has never been initialised, so the first parse must run the Init below
// before its Free.
bool handlerReady = false;

// Takes 0 to 99 only: 28 becomes 0x28. A larger value would spill out of the tens digit.
uint8_t toBcd(unsigned value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

int fromBcd(unsigned char b)
{
    // Either half above 9 is no decimal digit: 0x59 gives 59, while 0x5A gives -1.
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return -1;
    return (b >> 4) * 10 + (b & 0x0F);
}

// Six digits of a counter that only counts up: 0 stays 000000, and past
// 999999 it runs on from 000001 instead of growing a seventh digit.
void sixDigits(uint32_t value, char *out)
{
    // 1000000 gives 999999 % 999999 + 1 = 1, shown as 000001, and 1999998 gives 999999 again, so
    // 000000 does not come back after the wrap.
    const uint32_t shown = value <= 999999u ? value : (value - 1u) % 999999u + 1u;
    std::snprintf(out, 7, "%06u", shown);
}

} // namespace

FE_ISO8583_MSG *ISOHelper::parse(const uint8_t *frame, uint32_t length)
{
    if (!handlerReady) {
        FE_ISO8583_DEFS_1993_GetHandler(&isoHandler);
        FE_ISO8583_MSG_Init(nullptr, 0, &isoMsg);
        handlerReady = true;
    }
    // The previous reply goes here, even if the new frame is then refused, so nothing taken from
    // it may be used after this call.
    FE_ISO8583_MSG_Free(&isoMsg);
    FE_ISO8583_MSG_Init(nullptr, 0, &isoMsg);
    // The unpacker takes a 16-bit length, so a longer one is refused before the cast could cut it:
    // 65546 would otherwise pass as 10.
    if (frame == nullptr || length > 0xFFFFu ||
        FE_ISO8583_MSG_Unpack(&isoHandler, frame + 7, static_cast<uint16_t>(length), &isoMsg) != FE_RESULT_OK) {
        FE_ISO8583_MSG_Free(&isoMsg);
        FE_ISO8583_MSG_Init(nullptr, 0, &isoMsg);
        std::printf("frame is not valid\r\n");
        std::fflush(stdout);
        return nullptr;
    }
    FE_ISO8583_MSG_Dump(stdout, "\r\n", &isoHandler, &isoMsg);
    if (!FE_ISO8583_MSG_HaveField(0, &isoMsg) || !FE_ISO8583_MSG_HaveField(3, &isoMsg) ||
        !FE_ISO8583_MSG_HaveField(39, &isoMsg)) {
        // Nothing of a refused reply stays readable.
        FE_ISO8583_MSG_Free(&isoMsg);
        FE_ISO8583_MSG_Init(nullptr, 0, &isoMsg);
        std::printf("frame is not valid\r\n");
        std::fflush(stdout);
        return nullptr;
    }
    char *mti = nullptr, *reply = nullptr;
    FE_ISO8583_MSG_GetField_Str(0, &isoMsg, &mti);
    FE_ISO8583_MSG_GetField_Str(39, &isoMsg, &reply);
    std::printf("message %s parsed  reply is %s \r\n  ", mti, reply);
    std::fflush(stdout);
    return &isoMsg;
}

int ISOHelper::saveKey(const char *dataBuffer, uint32_t datalen, uint32_t type)
{
    // The text needs no terminator, but a zero byte among the 32 characters makes it too short and
    // refuses it.
    if (dataBuffer == nullptr || datalen != 32 || strnlen(dataBuffer, 32) != 32)
        return -1;
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) {
        if (kx_XXtoi(dataBuffer + 2 * i, &key[i]) != 0) {
            std::memset(key, 0, sizeof key);
            return -1;
        }
    }
    const int rc = ped_write_mac_key(type, type, 16, key);
    std::memset(key, 0, sizeof key);
    if (rc != 0) {
        std::printf("save mac key has problem\r\n");
        std::fflush(stdout);
    }
    return rc;
}

int ISOHelper::iso8583_make_header(uint32_t packet_size, uint8_t *header)
{
    if (header == nullptr)
        return EEr_InvalidPointer;
    // The largest packet is 9994 bytes. Subtracting on the constant side keeps a huge packet_size
    // from overflowing the test.
    if (packet_size > 9999u - 5u)
        return EEr_InvalidArgument;
    // The five added bytes are header[2] to header[6]; the two length bytes do not count
    // themselves. A packet of 123 bytes gives L = 128, sent as 0x01 0x28.
    const uint32_t L = packet_size + 5;

    PurseConfig config(1);
    const size_t n = strnlen(config.nii, sizeof config.nii);
    if (n == 0 || n > 4)
        return EEr_InvalidFormat;
    // The NII is set right-aligned over zeros: a stored "12" becomes "0012", then 0x00 0x12 in
    // header[3] and header[4].
    char digits[5] = {'0', '0', '0', '0', '\0'};
    std::memcpy(digits + 4 - n, config.nii, n);
    int d[4];
    for (int i = 0; i < 4; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return EEr_InvalidFormat;
        d[i] = digits[i] - '0';
    }
    std::printf("nii0 %02X nii1 %02X  nii2 %02X nii3 %02X \n\r", d[0], d[1], d[2], d[3]);
    header[0] = toBcd(L / 100);
    header[1] = toBcd(L % 100);
    header[2] = 0x60;
    header[3] = static_cast<uint8_t>((d[0] << 4) | d[1]);
    header[4] = static_cast<uint8_t>((d[2] << 4) | d[3]);
    header[5] = 0x00;
    header[6] = 0x00;
    std::printf("tpdu %02X %02X %02X %02X %02X \n\r", header[2], header[3], header[4], header[5], header[6]);
    std::fflush(stdout);
    return ESuccess;
}

int ISOHelper::iso8583_make_mac(const uint8_t *data, char *mac, uint32_t length, uint32_t type)
{
    if (data == nullptr || mac == nullptr)
        return EEr_InvalidPointer;
    uint8_t result[8] = {0};
    // Rounds up to whole 8-byte blocks: 13 becomes 16, while 16 stays 16 and needs no padded copy.
    const uint32_t padded = (length + 7u) / 8u * 8u;
    int rc;
    if (padded == length) {
        rc = ped_get_mac(type, PED_MAC_X919, length, data, result);
    } else {
        uint8_t *buffer = new (std::nothrow) uint8_t[padded];
        if (buffer == nullptr)
            return -1;
        std::memset(buffer, 0, padded);
        std::memcpy(buffer, data, length);
        rc = ped_get_mac(type, PED_MAC_X919, padded, buffer, result);
        delete[] buffer;
    }
    // mac is filled on failure too, with eight "0" characters, so a caller must go by the return
    // code and not by the text.
    if (rc != 0)
        std::memset(result, 0, sizeof result);
    for (int i = 0; i < 4; ++i)
        kx_itoXX(result[i], mac + 2 * i);
    return rc == 0 ? ESuccess : rc;
}

int ISOHelper::iso8583_verify(const uint8_t *data, uint32_t dataSize, char *dataMac, uint32_t type)
{
    if (data == nullptr || dataMac == nullptr)
        return EEr_InvalidPointer;
    // iso8583_make_mac writes upper-case digits, so a MAC received in lower case would not match
    // without this. The change is made in the caller's buffer, which must hold eight writable
    // characters.
    for (int i = 0; i < 8; ++i)
        dataMac[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(dataMac[i])));
    char computed[8];
    // A PIN pad that failed computed nothing to compare with.
    if (iso8583_make_mac(data, computed, dataSize, type) != ESuccess)
        return EEr_ISO8583_MacNotVerified;
    bool match = true;
    // The loop runs on after a difference so that each differing position is logged.
    for (int i = 0; i < 8; ++i) {
        if (dataMac[i] != computed[i]) {
            std::printf("i is %d original is %02X ver is %02X ", i, static_cast<unsigned char>(dataMac[i]),
                        static_cast<unsigned char>(computed[i]));
            match = false;
        }
    }
    std::fflush(stdout);
    return match ? static_cast<int>(ESuccess) : static_cast<int>(EEr_ISO8583_MacNotVerified);
}

DateTime ISOHelper::iso8583_getCurrentTime(DateTime *jal_DateTime, DateTime *gre_DateTime)
{
    DateTime gre, jal;
    dt_reset(&gre);
    dt_reset(&jal);
    unsigned char raw[7] = {0};
    // -1 marks a part as unread, so a clock that fails is refused by the same test as a part that
    // is not BCD.
    int v[6] = {-1, -1, -1, -1, -1, -1};
    if (sysGetTime(raw) == 0) {
        for (int i = 0; i < 6; ++i)
            v[i] = fromBcd(raw[i]);
    }
    // The tests run left to right: dt_set sees decoded parts only, and the Jalali conversion needs
    // the Gregorian date that dt_set filled. Clock year 24 is taken as 2024.
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 && v[4] >= 0 && v[5] >= 0 &&
        dt_set(2000 + v[0], v[1], v[2], v[3], v[4], v[5], &gre) == 0 && dt_gregorian_to_jalali(&gre, &jal) >= 0) {
        dt_cpy_time(&jal, &gre);
    } else {
        dt_reset(&gre);
        dt_reset(&jal);
    }
    if (gre_DateTime != nullptr)
        *gre_DateTime = gre;
    if (jal_DateTime != nullptr)
        *jal_DateTime = jal;
    return jal;
}

void ISOHelper::iso8583_get_DateTime(DateTime dt, char *DateBlock, char *TimeBlock, char *dateTime)
{
    // 7 March, 09:05:02 gives 0307, 090502 and 0307090502. The sizes passed to snprintf include
    // the terminator.
    const unsigned month = dt.month, day = dt.day, hour = dt.hour, minute = dt.minute, second = dt.second;
    if (TimeBlock != nullptr)
        std::snprintf(TimeBlock, 7, "%02u%02u%02u", hour, minute, second);
    if (DateBlock != nullptr)
        std::snprintf(DateBlock, 5, "%02u%02u", month, day);
    if (dateTime != nullptr)
        std::snprintf(dateTime, 11, "%02u%02u%02u%02u%02u", month, day, hour, minute, second);
}

void ISOHelper::iso8583_get_DateTime(char *DateBlock, char *TimeBlock, char *GreDateTime)
{
    DateTime gre;
    iso8583_getCurrentTime(nullptr, &gre);
    iso8583_get_DateTime(gre, DateBlock, TimeBlock, GreDateTime);
}

void ISOHelper::iso8583_get_stan(char *stan)
{
    if (stan == nullptr)
        return;
    purse::TotalCltr totals;
    sixDigits(totals.stan, stan);
}

void ISOHelper::iso8583GetBatch(char *batch)
{
    if (batch == nullptr)
        return;
    purse::TotalCltr totals;
    sixDigits(totals.batch, batch);
}

int ISOHelper::getcardnumberOffline(const char *panstr, char *cardno)
{
    if (panstr == nullptr || cardno == nullptr)
        return EEr_InvalidPointer;
    // Emptied before the length test, so a caller that ignores the code shows no card number.
    cardno[0] = '\0';
    if (strnlen(panstr, 19) < 19)
        return EEr_InvalidFormat;
    // 4 + 9 + 6 characters fill 19, with the terminator at index 19: "0123456789012345678" becomes
    // "5678*********345678".
    std::memcpy(cardno, panstr + 15, 4);
    std::memset(cardno + 4, '*', 9);
    std::memcpy(cardno + 13, panstr + 3, 6);
    cardno[19] = '\0';
    return ESuccess;
}

int ISOHelper::getcardnumberOnline(const char *panstr, char *cardno)
{
    if (panstr == nullptr || cardno == nullptr)
        return EEr_InvalidPointer;
    cardno[0] = '\0';
    if (strnlen(panstr, 16) < 16)
        return EEr_InvalidFormat;
    // "0123456789012345" becomes "2345******123456".
    std::memcpy(cardno, panstr + 12, 4);
    std::memset(cardno + 4, '*', 6);
    std::memcpy(cardno + 10, panstr + 1, 6);
    cardno[16] = '\0';
    return ESuccess;
}
