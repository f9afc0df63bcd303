// Card numbers as the database keeps them: enciphered inside the PIN pad
// under the stored-data key (PIN key, slot 3), never in the clear.
//
// Stored form: 48 upper-case hexadecimal characters, the TDES-CBC encryption
// (zero vector) of one 24-byte block of five random decimal digits, the text
// (at most 19 characters) and zero bytes.
#ifndef PURSE_DATABASE_UTILITY_ENCRYPTION_H
#define PURSE_DATABASE_UTILITY_ENCRYPTION_H

namespace purse {
namespace database {
namespace utility {

class Encryption {
  public:
    // pan: terminated text, only its first 19 characters are taken.
    // encryptedPan: 49 bytes. True when the PIN pad enciphered the block; on
    // failure encryptedPan holds the empty text.
    static bool encryptPan(const char *pan, char *encryptedPan);

    // encryptedPan: the 48 hexadecimal characters of a stored form.
    // pan: 20 bytes. True when the text was a stored form and the PIN pad
    // deciphered it; otherwise pan holds the empty text.
    static bool decryptPan(const char *encryptedPan, char *pan);
};

} // namespace utility
} // namespace database
} // namespace purse

#endif
