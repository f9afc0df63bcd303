#include "receiptlabels.h"

#include "display_texts.h"

namespace {
// Written by the e-purse screens on the main thread only.
int currentLabelLanguage = EFarsi;
} // namespace

void setLanguage(int languageId)
{
    currentLabelLanguage = (languageId == EEnglish) ? EEnglish : EFarsi;
}

const char *getMessage(int id)
{
    // Callers pass fixed ids; a stray one still never reads outside the table.
    if (id < 0 || id >= display_texts::kLabelRows) return "";
    const display_texts::LabelRow &row = display_texts::kLabels[id];
    return currentLabelLanguage == EEnglish ? row.english : row.farsi;
}
