// Triple-DES, the retail MAC and the format-0 PIN block of the simulated PIN
// pad, on OpenSSL's EVP ciphers. Two-key keys run as DES-EDE, three-key keys
// as DES-EDE3; a single-length key K runs as DES-EDE with K K, which is DES
// itself (single DES sits in OpenSSL's legacy provider, DES-EDE does not).
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "ped_internal.h"

namespace simped {

// Everything keyed here comes down to tdes_block, which runs one 8-byte block and lets the key
// length pick the cipher. tdes_run chains it over a buffer, retail_mac folds a message into 8
// bytes with it, and check_value enciphers a zero block with it. pin_block_format0 uses no key: it
// only forms the clear block. Failure comes back as false, or as an empty string from check_value,
// so the result must be tested before the output is used.
KeyBytes::KeyBytes(const void *data, std::size_t length)
    : bytes_(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length) {}

// The old key is wiped before the vector overwrites or frees its storage, since a plain vector
// assignment would leave the bytes behind in freed memory. Without the self-assignment test the
// wipe would destroy the source too.
KeyBytes &KeyBytes::operator=(const KeyBytes &other) {
    if (this != &other) {
        if (!bytes_.empty())
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_ = other.bytes_;
    }
    return *this;
}

KeyBytes::~KeyBytes() {
    if (!bytes_.empty())
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

bool valid_key_length(std::size_t length) { return length == 8 || length == 16 || length == 24; }

namespace {

// Fetched once; released at exit so the leak checker stays quiet.
class Ciphers {
public:
    Ciphers()
        : ede_(EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr)),
          ede3_(EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr)) {}
    ~Ciphers() {
        EVP_CIPHER_free(ede_);
        EVP_CIPHER_free(ede3_);
    }
    Ciphers(const Ciphers &) = delete;
    Ciphers &operator=(const Ciphers &) = delete;
    const EVP_CIPHER *ede() const { return ede_; }
    const EVP_CIPHER *ede3() const { return ede3_; }

private:
    EVP_CIPHER *ede_;
    EVP_CIPHER *ede3_;
};

// Built on the first call, and once only even if threads arrive together. A fetch that fails
// leaves a null pointer, which tdes_block reports as false.
const Ciphers &ciphers() {
    static const Ciphers instance;
    return instance;
}

void xor8(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

} // namespace

// The result passes through buf and reaches out only on success, so in and out may be the same
// array and a failed call leaves out as it was.
bool tdes_block(const KeyBytes &key, const uint8_t in[8], uint8_t out[8], bool encrypt) {
    const EVP_CIPHER *cipher = nullptr;
    uint8_t k[24];
    switch (key.size()) {
    case 8:
        // EDE enciphers, deciphers and enciphers again; with the same K in both halves the first
        // two steps cancel and one DES pass remains.
        std::memcpy(k, key.data(), 8);
        std::memcpy(k + 8, key.data(), 8);
        cipher = ciphers().ede();
        break;
    case 16:
        std::memcpy(k, key.data(), 16);
        cipher = ciphers().ede();
        break;
    case 24:
        std::memcpy(k, key.data(), 24);
        cipher = ciphers().ede3();
        break;
    default:
        return false;
    }
    bool ok = false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding has to be off: when deciphering, EVP would otherwise hold the block back for a final
    // call, and n would be 0 instead of 8.
    if (cipher != nullptr && ctx != nullptr &&
        EVP_CipherInit_ex2(ctx, cipher, k, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) {
        uint8_t buf[16];
        int n = 0;
        ok = EVP_CipherUpdate(ctx, buf, &n, in, 8) == 1 && n == 8;
        if (ok)
            std::memcpy(out, buf, 8);
        OPENSSL_cleanse(buf, sizeof buf);
    }
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(k, sizeof k);
    return ok;
}

// length must be a multiple of 8, because each pass reads and writes a whole block. Zero length
// succeeds and writes nothing, and a null iv counts as eight zero bytes. A failure stops the loop
// but leaves the blocks already written in out.
bool tdes_run(uint32_t mode, const KeyBytes &key, const uint8_t iv[8], std::size_t length,
              const uint8_t *in, uint8_t *out) {
    const bool encrypt = (mode & PED_TDEA_ENCRYPT) != 0;
    uint8_t chain[8] = {0};
    if (iv != nullptr)
        std::memcpy(chain, iv, 8);
    uint8_t block[8];
    uint8_t result[8];
    bool ok = true;
    for (std::size_t off = 0; ok && off < length; off += 8) {
        std::memcpy(block, in + off, 8); // in and out may be the same buffer
        if (mode & PED_TDEA_CBC) {
            if (encrypt) {
                xor8(block, block, chain);
                ok = tdes_block(key, block, result, true);
                std::memcpy(chain, result, 8);
            } else {
                ok = tdes_block(key, block, result, false);
                xor8(result, result, chain);
                // The next block needs this ciphertext. It comes from the copy in block, because
                // an in-place run is about to overwrite it in the buffer.
                std::memcpy(chain, block, 8);
            }
        } else if (mode & PED_TDEA_CFB) {
            // 64-bit feedback: the register always takes the cipher block.
            uint8_t stream[8];
            // The cipher enciphers in both directions here, as it only makes the key stream; the
            // XOR below does the enciphering or deciphering.
            ok = tdes_block(key, chain, stream, true);
            xor8(result, block, stream);
            std::memcpy(chain, encrypt ? result : block, 8);
            OPENSSL_cleanse(stream, sizeof stream);
        } else {
            ok = tdes_block(key, block, result, encrypt);
        }
        if (ok)
            std::memcpy(out + off, result, 8);
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(result, sizeof result);
    OPENSSL_cleanse(chain, sizeof chain);
    return ok;
}

bool retail_mac(const KeyBytes &key, const uint8_t *data, std::size_t length, uint8_t mac[8]) {
    if (key.size() != 16 || length == 0)
        return false;
    const KeyBytes left(key.data(), 8);
    const KeyBytes right(key.data() + 8, 8);
    uint8_t chain[8] = {0};
    uint8_t block[8];
    bool ok = true;
    for (std::size_t off = 0; ok && off < length; off += 8) {
        // With 10 bytes of data the second pass has n = 2: two data bytes followed by six zeros.
        const std::size_t n = length - off < 8 ? length - off : 8;
        std::memset(block, 0, 8); // padding method 1: zeros up to the block
        std::memcpy(block, data + off, n);
        xor8(block, block, chain);
        ok = tdes_block(left, block, chain, true);
    }
    // Output transformation: the last block through the right half and back.
    ok = ok && tdes_block(right, chain, block, false) && tdes_block(left, block, chain, true);
    if (ok)
        std::memcpy(mac, chain, 8);
    OPENSSL_cleanse(chain, sizeof chain);
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

// account is XORed in digit by digit as given, so the caller must already have laid it out as the
// 16-digit field.
bool pin_block_format0(const std::string &pin, const char *account, uint8_t block[8]) {
    if (pin.size() < 4 || pin.size() > 12 || account == nullptr)
        return false;
    for (char c : pin)
        if (c < '0' || c > '9')
            return false;
    if (std::strlen(account) != 16)
        return false;
    for (int i = 0; i < 16; ++i)
        if (account[i] < '0' || account[i] > '9')
            return false;
    // PIN field: 0, the length, the digits, then F nibbles.
    uint8_t nibbles[16];
    nibbles[0] = 0;
    nibbles[1] = static_cast<uint8_t>(pin.size());
    for (std::size_t i = 0; i < 14; ++i)
        nibbles[2 + i] = i < pin.size() ? static_cast<uint8_t>(pin[i] - '0') : 0xF;
    for (int i = 0; i < 8; ++i) {
        const uint8_t p = static_cast<uint8_t>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
        const uint8_t a = static_cast<uint8_t>(((account[2 * i] - '0') << 4) | (account[2 * i + 1] - '0'));
        // PIN 1234 gives 04 12 34 FF FF FF FF FF; with account 0000123456789012 the block becomes
        // 04 12 26 CB A9 87 6F ED.
        block[i] = static_cast<uint8_t>(p ^ a);
    }
    OPENSSL_cleanse(nibbles, sizeof nibbles);
    return true;
}

std::string check_value(const KeyBytes &key) {
    static const uint8_t zeros[8] = {0};
    uint8_t out[8];
    if (!tdes_block(key, zeros, out, true))
        return std::string();
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 3; ++i) {
        text += hex[out[i] >> 4];
        text += hex[out[i] & 0xF];
    }
    return text;
}

} // namespace simped
