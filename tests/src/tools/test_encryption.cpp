// helper::Encryption against fixed known answers, in the PIN pad and in
// software with keys from the settings, and its refusals: missing and
// malformed key texts, unsupported key types and modes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "encryption.h"
#include "errors.h"
#include "ped.h"
#include "settings.h"
#include "sim/ped.h"

namespace {

using helper::Encryption;
using Bytes = std::vector<uint8_t>;

// Reads two digits per byte and drops an odd last digit, so the malformed key texts below go to
// the settings directly and not through here.
Bytes hex(const std::string &text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes uppercase digits, which is why the expected texts must be uppercase too.
std::string text_of(const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

// Sixteen bytes, that is a two-key TDES key: the first eight bytes and the last eight differ, so
// mixing up the halves would change the results.
const char kKeyText[] = "0123456789ABCDEFFEDCBA9876543210";
const Bytes kKey = hex(kKeyText);

// A key text as it rests in the settings: the hexadecimal digits of its
// TDES-CBC encipherment (zero vector) under the PIN pad's stored-data key
// (PIN key, slot 3, which the fixture loads with kKey).
std::string stored(const std::string &clearHex) {
    const Bytes clear = hex(clearHex);
    Bytes out(clear.size());
    static const uint8_t zeroIv[8] = {0};
    // The PIN pad key must be loaded before this is called. The function returns a value, so it
    // cannot use ASSERT; it records a failure and goes on to return the text of an unfilled
    // buffer.
    if (ped_tdea(PED_TDEA_CBC | PED_TDEA_ENCRYPT, 3, 3, zeroIv, static_cast<uint32_t>(clear.size()), clear.data(),
                 out.data()) != 0)
        ADD_FAILURE() << "the stored-data key is not loaded";
    return text_of(out);
}
const Bytes kIv = hex("1234567890ABCDEF");
// Two blocks long, so that the second one shows how a mode chains.
const char kPlain[] = "0123456789ABCDE70011223344556677";
// The section exists but holds no keys; a missing key and a missing section give different errors.
const char kDefaultIni[] = "[psp]\n";

class EncryptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removed first so that settings saved by an earlier test are not read back.
        std::remove("pos5927.ini");
        ASSERT_GE(ini_init(2048, "pos5927.ini", kDefaultIni), 0);
        sim::ped_reset();
        // Must come before the next line, because stored() enciphers with this key. Afterwards the
        // pad's slot 3 and the settings' "pin" entry stand for the same clear key, kKey.
        ASSERT_EQ(0, ped_inject_pin_key(3, 16, kKey.data()));
        ASSERT_EQ(0, ini_set_string("psp", "pin", stored(kKeyText).c_str()));
    }
    void TearDown() override {
        ini_uninit();
        sim::ped_reset();
    }
};

struct CipherCase {
    const char *name;
    Encryption::EncryptionDevice device;
    // The low bit selects encipherment; above it, 0x000 is ECB, 0x100 is CBC and 0x200 is CFB.
    uint32_t mode;
    const char *input;
    const char *expected;
};

class EncryptionCipher : public EncryptionTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(EncryptionCipher, KnownAnswer) {
    const CipherCase &c = GetParam();
    const Bytes in = hex(c.input);
    Bytes out(in.size());
    // Key type 3 is the PIN key. On the PIN pad the second 3 picks the slot; with the settings as
    // device the key comes from the "pin" entry. Both lead to kKey, so one set of answers serves
    // both devices.
    ASSERT_EQ(0, Encryption::tdea(c.device, c.mode, 3, 3, kIv.data(), static_cast<uint32_t>(in.size()), in.data(),
                                  out.data()));
    EXPECT_EQ(c.expected, text_of(out));
}

// Software and PIN pad rows share their expected texts, which proves the two paths agree.
// Decipherment is listed for the PIN pad alone, since the software path refuses those modes.
const CipherCase kCipherCases[] = {
    {"SoftwareEcb", Encryption::INI_FILE, 0x001, kPlain, "7F1D0A77826B8AFF31A7364CAC91CA39"},
    {"SoftwareCbc", Encryption::INI_FILE, 0x101, kPlain, "302F2102824C348E003DA0A179955268"},
    {"SoftwareCfb", Encryption::INI_FILE, 0x201, kPlain, "46BDB2A66555A94B926978F2723B8A66"},
    {"PedEcbEncrypt", Encryption::PED, 0x001, kPlain, "7F1D0A77826B8AFF31A7364CAC91CA39"},
    {"PedEcbDecrypt", Encryption::PED, 0x000, "7F1D0A77826B8AFF31A7364CAC91CA39", kPlain},
    {"PedCbcEncrypt", Encryption::PED, 0x101, kPlain, "302F2102824C348E003DA0A179955268"},
    {"PedCbcDecrypt", Encryption::PED, 0x100, "302F2102824C348E003DA0A179955268", kPlain},
    {"PedCfbEncrypt", Encryption::PED, 0x201, kPlain, "46BDB2A66555A94B926978F2723B8A66"},
    {"PedCfbDecrypt", Encryption::PED, 0x200, "46BDB2A66555A94B926978F2723B8A66", kPlain},
};

INSTANTIATE_TEST_SUITE_P(Tdes, EncryptionCipher, ::testing::ValuesIn(kCipherCases),
                         [](const ::testing::TestParamInfo<CipherCase> &info) { return std::string(info.param.name); });

TEST_F(EncryptionTest, KeyCheckValueInBothDevices) {
    for (Encryption::EncryptionDevice device : {Encryption::INI_FILE, Encryption::PED}) {
        Bytes out(8);
        EXPECT_EQ(0, Encryption::kcv(device, 0, 3, 3, kIv.data(), out.data()));
        // This is the encipherment of eight zero bytes under kKey, so the vector passed in has no
        // influence on it.
        EXPECT_EQ("08D7B4FB629D0885", text_of(out)) << device;
    }
    Bytes out(8, 0xEE);
    // A mode other than 0 is reported by an exception, not by a result code, and it must leave the
    // output untouched, as the EE fill shows.
    EXPECT_THROW(Encryption::kcv(Encryption::PED, 1, 3, 3, kIv.data(), out.data()), std::runtime_error);
    EXPECT_EQ(Bytes(8, 0xEE), out);
}

TEST_F(EncryptionTest, PedErrorsComeBackUnchanged) {
    Bytes out(8);
    // Slot 9 was never loaded; the fixture fills slot 3 alone.
    EXPECT_EQ(PED_RET_NOKEY, Encryption::tdea(Encryption::PED, 0x101, 3, 9, kIv.data(), 8, kKey.data(), out.data()));
    // Same slot number but another key type: slots are separate for each type, so this one is
    // empty.
    EXPECT_EQ(PED_RET_NOKEY, Encryption::kcv(Encryption::PED, 0, 4, 3, kIv.data(), out.data()));
    // The simulated fault hits one call only, so the software case below starts without it.
    sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1);
    EXPECT_EQ(PED_RET_ERROR, Encryption::tdea(Encryption::PED, 0x101, 3, 3, kIv.data(), 8, kKey.data(), out.data()));
    // The software path has its own simulated call, and its error is passed on in the same way.
    sim::ped_fail(sim::PedCall::soft_tdea, PED_RET_ERROR, 1);
    EXPECT_EQ(PED_RET_ERROR,
              Encryption::tdea(Encryption::INI_FILE, 0x101, 3, 3, kIv.data(), 8, kKey.data(), out.data()));
}

TEST_F(EncryptionTest, RefusedKeyTypesAndModes) {
    Bytes out(8);
    // Two kinds of refusal: a key type the device does not know, and decipherment by the software
    // path, whose modes have the low bit clear.
    struct {
        Encryption::EncryptionDevice device;
        uint32_t mode, keyType;
        const char *what;
    } const cases[] = {
        {Encryption::PED, 0x101, 254, "unsupported key type"},
        {Encryption::PED, 0x101, 255, "unsupported key type"},
        {Encryption::INI_FILE, 0x101, 7, "unsupported key type"},
        {Encryption::INI_FILE, 0x100, 3, "unsupported operation mode"},
        {Encryption::INI_FILE, 0x000, 3, "unsupported operation mode"},
    };
    for (const auto &c : cases) {
        // Written out instead of using EXPECT_THROW so that the message can be checked as well;
        // the line after the call is reached only if nothing was thrown.
        try {
            Encryption::tdea(c.device, c.mode, c.keyType, 3, kIv.data(), 8, kKey.data(), out.data());
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.what, e.what());
        }
    }
}

// A key text that is absent or not a key is an error: it never turns into
// a zero key that would encipher as if nothing were wrong.
TEST_F(EncryptionTest, KeyTexts) {
    const std::string storedKey = stored(kKeyText);
    std::string storedSingle = stored("0123456789ABCDEF");
    // Lowercase digits must be read just like uppercase ones. The cast keeps tolower within its
    // valid argument range.
    for (char &c : storedSingle)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct {
        const char *text; // null: no such key
        // The number of key bytes on success, otherwise a negative code.
        int result;
        // All 16 bytes of the buffer afterwards: an eight-byte key leaves the second half zero,
        // and an error leaves zeros throughout.
        const char *key;
    } const cases[] = {
        {storedKey.c_str(), 16, kKeyText},
        {storedSingle.c_str(), 8, "0123456789ABCDEF0000000000000000"},
        {nullptr, -551, "00000000000000000000000000000000"},
        {"", EEr_InvalidFormat, "00000000000000000000000000000000"},
        {"0123456789ABCDEFFEDCBA987654321", EEr_InvalidFormat, "00000000000000000000000000000000"},
        {"0123456789ABCDEFFEDCBA98765432101", EEr_InvalidFormat, "00000000000000000000000000000000"},
        {"0123456789ABCDEFFEDCBA987654321G", EEr_InvalidFormat, "00000000000000000000000000000000"},
        {"0123456789ABCDEFFEDCBA9876543210FFFF", EEr_InvalidFormat, "00000000000000000000000000000000"},
        {"0123456789", EEr_InvalidFormat, "00000000000000000000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
        // The section still holds the fixture's "pin" entry, so the error is -551 for a missing
        // key and not -550 for a missing section.
        if (c.text == nullptr)
            ASSERT_EQ(0, ini_delete_key("psp", "mac"));
        else
            ASSERT_EQ(0, ini_set_string("psp", "mac", c.text));
        char key[16];
        // Prefilled so that zeros after an error prove that the reader cleared the buffer.
        std::memset(key, 0x5A, sizeof key);
        EXPECT_EQ(c.result, Encryption::read_ini_mac_key(key));
        EXPECT_EQ(c.key, text_of(Bytes(key, key + 16)));
        Bytes out(8, 0xEE);
        // Key type 4 reads the "mac" entry just written. The mode is ECB, so no vector is needed
        // and null is passed.
        const int rc = Encryption::tdea(Encryption::INI_FILE, 0x001, 4, 0, nullptr, 8, kKey.data(), out.data());
        if (c.result < 0) {
            // A failed key read comes back as the result of tdea itself, and no output byte is
            // written, so a caller cannot mistake it for ciphertext.
            EXPECT_EQ(c.result, rc);
            EXPECT_EQ(Bytes(8, 0xEE), out);
        } else {
            EXPECT_EQ(0, rc);
        }
    }
}

TEST_F(EncryptionTest, EachKeyNameOfTheSettings) {
    struct {
        const char *name;
        int (*read)(char *);
    } const keys[] = {
        {"master", Encryption::read_ini_master_key}, {"pin", Encryption::read_ini_pin_key},
        {"mac", Encryption::read_ini_mac_key},       {"factory", Encryption::read_ini_factory_key},
        {"pan", Encryption::read_ini_pan_key},
    };
    // Takes the fixture's "pin" entry away too, so each reader meets a missing section and returns
    // -550.
    ASSERT_EQ(0, ini_delete_section("psp"));
    for (const auto &k : keys) {
        char key[16];
        EXPECT_EQ(-550, k.read(key)) << k.name;
    }
    // The factory key is kept as its digits (it loads an empty PIN pad);
    // every other key rests enciphered under the stored-data key.
    for (const auto &k : keys)
        ASSERT_EQ(0, ini_set_string("psp", k.name,
                                    std::string(k.name) == "factory" ? kKeyText : stored(kKeyText).c_str()));
    // The readers must yield the same clear key although the factory entry is stored differently
    // from the others.
    for (const auto &k : keys) {
        char key[16];
        EXPECT_EQ(16, k.read(key)) << k.name;
        EXPECT_EQ(kKeyText, text_of(Bytes(key, key + 16))) << k.name;
    }
}

// A working or master key written in the clear is not a key: read through
// the stored-data key it gives other bytes, and without that key nothing.
TEST_F(EncryptionTest, KeysOtherThanTheFactoryKeyAreDecipheredByThePinPad) {
    for (const char *name : {"master", "pin", "mac"}) {
        // The text is well formed, so the reader cannot tell it is in the clear: it still reports
        // 16 bytes, and only the value is different.
        ASSERT_EQ(0, ini_set_string("psp", name, kKeyText));
        char key[16];
        // The key numbers are 2 for master, 3 for pin and 4 for mac.
        const int n = Encryption::read_ini_key(std::string(name) == "master" ? 2 : std::string(name) == "pin" ? 3 : 4, key);
        EXPECT_EQ(16, n) << name;
        EXPECT_NE(kKeyText, text_of(Bytes(key, key + 16))) << name;
        ASSERT_EQ(0, ini_set_string("psp", name, stored(kKeyText).c_str()));
    }
    // The settings hold proper enciphered entries again by now, so the failure below comes from
    // the missing PIN pad key alone.
    sim::ped_reset();
    char key[16];
    EXPECT_EQ(EEr_OperationFailed, Encryption::read_ini_master_key(key));
    EXPECT_EQ(Bytes(16, 0), Bytes(key, key + 16));
}

// The data key rests enciphered under the stored-data key (PIN key, slot 3):
// 00112233445566778899AABBCCDDEEFF enciphered in CBC with a zero vector under
// kKey (computed with the openssl command).
TEST_F(EncryptionTest, DataKeyIsDecipheredByThePinPad) {
    // With a zero vector the first CBC block equals plain ECB, so it matches the second half of
    // the SoftwareEcb answer, whose input block is the same 0011223344556677.
    ASSERT_EQ(0, ini_set_string("psp", "pan", "31A7364CAC91CA39B72A829449FFEE5A"));
    char key[16];
    ASSERT_EQ(16, Encryption::read_ini_pan_key(key));
    EXPECT_EQ("00112233445566778899AABBCCDDEEFF", text_of(Bytes(key, key + 16)));

    // Sixteen digits are only eight bytes. The other readers take a key of that length, but the
    // data key must have the full 16 bytes.
    ASSERT_EQ(0, ini_set_string("psp", "pan", "1111111111111111")); // a short (or clear) text
    EXPECT_EQ(-20, Encryption::read_ini_pan_key(key));
    EXPECT_EQ(Bytes(16, 0), Bytes(key, key + 16));

    // The good text is put back first, so that -40 can only be due to the lost key and not to the
    // short text.
    ASSERT_EQ(0, ini_set_string("psp", "pan", "31A7364CAC91CA39B72A829449FFEE5A"));
    sim::ped_reset(); // no stored-data key: nothing comes out
    EXPECT_EQ(-40, Encryption::read_ini_pan_key(key));
    EXPECT_EQ(Bytes(16, 0), Bytes(key, key + 16));
}

// The software chaining functions on their own, partial final blocks
// included (key kKey, vector kIv).
TEST(EncryptionDetail, PartialBlocksAndOfb) {
    struct {
        const char *name;
        // A row sets either this pointer or the next one and leaves the other null; the call below
        // chooses by that. ECB uses the form without a vector.
        int (*withIv)(const void *, uint32_t, const void *, void *, const void *, size_t);
        int (*plain)(uint32_t, const void *, void *, const void *, size_t);
        const char *input;
        // Its length is also the number of bytes the function may write. CBC and CFB keep the
        // input's length, 12 and 10 bytes in the partial rows, whereas ECB turns 9 bytes into 16.
        // The OFB answer shares its first block with CFB, as both XOR it with the enciphered
        // vector, and differs from the second block on.
        const char *expected;
    } const cases[] = {
        // Nine bytes: the ninth is enciphered as 55 00 00 00 00 00 00 00.
        {"EcbPartial", nullptr, helper::detail::tdes_ecb_encrypt, "0123456789ABCDE755",
         "7F1D0A77826B8AFF88FEA4E18C4A5151"},
        {"EcbDecrypt", nullptr, helper::detail::tdes_ecb_decrypt, "7F1D0A77826B8AFF", "0123456789ABCDE7"},
        {"CbcPartial", helper::detail::tdes_cbc_encrypt, nullptr, "0123456789ABCDE700112233",
         "302F2102824C348EA3F6A183"},
        {"CbcDecrypt", helper::detail::tdes_cbc_decrypt, nullptr, "302F2102824C348E003DA0A179955268", kPlain},
        {"CfbPartial", helper::detail::tdes_cfb_encrypt, nullptr, "0123456789ABCDE70011", "46BDB2A66555A94B9269"},
        {"CfbDecrypt", helper::detail::tdes_cfb_decrypt, nullptr, "46BDB2A66555A94B926978F2723B8A66", kPlain},
        {"OfbEncrypt", helper::detail::tdes_ofb_encrypt, nullptr, kPlain, "46BDB2A66555A94BB34DB98B1EAE5F6A"},
        {"OfbDecrypt", helper::detail::tdes_ofb_decrypt, nullptr, "46BDB2A66555A94BB34DB98B1EAE5F6A", kPlain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes in = hex(c.input);
        // Rounded up to whole blocks, 9 bytes to (9 + 7) / 8 * 8 = 16, because ECB writes its last
        // block in full. The EE fill marks bytes that were not written.
        Bytes out((in.size() + 7) / 8 * 8, 0xEE);
        const uint32_t n = static_cast<uint32_t>(in.size());
        const int rc = c.withIv != nullptr ? c.withIv(kIv.data(), n, in.data(), out.data(), kKey.data(), 16)
                                           : c.plain(n, in.data(), out.data(), kKey.data(), 16);
        ASSERT_EQ(0, rc);
        const Bytes expected = hex(c.expected);
        // Compares only the expected length; the rest of the buffer is checked separately for
        // stray writes.
        EXPECT_EQ(c.expected, text_of(Bytes(out.begin(), out.begin() + expected.size())));
        // Nothing is written past the data except ECB's whole last block.
        for (std::size_t i = expected.size(); i < out.size(); ++i)
            EXPECT_EQ(0xEE, out[i]) << i;
    }
}

} // namespace
