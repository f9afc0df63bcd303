/*
 * Turns a card number into 48 hex digits for storage and back again. The 24-byte clear block holds
 * five random digits, then up to 19 characters of the number, then zero bytes. Both directions
 * must keep this layout and the same zero initial vector.
 */
#include "utility/encryption.h"

#include "utility/storeddatakey.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ped.h"

namespace purse {
namespace database {
namespace utility {

namespace {

const size_t kBlock = 24;
const size_t kPrefix = 5;
const size_t kMaxPan = 19;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool Encryption::encryptPan(const char *pan, char *encryptedPan) {
    if (encryptedPan == nullptr)
        return false;
    // Emptied first, so a later failure leaves an empty string rather than old text.
    encryptedPan[0] = '\0';
    if (pan == nullptr)
        return false;

    uint8_t block[kBlock] = {0};
    for (size_t i = 0; i < kPrefix; ++i) {
        const int r = ped_get_random();
        if (r < 0)
            return false;
        block[i] = static_cast<uint8_t>('0' + r % 10);
    }
    // A 16-digit number ends at byte 21, and the three zero bytes left over mark its end for
    // decryptPan.
    const size_t len = strnlen(pan, kMaxPan);
    std::memcpy(block + kPrefix, pan, len);

    const uint8_t iv[8] = {0};
    uint8_t out[kBlock] = {0};
    const int rc = storedDataTdea(0x101, iv, kBlock, block, out);
    std::memset(block, 0, sizeof block);
    if (rc != 0)
        return false;
    // The output needs 49 bytes: two digits per byte and the terminator.
    for (size_t i = 0; i < kBlock; ++i)
        std::snprintf(encryptedPan + 2 * i, 3, "%02X", out[i]);
    encryptedPan[2 * kBlock] = '\0';
    return true;
}

bool Encryption::decryptPan(const char *encryptedPan, char *pan) {
    if (pan == nullptr)
        return false;
    pan[0] = '\0';
    // Looking one character past 48 is enough to refuse longer text.
    if (encryptedPan == nullptr || strnlen(encryptedPan, 2 * kBlock + 1) != 2 * kBlock)
        return false;

    uint8_t in[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        const int hi = hexValue(encryptedPan[2 * i]);
        const int lo = hexValue(encryptedPan[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        in[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    const uint8_t iv[8] = {0};
    uint8_t block[kBlock] = {0};
    if (storedDataTdea(0x100, iv, kBlock, in, block) != 0)
        return false;
    const char *text = reinterpret_cast<const char *>(block + kPrefix);
    // A 19-character number fills the block with no zero after it, hence the bound; `pan` needs 20
    // bytes.
    const size_t len = strnlen(text, kMaxPan);
    std::memcpy(pan, text, len);
    pan[len] = '\0';
    std::memset(block, 0, sizeof block);
    return true;
}

} // namespace utility
} // namespace database
} // namespace purse
