// Base64 text (RFC 4648 alphabet "A" to "Z", "a" to "z", "0" to "9", "+",
// "/", "=" padding, no line breaks), as the key card carries its key block.
#ifndef PAYTERM_APP_KEYS_BASE64_H
#define PAYTERM_APP_KEYS_BASE64_H

#include <cstddef>
#include <string>

// True for a character of the alphabet ("=" is not one).
bool is_base64(unsigned char c);

// The bytes of `encoded`. Characters are taken while they are in the
// alphabet; the first "=" or the first other character (a zero byte, say)
// ends the text. Every whole group of four characters gives three bytes; a
// last group of two or three characters gives one or two, a lone last
// character nothing.
std::string base64_decode(const std::string &encoded);

// The same into `out` (at most `capacity` bytes): the number of bytes the
// text decodes to, which may exceed `capacity` (only `capacity` are written
// then). Nothing is kept anywhere else, so a caller decoding a secret wipes
// `out` and owns every copy.
std::size_t base64_decode_into(const char *text, std::size_t length, unsigned char *out, std::size_t capacity);

// The standard encoding of `length` bytes, with "=" padding.
std::string base64_encode(const unsigned char *bytes, unsigned int length);

// Exactly `size` characters of `buffer`, zero bytes included.
std::string convertToString(const char *buffer, int size);

#endif
