/*
 * Runs a modal list of two languages: draw, then poll the keys until one moves the highlight,
 * which causes a redraw, or ends the picker. An item's index equals its language value, so the
 * highlight is returned without translation. Both loops share one idle timer, which only Up and
 * Down restart.
 */
#include "languagepicker.h"

#include <cstdint>

#include "displaylanguage.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "taskdisplay.h"

namespace {

constexpr uint32_t kIdleLimitMs = 20000;
constexpr int kKeyWaitMs = 100;
constexpr uint32_t kTitleMode = 0x41;
constexpr uint32_t kItemMode = 0x201;
constexpr uint32_t kHighlight = 0x10;
constexpr int kItemCount = 2;

struct Item {
    const char *text;
    DefinedLanguagePrint font; // each item is drawn in its own language's font
    int row;
};
// The order must follow the language values, Persian 0 and English 1, because the index is what
// the caller receives.
const Item kItems[kItemCount] = {
    {"فارسی", LangPrnt_Persian, 2},
    {"English", LangPrnt_English, 4},
};

void arrowLeds(int brightness) {
    led_set_brightness("arrow_down", brightness);
    led_set_brightness("arrow_up", brightness);
}

// A catalogue entry in the display language, through the output its
// encoding takes.
void drawEntry(int col, int row, uint32_t mode, int entry) {
    const char *text =
        clsMultiMessageDisplay::MessagesForDisplay[entry].GetText(GlobalDefinitions::curLang);
    if (text == nullptr)
        text = "";
    if (clsMultiMessageDisplay::isUtf8(entry))
        uLcdDisplay(col, row, mode, "%s", text);
    else
        lcdDisplayMulLang(col, row, mode, text);
}

void draw(bool display, int highlighted) {
    lcdCls();
    drawEntry(0, 0, kTitleMode,
              display ? MesDis_ChangeLanguage_Display : MesDis_ChangeLanguage_Print);
    const DefinedLanguagePrint lang = GlobalDefinitions::curLang;
    const bool rtl = GlobalDefinitions::RightToLeft;
    for (int i = 0; i < kItemCount; ++i) {
        // setFontForLanguage takes its language from this global, so it is lent to each item in
        // turn and restored after the loop. Without the restore the next title would come out in
        // the language of the last item.
        GlobalDefinitions::curLang = kItems[i].font;
        setFontForLanguage(-1);
        uLcdDisplay(0, kItems[i].row, i == highlighted ? (kItemMode | kHighlight) : kItemMode, "%s",
                    kItems[i].text);
    }
    GlobalDefinitions::curLang = lang;
    GlobalDefinitions::RightToLeft = rtl;
    setFontForLanguage(-1);
    lcdFlip();
}

} // namespace

int lcd_menuChangeLanguage(bool display) {
    // Arabic is 2 and matches neither item, so nothing is highlighted until an arrow key is
    // pressed.
    int highlighted = display ? GlobalDefinitions::curLang : GlobalDefinitions::curLangPrint;
    if (highlighted < 0)
        highlighted = 0;

    arrowLeds(255);
    uint32_t timer = sysGetTimerCount();
    int result = 0;
    bool done = false;
    while (!done) {
        // The unsigned difference survives a tick wrap: from 0xFFFFFF00 to 0x100 it is 0x200, or
        // 512.
        if (sysGetTimerCount() - timer > kIdleLimitMs) {
            result = EEr_OperationTimedOut;
            break;
        }
        draw(display, highlighted);
        for (;;) {
            // Tested here as well because without an arrow key the outer loop is not reached
            // again. A break leaves only this inner loop, hence `done`.
            if (sysGetTimerCount() - timer > kIdleLimitMs) {
                result = EEr_OperationTimedOut;
                done = true;
                break;
            }
            const int key = kbGetKeyMs(kKeyWaitMs);
            if (key == KEY_ENTER) {
                result = highlighted;
                done = true;
                break;
            }
            if (key == KEY_CANCEL) {
                result = EEr_OperationCanceled;
                done = true;
                break;
            }
            // Wrap over the two items; from a value outside them (Arabic)
            // Down lands on the first and Up on the last.
            if (key == KEY_DOWN) {
                highlighted = highlighted >= kItemCount - 1 ? 0 : highlighted + 1;
                timer = sysGetTimerCount();
                break;
            }
            if (key == KEY_UP) {
                highlighted = highlighted <= 0 || highlighted >= kItemCount ? kItemCount - 1
                                                                            : highlighted - 1;
                timer = sysGetTimerCount();
                break;
            }
        }
    }
    // Enter, Esc and the time limit all arrive here, so the lights do not stay on after the
    // picker.
    arrowLeds(0);
    lcdCls();
    return result;
}
