/* Byte-level character tests, bounded copies, searches inside a range of a
 * text, and the byte <-> two hexadecimal characters conversion used for keys,
 * MACs, card numbers at rest and the serial frame's fields.
 *
 * Texts are zero-terminated; characters are bytes. Search functions return a
 * position inside the searched text or null. Every function is reentrant and
 * allocates nothing. */
#ifndef KXLIB_STRINGPLUS_H
#define KXLIB_STRINGPLUS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int TBool; /* 1 true, 0 false */

/* 'a'..'z' to 'A'..'Z'; every other byte unchanged. */
unsigned char kx_chr_toup(unsigned char c);
/* -1 when c < cmin (tested first), 1 when c > cmax, else 0. */
int kx_chr_inrange(unsigned char c, unsigned char cmin, unsigned char cmax);
/* Last occurrence of key in source; an empty key gives source's terminator. */
char *kx_strrstr(const char *source, const char *key);
/* Last occurrence lying wholly inside [start, end); an empty key gives end. */
char *kx_strrstr_range(const char *start, const char *end, const char *key);
/* First p in [start, end) where key occurs; the match may run past end. */
char *kx_strstr_range(const char *start, const char *end, const char *key);
/* Just behind the nth occurrence of ch; source itself when nth <= 0. */
char *kx_strchr_nth(const char *source, char ch, int nth);
/* Copies at most max_len - 1 characters and terminates; the count copied;
 * -2 for a null pointer, -21 when max_len is 0. */
int kx_strcpy_max(char *des, size_t max_len, const char *src);
/* Copies from..to inclusive, at most max_len - 1 characters, terminated; the
 * count; -2 null; -21 when to lies before from or max_len is 0. */
int kx_strcpy_range(char *des, size_t max_len, const char *from, const char *to);
/* Just behind the first occurrence of key in source. */
char *kx_strnext(const char *source, const char *key);
/* 1 when source begins with key (always for an empty key), 0 if not, -2 null. */
TBool kx_strstarts(const char *source, const char *key);
/* Two hexadecimal characters, high digit first, to one byte; 0; -20 on a
 * non-hexadecimal character (*num unchanged); -2 null. */
int kx_XXtoi(const char *from, unsigned char *num);
/* The byte as two upper-case hexadecimal characters, no terminator; 0; -2 null. */
int kx_itoXX(unsigned char num, char *to);

#ifdef __cplusplus
}
#endif

#endif
