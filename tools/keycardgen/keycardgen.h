// Key cards of the terminal's own layout for the simulated SLE4442 slot: the
// card password and the card host's master key in a 40-byte key block,
// triple-DES ECB enciphered under the key-card key and written as Base64
// text at card addresses 32 to 223. Test equipment, with its own coding of
// the block (OpenSSL), apart from the terminal's.
//
// TEST VALUES: the password, master key, key-card key and PSC below belong
// to the simulated cards only; no deployed terminal or key card holds them.
#ifndef PAYTERM_TOOLS_KEYCARDGEN_H
#define PAYTERM_TOOLS_KEYCARDGEN_H

#include <cstdint>
#include <string>
#include <vector>

namespace keycardgen {

// The key-card key of the initial database (defaults_db "keycard_key").
extern const char *const kKeyCardKey;

struct KeyCardImage {
    std::string password = "1357";                          // the card password: 4 digits
    std::string master = "0F1E2D3C4B5A69788796A5B4C3D2E1F0"; // 32 hexadecimal digits
    std::string key = kKeyCardKey;                           // 16 characters
    bool zero_end = false;    // a zero byte ends the text in place of its "=" padding
    bool short_block = false; // only the first 32 bytes of the block are written
    bool lower = false;       // the hexadecimal digits of the block in lower case
    std::string psc = "314159";
    // When set: these 40 characters are the block's text as they stand, in
    // place of the password and the key (the card of a faulty writer).
    std::string block_text;
};

// The card's 256 bytes; false (error says why) for a password that is not
// 4 digits, a master key that is not 32 hexadecimal digits, a key that is
// not 16 characters or a block text that is not 40 characters.
bool card_memory(const KeyCardImage &card, std::vector<uint8_t> &memory, std::string &error);

// The card file (model sle4442, mode 0600).
bool write_key_card(const std::string &path, const KeyCardImage &card, std::string &error);

} // namespace keycardgen

#endif
