// Windows-1256 merchant texts of the daily logon as UTF-8.
#include "management.h"

namespace {

struct Mapping {
    unsigned char byte;
    const char *utf8;
};

// The switch sends the merchant texts in visual order, so the brackets and
// angle brackets come mirrored and the Arabic kaf and yeh stand for the
// Persian ones; '\' separates the name's parts and reads as a blank.
const Mapping kMappings[] = {
    {0x28, ")"},      {0x29, "("},      {0x3C, ">"},      {0x3E, "<"},      {0x5C, " "},
    {0x81, "\u067E"}, {0x82, ","},      {0x84, "\""},     {0x8D, "\u0686"}, {0x8E, "\u0698"},
    {0x90, "\u06AF"}, {0x91, "'"},      {0x92, "'"},      {0x93, "\""},     {0x94, "\""},
    {0x96, "-"},      {0x98, "\u06A9"}, {0xA1, "\u060C"}, {0xA8, "\""},     {0xAB, "\u00AB"},
    {0xB4, "'"},      {0xBA, "\u061B"}, {0xBB, "\u00BB"}, {0xC2, "\u0622"}, {0xC7, "\u0627"},
    {0xC8, "\u0628"}, {0xCA, "\u062A"}, {0xCB, "\u062B"}, {0xCC, "\u062C"}, {0xCD, "\u062D"},
    {0xCE, "\u062E"}, {0xCF, "\u062F"}, {0xD0, "\u0630"}, {0xD1, "\u0631"}, {0xD2, "\u0632"},
    {0xD3, "\u0633"}, {0xD4, "\u0634"}, {0xD5, "\u0635"}, {0xD6, "\u0636"}, {0xD8, "\u0637"},
    {0xD9, "\u0638"}, {0xDA, "\u0639"}, {0xDB, "\u063A"}, {0xDD, "\u0641"}, {0xDE, "\u0642"},
    {0xDF, "\u06A9"}, {0xE1, "\u0644"}, {0xE3, "\u0645"}, {0xE4, "\u0646"}, {0xE5, "\u0647"},
    {0xE6, "\u0648"}, {0xEC, "\u06CC"}, {0xED, "\u06CC"},
};

const char *mapped(unsigned char b) {
    for (const Mapping &m : kMappings)
        if (m.byte == b)
            return m.utf8;
    return nullptr;
}

} // namespace

std::string arabic1256Toutf8(const char *text) {
    std::string out;
    if (text == nullptr)
        return out;
    for (const char *c = text; *c != '\0'; ++c) {
        const char *utf8 = mapped(static_cast<unsigned char>(*c));
        if (utf8 != nullptr)
            out += utf8;
        else
            out += *c;
    }
    return out;
}
