// Key loading from the key card into the PIN pad. Keys and key blocks live
// in buffers wiped on every path; nothing here writes one to the screen or
// a log.
#include "mordax.h"

#include <stddef.h>
#include <string.h>

#include "ped.h"
#include "pos_lcd.h"
#include "q47samartcard.h"

namespace {

constexpr uint32_t kOfflineMaster = 4;
constexpr uint32_t kKeyLength = 16;
constexpr int kMainKeys = 18;
constexpr int kReserveKeys = 4;
constexpr uint32_t kFirstIndex = 4;
constexpr uint32_t kReserveIndex = 21;
constexpr int kPinKeys = 0;     // offsets in the deciphered block
constexpr int kMacKeys = 408;
constexpr int kReserve = 816;
constexpr uint32_t kPiece = 40; // deciphered 40 bytes at a time

template <size_t N> struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { explicit_bzero(bytes, N); }
};

void prompt(const char *first) {
    lcdClrLine(2, 14);
    lcdDisplay(0, 2, 0x41, "%s", first);
    lcdDisplay(0, 4, 0x41, "%s", " Master Card");
    lcdFlip();
}

// A working key enciphered under `master` (each 8-byte half on its own).
int encipher(const uint8_t *master, const uint8_t *key, uint8_t *out) {
    int rc = TDEA(key, out, master, kKeyLength, PED_TDEA_ENCRYPT_BLOCK);
    if (rc == 0)
        rc = TDEA(key + 8, out + 8, master, kKeyLength, PED_TDEA_ENCRYPT_BLOCK);
    if (rc != 0)
        explicit_bzero(out, kKeyLength);
    return rc;
}

// A working key of the card under its master key into master slot `slot`.
int inject_working(int slot, int type) {
    Secret<17> master, key, enciphered;
    prompt("Please enter");
    int rc = getKeyFromCard(master.bytes, kKeyLength, KC_KEY_MASTER);
    if (rc == 0)
        rc = getKeyFromCard(key.bytes, kKeyLength, type);
    if (rc == 0)
        rc = encipher(master.bytes, key.bytes, enciphered.bytes);
    if (rc != 0)
        return rc;
    const uint32_t s = static_cast<uint32_t>(slot);
    return type == KC_KEY_PIN ? ped_write_pin_key(s, s, kKeyLength, enciphered.bytes)
                              : ped_write_mac_key(s, s, kKeyLength, enciphered.bytes);
}

} // namespace

extern "C" {

int inject_offline_master(void) {
    Secret<17> key;
    prompt("Please enter");
    const int rc = _get_masterkey_from_card(key.bytes);
    if (rc != 0)
        return rc;
    return ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, kOfflineMaster, kKeyLength, key.bytes);
}

int inject_offline_keys(void) {
    Secret<KC_ENCRYPTED_KEYS_LENGTH> block, plain;
    const uint8_t zeros[8] = {0};
    prompt("Please enter");
    int rc = _get_encryptedkeys_from_card(block.bytes);
    if (rc != 0)
        return rc;
    // A piece that does not decipher (an empty or faulty slot 4) ends the
    // load before any key goes in: the keys would be noise.
    for (uint32_t at = 0; at < KC_ENCRYPTED_KEYS_LENGTH; at += kPiece) {
        rc = ped_tdea(0, PED_KEY_MASTER, kOfflineMaster, zeros, kPiece, block.bytes + at, plain.bytes + at);
        if (rc != 0)
            return rc;
    }
    for (int k = 0; k < kMainKeys; ++k) {
        const uint32_t index = kFirstIndex + static_cast<uint32_t>(k);
        rc = ped_inject_pin_key(index, kKeyLength, plain.bytes + kPinKeys + 16 * k);
        if (rc == 0)
            rc = ped_inject_mac_key(index, kKeyLength, plain.bytes + kMacKeys + 16 * k);
        if (rc != 0)
            return rc;
    }
    for (int r = 0; r < kReserveKeys; ++r) {
        const uint32_t index = kReserveIndex + static_cast<uint32_t>(r);
        rc = ped_inject_pin_key(index, kKeyLength, plain.bytes + kReserve + 16 * r);
        if (rc == 0)
            rc = ped_inject_mac_key(index, kKeyLength, plain.bytes + kReserve + 16 * r);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int injectMasterToPOS(int key) {
    Secret<17> master;
    prompt("Please enter");
    const int rc = getKeyFromCard(master.bytes, kKeyLength, KC_KEY_MASTER);
    if (rc != 0)
        return rc;
    return ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, static_cast<uint32_t>(key), kKeyLength,
                                master.bytes);
}

int injectPinToPOS(int key) { return inject_working(key, KC_KEY_PIN); }

int injectMacToPOS(int key) { return inject_working(key, KC_KEY_MAC); }

int injectAllKeyToPOS(int key) {
    Secret<17> master, mac, pin, pinEnciphered, macEnciphered;
    prompt("Please Enter");
    int rc = getKeyFromCard(master.bytes, kKeyLength, KC_KEY_MASTER);
    if (rc == 0)
        rc = getKeyFromCard(mac.bytes, kKeyLength, KC_KEY_MAC);
    if (rc == 0)
        rc = getKeyFromCard(pin.bytes, kKeyLength, KC_KEY_PIN);
    // Both working keys are enciphered before anything is written, so a
    // failing cipher leaves the PIN pad as it was.
    if (rc == 0)
        rc = encipher(master.bytes, pin.bytes, pinEnciphered.bytes);
    if (rc == 0)
        rc = encipher(master.bytes, mac.bytes, macEnciphered.bytes);
    if (rc != 0)
        return rc;
    const uint32_t s = static_cast<uint32_t>(key);
    rc = ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, s, kKeyLength, master.bytes);
    if (rc == 0)
        rc = ped_write_pin_key(s, s, kKeyLength, pinEnciphered.bytes);
    if (rc == 0)
        rc = ped_write_mac_key(s, s, kKeyLength, macEnciphered.bytes);
    return rc;
}

} // extern "C"
