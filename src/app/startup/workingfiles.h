// The working files the terminal needs before anything else runs: the
// database and the settings file, made from the initial copies shipped
// beside the program on a first start.
#ifndef PAYTERM_APP_STARTUP_WORKINGFILES_H
#define PAYTERM_APP_STARTUP_WORKINGFILES_H

#define WORKING_DATABASE_FILE "transactions.db"
#define INITIAL_DATABASE_FILE "transactions.init.db"
#define WORKING_SETTINGS_FILE "pos5927.ini"
#define INITIAL_SETTINGS_FILE "pos5927.init.ini"

// True when an input stream on `name` opens in a good state.
bool checkFileExists(const char *name);

// Copies `source` into `destination` in chunks of 1024 bytes. The copy is
// written as "<destination>.new", each write checked, synced to the disk and
// renamed over `destination`, so a kill or a full disk never leaves half a
// file under the name. A missing source still gives an empty destination.
// True when `destination` was made.
bool copyFile(const char *source, const char *destination);

// Makes `name` from `initial` when no file of that name exists. A file that
// exists but cannot be opened is left alone and reported: it may be a real
// database whose reversals and receipts a copy would lose. True when the
// working file was there or was made.
bool startup_prepareWorkingFile(const char *name, const char *initial);

namespace startup {
namespace testing {

// Called at each named point of copyFile: "chunk-written" after each chunk
// and "before-rename" once the copy is synced. A crash test ends the process
// there. Null turns it off.
typedef void (*CopyHook)(const char *point);
void setCopyHook(CopyHook hook);

// When set, asked before each write of copyFile: a non-zero result is the
// errno the write fails with (ENOSPC for a full disk). Null turns it off.
typedef int (*WriteFault)();
void setWriteFault(WriteFault fault);

} // namespace testing
} // namespace startup

#endif
