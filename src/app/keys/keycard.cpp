// The key card's master key into the PIN pad.
#include "keycard.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>

#include "base64.h"
#include "encryption.h"
#include "errors.h"
#include "keycardkey.h"
#include "password_prompts.h"
#include "ped.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "singlesam.h"
#include "sle4442.h"
#include "stringplus.h"
#include "taskdisplay.h"

namespace {

// The Base64 text lies at card addresses 32 to 223.
constexpr int kTextAddress = 32;
constexpr int kTextLength = 192;
// The key block: 8 digits of the password, 32 digits of the master key.
constexpr std::size_t kBlockLength = 40;
constexpr std::size_t kPasswordDigits = 8;
constexpr std::size_t kPasswordPart = 32; // the whole blocks holding the password
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kPasswordBuffer = 6;

constexpr uint32_t kPromptMs = 2000;
constexpr uint32_t kDecodeMs = 3000;
constexpr uint32_t kDoneMs = 2000;

// Everything secret the load holds, wiped when it ends, and the card, closed
// when it ends while still open.
struct Load {
    int slot = -1;
    bool cardOpen = false;
    char password[kPasswordBuffer] = {0};
    unsigned char text[kTextLength] = {0};
    unsigned char block[kTextLength] = {0}; // room for all the text decodes to
    char plain[kBlockLength + 1] = {0};
    uint8_t key[kKeyBytes] = {0};

    Load() = default;
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;
    ~Load() {
        if (cardOpen)
            sle4442_close(slot);
        OPENSSL_cleanse(password, sizeof password);
        OPENSSL_cleanse(text, sizeof text);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(plain, sizeof plain);
        OPENSSL_cleanse(key, sizeof key);
    }

    // The card text decoded and its first `length` bytes deciphered under the
    // key-card key into `plain`, ended after `length` characters. False when
    // the text decodes to fewer bytes or there is no usable key-card key.
    bool decipher(std::size_t length) {
        const std::size_t decoded =
            base64_decode_into(reinterpret_cast<const char *>(text), sizeof text, block, sizeof block);
        if (decoded < length)
            return false;
        uint8_t cardKey[purse::database::kKeyCardKeyLength];
        bool ok = purse::database::keyCardKey(cardKey);
        ok = ok && helper::detail::tdes_ecb_decrypt(static_cast<uint32_t>(length), block, plain, cardKey,
                                                    sizeof cardKey) == 0;
        OPENSSL_cleanse(cardKey, sizeof cardKey);
        plain[ok ? length : 0] = '\0';
        return ok;
    }

    // The first 8 characters, two hexadecimal digits a character, spell the
    // entered password.
    bool passwordMatches() const {
        unsigned char spelt[kPasswordDigits / 2 + 1] = {0};
        bool ok = true;
        for (std::size_t i = 0; ok && i < kPasswordDigits / 2; ++i)
            ok = kx_XXtoi(plain + 2 * i, &spelt[i]) == 0;
        ok = ok && CRYPTO_memcmp(spelt, password, sizeof spelt) == 0;
        OPENSSL_cleanse(spelt, sizeof spelt);
        return ok;
    }

    // The 32 digits after the password, two a byte.
    bool keyFromText() {
        bool ok = true;
        for (std::size_t i = 0; ok && i < kKeyBytes; ++i)
            ok = kx_XXtoi(plain + kPasswordDigits + 2 * i, &key[i]) == 0;
        return ok;
    }
};

void showLines(int firstRow, const char *first, int secondRow, const char *second) {
    lcdCls();
    uLcdDisplay(0, firstRow, 0x40, "%s", first);
    if (second != nullptr)
        uLcdDisplay(0, secondRow, 0x40, "%s", second);
    lcdFlip();
}

} // namespace

int taskMagneticCard_ped_plain() {
    showLines(4, "کارت کلید را وارد نمایید", 0, nullptr);
    sysBeep();
    kbFlush();
    sysDelayMs(kPromptMs);

    Load load;
    load.slot = SingleSam::ifd_smart_card;
    const int opened = sle4442_open(load.slot);
    if (opened != 0)
        return opened;
    load.cardOpen = true;

    const int entry = task_askPassword(load.password);
    if (entry != 0)
        return entry;

    if (sle4442_read(load.slot, kTextAddress, kTextLength, load.text) != 0)
        return EEr_OperationFailed;
    const bool deciphered = load.decipher(kPasswordPart);
    sysDelayMs(kDecodeMs);
    if (!deciphered || !load.passwordMatches())
        return EEr_OperationFailed;

    // The key is taken from a second reading, and the card is done with.
    const int read = sle4442_read(load.slot, kTextAddress, kTextLength, load.text);
    const int closed = sle4442_close(load.slot);
    load.cardOpen = false;
    if (read != 0 || closed != 0)
        return EEr_OperationFailed;
    const bool whole = load.decipher(kBlockLength);
    sysDelayMs(kDecodeMs);
    if (!whole || !load.keyFromText())
        return EEr_OperationFailed;

    const int written =
        ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, kKeyCardMasterSlot, kKeyBytes, load.key);
    if (written != 0)
        return written;

    showLines(3, "بارگذاری کلید", 5, "موفقیت آمیز");
    sysBeep();
    kbFlush();
    sysDelayMs(kDoneMs);
    return ESuccess;
}

int keycard_loadReported() {
    const int rc = taskMagneticCard_ped_plain();
    if (rc != ESuccess) {
        lcdCls();
        uLcdDisplay(0, 2, 0x40, "%s", "ناموفق!");
    }
    lcdFlip();
    sysDelayMs(500);
    sysBeef(6, 500);
    sysDelayMs(2000);
    kbFlush();
    return rc;
}
