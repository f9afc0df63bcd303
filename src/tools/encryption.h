// Triple-DES over a buffer, inside the PIN pad with a key in one of its
// slots, or in software with a key kept as hexadecimal text in section "psp"
// of the settings; and key check values.
//
// Mode word (passed to the PIN pad unchanged): bit 0 encrypt (clear:
// decrypt), bit 8 CBC, else bit 9 CFB, else ECB.
// Key types: 2 master, 3 PIN, 4 MAC (in the pad or as "master", "pin",
// "mac" in the settings); 254 "factory" and 255 "pan" in the settings only.
#ifndef HELPER_TOOLS_ENCRYPTION_H
#define HELPER_TOOLS_ENCRYPTION_H

#include <cstddef>
#include <cstdint>

namespace helper {

namespace detail {

// Software triple-DES, one 8-byte block at a time through the platform's TDEA,
// under `key` of `keylen` bytes (8 or 16). A final partial block is padded
// with zero bytes: ECB writes it as a whole block (output gets length rounded
// up to 8), CBC writes as many cipher bytes as it had data bytes, CFB and OFB
// use the first bytes of the key stream. 0, or TDEA's error code.
int tdes_ecb_encrypt(uint32_t length, const void *input, void *output, const void *key, size_t keylen);
int tdes_ecb_decrypt(uint32_t length, const void *input, void *output, const void *key, size_t keylen);
int tdes_cbc_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);
int tdes_cbc_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);
// 64-bit cipher feedback.
int tdes_cfb_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);
int tdes_cfb_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);
// 64-bit output feedback; decryption is the same operation.
int tdes_ofb_encrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);
int tdes_ofb_decrypt(const void *initializationVector, uint32_t length, const void *input, void *output,
                     const void *key, size_t keylen);

} // namespace detail

class Encryption {
public:
    enum EncryptionDevice { INI_FILE = 0, PED = 1 };

    // The operation of `mode` over `length` bytes of `input` into `output`.
    // PED: the pad's result code (0 success); key types 254 and 255 raise
    // std::runtime_error "unsupported key type".
    // INI_FILE: encryption only (a mode without bit 0 raises "unsupported
    // operation mode"); 0, or the negative code of read_ini_key when the key
    // is missing or malformed (nothing is enciphered then), or TDEA's code.
    static int tdea(EncryptionDevice device, uint32_t mode, uint32_t keyType, uint32_t index, const void *iv,
                    uint32_t length, const void *input, void *output);

    // Key check value: eight zero bytes enciphered under the key (mode with
    // bit 0 set), 8 bytes into output; the result of tdea. A mode that
    // already has bit 0 set raises "unsupported cipher operation mode".
    static int kcv(EncryptionDevice device, uint32_t mode, uint32_t keyType, uint32_t index, const void *iv,
                   void *output);

    // Clears 16 bytes of key and converts the key text of the key type (16 or
    // 32 hexadecimal digits) into it: the number of bytes, 8 or 16. A key
    // type outside the table raises "unsupported key type". A missing key
    // gives the settings store's code (-550 no section "psp", -551 no key);
    // an empty, odd, over-long or non-hexadecimal text gives -20
    // (EEr_InvalidFormat). On failure the 16 bytes stay zero.
    // Every key but the factory key (type 254, kept as its clear digits: it
    // loads an empty PIN pad) is stored as the hexadecimal digits of its
    // TDES-CBC encipherment under the PIN pad's stored-data key (PIN key,
    // slot 3, zero vector) and deciphered here; the data key ("pan", type
    // 255) is always 32 digits. A PIN-pad failure gives -40.
    static int read_ini_key(uint32_t keyType, char *key);
    static int read_ini_pin_key(char *key);
    static int read_ini_mac_key(char *key);
    static int read_ini_master_key(char *key);
    static int read_ini_factory_key(char *key);
    static int read_ini_pan_key(char *key);

private:
    Encryption() {}
};

} // namespace helper

#endif
