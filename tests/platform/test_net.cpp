// The GPRS link and the network settings model of the simulated terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "pos_net.h"
#include "sim/core.h"
#include "sim/net.h"

namespace {

const char kMux[] = "/var/mux1";

class Net : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_net();
    }
    void TearDown() override { sim::reset_net(); }
};

TEST_F(Net, PppComesUpAfterOpenAndGoesDownOnClose) {
    EXPECT_LT(ppp_check(kMux), 0);
    ASSERT_EQ(ppp_open(kMux, "chat", "jek", "jek", 1, 30), 0);
    EXPECT_EQ(ppp_check(kMux), NET_ERR_LINKOPENING);
    sim::advance_clock(60);
    EXPECT_EQ(ppp_check(kMux), 0);
    EXPECT_TRUE(sim::ppp_is_up());
    EXPECT_EQ(sim::ppp_last_user(), "jek");
    EXPECT_EQ(ppp_close(kMux), 0);
    EXPECT_LT(ppp_check(kMux), 0);

    ASSERT_EQ(ppp_open(kMux, "chat", "jek", "jek", 1, 30), 0);
    sim::advance_clock(60);
    EXPECT_EQ(ppp_check(kMux), 0);
    EXPECT_EQ(wnet_power_down(), 0);
    EXPECT_LT(ppp_check(kMux), 0);
    EXPECT_TRUE(sim::wnet_powered_down());
    EXPECT_EQ(sim::ppp_open_count(), 2u);
}

TEST_F(Net, PppFaults) {
    sim::set_ppp_fault(sim::PppFault::open_fails);
    EXPECT_NE(ppp_open(kMux, "chat", "u", "p", 1, 30), 0);
    EXPECT_LT(ppp_check(kMux), 0);
    sim::set_ppp_fault(sim::PppFault::never_up);
    ASSERT_EQ(ppp_open(kMux, "chat", "u", "p", 1, 30), 0);
    sim::advance_clock(120000);
    EXPECT_EQ(ppp_check(kMux), NET_ERR_LINKOPENING);
    EXPECT_NE(ppp_open(nullptr, "chat", "u", "p", 1, 30), 0);
    EXPECT_LT(ppp_check(""), 0);
}

TEST_F(Net, AddressesAreDottedOnly) {
    sockaddr_in sa;
    ASSERT_EQ(SockAddrset(&sa, "127.0.0.1", 8010), 0);
    EXPECT_EQ(sa.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sa.sin_port), 8010);
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(SockAddrset(&sa, "localhost", 1), -1);
    EXPECT_EQ(SockAddrset(&sa, "300.1.1.1", 1), -1);
    EXPECT_EQ(SockAddrset(nullptr, "127.0.0.1", 1), -1);
}

in_addr addr(const char *dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

TEST_F(Net, EthernetSettingsAreOneModelReadWithSelectorTwoAndWrittenWithZeroOneTwoOrFour) {
    NET_TCPIP_CFG cfg;
    ASSERT_EQ(NetGetTCPIPCfg(2, &cfg), 0);
    EXPECT_EQ(sim::dotted_text(cfg.localip), "192.168.1.100");
    EXPECT_EQ(sim::dotted_text(cfg.subnet), "255.255.255.0");
    // The first number of the dotted form sits in the lowest-addressed byte.
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(&cfg.localip.s_addr)[0], 192);

    NET_TCPIP_CFG changed = cfg;
    changed.localip = addr("10.1.2.3");
    for (int sel : {2, 0, 1, 4, 4})
        EXPECT_EQ(NetSetTCPIPCfg(sel, &changed), 0) << sel;
    for (int sel : {3, 5, -1})
        EXPECT_EQ(NetSetTCPIPCfg(sel, &cfg), -1) << sel;
    EXPECT_EQ(sim::netcfg_writes(), (std::vector<int>{2, 0, 1, 4, 4}));
    for (int sel : {0, 1, 3, 4})
        EXPECT_EQ(NetGetTCPIPCfg(sel, &cfg), -1) << sel;
    EXPECT_EQ(NetGetTCPIPCfg(2, nullptr), -1);
    EXPECT_EQ(NetSetTCPIPCfg(2, nullptr), -1);
    NET_TCPIP_CFG back;
    ASSERT_EQ(NetGetTCPIPCfg(2, &back), 0);
    EXPECT_EQ(sim::dotted_text(back.localip), "10.1.2.3");
    EXPECT_EQ(sim::dotted_text(sim::netcfg().localip), "10.1.2.3");
}

TEST_F(Net, StaticSettingTakesDottedTextsOnlyAndIsKept) {
    NET_STATIC_SETTING s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.iface, "0.0.0.0");
    std::strcpy(s.IP, "192.168.5.20");
    std::strcpy(s.GW, "192.168.5.1");
    std::strcpy(s.Mask, "255.255.255.0");
    std::strcpy(s.Dns1, "4.2.2.4");
    std::strcpy(s.Dns2, "8.8.8.8");
    EXPECT_FALSE(sim::netcfg_last_static(nullptr));
    NET_STATIC_SETTING bad = s;
    std::strcpy(bad.GW, "gateway");
    EXPECT_EQ(network_setting(&bad), -1);
    std::memset(bad.Mask, '9', sizeof bad.Mask); // no terminator
    EXPECT_EQ(network_setting(&bad), -1);
    EXPECT_EQ(network_setting(nullptr), -1);
    EXPECT_FALSE(sim::netcfg_last_static(nullptr));

    ASSERT_EQ(network_setting(&s), 0);
    NET_STATIC_SETTING kept;
    ASSERT_TRUE(sim::netcfg_last_static(&kept));
    EXPECT_STREQ(kept.IP, "192.168.5.20");
    EXPECT_EQ(sim::dotted_text(sim::netcfg().gateway), "192.168.5.1");
    EXPECT_TRUE(sim::netcfg_writes().empty()) << "a static setting is not a configuration write";
}

TEST_F(Net, InjectedFaultsReturnTheirCodeAndChangeNothing) {
    NET_TCPIP_CFG cfg;
    ASSERT_EQ(NetGetTCPIPCfg(2, &cfg), 0);
    NET_TCPIP_CFG other = cfg;
    other.dns2 = addr("1.1.1.1");
    sim::netcfg_fail(sim::NetcfgCall::write, -7);
    EXPECT_EQ(NetSetTCPIPCfg(2, &other), -7);
    EXPECT_TRUE(sim::netcfg_writes().empty());
    sim::netcfg_fail(sim::NetcfgCall::read, -9);
    EXPECT_EQ(NetGetTCPIPCfg(2, &cfg), -9);
    sim::netcfg_fail(sim::NetcfgCall::read, 0);
    sim::netcfg_fail(sim::NetcfgCall::write, 0);
    ASSERT_EQ(NetGetTCPIPCfg(2, &cfg), 0);
    EXPECT_EQ(sim::dotted_text(cfg.dns2), "8.8.8.8");
}

TEST_F(Net, ControlCommandsShowTheModelAndArmFaults) {
    NET_TCPIP_CFG cfg = sim::netcfg();
    NetSetTCPIPCfg(4, &cfg);
    const sim::Reply shown = sim::run_command("netcfg");
    ASSERT_TRUE(shown.ok);
    ASSERT_EQ(shown.lines.size(), 8u);
    EXPECT_EQ(shown.lines[1], "localip 192.168.1.100");
    EXPECT_EQ(shown.lines[6], "writes 4");
    EXPECT_EQ(shown.lines[7], "static none");

    EXPECT_TRUE(sim::run_command("netcfg-fail read -3").ok);
    EXPECT_EQ(NetGetTCPIPCfg(2, &cfg), -3);
    EXPECT_TRUE(sim::run_command("netcfg-fail write").ok);
    EXPECT_EQ(NetSetTCPIPCfg(2, &cfg), -1);
    EXPECT_TRUE(sim::run_command("netcfg-fail none").ok);
    EXPECT_EQ(NetGetTCPIPCfg(2, &cfg), 0);
    for (const char *bad : {"netcfg-fail", "netcfg-fail dns", "netcfg-fail read 3", "netcfg-fail read x",
                            "netcfg-fail none -2", "netcfg now"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;
}

} // namespace
