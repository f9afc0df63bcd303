// The first start of a freshly installed terminal: the cashier password is
// reset once, and the key-card key moves to its stored form.
#ifndef PAYTERM_APP_STARTUP_FIRSTSTART_H
#define PAYTERM_APP_STARTUP_FIRSTSTART_H

// Reads firstTime of config_db row 2 (a missing row is created by its
// record's load, with firstTime 0). When it is 0, resets the cashier
// password and sets firstTime to 1 in one transaction, so a start whose
// reset was not stored tries again at the next start. Other values change
// nothing. Returns 0 (the reset ran, or was not due), -40 when the reset
// could not be stored.
int checkFirstTimelounch();

// The key-card key rests enciphered in the working database from the first
// start on (a value still in the clear is moved at every start until the
// PIN pad could encipher it).
void startup_protectKeyCardKey();

#endif
