#include "inibuffer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "errors.h"

/* Room a new section needs beyond its name: the header, its line ends and a
 * first key line. */
#define KSectionReserve 36
/* Integers and floats are read from at most this many characters. */
#define KNumberWidth 16

static size_t text_length(const IniBuffer *ini)
{
    /* The text may fill all capacity characters; the byte behind them is the
     * block's terminator. Never look further. */
    return strnlen(ini->buffer, ini->capacity);
}

static int has_line_break(const char *s)
{
    return strpbrk(s, "\r\n") != NULL;
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* Index behind the ']' of the section's header, or -550. A header counts only
 * at the start of a line, so "[psp]" inside a value never matches. */
static int helper_findSectionEndIndex(const IniBuffer *ini, const char *section)
{
    const char *text = ini->buffer;
    size_t len = text_length(ini);
    size_t slen = strlen(section);
    for (size_t i = 0; i + slen + 2 <= len; ++i) {
        if (text[i] != '[' || (i > 0 && text[i - 1] != '\n'))
            continue;
        if (memcmp(text + i + 1, section, slen) == 0 && text[i + 1 + slen] == ']')
            return (int)(i + slen + 2);
    }
    return EEr_Ini_SectionNotFound;
}

/* End of a section body that starts at body: the '[' of the next section line
 * (a LF followed by '['), or the end of the text. */
static size_t section_body_end(const IniBuffer *ini, size_t body)
{
    const char *text = ini->buffer;
    size_t len = text_length(ini);
    for (size_t i = body; i + 1 < len; ++i) {
        if (text[i] == '\n' && text[i + 1] == '[')
            return i + 1;
    }
    return len;
}

/* Index of the first value character of name in section: -550 / -551. */
static int helper_findValueIndex(const IniBuffer *ini, const char *section, const char *name)
{
    int found = helper_findSectionEndIndex(ini, section);
    if (found < 0)
        return found;
    const char *text = ini->buffer;
    size_t body = (size_t)found;
    size_t end = section_body_end(ini, body);
    size_t nlen = strlen(name);
    if (nlen == 0)
        return EEr_Ini_ValueNotFound;
    for (size_t i = body; i + nlen <= end; ++i) {
        if (memcmp(text + i, name, nlen) != 0)
            continue;
        /* Only blanks or tabs between the line start and the name. */
        size_t k = i;
        while (k > 0 && is_blank(text[k - 1]))
            --k;
        if (k > 0 && text[k - 1] != '\n')
            continue;
        /* The name, blanks or tabs, then '='. */
        size_t j = i + nlen;
        while (j < end && is_blank(text[j]))
            ++j;
        if (j < end && text[j] == '=')
            return (int)(j + 1);
    }
    return EEr_Ini_ValueNotFound;
}

/* First zero, CR or LF from the value start, within the capacity. */
static size_t helper_findEOL(const IniBuffer *ini, size_t from)
{
    const char *text = ini->buffer;
    size_t i = from;
    while (i < ini->capacity && text[i] != '\0' && text[i] != '\r' && text[i] != '\n')
        ++i;
    return i;
}

/* Replaces text[start, end) by new_len blanks for the caller to overwrite.
 * The text must stay at most capacity - 1 long; -552 changes nothing. */
static int helper_shift_buffer(const IniBuffer *ini, size_t start, size_t end, size_t new_len)
{
    char *text = ini->buffer;
    size_t len = text_length(ini);
    size_t new_total = len - (end - start) + new_len;
    if (new_total >= ini->capacity)
        return EEr_Ini_SmallCapacity;
    memmove(text + start + new_len, text + end, len - end);
    memset(text + start, ' ', new_len);
    memset(text + new_total, 0, (size_t)ini->capacity + 1 - new_total);
    return (int)new_len;
}

static int helper_create_section(const IniBuffer *ini, const char *section)
{
    char *text = ini->buffer;
    size_t len = text_length(ini);
    size_t slen = strlen(section);
    if (len + slen + KSectionReserve > ini->capacity)
        return EEr_Ini_SmallCapacity;
    if (len > 0 && text[len - 1] != '\n')
        text[len++] = '\n';
    text[len++] = '[';
    memcpy(text + len, section, slen);
    len += slen;
    text[len++] = ']';
    text[len] = '\0';
    return 0;
}

/* Appends "name=" and a LF as the last line of the section that ends its
 * header at section_end. */
static int helper_create_value(const IniBuffer *ini, size_t section_end, const char *name)
{
    char *text = ini->buffer;
    size_t at = section_body_end(ini, section_end);
    size_t nlen = strlen(name);
    int lead = (at == 0 || text[at - 1] != '\n') ? 1 : 0;
    size_t ins = (size_t)lead + nlen + 2;
    int r = helper_shift_buffer(ini, at, at, ins);
    if (r < 0)
        return r;
    size_t p = at;
    if (lead)
        text[p++] = '\n';
    memcpy(text + p, name, nlen);
    p += nlen;
    text[p++] = '=';
    text[p] = '\n';
    return 0;
}

int inibuf_init(IniBuffer *ini, char *ini_text_buffer, unsigned short capacity)
{
    if (!ini || !ini_text_buffer)
        return EEr_InvalidPointer;
    if (capacity < 64)
        return EEr_SmallBuffer;
    ini->buffer = ini_text_buffer;
    ini->capacity = capacity;
    return 0;
}

int inibuf_get_string(const IniBuffer *ini, const char *section, const char *name, char *value,
                      unsigned char value_length)
{
    if (!ini || !ini->buffer)
        return EEr_Uninitialized;
    if (!section || !name || !value || value_length == 0)
        return EEr_InvalidPointer;
    memset(value, 0, value_length);
    int at = helper_findValueIndex(ini, section, name);
    if (at < 0)
        return at;
    size_t eol = helper_findEOL(ini, (size_t)at);
    size_t n = eol - (size_t)at;
    if (n > (size_t)value_length - 1)
        n = (size_t)value_length - 1;
    memcpy(value, ini->buffer + at, n);
    return (int)n;
}

/* Blanks, an optional sign, then digits up to the first other character; no
 * digits read as 0. A number beyond int is refused, not wrapped. */
static int parse_int(const char *s, int *out)
{
    while (is_blank(*s))
        ++s;
    int negative = 0;
    if (*s == '+' || *s == '-')
        negative = (*s++ == '-');
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > 2147483648LL)
            return EEr_InvalidFormat;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return EEr_InvalidFormat;
    *out = (int)v;
    return 0;
}

int inibuf_get_int(const IniBuffer *ini, const char *section, const char *name, int *value)
{
    if (!value)
        return EEr_InvalidPointer;
    char work[KNumberWidth];
    int r = inibuf_get_string(ini, section, name, work, sizeof work);
    if (r < 0)
        return r;
    return parse_int(work, value);
}

int inibuf_get_float(const IniBuffer *ini, const char *section, const char *name, float *value)
{
    if (!value)
        return EEr_InvalidPointer;
    char work[KNumberWidth];
    int r = inibuf_get_string(ini, section, name, work, sizeof work);
    if (r < 0)
        return r;
    char *end = NULL;
    errno = 0;
    float f = strtof(work, &end);
    if (end == work) {
        f = 0.0f;
    } else if (errno == ERANGE && (f > 1.0f || f < -1.0f)) {
        return EEr_InvalidFormat;
    }
    *value = f;
    return 0;
}

int inibuf_set_string(const IniBuffer *ini, const char *section, const char *name, const char *value)
{
    if (!ini || !ini->buffer)
        return EEr_Uninitialized;
    if (!section || !name || !value)
        return EEr_InvalidPointer;
    /* A line break would end the line early and turn the rest of the value
     * into lines of its own: a forged key or section. */
    if (has_line_break(section) || has_line_break(name) || has_line_break(value))
        return EEr_InvalidFormat;
    /* A key line is the name and '=': an empty name would only ever append
     * "=" lines, and a name holding '=' would read back as another key with
     * part of the name in its value. */
    if (name[0] == '\0' || strchr(name, '=') != NULL)
        return EEr_InvalidFormat;
    int at = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        at = helper_findValueIndex(ini, section, name);
        if (at >= 0)
            break;
        int r;
        if (at == EEr_Ini_SectionNotFound) {
            r = helper_create_section(ini, section);
        } else if (at == EEr_Ini_ValueNotFound) {
            r = helper_create_value(ini, (size_t)helper_findSectionEndIndex(ini, section), name);
        } else {
            return at;
        }
        if (r < 0)
            return r;
    }
    if (at < 0)
        return at;
    size_t eol = helper_findEOL(ini, (size_t)at);
    size_t vlen = strlen(value);
    int r = helper_shift_buffer(ini, (size_t)at, eol, vlen);
    if (r < 0)
        return r;
    memcpy(ini->buffer + at, value, vlen);
    return 0;
}

int inibuf_set_int(const IniBuffer *ini, const char *section, const char *name, int value)
{
    char work[KNumberWidth];
    snprintf(work, sizeof work, "%d", value);
    return inibuf_set_string(ini, section, name, work);
}

int inibuf_set_float(const IniBuffer *ini, const char *section, const char *name, float value)
{
    char work[KNumberWidth];
    snprintf(work, sizeof work, "%g", (double)value);
    return inibuf_set_string(ini, section, name, work);
}

int inibuf_delete_key(const IniBuffer *ini, const char *section, const char *name)
{
    if (!ini || !ini->buffer)
        return EEr_Uninitialized;
    if (!section || !name)
        return EEr_InvalidArgument;
    int at = helper_findValueIndex(ini, section, name);
    if (at < 0)
        return at;
    const char *text = ini->buffer;
    /* The whole line goes, its leading blanks too: left behind they would be
     * glued to the next line and could hide a section header there. */
    size_t start = (size_t)at;
    while (start > 0 && text[start - 1] != '\n')
        --start;
    size_t end = helper_findEOL(ini, (size_t)at);
    if (end < ini->capacity && text[end] == '\r')
        ++end;
    if (end < ini->capacity && text[end] == '\n')
        ++end;
    int r = helper_shift_buffer(ini, start, end, 0);
    return r < 0 ? r : 0;
}

int inibuf_delete_section(const IniBuffer *ini, const char *section)
{
    if (!ini || !ini->buffer)
        return EEr_Uninitialized;
    if (!section)
        return EEr_InvalidArgument;
    int found = helper_findSectionEndIndex(ini, section);
    if (found < 0)
        return found;
    size_t start = (size_t)found - strlen(section) - 2;
    size_t end = section_body_end(ini, (size_t)found);
    int r = helper_shift_buffer(ini, start, end, 0);
    return r < 0 ? r : 0;
}
