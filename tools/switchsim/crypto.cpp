/*
 * Builds the card and e-purse checks from one OpenSSL call: the DES and triple DES operations here
 * end in cipher(), which throws std::runtime_error on failure. The MAC and PIN functions report a
 * message, block or card number they can't use with an empty string instead, so a caller has to
 * tell the two apart.
 */
#include "crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace switchsim {
namespace {

Bytes cipher(const char *name, const Bytes &key, const Bytes &data, bool encrypt) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> c(EVP_CIPHER_fetch(nullptr, name, nullptr),
                                                             EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
    // With padding switched off below, only whole 8-byte blocks can be processed. The key must
    // hold 16 bytes, as OpenSSL reads that many from key.data().
    if (!c || !ctx || data.size() % 8) throw std::runtime_error("cipher unavailable");
    Bytes out(data.size() + 8);
    int n = 0, m = 0;
    if (!EVP_CipherInit_ex2(ctx.get(), c.get(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
        !EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), int(data.size())) ||
        !EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m))
        throw std::runtime_error("cipher failed");
    out.resize(size_t(n + m));
    return out;
}

// Single DES as two-key triple DES with both halves equal, so no legacy
// provider is needed.
Bytes des(const uint8_t *k8, const Bytes &block, bool encrypt) {
    Bytes key(k8, k8 + 8);
    key.insert(key.end(), k8, k8 + 8);
    return cipher("DES-EDE-ECB", key, block, encrypt);
}

} // namespace

Bytes tdes_ecb(const Bytes &key16, const Bytes &data, bool encrypt) {
    return cipher("DES-EDE-ECB", key16, data, encrypt);
}

Bytes retail_mac(const Bytes &key16, const uint8_t *data, size_t len) {
    Bytes h(8, 0);
    // Empty data still counts as one block of zeros, and 12 bytes make 2 blocks, the last 4 bytes
    // being zero.
    size_t blocks = len == 0 ? 1 : (len + 7) / 8;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < 8; ++i) {
            size_t at = b * 8 + i;
            h[i] ^= at < len ? data[at] : 0;
        }
        h = des(key16.data(), h, true);
    }
    // Only the last chaining value passes through the second key half; the blocks before it use
    // single DES with the first half.
    h = des(key16.data() + 8, h, false);
    return des(key16.data(), h, true);
}

std::string field64_mac(const Bytes &macKey, const uint8_t *msg, size_t msgLen) {
    if (msgLen < 8) return {};
    Bytes mac = retail_mac(macKey, msg, msgLen - 8);
    return hex(mac.data(), 4);
}

std::string recover_pin(const Bytes &pinKey, const Bytes &block, const std::string &pan) {
    if (block.size() != 8 || pan.size() < 13) return {};
    Bytes clear = tdes_ecb(pinKey, block, false);
    // The 12 digits before the check digit: 1234567890123456 gives 0000456789012345.
    std::string acct = "0000" + pan.substr(pan.size() - 13, 12);
    Bytes a = unhex(acct);
    for (size_t i = 0; i < 8; ++i) clear[i] ^= a[i];
    std::string h = hex(clear);
    if (h[0] != '0') return {};
    int n = h[1] - '0';
    if (n < 4 || n > 12) return {};
    std::string pin = h.substr(2, size_t(n));
    for (char c : pin)
        if (c < '0' || c > '9') return {};
    // PIN 1234 must read 041234FFFFFFFFFF here; a wrong key or card number shows as a broken digit
    // or filler.
    for (size_t i = 2 + size_t(n); i < 16; ++i)
        if (h[i] != 'F') return {};
    return pin;
}

} // namespace switchsim
