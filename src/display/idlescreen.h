// The idle screen the main loop draws between transactions: the logo, the
// date and time of the terminal clock, the terminal id of the card host, and
// the marks of pending reversals ('R') and advices ('S').
#ifndef PAYTERM_DISPLAY_IDLESCREEN_H
#define PAYTERM_DISPLAY_IDLESCREEN_H

// Switches the arrow lights off and draws the idle screen; every pass of the
// main loop calls it.
void taskDisplay_showDefaultScreen(void);

// The idle screen. Persian and Arabic displays show the Jalali date (four-
// digit year) at the right end of the top row and the time at its left end;
// an English display the Gregorian date at the left and the time at the
// right. Reads the configuration row and both queue counts on every call.
void Display_logo_default(void);

#endif
