/* The process-wide settings store: one INI text in memory bound to the
 * settings file (pos5927.ini on the terminal). Key operations are those of
 * inibuffer.h on the store's own text; edits reach the file only through
 * ini_commit, which writes a new file and renames it over the old one, so a
 * power cut leaves the old or the new file, never a truncated one.
 *
 * The store grows its text when an edit does not fit (up to 65535 bytes), so a
 * set call is never dropped for want of room; it returns -552 only beyond that.
 *
 * No lock: the threads that share the store use it one at a time. The text
 * may move when it grows; do not keep the pointer of ini_get_buffer across a
 * set call. */
#ifndef KXLIB_SETTINGS_H
#define KXLIB_SETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Closes the store, keeps filename and defaultIni (the pointers: the strings
 * must live as long as the store), then -552 when ini_capacity is below 64
 * (the store stays closed), else the result of ini_reinit. */
int ini_init(unsigned short ini_capacity, const char *filename, const char *defaultIni);

/* Reloads the file, dropping unsaved edits: the number of bytes read when more
 * than 8 were read; otherwise the length of the default text when there is
 * one; else -560. A file longer than the capacity makes the text grow to hold
 * it whole; one longer than 65535 bytes, which the store can never hold, is
 * not read: -552, the store stays closed and the reason goes to stderr.
 * A file readable or writable by others is narrowed to its owner (0600). */
int ini_reinit(void);

/* Releases the text; the capacity becomes 0. */
int ini_uninit(void);

/* The text held (read only), or null when the store is closed. */
const char *ini_get_buffer(void);

/* Writes the text to "<file>.new" (mode 0600, or the old file's owner bits),
 * flushes it to the disk and renames it over the file. 0; -553 when writing
 * or renaming failed (the old file is intact); -1 when the store is not
 * open. */
int ini_commit(void);

int ini_get_int(const char *section, const char *name, int *value);
int ini_get_float(const char *section, const char *name, float *value);
int ini_get_string(const char *section, const char *name, char *value, unsigned char value_length);
int ini_set_int(const char *section, const char *name, int value);
int ini_set_float(const char *section, const char *name, float value);
int ini_set_string(const char *section, const char *name, const char *value);
int ini_delete_key(const char *section, const char *name);
int ini_delete_section(const char *section);

/* Fault injection for crash tests: the hook is called at each point of a
 * commit; a test's hook may end the process there. Null (the default) turns it
 * off. */
typedef enum _TIniCommitPoint_ {
    EIniCommit_HalfWritten = 1, /* half of the new text is in the new file */
    EIniCommit_Written = 2,     /* the new file is complete, not yet renamed */
    EIniCommit_Renamed = 3      /* the new file has replaced the old one */
} TIniCommitPoint;
typedef void (*TIniCommitHook)(TIniCommitPoint point);
void ini_set_commit_hook(TIniCommitHook hook);

#ifdef __cplusplus
}
#endif

#endif
