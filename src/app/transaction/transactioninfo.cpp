// The transaction kind and data entry.
#include "transactioninfo.h"

#include <cstdio>
#include <cstring>

#include "cardmodule.h"
#include "entry.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "iso8583.h"
#include "magneticcard.h"
#include "menu.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "taskdisplay.h"
#include "tools.h"

namespace {

// Limit of the whole swipe wait, made up of many short reader polls; the constant of the same name
// in magneticcard.cpp is the length of one poll.
constexpr uint32_t kSwipeWaitMs = 20000;
constexpr uint32_t kBillConfirmMs = 10000;
constexpr uint32_t kPromptLimitMs = 20000;
constexpr int kKeySliceMs = 100;

constexpr uint32_t kAmountDigits = 12;
// Caps the entry of both ids, and twice this value sizes the buffer in helper_checkBillCRC that
// joins them.
constexpr uint32_t kBillIdDigits = 13;
constexpr uint32_t kPhoneDigits = 10;
constexpr std::size_t kBillIdMinDigits = 6;
// A purchase must be more than this many Rials.
constexpr std::size_t kAmountMinDigits = 4; // 1000 and more

// Rows of a product menu: the amount in Rials, the product code, the
// product number the request carries as its subtype.
struct Product {
    // Kept as text because it is copied as it stands into packet->amount;
    // helper_getPrepaidCardProduct also works out its number.
    const char *amount;
    const char *code;
    int32_t number;
};

// The menu item's index picks the row, so the order here must follow the menu's texts: item 2
// sells 50000 Rials with code 1245 and number 51.
const Product kMciProducts[] = {
    {"10000", "1241", 11}, {"20000", "1242", 21}, {"50000", "1245", 51}, {"100000", "1251", 101},
    {"200000", "1252", 201},
};
const Product kIrancellProducts[] = {
    {"10000", "1141", 12}, {"20000", "1142", 22}, {"50000", "1145", 52}, {"100000", "1151", 102},
    {"200000", "1152", 202},
};
// This list starts at 20000 where the other two start at 10000, so the same index means another
// amount here.
const Product kRightelProducts[] = {
    {"20000", "1742", 25}, {"50000", "1745", 55}, {"100000", "1751", 105}, {"200000", "1752", 205},
    {"500000", "1755", 505},
};

struct ProductMenu {
    int menu;                           // its number for Display_menu
    const char (*rows)[kMenuRowSize];   // the item texts it shows
    std::size_t rowCount;
    const Product *products;
    std::size_t productCount;
};

// Both counts are deduced from the arrays, so adding a row to either cannot leave a stale size
// behind.
template <std::size_t R, std::size_t P>
ProductMenu productMenu(int menu, char (&rows)[R][kMenuRowSize], const Product (&products)[P]) {
    return ProductMenu{menu, rows, R, products, P};
}

// The flush comes last so that keys pressed during the pause and the beeps do not run into the
// next entry.
void warnAndFlush() {
    sysDelayMs(500);
    sysBeef(6, 500);
    kbFlush();
}

std::size_t digitsOf(const char *text, std::size_t capacity) { return strnlen(text, capacity); }

// True for a text of 1 to `max` decimal digits.
bool allDigits(const char *text, std::size_t capacity, std::size_t max) {
    // The scan is bounded by the field, so a text without a terminator is measured and not
    // overrun. An empty text is refused.
    const std::size_t n = strnlen(text, capacity);
    if (n == 0 || n > max)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A purchase amount is more than 999 Rials: with its leading zeros set
// aside, at least four digits. Compared as text, so any 12-digit amount
// passes whole.
bool amountAbove999(const char *amount, std::size_t capacity) {
    if (!allDigits(amount, capacity, kAmountDigits))
        return false;
    std::size_t start = 0;
    // Every character is known to be a digit by now, so the loop stops at the first other digit or
    // at the terminator. "000999" leaves three digits and is refused, "0001000" leaves four and
    // passes, and "0000" leaves none.
    while (amount[start] == '0')
        ++start;
    return strnlen(amount, capacity) - start >= kAmountMinDigits;
}

// One digit entry into `field` of `capacity` bytes, at most `max` digits.
int entry(uint8_t option, char *field, std::size_t capacity, uint32_t max) {
    // Keeps one byte of the field for the terminator, whatever maximum the caller asks for.
    if (static_cast<std::size_t>(max) >= capacity)
        max = static_cast<uint32_t>(capacity - 1);
    helper::Tools tools;
    return tools.helper_getString(option, reinterpret_cast<uint8_t *>(field), max, true);
}

// Reads an id of 6 to 13 digits, asking again while it is shorter.
int billIdEntry(uint8_t option, char *field, std::size_t capacity) {
    for (;;) {
        if (entry(option, field, capacity, kBillIdDigits) != ESuccess)
            return EEr_OperationCanceled;
        if (digitsOf(field, capacity) >= kBillIdMinDigits)
            return ESuccess;
        warnAndFlush();
    }
}

void showInvalidBill() {
    lcdCls();
    const char *text = clsMultiMessageDisplay::MessagesForDisplay[MesDis_InvalidBill].GetText(
        GlobalDefinitions::curLang);
    uLcdDisplay(0, 2, 0x40, "%s", text != nullptr ? text : "");
    lcdFlip();
    sysDelayMs(500);
    sysBeef(6, 500);
    sysDelayMs(2000);
    kbFlush();
}

void showBillIncorrect() {
    show_message(0, 2, 0x40, EMessage_ghabznadorost);
    lcdFlip();
}

// The check digit of `n` characters of `text` equals `expected`.
bool checkDigitIs(const char *text, int n, char expected) {
    char digit = 0;
    // The digit is compared only after a successful calculation, so text that is not all digits
    // never matches.
    return helper_makeCRCBill(text, n, &digit) == ESuccess && digit == expected;
}

int waitForSwipe() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_sweep_card);
    lcdFlip();
    const uint32_t start = sysGetTimerCount();
    kbFlush();
    for (;;) {
        // Checked once a round, before a reader poll and a key wait, so the wait can pass 20 s by
        // about one round. Keys other than Cancel are ignored and do not extend it.
        if (sysGetTimerCount() - start > kSwipeWaitMs)
            return EEr_OperationTimedOut;
        if (helper_readMagneticCard() == ESuccess) {
            lcdLight(1);
            task_resetTurnoffTimer();
            sysBeep();
            return ESuccess;
        }
        if (kbGetKeyMs(kKeySliceMs) == KEY_CANCEL)
            return EEr_OperationCanceled;
    }
}

int purchaseEntry() {
    if (helper_checkPrinterPaper() != ESuccess)
        return EEr_OperationCanceled;
    for (;;) {
        if (entry(EMessageStr_mablagh, packet->amount, sizeof packet->amount, kAmountDigits) != ESuccess)
            return EEr_OperationCanceled;
        if (amountAbove999(packet->amount, sizeof packet->amount))
            break;
        warnAndFlush();
    }
    // Set only once the amount has been accepted, so a cancelled entry leaves no sale type in the
    // record.
    packet->message_type = EMessageType_Sale;
    return ESuccess;
}

int billEntry() {
    if (helper_checkPrinterPaper() != ESuccess)
        return EEr_OperationCanceled;
    if (billIdEntry(EMessageStr_ghabz, packet->additional1, sizeof packet->additional1) != ESuccess ||
        billIdEntry(EMessageStr_pardakht, packet->additional2, sizeof packet->additional2) != ESuccess)
        return EEr_OperationCanceled;
    // Takes both ids from packet, fills packet->amount and asks for confirmation, so both entries
    // must be complete before it.
    const int rc = helper_parseBillInfo();
    if (rc == ESuccess) {
        packet->message_type = EMessageType_BillPayment;
        return ESuccess;
    }
    // A refused or timed-out confirmation comes back as cancelled and shows nothing more; only a
    // bill that failed its checks gets the message. The caller sees a cancel in both cases.
    if (rc != EEr_OperationCanceled)
        showInvalidBill();
    return EEr_OperationCanceled;
}

int chargeEntry() {
    if (helper_checkPrinterPaper() != ESuccess)
        return EEr_OperationCanceled;
    // Only a starting value: helper_getPrepaidCardProduct replaces it with the kind the operator
    // picks, and the tests below rely on that.
    packet->message_type = EMessageType_TopUp;
    int32_t selectedOperator = 0, topUpOperation = 0, amount = 0;
    const int product = helper_getPrepaidCardProduct(selectedOperator, topUpOperation, amount);
    if (product <= 0)
        return EEr_OperationCanceled;
    // Only a top-up needs a telephone number, and it takes additional1; a voucher sale uses that
    // field for the operator.
    if (packet->message_type == EMessageType_TopUp &&
        entry(EMessageStr_shomaretelephone, packet->additional1, sizeof packet->additional1, kPhoneDigits) !=
            ESuccess)
        return EEr_OperationCanceled;
    packet->message_subtype = product;
    if (packet->message_type == EMessageType_PrepaidCardSale) {
        std::snprintf(packet->additional1, sizeof packet->additional1, "%02d", static_cast<int>(selectedOperator));
        std::snprintf(packet->additional2, sizeof packet->additional2, "%02d", static_cast<int>(topUpOperation));
    } else {
        // The telephone number already fills additional1, so operator and operation share this
        // field as two digits each: operator 3 with operation 1 gives "0301".
        std::snprintf(packet->additional2, sizeof packet->additional2, "%02d%02d",
                      static_cast<int>(selectedOperator), static_cast<int>(topUpOperation));
    }
    return ESuccess;
}

} // namespace

int helper_getTransactionInfo(bool getCardInfo) {
    if (packet == nullptr)
        return EEr_OperationCanceled;
    const int item = Display_menu(EMenu_card, 0);
    if (item < 0) {
        // The menu's negative code is kept in card_action, so after a failed choice it names no
        // transaction kind.
        card_action = item;
        return item == EEr_OperationTimedOut ? EEr_OperationTimedOut : EEr_OperationCanceled;
    }
    // Menu items count from 0 and the kinds from 1. It has to be set before the entries run,
    // because helper_parseBillInfo reads it.
    card_action = item + 1;

    int rc = EEr_OperationCanceled;
    switch (card_action) {
    case ETransaction_Purchase:
        rc = purchaseEntry();
        break;
    case ETransaction_GetValue:
        packet->message_type = EMessageType_BalanceInquiry;
        rc = ESuccess;
        break;
    case ETransaction_Bill:
        rc = billEntry();
        break;
    case ETransaction_Charge:
        rc = chargeEntry();
        break;
    default:
        // The menu holds four kinds; any other item names none.
        break;
    }
    // The card is asked for last, after valid data, so a cancelled entry never gets as far as a
    // swipe.
    if (rc != ESuccess || !getCardInfo)
        return rc;
    return waitForSwipe();
}

// Returns the product number, which is positive, or a negative code; chargeEntry takes zero or
// less as a cancel. On success packet already holds the amount and product code. The message type
// is set at the first menu, so a cancel at a later one leaves it changed.
int helper_getPrepaidCardProduct(int32_t &selectedOperator, int32_t &topUpOperation, int32_t &amount) {
    const int kind = Display_menu(EMenu_ChargeType, 0);
    if (kind == 0)
        packet->message_type = EMessageType_PrepaidCardSale;
    else if (kind == 1)
        packet->message_type = EMessageType_TopUp;
    else
        return EEr_OperationCanceled;

    const int op = Display_menu(EMenu_prepaid, 0);
    // Holds the menu position, 1 to 3, until the switch below replaces it with the operator's own
    // code. A negative menu result becomes zero or less and is refused.
    selectedOperator = op + 1;
    if (selectedOperator <= 0)
        return EEr_OperationCanceled;
    topUpOperation = 1;

    ProductMenu menu;
    switch (selectedOperator) {
    case 1:
        menu = productMenu(EMenu_charge_hamrahe_aval, HAMRAH_menu, kMciProducts);
        selectedOperator = EOperator_MCI;
        break;
    case 2:
        menu = productMenu(EMenu_charge_irancell, IRANCEL_menu, kIrancellProducts);
        selectedOperator = EOperator_Irancell;
        break;
    case 3:
        menu = productMenu(EMenu_charge_rightel, RIGHTEL_menu, kRightelProducts);
        selectedOperator = EOperator_Rightel;
        break;
    default:
        // No operator of this number has products: nothing to sell.
        return EEr_OperationCanceled;
    }

    const int chosen = Display_menu(menu.menu, 0);
    // Only a row the menu shows, and that has a product, is a choice.
    const std::size_t shown = getMenuSize(menu.rows, menu.rowCount);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= shown ||
        static_cast<std::size_t>(chosen) >= menu.productCount)
        return EEr_OperationCanceled;
    const Product &p = menu.products[chosen];
    std::snprintf(packet->amount, sizeof packet->amount, "%s", p.amount);
    std::snprintf(packet->additional3, sizeof packet->additional3, "%s", p.code);
    amount = 0;
    // Builds the number digit by digit: "50000" goes 5, 50, 500, 5000, 50000. The largest amount
    // in the tables, 500000, fits easily.
    for (const char *c = p.amount; *c != '\0'; ++c)
        amount = amount * 10 + (*c - '0');
    return p.number;
}

// Weighted sum modulo 11, taken from the right. For "1234567" the products are 14, 18, 20, 20, 18,
// 14 and 2, together 106; the remainder is 7 and the check digit 11 - 7 = 4. Any character that is
// not a digit fails the whole calculation and leaves crcvalue untouched.
int helper_makeCRCBill(const char *data_in, int datalen, char *crcvalue) {
    if (data_in == nullptr || crcvalue == nullptr || datalen < 1)
        return EEr_InvalidFormat;
    static const int kWeights[6] = {7, 2, 3, 4, 5, 6}; // by position from the right, modulo 6
    int sum = 0;
    for (int k = 1; k <= datalen; ++k) {
        const char c = data_in[datalen - k];
        if (c < '0' || c > '9')
            return EEr_InvalidFormat;
        sum += (c - '0') * kWeights[k % 6];
    }
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become '0'; 2
    // to 10 give 9 down to 1.
    const int r = sum % 11;
    *crcvalue = r <= 1 ? '0' : static_cast<char>('0' + 11 - r);
    return ESuccess;
}

int helper_checkBillCRC() {
    const char *b = packet->additional1;
    const char *p = packet->additional2;
    const std::size_t n = strnlen(b, sizeof packet->additional1);
    const std::size_t m = strnlen(p, sizeof packet->additional2);
    // Each id carries its own digit, the payment id another over both.
    if (n < 2 || m < 3 || n + m > 2 * kBillIdDigits)
        return EEr_OperationFailed;
    if (!checkDigitIs(b, static_cast<int>(n - 1), b[n - 1]))
        return EEr_OperationFailed;
    // The payment id ends in two check digits: the one before last covers the digits ahead of it,
    // the last covers both ids together.
    if (!checkDigitIs(p, static_cast<int>(m - 2), p[m - 2]))
        return EEr_OperationFailed;
    char joined[2 * kBillIdDigits + 1];
    // Joins the whole bill id with the payment id less its last digit. Two 13-digit ids give 25
    // characters; no terminator is needed because the length is passed along.
    std::memcpy(joined, b, n);
    std::memcpy(joined + n, p, m - 1);
    if (!checkDigitIs(joined, static_cast<int>(n + m - 1), p[m - 1]))
        return EEr_OperationFailed;
    return ESuccess;
}

int helper_billGetType() {
    const std::size_t n = strnlen(packet->additional1, sizeof packet->additional1);
    if (n <= 5)
        return EEr_InvalidFormat;
    // The digit just before the check digit is the type: in an id of seven digits it is the sixth.
    // It is returned as a character, not as its value, so a valid type is positive and cannot be
    // mistaken for a negative error code.
    const char type = packet->additional1[n - 2];
    if ((type >= '1' && type <= '6') || type == '9')
        return type;
    return EEr_InvalidFormat;
}

int helper_billGetAmount() {
    const std::size_t m = strnlen(packet->additional2, sizeof packet->additional2);
    // The first test must stay first: with fewer than five digits the unsigned subtraction would
    // wrap. The second keeps the amount, with its three added zeros, within 12 digits.
    if (m <= 5 || m - 5 + 3 > kAmountDigits)
        return EEr_InvalidFormat;
    // Drops the last five digits of the payment id and multiplies the rest by 1000: "12345678"
    // gives "123000".
    std::snprintf(packet->amount, sizeof packet->amount, "%.*s000", static_cast<int>(m - 5),
                  packet->additional2);
    return ESuccess;
}

int helper_parseBillInfo() {
    lcdCls();
    // The check digits come first, so packet->amount is written only from a payment id that passed
    // them. It then stays written even when the operator refuses the bill.
    if (helper_checkBillCRC() != ESuccess || helper_billGetAmount() != ESuccess) {
        showBillIncorrect();
        return EEr_OperationFailed;
    }
    // For any other card_action the type is not read from the bill id, and '0' is displayed in its
    // place.
    const int type = card_action == ETransaction_Bill ? helper_billGetType() : '0';
    if (type < 0) {
        showBillIncorrect();
        return EEr_OperationFailed;
    }
    helper::Tools tools;
    tools.task_display_MessageWithNumber(static_cast<uint8_t>(type),
                                         reinterpret_cast<const uint8_t *>(packet->amount));
    // Discards keys pressed before the bill was displayed, so that an earlier Enter cannot confirm
    // it.
    kbFlush();
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start < kBillConfirmMs) {
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key == KEY_ENTER)
            return ESuccess;
        // Any key but Enter refuses the bill, and so do 10 s without a key.
        if (key != 0)
            return EEr_OperationCanceled;
    }
    return EEr_OperationCanceled;
}

bool helper_printBillReceipt(bool clear, int32_t timeout) {
    if (clear)
        lcdCls();
    show_message(0, 6, 0x40, EMessage_taeedyarad);
    lcdFlip();
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        // The parameter only switches the limit on: any value but 0 gives the fixed 20 s, and 0
        // waits until Enter or Cancel. Other keys are ignored and do not restart the time.
        if (timeout != 0 && sysGetTimerCount() - start > kPromptLimitMs)
            return false;
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key == KEY_ENTER)
            return true;
        if (key == KEY_CANCEL)
            return false;
    }
}
