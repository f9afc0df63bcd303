// The e-purse switch exchanges against the simulated e-purse switch:
// registration, configuration download and the hot list page by page, each
// also with a wrong reply MAC, a declined and a cut-off reply.
#include "dbtest.h"

#include <cstring>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "epurse.h"
#include "errors.h"
#include "hotlist.h"
#include "multimessagedisplay.h"
#include "purseconfig.h"
#include "sim/core.h"
#include "sim/ped.h"
#include "swconnection.h"

namespace {

using switchsim::epurse::Verdict;

// The same 16 bytes go into slot 1 of the PIN pad and into the simulator's configuration. If the
// two differed, each MAC check would fail at both ends.
const char *const kMacKeyHex = "0123456789ABCDEFFEDCBA9876543210";

// The transport is a free function with no fixture to reach, so it finds the simulator here. The
// pointer is null until start() has run, so a test that sends through toSimulator() must call
// start() first.
switchsim::epurse::Switch *g_switch = nullptr;

// The frame goes to the simulated switch instead of the socket; its reply
// comes back into the same buffer, as the link leaves it.
int32_t toSimulator(uint8_t *data, uint32_t sendlength, uint32_t capacity) {
    // The two length bytes at the head of the frame are not counted in sendlength, nor in the
    // returned length: a reply of 107 bytes in all is reported as 105.
    switchsim::Bytes reply = g_switch->onFrame(data, sendlength + 2);
    if (reply.empty())
        return EEr_NET_Receive;
    // Checked before the copy, since the reply is written back into the caller's buffer and must
    // fit it.
    if (reply.size() > capacity)
        return EEr_NET_Receive;
    // The buffer still holds the request. Clearing all of it keeps old request bytes from standing
    // behind a shorter reply, where a cut-off frame could seem complete.
    std::memset(data, 0, capacity);
    std::memcpy(data, reply.data(), reply.size());
    return static_cast<int32_t>(reply.size()) - 2;
}

// Gives each test a fresh database, the MAC key in the PIN pad and the simulator in place of the
// socket. A test sets cfg before it calls start(), because the switch is built from cfg there.
class Exchanges : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        dbtest::loadStoredDataKey();
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        dbtest::freshFromInit();
        // Both hooks are installed before task_AlterDatabase() so that they are in place when it
        // runs. The statements further down need the finished tables.
        purse::installBatchControlSchemaHooks();
        purse::installHotlistSchemaHooks();
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        // Connection type 2 is the starting point that single tests change to 3 or 7. The emptied
        // hot list lets a count of zero prove that a refused page added nothing.
        dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 2 WHERE UID = 1;"
                        "DELETE FROM hotlist_db;");
        cfg.macKey = key;
        purse::offsw::testing::setTransport(toSimulator);
    }
    void TearDown() override {
        // Unhooked before the switch is deleted, so that no later send can reach a deleted
        // simulator through g_switch.
        purse::offsw::testing::setTransport(nullptr);
        delete g_switch;
        g_switch = nullptr;
    }
    // A second call deletes the earlier switch, so a reference kept from the first call must not
    // be used after it.
    switchsim::epurse::Switch &start() {
        delete g_switch;
        g_switch = new switchsim::epurse::Switch(cfg);
        return *g_switch;
    }
    // Builds a new TotalCltr on each call, so that the numbers taken before and after an exchange
    // do not come from one object held across it.
    static uint32_t stan() { return purse::TotalCltr().stan; }
    static std::string configRow() {
        // In SQL one NULL operand makes the whole concatenation NULL, so the two TMS columns are
        // turned into empty text first. Six empty columns then read as five bars.
        return dbtest::queryText(
            "SELECT TID || '|' || MID || '|' || M_NAME || '|' || RECP_L3 || '|' || "
            "ifnull(TMS_IP, '') || '|' || ifnull(TMS_PORT, '') FROM config_db WHERE UID = 1;");
    }

    switchsim::epurse::Config cfg;
};

// Puts a two-digit decimal length before the value: "Tehran" becomes "06Tehran". Values must stay
// below 100 characters, or the prefix grows to three digits.
std::string ll(const std::string &v) {
    char n[4];
    std::snprintf(n, sizeof n, "%02zu", v.size());
    return n + v;
}

// Sixteen flag digits come first, then the values in fixed order. Those without ll() have a fixed
// width and no length, such as "140501120000", which ends up in scheduleDt, and the port "08080".
std::string fullPayload(const std::string &name) {
    return "0101010000000000" + ll("11223344") + ll("000000000099887") + ll(name) + ll("Tehran") +
           ll("1234567890") + ll("02188776655") + ll("line two") + ll("line three") +
           "AAAAAABBBBBB" + "01" + "140501120000" + "02" + ll("0218888") + ll("10.1.2.3") + "08080";
}

TEST_F(Exchanges, RegistrationTakesTheTerminalAndMerchantIds) {
    auto &sw = start();
    const uint32_t before = stan();
    const std::string name = PurseConfig(1).mName;
    PurseConfig config(1);
    // The first argument chooses the request: true sends a registration with processing code
    // 900000, false a configuration download with 930000.
    EXPECT_EQ(0, config.sendConfig(true, 1));
    ASSERT_EQ(1u, sw.requests().size());
    EXPECT_EQ("0800", sw.requests()[0].mti);
    EXPECT_EQ("900000", sw.requests()[0].processingCode);
    EXPECT_TRUE(sw.requests()[0].macVerified);
    EXPECT_EQ(before + 1, stan());
    // Read back through a new object, so that the check covers the stored row and not just what
    // the sending object holds in memory.
    PurseConfig stored(1);
    EXPECT_STREQ("87654321", stored.tid);
    EXPECT_STREQ("000000000087654", stored.mid);
    EXPECT_EQ(name, stored.mName); // nothing else is touched
}

TEST_F(Exchanges, OverGprsTheSameReplyGivesTheSameResult) {
    dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 3 WHERE UID = 1;");
    auto &sw = start();
    PurseConfig config(1);
    EXPECT_EQ(0, config.sendConfig(true, 1));
    EXPECT_EQ(1u, sw.requests().size());
    EXPECT_STREQ("87654321", PurseConfig(1).tid);
}

TEST_F(Exchanges, AnUnknownConnectionTypeSendsNothing) {
    dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 7 WHERE UID = 1;");
    auto &sw = start();
    const uint32_t before = stan();
    PurseConfig config(1);
    EXPECT_EQ(EEr_OperationFailed, config.sendConfig(false, 1));
    EXPECT_TRUE(sw.requests().empty());
    EXPECT_EQ(before, stan());
}

TEST_F(Exchanges, ConfigurationReplacesTheRecord) {
    cfg.configPayload = fullPayload(std::string(40, 'N'));
    // The old name has 45 characters and the new one 40, so a tail left over from the old name
    // would show in the comparison.
    dbtest::rawExec("UPDATE config_db SET M_NAME = '" + std::string(45, 'O') + "' WHERE UID = 1;");
    auto &sw = start();
    PurseConfig config(1);
    EXPECT_EQ(0, config.sendConfig(false, 1));
    EXPECT_EQ("930000", sw.requests()[0].processingCode);
    EXPECT_EQ("11223344|000000000099887|" + std::string(40, 'N') + "|line three|10.1.2.3|08080",
              configRow());
    PurseConfig stored(1);
    EXPECT_STREQ("140501120000", stored.scheduleDt);
    EXPECT_STREQ("02", stored.tmsType);
    EXPECT_STREQ("01", stored.scheduleType);
}

TEST_F(Exchanges, ZeroFlagsEmptyEveryGroup) {
    // Flags alone, with no values behind them, are a valid payload: the call returns 0 and the
    // columns are emptied, not left at their former values.
    cfg.configPayload = "0000000000000000";
    start();
    PurseConfig config(1);
    EXPECT_EQ(0, config.sendConfig(false, 1));
    EXPECT_EQ("|||||", configRow());
}

struct Refusal {
    const char *name;
    switchsim::epurse::Outcome outcome;
    std::string payload; // configuration payload of the reply
    int32_t result;
    // True in each row below: the request went out, so its trace number is used up even when the
    // reply is refused. NoLinkNoStanStep covers the opposite case.
    bool stanMoves;
};

class ConfigRefusals : public Exchanges, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConfigRefusals, LeaveTheRecordAsItWas) {
    const Refusal &r = GetParam();
    // An empty payload stands for a complete one with another name, so that applying a reply that
    // should be refused would visibly change the row.
    cfg.configPayload = r.payload.empty() ? fullPayload("New name") : r.payload;
    start().script(r.outcome);
    const std::string before = configRow();
    const uint32_t stanBefore = stan();
    PurseConfig config(1);
    EXPECT_EQ(r.result, config.sendConfig(false, 1));
    EXPECT_EQ(before, configRow());
    EXPECT_EQ(stanBefore + (r.stanMoves ? 1 : 0), stan());
}

// A declined reply returns its code negated: "89" gives -89 and "05" gives -5. The last two rows
// are approved with a correct MAC, so their refusal comes from the payload itself: a length of 99
// with three characters behind it, and nine characters for the terminal id.
INSTANTIATE_TEST_SUITE_P(
    Replies, ConfigRefusals,
    ::testing::Values(Refusal{"badmac", {Verdict::badmac, ""}, "", EEr_ISO8583_MacNotVerified, true},
                      Refusal{"declined89", {Verdict::decline, "89"}, "", -89, true},
                      Refusal{"declined5", {Verdict::decline, "05"}, "", -5, true},
                      Refusal{
                          "truncated", {Verdict::truncate, "20"}, "", EEr_ISO8583_MacNotVerified, true},
                      Refusal{"short", {Verdict::shortened, ""}, "", -11, true},
                      // A length that runs past the payload, and a value too long for its field.
                      Refusal{"pastTheEnd",
                              {Verdict::approve, ""},
                              "0100000000000000" + ll("11223344") + "99abc",
                              EEr_InvalidFormat,
                              true},
                      Refusal{"tooLong",
                              {Verdict::approve, ""},
                              "0100000000000000" + ll("123456789"),
                              EEr_InvalidFormat,
                              true}),
    [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

TEST_F(Exchanges, NoLinkNoStanStep) {
    // Replaces toSimulator(), so this test needs no start(). The connect error does not reach the
    // caller as such: both kinds of exchange report EEr_OperationFailed.
    purse::offsw::testing::setTransport(
        [](uint8_t *, uint32_t, uint32_t) -> int32_t { return EEr_NET_Connect; });
    const uint32_t before = stan();
    PurseConfig config(1);
    EXPECT_EQ(EEr_OperationFailed, config.sendConfig(false, 1));
    hotlistCltr control;
    EXPECT_EQ(EEr_OperationFailed, control.sendHotlist());
    EXPECT_EQ(before, stan());
}

// A request whose MAC the PIN pad cannot compute is not sent (as on the
// card switch) and leaves the trace number where it was.
TEST_F(Exchanges, NoMacNothingSent) {
    auto &sw = start();
    const uint32_t before = stan();
    // The fault has to last through all three sends. TearDown() does not remove it, so the test
    // clears it itself, and the checks in between are EXPECTs so that this point is reached even
    // when one fails.
    sim::ped_fail(sim::PedCall::get_mac);
    PurseConfig config(1);
    EXPECT_EQ(EEr_OperationFailed, config.sendConfig(true, 1));
    EXPECT_EQ(EEr_OperationFailed, config.sendConfig(false, 1));
    hotlistCltr control;
    EXPECT_EQ(EEr_OperationFailed, control.sendHotlist());
    sim::ped_clear_faults();
    EXPECT_TRUE(sw.requests().empty());
    EXPECT_EQ(before, stan());
}

int32_t lookup(const char *card) {
    hotlist h;
    std::snprintf(h.cardid, sizeof h.cardid, "%s", card);
    return h.select();
}

TEST_F(Exchanges, HotListPagesUntilTheSwitchHasNoMore) {
    // Each pair is one page: cards to add, then cards to remove. The second page adds 4444 and
    // takes out 2222, which the first page had added.
    cfg.hotlist = {{"1111,2222,3333", ""}, {"4444", "2222"}};
    auto &sw = start();
    {
        hotlistCltr control;
        EXPECT_EQ(0, control.sendHotlist());
        EXPECT_EQ(0, control.responce); // more to come
        // The window moves on with the accepted page, from 0 and 0 to 10 and 19, and the next
        // request sends the new start in field 59.
        EXPECT_EQ(10, control.beginId);
        EXPECT_EQ(19, control.endId);
    }
    {
        hotlistCltr control; // the stored window asks for the next page
        EXPECT_EQ(0, control.sendHotlist());
        EXPECT_EQ(1, control.responce);
    }
    ASSERT_EQ(2u, sw.requests().size());
    EXPECT_EQ("0", sw.requests()[0].message.get(59).substr(0, 1));
    EXPECT_EQ("10", sw.requests()[1].message.get(59));
    EXPECT_TRUE(sw.requests()[1].macVerified);
    EXPECT_EQ(ESuccess, lookup("1111"));
    EXPECT_EQ(EEr_OperationFailed, lookup("2222"));
    EXPECT_EQ(ESuccess, lookup("4444"));
    EXPECT_EQ("1", dbtest::queryText("SELECT RESPONCE FROM hotlistCTRL_db;"));
}

struct HotRefusal {
    const char *name;
    switchsim::epurse::Outcome outcome;
    int32_t result;
};

class HotlistRefusals : public Exchanges, public ::testing::WithParamInterface<HotRefusal> {};

// A script outcome spoils the first page, which holds two cards. An empty list and a window still
// at 0|0|0 show that no part of it was kept, though the trace number has moved.
TEST_P(HotlistRefusals, ChangeNeitherTheListNorTheWindow) {
    cfg.hotlist = {{"1111,2222", ""}, {"4444", ""}};
    start().script(GetParam().outcome);
    const uint32_t before = stan();
    hotlistCltr control;
    EXPECT_EQ(GetParam().result, control.sendHotlist());
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM hotlist_db;"));
    EXPECT_EQ("0|0|0",
              dbtest::queryText(
                  "SELECT BEGIN_ID || '|' || END_ID || '|' || RESPONCE FROM hotlistCTRL_db;"));
    EXPECT_EQ(before + 1, stan());
}

// Results differ from those of the configuration download: a wrong MAC and a cut-off reply both
// give EEr_InvalidFormat, and while 89 is passed on as -89, code 12 becomes EEr_OperationFailed.
INSTANTIATE_TEST_SUITE_P(
    Replies, HotlistRefusals,
    ::testing::Values(HotRefusal{"badmac", {Verdict::badmac, ""}, EEr_InvalidFormat},
                      HotRefusal{"declined89", {Verdict::decline, "89"}, -89},
                      HotRefusal{"declined12", {Verdict::decline, "12"}, EEr_OperationFailed},
                      HotRefusal{"truncated", {Verdict::truncate, "9"}, EEr_InvalidFormat},
                      HotRefusal{"short", {Verdict::shortened, ""}, EEr_OperationFailed}),
    [](const ::testing::TestParamInfo<HotRefusal> &i) { return std::string(i.param.name); });

TEST_F(Exchanges, AFreshTerminalAsksForTheWindowZeroToZero) {
    auto &sw = start();
    hotlistCltr control;
    // The result is left unchecked because only the request matters here.
    control.sendHotlist();
    ASSERT_EQ(1u, sw.requests().size());
    const switchsim::Message &m = sw.requests()[0].message;
    EXPECT_EQ("0", m.get(59));
    EXPECT_EQ("0", m.get(60));
    EXPECT_EQ("950000", m.get(3));
    EXPECT_EQ("14", m.get(25));
    // The terminal id comes from the initial database, as this test stores no other.
    EXPECT_EQ("11111111", m.get(41));
}

} // namespace
