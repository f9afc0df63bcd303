/*
 * Draws the idle screen in one pass: the picture first, the date, time, terminal id and queue
 * marks over it, then the flip. The clock delivers packed decimal bytes, which become a Gregorian
 * date-time and, unless the display is English, a Jalali date. The texts need the small font, so
 * it is loaded before them and the normal size is put back at the end.
 */
#include "idlescreen.h"

#include <cstdint>

#include "advice.h"
#include "datetime.h"
#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "logos.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "reversal.h"
#include "taskdisplay.h"

namespace {

constexpr unsigned kCardHostConfigRow = 2;
constexpr int kSmallFont = 8;
constexpr int kTerminalIdRow = 14; // bottom row of the small font
constexpr int kMarksColumn = 55;
constexpr uint32_t kLeft = 0x100;
constexpr uint32_t kRight = 0x200;

// Each half of the byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
unsigned fromBcd(unsigned char b) {
    return (b >> 4) * 10u + (b & 0x0Fu);
}

// The terminal clock as a Gregorian date-time; false when it cannot be read.
bool terminalClock(DateTime *gre) {
    unsigned char bcd[7] = {};
    if (sysGetTime(bcd) != 0)
        return false;
    dt_reset(gre);
    // The clock's year has two digits, so 0x07 becomes 2007; the seventh byte is not used.
    return dt_set(2000 + static_cast<int>(fromBcd(bcd[0])), static_cast<int>(fromBcd(bcd[1])),
                  static_cast<int>(fromBcd(bcd[2])), static_cast<int>(fromBcd(bcd[3])),
                  static_cast<int>(fromBcd(bcd[4])), static_cast<int>(fromBcd(bcd[5])), gre) == 0;
}

void drawDateAndTime() {
    DateTime gre;
    if (!terminalClock(&gre))
        return;
    const int hour = gre.hour, minute = gre.minute;
    if (GlobalDefinitions::curLang == LangPrnt_English) {
        uLcdDisplay(0, 0, kLeft, "%02d/%02d/%02d", static_cast<int>(gre.year) + 2000,
                    static_cast<int>(gre.month), static_cast<int>(gre.day));
        uLcdDisplay(0, 0, kRight, "%02d:%02d", hour, minute);
        return;
    }
    DateTime jal;
    dt_reset(&jal);
    // When the conversion fails only the date is left out; the time below is still drawn.
    if (dt_gregorian_to_jalali(&gre, &jal) == 0)
        uLcdDisplay(0, 0, kRight, "%02d/%02d/%02d", static_cast<int>(jal.year) + 1380,
                    static_cast<int>(jal.month), static_cast<int>(jal.day));
    uLcdDisplay(0, 0, kLeft, "%02d:%02d", hour, minute);
}

} // namespace

void taskDisplay_showDefaultScreen(void) {
    led_set_brightness("arrow_down", 0);
    led_set_brightness("arrow_up", 0);
    Display_logo_default();
}

void Display_logo_default(void) {
    lcdCls();
    lcdDrawPicture(0, 0, 127, 64, LOGO_IDLE_FILE);
    setFontForLanguage(kSmallFont);
    drawDateAndTime();

    PurseConfig config(kCardHostConfigRow);
    uLcdDisplay(0, kTerminalIdRow, kRight, "%s", config.tid);

    const bool advicePending = Advice::count() > 0;
    const bool reversalPending = Reversal::count() > 0;
    // A blank stands in for an absent mark, so 'S' keeps the second position even without an 'R'.
    lcdDisplay(kMarksColumn, 0, kLeft, "%c%c", reversalPending ? 'R' : ' ',
               advicePending ? 'S' : ' ');

    setFontForLanguage(-1);
    lcdFlip();
}
