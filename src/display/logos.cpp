/*
 * Draws the logo screens, each as a clear, a picture and a flip. The bank and brand screens share
 * one helper, while the start-up picture is only 48 high and leaves the lower 16 of 64 for the
 * wait text.
 */
#include "logos.h"

#include <cstdint>

#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "taskdisplay.h"

namespace {

constexpr int kStartupRow = 7;
constexpr uint32_t kCentred = 0x40;

void fullScreenLogo(const char *file) {
    lcdCls();
    // The result is not looked at: without the file the area stays empty.
    lcdDrawPicture(0, 0, 128, 64, file);
    lcdFlip();
}

} // namespace

void Display_logo_munrik(void) {
    lcdCls();
    lcdDrawPicture(0, 0, 128, 48,
                   GlobalDefinitions::curLang == LangPrnt_English ? LOGO_STARTUP_EN_FILE
                                                                  : LOGO_STARTUP_FILE);
    const char *wait = clsMultiMessageDisplay::MessagesForDisplay[MesDis_MontazerTxt].GetText(
        GlobalDefinitions::curLang);
    // A null text must not reach the \"%s\" below; an empty one leaves just the picture.
    if (wait == nullptr)
        wait = "";
    if (clsMultiMessageDisplay::isUtf8(MesDis_MontazerTxt))
        uLcdDisplay(0, kStartupRow, kCentred, "%s", wait);
    else
        lcdDisplayMulLang(0, kStartupRow, kCentred, wait);
    lcdFlip();
}

void Display_logo_zelmar(void) {
    fullScreenLogo(LOGO_BANK_FILE);
}

void Display_logo(void) {
    fullScreenLogo(LOGO_BRAND_FILE);
}
