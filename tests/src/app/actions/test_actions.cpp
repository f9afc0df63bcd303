// The menus' actions on the virtual clock: the merchant-copy switch (stored
// only by Enter, kept by Esc and by the time limit, which up and down
// restart), and the actions with the e-purse switch (in-process simulator):
// login recorded for the purse's checks, configuration download with its
// "Not allocated" answer, registration, and the settlement limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actions.h"
#include "epurse.h"
#include "errors.h"
#include "hotlistdownload.h"
#include "menutest.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "purseconfig.h"
#include "sim/keypad.h"
#include "swconnection.h"

namespace {

const int E = KEY_ENTER, X = KEY_CANCEL, U = KEY_UP, D = KEY_DOWN;

// The English text a numbered message shows first.
std::string text(int message) {
    switch (message) {
    case EMessage_movafagh: return "Operation success";
    case EMessage_namovafagh: return "Operation failed";
    case EMessage_adam_takhsisi_tid: return "Not allocated";
    default: return "?";
    }
}

// ---- the merchant-copy switch ----

struct CopyCase {
    const char *name;
    unsigned stored; // the flag before
    std::vector<int> script;
    int32_t result;
    unsigned after;
};

class MerchantCopy : public ::testing::TestWithParam<CopyCase> {
  protected:
    void SetUp() override { menutest::terminal(); }
    void TearDown() override { menutest::leave(); }
};

TEST_P(MerchantCopy, OnlyEnterStoresTheFlag) {
    const CopyCase &c = GetParam();
    {
        PurseConfig row(2);
        row.mReceipt = c.stored;
        row.update();
    }
    sim::script_keys(c.script);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(c.result, task_cashier_secendReceipt());
    EXPECT_EQ(c.after, PurseConfig(2).mReceipt);
    EXPECT_EQ(0u, sim::scripted_keys_left());
    if (c.result == EEr_OperationTimedOut) {
        EXPECT_GE(sysGetTimerCount() - start, 20000u);
    }
    // The state shown last is the flag as flipped on the screen.
    unsigned shown = c.stored;
    for (int k : c.script)
        if (k == U || k == D)
            shown ^= 1u;
    EXPECT_TRUE(apptest::showsRtl(shown ? "فعال" : "غیر فعال"));
    EXPECT_TRUE(menutest::wasShown(menutest::visual("چاپ رسید پذیرنده")));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MerchantCopy,
    ::testing::Values(CopyCase{"DownThenEnterSwitchesOff", 1, {D, E}, ESuccess, 0},
                      CopyCase{"UpThenEnterSwitchesOn", 0, {U, E}, ESuccess, 1},
                      CopyCase{"TwiceIsBackWhereItWas", 1, {U, D, E}, ESuccess, 1},
                      CopyCase{"EnterAloneStoresItAsItIs", 0, {E}, ESuccess, 0},
                      CopyCase{"EscKeepsTheFlag", 1, {D, X}, EEr_OperationCanceled, 1},
                      CopyCase{"TimeOutKeepsTheFlippedFlag", 1, {D}, EEr_OperationTimedOut, 1},
                      CopyCase{"OtherKeysDoNothing", 0, {'5', '0'}, EEr_OperationTimedOut, 0}),
    [](const ::testing::TestParamInfo<CopyCase> &i) { return std::string(i.param.name); });

// ---- the e-purse switch actions ----

const char kMacKeyHex[] = "0123456789ABCDEFFEDCBA9876543210";
switchsim::epurse::Switch *g_switch = nullptr;

int32_t toSimulator(uint8_t *data, uint32_t sendlength, uint32_t capacity) {
    switchsim::Bytes reply = g_switch->onFrame(data, sendlength + 2);
    if (reply.empty() || reply.size() > capacity)
        return EEr_NET_Receive;
    std::memset(data, 0, capacity);
    std::memcpy(data, reply.data(), reply.size());
    return static_cast<int32_t>(reply.size()) - 2;
}

using switchsim::epurse::Outcome;
using switchsim::epurse::Verdict;

class OfflineHost : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        menutest::exec("UPDATE center_db SET CONNECTION_TYPE = 2 WHERE UID = 1;");
        cfg.macKey = key;
        // A configuration that keeps every group as it is.
        cfg.configPayload = "0000000000000000";
        g_switch = new switchsim::epurse::Switch(cfg);
        purse::offsw::testing::setTransport(toSimulator);
    }
    void TearDown() override {
        purse::offsw::testing::setTransport(nullptr);
        delete g_switch;
        g_switch = nullptr;
        menutest::leave();
    }
    void restart() {
        delete g_switch;
        g_switch = new switchsim::epurse::Switch(cfg);
    }
    switchsim::epurse::Config cfg;
    static std::string login() { return menutest::rows("SELECT STATUS FROM ctrllogin_db WHERE ID = 1;"); }
    // The action's last screen shows the message.
    static void shows(int message) {
        std::string all;
        for (const std::string &r : sim::screen_rows())
            all += r + "\n";
        EXPECT_NE(std::string::npos, all.find(text(message))) << all;
    }
};

TEST_F(OfflineHost, LoginIsRecordedForThePurseEitherWay) {
    task_dologin_offline();
    EXPECT_EQ("1\n", login());
    shows(EMessage_movafagh);
    ASSERT_EQ(1u, g_switch->requests().size());

    g_switch->script(Outcome(Verdict::decline, "05"));
    task_dologin_offline();
    EXPECT_EQ("0\n", login());
    shows(EMessage_namovafagh);

    g_switch->script(Outcome(Verdict::badmac));
    task_dologin_offline();
    EXPECT_EQ("0\n", login());
    shows(EMessage_namovafagh);
}

TEST_F(OfflineHost, ConfigurationDownloadShowsNotAllocatedForEightyNine) {
    const struct {
        Outcome outcome;
        int32_t result;
        int message;
    } kCases[] = {
        {Outcome(), ESuccess, EMessage_movafagh},
        {Outcome(Verdict::decline, "89"), -89, EMessage_adam_takhsisi_tid},
        {Outcome(Verdict::decline, "05"), -5, EMessage_namovafagh},
        {Outcome(Verdict::badmac), EEr_ISO8583_MacNotVerified, EMessage_namovafagh},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.result);
        g_switch->script(c.outcome);
        EXPECT_EQ(c.result, task_supConfig_offline());
        shows(c.message);
    }
    EXPECT_EQ(4u, g_switch->requests().size());
    EXPECT_EQ("930000", g_switch->requests()[0].processingCode);
}

TEST_F(OfflineHost, RegistrationSuccessAsksForANewLogin) {
    task_dologin_offline();
    ASSERT_EQ("1\n", login());
    g_switch->script(Outcome(Verdict::decline, "05"));
    task_supRegister_offline();
    EXPECT_EQ("1\n", login()) << "a failed registration leaves the login";
    shows(EMessage_namovafagh);

    task_supRegister_offline();
    EXPECT_EQ("0\n", login());
    shows(EMessage_movafagh);
    EXPECT_EQ("900000", g_switch->requests().back().processingCode);
}

// The hot list from the purse operations: complete after its last page; a
// switch that always fails costs four requests; one that always has more
// is left after 1000 pages.
TEST_F(OfflineHost, HotListEndsOnItsLastPageOnFourFailuresOrAfterAThousandPages) {
    cfg.hotlist = {{"6037991111111111111", ""}, {"", "6037991111111111111"}, {"6037992222222222222", ""}};
    restart();
    EXPECT_EQ(ESuccess, Hotlist());
    EXPECT_EQ(3u, g_switch->requests().size());
    EXPECT_EQ("1\n", menutest::rows("SELECT count(*) FROM hotlist_db;"));

    restart();
    for (int i = 0; i < 10; ++i)
        g_switch->script(Outcome(Verdict::badmac));
    EXPECT_EQ(EEr_OperationFailed, Hotlist());
    EXPECT_EQ(4u, g_switch->requests().size());

    // More pages than the terminal takes, wherever its window stands.
    cfg.hotlist.assign(2000, switchsim::epurse::HotlistPage());
    restart();
    EXPECT_EQ(EEr_OperationFailed, Hotlist());
    EXPECT_EQ(1000u, g_switch->requests().size());
}

TEST(SettlementLimits, EachEditedValueIsStoredUnlessLeft) {
    menutest::terminal();
    const std::string q = "SELECT MAX_COUNT_TR, MAX_COUNT_DAY FROM settel_setting_db WHERE UID = 1;";
    const std::string before = menutest::rows(q);
    // Both changed.
    sim::script_keys({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, '2', '5', E, KEY_BACKSPACE, '3', E});
    settelment_setting();
    EXPECT_EQ("25|3\n", menutest::rows(q));
    EXPECT_TRUE(menutest::wasShown("Count Transaction"));
    EXPECT_TRUE(menutest::wasShown("Count Day"));
    // The first left with Esc, the second still asked.
    sim::script_keys({X, KEY_BACKSPACE, '7', E});
    settelment_setting();
    EXPECT_EQ("25|7\n", menutest::rows(q));
    // Both left by the time limit.
    const uint32_t start = sysGetTimerCount();
    settelment_setting();
    EXPECT_GE(sysGetTimerCount() - start, 40000u);
    EXPECT_EQ("25|7\n", menutest::rows(q));
    EXPECT_NE(before, menutest::rows(q));
    menutest::leave();
}

} // namespace
