// The simulated key device's contract through the SDK's key-device library
// and the "keydev" control command (attaching it starts its node's thread):
// it opens only when attached, takes master keys by index 1 to 10 and PIN
// and MAC keys only under a master key there, keeps check values and never
// keys, fails where it is told to, and counts its opens and closes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rezorar.h"
#include "sim/core.h"
#include "sim/keydevice.h"

namespace {

// Test keys (not deployed ones) and their check values.
const unsigned char kMaster[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                   0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Written as six hex digits, the form in which the device lists its keys.
const char kMasterKcv[] = "08D7B4";
const unsigned char kWorking[16] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};

// Clears the record first, so that fields not set here are zero. The tests pass the same record to
// the PIN and MAC key calls, where its index names the master key they go under.
KeyInformation master_at(int index) {
    KeyInformation info;
    reset_data(&info);
    std::memcpy(info.key, kMaster, 16);
    info.index = index;
    info.type = 1;
    info.length = 16;
    return info;
}

// Matches whole lines, so a listed line with anything before or after the text does not count.
bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The device is reset before and after each test, because the tests count opens, closes and stored
// keys from zero and the first of them needs it detached.
class KeyDevice : public ::testing::Test {
protected:
    void SetUp() override { sim::keydev_reset(); }
    void TearDown() override { sim::keydev_reset(); }
};

TEST_F(KeyDevice, OpensOnlyWhenAttachedAndCountsOpensAndCloses) {
    EXPECT_EQ(open_device(), EEr_OpenDevice);
    // Closing what was never opened fails with the connection code. Neither this nor the failed
    // open is counted, so the totals below are 2 and 2.
    EXPECT_EQ(close_device(), EEr_ConnectDevice);
    ASSERT_TRUE(sim::keydev_attach());
    EXPECT_EQ(open_device(), 0);
    EXPECT_EQ(close_device(), 0);
    EXPECT_EQ(open_device(), 0);
    EXPECT_EQ(close_device(), 0);
    EXPECT_EQ(sim::keydev_opens(), 2u);
    EXPECT_EQ(sim::keydev_closes(), 2u);
    const sim::Reply r = sim::run_command("keydev counts");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"opens 2", "closes 2"}));
}

TEST_F(KeyDevice, KeysGoInUnderTheirMasterAndAreShownByCheckValue) {
    ASSERT_TRUE(sim::keydev_attach());
    KeyInformation info = master_at(4);
    EXPECT_EQ(inject_master_key(&info), EEr_ConnectDevice); // not open yet
    ASSERT_EQ(open_device(), 0);
    // The index is valid and the device open, so the only thing lacking is a master key at index
    // 4.
    EXPECT_EQ(inject_pin_key(&info, kWorking), EEr_MasterIsNotExist);
    ASSERT_EQ(inject_master_key(&info), 0);
    ASSERT_EQ(inject_pin_key(&info, kWorking), 0);
    // The master's own bytes go in as the MAC key, so the same known check value can be expected
    // for both.
    ASSERT_EQ(inject_mac_key(&info, kMaster), 0);
    const std::vector<std::string> keys = sim::keydev_keys();
    EXPECT_TRUE(has(keys, std::string("master 4 ") + kMasterKcv));
    EXPECT_TRUE(has(keys, std::string("mac 4 ") + kMasterKcv));
    // One master, one PIN and one MAC key, all at index 4.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(sim::keydev_master_check_value(4), kMasterKcv);

    // A new master key at the index drops the working keys kept under the old one.
    std::memcpy(info.key, kWorking, 16);
    ASSERT_EQ(inject_master_key(&info), 0);
    // Only the new master is left. The PIN and MAC keys have to be injected again after a master
    // is replaced.
    EXPECT_EQ(sim::keydev_keys().size(), 1u);
    EXPECT_EQ(close_device(), 0);

    // The memory file keeps check values only.
    struct stat st{};
    ASSERT_EQ(::stat(sim::keydev_store_path().c_str(), &st), 0);
    // The mask strips the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(sim::keydev_store_path());
    std::stringstream text;
    text << in.rdbuf();
    // Looks for the first eight bytes of each test key in hex, which is enough to show a key
    // written out in that form.
    EXPECT_EQ(text.str().find("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(text.str().find("1111111111111111"), std::string::npos);
}

TEST_F(KeyDevice, RefusesIndexesOutsideOneToTenAndNullRecords) {
    ASSERT_TRUE(sim::keydev_attach());
    ASSERT_EQ(open_device(), 0);
    // The nearest values outside the range on both sides. No master key is stored yet, but the
    // working-key calls answer with their own codes and not EEr_MasterIsNotExist, so the index is
    // checked before the master is looked up.
    for (int index : {0, 11}) {
        KeyInformation info = master_at(index);
        EXPECT_EQ(inject_master_key(&info), EEr_InjectMaster);
        EXPECT_EQ(inject_pin_key(&info, kWorking), EEr_InjectPinKey);
        EXPECT_EQ(inject_mac_key(&info, kWorking), EEr_InjectMacKey);
    }
    KeyInformation info = master_at(1);
    info.length = 24; // the record holds 16 bytes
    EXPECT_EQ(inject_master_key(&info), EEr_InjectMaster);
    EXPECT_EQ(inject_master_key(nullptr), EEr_InjectMaster);
    // Makes the record valid again after the length of 24. The master must go in first, so that
    // the null key is the only reason left for the PIN call to fail.
    info = master_at(1);
    ASSERT_EQ(inject_master_key(&info), 0);
    EXPECT_EQ(inject_pin_key(&info, nullptr), EEr_InjectPinKey);
    EXPECT_EQ(close_device(), 0);
}

TEST_F(KeyDevice, InjectedFaultsFailTheirCallsAndChangeNothing) {
    ASSERT_TRUE(sim::keydev_attach());
    ASSERT_EQ(open_device(), 0);
    KeyInformation info = master_at(2);
    // The arguments are the call, the code it returns and how many times it fails. With a count of
    // 1 the next injection fails and the one after it succeeds.
    ASSERT_TRUE(sim::run_command("keydev fail inject_master_key -4994 1").ok);
    EXPECT_EQ(inject_master_key(&info), EEr_InjectMaster);
    // A failed call must store nothing, not even a partial entry.
    EXPECT_TRUE(sim::keydev_keys().empty());
    ASSERT_EQ(inject_master_key(&info), 0);
    ASSERT_TRUE(sim::run_command("keydev fail inject_pin_key").ok); // every call, its own code
    EXPECT_EQ(inject_pin_key(&info, kWorking), EEr_InjectPinKey);
    EXPECT_EQ(inject_pin_key(&info, kWorking), EEr_InjectPinKey);
    // The same kind of fault set directly and not by command, again for one call.
    sim::keydev_fail(sim::KeydevCall::inject_mac_key, EEr_InjectMacKey, 1);
    EXPECT_EQ(inject_mac_key(&info, kWorking), EEr_InjectMacKey);
    EXPECT_EQ(inject_mac_key(&info, kWorking), 0);
    // Needed because the PIN key fault was set without a count and would go on failing.
    ASSERT_TRUE(sim::run_command("keydev clear-faults").ok);
    EXPECT_EQ(inject_pin_key(&info, kWorking), 0);
    // The master, MAC and PIN keys, one each: the failed attempts left no entries.
    EXPECT_EQ(sim::keydev_keys().size(), 3u);
    EXPECT_EQ(close_device(), 0);
}

TEST_F(KeyDevice, UnpluggedWhileOpenItFailsItsCalls) {
    ASSERT_TRUE(sim::run_command("keydev attach").ok);
    ASSERT_EQ(open_device(), 0);
    ASSERT_TRUE(sim::run_command("keydev detach").ok);
    KeyInformation info = master_at(1);
    // The library still holds its open, but the device is gone, so the call fails as it does
    // before any open. Opening again fails with the code for a device that is not attached.
    EXPECT_EQ(inject_master_key(&info), EEr_ConnectDevice);
    EXPECT_EQ(open_device(), EEr_OpenDevice);
    EXPECT_EQ(close_device(), 0); // the open that was made is closed
}

TEST_F(KeyDevice, ResetDataClearsTheRecordAndTheLogHoldsNoKey) {
    KeyInformation info = master_at(3);
    reset_data(&info);
    const KeyInformation zero{};
    // Compares the whole record, so key bytes left over from master_at would show up.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    // Pins the record's size, so a change of its layout does not go unnoticed.
    EXPECT_EQ(sizeof(KeyInformation), 32u);

    ASSERT_TRUE(sim::keydev_attach());
    ASSERT_EQ(open_device(), 0);
    info = master_at(3);
    ASSERT_EQ(inject_master_key(&info), 0);
    EXPECT_EQ(close_device(), 0);
    const sim::Reply log = sim::run_command("keydev log");
    ASSERT_TRUE(log.ok);
    // A log line holds the call, the key index and the result, here 3 and 0 for success.
    EXPECT_TRUE(has(log.lines, "inject_master_key 3 0"));
    for (const std::string &line : log.lines)
        EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
}

TEST_F(KeyDevice, CommandRefusesWhatItDoesNotKnow) {
    // Covers a missing or unknown subcommand, bad numbers, too few arguments, data that is not
    // hex, an unknown call name, a positive fault code and a word too many. The line is printed on
    // failure, as one loop runs them all.
    for (const char *line : {"keydev", "keydev plug", "keydev node 255", "keydev node x", "keydev silence 0",
                             "keydev status 12", "keydev status 12 zz", "keydev status 12 - 1 00",
                             "keydev fail inject_tmk", "keydev fail inject_pin_key 5", "keydev keys extra"})
        EXPECT_FALSE(sim::run_command(line).ok) << line;
    // Well-formed commands are accepted with no device attached. In this one the count 2 goes with
    // the two bytes A0 and B1.
    EXPECT_TRUE(sim::run_command("keydev status 12 02 2 A0B1").ok);
    EXPECT_TRUE(sim::run_command("keydev garbage 2").ok);
}

} // namespace
