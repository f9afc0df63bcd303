/*
 * Draws the two notices of the receipt searches. Each clears the display, draws its lines, flips
 * them into view, waits, and finally flushes the keyboard, so keys pressed meanwhile do not reach
 * the next screen. Both calls block their caller.
 */
#include "printdatabase_screens.h"

#include <cstdio>
#include <cstring>

#include "globaldefinitions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "visualstring.h"

namespace purse {
namespace database {

namespace {

// A UTF-8 line drawn right to left, as the screen's bidi output draws it.
void drawRtl(int row, const char *line) {
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = line;
    vs.inputLength = std::strlen(line);
    vs.inputCodePage = EUtf8;
    vs.outputParagraph = ERTL;
    char visual[256] = {0};
    // A line that cannot be reordered is drawn empty, not from a half-filled buffer.
    if (bidi_visualize_line(&vs, visual, sizeof visual) < 0)
        visual[0] = '\0';
    lcdDisplay(0, row, 64 | 1u, "%s", visual);
}

} // namespace

void showNotFound() {
    lcdCls();
    if (GlobalDefinitions::RightToLeft)
        drawRtl(2, "تراکنشی یافت نشد");
    else
        lcdDisplay(0, 2, 64, "%s", "receipt Not Found!");
    lcdFlip();
    sysDelayMs(500);
    sysBeef(6, 500);
    sysDelayMs(2000);
    kbFlush();
}

// Both lines are drawn whatever the display direction.
void refuseDates() {
    std::printf("\r\n  INVALID format of DATE \r");
    std::fflush(stdout);
    lcdCls();
    sysBeef(6, 500);
    drawRtl(2, "INVALID FORMAT");
    drawRtl(4, "تاریخ اشتباه");
    lcdFlip();
    sysDelayMs(1000);
    kbFlush();
}

} // namespace database
} // namespace purse
