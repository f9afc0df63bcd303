// The kiosk's frames.
#include "kioskframe.h"

#include <array>
#include <cstdio>

namespace kioskemu {
namespace {

// The 256 remainders of polynomial 0x07, made from the polynomial.
const std::array<uint8_t, 256> &table() {
    // Built on the first call and kept. Index 0x01 shifts up to 0x80 in seven steps; the eighth
    // drops the top bit and XORs in the polynomial, leaving 0x07.
    static const std::array<uint8_t, 256> t = [] {
        std::array<uint8_t, 256> out{};
        for (int i = 0; i < 256; ++i) {
            uint8_t r = static_cast<uint8_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                r = static_cast<uint8_t>((r & 0x80) ? (r << 1) ^ 0x07 : r << 1);
            out[static_cast<std::size_t>(i)] = r;
        }
        return out;
    }();
    return t;
}

std::string hex2(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// Lower-case digits are refused, so "0a" fails where "0A" passes.
bool hexDigit(char c, unsigned &v) {
    if (c >= '0' && c <= '9')
        v = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
        v = static_cast<unsigned>(c - 'A' + 10);
    else
        return false;
    return true;
}

// Two upper-case hexadecimal digits, as the terminal writes them.
bool hexByte(const std::string &s, std::size_t at, unsigned &v) {
    unsigned hi = 0, lo = 0;
    if (at + 2 > s.size() || !hexDigit(s[at], hi) || !hexDigit(s[at + 1], lo))
        return false;
    v = hi * 16 + lo;
    return true;
}

bool digits3(const std::string &s, std::size_t at, std::size_t &v) {
    if (at + 3 > s.size())
        return false;
    // Leading zeros count as digits: "012" gives 12. After a failure v may hold a partial number.
    v = 0;
    for (std::size_t i = at; i < at + 3; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + static_cast<std::size_t>(s[i] - '0');
    }
    return true;
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

uint8_t crc8(const std::string &bytes, uint8_t start) {
    uint8_t r = start;
    for (char c : bytes)
        r = table()[static_cast<uint8_t>(r ^ static_cast<uint8_t>(c))];
    return r;
}

// The register carries on from the seed, so the result equals the CRC-8 of seed and covered
// joined, though the seed is not sent in the frame.
uint8_t frameCrc(const std::string &covered, const std::string &seed) { return crc8(covered, crc8(seed)); }

// The remainder keeps the length at three digits. item("PD", "1") gives "PD0011", the trailer
// checkPaymentText looks for.
std::string item(const std::string &tag, const std::string &value) {
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", value.size() % 1000);
    return tag + len + value;
}

// A lengthText goes in as it stands and the CRC covers it, so a frame can carry a wrong length
// under a matching CRC. The random byte stands outside the CRC.
std::string buildRequest(const Request &r, const std::string &seed) {
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", r.data.size() % 1000);
    const std::string covered = r.addresses + r.command + (r.lengthText.empty() ? std::string(len) : r.lengthText) + r.data;
    return ":" + covered + hex2(r.random) + hex2(frameCrc(covered, seed)) + "\r\n";
}

std::string buildValue(const std::string &data, uint8_t random, const std::string &seed,
                       const std::string &addresses, const std::string &command) {
    const std::string covered = addresses + command + hex2(static_cast<unsigned>(data.size())) + data;
    return ":" + covered + hex2(random) + hex2(frameCrc(covered, seed)) + "\r\n";
}

std::string checkReply(const std::string &f, const std::string &seed, const std::string &letters, Reply &out) {
    if (f.empty() || f[0] != ':')
        return "':' first";
    if (f.size() < 3 || f[1] != 'K' || f[2] != 'P')
        return "addresses KP";
    if (f.size() < 5 || !letter(f[3]) || !letter(f[4]))
        return "command letters";
    if (!letters.empty() && f.compare(3, 2, letters) != 0)
        return "command letters " + letters;
    unsigned n = 0;
    if (!hexByte(f, 5, n))
        return "hex length";
    // The 13 are the colon and six pairs: addresses, letters, length, random byte, CRC, line end.
    // With n = 5 the frame is 18 long, the random byte at 12, the CRC at 14, CR at 16. The exact
    // match also keeps the later indexes in range.
    if (f.size() != n + 13u)
        return "length of the frame (" + std::to_string(f.size()) + " for data " + std::to_string(n) + ")";
    unsigned random = 0, crc = 0;
    if (!hexByte(f, 7 + n, random))
        return "random byte";
    if (!hexByte(f, 9 + n, crc))
        return "CRC digits";
    if (crc != frameCrc(f.substr(1, 6 + n), seed))
        return "CRC";
    if (f[11 + n] != '\r' || f[12 + n] != '\n')
        return "CR LF";
    // Filled only after the last check, so a refused frame leaves out untouched.
    out.command = f.substr(3, 2);
    out.data = f.substr(7, n);
    out.random = static_cast<uint8_t>(random);
    out.crc = static_cast<uint8_t>(crc);
    return "";
}

std::string checkPaymentText(const std::string &t, std::vector<std::pair<std::string, std::string>> &items) {
    items.clear();
    std::size_t total = 0;
    if (!digits3(t, 0, total))
        return "length prefix";
    // digits3 has shown at least three characters, so the subtraction cannot wrap.
    if (total != t.size() - 3)
        return "length prefix (" + t.substr(0, 3) + " for " + std::to_string(t.size() - 3) + ")";
    // An item is a five-character head and its value. "006PD0011" counts 6, and its one item runs
    // from 3 to the end at 9. Items read before a failure stay in the list.
    for (std::size_t at = 3; at < t.size();) {
        std::size_t v = 0;
        if (at + 5 > t.size() || !letter(t[at]) || !letter(t[at + 1]) || !digits3(t, at + 2, v))
            return "item at " + std::to_string(at);
        if (at + 5 + v > t.size())
            return "item " + t.substr(at, 2) + " past the end";
        items.emplace_back(t.substr(at, 2), t.substr(at + 5, v));
        at += 5 + v;
    }
    // A bare "000" passes the count and skips the loop, so emptiness is tested before back() is
    // called.
    if (items.empty() || items.back().first != "PD" || items.back().second != "1")
        return "trailer PD0011";
    return "";
}

} // namespace kioskemu
