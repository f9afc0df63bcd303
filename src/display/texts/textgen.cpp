// Build-time generator of the display texts. Reads the UTF-8 source table and
// writes a header and a source file holding every text in the encoding its
// screen function takes: Windows-1256 for Persian and Arabic, UTF-8 where an
// entry is marked so, ASCII for English; in both encodings Persian yeh and
// keheh are written as Arabic yeh and kaf and Persian digits as ASCII digits,
// the one spelling of every Persian text of the terminal. Any character
// Windows-1256 cannot hold, any malformed UTF-8 and any out-of-order entry
// stop the build with the line at fault.
//
// Source lines (# starts a comment):
//   msg   <number> <enumerator> cp1256|utf8 "<persian>" "<arabic>" "<english>"
//   text  <name> cp1256|utf8 "<text>"
//   label <number> <label id> "<english>" "<farsi, cp1256>"
//   menu  <table> <rows> cp1256|utf8 "<item>"...   a constant menu item table
//
// Usage: textgen <source> <out.h> <out.cpp>

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string what;
};

[[noreturn]] void fail(const std::string &what) { throw Failure{what}; }

// Decodes strict UTF-8 (no overlong forms, no surrogates).
std::u32string decode_utf8(const std::string &s)
{
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07;
        } else {
            fail("malformed UTF-8");
        }
        if (i + n > s.size()) fail("cut UTF-8 sequence");
        for (size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) fail("malformed UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("malformed UTF-8");
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string encode_utf8(const std::u32string &s)
{
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The terminal's one spelling, in either encoding: Arabic yeh and kaf for the
// Persian forms (Windows-1256 has no Persian yeh), ASCII digits.
std::string terminal_spelling(const std::string &utf8)
{
    std::u32string text = decode_utf8(utf8);
    for (char32_t &cp : text) {
        if (cp == 0x06CC) cp = 0x064A;                                 // Persian yeh -> Arabic yeh
        if (cp == 0x06A9) cp = 0x0643;                                 // keheh -> Arabic kaf
        if (cp >= 0x06F0 && cp <= 0x06F9) cp = U'0' + (cp - 0x06F0);   // Persian digits -> ASCII
    }
    return encode_utf8(text);
}

std::string to_cp1256(const std::string &utf8)
{
    const std::string mapped = terminal_spelling(utf8);

    iconv_t cd = iconv_open("CP1256", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) fail("the C library has no CP1256 converter");
    std::string out(mapped.size() + 1, '\0');
    char *in = const_cast<char *>(mapped.data());
    size_t inLeft = mapped.size();
    char *dst = &out[0];
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    const int err = errno;
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || r != 0) {
        // r > 0 counts characters iconv replaced instead of refusing them.
        const size_t at = mapped.size() - inLeft;
        fail("character not in Windows-1256 at byte " + std::to_string(at) + (r == static_cast<size_t>(-1) && err != EILSEQ ? " (conversion error)" : ""));
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::string ascii(const std::string &s)
{
    for (unsigned char c : s)
        if (c >= 0x80 || c < 0x20) fail("English text must be printable ASCII");
    return s;
}

std::string encode(const std::string &encoding, const std::string &utf8)
{
    if (encoding == "cp1256") return to_cp1256(utf8);
    if (encoding == "utf8") return terminal_spelling(utf8); // validates too
    fail("unknown encoding '" + encoding + "'");
}

// A C string literal: octal escapes for every byte outside printable ASCII,
// so no escape can swallow the character after it.
std::string literal(const std::string &bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Splits a line into words and quoted strings ("\"" and "\\" escaped).
std::vector<std::string> tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string tok;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    tok += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    tok += line[i++];
                }
            }
            if (!closed) fail("unterminated string");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') tok += line[i++];
        }
        out.push_back(tok);
    }
    return out;
}

int number(const std::string &s)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) fail("bad number '" + s + "'");
    return std::stoi(s);
}

bool identifier(const std::string &s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: textgen <source> <out.h> <out.cpp>\n";
        return 2;
    }
    std::ifstream src(argv[1]);
    if (!src) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }

    std::ostringstream header, body, catalogue, labels, menus;
    header << "// Generated by textgen from " << argv[1] << "; do not edit.\n"
           << "#ifndef PAYTERM_DISPLAY_TEXTS_H\n#define PAYTERM_DISPLAY_TEXTS_H\n\n"
           << "namespace display_texts {\n\n"
           << "struct CatalogueRow {\n    int entry;\n    bool utf8;\n"
           << "    const char *persian;\n    const char *arabic;\n    const char *english;\n};\n"
           << "extern const CatalogueRow kCatalogue[];\nextern const int kCatalogueRows;\n\n"
           << "struct LabelRow {\n    const char *english;\n    const char *farsi;\n};\n"
           << "extern const LabelRow kLabels[];\nextern const int kLabelRows;\n\n";
    body << "// Generated by textgen from " << argv[1] << "; do not edit.\n"
         << "#include \"display_texts.h\"\n#include \"menu_tables.h\"\n#include \"multimessagedisplay.h\"\n"
         << "#include \"receiptlabels.h\"\n\n"
         << "namespace display_texts {\n\n";

    int lineNo = 0, nextEntry = 0, nextLabel = 0;
    std::string line;
    try {
        while (std::getline(src, line)) {
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            const std::vector<std::string> t = tokens(line);
            if (t[0] == "msg") {
                if (t.size() != 7) fail("msg takes number, enumerator, encoding and three texts");
                const int n = number(t[1]);
                if (n != nextEntry) fail("entry " + std::to_string(n) + " out of order, expected " + std::to_string(nextEntry));
                if (!identifier(t[2])) fail("bad enumerator");
                ++nextEntry;
                body << "static_assert(" << t[2] << " == " << n << ", \"" << t[2] << " is entry " << n << "\");\n";
                catalogue << "    {" << t[2] << ", " << (t[3] == "utf8" ? "true" : "false") << ", "
                          << literal(encode(t[3], t[4])) << ", " << literal(encode(t[3], t[5])) << ", "
                          << literal(ascii(t[6])) << "},\n";
            } else if (t[0] == "text") {
                if (t.size() != 4 || !identifier(t[1])) fail("text takes a name, an encoding and a text");
                header << "extern const char " << t[1] << "[];\n";
                body << "const char " << t[1] << "[] = " << literal(encode(t[2], t[3])) << ";\n";
            } else if (t[0] == "menu") {
                // The tables are the menu engine's globals (menu_tables.h).
                if (t.size() < 5 || !identifier(t[1])) fail("menu takes a table, a row count, an encoding and its items");
                const int rows = number(t[2]);
                if (static_cast<int>(t.size()) - 4 > rows) fail("menu " + t[1] + " has more items than rows");
                menus << "const char " << t[1] << "[" << rows << "][kMenuRowSize] = {";
                for (size_t k = 4; k < t.size(); ++k) {
                    const std::string item = encode(t[3], t[k]);
                    if (item.empty() || item.size() >= 100) fail("menu item must fill 1 to 99 bytes of its row");
                    menus << (k > 4 ? ", " : "") << literal(item);
                }
                menus << "};\n";
            } else if (t[0] == "label") {
                if (t.size() != 5 || !identifier(t[2])) fail("label takes number, id and two texts");
                const int n = number(t[1]);
                if (n != nextLabel) fail("label out of order");
                ++nextLabel;
                body << "static_assert(" << t[2] << " == " << n << ", \"label " << t[2] << "\");\n";
                labels << "    {" << literal(ascii(t[3])) << ", " << literal(to_cp1256(t[4])) << "},\n";
            } else {
                fail("unknown record '" + t[0] + "'");
            }
        }
    } catch (const Failure &f) {
        std::cerr << argv[1] << ":" << lineNo << ": " << f.what << "\n";
        return 1;
    }

    header << "\n} // namespace display_texts\n\n#endif\n";
    body << "\nconst CatalogueRow kCatalogue[] = {\n" << catalogue.str() << "};\n"
         << "const int kCatalogueRows = " << nextEntry << ";\n\n"
         << "const LabelRow kLabels[] = {\n" << labels.str() << "};\n"
         << "const int kLabelRows = " << nextLabel << ";\n\n} // namespace display_texts\n\n"
         << menus.str();

    std::ofstream h(argv[2]), c(argv[3]);
    h << header.str();
    c << body.str();
    if (!h || !c) {
        std::cerr << "textgen: cannot write the output\n";
        return 1;
    }
    return 0;
}
