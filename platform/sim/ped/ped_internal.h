// Inner working of the simulated PIN pad, kept apart from the SDK entry
// points so the cipher, the PIN block and the key store can be tested alone.
// Private to platform/sim/ped.
#ifndef PAYTERM_SIM_PED_INTERNAL_H
#define PAYTERM_SIM_PED_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/ped.h"

namespace simped {

// Key bytes wiped when they go out of scope.
class KeyBytes {
public:
    KeyBytes() = default;
    KeyBytes(const void *data, std::size_t length);
    KeyBytes(const KeyBytes &other) = default;
    KeyBytes &operator=(const KeyBytes &other);
    ~KeyBytes();
    const uint8_t *data() const { return bytes_.data(); }
    uint8_t *data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

bool valid_key_length(std::size_t length);

// One 8-byte block of triple-DES (8-byte keys run as single DES).
bool tdes_block(const KeyBytes &key, const uint8_t in[8], uint8_t out[8], bool encrypt);

// ECB, CBC or CFB-64 over whole blocks by the ped_tdea mode word; the caller
// has checked the mode and the length.
bool tdes_run(uint32_t mode, const KeyBytes &key, const uint8_t iv[8], std::size_t length,
              const uint8_t *in, uint8_t *out);

// ANSI X9.19 retail MAC under a 16-byte key, zero padding.
bool retail_mac(const KeyBytes &key, const uint8_t *data, std::size_t length, uint8_t mac[8]);

// ISO 9564-1 format 0 clear PIN block of `pin` (4 to 12 digits) and the
// 16-digit account field; false for malformed input.
bool pin_block_format0(const std::string &pin, const char *account, uint8_t block[8]);

// 6 upper-case hex characters: first 3 bytes of zeros enciphered under key.
std::string check_value(const KeyBytes &key);

// One fault as the control command and the settings give it: CALL, then
// optionally CODE (not 0), COUNT (not 0) and AFTER (0 or more), separated by
// `sep`. False when any part cannot be read.
bool parse_fault(const std::string &text, char sep, sim::PedCall &call, int &code, int &count, int &after);

using SlotId = std::pair<uint32_t, uint32_t>; // key type, index
using Store = std::map<SlotId, KeyBytes>;

// The key store file; false (and `store` untouched) when it cannot be read
// or holds a malformed line. A missing file is an empty store.
bool load_store(const std::string &path, Store &store);
bool save_store(const std::string &path, const Store &store);

} // namespace simped

#endif
