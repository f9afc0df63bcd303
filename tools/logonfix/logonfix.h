// The state registration and the daily logon leave in a working folder, made
// against a switch simulator by the terminal's own registration and daily
// logon (helper_doRegister, helper_doDailyLogon): the PIN pad holds the
// master key in slot 2 and the working keys (PIN and MAC key, slot 2) and
// the data key (psp / pan, enciphered under the stored-data key) that the
// registration exchange (type 82) with the switch installed; the terminal id
// of the registration and the merchant id and records of the daily logon
// (type 83) are in the card host's configuration row; the daily-logon row
// (ctrllogin_db row 1) says done; the two notices are printed when the
// printer and its logo are there.
//
// Runs in the working folder with the simulator's state folder set, the
// database and the settings store open. Test equipment, never part of the
// terminal.
#ifndef TOOLS_LOGONFIX_LOGONFIX_H
#define TOOLS_LOGONFIX_LOGONFIX_H

#include <string>

namespace logonfix {

// The switch simulator's default master key (a test value).
extern const char *const kTestMasterKey;

struct Options {
    int port = 0;                          // the switch on 127.0.0.1
    std::string masterKey = kTestMasterKey; // 32 hexadecimal digits
};

// The working files made from the initial copies when missing, the schema
// run, the settings store opened, and the factory key loaded when the PIN pad
// holds no stored-data key (the passwords then go back to their defaults),
// as a first start does. False with the reason.
bool prepareFolder(std::string *why);

// The card host pointed at the switch (LAN), the master key written, then
// the registration and the daily logon run. False with the
// reason (nothing is undone: run it again).
bool logOn(const Options &options, std::string *why);

} // namespace logonfix

#endif
