// The key-card dialogue of the SLE4442 library, on the terminal's screen and
// keypad: each call opens the user-card slot, asks the card's PSC (6 digits,
// stars on the screen) and has the card check it before anything else, then
// does its work and closes the slot again. PSCs and key parts are wiped on
// every path and never shown.
#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "pos_iccard.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "sle4442.h"
#include "sim/purse_card.h"
#include "sle4442_internal.h"

namespace {

constexpr int kEntryMs = 120000;
constexpr int kPscDigits = 6;
constexpr int kPartDigits = 2 * SLE4442_PART_LENGTH;
constexpr uint32_t kTitle = 0x41;

// The user-card slot with the card made ready, closed again on every path.
class Session {
public:
    ~Session() {
        if (slot_ >= 0) {
            sle4442_close(slot_);
            iccard_close_cardslot(slot_);
        }
    }
    int open() {
        slot_ = iccard_open_cardslot(ICC_DEVICE_USER);
        if (slot_ < 0)
            return SLE_ERR_NOCARD;
        return sle4442_open(slot_);
    }
    int slot() const { return slot_; }

private:
    int slot_ = -1;
};

template <std::size_t N> struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { OPENSSL_cleanse(bytes, N); }
};

// An entry of exactly `count` characters under `title`, echoed as stars.
int entry(const char *title, unsigned mode, int count, char *text) {
    lcdCls();
    lcdDisplay(0, 2, kTitle, "%s", title);
    lcdFlip();
    lcdGoto(0, 4);
    std::memset(text, 0, static_cast<std::size_t>(count) + 1);
    const int got = kbGetString(mode | KB_STR_MASK, count, count, kEntryMs, text);
    return got == count ? SLE_OK : SLE_ERR_CANCEL;
}

// A PSC of 6 digits, two to a byte.
int ask_psc(const char *title, uint8_t psc[3]) {
    char text[kPscDigits + 1];
    int rc = entry(title, 0, kPscDigits, text);
    for (int i = 0; rc == SLE_OK && i < kPscDigits; ++i)
        if (text[i] < '0' || text[i] > '9')
            rc = SLE_ERR_ENTRY;
    for (int i = 0; rc == SLE_OK && i < 3; ++i)
        psc[i] = static_cast<uint8_t>((text[2 * i] - '0') << 4 | (text[2 * i + 1] - '0'));
    OPENSSL_cleanse(text, sizeof text);
    return rc;
}

// A key part of 32 hexadecimal digits.
int ask_part(const char *title, uint8_t part[SLE4442_PART_LENGTH]) {
    char text[kPartDigits + 1];
    int rc = entry(title, KB_STR_ALPHA, kPartDigits, text);
    std::vector<uint8_t> bytes;
    if (rc == SLE_OK && (!sim::hex_to_bytes(text, bytes) || bytes.size() != SLE4442_PART_LENGTH))
        rc = SLE_ERR_ENTRY;
    if (rc == SLE_OK)
        std::memcpy(part, bytes.data(), SLE4442_PART_LENGTH);
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    OPENSSL_cleanse(text, sizeof text);
    return rc;
}

// Opens the card and has it take the PSC.
int open_with_psc(Session &session) {
    int rc = session.open();
    if (rc != SLE_OK)
        return rc;
    Secret<3> psc;
    rc = ask_psc("ENTER CARD PSC", psc.bytes);
    if (rc != SLE_OK)
        return rc;
    return simsle::verify_psc(session.slot(), psc.bytes);
}

} // namespace

extern "C" {

int sleCard_copykeytocard(unsigned char part) {
    if (part != 1 && part != 2)
        return SLE_ERR_PARAM;
    Session session;
    int rc = open_with_psc(session);
    if (rc != SLE_OK)
        return rc;
    Secret<SLE4442_PART_LENGTH> bytes;
    rc = ask_part(part == 1 ? "KEY PART 1" : "KEY PART 2", bytes.bytes);
    if (rc != SLE_OK)
        return rc;
    return simsle::write_bytes(session.slot(), part == 1 ? SLE4442_PART1_ADDRESS : SLE4442_PART2_ADDRESS,
                               SLE4442_PART_LENGTH, bytes.bytes);
}

int sleCard_copykeyfromcard(unsigned char *key) {
    if (key == nullptr)
        return SLE_ERR_PARAM;
    Session session;
    int rc = open_with_psc(session);
    if (rc != SLE_OK)
        return rc;
    Secret<SLE4442_PART_LENGTH> one, two;
    rc = sle4442_read(session.slot(), SLE4442_PART1_ADDRESS, SLE4442_PART_LENGTH, one.bytes);
    if (rc == SLE_OK)
        rc = sle4442_read(session.slot(), SLE4442_PART2_ADDRESS, SLE4442_PART_LENGTH, two.bytes);
    if (rc != SLE_OK)
        return rc;
    for (int i = 0; i < SLE4442_PART_LENGTH; ++i)
        key[i] = static_cast<unsigned char>(one.bytes[i] ^ two.bytes[i]);
    return SLE_OK;
}

int sleCard_changePassword(void) {
    Session session;
    int rc = open_with_psc(session);
    if (rc != SLE_OK)
        return rc;
    Secret<3> first, second;
    rc = ask_psc("NEW PSC", first.bytes);
    if (rc == SLE_OK)
        rc = ask_psc("REPEAT NEW PSC", second.bytes);
    if (rc != SLE_OK)
        return rc;
    if (CRYPTO_memcmp(first.bytes, second.bytes, 3) != 0)
        return SLE_ERR_MISMATCH;
    return simsle::change_psc(session.slot(), first.bytes);
}

} // extern "C"
