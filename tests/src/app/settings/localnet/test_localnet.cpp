// The local network entries against the simulated network configuration,
// on the virtual clock: what a confirmed address applies and writes, that Esc
// and a bad address change nothing, what a failed read returns and shows.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "apptest.h"
#include "errors.h"
#include "localnet.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sim/keypad.h"
#include "sim/net.h"

namespace {

const int E = KEY_ENTER, X = KEY_CANCEL, B = KEY_BACKSPACE;

// Each character goes in as its own code, so the key for a digit, dot or letter is its char
// literal. The keys in after follow the text.
std::vector<int> typed(const std::string &s, std::vector<int> after) {
    std::vector<int> keys(s.begin(), s.end());
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

// Back over the whole shown address first.
std::vector<int> replace(const std::string &s) {
    std::vector<int> keys(15, B);
    for (char c : s)
        keys.push_back(c);
    keys.push_back(E);
    return keys;
}

// Each test scripts keys, calls an entry directly and then reads the simulated network: model()
// for the addresses now in force, writes() for the log of selectors in the order written. SetUp
// resets the network before the working files are laid out, and TearDown resets it again and gives
// the real clock back, so no address, injected fault or clock mode reaches the next test.
class LocalNet : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::reset_net();
        apptest::workingFiles();
        apptest::englishScreen();
    }
    void TearDown() override {
        sim::reset_net();
        sim::use_virtual_clock(false);
    }
    // The order is address, mask, gateway, DNS1, DNS2. Comparing one string of five addresses also
    // catches an entry that changes a neighbour of the one it edits.
    static std::string model() {
        const NET_TCPIP_CFG c = sim::netcfg();
        return sim::dotted_text(c.localip) + " " + sim::dotted_text(c.subnet) + " " + sim::dotted_text(c.gateway) +
               " " + sim::dotted_text(c.dns1) + " " + sim::dotted_text(c.dns2);
    }
    static std::vector<int> writes() { return sim::netcfg_writes(); }
    // The status screen's lines, label and address, top to bottom; each
    // line stands clear of the next.
    static std::vector<std::string> statusLines() {
        std::vector<std::string> lines;
        // Starting below zero lets the first label sit at y 0.
        int bottom = -1;
        for (const sim::ScreenText &t : sim::screen_texts()) {
            // A text of mode 0x100 opens a line and takes part in the overlap check. One of mode
            // 0x200 is joined to the line opened last, so the label has to be drawn before its
            // address.
            if (t.mode == 0x100) {
                EXPECT_GE(t.y, bottom) << t.text << " overlaps the line above";
                bottom = t.y + t.height;
                lines.push_back(t.text);
            } else if (t.mode == 0x200 && !lines.empty()) {
                lines.back() += " " + t.text;
            }
        }
        EXPECT_LE(bottom, 64);
        return lines;
    }
};

TEST_F(LocalNet, ConfirmedAddressAppliesTheDefaultStaticSettingThenWritesTwoZeroOneFourFour) {
    sim::script_keys(replace("10.0.0.77"));
    EXPECT_EQ(task_cashsetting_ip(), ESuccess);
    NET_STATIC_SETTING s;
    ASSERT_TRUE(sim::netcfg_last_static(&s));
    EXPECT_STREQ(s.iface, "0.0.0.0");
    EXPECT_EQ(s.dhcp, 0);
    // The default address and gateway come from the settings file.
    EXPECT_STREQ(s.IP, "192.168.1.100");
    EXPECT_STREQ(s.GW, "192.168.1.1");
    EXPECT_STREQ(s.Mask, "255.255.255.0");
    EXPECT_STREQ(s.Dns1, "4.2.2.4");
    EXPECT_STREQ(s.Dns2, "8.8.8.8");
    EXPECT_EQ(writes(), (std::vector<int>{2, 0, 1, 4, 4}));
    EXPECT_EQ(model(), "10.0.0.77 255.255.255.0 192.168.1.1 192.168.1.1 8.8.8.8");
}

TEST_F(LocalNet, TheAddressIsEditedFromTheOneInUse) {
    sim::script_keys({B, B, '5', E});
    EXPECT_EQ(task_cashsetting_ip(), ESuccess);
    EXPECT_EQ(sim::dotted_text(sim::netcfg().localip), "192.168.1.15");
}

TEST_F(LocalNet, DefaultStaticSettingFollowsTheSettings) {
    ASSERT_EQ(ini_set_string("network", "defaultip", "172.16.0.9"), 0);
    ASSERT_EQ(ini_set_string("network", "defaultgateway", "172.16.0.1"), 0);
    // The typed address differs from the default in its last number, so .9 in the static setting
    // shows that it came from the settings and not from the keys.
    sim::script_keys(replace("172.16.0.10"));
    EXPECT_EQ(task_cashsetting_ip(), ESuccess);
    NET_STATIC_SETTING s;
    ASSERT_TRUE(sim::netcfg_last_static(&s));
    EXPECT_STREQ(s.IP, "172.16.0.9");
    EXPECT_STREQ(s.GW, "172.16.0.1");
}

// One key script with the return code and the number of beeps expected from each of the five
// address entries.
struct Untouched {
    const char *name;
    std::vector<int> script;
    int32_t result;
    unsigned beeps;
};

class Unchanged : public LocalNet, public ::testing::WithParamInterface<Untouched> {};

// The same script runs through five entries in turn, and the network is checked once after the
// loop, so one stray write by any of them fails the case.
TEST_P(Unchanged, EscTimeOutAndBadAddressesWriteNothing) {
    const Untouched &c = GetParam();
    using Entry = int32_t (*)();
    for (Entry entry : {task_cashsetting_ip, task_cashsetting_sub, task_cashsetting_gateWay, task_cashsetting_DNS1,
                        task_cashsetting_DNS2}) {
        // Without this reset the beeps would add up over the loop, and the second entry would
        // report 2 where 1 is expected.
        sim::reset_sound_counts();
        sim::script_keys(c.script);
        EXPECT_EQ(entry(), c.result);
        EXPECT_EQ(sim::sound_counts().sysBeef, c.beeps);
        // Keys an entry did not read would otherwise be taken by the next one as its own input.
        sim::clear_keys();
    }
    EXPECT_TRUE(writes().empty());
    // The null pointer asks just whether a static setting was applied, without a copy of it.
    EXPECT_FALSE(sim::netcfg_last_static(nullptr));
    EXPECT_EQ(model(), "192.168.1.100 255.255.255.0 192.168.1.1 192.168.1.1 8.8.8.8");
}

// A malformed address still returns ESuccess, so the beep is what sets it apart from a saved one.
// The empty script leaves the entry waiting until its time runs out on the virtual clock.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unchanged,
    ::testing::Values(Untouched{"EscAfterTyping", typed("77", {X}), EEr_OperationCanceled, 0},
                      Untouched{"TimeOut", {}, EEr_OperationTimedOut, 0},
                      Untouched{"NumberPast255", replace("1.2.3.256"), ESuccess, 1},
                      Untouched{"ThreeNumbers", replace("10.0.0..1"), ESuccess, 1},
                      Untouched{"LetterInside", replace("10.0.A.1"), ESuccess, 1}),
    [](const ::testing::TestParamInfo<Untouched> &i) { return std::string(i.param.name); });

TEST_F(LocalNet, MaskGatewayAndNameServersWriteWithSelectorTwo) {
    sim::script_keys(replace("255.255.0.0"));
    EXPECT_EQ(task_cashsetting_sub(), ESuccess);
    sim::script_keys(replace("10.1.1.1"));
    EXPECT_EQ(task_cashsetting_gateWay(), ESuccess);
    sim::script_keys(replace("1.1.1.1"));
    EXPECT_EQ(task_cashsetting_DNS1(), ESuccess);
    sim::script_keys(replace("9.9.9.9"));
    EXPECT_EQ(task_cashsetting_DNS2(), ESuccess);
    // One write for each entry, and no static setting first, unlike the address entry.
    EXPECT_EQ(writes(), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_FALSE(sim::netcfg_last_static(nullptr));
    EXPECT_EQ(model(), "192.168.1.100 255.255.0.0 10.1.1.1 1.1.1.1 9.9.9.9");
}

TEST_F(LocalNet, AReadFailureReturnsItsCodeAndTheStatusScreenShowsZeros) {
    // The fault holds for all the reads that follow. No keys are scripted, so -7 rather than a
    // time-out code shows that the entries give up before waiting for input.
    sim::netcfg_fail(sim::NetcfgCall::read, -7);
    for (int32_t (*entry)() : {task_cashsetting_ip, task_cashsetting_sub, task_cashsetting_gateWay,
                               task_cashsetting_DNS1, task_cashsetting_DNS2})
        EXPECT_EQ(entry(), -7);
    EXPECT_EQ(task_cashsetting_pollStatus(), 0);
    EXPECT_EQ(statusLines(), (std::vector<std::string>{"ip   : 0.0.0.0", "sub  : 0.0.0.0", "Gate : 0.0.0.0",
                                                       "DNS1 : 0.0.0.0", "DNS2 : 0.0.0.0"}));
    EXPECT_TRUE(writes().empty());
}

// The refused write is not logged, so an empty list also shows that no later selector was tried
// with success.
TEST_F(LocalNet, AFirstWriteRefusedEndsTheAddressEntryWithItsCode) {
    sim::netcfg_fail(sim::NetcfgCall::write, -9);
    sim::script_keys(replace("10.0.0.77"));
    EXPECT_EQ(task_cashsetting_ip(), -9);
    EXPECT_TRUE(writes().empty());
}

TEST_F(LocalNet, StatusScreenShowsTheFiveAddressesForTwoSeconds) {
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(task_cashsetting_pollStatus(), 0);
    // The unsigned difference stays right even if the timer wraps between the two readings.
    EXPECT_GE(sysGetTimerCount() - start, 2000u);
    EXPECT_EQ(statusLines(), (std::vector<std::string>{"ip   : 192.168.1.100", "sub  : 255.255.255.0",
                                                       "Gate : 192.168.1.1", "DNS1 : 192.168.1.1",
                                                       "DNS2 : 8.8.8.8"}));
    // Enter gives 0, the same as no key at all, while another key is handed back to the caller.
    sim::script_keys({E});
    EXPECT_EQ(task_cashsetting_pollStatus(), 0);
    sim::script_keys({'7'});
    EXPECT_EQ(task_cashsetting_pollStatus(), '7');
    EXPECT_EQ(task_cashsetting_DHCP(), 0);
}

struct Conversion {
    const char *text;
    uint32_t value;
};

class IpToUInt : public ::testing::TestWithParam<Conversion> {};

TEST_P(IpToUInt, FirstNumberInTheLowestByte) { EXPECT_EQ(IPToUInt(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Cases, IpToUInt,
                         ::testing::Values(Conversion{"192.168.1.2", 0x0201A8C0u}, Conversion{"0.0.0.0", 0u},
                                           Conversion{"255.255.255.255", 0xFFFFFFFFu},
                                           Conversion{"10.0.0", 0u}, Conversion{"1.2.3.256", 0u},
                                           Conversion{"1.2.-3.4", 0u}, Conversion{"", 0u},
                                           Conversion{"abc", 0u}));

} // namespace
