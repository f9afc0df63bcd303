/* INI text held in memory: find, read, write, create and delete keys and
 * sections inside one zero-terminated text, in place.
 *
 * Text format: a section header is '[' name ']' at the start of a line; its
 * body runs to the next line that begins with '['. A key line is the key name
 * (after any blanks or tabs), any blanks or tabs, '=' and the value up to the
 * first zero, CR or LF byte. Names are case-sensitive; there is no quoting.
 * CR LF lines read like LF lines; new lines are written with LF alone.
 *
 * Results: 0 or a length on success; EEr_Uninitialized (-1) when there is no
 * text, EEr_InvalidPointer (-2), EEr_SmallBuffer (-10), EEr_InvalidFormat
 * (-20: a name or value holding CR or LF, which would break the line
 * structure), EEr_InvalidArgument (-21), or the _TINI_Errors_ codes
 * (-550 section missing, -551 key missing, -552 no room). */
#ifndef KXLIB_INIBUFFER_H
#define KXLIB_INIBUFFER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _IniBuffer_ {
    char *buffer;             /* the text, zero-terminated, in capacity + 1 bytes */
    unsigned short capacity;  /* edits keep the text at most capacity - 1 long */
} IniBuffer;

/* Binds a caller's block of capacity + 1 bytes (already holding a text or
 * zeros). -2 for a null block, -10 when capacity is below 64. */
int inibuf_init(IniBuffer *ini, char *ini_text_buffer, unsigned short capacity);

/* Copies at most value_length - 1 characters of the value (value cleared over
 * value_length bytes first, always terminated); returns the count copied. */
int inibuf_get_string(const IniBuffer *ini, const char *section, const char *name,
                      char *value, unsigned char value_length);
/* Decimal integer from at most 15 characters of the value; 0, or the lookup's
 * code, or -20 when the number does not fit an int (*value unchanged). */
int inibuf_get_int(const IniBuffer *ini, const char *section, const char *name, int *value);
int inibuf_get_float(const IniBuffer *ini, const char *section, const char *name, float *value);

/* Writes the value, creating the section and key when missing. -552 when the
 * text has no room (text unchanged, except that a section header created in
 * the same call stays); -20 (text unchanged) when section, name or value
 * holds CR or LF, or the name is empty or holds '='. */
int inibuf_set_string(const IniBuffer *ini, const char *section, const char *name,
                      const char *value);
int inibuf_set_int(const IniBuffer *ini, const char *section, const char *name, int value);
int inibuf_set_float(const IniBuffer *ini, const char *section, const char *name, float value);

/* Removes the key's whole line (its LF included). */
int inibuf_delete_key(const IniBuffer *ini, const char *section, const char *name);
/* Removes the section from its '[' to the next section line, keys included. */
int inibuf_delete_section(const IniBuffer *ini, const char *section);

#ifdef __cplusplus
}
#endif

#endif
