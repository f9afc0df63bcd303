// The connection type against the modem pool, in real time under a time
// scale: a host left on dial-up keeps the modem up, both hosts on the LAN
// shut it down, and the network layer is restarted for a LAN host.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connectionconfig.h"
#include "menutest.h"
#include "menus.h"
#include "pos_kb.h"
#include "settingentries.h"
#include "sim/keypad.h"
#include "sim/net.h"

namespace {

bool becomes(bool (*state)(), bool wanted) {
    for (int i = 0; i < 300 && state() != wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return state() == wanted;
}

class ConnectionType : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        sim::use_virtual_clock(false);
        sim::set_time_scale(0.01);
        createMenus();
        menutest::exec("UPDATE center_db SET CONNECTION_TYPE = 1;");
    }
    void TearDown() override {
        sim::set_time_scale(1);
        menutest::leave();
    }
    static uint32_t type(int row) { return ConnectionConfig(row).connectiontype; }
};

TEST_F(ConnectionType, LanForOneHostWhileTheOtherDialsKeepsTheModemUp) {
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(task_supConnectionType(true), 1);
    EXPECT_EQ(type(2), 2u);
    EXPECT_EQ(type(1), 1u);
    EXPECT_TRUE(sim::modem_is_open());
    EXPECT_TRUE(sim::wnet_powered_down()) << "the network layer was not restarted";
    EXPECT_TRUE(menutest::wasShown("Operation success"));

    // The e-purse switch to the LAN as well: nobody dials, the modem goes.
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(task_supConnectionType(false), 1);
    EXPECT_EQ(type(1), 2u);
    EXPECT_TRUE(becomes(sim::modem_is_open, false));

    // Back to dial-up for the card host: the list starts on LAN.
    sim::script_keys({KEY_UP, KEY_ENTER});
    EXPECT_EQ(task_supConnectionType(true), 0);
    EXPECT_EQ(type(2), 1u);
    EXPECT_TRUE(becomes(sim::modem_is_open, true));
}

TEST_F(ConnectionType, EscAndTimeOutChangeNothing) {
    const unsigned opens = sim::modem_opens();
    sim::script_keys({KEY_DOWN, KEY_CANCEL});
    EXPECT_EQ(task_supConnectionType(true), -50);
    EXPECT_EQ(task_supConnectionType(true), -125);
    EXPECT_EQ(type(2), 1u);
    EXPECT_EQ(sim::modem_opens(), opens);
}

} // namespace
