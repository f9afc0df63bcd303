/*
 * Takes the entries for an offline purse operation and shows its outcome. Each amount stage leaves
 * a digit text in PurseData and then calls stamp, which derives the binary amount from that text
 * and sets the date and type, so the text must be final before stamp runs. A stage that is left
 * early returns an error without stamping. The result, balance and totals screens draw, flip the
 * display and then hold it for a set time or until a key.
 */
#include "displaypurse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchcontrol.h"
#include "errors.h"
#include "stringplus.h"
#include "lerrors.h"
#include "menu.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "pursetexts.h"
#include "taskdisplay.h"

namespace purse {

namespace {

const uint8_t kAmountOption = EMessageStr_mablagh;
const uint8_t kPinOption = EMessage_ramz_kart;

// The shared tail of every amount stage: amount field, date, type.
void stamp(PurseData &data, uint8_t type) {
    setAmountField(data);
    dt_reset(&data.transactionDate);
    helper::Tools().getCurrentTime(&data.transactionDate);
    // 1 stands for a purchase and 2 for a charge.
    data.transactionType = type;
}

// Waits up to `ms` for one of the two keys; true when one came.
bool waitFor(uint32_t ms, int keyA, int keyB) {
    // The unsigned difference stays right when the timer count wraps. Keys are polled in slices of
    // 100 ms, so the wait can overrun by about one slice; other keys are swallowed without ending
    // it.
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start < ms) {
        const int key = kbGetKeyMs(100);
        if (key == keyA || key == keyB)
            return true;
    }
    return false;
}

} // namespace

void setAmountField(PurseData &data) {
    uint32_t value = 0;
    // Reading stops at the first character that is not a digit or at the end of the array, so a
    // full array needs no terminator.
    for (size_t i = 0; i < sizeof data.amountStr && data.amountStr[i] >= '0' &&
                       data.amountStr[i] <= '9';
         ++i)
        value = value * 10 + static_cast<uint32_t>(data.amountStr[i] - '0');
    std::memset(data.amount, 0, sizeof data.amount);
    // Least significant byte first: "100000" is 0x000186A0 and gives A0 86 01 00 in amount[1] to
    // amount[4]. The eight digits the keypad allows, at most 99999999, fit in 32 bits.
    for (int i = 0; i < 4; ++i)
        data.amount[1 + i] = static_cast<uint8_t>(value >> (8 * i));
}

int32_t DisplayPurse::purchaseKiosk(PurseData &data) {
    stamp(data, 1);
    return 0;
}

int32_t DisplayPurse::purchase(PurseData &data) {
    lcdCls();
    const int32_t rc =
        itool.helper_getString(kAmountOption, reinterpret_cast<uint8_t *>(data.amountStr), 8, false);
    // An entry left by time-out or with nothing typed is no amount to take
    // from a card, just as one left with Esc.
    if (rc != 0 || data.amountStr[0] == '\0') {
        std::memset(data.amountStr, 0, sizeof data.amountStr);
        return EEr_InputInfoNotEnough;
    }
    stamp(data, 1);
    return 0;
}

int32_t DisplayPurse::charge(PurseData &data) {
    static const char *const kAmounts[] = {"100000", "200000", "500000"};
    const int item = Display_menu(EMenu_charge_purse, 0);
    // Leaving the menu returns before amountStr is touched, while leaving the free amount clears
    // it.
    if (item < 0)
        return EEr_Canceled;
    std::memset(data.amountStr, 0, sizeof data.amountStr);
    // Items 0 to 2 index the preset table; a higher item asks for a typed amount.
    if (item < 3) {
        std::snprintf(data.amountStr, sizeof data.amountStr, "%s", kAmounts[item]);
    } else {
        lcdCls();
        const int32_t rc = itool.helper_getString(
            kAmountOption, reinterpret_cast<uint8_t *>(data.amountStr), 8, true);
        if (rc != 0 || data.amountStr[0] == '\0') {
            std::memset(data.amountStr, 0, sizeof data.amountStr);
            return EEr_Canceled;
        }
    }
    stamp(data, 2);
    data.chargetool = 1;
    return 0;
}

int32_t DisplayPurse::getPin(PurseData &data) {
    char text[5] = {0};
    const int32_t rc = itool.helper_getString(kPinOption, reinterpret_cast<uint8_t *>(text), 4, true);
    int32_t result = EEr_InputInfoNotEnough;
    // The digits are packed two to a byte: "1234" becomes 0x12 in pin[0] and 0x34 in pin[1]. A
    // short entry leaves data.pin as it was.
    if (rc == 0 && std::strlen(text) == 4) {
        kx_XXtoi(text, &data.pin[0]);
        kx_XXtoi(text + 2, &data.pin[1]);
        result = 0;
    }
    std::memset(text, 0, sizeof text);
    return result;
}

void DisplayPurse::showResult(CardData &card) {
    lcdCls();
    lcdFlip();
    sysBeef(6, 500);
    // A code outside this list adds no text: the cleared screen and the beep are all that is given
    // before the closing second.
    switch (card.resCode) {
    case 19:
        show_message(0, 2, 0x40, EMessage_Ecardblock);
        break;
    case 32:
        show_message(0, 2, 0x40, EMessage_mojudinakafi);
        break;
    case 36:
        show_message(0, 2, 0x40, Emessage_daily_overflow);
        lcdDisplayPersian(0, 6, 0x40, "%s", texts::kPurchaseTotalLabel);
        break;
    case 38:
        show_message(0, 2, 0x40, EMessage_ramz_namotabar);
        break;
    case 40:
        show_message(0, 2, 0x40, EMessage_monghazi);
        break;
    case 48:
        show_message(0, 2, 0x40, EMessage_mojudinakafi);
        lcdDisplayPersian(0, 4, 0x40, "%s", texts::kRemainChargeLabel);
        lcdDisplayPersian(0, 6, 0x40, "%u", card.remainCharge);
        // Flipped here already, so that the remaining charge can be read during these three
        // seconds; the shared second below comes on top.
        lcdFlip();
        sysDelayMs(3000);
        break;
    case 64:
        show_message(0, 2, 0x40, EMessage_invalid_crc);
        break;
    default:
        break;
    }
    lcdFlip();
    sysDelayMs(1000);
}

int32_t DisplayPurse::balance(int32_t amount) {
    char digits[16] = {0}, grouped[32] = {0};
    // Sixteen bytes hold any 32-bit value, which takes at most 11 characters with its sign.
    std::snprintf(digits, sizeof digits, "%d", amount);
    itool.helper_print_number(grouped, digits);
    lcdCls();
    lcdDisplayPersian(0, 2, 0x200, "%s", texts::kBalanceLabel);
    lcdDisplayPersian(0, 4, 0x101, "%s %s", grouped, texts::kRial);
    lcdFlip();
    // The same key is given twice, so only Esc cuts the second short.
    waitFor(1000, KEY_CANCEL, KEY_CANCEL);
    return 0;
}

void DisplayPurse::Display_total_incom() {
    // Built once, so the screen keeps the sum and count of the moment it opened.
    const CltrTransaction control(1);
    lcdCls();
    lcdDisplayPersian(0, 0, 0x200, "%s", texts::kPurchaseTotalLabel);
    lcdDisplayPersian(0, 2, 0x100, "%d %s", control.sumTransaction, texts::kRial);
    lcdDisplayPersian(0, 4, 0x200, "%s", texts::kUseCountLabel);
    lcdDisplayPersian(0, 6, 0x100, "%d", control.countTransaction);
    lcdFlip();
    waitFor(10000, KEY_ENTER, KEY_CANCEL);
}

} // namespace purse
