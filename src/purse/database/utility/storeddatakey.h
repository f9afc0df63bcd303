// TDES with the PIN pad's stored-data key (PIN key, slot 3): the key under
// which every secret the database keeps is enciphered.
#ifndef PURSE_DATABASE_UTILITY_STOREDDATAKEY_H
#define PURSE_DATABASE_UTILITY_STOREDDATAKEY_H

#include <cstdint>

#include <encryption.h> // helper::Encryption (src/tools)

namespace purse {
namespace database {
namespace utility {

const uint32_t kStoredDataKeyType = 3;
const uint32_t kStoredDataKeyIndex = 3;

// mode 0x101 enciphers, 0x100 deciphers (CBC); 0 on success.
inline int storedDataTdea(uint32_t mode, const void *iv, uint32_t length, const void *input,
                          void *output) {
    return helper::Encryption::tdea(helper::Encryption::PED, mode, kStoredDataKeyType,
                                    kStoredDataKeyIndex, iv, length, input, output);
}

} // namespace utility
} // namespace database
} // namespace purse

#endif
