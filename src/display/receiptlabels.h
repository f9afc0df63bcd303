// Field labels of the e-purse receipts, in a Latin transliteration or in
// Persian (Windows-1256).
#ifndef PAYTERM_DISPLAY_RECEIPTLABELS_H
#define PAYTERM_DISPLAY_RECEIPTLABELS_H

enum TReceiptLabelLanguage {
    EEnglish = 0, // Latin transliteration
    EFarsi = 1,   // Persian, Windows-1256
};

enum TReceiptLabel {
    shomare_jaygah = 0,
    cardpazirande = 1,
    shomare_paiane = 2,
    shomare_forushgah = 3,
    saat = 4,
    shomarkart = 5,
    shomartaeed = 6,
    shomarerja = 7,
    dastegardesh = 8,
    shomarpeigiri = 9,
    martabeestefade = 10,
    mablagh = 11,
    mablaghkharid = 12,
    codeposti = 13,
    telefon = 14,
};

// Selects the form of every later getMessage (starts as EFarsi). A value
// other than EEnglish selects the Persian form.
void setLanguage(int languageId);

// The label `id` (0 to 14) in the selected form; "" for any other id.
const char *getMessage(int id);

#endif
