/* String helpers of the ISO 8583 field engine. Functions that allocate return
 * storage to be released with FE_MEM_free. */
#ifndef FE_STR_H
#define FE_STR_H

#include <stdbool.h>
#include <stddef.h>

#include "fe_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The empty string that stands for a null argument where a helper reads
 * null as empty. */
extern const char kFE_STR_EmptyStr[1];

/* Length of s; 0 for null. */
size_t FE_STR_StrLen(const char *s);

/* Number of characters of s that are neither a blank nor a control character
 * 9 to 13; null reads as empty. */
size_t FE_STR_StrLenExWS(const char *s);

/* Copies at most maxChars characters of from into to and always terminates,
 * so to holds maxChars + 1 bytes. A null from gives an empty result; a null
 * to gives FE_RESULT_ERROR. */
int FE_STR_StrCpy(char *to, const char *from, size_t maxChars);

/* FE_STR_StrNDup of the whole of s. */
int FE_STR_StrDup(const char *s, char **out);

/* A new allocation of maxChars + 1 bytes holding at most maxChars characters
 * of s, terminated. FE_RESULT_ERROR for a null s or out (*out null),
 * FE_RESULT_NOMEM when the allocation fails. */
int FE_STR_StrNDup(const char *s, size_t maxChars, char **out);

/* A new allocation holding a followed by b; nulls read as empty. */
int FE_STR_StrCat(const char *a, const char *b, char **out);

/* Remove leading / trailing ch characters of s in place. FE_RESULT_ERROR for
 * a null s. */
int FE_STR_LTrim(char *s, char ch);
int FE_STR_RTrim(char *s, char ch);

/* Pointer past the leading blanks and control characters 9 to 13 of s; null
 * for a null s. */
const char *FE_STR_SkipWS(const char *s);

/* True when every character of s is a decimal digit; false for null, true for
 * the empty string. */
bool FE_STR_IsNumeric(const char *s);

/* True when the length of s is within [minLen, maxLen] (-1 = no bound) and,
 * when validChars is not null, every character of s is one of validChars.
 * False for a null s. */
bool FE_STR_Validate(const char *s, int minLen, int maxLen, const char *validChars);

/* True when any character of s is one of chars; false when either is null. */
bool FE_STR_Contains(const char *s, const char *chars);

/* A new string: encapChar, s with every encapChar and backslash preceded by a
 * backslash, encapChar. FE_RESULT_ERROR for a null s or out. */
int FE_STR_EncapsulateStr(const char *s, char encapChar, char **out);

/* Reverse of FE_STR_EncapsulateStr: s starts with encapChar; the content up to
 * the next unescaped encapChar is duplicated into *outData with its escapes
 * removed and *outNext points behind the closing character. FE_RESULT_ERROR
 * when s does not start with encapChar or has no closing one (*outNext = s,
 * *outData null). */
int FE_STR_GetEncapsulatedStr(const char *s, char encapChar, char **outData,
                              const char **outNext);

/* Copies the leading run of characters of s that are in validChars into out,
 * a buffer of bufSize bytes: at most bufSize - 1 characters, then the
 * terminator. Returns the position in s reached (s itself when nothing was
 * copied; null for a null s). A bufSize of 0 writes nothing. */
const char *FE_STR_ReadToBuffer(const char *s, const char *validChars, size_t bufSize, char *out);

/* In place, removes each backslash of s and keeps the character after it.
 * The escape character is always the backslash; escCh is not used.
 * FE_RESULT_ERROR for a null s. */
int unescape_string(char escCh, char *s);

#ifdef __cplusplus
}
#endif

#endif /* FE_STR_H */
