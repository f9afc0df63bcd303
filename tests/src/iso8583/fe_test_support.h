// Shared by the field engine's tests, benchmark and fuzz target: hex
// helpers and the purchase request and reply every one of them uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fe_iso8583.h"

namespace fetest {

// Characters that are not hex digits are skipped, even between the two digits of a byte, and an
// unpaired last digit is dropped: "1 2 3" gives the single byte 0x12.
inline std::vector<uint8_t> Hex(const std::string &text)
{
    std::vector<uint8_t> out;
    // High nibble waiting for its partner; -1 means none is pending, since 0 is a valid nibble.
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            // The shift binds tighter than the OR, so 'A' then 'f' gives 10 << 4 | 15 = 0xAF.
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// Writes uppercase pairs with a space between bytes and none at the ends: {0x0A, 0xFF} gives "0A
// FF". With n of 0 the result is empty and p is not read.
inline std::string ToHex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string ToHex(const std::vector<uint8_t> &v) { return ToHex(v.data(), v.size()); }

// Field 48 of a request: the terminal serial, version and the two flag items.
inline std::string PurchaseField48()
{
    // Each item is a length byte, a tag byte and the value, and the length counts the tag too: 9 =
    // 1 + 8 characters. The four items take 10 + 10 + 3 + 3 = 26 bytes.
    std::string s;
    s += '\x09';
    s += '\x01';
    s += "PT001234";
    s += '\x09';
    s += '\x02';
    s += " V 0.1.5";
    // The literal is split because a hex escape takes in all hex digits that follow; joined,
    // "\x03" and "0" would become one escape.
    s += "\x02\x03"
         "0";
    s += "\x02\x15"
         "2";
    return s;
}

// Holds a zero byte, so it has to be set by length with SetField_Bin, not as a string.
inline const uint8_t kPinBlock[8] = {0x8A, 0x00, 0x3F, 0x12, 0xC4, 0x55, 0x90, 0x01};

// Fields 0, 3, 4, 11, 12, 13, 22, 24, 25, 35, 41, 42, 48, 49, 52, 64.
inline int SetPurchaseRequest(FE_ISO8583_MSG *m)
{
    // Results are ORed together and later fields are still set after a failure, so callers should
    // test only for zero or nonzero.
    int rc = 0;
    rc |= FE_ISO8583_MSG_SetField_Str(0, "0200", m);
    rc |= FE_ISO8583_MSG_SetField_Str(3, "000000", m);
    rc |= FE_ISO8583_MSG_SetField_Str(4, "000000250000", m);
    rc |= FE_ISO8583_MSG_SetField_Str(11, "000123", m);
    rc |= FE_ISO8583_MSG_SetField_Str(12, "153045", m);
    rc |= FE_ISO8583_MSG_SetField_Str(13, "1221", m);
    rc |= FE_ISO8583_MSG_SetField_Str(22, "021", m);
    rc |= FE_ISO8583_MSG_SetField_Str(24, "003", m);
    rc |= FE_ISO8583_MSG_SetField_Str(25, "00", m);
    rc |= FE_ISO8583_MSG_SetField_Str(35, "6037991234567890=28121011234567890", m);
    rc |= FE_ISO8583_MSG_SetField_Str(41, "10203040", m);
    rc |= FE_ISO8583_MSG_SetField_Str(42, "000000012345678", m);
    std::string f48 = PurchaseField48();
    rc |= FE_ISO8583_MSG_SetField_Bin(48, f48.data(), static_cast<uint16_t>(f48.size()), m);
    rc |= FE_ISO8583_MSG_SetField_Str(49, "364", m);
    rc |= FE_ISO8583_MSG_SetField_Bin(52, kPinBlock, 8, m);
    // A fixed value, not computed from the other fields.
    rc |= FE_ISO8583_MSG_SetField_Bin(64, "\x41\x42\x43\x44\x31\x32\x33\x34", 8, m);
    return rc;
}

// The switch's approval of that purchase.
inline int SetPurchaseReply(FE_ISO8583_MSG *m)
{
    int rc = 0;
    rc |= FE_ISO8583_MSG_SetField_Str(0, "0210", m);
    rc |= FE_ISO8583_MSG_SetField_Str(3, "000000", m);
    rc |= FE_ISO8583_MSG_SetField_Str(4, "000000250000", m);
    rc |= FE_ISO8583_MSG_SetField_Str(11, "000123", m);
    rc |= FE_ISO8583_MSG_SetField_Str(12, "153047", m);
    rc |= FE_ISO8583_MSG_SetField_Str(13, "1221", m);
    rc |= FE_ISO8583_MSG_SetField_Str(24, "003", m);
    rc |= FE_ISO8583_MSG_SetField_Str(37, "035612345678", m);
    rc |= FE_ISO8583_MSG_SetField_Str(38, "A1B2C3", m);
    rc |= FE_ISO8583_MSG_SetField_Str(39, "00", m);
    rc |= FE_ISO8583_MSG_SetField_Str(41, "10203040", m);
    rc |= FE_ISO8583_MSG_SetField_Str(42, "000000012345678", m);
    // Two leading bytes and 14 digits make the 16; the split keeps the digits out of the "\x50"
    // escape.
    rc |= FE_ISO8583_MSG_SetField_Bin(48, "\x15\x50" "20241231235959", 16, m);
    rc |= FE_ISO8583_MSG_SetField_Bin(64, "\x39\x38\x37\x36\x46\x45\x44\x43", 8, m);
    return rc;
}

} // namespace fetest
