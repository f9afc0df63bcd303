// The card host's terminal information: identity shown, merchant name and
// address edited.
#include "settingentries.h"

#include <cstring>

#include "dialogues.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "taskdisplay.h"
#include "tools.h"

namespace {

// Shows the identity fields of the card host's PurseConfig row and edits the merchant's names and
// addresses in it. Each entry hands a title pair and a pointer to one char array member to a
// shared template, which takes the array's size N from the member's type. The row is loaded afresh
// on every call and written back only after an editor ended with a result of 0 or more.
constexpr uint32_t kCardHostRow = 2;
constexpr uint32_t kShownMs = 2000;

bool english() { return GlobalDefinitions::curLang == LangPrnt_English; }

// Title, then one field of the row for 2 s.
template <std::size_t N>
int32_t showField(const char *englishTitle, const char *otherTitle, char (PurseConfig::*field)[N]) {
    lcdCls();
    if (english())
        lcdDisplay(0, 2, 0x41, "%s", englishTitle);
    else
        uLcdDisplay(0, 2, 0x41, "%s", otherTitle);
    PurseConfig row(kCardHostRow);
    const char *value = row.*field;
    // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
    // its end.
    uLcdDisplay(0, 4, 0x41, "%.*s", static_cast<int>(strnlen(value, N)), value);
    lcdFlip();
    sysBeep();
    kbFlush();
    sysDelayMs(kShownMs);
    return ESuccess;
}

template <std::size_t N>
int32_t editPersian(const char *englishTitle, const char *otherTitle, char (PurseConfig::*field)[N]) {
    lcdCls();
    PurseConfig row(kCardHostRow);
    lcdGoto(0, 4);
    helper::Tools tools;
    // The editor works directly on the loaded row; a negative result skips update(), so the change
    // is lost with the local row.
    const int32_t r = tools.helper_getStringPersian(row.*field, english() ? englishTitle : otherTitle, N);
    if (r >= 0)
        row.update();
    return r;
}

template <std::size_t N>
int32_t editEnglish(const char *englishTitle, const char *otherTitle, char (PurseConfig::*field)[N], int max) {
    settings::titleForLanguage(englishTitle, otherTitle);
    PurseConfig row(kCardHostRow);
    char text[N];
    // The entry writes up to max + 1 bytes, so max must stay below N: with 30, the field needs at
    // least 31 bytes.
    const int r = settings::stringEntry(row.*field, 0, max, text);
    if (r >= 0) {
        settings::copyToField(row.*field, N, text);
        row.update();
    }
    // A length such as 12 becomes 0 here, -2 becomes -125 and other negative results -50.
    return settings::stringEntryResult(r);
}

} // namespace

int32_t task_supsetting_tid() { return showField("Terminal ID", "شناسه پایانه", &PurseConfig::tid); }

int32_t task_supsetting_caid() { return showField("Merchant ID", "شناسه پذیرنده", &PurseConfig::mid); }

int32_t task_supsetting_MPCode() { return showField("Postal Code", "کد پستی", &PurseConfig::postalCode); }

int32_t task_supsetting_MPhoneNum() { return showField("Phone Number", "شماره تلفن", &PurseConfig::phone); }

int32_t task_supsetting_MName() {
    return editPersian("Merchant's Persian Name", "نام فروشگاه", &PurseConfig::mName);
}

int32_t task_supsetting_MAddress() { return editPersian("Merchant's Address", "آدرس", &PurseConfig::mAddress); }

int32_t task_supsetting_MName_En() {
    return editEnglish("Merchant English Name", "نام انگلیسی فروشگاه", &PurseConfig::mName_En, 30);
}

int32_t task_supsetting_MAddress_En() {
    return editEnglish("English Address", "آدرس انگلیسی ", &PurseConfig::mAddress_En, 99);
}
