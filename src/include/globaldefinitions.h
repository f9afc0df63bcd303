// Language state of the screen and of the receipts. Plain static data written
// by the main thread (start-up, the cashier's language items, the Persian text
// entry); the ECR thread only reads it while it draws or prints.
#ifndef PAYTERM_INCLUDE_GLOBALDEFINITIONS_H
#define PAYTERM_INCLUDE_GLOBALDEFINITIONS_H

#include "multilanguagemessage.h"

class GlobalDefinitions {
public:
    GlobalDefinitions() = delete;

    // Display language: catalogue texts, fonts, menu texts and menu layout.
    static inline DefinedLanguagePrint curLang = LangPrnt_Persian;
    // True while the display language is Persian or Arabic.
    static inline bool RightToLeft = true;
    // Receipt language.
    static inline DefinedLanguagePrint curLangPrint = LangPrnt_Persian;
    // True while the receipt language is Persian or Arabic.
    static inline bool RightToLeftPrint = true;
};

#endif
