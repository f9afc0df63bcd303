// One text in the terminal's three languages. The display catalogue, the print
// catalogue and the response-code texts are tables of it.
#ifndef PAYTERM_INCLUDE_MULTILANGUAGEMESSAGE_H
#define PAYTERM_INCLUDE_MULTILANGUAGEMESSAGE_H

// Language of the screen and of the receipts alike. 32 bits wide and fixed, so
// a stored value outside 0 to 2 is still a value GetText can refuse.
enum DefinedLanguagePrint : int {
    LangPrnt_Persian = 0, // Persian, right to left
    LangPrnt_English = 1, // English, left to right
    LangPrnt_Arabic = 2,  // Arabic, right to left
};

struct ST_MultiLanguageMessage {
    const char *persian;
    const char *arabic;
    const char *english;

    // An empty entry until its table is filled at start-up, so a screen drawn
    // before that shows nothing rather than reading a null pointer.
    ST_MultiLanguageMessage() : persian(""), arabic(""), english("") {}
    ST_MultiLanguageMessage(const char *fa, const char *ar, const char *en)
        : persian(fa), arabic(ar), english(en) {}

    // The text in `lang`; null for a value that is not a language.
    const char *GetText(DefinedLanguagePrint lang) const
    {
        switch (lang) {
        case LangPrnt_Persian: return persian;
        case LangPrnt_English: return english;
        case LangPrnt_Arabic: return arabic;
        }
        return nullptr;
    }
};

#endif
