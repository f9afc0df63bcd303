// The key-card store loaded by name against the simulated key card
// (virtual clock, scripted keys): opening and selecting, every export with
// its PIN, the own PIN entry's editing, the card's refusals and blocked PINs,
// replies it must refuse, key writes and PIN changes, the menus; PINs only
// ever shown as stars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keylibs_support.h"
#include "ped.h"
#include "pos_sys.h"
#include "q47samartcard.h"

namespace {

using keylibs::Bytes;
using keylibs::type;
using keylibs::type_hex;

const cardfix::KeyCard kCard;

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        keylibs::fresh_simulator();
        keylibs::insert_key_card();
        ASSERT_TRUE(lib_.loaded());
    }
    void TearDown() override {
        uninit();
        keylibs::end_simulator();
    }

    int init(const Bytes &aid = keylibs::kAid) { return lib_.fn<int(const uint8_t *)>("cardInit")(aid.data()); }
    int uninit() { return lib_.fn<int()>("cardUninit")(); }
    int get_key(uint8_t *dst, int type, uint8_t len = 16) {
        return lib_.fn<int(uint8_t *, uint8_t, int)>("getKeyFromCard")(dst, len, type);
    }
    int offline_master(uint8_t *dst) { return lib_.fn<int(uint8_t *)>("_get_masterkey_from_card")(dst); }
    int offline_keys(uint8_t *dst) { return lib_.fn<int(uint8_t *)>("_get_encryptedkeys_from_card")(dst); }
    int inject(int type) { return lib_.fn<int(int)>("injectKeytocard")(type); }
    int change_read() { return lib_.fn<int()>("changePasswordRead")(); }
    int change_write() { return lib_.fn<int()>("changePasswordWrite")(); }
    int change_menu() { return lib_.fn<int()>("_Z14changePasswordv")(); }
    int card_menu() { return lib_.fn<int()>("cardMenu")(); }

    // The card's key of a type read back with the read PIN.
    Bytes read_back(int type) {
        Bytes key(16, 0);
        keylibs::type(kCard.read_pin);
        EXPECT_EQ(KC_OK, get_key(key.data(), type));
        return key;
    }

    keylibs::Library lib_{"libq47samartcard.so"};
};

TEST_F(Store, OpensTheSlotSelectsTheAppletAndClosesAgain) {
    ASSERT_EQ(KC_OK, init());
    const std::vector<sim::IccExchange> log = sim::icc_log(sim::IccSlot::user);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("CLA=00 INS=A4 P1=04 sent=17 Lc=9 reply=2 SW=9000 rc=0", sim::icc_log_line(log[0]));
    EXPECT_EQ(KC_OK, uninit());
    EXPECT_EQ(KC_OK, uninit()) << "already closed";
    EXPECT_EQ(KC_OK, init()) << "the slot was free again";
}

TEST_F(Store, InitFailsWithoutACardWithAnotherAppletOrNoIdentifier) {
    sim::icc_remove(sim::IccSlot::user);
    EXPECT_EQ(KC_ERR_INIT, init());
    std::string error;
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("charge.card"), cardfix::ChargeCard(), error)) << error;
    keylibs::insert_card("charge.card");
    EXPECT_EQ(KC_ERR_INIT, init());
    EXPECT_EQ(KC_ERR_INIT, lib_.fn<int(const uint8_t *)>("cardInit")(nullptr));
    Bytes other = keylibs::kAid;
    other[8] ^= 1;
    keylibs::insert_key_card();
    EXPECT_EQ(KC_ERR_INIT, init(other));
    EXPECT_EQ(KC_OK, init());
}

TEST_F(Store, ReadsEachKeyBehindTheReadPin) {
    ASSERT_EQ(KC_OK, init());
    EXPECT_EQ(cardfix::key_bytes(kCard.master), read_back(KC_KEY_MASTER));
    EXPECT_EQ(cardfix::key_bytes(kCard.mac), read_back(KC_KEY_MAC));
    EXPECT_EQ(cardfix::key_bytes(kCard.pin), read_back(KC_KEY_PIN));
    EXPECT_EQ(3u, keylibs::exchanges(0x20, 0x01));
    keylibs::expect_not_shown(kCard.read_pin);
}

TEST_F(Store, AnotherKeyTypeVerifiesThePinAndReadsNothing) {
    ASSERT_EQ(KC_OK, init());
    uint8_t key[16];
    std::memset(key, 0x77, sizeof key);
    type(kCard.read_pin);
    EXPECT_EQ(KC_OK, get_key(key, 4));
    EXPECT_EQ(1u, keylibs::exchanges(0x80, 0x20));
    EXPECT_EQ(0u, keylibs::exchanges(0x20, 0x01));
    EXPECT_EQ(0x77, key[0]);
}

TEST_F(Store, PinEntryTakesExactlyFourDigitsAndEditsWithBackSpace) {
    ASSERT_EQ(KC_OK, init());
    uint8_t key[16];
    // Three digits and Enter: a beep, and the entry goes on.
    sim::script_digits("246");
    sim::script_key(KEY_ENTER);
    // Back-space twice, one more back-space with nothing left changes nothing.
    sim::script_keys({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    type(kCard.read_pin);
    EXPECT_EQ(KC_OK, get_key(key, KC_KEY_MAC));
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
    EXPECT_EQ(cardfix::key_bytes(kCard.mac), Bytes(key, key + 16));

    // Two digits, back-space: one star is left on the screen.
    auto password = lib_.fn<int(uint8_t *, int)>("_helper_getPassword");
    sim::script_digits("24");
    sim::script_keys({KEY_BACKSPACE, KEY_CANCEL});
    uint8_t pin[2];
    EXPECT_EQ(-50, password(pin, 4));
    EXPECT_TRUE(sim::screen_has_text("*"));
    EXPECT_FALSE(sim::screen_has_text("**"));
    keylibs::expect_not_shown("2");
}

TEST_F(Store, EscOrTenSecondsWithoutAKeyAbandonBeforeTheCardIsAsked) {
    ASSERT_EQ(KC_OK, init());
    uint8_t key[16];
    sim::script_digits("24");
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(KC_ERR_ENTRY, get_key(key, KC_KEY_MASTER));
    sim::script_digits("2");
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(KC_ERR_ENTRY, get_key(key, KC_KEY_MASTER)); // no more keys: the 10 s wait ends it
    EXPECT_GE(sysGetTimerCount() - before, 10000u);
    EXPECT_EQ(0u, keylibs::exchanges(0x80, 0x20));
}

TEST_F(Store, ThreeWrongPinsOverCallsBlockItAlsoAfterReinsertion) {
    ASSERT_EQ(KC_OK, init());
    uint8_t key[16];
    for (int i = 0; i < 2; ++i) {
        type("0000");
        EXPECT_EQ(KC_ERR_PIN_REFUSED, get_key(key, KC_KEY_MASTER));
    }
    EXPECT_EQ(2u, keylibs::exchanges(0x80, 0x20)) << "no VERIFY repeated";
    ASSERT_EQ(KC_OK, uninit());
    keylibs::insert_card("key.card");
    ASSERT_EQ(KC_OK, init());
    type("0000");
    EXPECT_EQ(KC_ERR_PIN_REFUSED, get_key(key, KC_KEY_MASTER));
    type(kCard.read_pin);
    EXPECT_EQ(KC_ERR_PIN_REFUSED, get_key(key, KC_KEY_MASTER)) << "blocked";
    type(kCard.read_pin);
    EXPECT_EQ(KC_ERR_PIN_REFUSED, offline_keys(key)) << "PIN2 is the read PIN";
    // The other PINs keep their own tries.
    type(kCard.write_pin);
    type_hex(std::string(16, '1'));
    type_hex(std::string(16, '2'));
    EXPECT_EQ(KC_OK, inject(KC_KEY_MASTER));
}

struct Refusal {
    const char *name;
    uint16_t sw;
};

class Refused : public Store, public ::testing::WithParamInterface<Refusal> {};

// A VERIFY answered 69 85 or 98 xx is -3000 at every export.
TEST_P(Refused, VerifyRefusalIsPinRefusedEverywhere) {
    ASSERT_EQ(KC_OK, init());
    uint8_t buf[1000];
    const std::string arm = "icc-answer user 20 " + std::string(GetParam().name).substr(3);
    const struct {
        std::string keys;
        std::function<int()> call;
    } exports[] = {
        {kCard.read_pin, [&] { return get_key(buf, KC_KEY_MASTER); }},
        {kCard.pin1, [&] { return offline_master(buf); }},
        {kCard.read_pin, [&] { return offline_keys(buf); }},
        {kCard.write_pin, [&] { return inject(KC_KEY_MAC); }},
        {kCard.read_pin, [&] { return change_read(); }},
        {kCard.write_pin, [&] { return change_write(); }},
    };
    for (const auto &e : exports) {
        ASSERT_TRUE(sim::run_command(arm).ok);
        type(e.keys);
        EXPECT_EQ(KC_ERR_PIN_REFUSED, e.call());
        sim::clear_keys();
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, Refused,
                         ::testing::Values(Refusal{"sw_6985", 0x6985}, Refusal{"sw_9804", 0x9804},
                                           Refusal{"sw_9800", 0x9800}),
                         [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

TEST_F(Store, OfflineReadsBehindPin1AndPin2) {
    ASSERT_EQ(KC_OK, init());
    uint8_t kek[17] = {0};
    type(kCard.pin1);
    ASSERT_EQ(KC_OK, offline_master(kek));
    EXPECT_EQ(cardfix::key_bytes(kCard.master), Bytes(kek, kek + 16));

    std::vector<uint8_t> blocks(1000, 0);
    type(kCard.read_pin);
    ASSERT_EQ(KC_OK, offline_keys(blocks.data()));
    const Bytes master = cardfix::key_bytes(kCard.master);
    for (std::size_t at = 0; at < blocks.size(); at += 8)
        ASSERT_EQ(0, TDEA(&blocks[at], &blocks[at], master.data(), 16, PED_TDEA_DECRYPT_BLOCK));
    EXPECT_EQ(cardfix::key_card_layout(), blocks);
    EXPECT_EQ(4u, keylibs::exchanges(0x20, 0x02));
    keylibs::expect_not_shown(kCard.pin1);
}

TEST_F(Store, APinThatIsNotDigitsIsRefusedBeforeItIsSent) {
    ASSERT_EQ(KC_OK, init());
    uint8_t kek[16];
    sim::script_digits("12345671");
    sim::script_key(KEY_ALPHA); // '1' becomes '.'
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(KC_ERR_ENTRY, offline_master(kek));
    EXPECT_EQ(0u, keylibs::exchanges(0x80, 0x20));
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(KC_ERR_ENTRY, offline_master(kek));
}

TEST_F(Store, NullBuffersFailFirst) {
    ASSERT_EQ(KC_OK, init());
    sim::script_key('2');
    EXPECT_EQ(KC_ERR_KEY, get_key(nullptr, KC_KEY_MASTER));
    EXPECT_EQ(KC_ERR_KEY, offline_master(nullptr));
    EXPECT_EQ(KC_ERR_KEY, offline_keys(nullptr));
    EXPECT_EQ(1u, sim::scripted_keys_left()) << "no PIN was asked";
}

// A scripted key card: SELECT and VERIFY succeed, GET answers as told.
class Scripted : public Store {
protected:
    void SetUp() override {
        Store::SetUp();
        sim::icc_insert_script(sim::IccSlot::user, [this](const Bytes &f) {
            if (f.size() < 2 || (f[1] != 0x01 && f[1] != 0x02))
                return Bytes{0x90, 0x00};
            Bytes answer(reply_length(f), 0x3C);
            answer.push_back(static_cast<uint8_t>(sw(f) >> 8));
            answer.push_back(static_cast<uint8_t>(sw(f)));
            return answer;
        });
        ASSERT_EQ(KC_OK, init());
    }
    std::function<std::size_t(const Bytes &)> reply_length = [](const Bytes &) { return std::size_t{16}; };
    std::function<uint16_t(const Bytes &)> sw = [](const Bytes &) { return uint16_t{0x9000}; };
};

TEST_F(Scripted, AReplyShorterThanAskedIsAFailureNotAZeroFilledKey) {
    reply_length = [](const Bytes &) { return std::size_t{15}; };
    uint8_t key[16];
    std::memset(key, 0x11, sizeof key);
    type("1111");
    EXPECT_EQ(KC_ERR_KEY, get_key(key, KC_KEY_MASTER));
    EXPECT_EQ(0x11, key[15]);
    type("12345678");
    EXPECT_EQ(KC_ERR_KEY, offline_master(key));
    EXPECT_EQ(0x11, key[0]);
}

TEST_F(Scripted, RepliesPastTheRecordOrTheBufferFail) {
    uint8_t key[16];
    for (std::size_t n : {std::size_t{300}, std::size_t{303}, std::size_t{304}}) {
        reply_length = [n](const Bytes &) { return n; };
        type("1111");
        EXPECT_EQ(n == 300 ? KC_OK : KC_ERR_KEY, get_key(key, KC_KEY_MASTER)) << n << " data bytes";
    }
}

TEST_F(Scripted, AFailingThirdBlockLeavesTheFirstTwo) {
    reply_length = [](const Bytes &) { return std::size_t{250}; };
    sw = [](const Bytes &f) { return static_cast<uint16_t>(f[3] == 3 ? 0x6A82 : 0x9000); };
    std::vector<uint8_t> blocks(1000, 0);
    type("1111");
    EXPECT_EQ(KC_ERR_KEY, offline_keys(blocks.data()));
    EXPECT_EQ(0x3C, blocks[499]);
    EXPECT_EQ(0x00, blocks[500]);
}

struct KeyType {
    const char *name;
    int type;
};

class Writes : public Store, public ::testing::WithParamInterface<KeyType> {};

TEST_P(Writes, AKeyInTwoPartsGoesOntoTheCard) {
    ASSERT_EQ(KC_OK, init());
    const std::string key = "C0FFEE0123456789ABCDEF0011223344";
    type(kCard.write_pin);
    type_hex(key.substr(0, 16));
    type_hex(key.substr(16));
    ASSERT_EQ(KC_OK, inject(GetParam().type));
    keylibs::expect_not_shown("C0FFEE");
    EXPECT_EQ(cardfix::key_bytes(key), read_back(GetParam().type));
}

INSTANTIATE_TEST_SUITE_P(Types, Writes,
                         ::testing::Values(KeyType{"master", KC_KEY_MASTER}, KeyType{"mac", KC_KEY_MAC},
                                           KeyType{"pin", KC_KEY_PIN}),
                         [](const ::testing::TestParamInfo<KeyType> &i) { return std::string(i.param.name); });

TEST_F(Store, KeyPartsOfFifteenOrNotHexWriteNothing) {
    ASSERT_EQ(KC_OK, init());
    type(kCard.write_pin);
    type_hex(std::string(15, '5')); // Enter is refused with 15 (a beep) ...
    sim::script_key(KEY_CANCEL);    // ... and the entry is left
    EXPECT_EQ(KC_ERR_ENTRY, inject(KC_KEY_MASTER));
    type(kCard.write_pin);
    type_hex(std::string(16, '5'));
    sim::script_digits(std::string(16, '4'));
    sim::script_key(KEY_ALPHA); // '4' becomes 'G'
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(KC_ERR_ENTRY, inject(KC_KEY_MASTER));
    EXPECT_EQ(0u, keylibs::exchanges(0x20, 0x00));
    EXPECT_EQ(cardfix::key_bytes(kCard.master), read_back(KC_KEY_MASTER));
}

TEST_F(Store, ReadPinChanged) {
    ASSERT_EQ(KC_OK, init());
    type(kCard.read_pin);
    type("9876");
    type("9875");
    EXPECT_EQ(KC_ERR_PIN_MISMATCH, change_read());
    type(kCard.read_pin);
    type("9876");
    type("9876");
    ASSERT_EQ(KC_OK, change_read());
    uint8_t key[16];
    type("9876");
    EXPECT_EQ(KC_OK, get_key(key, KC_KEY_PIN));
    keylibs::expect_not_shown("9876");
}

TEST_F(Store, WritePinChangeRefusedOrWithAWrongOldPin) {
    ASSERT_EQ(KC_OK, init());
    type("0000");
    EXPECT_EQ(KC_ERR_PIN_REFUSED, change_write());
    ASSERT_TRUE(sim::run_command("icc-answer user 30 6A80").ok);
    type(kCard.write_pin);
    type("1122");
    type("1122");
    EXPECT_EQ(KC_ERR_PIN_CHANGE, change_write());
    type(kCard.write_pin);
    type("1122");
    type("1122");
    EXPECT_EQ(KC_OK, change_write());
    type("1122");
    type_hex(std::string(16, '7'));
    type_hex(std::string(16, '8'));
    EXPECT_EQ(KC_OK, inject(KC_KEY_PIN)) << "the new write PIN opens the write";
}

TEST_F(Store, MenusLeaveWithEscAndRedrawOnOtherKeys) {
    sim::script_keys({'9', KEY_CANCEL});
    EXPECT_EQ(KC_CANCELED, change_menu());
    EXPECT_TRUE(sim::screen_has_text("2.CHG PWD Read"));
    sim::script_keys({'7', '1', KEY_CANCEL});
    EXPECT_EQ(KC_CANCELED, card_menu());
    EXPECT_TRUE(sim::screen_has_text("1.CHG PWD Write"));
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(KC_CANCELED, card_menu());
    EXPECT_TRUE(sim::screen_has_text("4.Write Pin"));

    // An item runs its change: '1' the write PIN.
    ASSERT_EQ(KC_OK, init());
    sim::script_key('1');
    type(kCard.write_pin);
    type("5555");
    type("5555");
    EXPECT_EQ(KC_OK, change_menu());
}

} // namespace
