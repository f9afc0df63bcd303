/*
 * Keeps the display and receipt languages with their directions in GlobalDefinitions, stores the
 * pair in the settings and picks the screen font. Values read at start-up pass through the same
 * two setters as a change by hand, so the range check and the direction are settled in one place.
 * Setting a language loads no font; setFontForLanguage has to run afterwards for the screen to
 * follow.
 */
#include "displaylanguage.h"

#include "pos_lcd.h"
#include "settings.h"

namespace {

const char kFontPersian[] = "/home/user0/fonts/PYekan20.ttf";
const char kFontPersianSmall[] = "/home/user0/fonts/PYekan-small.ttf";
const char kFontLatin[] = "/home/user0/fonts/BALRG1.ttf";
const char kFontLatinSmall[] = "/home/user0/fonts/LCDPHONE1.ttf";
constexpr int kNormalSize = 14;
constexpr int kSmallSizeMax = 13;
constexpr int kUpdateScreenSize = 16;

DefinedLanguagePrint known_or_persian(int value)
{
    if (value == LangPrnt_English || value == LangPrnt_Arabic) return static_cast<DefinedLanguagePrint>(value);
    return LangPrnt_Persian;
}

void load_font(const char *path, int size)
{
    // A file that does not load leaves the previous font; nothing to report.
    dfb_create_font(path, size, 0);
    lcdSetFont(path, "UTF-8", 0, size, 0);
}

} // namespace

void Display_SetLanguage(DefinedLanguagePrint lang)
{
    GlobalDefinitions::curLang = known_or_persian(lang);
    // Derived from the corrected value, not from `lang`: a stored 7 becomes Persian and so runs
    // right to left.
    GlobalDefinitions::RightToLeft = GlobalDefinitions::curLang != LangPrnt_English;
}

void Display_SetPrintLanguage(DefinedLanguagePrint lang)
{
    GlobalDefinitions::curLangPrint = known_or_persian(lang);
    GlobalDefinitions::RightToLeftPrint = GlobalDefinitions::curLangPrint != LangPrnt_English;
}

void Display_SaveLastSelectedLanguage(void)
{
    ini_set_int(LANGUAGE_DISPLAY_SECTION, LANGUAGE_KEY, GlobalDefinitions::curLang);
    ini_set_int(LANGUAGE_PRINT_SECTION, LANGUAGE_KEY, GlobalDefinitions::curLangPrint);
    ini_commit();
}

void Display_FindLastSetedLanguage(void)
{
    int value = -1;
    if (ini_get_int(LANGUAGE_DISPLAY_SECTION, LANGUAGE_KEY, &value) < 0 || value < 0) {
        Display_SaveLastSelectedLanguage();
        return;
    }
    Display_SetLanguage(static_cast<DefinedLanguagePrint>(value));

    value = -1;
    if (ini_get_int(LANGUAGE_PRINT_SECTION, LANGUAGE_KEY, &value) < 0 || value < 0) {
        // The display language read above is already in force, so this save writes it back
        // together with the current receipt language.
        Display_SaveLastSelectedLanguage();
        return;
    }
    Display_SetPrintLanguage(static_cast<DefinedLanguagePrint>(value));
}

void setFontForLanguage(int fontSize)
{
    // Only a negative size means normal; -1 becomes 14, which is above 13 and takes the large
    // face, while 8 takes the small one.
    const int size = fontSize < 0 ? kNormalSize : fontSize;
    switch (GlobalDefinitions::curLang) {
    case LangPrnt_Persian:
        load_font(size > kSmallSizeMax ? kFontPersian : kFontPersianSmall, size);
        break;
    case LangPrnt_English:
        if (size > kSmallSizeMax) {
            // The large Latin face is loaded two units bigger than asked: 14 becomes 16.
            load_font(kFontLatin, size + 2);
        } else {
            load_font(kFontLatinSmall, size);
        }
        break;
    case LangPrnt_Arabic:
        load_font(kFontPersian, size);
        break;
    }
}

void Change_font(void)
{
    load_font(kFontLatin, kUpdateScreenSize);
}
