/*
 * Builds a key card's memory in stages: the fields are checked, laid out as 40 characters of text,
 * enciphered, Base64 encoded and placed in a 256-byte image. write_key_card hands that image and
 * the PSC to cardfix, which makes the file. No state is kept between calls, and a failed check
 * comes back as false with its reason in the caller's error string.
 */
#include "keycardgen.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>

#include "cardfix.h"

namespace keycardgen {

const char *const kKeyCardKey = "KeyCardTestKey16";

namespace {

// The 40-byte block encodes to 56 Base64 characters and the short one to 44, so both fit the 192
// of room.
constexpr std::size_t kTextAddress = 32;
constexpr std::size_t kTextRoom = 192;
constexpr std::size_t kBlock = 40;
constexpr std::size_t kShortBlock = 32;

bool digits(const std::string &s, std::size_t n) {
    if (s.size() != n)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool hex32(const std::string &s) {
    if (s.size() != 32)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Two-key triple DES (K1 K2 K1), ECB, no padding.
bool encipher(const std::string &key, const uint8_t *in, std::size_t n, uint8_t *out) {
    // No key length is passed on and OpenSSL reads 16 bytes, so the caller must check the size
    // first. With padding off, n must be a multiple of 8 or the final step fails.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, tail = 0;
    const bool ok = ctx != nullptr &&
                    EVP_EncryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr,
                                       reinterpret_cast<const unsigned char *>(key.data()), nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_EncryptUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out + len, &tail) == 1 && static_cast<std::size_t>(len + tail) == n;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

bool card_memory(const KeyCardImage &card, std::vector<uint8_t> &memory, std::string &error) {
    if (!digits(card.password, 4)) {
        error = "the password is 4 digits";
        return false;
    }
    if (!hex32(card.master)) {
        error = "the master key is 32 hexadecimal digits";
        return false;
    }
    if (card.key.size() != 16) {
        error = "the key-card key is 16 characters";
        return false;
    }
    char text[kBlock + 1];
    // A given block text replaces the one laid out below, yet password and master must still pass
    // the checks above.
    if (!card.block_text.empty()) {
        if (card.block_text.size() != kBlock) {
            error = "the block text is 40 characters";
            return false;
        }
        card.block_text.copy(text, kBlock);
    } else {
        // Each digit goes in as the hexadecimal form of its character code: "1357" becomes
        // "31333537". The zero that snprintf adds is overwritten by what follows.
        for (std::size_t i = 0; i < 4; ++i)
            std::snprintf(text + 2 * i, 3, card.lower ? "%02x" : "%02X",
                          static_cast<unsigned char>(card.password[i]));
        for (std::size_t i = 0; i < 32; ++i) {
            const unsigned char c = static_cast<unsigned char>(card.master[i]);
            text[8 + i] = static_cast<char>(card.lower ? std::tolower(c) : std::toupper(c));
        }
    }
    uint8_t block[kBlock];
    const bool ok = encipher(card.key, reinterpret_cast<const uint8_t *>(text), kBlock, block);
    OPENSSL_cleanse(text, sizeof text);
    if (!ok) {
        error = "the block could not be enciphered";
        return false;
    }
    // ECB enciphers each 8 bytes on their own, so the short form is the first four cipher blocks
    // unchanged.
    const std::size_t n = card.short_block ? kShortBlock : kBlock;
    unsigned char b64[kTextRoom + 1];
    std::size_t chars = static_cast<std::size_t>(EVP_EncodeBlock(b64, block, static_cast<int>(n)));
    OPENSSL_cleanse(block, sizeof block);
    // 40 bytes encode with two "=" and 32 with one, so the zero byte lands at address 86 or 75.
    if (card.zero_end)
        while (chars > 0 && b64[chars - 1] == '=')
            --chars;
    memory.assign(256, 0xFF);
    for (std::size_t i = 0; i < chars; ++i)
        memory[kTextAddress + i] = b64[i];
    if (card.zero_end)
        memory[kTextAddress + chars] = 0x00;
    return true;
}

bool write_key_card(const std::string &path, const KeyCardImage &card, std::string &error) {
    cardfix::SleCard sle;
    sle.psc = card.psc;
    if (!card_memory(card, sle.memory, error))
        return false;
    return cardfix::write_card_file(path, sle, error);
}

} // namespace keycardgen
