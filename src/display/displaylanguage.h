// The display and receipt languages kept in the settings file, and the screen
// font that suits the display language.
#ifndef PAYTERM_DISPLAY_DISPLAYLANGUAGE_H
#define PAYTERM_DISPLAY_DISPLAYLANGUAGE_H

#include "globaldefinitions.h"

// Settings keys of the two languages (values 0 Persian, 1 English, 2 Arabic).
#define LANGUAGE_DISPLAY_SECTION "LanguageDisplay"
#define LANGUAGE_PRINT_SECTION "LanguagePrint"
#define LANGUAGE_KEY "SelLang"

// Reads both languages at start-up; a missing or negative key is repaired by
// writing the current values back, a value outside 0 to 2 is read as Persian.
void Display_FindLastSetedLanguage(void);

// Writes curLang and curLangPrint to the settings and commits the file.
void Display_SaveLastSelectedLanguage(void);

// Sets `lang` with its direction: Persian and Arabic right to left, English
// left to right (any other value is Persian).
void Display_SetLanguage(DefinedLanguagePrint lang);
void Display_SetPrintLanguage(DefinedLanguagePrint lang);

// Loads the screen font of the display language at `fontSize` (negative for
// the normal size 14); nothing for a language outside 0 to 2.
void setFontForLanguage(int fontSize);

// The Latin font of the software-update screens.
void Change_font(void);

#endif
