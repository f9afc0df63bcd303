// Build-time generator of the terminal's texts. Reads UTF-8 source tables and
// writes a header and a source file holding every text in the encoding its
// output function takes: Windows-1256 for Persian and Arabic, UTF-8 where an
// entry is marked so, ASCII for English; in both encodings Persian yeh and
// keheh are written as Arabic yeh and kaf and Persian digits as ASCII digits,
// the one spelling of every Persian text of the terminal. Any character
// Windows-1256 cannot hold, any malformed UTF-8 and any out-of-order entry
// stop the build with the line at fault. The display's texts and the print
// catalogue (with its deployment values) are both made here.
//
// Source lines (# starts a comment):
//   msg    <number> <enumerator> cp1256|utf8 "<persian>" "<arabic>" "<english>"
//          (a row of the table Catalogue, English in ASCII)
//   row    <Table> <number> <enumerator> cp1256|utf8 ascii|utf8 "<persian>" "<arabic>" "<english>"
//          (the second encoding is the English column's)
//   text   <name> cp1256|utf8 "<text>"
//   label  <number> <label id> "<english>" "<farsi, cp1256>"
//   define <name> "<text>"     a value that later texts take as ${name}
//   prefix <Table> <enumerator> "<six digits>" ["<six digits>"]
//          (a card-number prefix entry pointing at a catalogue row)
//   menu   <table> <rows> cp1256|utf8 "<item>"...   a constant menu item table
//          (a global of the menu engine, menu_tables.h)
// Rows of one table are numbered from 0 without gaps, in file order.
//
// Usage: textgen [--namespace NAME] [--include HEADER]... <source>... <out.h> <out.cpp>
// (default: namespace display_texts, the display's headers; several
// sources are read in turn, so a deployment file can define values first).

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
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

// A quoted text with every ${name} replaced by its definition.
std::string expand(const std::string &text, const std::map<std::string, std::string> &defs)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "${") == 0) {
            const size_t close = text.find('}', i + 2);
            if (close == std::string::npos) fail("unterminated ${");
            const std::string name = text.substr(i + 2, close - i - 2);
            const auto it = defs.find(name);
            if (it == defs.end()) fail("'" + name + "' is not defined");
            out += it->second;
            i = close + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string six_digits(const std::string &s)
{
    if (s.size() != 6 || s.find_first_not_of("0123456789") != std::string::npos) fail("a prefix is six digits");
    return s;
}

// One generated table: its element type and rows so far.
struct Table {
    std::string type;
    std::string countName; // the name of its row count
    int rows = 0;
    std::ostringstream body;
};

} // namespace

int main(int argc, char **argv)
{
    std::string ns = "display_texts";
    std::vector<std::string> includes;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--namespace" && i + 1 < argc) {
            ns = argv[++i];
        } else if (a == "--include" && i + 1 < argc) {
            includes.push_back(argv[++i]);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() < 3 || !identifier(ns)) {
        std::cerr << "usage: textgen [--namespace NAME] [--include HEADER]... <source>... <out.h> <out.cpp>\n";
        return 2;
    }
    if (includes.empty()) includes = {"menu_tables.h", "multimessagedisplay.h", "receiptlabels.h"};
    const std::string outH = files[files.size() - 2], outCpp = files.back();
    files.resize(files.size() - 2);

    std::string guard = "PAYTERM_";
    for (char c : ns) guard += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    guard += "_H";
    std::string headerName = outH.substr(outH.find_last_of('/') + 1);

    std::ostringstream header, body, menus;
    header << "// Generated by textgen; do not edit.\n"
           << "#ifndef " << guard << "\n#define " << guard << "\n\n"
           << "namespace " << ns << " {\n\n"
           << "struct CatalogueRow {\n    int entry;\n    bool utf8;\n"
           << "    const char *persian;\n    const char *arabic;\n    const char *english;\n};\n"
           << "struct LabelRow {\n    const char *english;\n    const char *farsi;\n};\n"
           << "// A card-number prefix (and a second one, or \"\") and the row it names.\n"
           << "struct PrefixRow {\n    const char *first;\n    const char *second;\n    int row;\n};\n\n";
    body << "// Generated by textgen; do not edit.\n#include \"" << headerName << "\"\n";
    for (const std::string &inc : includes) body << "#include \"" << inc << "\"\n";
    body << "\nnamespace " << ns << " {\n\n";

    std::map<std::string, Table> tables;
    std::vector<std::string> tableOrder;
    std::map<std::string, std::string> defs;
    auto table = [&](const std::string &name, const std::string &type) -> Table & {
        if (!identifier(name)) fail("bad table name");
        auto it = tables.find(name);
        if (it == tables.end()) {
            tableOrder.push_back(name);
            it = tables.emplace(name, Table{}).first;
            it->second.type = type;
            // The display's label table counts its rows as kLabelRows.
            it->second.countName = name == "Labels" ? "kLabelRows" : "k" + name + "Rows";
        } else if (it->second.type != type) {
            fail("table " + name + " holds other records");
        }
        return it->second;
    };
    auto catalogueRow = [&](const std::string &tableName, const std::vector<std::string> &t, size_t at,
                            const std::string &englishEncoding) {
        Table &tab = table(tableName, "CatalogueRow");
        const int n = number(t[at]);
        if (n != tab.rows) fail("entry " + std::to_string(n) + " out of order, expected " + std::to_string(tab.rows));
        if (!identifier(t[at + 1])) fail("bad enumerator");
        ++tab.rows;
        const std::string &enc = t[at + 2];
        body << "static_assert(" << t[at + 1] << " == " << n << ", \"" << t[at + 1] << " is entry " << n << "\");\n";
        tab.body << "    {" << t[at + 1] << ", " << (enc == "utf8" ? "true" : "false") << ", "
                 << literal(encode(enc, expand(t[at + 3], defs))) << ", " << literal(encode(enc, expand(t[at + 4], defs)))
                 << ", ";
        const std::string english = expand(t[at + 5], defs);
        if (englishEncoding == "ascii") tab.body << literal(ascii(english));
        else if (englishEncoding == "utf8") tab.body << literal(encode("utf8", english));
        else fail("the English column is ascii or utf8");
        tab.body << "},\n";
    };

    std::string currentFile;
    int lineNo = 0;
    try {
        for (const std::string &file : files) {
            currentFile = file;
            lineNo = 0;
            std::ifstream src(file);
            if (!src) {
                std::cerr << file << ": cannot be read\n";
                return 1;
            }
            std::string line;
            while (std::getline(src, line)) {
                ++lineNo;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const size_t start = line.find_first_not_of(" \t");
                if (start == std::string::npos || line[start] == '#') continue;
                const std::vector<std::string> t = tokens(line);
                if (t[0] == "msg") {
                    if (t.size() != 7) fail("msg takes number, enumerator, encoding and three texts");
                    catalogueRow("Catalogue", t, 1, "ascii");
                } else if (t[0] == "row") {
                    if (t.size() != 9) fail("row takes table, number, enumerator, two encodings and three texts");
                    std::vector<std::string> r(t);
                    const std::string englishEncoding = r[5];
                    r.erase(r.begin() + 5);
                    catalogueRow(t[1], r, 2, englishEncoding);
                } else if (t[0] == "text") {
                    if (t.size() != 4 || !identifier(t[1])) fail("text takes a name, an encoding and a text");
                    header << "extern const char " << t[1] << "[];\n";
                    body << "const char " << t[1] << "[] = " << literal(encode(t[2], expand(t[3], defs))) << ";\n";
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
                    Table &tab = table("Labels", "LabelRow");
                    const int n = number(t[1]);
                    if (n != tab.rows) fail("label out of order");
                    ++tab.rows;
                    body << "static_assert(" << t[2] << " == " << n << ", \"label " << t[2] << "\");\n";
                    tab.body << "    {" << literal(ascii(t[3])) << ", " << literal(to_cp1256(t[4])) << "},\n";
                } else if (t[0] == "define") {
                    if (t.size() != 3 || !identifier(t[1])) fail("define takes a name and a text");
                    if (defs.count(t[1])) fail("'" + t[1] + "' is defined twice");
                    decode_utf8(t[2]);
                    defs[t[1]] = t[2];
                } else if (t[0] == "prefix") {
                    if ((t.size() != 4 && t.size() != 5) || !identifier(t[2])) fail("prefix takes a table, a row and one or two prefixes");
                    Table &tab = table(t[1], "PrefixRow");
                    ++tab.rows;
                    tab.body << "    {" << literal(six_digits(expand(t[3], defs))) << ", "
                             << literal(t.size() == 5 ? six_digits(expand(t[4], defs)) : std::string()) << ", " << t[2] << "},\n";
                } else {
                    fail("unknown record '" + t[0] + "'");
                }
            }
        }
    } catch (const Failure &f) {
        std::cerr << currentFile << ":" << lineNo << ": " << f.what << "\n";
        return 1;
    }

    for (const std::string &name : tableOrder) {
        const Table &tab = tables[name];
        header << "extern const " << tab.type << " k" << name << "[];\nextern const int " << tab.countName << ";\n";
        body << "\nconst " << tab.type << " k" << name << "[] = {\n" << tab.body.str() << "};\n"
             << "const int " << tab.countName << " = " << tab.rows << ";\n";
    }
    header << "\n} // namespace " << ns << "\n\n#endif\n";
    body << "\n} // namespace " << ns << "\n";
    if (!menus.str().empty()) body << "\n" << menus.str();

    std::ofstream h(outH), c(outCpp);
    h << header.str();
    c << body.str();
    if (!h || !c) {
        std::cerr << "textgen: cannot write the output\n";
        return 1;
    }
    return 0;
}
