/*
 * Cuts the display's version string down to its last word and takes one character per part from
 * it, leaving '0' wherever the word ends early.
 */
#include "pspbase.h"

#include <cstring>

#include "taskdisplay.h"

void pspBase::getApplicationVersion(char &major, char &minor, char &patch) {
    major = minor = patch = '0';
    const char *version = Display_getVersionString();
    if (version == nullptr)
        return;
    // The last blank-separated word.
    const char *end = version + std::strlen(version);
    while (end > version && end[-1] == ' ')
        --end;
    const char *word = end;
    while (word > version && word[-1] != ' ')
        --word;
    if (word == end)
        return;
    major = *word;
    const char *dot =
        static_cast<const char *>(std::memchr(word, '.', static_cast<size_t>(end - word)));
    if (dot == nullptr || dot + 1 >= end)
        return;
    // Only the first character of a part counts: "2.14.3" gives '2', '1' and '3'.
    minor = dot[1];
    const char *dot2 =
        static_cast<const char *>(std::memchr(dot + 1, '.', static_cast<size_t>(end - dot - 1)));
    if (dot2 == nullptr || dot2 + 1 >= end)
        return;
    patch = dot2[1];
}
