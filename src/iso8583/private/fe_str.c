/*
 * String primitives that treat a null argument as a defined case, some reading it as empty and
 * others refusing it. New strings come from FE_MEM_malloc, whose zeroed memory supplies the
 * terminator that the building loops do not write. The allocating functions clear the output
 * pointer before doing any work, so a failed call leaves null there. Reading an encapsulated
 * string runs in three steps: find the closing character, copy the raw content with
 * FE_STR_StrNDup, then shrink the copy in place with unescape_string.
 */
#include "fe_str.h"

#include <string.h>

const char kFE_STR_EmptyStr[1] = {'\0'};

static bool is_ws(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

size_t FE_STR_StrLen(const char *s)
{
    return s == NULL ? 0 : strlen(s);
}

size_t FE_STR_StrLenExWS(const char *s)
{
    size_t n = 0;
    if (s == NULL)
        s = kFE_STR_EmptyStr;
    for (; *s != '\0'; ++s)
        if (!is_ws(*s))
            ++n;
    return n;
}

int FE_STR_StrCpy(char *to, const char *from, size_t maxChars)
{
    if (to == NULL)
        return FE_RESULT_ERROR;
    size_t i = 0;
    if (from != NULL)
        for (; i < maxChars && from[i] != '\0'; ++i)
            to[i] = from[i];
    to[i] = '\0';
    return FE_RESULT_OK;
}

int FE_STR_StrDup(const char *s, char **out)
{
    /* A null s arrives with length 0 and is refused by FE_STR_StrNDup; it does not become an empty
       string. */
    return FE_STR_StrNDup(s, FE_STR_StrLen(s), out);
}

int FE_STR_StrNDup(const char *s, size_t maxChars, char **out)
{
    if (out == NULL)
        return FE_RESULT_ERROR;
    *out = NULL;
    if (s == NULL)
        return FE_RESULT_ERROR;
    /* Here maxChars + 1 would wrap to 0, and an empty request succeeds with a null pointer that
       the loop would write through. */
    if (maxChars == (size_t)-1)
        return FE_RESULT_NOMEM;
    void *p = NULL;
    int rc = FE_MEM_malloc(maxChars + 1, &p);
    if (rc != FE_RESULT_OK)
        return rc;
    char *d = (char *)p;
    for (size_t i = 0; i < maxChars && s[i] != '\0'; ++i)
        d[i] = s[i];
    *out = d;
    return FE_RESULT_OK;
}

int FE_STR_StrCat(const char *a, const char *b, char **out)
{
    if (out == NULL)
        return FE_RESULT_ERROR;
    *out = NULL;
    size_t la = FE_STR_StrLen(a), lb = FE_STR_StrLen(b);
    /* (size_t)-2 is SIZE_MAX - 1, so passing this test means la + lb + 1 still fits size_t. */
    if (la > (size_t)-2 - lb)
        return FE_RESULT_NOMEM;
    void *p = NULL;
    int rc = FE_MEM_malloc(la + lb + 1, &p);
    if (rc != FE_RESULT_OK)
        return rc;
    char *d = (char *)p;
    /* A null a has length 0; the test keeps a null pointer out of memcpy, which does not permit
       one even for zero bytes. */
    if (la)
        memcpy(d, a, la);
    if (lb)
        memcpy(d + la, b, lb);
    *out = d;
    return FE_RESULT_OK;
}

int FE_STR_LTrim(char *s, char ch)
{
    if (s == NULL)
        return FE_RESULT_ERROR;
    /* With a NUL as ch the loop below would match the terminator and run on past the end of the
       string. */
    if (ch == '\0')
        return FE_RESULT_OK;
    size_t skip = 0;
    while (s[skip] == ch)
        ++skip;
    /* The + 1 moves the terminator too: "007" trimmed of '0' has skip 2 and moves two bytes, '7'
       and the NUL. */
    if (skip)
        memmove(s, s + skip, strlen(s + skip) + 1);
    return FE_RESULT_OK;
}

int FE_STR_RTrim(char *s, char ch)
{
    if (s == NULL)
        return FE_RESULT_ERROR;
    if (ch == '\0')
        return FE_RESULT_OK;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ch)
        s[--n] = '\0';
    return FE_RESULT_OK;
}

const char *FE_STR_SkipWS(const char *s)
{
    if (s == NULL)
        return NULL;
    while (is_ws(*s))
        ++s;
    return s;
}

bool FE_STR_IsNumeric(const char *s)
{
    if (s == NULL)
        return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

bool FE_STR_Validate(const char *s, int minLen, int maxLen, const char *validChars)
{
    if (s == NULL)
        return false;
    size_t n = strlen(s);
    /* The sign is tested before the cast, since -1 converted to size_t would become the largest
       length. */
    if (minLen >= 0 && n < (size_t)minLen)
        return false;
    if (maxLen >= 0 && n > (size_t)maxLen)
        return false;
    if (validChars != NULL)
        for (; *s != '\0'; ++s)
            if (strchr(validChars, *s) == NULL)
                return false;
    return true;
}

bool FE_STR_Contains(const char *s, const char *chars)
{
    if (s == NULL || chars == NULL)
        return false;
    for (; *s != '\0'; ++s)
        if (strchr(chars, *s) != NULL)
            return true;
    return false;
}

int FE_STR_EncapsulateStr(const char *s, char encapChar, char **out)
{
    if (out == NULL)
        return FE_RESULT_ERROR;
    *out = NULL;
    if (s == NULL)
        return FE_RESULT_ERROR;
    size_t need = 3; /* two encapsulating characters and the terminator */
    /* This must count exactly what the second loop writes. For a"b with '"' as encapChar, need is
       3 + 1 + 2 + 1 = 7: six characters and the terminator. */
    for (const char *c = s; *c != '\0'; ++c)
        need += (*c == encapChar || *c == '\\') ? 2 : 1;
    void *p = NULL;
    int rc = FE_MEM_malloc(need, &p);
    if (rc != FE_RESULT_OK)
        return rc;
    char *d = (char *)p;
    *d++ = encapChar;
    for (const char *c = s; *c != '\0'; ++c) {
        if (*c == encapChar || *c == '\\')
            *d++ = '\\';
        *d++ = *c;
    }
    *d = encapChar;
    *out = (char *)p;
    return FE_RESULT_OK;
}

int FE_STR_GetEncapsulatedStr(const char *s, char encapChar, char **outData,
                              const char **outNext)
{
    if (outData != NULL)
        *outData = NULL;
    if (outNext != NULL)
        *outNext = s;
    if (s == NULL || outData == NULL || encapChar == '\0' || s[0] != encapChar)
        return FE_RESULT_ERROR;
    size_t i = 1;
    for (;;) {
        if (s[i] == '\0')
            return FE_RESULT_ERROR;
        if (s[i] == '\\') {
            if (s[i + 1] == '\0')
                return FE_RESULT_ERROR;
            /* An escaped pair is stepped over whole, so an escaped encapChar does not count as the
               closing one. */
            i += 2;
        } else if (s[i] == encapChar) {
            break;
        } else {
            ++i;
        }
    }
    char *d = NULL;
    /* i is the index of the closing character, so the raw content is the i - 1 characters from s +
       1; escapes are still in it. */
    int rc = FE_STR_StrNDup(s + 1, i - 1, &d);
    if (rc != FE_RESULT_OK)
        return rc;
    unescape_string('\\', d);
    *outData = d;
    if (outNext != NULL)
        *outNext = s + i + 1;
    return FE_RESULT_OK;
}

const char *FE_STR_ReadToBuffer(const char *s, const char *validChars, size_t bufSize, char *out)
{
    if (s == NULL)
        return NULL;
    if (out == NULL || bufSize == 0)
        return s;
    size_t i = 0;
    /* i + 1 < bufSize keeps a byte for the terminator. The NUL test must come before strchr, which
       also finds the terminator of validChars. */
    if (validChars != NULL)
        while (i + 1 < bufSize && s[i] != '\0' && strchr(validChars, s[i]) != NULL) {
            out[i] = s[i];
            ++i;
        }
    out[i] = '\0';
    return s + i;
}

int unescape_string(char escCh, char *s)
{
    (void)escCh;
    if (s == NULL)
        return FE_RESULT_ERROR;
    char *w = s;
    for (const char *r = s; *r != '\0'; ++r) {
        if (*r == '\\') {
            ++r;
            /* A lone backslash at the end is dropped; leaving here stops the loop's ++r from
               stepping past the terminator. */
            if (*r == '\0')
                break;
        }
        *w++ = *r;
    }
    *w = '\0';
    return FE_RESULT_OK;
}
