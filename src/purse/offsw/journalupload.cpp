// Upload elements of the offline purse journals: one stored purchase or
// charge as three ASCII length digits and a packed 0200 message, carried in
// the upload block of a settlement request.
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "fe_iso8583.h"
#include "isohelper.h"
#include "pursejournal.h"

namespace purse {

namespace {

// Room for the packed message of one element: a purchase takes at most 102
// bytes (19 card digits, 39 history characters), a charge at most 149 (its
// field 60 at its longest).
const size_t kSalePacked = 102;
const size_t kChargePacked = 149;

struct Blocks {
    char date[5];
    char time[7];
};

// The Gregorian time and date blocks of a Jalali date-time; all zero digits
// when it is not a valid Jalali date.
Blocks blocksOf(const DateTime &jalali) {
    DateTime gre;
    dt_reset(&gre);
    if (dt_jalali_to_gregorian(&jalali, &gre) != 0)
        dt_reset(&gre);
    Blocks b;
    char dateTime[11] = {0};
    std::memset(&b, 0, sizeof b);
    ISOHelper::iso8583_get_DateTime(gre, b.date, b.time, dateTime);
    return b;
}

std::string text(const char *s, size_t n, size_t limit) {
    return std::string(s, strnlen(s, n)).substr(0, limit);
}

// Fields both journals' elements carry alike.
void setCommon(FE_ISO8583_MSG &msg, const char *pan, size_t panSize, const char *amount,
               size_t amountSize, const char *stan, size_t stanSize, const Blocks &b, uint32_t ctc,
               const char *history, size_t historySize) {
    char ctcText[16] = {0};
    std::snprintf(ctcText, sizeof ctcText, "%010u", ctc);
    FE_ISO8583_MSG_SetField_Str(0, "0200", &msg);
    FE_ISO8583_MSG_SetField_Str(2, text(pan, panSize, 19).c_str(), &msg);
    FE_ISO8583_MSG_SetField_Str(4, text(amount, amountSize, amountSize).c_str(), &msg);
    FE_ISO8583_MSG_SetField_Str(11, text(stan, stanSize, stanSize).c_str(), &msg);
    FE_ISO8583_MSG_SetField_Str(12, b.time, &msg);
    FE_ISO8583_MSG_SetField_Str(13, b.date, &msg);
    FE_ISO8583_MSG_SetField_Str(22, "021", &msg);
    FE_ISO8583_MSG_SetField_Str(25, "14", &msg);
    // Fields 32 and 33 travel with length zero.
    FE_ISO8583_MSG_SetField_Str(32, "", &msg);
    FE_ISO8583_MSG_SetField_Str(33, "", &msg);
    FE_ISO8583_MSG_SetField_Str(62, ctcText, &msg);
    FE_ISO8583_MSG_SetField_Str(63, text(history, historySize, 39).c_str(), &msg);
}

// Packs at buffer + 3 and writes the length digits in front; an element
// that does not pack is an error, never an empty element.
int packElement(FE_ISO8583_MSG &msg, uint8_t *buffer, size_t room) {
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_DEFS_1993_GetHandler(&handler);
    uint16_t packed = 0;
    const int rc = FE_ISO8583_MSG_Pack(&handler, &msg, buffer + 3, room, &packed);
    FE_ISO8583_MSG_Free(&msg);
    if (rc != FE_RESULT_OK || packed == 0 || packed > 999)
        return EEr_InvalidFormat;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(packed));
    std::memcpy(buffer, digits, 3);
    return packed + 3;
}

} // namespace

int SaleTransaction::toIso8583(uint8_t *buffer) {
    if (buffer == nullptr)
        return EEr_InvalidPointer;
    const Blocks b = blocksOf(dateTime);
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    setCommon(msg, pan, sizeof pan, amount, sizeof amount, stan, sizeof stan, b, ctc, additional1,
              sizeof additional1);
    FE_ISO8583_MSG_SetField_Str(3, "000000", &msg);
    FE_ISO8583_MSG_SetField_Str(
        6, text(cardBalance, sizeof cardBalance, sizeof cardBalance).c_str(), &msg);
    return packElement(msg, buffer, kSalePacked);
}

int ChargeTransaction::toIso8583(uint8_t *buffer, size_t capacity) {
    if (buffer == nullptr)
        return EEr_InvalidPointer;
    const Blocks b = blocksOf(dateTime);
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    setCommon(msg, pan, sizeof pan, amount, sizeof amount, stan, sizeof stan, b, ctc, additional1,
              sizeof additional1);
    char toolAndSam[64] = {0};
    std::snprintf(toolAndSam, sizeof toolAndSam, "%d%s", tool,
                  text(additional2, sizeof additional2, 39).c_str());
    toolAndSam[39] = '\0';
    FE_ISO8583_MSG_SetField_Str(3, chargeIsCompleted == 0 ? "960000" : "960001", &msg);
    FE_ISO8583_MSG_SetField_Str(5, text(balanceSam, sizeof balanceSam, sizeof balanceSam).c_str(),
                                &msg);
    FE_ISO8583_MSG_SetField_Str(
        6, text(balanceCard, sizeof balanceCard, sizeof balanceCard).c_str(), &msg);
    FE_ISO8583_MSG_SetField_Str(60, toolAndSam, &msg);
    // Packed in a room of its own, then handed over only when it fits the
    // caller's: the element's length depends on the charge card's serial.
    uint8_t element[3 + kChargePacked];
    const int n = packElement(msg, element, kChargePacked);
    if (n < 0)
        return n;
    if (static_cast<size_t>(n) > capacity)
        return EEr_SmallBuffer;
    std::memcpy(buffer, element, static_cast<size_t>(n));
    return n;
}

} // namespace purse
