// Base64 over OpenSSL's block coder; the alphabet scan and the group rules
// are the key card's.
#include "base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

// Turns Base64 text into bytes and back, leaving the bit work to OpenSSL and keeping the length
// rules here. The decoder first measures the leading run of alphabet characters, then decodes it
// in groups of four; the string version only sizes a buffer for it and wipes that buffer
// afterwards. The alphabet test decides where the text ends.
bool is_base64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::size_t base64_decode_into(const char *text, std::size_t length, unsigned char *out, std::size_t capacity) {
    if (text == nullptr)
        return 0;
    std::size_t chars = 0;
    while (chars < length && is_base64(static_cast<unsigned char>(text[chars])))
        ++chars;
    // Counts past `capacity` too, so a caller can detect a short buffer, or pass a null `out` just
    // to measure.
    std::size_t produced = 0;
    for (std::size_t at = 0; at < chars; at += 4) {
        const std::size_t left = chars - at;
        // A last group of one character carries no whole byte.
        if (left == 1)
            break;
        // A short last group is filled up with "=", because EVP_DecodeBlock takes whole groups of
        // four.
        unsigned char group[4] = {'=', '=', '=', '='};
        std::memcpy(group, text + at, left < 4 ? left : 4);
        unsigned char bytes[3];
        if (EVP_DecodeBlock(bytes, group, 4) != 3)
            break;
        // EVP_DecodeBlock reports 3 even for a padded group, so the real count comes from the
        // characters: "QUI" has 3 and gives the 2 bytes "AB".
        const std::size_t n = left >= 4 ? 3 : left - 1;
        for (std::size_t i = 0; i < n; ++i, ++produced)
            if (out != nullptr && produced < capacity)
                out[produced] = bytes[i];
        OPENSSL_cleanse(bytes, sizeof bytes);
        OPENSSL_cleanse(group, sizeof group);
    }
    return produced;
}

std::string base64_decode(const std::string &encoded) {
    // Rounds up generously: 6 characters give room for 6 bytes though only 4 result.
    std::vector<unsigned char> bytes(encoded.size() / 4 * 3 + 3);
    const std::size_t n = base64_decode_into(encoded.data(), encoded.size(), bytes.data(), bytes.size());
    std::string result(reinterpret_cast<const char *>(bytes.data()), n);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return result;
}

std::string base64_encode(const unsigned char *bytes, unsigned int length) {
    if (bytes == nullptr || length == 0)
        return std::string();
    // The extra byte takes the terminator EVP_EncodeBlock writes: 4 bytes need 8 characters, so 9
    // are reserved.
    std::vector<unsigned char> text((length + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(text.data(), bytes, static_cast<int>(length));
    return std::string(reinterpret_cast<const char *>(text.data()), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string convertToString(const char *buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(size));
}
