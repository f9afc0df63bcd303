// Keypad entry loops and number formatting of helper::Tools.
//
// Every entry is a modal loop on the main thread that owns the screen and the
// keypad until it returns. The digit entries measure their 20-second idle
// limit on the platform tick and restart it only on keys they accept.
#include "tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "globaldefinitions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"

// The entry screens draw through the display's output functions and message
// boxes; what they need of the application (the menu texts, the password
// prompts) it installs through entry_services.h.
#include "displaylanguage.h"
#include "entry_services.h"
#include "multimessagedisplay.h"
#include "taskdisplay.h"

namespace helper {

namespace {

constexpr uint32_t kIdleLimitMs = 20000;
constexpr int kKeyWaitMs = 100;

constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyBack = 8;
constexpr int kKeyLetterStep = 0xF201;

// Entry options (they are also the message numbers of their prompts).
constexpr uint8_t kOptAmount = 100;
constexpr uint8_t kOptCount = 104;
constexpr uint8_t kOptBalance = 105;
constexpr uint8_t kOptPhone = 107;
constexpr uint8_t kOptCardPin = 116;
constexpr uint8_t kOptCardPinTwice = 224;
constexpr uint8_t kOptAmountDisplay = 163;
constexpr uint8_t kOptStartDate = 227;
constexpr uint8_t kOptStopDate = 228;

// Messages the entry screens draw besides their prompt.
constexpr uint8_t kMsgPressKey = EMessage_resid;            // press-a-key texts, rows 4 and 6
constexpr uint8_t kMsgConfirmRefuse = EMessage_taeedyarad;  // Enter / Esc captions
constexpr uint8_t kMsgCardPinHint = EMessage_only_customer; // to be typed by the customer
constexpr uint8_t kMsgCardPinFee = EMessage_balance_fee;    // the balance inquiry fee

// The formatted form of up to 12 digits, separators and terminator.
constexpr std::size_t kNumberTextSize = 16;
constexpr std::size_t kNumberMaxDigits = 12;
// Digits shown as stars on the card PIN screens.
constexpr std::size_t kPinStarsMax = 4;

bool isDigitKey(int key) {
    return key >= '0' && key <= '9';
}

// Options whose value may not start with 0 (amounts, counts, phone numbers).
bool refusesLeadingZero(uint8_t option) {
    switch (option) {
    case kOptAmount:
    case kOptCount:
    case kOptPhone:
    case 161:
    case 162:
    case 163:
        return true;
    default:
        return false;
    }
}

bool isDateOption(uint8_t option) {
    return option == kOptStartDate || option == kOptStopDate;
}

void refuse(uint32_t ms) {
    sysDelayMs(ms);
    beep(2900, ms);
    kbFlush();
}

// The length of a caller's text held in `size` bytes; a text without a
// terminator there is cut to fit.
std::size_t boundedLength(char *text, std::size_t size) {
    const std::size_t len = strnlen(text, size);
    if (len < size)
        return len;
    text[size - 1] = '\0';
    return size - 1;
}

void drawPinStars(int row, const char *value) {
    const std::size_t typed = std::strlen(value);
    if (typed == 0)
        return;
    char stars[kPinStarsMax + 1] = {0};
    std::memset(stars, '*', typed < kPinStarsMax ? typed : kPinStarsMax);
    lcdDisplay(0, row, 0x40, "%s", stars);
}

// ---- Persian letters on the numeric keypad ----

// Each key's first entry is its Persian digit; the step key walks the rest.
// The blank of key 0 is kept as "-" and typed as a blank.
struct LetterGroup {
    int size;
    const char *entries[7];
};

const LetterGroup kLetterGroups[10] = {
    {3, {"۰", ".", "-"}},
    {1, {"۱"}},
    {5, {"۲", "ب", "پ", "ت", "ث"}},
    {3, {"۳", "آ", "ا"}},
    {5, {"۴", "س", "ش", "ص", "ض"}},
    {6, {"۵", "د", "ذ", "ر", "ز", "ژ"}},
    {5, {"۶", "ج", "چ", "ح", "خ"}},
    {6, {"۷", "م", "ن", "و", "ه", "ی"}},
    {6, {"۸", "ف", "ق", "ک", "گ", "ل"}},
    {5, {"۹", "ط", "ظ", "ع", "غ"}},
};

const char *typedForm(const char *entry) {
    return std::strcmp(entry, "-") == 0 ? " " : entry;
}

// Bytes of the last UTF-8 character of a text of `len` bytes.
std::size_t lastCharBytes(const char *text, std::size_t len) {
    std::size_t n = 0;
    while (n < len) {
        ++n;
        if ((static_cast<unsigned char>(text[len - n]) & 0xC0) != 0x80)
            break;
    }
    return n;
}

void refreshMenuTexts() {
    if (entryServices().refreshMenuTexts != nullptr)
        entryServices().refreshMenuTexts();
}

// The Persian entry works with a Persian screen; an English one is switched
// for the time of the entry. The languages saved in the settings are not
// touched, so the operator's choice of English survives the entry.
void showPersian() {
    GlobalDefinitions::curLang = LangPrnt_Persian;
    GlobalDefinitions::RightToLeft = true;
    setFontForLanguage(-1);
    refreshMenuTexts();
}

void showEnglish() {
    GlobalDefinitions::curLang = LangPrnt_English;
    GlobalDefinitions::RightToLeft = false;
    setFontForLanguage(-1);
    refreshMenuTexts();
}

} // namespace

int32_t Tools::helper_getString(uint8_t strOption, uint8_t *fare_str, uint32_t bufferLength,
                                bool clearScreen) {
    if (fare_str == nullptr)
        return EEr_InvalidPointer;
    char *text = reinterpret_cast<char *>(fare_str);
    // The buffer holds bufferLength characters and the terminator.
    std::size_t len = boundedLength(text, static_cast<std::size_t>(bufferLength) + 1);

    if (clearScreen)
        lcdCls();
    task_display_MessageWithNumber(strOption, fare_str);
    uint32_t timer = sysGetTimerCount();
    kbFlush();

    for (;;) {
        if (sysGetTimerCount() - timer > kIdleLimitMs)
            return EEr_OperationTimedOut;
        const int key = kbGetKeyMs(kKeyWaitMs);
        if (isDigitKey(key)) {
            timer = sysGetTimerCount();
            if (len == 0) {
                std::memset(text, 0, static_cast<std::size_t>(bufferLength) + 1);
                if ((key == '0' && refusesLeadingZero(strOption)) || bufferLength == 0) {
                    refuse(300);
                    continue;
                }
                text[len++] = static_cast<char>(key);
            } else {
                // A date takes its slash before the digit: both must fit.
                const bool slash = isDateOption(strOption) && (len == 4 || len == 7);
                const std::size_t needed = slash ? 2 : 1;
                if (len + needed > bufferLength) {
                    refuse(500);
                    continue;
                }
                if (slash)
                    text[len++] = '/';
                text[len++] = static_cast<char>(key);
                text[len] = '\0';
            }
            task_display_MessageWithNumber(strOption, fare_str);
        } else if (key == kKeyBack) {
            timer = sysGetTimerCount();
            if (len > 0) {
                text[--len] = '\0';
                lcdCls();
                task_display_MessageWithNumber(strOption, fare_str);
            }
        } else if (key == kKeyEsc) {
            return EEr_OperationCanceled;
        } else if (key == kKeyEnter) {
            // A phone number needs its area code: more than nine digits.
            if (strOption == kOptPhone && len <= 9) {
                sysDelayMs(500);
                sysBeef(6, 500);
                kbFlush();
                continue;
            }
            return ESuccess;
        }
        // Any other key is ignored and does not count as activity.
    }
}

void Tools::task_display_MessageWithNumber(uint8_t MessageOption, const uint8_t *fare_str) {
    const char *value = fare_str != nullptr ? reinterpret_cast<const char *>(fare_str) : "";
    const bool hasValue = value[0] != '\0';
    const uint32_t promptMode = GlobalDefinitions::RightToLeft ? 0x200 : 0x100;
    char number[kNumberTextSize];

    switch (MessageOption) {
    case kOptAmount:
        show_message(0, 2, promptMode, MessageOption);
        lcdClrLine(4, 6);
        if (hasValue) {
            helper_print_number(number, value);
            lcdDisplayPersian(0, 4, 0x100, "%s", number);
        }
        break;
    case kOptBalance:
        lcdCls();
        show_message(0, 0, 0x40, MessageOption);
        if (hasValue) {
            helper_print_number(number, value);
            lcdDisplayPersian(0, 2, 0x40, "%s", number);
        }
        show_message(0, 4, 0x40, kMsgPressKey);
        break;
    case kOptCount:
        lcdCls();
        show_message(0, 0, promptMode, MessageOption);
        if (hasValue)
            lcdDisplayPersian(0, 2, 0x40, "%s", value);
        else
            lcdClrLine(4, 6);
        break;
    case kOptCardPin:
        // A card PIN never reaches the screen: one star per digit.
        lcdCls();
        show_message(0, 0, 0x40, kOptCardPin);
        show_message(0, 3, 0x40, kMsgCardPinHint);
        drawPinStars(6, value);
        break;
    case kOptCardPinTwice:
        lcdCls();
        show_message(0, 0, 0x40, kOptCardPin);
        show_message(0, 2, 0x40, kMsgCardPinHint);
        show_message(0, 4, 0x40, kMsgCardPinFee);
        drawPinStars(7, value);
        break;
    case 101:
    case 102:
    case 160:
    case 161:
    case 162:
    case 164:
    case 219:
    case kOptStartDate:
    case kOptStopDate:
    case 234:
        lcdCls();
        show_message(0, 2, promptMode, MessageOption);
        if (hasValue)
            lcdDisplayPersian(0, 4, 0x100, "%s", value);
        break;
    case kOptPhone:
        lcdCls();
        show_message(0, 2, promptMode, MessageOption);
        if (hasValue)
            lcdDisplayPersian(0, 4, 0x100, "0%s", value);
        break;
    case kOptAmountDisplay:
        lcdCls();
        show_message(0, 2, promptMode, MessageOption);
        if (hasValue) {
            helper_print_number(number, value);
            lcdDisplayPersian(0, 4, 0x100, "%s", number);
        }
        break;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 64:
        // Bill-type captions with the amount in Rials.
        lcdCls();
        show_message(0, 0, 0x40, MessageOption);
        if (GlobalDefinitions::curLang == LangPrnt_English)
            lcdDisplay(0, 4, 0x40, "%s%s", value, " Rials");
        else
            lcdDisplayPersian(0, 4, 0x40, "%s%s", value,
                              "\xD1\xED\xC7\xE1"); // "ريال", Windows-1256
        show_message(0, 6, 0x40, kMsgConfirmRefuse);
        break;
    default:
        return;
    }
    lcdFlip();
}

int32_t Tools::helper_getStringPersian(char *fare_str, const char *title, uint32_t bufferSize) {
    if (fare_str == nullptr || bufferSize == 0)
        return EEr_InvalidPointer;
    if (title == nullptr)
        title = "";
    std::size_t len = boundedLength(fare_str, bufferSize);

    bool switched = false;
    auto drawTitle = [&]() {
        uLcdDisplay(0, 2, 0x41, "%s", title);
        if (GlobalDefinitions::curLang == LangPrnt_English) {
            showPersian();
            switched = true;
        }
    };
    auto drawBuffer = [&]() {
        lcdClrLine(4, 4);
        uLcdDisplay(0, 4, 0x200, "%s", fare_str);
        lcdFlip();
    };

    lcdCls();
    drawTitle();
    drawBuffer();
    uint32_t timer = sysGetTimerCount();
    int group = -1;
    int position = 0;
    kbFlush();

    int32_t result = 0;
    for (;;) {
        if (sysGetTimerCount() - timer > kIdleLimitMs) {
            result = EEr_OperationTimedOut;
            break;
        }
        const int key = kbGetKeyMs(kKeyWaitMs);
        if (isDigitKey(key)) {
            timer = sysGetTimerCount();
            const char *entry = kLetterGroups[key - '0'].entries[0];
            const std::size_t add = std::strlen(entry);
            // The text is bounded by the caller's field; a refused key
            // changes nothing.
            if (len + add + 1 > bufferSize) {
                sysBeef(5, 500);
                continue;
            }
            group = key - '0';
            position = 0;
            std::memcpy(fare_str + len, entry, add + 1);
            len += add;
            drawBuffer();
            continue;
        }
        if (key == kKeyLetterStep && group >= 0) {
            timer = sysGetTimerCount();
            position = (position + 1) % kLetterGroups[group].size;
            if (len > 0) {
                const char *entry = typedForm(kLetterGroups[group].entries[position]);
                const std::size_t keep = len - lastCharBytes(fare_str, len);
                const std::size_t add = std::strlen(entry);
                if (keep + add + 1 <= bufferSize) {
                    std::memcpy(fare_str + keep, entry, add + 1);
                    len = keep + add;
                } else {
                    sysBeef(5, 500);
                }
            }
        } else if (key == kKeyBack) {
            timer = sysGetTimerCount();
            if (len > 0) {
                len -= lastCharBytes(fare_str, len);
                fare_str[len] = '\0';
                position = 0;
            }
        } else if (key == kKeyEsc) {
            result = EEr_OperationCanceled;
            break;
        } else if (key == kKeyEnter) {
            if (len > 0) {
                result = ESuccess;
                break;
            }
            sysBeef(5, 500);
            continue;
        } else {
            continue;
        }
        // After a letter step or a Backspace the whole screen is drawn again,
        // the title in the operator's own screen language.
        lcdCls();
        if (switched)
            showEnglish();
        drawTitle();
        drawBuffer();
    }

    if (switched)
        showEnglish();
    return result;
}

int32_t Tools::getUint32(uint8_t strOption, uint32_t &initialValue) {
    // Eight digits always fit the 32-bit value.
    constexpr std::size_t kMaxDigits = 8;
    char text[12];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(initialValue));
    std::size_t len = std::strlen(text);
    displayData(strOption, reinterpret_cast<const uint8_t *>(text));
    kbFlush();

    for (;;) {
        const int key = kbGetKey();
        if (isDigitKey(key)) {
            if (len >= kMaxDigits || (len == 0 && key == '0')) {
                sysBeef(6, 500);
                continue;
            }
            text[len++] = static_cast<char>(key);
            text[len] = '\0';
            displayData(strOption, reinterpret_cast<const uint8_t *>(text));
        } else if (key == kKeyBack) {
            if (len > 0) {
                text[--len] = '\0';
                lcdClrLine(4, 6);
                displayData(strOption, reinterpret_cast<const uint8_t *>(text));
            }
        } else if (key == kKeyEsc) {
            return EEr_OperationCanceled;
        } else if (key == kKeyEnter) {
            if (len == 0) {
                sysBeef(6, 500);
                continue;
            }
            initialValue = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
            return ESuccess;
        }
    }
}

int32_t Tools::getData(uint8_t strOption, uint8_t *fare_str, uint32_t bufferLength) {
    if (fare_str == nullptr)
        return EEr_InvalidPointer;
    char *text = reinterpret_cast<char *>(fare_str);
    std::size_t len = boundedLength(text, static_cast<std::size_t>(bufferLength) + 1);
    displayData(strOption, fare_str);
    kbFlush();

    for (;;) {
        if (!kbhit()) {
            sysDelayMs(10);
            continue;
        }
        const int key = kbGetKey();
        if (isDigitKey(key)) {
            if (len == 0) {
                std::memset(text, 0, static_cast<std::size_t>(bufferLength) + 1);
                if (key == '0' || bufferLength == 0) {
                    beep(2900, 500);
                    continue;
                }
            } else if (len >= bufferLength) {
                beep(2900, 500);
                continue;
            }
            text[len++] = static_cast<char>(key);
            text[len] = '\0';
            displayData(strOption, fare_str);
        } else if (key == kKeyBack) {
            if (len > 0) {
                text[--len] = '\0';
                lcdClrLine(4, 6);
                displayData(strOption, fare_str);
            }
        } else if (key == kKeyEsc) {
            return EEr_OperationCanceled;
        } else if (key == kKeyEnter) {
            if (len > 0)
                return ESuccess;
            beep(2900, 500);
        }
    }
}

void Tools::displayData(uint8_t MessageOption, const uint8_t *fare_str) {
    const char *value = fare_str != nullptr ? reinterpret_cast<const char *>(fare_str) : "";
    lcdClrLine(4, 6);
    if (value[0] != '\0') {
        if (MessageOption == kOptAmount || MessageOption == 210) {
            char number[kNumberTextSize];
            helper_print_number(number, value);
            lcdDisplayPersian(0, 4, 0x100, "%s", number);
        } else {
            lcdDisplayPersian(0, 4, 0x100, "%s", value);
        }
    }
    lcdFlip();
}

void Tools::helper_print_number(char *result, const char *str) {
    if (result == nullptr)
        return;
    std::memset(result, 0, kNumberTextSize);
    if (str == nullptr)
        return;
    const std::size_t len = strnlen(str, kNumberMaxDigits + 1);
    // More digits than the 16 bytes can hold formatted: left empty rather
    // than written past them.
    if (len > kNumberMaxDigits)
        return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < len; ++i) {
        result[out++] = str[i];
        // A separator wherever a whole number of groups of three is left.
        const std::size_t left = len - (i + 1);
        if (left > 0 && left % 3 == 0)
            result[out++] = ',';
    }
}

bool Tools::checkmellicode(const char *MelliCode) {
    // Ten digits or nothing: a shorter or non-numeric text is no national
    // number, and reading past its end would be reading someone else's data.
    if (MelliCode == nullptr)
        return false;
    for (int i = 0; i < 10; ++i)
        if (MelliCode[i] < '0' || MelliCode[i] > '9')
            return false;
    bool repeated = true;
    for (int i = 1; i < 10; ++i)
        if (MelliCode[i] != MelliCode[0])
            repeated = false;
    if (repeated)
        return false;

    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += (10 - i) * (MelliCode[i] - '0');
    std::printf("MCDigitSum:%d\r\n", sum);
    std::fflush(stdout);
    const int r = sum % 11;
    const int check = MelliCode[9] - '0';
    return r < 2 ? check == r : check == 11 - r;
}

int32_t Tools::task_askChangePassword(char *passwd1, char *passwd2) {
    if (passwd1 == nullptr || passwd2 == nullptr)
        return EEr_OperationFailed;
    const EntryServices &prompts = entryServices();
    if (prompts.askNewPassword1 == nullptr || prompts.askNewPassword2 == nullptr)
        return EEr_OperationFailed;
    if (prompts.askNewPassword1(passwd1) != 0)
        return EEr_OperationFailed;
    if (prompts.askNewPassword2(passwd2) != 0)
        return EEr_OperationFailed;
    return std::strncmp(passwd1, passwd2, 5) == 0 ? ESuccess : EEr_OperationFailed;
}

} // namespace helper
