// The MIFARE Classic 1K image as text, and the access bytes of a sector
// trailer. Plain logic: no host calls.
#include <cstdio>

#include "sim/nfc.h"

namespace sim {
namespace {

// Converts a card image between memory and text in both directions, and packs or unpacks the
// access conditions held in each sector's trailer block. Parsing splits the text into lines, takes
// an optional UID length line, reads one line per block and then checks the trailers of all
// sectors. The result is built in a local image and copied out only at the end, so a refused text
// leaves the caller's image as it was. No state is kept between calls.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parse_block(const std::string &line, MifareBlock &block) {
    if (line.size() != 2 * kMifareBlockSize)
        return false;
    for (int i = 0; i < kMifareBlockSize; ++i) {
        const int hi = hex_digit(line[2 * i]);
        const int lo = hex_digit(line[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        block[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last line may lack its newline. A final newline adds no empty line, because the loop
        // stops once pos reaches the end of the text.
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Lines ending in CR LF are accepted: the CR would otherwise count as a 33rd character and
        // fail the block length check.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

} // namespace

std::string mifare_image_text(const MifareImage &image) {
    std::string text;
    // Only length 7 is written out; an image without this line keeps the default length of a new
    // MifareImage when parsed.
    if (image.uid_length == 7)
        text += "uid-length 7\n";
    char hex[3];
    for (const MifareBlock &block : image.blocks) {
        for (uint8_t b : block) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
        text += '\n';
    }
    return text;
}

bool mifare_image_parse(const std::string &text, MifareImage &image, std::string &error) {
    const std::vector<std::string> lines = lines_of(text);
    MifareImage parsed;
    std::size_t first = 0;
    if (!lines.empty() && lines[0].compare(0, 11, "uid-length ") == 0) {
        if (lines[0] == "uid-length 4") {
            parsed.uid_length = 4;
        } else if (lines[0] == "uid-length 7") {
            parsed.uid_length = 7;
        } else {
            error = "line 1: the UID length is 4 or 7";
            return false;
        }
        first = 1;
    }
    // The subtraction cannot wrap, since first is 1 only when a line was there. An extra blank
    // line counts as a block line and is refused here.
    if (lines.size() - first != static_cast<std::size_t>(kMifareBlocks)) {
        error = "an image holds 64 block lines, this one " + std::to_string(lines.size() - first);
        return false;
    }
    for (int b = 0; b < kMifareBlocks; ++b) {
        if (!parse_block(lines[first + static_cast<std::size_t>(b)], parsed.blocks[b])) {
            error = "line " + std::to_string(first + static_cast<std::size_t>(b) + 1) +
                    ": a block is 32 hexadecimal digits";
            return false;
        }
    }
    // Trailers are blocks 3, 7, 11 and so on up to 63; their access bytes start at offset 6.
    for (int trailer = 3; trailer < kMifareBlocks; trailer += 4) {
        std::array<uint8_t, 4> conditions{};
        if (!mifare_access_conditions(&parsed.blocks[trailer][6], conditions)) {
            error = "sector " + std::to_string(trailer / 4) + ": the access bytes are not consistent";
            return false;
        }
    }
    image = parsed;
    return true;
}

// Each condition is three bits, C1 C2 C3 from high to low, and the bytes hold every bit twice,
// once inverted. Conditions {0, 0, 0, 1} give c1 = 0, c2 = 0, c3 = 8, hence FF 07 80.
std::array<uint8_t, 3> mifare_access_bytes(const std::array<uint8_t, 4> &conditions) {
    unsigned c1 = 0, c2 = 0, c3 = 0;
    for (unsigned b = 0; b < 4; ++b) {
        c1 |= ((conditions[b] >> 2) & 1u) << b;
        c2 |= ((conditions[b] >> 1) & 1u) << b;
        c3 |= (conditions[b] & 1u) << b;
    }
    return {static_cast<uint8_t>((~c2 & 0xFu) << 4 | (~c1 & 0xFu)),
            static_cast<uint8_t>(c1 << 4 | (~c3 & 0xFu)), static_cast<uint8_t>(c3 << 4 | c2)};
}

bool mifare_access_conditions(const uint8_t bytes[3], std::array<uint8_t, 4> &conditions) {
    const unsigned c1 = bytes[1] >> 4, c2 = bytes[2] & 0xFu, c3 = bytes[2] >> 4;
    const unsigned n1 = bytes[0] & 0xFu, n2 = bytes[0] >> 4, n3 = bytes[1] & 0xFu;
    // Each nibble and its inverted copy must differ in all four bits. The check precedes any
    // write, so conditions stays untouched on failure.
    if ((c1 ^ n1) != 0xFu || (c2 ^ n2) != 0xFu || (c3 ^ n3) != 0xFu)
        return false;
    for (unsigned b = 0; b < 4; ++b)
        conditions[b] =
            static_cast<uint8_t>(((c1 >> b) & 1u) << 2 | ((c2 >> b) & 1u) << 1 | ((c3 >> b) & 1u));
    return true;
}

} // namespace sim
