// The dial-up PPP link of the TMS download: the login needs the powered
// modem and keeps no password, the link opens (NET_ERR_LINKOPENING) before it
// is up, its faults, and its state apart from the GPRS link.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "pos_modem.h"
#include "pos_net.h"
#include "sim/core.h"
#include "sim/dialup.h"
#include "sim/net.h"

namespace {

// These tests run the modem and PPP calls against the simulator on a virtual clock, so time passes
// for a link only when a test advances it. The working order is modem_power_control, PPPLogin,
// ppp_check polled by device name until it gives 0, then ppp_close. Link state and the login log
// live in the simulator between calls, so the fixture resets them around each test. The last test
// goes through NetSetsockopt to a real host socket.
const char kModem[] = "/dev/ttyS1";
const char kMux[] = "/var/mux1";

class Dialup : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_dialup();
        sim::reset_net();
    }
    void TearDown() override {
        sim::reset_dialup();
        sim::reset_net();
        sim::use_virtual_clock(false);
    }
    // Mode 4 is accepted, while the same call with 3 is refused below. The last argument comes
    // back as timeout_ms in the login log.
    static int login() { return PPPLogin(4, "9,021555", "tmsuser", "s3cret", 1, 959000); }
};

TEST_F(Dialup, LoginOnThePoweredModemOpensThenUpAndKeepsNoPassword) {
    EXPECT_EQ(login(), -1) << "the modem is not powered";
    EXPECT_EQ(modem_power_control(2), -1);
    ASSERT_EQ(modem_power_control(1), 0);
    EXPECT_EQ(PPPLogin(3, "9,021555", "tmsuser", "s3cret", 1, 959000), -1) << "not the PPP mode";
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(login(), -1) << "one login at a time";
    EXPECT_EQ(ppp_check(kModem), NET_ERR_LINKOPENING);
    sim::advance_clock(100);
    EXPECT_EQ(ppp_check(kModem), 0);
    // The GPRS link is another link.
    EXPECT_LT(ppp_check(kMux), 0);
    // Any negative code passes the check before, so the opening code is ruled out separately.
    EXPECT_NE(ppp_check(kMux), NET_ERR_LINKOPENING);
    // Closing the mux link, never opened here, succeeds and must leave the modem link up. It does
    // not count in dialup_closes either.
    EXPECT_EQ(ppp_close(kMux), 0);
    EXPECT_EQ(ppp_check(kModem), 0);
    EXPECT_EQ(ppp_close(kModem), 0);
    EXPECT_EQ(ppp_check(kModem), -1);
    EXPECT_EQ(sim::dialup_closes(), 1u);

    const auto logins = sim::dialup_logins();
    // Refused logins are logged too: unpowered, wrong mode, accepted, second while open. The
    // accepted one is therefore index 2.
    ASSERT_EQ(logins.size(), 4u);
    EXPECT_EQ(logins[2].dial, "9,021555");
    EXPECT_EQ(logins[2].user, "tmsuser");
    EXPECT_TRUE(logins[2].accepted);
    EXPECT_EQ(logins[2].timeout_ms, 959000);
    const sim::Reply r = sim::run_command("dialup");
    ASSERT_TRUE(r.ok);
    std::string all;
    for (const std::string &l : r.lines)
        all += l + "\n";
    EXPECT_NE(all.find("login 9,021555 tmsuser accepted"), std::string::npos) << all;
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;

    // Switching the modem off takes the link down.
    ASSERT_EQ(login(), 0);
    // No ppp_close comes first, so the drop is due to the power alone.
    ASSERT_EQ(modem_power_control(0), 0);
    EXPECT_EQ(ppp_check(kModem), -1);
}

TEST_F(Dialup, GprsOpeningDoesNotTouchTheDialupLink) {
    ASSERT_EQ(ppp_open(kMux, "chat", "jek", "jek", 1, 30), 0);
    EXPECT_EQ(ppp_check(kMux), NET_ERR_LINKOPENING);
    EXPECT_EQ(ppp_check(kModem), -1);
    sim::advance_clock(60);
    EXPECT_EQ(ppp_check(kMux), 0);
    EXPECT_EQ(ppp_check(kModem), -1);
    EXPECT_FALSE(sim::dialup_is_up());
}

TEST_F(Dialup, Faults) {
    ASSERT_EQ(modem_power_control(1), 0);
    ASSERT_TRUE(sim::run_command("dialup-fault login").ok);
    EXPECT_EQ(login(), -1);

    ASSERT_TRUE(sim::run_command("dialup-fault opening 65000").ok);
    ASSERT_EQ(login(), 0);
    // The boundary is exact: 64999 is still opening, one more makes 65000 and the link is up.
    sim::advance_clock(64999);
    EXPECT_EQ(ppp_check(kModem), NET_ERR_LINKOPENING);
    sim::advance_clock(1);
    EXPECT_EQ(ppp_check(kModem), 0);
    // Only one login may be open, so each case closes its link before the next.
    ppp_close(kModem);

    ASSERT_TRUE(sim::run_command("dialup-fault never").ok);
    ASSERT_EQ(login(), 0);
    sim::advance_clock(3600000);
    EXPECT_EQ(ppp_check(kModem), NET_ERR_LINKOPENING);
    ppp_close(kModem);

    ASSERT_TRUE(sim::run_command("dialup-fault down").ok);
    ASSERT_EQ(login(), 0);
    // The login succeeds here, but the link is down at once, with no clock advance.
    EXPECT_EQ(ppp_check(kModem), -1);
    ppp_close(kModem);

    ASSERT_TRUE(sim::run_command("dialup-fault none").ok);
    ASSERT_EQ(login(), 0);
    sim::advance_clock(100);
    EXPECT_EQ(ppp_check(kModem), 0);
    // The opening time must be a whole number, not negative and with nothing after it.
    for (const char *bad : {"dialup-fault", "dialup-fault opening", "dialup-fault opening -5",
                            "dialup-fault opening 5x", "dialup-fault slow", "dialup now"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;
}

TEST_F(Dialup, SocketLimitsReachTheHostSocket) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    timeval tv{30, 0};
    EXPECT_EQ(NetSetsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
    timeval back{0, 0};
    socklen_t len = sizeof back;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &back, &len), 0);
    EXPECT_EQ(back.tv_sec, 30);
    // One byte is too short for a timeval, so the host's refusal must come back to the caller.
    EXPECT_NE(NetSetsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, 1), 0);
    close(s);
}

} // namespace
