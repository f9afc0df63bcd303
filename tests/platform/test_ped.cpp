// The PIN pad's contract, one case a row: known-answer triple-DES and its
// chaining modes, the key check value, the retail MAC, the format-0 PIN block,
// working keys written under a master key, and the errors of an empty slot,
// an injected fault, a cancelled or timed-out PIN entry and bad arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ped.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/keypad.h"
#include "sim/ped.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two characters at a time, so "7F1D" gives the bytes 7F and 1D. An odd last character is
// dropped and an empty text gives no bytes. std::stoul throws on a pair that does not start with a
// hex digit, so a mistyped constant ends the run.
Bytes hex(const std::string &text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes capitals, so the expected strings in the table must be in capitals too. The high half of
// a byte comes first: 0x7F picks digits[7] and then digits[15].
std::string text_of(const void *data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t *>(data)[i];
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

// A call's outcome as the table states it: the output bytes in hex, or
// "rc=<code>".
std::string outcome(int rc, const Bytes &out) { return rc == 0 ? text_of(out.data(), out.size()) : "rc=" + std::to_string(rc); }

// The double-length key of the published triple-DES and retail MAC examples.
const Bytes kKey = hex("0123456789ABCDEFFEDCBA9876543210");
// A master key, and kKey enciphered under it (each half on its own).
const Bytes kMaster = hex("89ABCDEF0123456776543210FEDCBA98");
// Two eight-byte blocks with no chaining between them, which is why the MasterKeyDeciphers row can
// get kKey back with a plain block-by-block decipher under master slot 1.
const Bytes kKeyUnderMaster = hex("692E1F6E8C6A0A55E37975838EFAF583");
// Passed on every call made through tdea(), whatever the mode. EcbEncrypt still gives the same
// first block as SoftwareEncrypt, which takes no vector, so the pad must ignore it outside the
// chaining modes.
const Bytes kIv = hex("1234567890ABCDEF");
// Two blocks rather than one, so that a chained mode also shows what the first block does to the
// second.
const Bytes kTwoBlocks = hex("0123456789ABCDE70011223344556677");

// Slots the fixture fills with kKey.
constexpr uint32_t kPinSlot = 2;
// The same number as kPinSlot without a clash: a call names a slot by key type and number
// together.
constexpr uint32_t kMacSlot = 2;
// The account field of card number 43219876543210987: "0000" and the twelve
// digits before the check digit.
const char kAccount[] = "0000987654321098";

// The output buffer is as long as the input, and its bytes reach the result when the call returns
// 0. A bad length, such as the seven bytes of PartialBlock, is passed on as it is for the pad to
// refuse.
std::string tdea(uint32_t mode, uint32_t type, uint32_t slot, const Bytes &in) {
    Bytes out(in.size());
    return outcome(ped_tdea(mode, type, slot, kIv.data(), static_cast<uint32_t>(in.size()), in.data(), out.data()),
                   out);
}

// Runs the software cipher, which is handed the key itself and touches no slot. It works on one
// block, so `in` must hold at least eight bytes. The 16 is the key length in bytes.
std::string soft(uint32_t mode, const Bytes &in) {
    Bytes out(8);
    return outcome(TDEA(in.data(), out.data(), kKey.data(), 16, mode), out);
}

// The data may have any length, since padding is left to the pad: "Now is the time for it" is 22
// characters, two short of three blocks.
std::string mac(uint32_t slot, const std::string &data) {
    Bytes out(8);
    return outcome(ped_get_mac(slot, PED_MAC_X919, static_cast<uint32_t>(data.size()), data.data(), out.data()), out);
}

// Types `keys` on the keypad, takes a PIN, and gives the clear PIN block
// (deciphered under kKey, so the test sees what the host would).
std::string pin(const std::vector<int> &keys, const char *lengths = "4") {
    // The keys are queued first because ped_get_pin does not return until the entry has ended, so
    // nothing could be typed after the call.
    sim::script_keys(keys);
    Bytes block(8);
    const int rc = ped_get_pin(kPinSlot, PED_PIN_ISO9564_0, lengths, kAccount, block.data());
    if (rc != 0)
        return outcome(rc, block);
    // For PIN 1234 the third byte is 34 xor 98 = AC and the fourth FF xor 76 = 89, hence
    // 0412AC89ABCDEF67. With 123456 the length byte is 06 and the fourth byte 56 xor 76 = 20,
    // hence 0612AC20ABCDEF67.
    Bytes clear(8);
    // Deciphers with the software routine and not the pad, so the check does not lean on the code
    // it tests. EXPECT is needed here because the ASSERT macros work only in functions that return
    // void.
    EXPECT_EQ(0, TDEA(block.data(), clear.data(), kKey.data(), 16, PED_TDEA_DECRYPT_BLOCK));
    return outcome(0, clear);
}

// Digits go in as their character codes and the tail follows unchanged: keys("12", {KEY_CANCEL})
// is '1', '2', KEY_CANCEL. An empty tail leaves the entry unfinished, which is how PinTimedOut
// gets its time-out.
std::vector<int> keys(const std::string &digits, std::vector<int> tail) {
    std::vector<int> all(digits.begin(), digits.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// Spells a code just as outcome() does, so an expected error compares equal to a returned one. It
// must stand above kCases, which calls it while the table is being built.
const std::string rc(int code) { return "rc=" + std::to_string(code); }

// `run` is a function and not a ready result because the table is built before the tests start,
// when the slots are still empty. `name` becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct Case {
    const char *name;
    std::function<std::string()> run;
    std::string expected;
};

// The fixture resets the pad before each row, so a row may fill a slot or arm a fault without
// thought for the others. Rows that expect an error keep the other arguments good, so that the
// code returned can have one cause.
const Case kCases[] = {
    // Two-key triple-DES, software and in the pad.
    {"SoftwareEncrypt", [] { return soft(PED_TDEA_ENCRYPT_BLOCK, hex("0123456789ABCDE7")); }, "7F1D0A77826B8AFF"},
    {"SoftwareDecrypt", [] { return soft(PED_TDEA_DECRYPT_BLOCK, hex("7F1D0A77826B8AFF")); }, "0123456789ABCDE7"},
    {"SoftwareBadMode", [] { return soft(2, hex("0123456789ABCDE7")); }, rc(PED_RET_PARAM)},
    {"EcbEncrypt", [] { return tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, kPinSlot, kTwoBlocks); },
     "7F1D0A77826B8AFF31A7364CAC91CA39"},
    {"EcbDecrypt", [] { return tdea(0, PED_KEY_PIN, kPinSlot, hex("7F1D0A77826B8AFF31A7364CAC91CA39")); },
     "0123456789ABCDE70011223344556677"},
    {"CbcEncrypt", [] { return tdea(PED_TDEA_ENCRYPT | PED_TDEA_CBC, PED_KEY_MAC, kMacSlot, kTwoBlocks); },
     "302F2102824C348E003DA0A179955268"},
    {"CbcDecrypt", [] { return tdea(PED_TDEA_CBC, PED_KEY_MAC, kMacSlot, hex("302F2102824C348E003DA0A179955268")); },
     "0123456789ABCDE70011223344556677"},
    {"CfbEncrypt", [] { return tdea(PED_TDEA_ENCRYPT | PED_TDEA_CFB, PED_KEY_PIN, kPinSlot, kTwoBlocks); },
     "46BDB2A66555A94B926978F2723B8A66"},
    {"CfbDecrypt", [] { return tdea(PED_TDEA_CFB, PED_KEY_PIN, kPinSlot, hex("46BDB2A66555A94B926978F2723B8A66")); },
     "0123456789ABCDE70011223344556677"},
    {"CbcWinsOverCfb",
     [] { return tdea(PED_TDEA_ENCRYPT | PED_TDEA_CBC | PED_TDEA_CFB, PED_KEY_PIN, kPinSlot, kTwoBlocks); },
     "302F2102824C348E003DA0A179955268"},
    {"InPlace",
     [] {
         // A copy, since kTwoBlocks is const and the call writes over its own input. The result
         // must equal CbcEncrypt's: a pad that read a plain block after overwriting it would
         // differ.
         Bytes buf = kTwoBlocks;
         return outcome(ped_tdea(PED_TDEA_ENCRYPT | PED_TDEA_CBC, PED_KEY_PIN, kPinSlot, kIv.data(), 16, buf.data(),
                                 buf.data()),
                        buf);
     },
     "302F2102824C348E003DA0A179955268"},
    {"CheckValue", [] { return sim::ped_key_check_value(PED_KEY_PIN, kPinSlot); }, "08D7B4"},

    // ANSI X9.19 retail MAC; the second text ends in a partial block.
    {"MacWholeBlocks", [] { return mac(kMacSlot, "Now is the time for all "); }, "A1C72E74EA3FA9B6"},
    {"MacZeroPadded", [] { return mac(kMacSlot, "Now is the time for it"); }, "2E2B1428CC78254F"},
    {"MacOtherMode",
     [] {
         // The slot is filled and the data is one whole block, so mode 1 is the one thing left to
         // refuse.
         Bytes out(8);
         return outcome(ped_get_mac(kMacSlot, 1, 8, "12345678", out.data()), out);
     },
     rc(PED_RET_PARAM)},

    // ISO 9564-1 format 0: 041234FFFFFFFFFF xor 0000987654321098.
    {"PinBlock", [] { return pin(keys("1234", {KEY_ENTER})); }, "0412AC89ABCDEF67"},
    {"PinBackspaceAndShortEnter", [] { return pin(keys("19", {KEY_BACKSPACE, KEY_ENTER, '2', '3', '4', KEY_ENTER})); },
     "0412AC89ABCDEF67"},
    {"PinDigitsBeyondLengthIgnored", [] { return pin(keys("123456", {KEY_ENTER})); }, "0412AC89ABCDEF67"},
    {"PinOfSixAccepted", [] { return pin(keys("123456", {KEY_ENTER}), "4,6"); }, "0612AC20ABCDEF67"},
    {"PinCancelled", [] { return pin(keys("12", {KEY_CANCEL})); }, rc(PED_RET_CANCEL)},
    {"PinTimedOut", [] { return pin(keys("12", {})); }, rc(PED_RET_TIMEOUT)},
    {"PinBadAccount",
     [] {
         // Passes a whole 17-digit card number where the 16-digit account field belongs. The pad
         // must refuse it rather than cut it to fit.
         Bytes out(8);
         return outcome(ped_get_pin(kPinSlot, 0, "4", "43219876543210987", out.data()), out);
     },
     rc(PED_RET_PARAM)},
    {"PinBadLengths",
     [] {
         // The slot and account are good, so the refusal comes from the length 3. Format 0 PINs
         // have 4 to 12 digits.
         Bytes out(8);
         return outcome(ped_get_pin(kPinSlot, 0, "3", kAccount, out.data()), out);
     },
     rc(PED_RET_PARAM)},
    {"PinNoKeyAsksNothing",
     [] {
         // Digits are queued on purpose although slot 9 is empty. That all four are still there
         // afterwards shows the key was looked up before the keypad was read, so nobody is asked
         // for a PIN that cannot be enciphered.
         sim::script_digits("1234");
         Bytes out(8);
         const int code = ped_get_pin(9, 0, "4", kAccount, out.data());
         return outcome(code, out) + " left=" + std::to_string(sim::scripted_keys_left());
     },
     rc(PED_RET_NOKEY) + " left=4"},

    // Working keys written enciphered under a master key, then used.
    {"WrittenPinKeyUsed",
     [] {
         // Master slot 1 deciphers the key into PIN slot 7. The answer that follows is the one
         // SoftwareEncrypt gets with kKey, so the pad must have stored the deciphered key and not
         // the bytes it was handed.
         const int w = ped_write_pin_key(1, 7, 16, kKeyUnderMaster.data());
         return std::to_string(w) + " " + tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, 7, hex("0123456789ABCDE7"));
     },
     "0 7F1D0A77826B8AFF"},
    {"WrittenMacKeyUsed",
     [] {
         // The same check for a MAC key: slot 7 must give the MAC that MacWholeBlocks gets from
         // the injected key.
         const int w = ped_write_mac_key(1, 7, 16, kKeyUnderMaster.data());
         return std::to_string(w) + " " + mac(7, "Now is the time for all ");
     },
     "0 A1C72E74EA3FA9B6"},
    {"MasterKeyDeciphers", [] { return tdea(0, PED_KEY_MASTER, 1, kKeyUnderMaster); },
     "0123456789ABCDEFFEDCBA9876543210"},
    {"WriteUnderEmptyMaster", [] { return std::to_string(ped_write_pin_key(5, 7, 16, kKeyUnderMaster.data())); },
     std::to_string(PED_RET_NOKEY)},
    {"MasterNotClear", [] { return std::to_string(ped_write_master_key(2, 1, 3, 16, kMaster.data())); },
     std::to_string(PED_RET_PARAM)},

    // Empty slots, bad arguments, injected faults.
    {"EmptySlotTdea", [] { return tdea(PED_TDEA_ENCRYPT, PED_KEY_MAC, 9, kTwoBlocks); }, rc(PED_RET_NOKEY)},
    {"EmptySlotMac", [] { return mac(9, "12345678"); }, rc(PED_RET_NOKEY)},
    {"EmptySlotCheckValue", [] { return sim::ped_key_check_value(PED_KEY_MAC, 9); }, ""},
    {"PartialBlock", [] { return tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, kPinSlot, hex("0123456789ABCD")); },
     rc(PED_RET_PARAM)},
    {"UnknownModeBit", [] { return tdea(0x401, PED_KEY_PIN, kPinSlot, kTwoBlocks); }, rc(PED_RET_PARAM)},
    {"UnknownKeyType", [] { return tdea(PED_TDEA_ENCRYPT, 5, kPinSlot, kTwoBlocks); }, rc(PED_RET_PARAM)},
    {"SlotOutOfRange", [] { return std::to_string(ped_inject_pin_key(PED_KEY_SLOTS, 16, kKey.data())); },
     std::to_string(PED_RET_PARAM)},
    {"FaultOnce",
     [] {
         // The last argument is the number of calls to fail. With 1, the first call returns the
         // error and the second gives the true cipher text, so the fault has used itself up.
         sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1);
         const std::string first = tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, kPinSlot, hex("0123456789ABCDE7"));
         return first + " " + tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, kPinSlot, hex("0123456789ABCDE7"));
     },
     rc(PED_RET_ERROR) + " 7F1D0A77826B8AFF"},
    {"FaultChangesNothing",
     [] {
         // An arbitrary code, to show that the fault's code is handed back as given. The empty
         // check value afterwards shows that slot 8 was not filled by the failed call.
         sim::ped_fail(sim::PedCall::inject_pin_key, -77);
         const int code = ped_inject_pin_key(8, 16, kKey.data());
         return std::to_string(code) + " [" + sim::ped_key_check_value(PED_KEY_PIN, 8) + "]";
     },
     "-77 []"},
    {"FaultOnMac",
     [] {
         // With no code given the fault returns PED_RET_ERROR, as the expected value shows.
         sim::ped_fail(sim::PedCall::get_mac);
         return mac(kMacSlot, "12345678");
     },
     rc(PED_RET_ERROR)},
    {"FaultOnPin",
     [] {
         // The PIN typed here is a good one, so the error can come only from the fault. Keys the
         // call may leave behind are cleared in TearDown.
         sim::ped_fail(sim::PedCall::get_pin);
         return pin(keys("1234", {KEY_ENTER}));
     },
     rc(PED_RET_ERROR)},
    {"FaultOnRandom",
     [] {
         // A random number is returned in the same int as an error, so the sign tells them apart:
         // negative is an error, and zero or more is a value.
         sim::ped_fail(sim::PedCall::get_random, PED_RET_ERROR, 1);
         const int first = ped_get_random();
         const int second = ped_get_random();
         return std::to_string(first) + (second >= 0 ? " ok" : " bad");
     },
     std::to_string(PED_RET_ERROR) + " ok"},
    {"FaultOnConfig",
     [] {
         // The first call must succeed before the fault is armed, since it fills in the keySlots
         // value of 64 that the result reports.
         ped_config_t config;
         const int before = ped_get_config(&config);
         sim::ped_fail(sim::PedCall::get_config);
         return std::to_string(before) + " " + std::to_string(config.keySlots) + " " +
                std::to_string(ped_get_config(&config));
     },
     "0 64 " + std::to_string(PED_RET_ERROR)},
    {"FaultFromControlSocket",
     [] {
         // Words after the command are the call, the code and the count, so this equals
         // ped_fail(PedCall::get_mac, -5, 1). std::to_string turns the bool into "1".
         const bool ok = sim::run_command("ped-fail get_mac -5 1").ok;
         const std::string first = mac(kMacSlot, "Now is the time for all ");
         return std::to_string(ok) + " " + first + " " + mac(kMacSlot, "Now is the time for all ");
     },
     "1 rc=-5 A1C72E74EA3FA9B6"},
    {"FaultOnSoftware",
     [] {
         // The software cipher has a fault of its own, apart from PedCall::tdea, which stands for
         // the pad's cipher call.
         sim::ped_fail(sim::PedCall::soft_tdea, PED_RET_ERROR, 1);
         return soft(PED_TDEA_ENCRYPT_BLOCK, hex("0123456789ABCDE7"));
     },
     rc(PED_RET_ERROR)},
};

class PedContract : public ::testing::TestWithParam<Case> {
protected:
    // The order matters: the pad is emptied first and then filled, as a reset after the injections
    // would drop them. The virtual clock lets PinTimedOut run out without a real wait. A failed
    // ASSERT here keeps the row from running, so a broken set-up is not mistaken for a broken row.
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::ped_reset();
        ASSERT_EQ(0, ped_inject_pin_key(kPinSlot, 16, kKey.data()));
        ASSERT_EQ(0, ped_inject_mac_key(kMacSlot, 16, kKey.data()));
        // Master keys go in clear here. The row MasterNotClear passes 1 in place of
        // PED_MASTER_CLEAR and is refused.
        ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 1, 16, kMaster.data()));
    }
    // Some rows arm a fault without a count, and such a fault outlives its row. The one on
    // inject_pin_key would make the next SetUp fail.
    void TearDown() override {
        sim::ped_clear_faults();
        sim::clear_keys();
    }
};

TEST_P(PedContract, Case) { EXPECT_EQ(GetParam().expected, GetParam().run()); }

// The last argument names each test after its row, as in Ped/PedContract.Case/EcbEncrypt, so a
// single row can be picked with a filter. Without it the rows would be numbered.
INSTANTIATE_TEST_SUITE_P(Ped, PedContract, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The store is the pad's own: owner-only, keys by check value alone, and it
// outlives the calls that filled it.
TEST(PedKeyStore, FileIsPrivateAndListsCheckValues) {
    // These tests do not use the fixture, so they empty the pad themselves. Otherwise slots left
    // by an earlier test would spoil the count of one below.
    sim::ped_reset();
    ASSERT_EQ(0, ped_inject_mac_key(3, 16, kKey.data()));
    struct stat st;
    ASSERT_EQ(0, ::stat(sim::ped_key_store_path().c_str(), &st));
    // The mask drops the file-type bits of st_mode. Comparing for equality means that a single
    // group or other bit fails the test.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    const std::vector<sim::PedSlot> slots = sim::ped_slots();
    ASSERT_EQ(1u, slots.size());
    EXPECT_EQ(PED_KEY_MAC, slots[0].keyType);
    EXPECT_EQ(3u, slots[0].keyIndex);
    EXPECT_EQ(16u, slots[0].length);
    // The same six digits as the CheckValue row, because both slots hold kKey.
    EXPECT_EQ("08D7B4", slots[0].checkValue);
}

TEST(PedKeyStore, ControlSocketListsCheckValuesOnly) {
    sim::ped_reset();
    ASSERT_EQ(0, ped_inject_pin_key(2, 16, kKey.data()));
    ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 1, 16, kMaster.data()));
    const sim::Reply reply = sim::run_command("ped-slots");
    ASSERT_TRUE(reply.ok);
    ASSERT_EQ(2u, reply.lines.size());
    // A line is key type, slot, length in bytes and check value. Type 2 is the master key and 3
    // the PIN key, and the master comes first although it was written last.
    EXPECT_EQ("2 1 16 " + sim::ped_key_check_value(PED_KEY_MASTER, 1), reply.lines[0]);
    EXPECT_EQ("3 2 16 08D7B4", reply.lines[1]);
    // A code or count past int is refused on both targets, not cut to another number.
    for (const char *bad : {"ped-fail", "ped-fail nothing", "ped-fail tdea x", "ped-fail tdea 0", "ped-slots 1",
                            "ped-fail tdea 4294967297", "ped-fail tdea -5 4294967297", "ped-fail tdea -2147483649"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;
    // In capitals the name arms the software cipher, as the next call shows. With no count the
    // fault stays until ped-clear-faults.
    EXPECT_TRUE(sim::run_command("ped-fail TDEA").ok);
    uint8_t out[8];
    EXPECT_EQ(PED_RET_ERROR, TDEA("12345678", out, kKey.data(), 16, PED_TDEA_ENCRYPT_BLOCK));
    EXPECT_TRUE(sim::run_command("ped-clear-faults").ok);
    EXPECT_EQ(0, TDEA("12345678", out, kKey.data(), 16, PED_TDEA_ENCRYPT_BLOCK));
    sim::ped_reset();
}

TEST(PedKeyStore, MalformedStoreIsAnErrorNotAnEmptyPad) {
    sim::ped_reset();
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, kKey.data()));
    // Opened for appending, so the good line for slot 3 stays in the store and a bad one follows
    // it.
    FILE *f = std::fopen(sim::ped_key_store_path().c_str(), "a");
    ASSERT_NE(nullptr, f);
    std::fputs("3 4 0123XYZ\n", f);
    // Closing flushes the line to disk. Without it the pad could read the store before the bad
    // line is there.
    std::fclose(f);
    uint8_t out[8];
    // Slot 3 itself is still intact in the file, yet the call fails: one bad line makes the whole
    // store an error. PED_RET_NOKEY would wrongly say that the slot is empty.
    EXPECT_EQ(PED_RET_STORE, ped_tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, 3, nullptr, 8, "12345678", out));
    // Writing into it would drop the slots it still holds.
    EXPECT_EQ(PED_RET_STORE, ped_inject_mac_key(5, 16, kKey.data()));
    // Takes the damaged store away, which would otherwise make the calls of later tests fail.
    sim::ped_reset();
}

// A fault the simulator's settings name holds from a process's first call on:
// the count runs down call by call, a code and "every call" are kept, and an
// item that cannot be read is skipped without spoiling the others.
TEST(PedSettingsFaults, HoldFromTheFirstCall) {
    sim::ped_reset();
    // An item is call:code:count. The first fails two calls, the second names no known call, the
    // third has no count, and the fourth has a code that is not a number.
    ASSERT_TRUE(sim::set_setting("ped_faults", "write_master_key:-3006:2,bogus,get_random:-3001,tdea:x"));
    // Arms the faults by hand, because the setting was changed while the process was already
    // running.
    sim::ped_arm_setting_faults();
    EXPECT_EQ(PED_RET_STORE, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 3, 16, kKey.data()));
    EXPECT_EQ(PED_RET_STORE, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 3, 16, kKey.data()));
    // Two calls have used up the count of 2, so the third goes through. It also fills master slot
    // 3, which the cipher call below needs.
    EXPECT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 3, 16, kKey.data()));
    EXPECT_EQ(PED_RET_ERROR, ped_get_random());
    EXPECT_EQ(PED_RET_ERROR, ped_get_random());
    uint8_t out[8];
    // Success shows that "tdea:x" armed nothing. It also shows that a null vector is accepted when
    // no chaining mode is asked for.
    EXPECT_EQ(0, ped_tdea(PED_TDEA_ENCRYPT, PED_KEY_MASTER, 3, nullptr, 8, "12345678", out));
    // The run-time command ends them like any other fault.
    EXPECT_TRUE(sim::run_command("ped-clear-faults").ok);
    EXPECT_GE(ped_get_random(), 0);
    ASSERT_TRUE(sim::set_setting("ped_faults", ""));
    sim::ped_reset();
}

} // namespace
