// Any bytes as the key card's replies: the key-card store's exports stay
// within their buffers and return only their own result codes, whatever the
// card answers. The input is a series of replies, each a 2-byte length
// (little-endian, at most 320) and its bytes; the card answers "6F 00" once
// they run out. Every export gets its PINs and key parts typed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pos_kb.h"
#include "q47samartcard.h"
#include "sim/core.h"
#include "sim/iccard.h"
#include "sim/keypad.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kAid[9] = {0x57, 0x12, 0x14, 0xBB, 0x20, 0x04, 0x82, 0x79, 0x30};

void keys(const char *text) {
    sim::clear_keys();
    for (const char *t = text; *t != '\0'; ++t)
        sim::script_key(*t == '\n' ? KEY_ENTER : *t);
}

bool known(int rc) {
    return rc == KC_OK || rc == KC_ERR_PIN_REFUSED || rc == KC_ERR_ENTRY || rc == KC_ERR_PIN_MISMATCH ||
           rc == KC_ERR_PIN_CHANGE || rc == KC_ERR_KEY || rc == KC_ERR_INIT || rc == KC_ERR_UNINIT;
}

void check(int rc) {
    if (!known(rc))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sim::use_virtual_clock(true);
    // The store's diagnostic lines (lengths and status words) would fill the
    // log; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<Bytes> replies;
    for (size_t at = 0; at + 2 <= size;) {
        size_t n = static_cast<size_t>(data[at] | data[at + 1] << 8) % 321;
        at += 2;
        if (n > size - at)
            n = size - at;
        replies.emplace_back(data + at, data + at + n);
        at += n;
    }
    size_t next = 0;
    sim::icc_insert_script(sim::IccSlot::user, [&](const Bytes &) {
        return next < replies.size() ? replies[next++] : Bytes{0x6F, 0x00};
    });

    check(cardInit(kAid));
    uint8_t key[16];
    for (int type = 1; type <= 3; ++type) {
        keys("2468\n");
        check(getKeyFromCard(key, sizeof key, type));
    }
    keys("12345678\n");
    check(_get_masterkey_from_card(key));
    std::vector<uint8_t> blocks(KC_ENCRYPTED_KEYS_LENGTH);
    keys("2468\n");
    check(_get_encryptedkeys_from_card(blocks.data()));
    keys("1357\n0123456789012345\n5432109876543210\n");
    check(injectKeytocard(KC_KEY_PIN));
    keys("2468\n1111\n1111\n");
    check(changePasswordRead());
    sim::clear_keys();
    check(cardUninit());
    sim::icc_reset();
    return 0;
}
