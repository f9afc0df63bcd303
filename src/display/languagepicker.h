// The two-item language picker of the cashier menu: Persian or English, for
// the display or for the receipts.
#ifndef PAYTERM_DISPLAY_LANGUAGEPICKER_H
#define PAYTERM_DISPLAY_LANGUAGEPICKER_H

// `display` true picks the display language, false the receipt language; the
// highlight starts on the current one. Returns 0 for Persian, 1 for English,
// the current language unchanged when Enter is pressed before moving from a
// value that is neither (Arabic), -50 on Esc, -125 after 20 s without a
// navigation key. Changes no language itself: the caller applies the result.
int lcd_menuChangeLanguage(bool display);

#endif
