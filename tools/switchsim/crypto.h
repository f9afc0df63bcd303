// Triple DES, the retail MAC and PIN blocks as the switch computes them
// (OpenSSL underneath). Independent of the terminal's PIN pad code.
#ifndef SWITCHSIM_CRYPTO_H
#define SWITCHSIM_CRYPTO_H

#include "wire.h"

#include <string>

namespace switchsim {

// Two-key triple DES (16-byte key) in ECB over whole 8-byte blocks.
Bytes tdes_ecb(const Bytes &key16, const Bytes &data, bool encrypt);

// ANSI X9.19 retail MAC (ISO 9797-1 algorithm 3, zero padding) of data.
Bytes retail_mac(const Bytes &key16, const uint8_t *data, size_t len);

// The 8 upper-case hexadecimal characters the card switch carries in field 64:
// the first 4 bytes of the retail MAC of the message less its last 8 bytes.
std::string field64_mac(const Bytes &macKey, const uint8_t *msg, size_t msgLen);

// Recovers the PIN from an ISO 9564-1 format 0 block enciphered under the PIN
// key; empty when the block is not a valid format 0 block for that card.
std::string recover_pin(const Bytes &pinKey, const Bytes &block, const std::string &pan);

} // namespace switchsim

#endif
