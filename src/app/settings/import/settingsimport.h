// The one-shot settings import: a text file (INI sections online, offline,
// tms, merchant) whose values go into the two terminal records, the two
// connection records and, for the card host, the settings file. Start-up
// imports "setting.txt" from the working folder when it is there.
//
// The file is removed only once its values are stored (the four rows in one
// transaction, then the settings file); a file that could not be stored, or
// one of 5 bytes or fewer, stays and is imported at the next start. Only the
// first 4096 bytes are read; a line cut there counts as absent.
//
// A value counts when it is present and not empty once the blanks around it
// (and a CR of CR LF lines) are dropped. A value holding another control
// character is skipped with a diagnostic, and so is an identifier, address
// or number too long for its field, or a number out of range (ports 1-65535,
// connection type 1-3, ssl 0 or 1, no negative numbers). Texts (names,
// addresses, receipt lines) are cut to their field at a whole UTF-8
// character; the settings file gets such a text as read, cut only to its
// read limit.
#ifndef PAYTERM_APP_SETTINGS_IMPORT_SETTINGSIMPORT_H
#define PAYTERM_APP_SETTINGS_IMPORT_SETTINGSIMPORT_H

// The import file in the working folder.
#define SETTINGS_IMPORT_FILE "setting.txt"

void update_ini(const char *src);

#endif
