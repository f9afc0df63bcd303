/*
 * Copies the rows of print_texts into the two static tables that receipts index, each row naming
 * its own slot.
 */
#include "multilangprint.h"

#include "print_texts.h"

ST_MultiLanguageMessage clsMultiLangPrint::MessagesForPrint[MSGP_MessageCount];
ST_MultiLanguageMessage clsMultiLangPrint::ResponseCodeForPrint[ResCode_Count];

static_assert(MSGP_MessageCount == 134, "the print catalogue has 134 rows");
static_assert(ResCode_Count == 40, "the response-code table has 40 rows");

void clsMultiLangPrint::initilizeMessageForPrint() {
    for (int i = 0; i < print_texts::kMessagesRows && i < MSGP_MessageCount; ++i) {
        const print_texts::CatalogueRow &row = print_texts::kMessages[i];
        // The row's entry, not its position, picks the slot, so the rows may come in any order; a
        // slot no row names keeps its empty text.
        MessagesForPrint[row.entry] = ST_MultiLanguageMessage(row.persian, row.arabic, row.english);
    }
    for (int i = 0; i < print_texts::kResponseCodesRows && i < ResCode_Count; ++i) {
        const print_texts::CatalogueRow &row = print_texts::kResponseCodes[i];
        ResponseCodeForPrint[row.entry] =
            ST_MultiLanguageMessage(row.persian, row.arabic, row.english);
    }
}
