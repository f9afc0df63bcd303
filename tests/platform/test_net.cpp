// The GPRS link and the network settings model of the simulated terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "pos_net.h"
#include "sim/core.h"
#include "sim/net.h"

namespace {

// Takes the simulated GPRS link through opening, up and down, and checks that the Ethernet
// settings are kept as a record that can be read, changed and refused. The link comes up as the
// virtual clock moves, so a test opens it, advances the clock and then asks ppp_check. Link,
// faults and settings are shared state, which is why the fixture resets them on both sides of each
// test.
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
    // Cutting the radio's power takes the link down without a ppp_close.
    EXPECT_EQ(wnet_power_down(), 0);
    EXPECT_LT(ppp_check(kMux), 0);
    EXPECT_TRUE(sim::wnet_powered_down());
    // Counts successful opens over the whole test; closing does not lower it.
    EXPECT_EQ(sim::ppp_open_count(), 2u);
}

TEST_F(Net, PppFaults) {
    sim::set_ppp_fault(sim::PppFault::open_fails);
    EXPECT_NE(ppp_open(kMux, "chat", "u", "p", 1, 30), 0);
    EXPECT_LT(ppp_check(kMux), 0);
    sim::set_ppp_fault(sim::PppFault::never_up);
    ASSERT_EQ(ppp_open(kMux, "chat", "u", "p", 1, 30), 0);
    sim::advance_clock(120000);
    // The open succeeded and two simulated minutes have passed, yet the answer is still "opening"
    // and not an error, so a caller needs a time limit of its own.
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
    // A host name is refused, not looked up, and so is a number above 255.
    EXPECT_EQ(SockAddrset(&sa, "localhost", 1), -1);
    EXPECT_EQ(SockAddrset(&sa, "300.1.1.1", 1), -1);
    EXPECT_EQ(SockAddrset(nullptr, "127.0.0.1", 1), -1);
}

TEST_F(Net, EthernetSettingsAreAModel) {
    NET_IPV4_CONFIG cfg;
    ASSERT_EQ(NetGetTCPIPCfg(0, &cfg), 0);
    NET_IPV4_CONFIG changed = cfg;
    std::strcpy(changed.ip, "10.1.2.3");
    changed.dhcp = 1;
    ASSERT_EQ(NetSetTCPIPCfg(0, &changed), 0);
    NET_IPV4_CONFIG back;
    ASSERT_EQ(NetGetTCPIPCfg(0, &back), 0);
    EXPECT_STREQ(back.ip, "10.1.2.3");
    EXPECT_EQ(back.dhcp, 1);

    NET_IPV4_CONFIG bad = back;
    std::strcpy(bad.gateway, "gateway");
    EXPECT_EQ(NetSetTCPIPCfg(0, &bad), -1);
    std::memset(bad.mask, 'x', sizeof bad.mask); // no terminator
    EXPECT_EQ(NetSetTCPIPCfg(0, &bad), -1);
    EXPECT_EQ(NetGetTCPIPCfg(1, &back), -1);
    EXPECT_EQ(NetSetTCPIPCfg(0, nullptr), -1);
    ASSERT_EQ(NetGetTCPIPCfg(0, &back), 0);
    EXPECT_STREQ(back.ip, "10.1.2.3");

    // A read that fails leaves the record alone; the model is kept.
    sim::set_eth_read_fails(true);
    NET_IPV4_CONFIG untouched;
    // With every byte set to 'u', a failed read that wrote to the record would show.
    std::memset(&untouched, 'u', sizeof untouched);
    EXPECT_EQ(NetGetTCPIPCfg(0, &untouched), -1);
    EXPECT_EQ('u', untouched.ip[0]);
    // The fault affects reads only, so settings can still be stored.
    EXPECT_EQ(NetSetTCPIPCfg(0, &back), 0);
    sim::reset_net();
    ASSERT_EQ(NetGetTCPIPCfg(0, &back), 0) << "reset_net clears the fault";
    // The reset also puts back the default address in place of 10.1.2.3.
    EXPECT_STREQ(back.ip, "192.168.1.100");
}

} // namespace
