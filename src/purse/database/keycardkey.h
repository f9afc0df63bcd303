// The key-card key: the 16-character triple-DES key under which the key cards
// of the deployment carry their key block. A protected setting: the
// deployment's value sits in defaults_db (name "keycard_key") of its initial
// database; the working database keeps it only in its stored form (the
// card-number form under the PIN pad's stored-data key, 48 hexadecimal
// characters), deciphered for one key block at a time. It is never shown,
// printed or logged.
#ifndef PURSE_DATABASE_KEYCARDKEY_H
#define PURSE_DATABASE_KEYCARDKEY_H

#include <cstddef>
#include <cstdint>

namespace purse {
namespace database {

constexpr std::size_t kKeyCardKeyLength = 16;

// Moves a value still in the clear (the initial database's, or one left by
// an older build) to its stored form in the working database. True when the
// key rests enciphered afterwards or there is none; false when the PIN pad
// cannot encipher it (the value is left as it was).
bool protectKeyCardKey();

// The key's 16 bytes into `key`; false (key zeroed) when there is none, it
// is not 16 characters, or the PIN pad cannot decipher it. A value found in
// the clear is moved to its stored form on the way. The caller wipes `key`
// as soon as the block is deciphered.
bool keyCardKey(uint8_t key[kKeyCardKeyLength]);

} // namespace database
} // namespace purse

#endif
