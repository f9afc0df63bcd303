/*
 * Formats printf-style text into a stack buffer, has the bidi layer reorder it into a second
 * buffer, and draws that. Catalogue text takes this path only while GlobalDefinitions::RightToLeft
 * is set, and otherwise goes straight to lcdDisplay. The scroll arrows and version text stand
 * apart from this path.
 */
#include "taskdisplay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "globaldefinitions.h"
#include "pos_lcd.h"
#include "visualstring.h"

namespace {

constexpr size_t kCp1256LineBytes = 255;
constexpr size_t kUtf8LineBytes = 512;
constexpr int kArrowUpIcon = 8;
constexpr int kArrowDownIcon = 9;
const char kVersion[] = " V 0.1.5";

// Reorders `logical` into `visual` (both `size` bytes, `visual` zero-filled);
// a refused line leaves `visual` empty.
void reorder(const char *logical, TCodePage codePage, char *visual, size_t size)
{
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = logical;
    vs.inputLength = strlen(logical);
    vs.inputCodePage = codePage;
    // The paragraph direction is fixed, so a line that starts with Latin text or digits is still
    // laid out from the right.
    vs.outputParagraph = ERTL;
    bidi_visualize_line(&vs, visual, size);
}

} // namespace

int lcdDisplayPersian(int col, int row, uint32_t imode, const char *fmt, ...)
{
    char logical[kCp1256LineBytes] = {};
    // Zero-filled because a refused line leaves it untouched, and the draw below then needs a
    // terminated string.
    char visual[kCp1256LineBytes] = {};
    va_list args;
    va_start(args, fmt);
    vsnprintf(logical, sizeof logical, fmt, args);
    va_end(args);
    reorder(logical, EArabic1256, visual, sizeof visual);
    // The text passes as an argument because a percent sign left after formatting would otherwise
    // be read as a conversion.
    lcdDisplay(col, row, imode | 1u, "%s", visual);
    return 0;
}

int uLcdDisplay(int col, int row, uint32_t imode, const char *fmt, ...)
{
    char logical[kUtf8LineBytes] = {};
    char visual[kUtf8LineBytes] = {};
    va_list args;
    va_start(args, fmt);
    vsnprintf(logical, sizeof logical, fmt, args);
    va_end(args);
    reorder(logical, EUtf8, visual, sizeof visual);
    lcdDisplay(col, row, imode | 1u, "%s", visual);
    return 0;
}

int lcdDisplayMulLang(int Col, int Line, uint32_t Mode, const char *text)
{
    if (text == nullptr) text = "";
    if (GlobalDefinitions::RightToLeft) {
        lcdDisplayPersian(Col, Line, Mode, "%s", text);
    } else {
        lcdDisplay(Col, Line, Mode, "%s", text);
    }
    return 0;
}

void task_display_icon_updown(uint8_t mode)
{
    // Mode 2, for example, gives state 0 and clears both arrows.
    const int state = (mode == 1) ? 1 : 0;
    lcdSetIcon(kArrowUpIcon, state);
    lcdSetIcon(kArrowDownIcon, state);
    lcdFlip();
}

const char *Display_getVersionString(void)
{
    return kVersion;
}

void Display_init(void) {}
