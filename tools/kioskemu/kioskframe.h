// The kiosk's side of the serial link, written on its own from the link's
// frame forms (its own CRC table, its own parser), so that a fault in the
// terminal's frame code is not mirrored here.
//
//   request (kiosk to terminal)  ':' 'P' 'K' CMD(2) L(3 decimal) DATA(L)
//                                RND(2 hex) CRC(2 hex) CR LF
//                                DATA = items: TAG(2) V(3 decimal) VALUE(V)
//   reply (terminal to kiosk)    ':' 'K' 'P' CMD(2) N(2 hex) DATA(N)
//                                RND(2 hex) CRC(2 hex) CR LF
//   value (kiosk to terminal)    the reply's form from 'K' to 'P', "No"
// The CRC is CRC-8 (polynomial 0x07, most significant bit first, no final
// XOR); its register starts from the CRC-8 of the three-character link seed
// and runs over the receiver through the end of the data.
#ifndef PAYTERM_TOOLS_KIOSKEMU_KIOSKFRAME_H
#define PAYTERM_TOOLS_KIOSKEMU_KIOSKFRAME_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kioskemu {

// CRC-8 of `bytes`, the register starting at `start`.
uint8_t crc8(const std::string &bytes, uint8_t start = 0);
// The frame CRC of `covered` (receiver through data) under `seed`.
uint8_t frameCrc(const std::string &covered, const std::string &seed);

// One item: TAG, V as three decimal digits, the value.
std::string item(const std::string &tag, const std::string &value);

struct Request {
    std::string command;    // two letters
    std::string data;       // the items
    std::string lengthText; // empty: L of the data as three digits
    std::string addresses = "PK"; // receiver, sender
    uint8_t random = 0;
};
std::string buildRequest(const Request &request, const std::string &seed);

// A value frame ("No"): `addresses` receiver and sender.
std::string buildValue(const std::string &data, uint8_t random, const std::string &seed,
                       const std::string &addresses = "PK", const std::string &command = "No");

// A reply frame taken apart.
struct Reply {
    std::string command, data;
    uint8_t random = 0, crc = 0;
};
// Checks one reply frame (':' through LF): ':', the addresses "KP", the
// command letters (letters; `letters` when not empty), the hex length, the
// length of the whole, the random byte's hex, the CRC under `seed`, CR LF.
// Empty when sound, else the name of the first check that failed.
std::string checkReply(const std::string &frame, const std::string &seed, const std::string &letters,
                       Reply &out);

// Checks a payment reply text: three decimal digits that count the rest,
// then whole items up to the end, the last one "PD" of length 1 value "1".
// Empty when sound, else the name of the check that failed; the items in
// order in `items`.
std::string checkPaymentText(const std::string &text, std::vector<std::pair<std::string, std::string>> &items);

} // namespace kioskemu

#endif
