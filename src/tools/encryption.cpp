/*
 * Sends each cipher request one of two ways: Encryption::tdea hands it to ped_tdea for the PIN
 * pad, or loads a key from the settings with read_ini_key and runs a software loop chosen by the
 * mode. The loops cut the input into 8-byte blocks with take and pass each through encipher, which
 * calls TDEA. One function serves both directions for ECB, and one for CFB and OFB, while CBC has
 * a loop for each direction. Stored keys other than the factory key are deciphered by the PIN pad,
 * so the software path usually needs the pad too.
 */
#include "encryption.h"

#include <cstring>
#include <stdexcept>

#include "errors.h"
#include "ped.h"
#include "settings.h"
#include "stringplus.h"

namespace helper {

namespace {

// Key material is wiped where it was held; a plain memset may be dropped by
// the optimiser as a dead store.
void wipe(void *data, size_t n) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (n-- > 0)
        *p++ = 0;
}

// An 8-byte work buffer that starts as zeros and is wiped by its destructor, so the early returns
// on a TDEA error clear it as well.
class Block {
public:
    Block() { std::memset(bytes, 0, sizeof bytes); }
    ~Block() { wipe(bytes, sizeof bytes); }
    unsigned char bytes[8];
};

// Handles exactly one 8-byte block and returns TDEA's code unchanged; the loops stop at the first
// code that is not 0.
int encipher(const unsigned char *in, unsigned char *out, const void *key, size_t keylen, bool encrypt) {
    return TDEA(in, out, key, static_cast<uint32_t>(keylen), encrypt ? PED_TDEA_ENCRYPT_BLOCK : PED_TDEA_DECRYPT_BLOCK);
}

// The next block of input, zero-padded; the count of data bytes in it.
size_t take(const unsigned char *input, uint32_t length, uint32_t offset, unsigned char block[8]) {
    // Callers keep offset below length, so the unsigned difference cannot wrap. Length 20 and
    // offset 16 give 4, and the last four bytes of block stay zero.
    const size_t n = length - offset < 8 ? length - offset : 8;
    std::memset(block, 0, 8);
    std::memcpy(block, input + offset, n);
    return n;
}

int ecb(uint32_t length, const void *input, void *output, const void *key, size_t keylen, bool encrypt) {
    const unsigned char *in = static_cast<const unsigned char *>(input);
    unsigned char *out = static_cast<unsigned char *>(output);
    Block block;
    // Length 20 takes three rounds and writes 24 bytes, so output needs room for the rounded-up
    // length.
    for (uint32_t off = 0; off < length; off += 8) {
        // The input is copied before TDEA writes, so input and output may be the same buffer.
        take(in, length, off, block.bytes);
        const int rc = encipher(block.bytes, out + off, key, keylen, encrypt);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// CFB and OFB: output = input XOR the encryption of the register; the
// register then takes the cipher block (CFB) or that encryption (OFB).
int feedback(const void *iv, uint32_t length, const void *input, void *output, const void *key, size_t keylen,
             bool cfb, bool encrypt) {
    const unsigned char *in = static_cast<const unsigned char *>(input);
    unsigned char *out = static_cast<unsigned char *>(output);
    Block reg, stream, data;
    std::memcpy(reg.bytes, iv, 8);
    for (uint32_t off = 0; off < length; off += 8) {
        const size_t n = take(in, length, off, data.bytes);
        // Both directions encrypt the register: XOR with the same key stream both hides and
        // restores the data, so TDEA's decrypt mode is not used here.
        const int rc = encipher(reg.bytes, stream.bytes, key, keylen, true);
        if (rc != 0)
            return rc;
        for (size_t i = 0; i < 8; ++i)
            stream.bytes[i] ^= data.bytes[i];
        // Only the n data bytes are written, so a short final block needs no extra room in output.
        std::memcpy(out + off, stream.bytes, n);
        if (!cfb) {
            // A second XOR with the data gives back the bare key stream: 5A with data 0F became
            // 55, and 55 XOR 0F is 5A again.
            for (size_t i = 0; i < 8; ++i)
                reg.bytes[i] = static_cast<unsigned char>(stream.bytes[i] ^ data.bytes[i]);
        } else {
            // The cipher text is the result when encrypting and the input when decrypting. It
            // comes from the copy in data, since output may already have overwritten input.
            std::memcpy(reg.bytes, encrypt ? stream.bytes : data.bytes, 8);
        }
    }
    return 0;
}

// Maps a key type to its key in section "psp"; null marks a type that has none, which read_ini_key
// turns into an exception.
const char *ini_key_name(uint32_t keyType) {
    switch (keyType) {
    case 2:
        return "master";
    case 3:
        return "pin";
    case 4:
        return "mac";
    case 254:
        return "factory";
    case 255:
        return "pan";
    default:
        return nullptr;
    }
}

} // namespace

namespace detail {

int tdes_ecb_encrypt(uint32_t length, const void *input, void *output, const void *key, size_t keylen) {
    return ecb(length, input, output, key, keylen, true);
}

int tdes_ecb_decrypt(uint32_t length, const void *input, void *output, const void *key, size_t keylen) {
    return ecb(length, input, output, key, keylen, false);
}

int tdes_cbc_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    const unsigned char *in = static_cast<const unsigned char *>(input);
    unsigned char *out = static_cast<unsigned char *>(output);
    Block chain, block, cipher;
    std::memcpy(chain.bytes, initializationVector, 8);
    for (uint32_t off = 0; off < length; off += 8) {
        const size_t n = take(in, length, off, block.bytes);
        // Only the data bytes take the chaining value; padding stays zero.
        for (size_t i = 0; i < n; ++i)
            block.bytes[i] ^= chain.bytes[i];
        const int rc = encipher(block.bytes, cipher.bytes, key, keylen, true);
        if (rc != 0)
            return rc;
        // A final block with 4 data bytes is enciphered as 8, but only its first 4 cipher bytes go
        // out.
        std::memcpy(out + off, cipher.bytes, n);
        std::memcpy(chain.bytes, cipher.bytes, 8);
    }
    return 0;
}

int tdes_cbc_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    const unsigned char *in = static_cast<const unsigned char *>(input);
    unsigned char *out = static_cast<unsigned char *>(output);
    Block chain, block, plain;
    std::memcpy(chain.bytes, initializationVector, 8);
    for (uint32_t off = 0; off < length; off += 8) {
        const size_t n = take(in, length, off, block.bytes); // in may be out
        const int rc = encipher(block.bytes, plain.bytes, key, keylen, false);
        if (rc != 0)
            return rc;
        for (size_t i = 0; i < 8; ++i)
            plain.bytes[i] ^= chain.bytes[i];
        std::memcpy(out + off, plain.bytes, n);
        // The next block chains on this block's cipher text. It is taken from the saved copy
        // because, when both buffers are the same, the line above has replaced it with clear text.
        std::memcpy(chain.bytes, block.bytes, 8);
    }
    return 0;
}

int tdes_cfb_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    return feedback(initializationVector, length, input, output, key, keylen, true, true);
}

int tdes_cfb_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    return feedback(initializationVector, length, input, output, key, keylen, true, false);
}

int tdes_ofb_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    return feedback(initializationVector, length, input, output, key, keylen, false, true);
}

// Runs the same steps as encryption, since feedback does not look at the encrypt flag when cfb is
// false.
int tdes_ofb_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen) {
    return feedback(initializationVector, length, input, output, key, keylen, false, false);
}

} // namespace detail

int Encryption::tdea(EncryptionDevice device, uint32_t mode, uint32_t keyType, uint32_t index, const void *iv,
                     uint32_t length, const void *input, void *output) {
    if (device == PED) {
        // These two types exist in the settings only, so they are refused before the pad is
        // called.
        if (keyType == 254 || keyType == 255)
            throw std::runtime_error("unsupported key type");
        return ped_tdea(mode, keyType, index, iv, length, input, output);
    }

    // Any device other than PED comes here; index has no effect on this path.
    char key[16];
    const int keylen = read_ini_key(keyType, key);
    // A failed read leaves key zeroed, so nothing needs wiping. This test comes before the mode
    // test, so a missing key is reported by its code even for a decrypting mode.
    if (keylen < 0)
        return keylen;
    if ((mode & PED_TDEA_ENCRYPT) == 0) {
        // The key is already loaded here and a plain array has no destructor to clear it, so it
        // must be wiped before the throw.
        wipe(key, sizeof key);
        throw std::runtime_error("unsupported operation mode");
    }
    static const unsigned char zeroIv[8] = {0};
    // The CBC and CFB loops copy 8 bytes from iv without a null test.
    if (iv == nullptr)
        iv = zeroIv;
    int rc;
    // CBC is tested first, so it wins when both mode bits are set.
    if (mode & PED_TDEA_CBC)
        rc = detail::tdes_cbc_encrypt(iv, length, input, output, key, static_cast<size_t>(keylen));
    else if (mode & PED_TDEA_CFB)
        rc = detail::tdes_cfb_encrypt(iv, length, input, output, key, static_cast<size_t>(keylen));
    else
        rc = detail::tdes_ecb_encrypt(length, input, output, key, static_cast<size_t>(keylen));
    wipe(key, sizeof key);
    return rc;
}

int Encryption::kcv(EncryptionDevice device, uint32_t mode, uint32_t keyType, uint32_t index, const void *iv,
                    void *output) {
    // The caller passes the mode without the encrypt bit, which is added below; the chaining bits
    // go through to tdea.
    if (mode & PED_TDEA_ENCRYPT)
        throw std::runtime_error("unsupported cipher operation mode");
    static const unsigned char zeros[8] = {0};
    return tdea(device, mode | PED_TDEA_ENCRYPT, keyType, index, iv, 8, zeros, output);
}

// Works in three steps: read the text, turn its digits into bytes in a local buffer, then decipher
// or copy them into key. Since key is filled only in the last step, a bad digit halfway leaves it
// zero.
int Encryption::read_ini_key(uint32_t keyType, char *key) {
    const char *name = ini_key_name(keyType);
    if (name == nullptr)
        throw std::runtime_error("unsupported key type");
    std::memset(key, 0, 16);
    // Room for more than a key's 32 digits, so a longer text is seen whole
    // enough to be refused rather than cut to a different key.
    char text[40];
    const int n = ini_get_string("psp", name, text, sizeof text);
    if (n < 0) {
        wipe(text, sizeof text);
        return n;
    }
    // rc holds the key length from here on, or a negative error: 32 digits give 16, 16 digits give
    // 8, and 33 digits are refused.
    int rc = (n == 16 || n == 32) ? n / 2 : EEr_InvalidFormat;
    unsigned char bytes[16];
    // Each pair of digits makes one byte, so byte 3 comes from characters 6 and 7. The rc test
    // ends the loop at the first bad pair.
    for (int i = 0; rc > 0 && i < n / 2; ++i)
        if (kx_XXtoi(text + 2 * i, &bytes[i]) != 0)
            rc = EEr_InvalidFormat;
    if (rc > 0 && keyType != 254) {
        // Every key but the factory key (which loads an empty PIN pad) rests
        // enciphered under the PIN pad's stored-data key (PIN key, slot 3;
        // CBC with a zero vector); only its clear bytes leave this function.
        // The data key is always double length.
        static const unsigned char zeroIv[8] = {0};
        // The length is tested before the pad is called, so a 16-digit data key is refused without
        // using the pad.
        if (keyType == 255 && rc != 16)
            rc = EEr_InvalidFormat;
        else if (ped_tdea(PED_TDEA_CBC, 3, 3, zeroIv, static_cast<uint32_t>(rc), bytes, key) != 0) {
            // Clears anything the pad may have written before it failed, to keep the rule that a
            // failure leaves 16 zero bytes.
            std::memset(key, 0, 16);
            rc = EEr_OperationFailed;
        }
    } else if (rc > 0) {
        // An 8-byte factory key leaves the upper half of key zero.
        std::memcpy(key, bytes, static_cast<size_t>(rc));
    }
    wipe(bytes, sizeof bytes);
    wipe(text, sizeof text);
    return rc;
}

int Encryption::read_ini_pin_key(char *key) { return read_ini_key(3, key); }
int Encryption::read_ini_mac_key(char *key) { return read_ini_key(4, key); }
int Encryption::read_ini_master_key(char *key) { return read_ini_key(2, key); }
int Encryption::read_ini_factory_key(char *key) { return read_ini_key(254, key); }
int Encryption::read_ini_pan_key(char *key) { return read_ini_key(255, key); }

} // namespace helper
