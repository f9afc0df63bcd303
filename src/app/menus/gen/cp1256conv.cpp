// Build-time converter for C++ sources whose Persian and Arabic text is
// written in UTF-8 but must reach the screen as Windows-1256 bytes.
//
// Every non-ASCII character of the input becomes a three-digit octal escape
// of its Windows-1256 byte, so the output is plain ASCII C++ and an escape
// never swallows a digit that follows it. Before the lookup the Persian yeh
// and keheh become the Arabic yeh and kaf (the forms the terminal's fonts and
// the rest of its texts use) and Persian digits become ASCII digits.
//
// The build fails (exit status 1, with the line named) on malformed UTF-8 or
// on a character the code page cannot hold, so no text is ever cut silently.
//
//   cp1256conv <input.cpp.in> <output.cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Unicode code point of each Windows-1256 byte 0x80 to 0xFF.
const uint16_t kHighHalf[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039,
    0x0152, 0x0686, 0x0698, 0x0688, 0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA, 0x00A0, 0x060C, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x061F, 0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631, 0x0632, 0x0633,
    0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x0649, 0x064A, 0x00EE, 0x00EF, 0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// The Windows-1256 byte of a code point, -1 when the code page lacks it.
int toCp1256(uint32_t cp) {
    if (cp == 0x06CC) // Persian yeh
        cp = 0x064A;
    else if (cp == 0x06A9) // keheh
        cp = 0x0643;
    else if (cp >= 0x06F0 && cp <= 0x06F9) // Persian digits
        return static_cast<int>('0' + (cp - 0x06F0));
    if (cp < 0x80)
        return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] == cp)
            return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. False when malformed.
bool decode(const std::string &s, std::size_t &i, uint32_t &cp) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (extra > 0 && i + extra >= s.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms are not text anyone typed.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))
        return false;
    i += extra + 1;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::ostringstream out;
    out << "// Generated from " << argv[1] << "; edit that file, not this one.\n";
    int line = 1;
    for (std::size_t i = 0; i < src.size();) {
        uint32_t cp = 0;
        if (!decode(src, i, cp)) {
            std::fprintf(stderr, "%s:%d: malformed UTF-8\n", argv[1], line);
            return 1;
        }
        if (cp == '\n')
            ++line;
        if (cp < 0x80) {
            out << static_cast<char>(cp);
            continue;
        }
        const int b = toCp1256(cp);
        if (b < 0) {
            std::fprintf(stderr, "%s:%d: U+%04X has no Windows-1256 form\n", argv[1], line,
                         static_cast<unsigned>(cp));
            return 1;
        }
        if (b < 0x80) {
            out << static_cast<char>(b);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned>(b));
            out << esc;
        }
    }

    const std::string text = out.str();
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
