/*
 * Keeps one named setting enciphered at rest and hands out its clear bytes on request. Both public
 * functions read the setting, tell its form by length and characters, and use store() to replace a
 * clear value. Working copies held here are wiped before returning.
 */
#include "keycardkey.h"

#include "database.h"
#include "defaults.h"
#include "utility/encryption.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace purse {
namespace database {

namespace {

const char kName[] = "keycard_key";
constexpr std::size_t kStoredLength = 48;

void wipe(void *p, std::size_t n) {
    // Writes through a volatile pointer cannot be dropped as dead stores, even when the buffer is
    // never read again.
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n-- > 0)
        *b++ = 0;
}

bool storedForm(const std::string &value) {
    return value.size() == kStoredLength && value.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

void wipeText(std::string &text) {
    // Overwriting must come before clear(), which resets the length without erasing the
    // characters.
    if (!text.empty())
        wipe(&text[0], text.size());
    text.clear();
}

// Replaces the clear value by its stored form in the working database; false
// when the PIN pad could not encipher it.
bool store(const std::string &clear) {
    char stored[kStoredLength + 1];
    // Enciphering comes before the transaction, so a failure leaves the row untouched.
    if (!utility::Encryption::encryptPan(clear.c_str(), stored))
        return false;
    Transaction tr;
    tr.sql() << "INSERT OR REPLACE INTO defaults_db (NAME, VALUE) VALUES (?, ?);" << kName << stored
             << cppdb::exec;
    tr.commit();
    return true;
}

} // namespace

bool protectKeyCardKey() {
    std::string value;
    if (!defaultText(kName, value))
        return true;
    if (storedForm(value))
        return true;
    // The length test short-circuits: a value of, say, 15 characters is never enciphered and stays
    // as it is.
    const bool ok = value.size() == kKeyCardKeyLength && store(value);
    wipeText(value);
    if (!ok)
        std::printf("\r\nkey-card key left as it was\r\n");
    return ok;
}

bool keyCardKey(uint8_t key[kKeyCardKeyLength]) {
    std::memset(key, 0, kKeyCardKeyLength);
    std::string value;
    if (!defaultText(kName, value))
        return false;
    char clear[20] = {0};
    bool ok = false;
    if (storedForm(value)) {
        ok = utility::Encryption::decryptPan(value.c_str(), clear) && std::strlen(clear) == kKeyCardKeyLength;
    } else if (value.size() == kKeyCardKeyLength) {
        std::memcpy(clear, value.data(), kKeyCardKeyLength);
        // The key is usable even if storing it fails below; the next call then tries again.
        ok = true;
        if (!store(value))
            std::printf("\r\nkey-card key left as it was\r\n");
    }
    if (ok)
        std::memcpy(key, clear, kKeyCardKeyLength);
    wipe(clear, sizeof clear);
    wipeText(value);
    return ok;
}

} // namespace database
} // namespace purse
