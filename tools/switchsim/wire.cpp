/*
 * Converts between a map of field values and packed message bytes, with both directions reading
 * one per-field table so that they agree on the layout. Packing writes the type digits, then the
 * bitmap, then the values in the map's ascending order; unpacking walks the bitmap in the same
 * order, because the bytes carry no field numbers. No state is kept between calls, and either
 * direction gives up at the first field that fails.
 */
#include "wire.h"

#include <cstdio>

namespace switchsim {
namespace {

enum Kind { NUM, TXT, BIN, TRACK, BITMAP };
struct Def {
    Kind kind;
    // For prefixed fields this is the most a value may hold; for fixed ones it is also the width
    // pack fills up to.
    int len;    // fixed length or maximum: digits for NUM/TRACK, bytes otherwise
    int prefix; // 0 fixed, 2 LL, 3 LLL
};

// The 1993 field layout the card switch speaks (fields 12, 13, 22, 25 and 39
// keep their older sizes).
Def def(int f) {
    struct Row { int from, to; Def d; };
    static const Row rows[] = {
        {0, 0, {NUM, 4, 0}},     {1, 1, {BITMAP, 16, 0}},  {2, 2, {NUM, 19, 2}},
        {3, 3, {NUM, 6, 0}},     {4, 6, {NUM, 12, 0}},     {7, 7, {NUM, 10, 0}},
        {8, 10, {NUM, 8, 0}},    {11, 12, {NUM, 6, 0}},    {13, 18, {NUM, 4, 0}},
        {19, 24, {NUM, 3, 0}},   {25, 25, {NUM, 2, 0}},    {26, 26, {NUM, 4, 0}},
        {27, 27, {NUM, 1, 0}},   {28, 28, {NUM, 6, 0}},    {29, 29, {NUM, 3, 0}},
        {30, 30, {NUM, 24, 0}},  {31, 31, {TXT, 99, 2}},   {32, 33, {NUM, 11, 2}},
        {34, 34, {BIN, 28, 2}},  {35, 35, {TRACK, 37, 2}}, {36, 36, {TRACK, 104, 3}},
        {37, 37, {TXT, 12, 0}},  {38, 38, {TXT, 6, 0}},    {39, 39, {TXT, 2, 0}},
        {40, 40, {NUM, 3, 0}},   {41, 41, {TXT, 8, 0}},    {42, 42, {TXT, 15, 0}},
        {43, 44, {TXT, 99, 2}},  {45, 45, {TXT, 76, 2}},   {46, 46, {TXT, 204, 3}},
        {47, 48, {TXT, 999, 3}}, {49, 51, {TXT, 3, 0}},    {52, 52, {BIN, 8, 0}},
        {53, 53, {BIN, 48, 2}},  {54, 54, {TXT, 120, 3}},  {55, 55, {BIN, 255, 3}},
        {56, 56, {NUM, 35, 2}},  {57, 57, {NUM, 3, 0}},    {58, 58, {NUM, 11, 2}},
        {59, 63, {TXT, 999, 3}}, {64, 65, {BIN, 8, 0}},    {66, 66, {TXT, 204, 3}},
        {67, 67, {NUM, 2, 0}},   {68, 70, {NUM, 3, 0}},    {71, 71, {NUM, 6, 0}},
        {72, 72, {TXT, 999, 3}}, {73, 73, {NUM, 6, 0}},    {74, 85, {NUM, 10, 0}},
        {86, 89, {NUM, 16, 0}},  {90, 90, {NUM, 10, 0}},   {91, 92, {NUM, 3, 0}},
        {93, 94, {NUM, 11, 2}},  {95, 95, {TXT, 99, 2}},   {96, 96, {BIN, 999, 3}},
        {97, 97, {NUM, 17, 0}},  {98, 98, {TXT, 25, 0}},   {99, 99, {TXT, 11, 2}},
        {100, 100, {NUM, 11, 2}},{101, 101, {TXT, 17, 2}}, {102, 103, {TXT, 28, 2}},
        {104, 104, {TXT, 100, 3}},{105, 106, {NUM, 16, 0}},{107, 108, {NUM, 10, 0}},
        {109, 110, {TXT, 84, 2}},{111, 127, {TXT, 999, 3}},{128, 128, {BIN, 8, 0}},
    };
    // Ranges are inclusive and do not overlap, so the order of the rows does not matter. A number
    // outside the table gets a zero-length entry, which admits only an empty value.
    for (const Row &r : rows)
        if (f >= r.from && f <= r.to) return r.d;
    return {BIN, 0, 0};
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // The track separator travels as nibble D, so a D and a '=' pack alike; unpack turns it back
    // into '=' for track fields only.
    if (c == '=') return 0xD;
    return -1;
}

// Writes the length as decimal digits packed two a byte: 37 becomes 37 hex, and 123 under a
// three-digit prefix becomes 01 23.
bool putPrefix(Bytes &out, int prefix, size_t n) {
    if (prefix == 2) {
        if (n > 99) return false;
        out.push_back(uint8_t(((n / 10) << 4) | (n % 10)));
    } else if (prefix == 3) {
        if (n > 999) return false;
        out.push_back(uint8_t(n / 100));
        out.push_back(uint8_t((((n / 10) % 10) << 4) | (n % 10)));
    }
    return true;
}

// Digits two a byte: numbers right-aligned with a pad nibble first when odd,
// track data left-aligned with a pad nibble last.
bool putDigits(Bytes &out, const std::string &v, size_t width, bool track) {
    std::string s = track ? v : std::string(width - v.size(), '0') + v;
    if (s.size() % 2) s = track ? s + "0" : "0" + s;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t((hi << 4) | lo));
    }
    return true;
}

} // namespace

std::string hex(const uint8_t *p, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }
Bytes unhex(const std::string &h) {
    Bytes b;
    // An odd last character is dropped, so "ABC" yields the single byte AB. A pair such as "GG"
    // makes std::stoi throw.
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

std::optional<Bytes> pack(const Message &m, std::string *why) {
    auto fail = [&](int f, const char *r) -> std::optional<Bytes> {
        if (why) *why = "field " + std::to_string(f) + ": " + r;
        return std::nullopt;
    };
    Bytes out;
    if (!m.has(0) || m.get(0).size() != 4) return fail(0, "MTI must be 4 digits");
    if (!putDigits(out, m.get(0), 4, false)) return fail(0, "MTI not numeric");
    bool secondary = false;
    // One field from 66 up is enough to need the second bitmap, and this must be known before any
    // field is written.
    for (auto &kv : m.fields)
        if (kv.first >= 66) secondary = true;
    uint8_t bm[16] = {};
    for (auto &kv : m.fields) {
        int f = kv.first;
        if (f < 2) continue;
        // Bit 65 leads the second bitmap, where it would announce a third one.
        if (f == 65 || f > 128) return fail(f, "cannot be carried");
        // Bits count from the high end of each byte: field 11 is byte 1, mask 20 hex.
        bm[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8));
    }
    if (secondary) bm[0] |= 0x80;
    out.insert(out.end(), bm, bm + (secondary ? 16 : 8));
    for (auto &kv : m.fields) {
        int f = kv.first;
        if (f < 2) continue;
        Def d = def(f);
        const std::string &v = kv.second;
        if (int(v.size()) > d.len) return fail(f, "too long");
        if (!putPrefix(out, d.prefix, v.size())) return fail(f, "too long for its prefix");
        // A prefixed value is as wide as itself and gets no padding; a fixed one is filled to the
        // table length, numbers with leading zeros, text with trailing spaces, binary with
        // trailing zero bytes.
        size_t width = d.prefix ? v.size() : size_t(d.len);
        switch (d.kind) {
        case NUM:
            // nibble accepts '=', so putDigits alone would let a separator into a number.
            for (char c : v)
                if (nibble(c) < 0 || c == '=') return fail(f, "not numeric");
            if (!putDigits(out, v, width, false)) return fail(f, "not numeric");
            break;
        case TRACK:
            if (!putDigits(out, v, width, true)) return fail(f, "bad track character");
            break;
        case TXT:
            out.insert(out.end(), v.begin(), v.end());
            out.insert(out.end(), width - v.size(), ' ');
            break;
        case BIN:
            out.insert(out.end(), v.begin(), v.end());
            out.insert(out.end(), width - v.size(), '\0');
            break;
        case BITMAP:
            break;
        }
    }
    return out;
}

std::optional<Message> unpack(const uint8_t *data, size_t len, std::string *why) {
    size_t pos = 0;
    auto fail = [&](int f, const std::string &r) -> std::optional<Message> {
        if (why) *why = "field " + std::to_string(f) + ": " + r;
        return std::nullopt;
    };
    auto need = [&](size_t n) { return pos + n <= len; };
    // Reads n digits at pos and moves past them. It checks no bounds itself, so callers call need
    // first.
    auto digits = [&](size_t n, bool track) {
        std::string s;
        size_t bytes = (n + 1) / 2;
        static const char d[] = "0123456789ABCDEF";
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t b = data[pos + i];
            s += (track && (b >> 4) == 0xD) ? '=' : d[b >> 4];
            s += (track && (b & 15) == 0xD) ? '=' : d[b & 15];
        }
        pos += bytes;
        // Numbers are right-aligned (pad first); track data is left-aligned.
        return track ? s.substr(0, n) : s.substr(s.size() - n);
    };
    Message m;
    if (!need(2)) return fail(0, "short");
    m.set(0, digits(4, false));
    if (!need(8)) return fail(1, "short bitmap");
    uint8_t bm[16] = {};
    std::copy(data + pos, data + pos + 8, bm);
    pos += 8;
    bool secondary = bm[0] & 0x80;
    if (secondary) {
        if (!need(8)) return fail(1, "short secondary bitmap");
        std::copy(data + pos, data + pos + 8, bm + 8);
        pos += 8;
        // Refused because only 128 fields are handled, and the extra eight bytes would be read as
        // field data.
        if (bm[8] & 0x80) return fail(1, "third bitmap");
    }
    for (int f = 2; f <= (secondary ? 128 : 64); ++f) {
        if (!(bm[(f - 1) / 8] & (0x80 >> ((f - 1) % 8)))) continue;
        if (f == 65) return fail(f, "field 65 marked");
        Def d = def(f);
        size_t n = size_t(d.len);
        if (d.prefix == 2) {
            if (!need(1)) return fail(f, "short prefix");
            uint8_t b = data[pos++];
            if ((b >> 4) > 9 || (b & 15) > 9) return fail(f, "prefix not decimal");
            // Counts digits for number and track fields, bytes for the rest.
            n = (b >> 4) * 10 + (b & 15);
        } else if (d.prefix == 3) {
            if (!need(2)) return fail(f, "short prefix");
            uint8_t a = data[pos], b = data[pos + 1];
            pos += 2;
            if (a > 9 || (b >> 4) > 9 || (b & 15) > 9) return fail(f, "prefix not decimal");
            n = a * 100 + (b >> 4) * 10 + (b & 15);
        }
        if (int(n) > d.len) return fail(f, "longer than its maximum");
        // Odd digit counts round up to a whole byte: 19 digits take 10 bytes.
        size_t bytes = (d.kind == NUM || d.kind == TRACK) ? (n + 1) / 2 : n;
        if (!need(bytes)) return fail(f, "runs past the end");
        if (d.kind == NUM || d.kind == TRACK)
            m.set(f, digits(n, d.kind == TRACK));
        else {
            // Padding stays in the value: "AB" packed into the eight-byte field 41 comes back with
            // six trailing spaces.
            m.set(f, std::string(reinterpret_cast<const char *>(data + pos), bytes));
            pos += bytes;
        }
    }
    // Field -1 in the reason means the message as a whole, since no single field is to blame.
    if (pos != len) return fail(-1, std::to_string(len - pos) + " bytes left over");
    return m;
}

} // namespace switchsim
