// The e-purse login and the window-by-window settlement of the purse
// journals against the simulated e-purse switch (in-process): what the
// switch read from each window, what the terminal recorded, and every way a
// reply can fail with the window left pending.
#include "dbtest.h"

#include <cstring>
#include <list>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "crypto.h"
#include "epurse.h"
#include "errors.h"
#include "hotlist.h"
#include "hotlistdownload.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_sys.h"
#include "pursejournal.h"
#include "settelment.h"
#include "sim/core.h"
#include "swconnection.h"
#include "swdata.h"

namespace {

// Runs SwData with its transport replaced by a direct call into a simulator object, so requests
// are answered on the same thread without a socket. The Settle fixture gives both ends the same
// MAC key, builds a new database and installs that transport. Tests then insert journal rows,
// script replies, call SwData, and compare what the simulator recorded with the terminal's tables
// and counters. A test that changes cfg calls start() afterwards, which puts a new simulator with
// an empty record in place.
const char *const kMacKeyHex = "0123456789ABCDEFFEDCBA9876543210";
const char *const kMasterKeyHex = "00112233445566778899AABBCCDDEEFF";
const char *const kNewMacKeyHex = "FEDCBA98765432100123456789ABCDEF";

// The transport is a free function without a context argument, so it finds the current simulator
// here. The fixture owns the object: start() replaces it and TearDown() deletes it.
switchsim::epurse::Switch *g_switch = nullptr;

// Lengths on the terminal's side leave out the two length bytes, so two are added on the way in
// and taken off on the way out: sendlength 100 passes 102 bytes, and a 62-byte reply returns 60.
int32_t toSimulator(uint8_t *data, uint32_t sendlength, uint32_t capacity) {
    switchsim::Bytes reply = g_switch->onFrame(data, sendlength + 2);
    // No reply and a reply too large for the buffer both become a receive error, and the request
    // stays in the buffer as it was.
    if (reply.empty() || reply.size() > capacity)
        return EEr_NET_Receive;
    // The reply overwrites the request in the same buffer; clearing it first keeps the tail of a
    // longer request from following a shorter reply.
    std::memset(data, 0, capacity);
    std::memcpy(data, reply.data(), reply.size());
    return static_cast<int32_t>(reply.size()) - 2;
}

using switchsim::epurse::Outcome;
using switchsim::epurse::Verdict;

class Settle : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        dbtest::loadStoredDataKey();
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        dbtest::freshFromInit();
        // The schema hooks are registered ahead of task_AlterDatabase() so that they are in place
        // when it runs.
        purse::installBatchControlSchemaHooks();
        purse::installHotlistSchemaHooks();
        purse::installSettelmentSchemaHooks();
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        // The NII 321 is a value the tests can recognise in field 24 of settlement and hot-list
        // requests, while a login carries 058 there.
        dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 2 WHERE UID = 1;"
                        "UPDATE config_db SET NII = '321' WHERE UID = 1;");
        cfg.macKey = key;
        cfg.masterKey = switchsim::unhex(kMasterKeyHex);
        purse::offsw::testing::setTransport(toSimulator);
        // 2024-07-20 09:00:00 on a clock that stands still between waits.
        const unsigned char clock[7] = {0x24, 0x07, 0x20, 0x09, 0x00, 0x00, 0};
        ASSERT_EQ(0, sysSetTime(clock));
        start();
    }
    // The transport and the fault hook outlive the fixture object, so both are reset here. The
    // transport goes first because it dereferences g_switch.
    void TearDown() override {
        purse::offsw::testing::setTransport(nullptr);
        purse::database::setFaultHook(nullptr);
        delete g_switch;
        g_switch = nullptr;
    }
    // Replaces the simulator with one built from the present cfg. Recorded requests and scripted
    // outcomes of the old one are gone, so index 0 means the first request since this call. The
    // first call finds a null pointer, which delete accepts.
    switchsim::epurse::Switch &start() {
        delete g_switch;
        g_switch = new switchsim::epurse::Switch(cfg);
        return *g_switch;
    }
    switchsim::epurse::Switch &sw() { return *g_switch; }

    static void purchase(const char *amount, const char *pan = "6037991234567890123") {
        purse::PurseData p;
        purse::CardData q;
        std::snprintf(p.amountStr, sizeof p.amountStr, "%s", amount);
        std::snprintf(q.pan, sizeof q.pan, "%s", pan);
        q.balance = 100000;
        dt_set(24, 6, 15, 10, 30, 45, &p.transactionDate);
        purse::SaleTransaction().insert(p, q);
    }
    static void purchases(int n) {
        for (int i = 0; i < n; ++i)
            purchase("1000");
    }
    static int rows(const char *table) {
        return std::stoi(dbtest::queryText(std::string("SELECT count(*) FROM ") + table + ";"));
    }
    // Builds a new object on each call, so a copy taken before an action can be compared with the
    // counters after it.
    static purse::TotalCltr totals() { return purse::TotalCltr(); }

    switchsim::epurse::Config cfg;
};

TEST_F(Settle, NothingStoredSendsNothingAndMovesNoCounter) {
    const purse::TotalCltr before = totals();
    purse::SwData data;
    EXPECT_EQ(purse::EEr_DataIsNotExist, data.sendTransaction(0));
    EXPECT_EQ(purse::EEr_DataIsNotExist, data.sendChargeTr(0));
    // An empty journal is reported before a frame is built for the switch, so neither the STAN nor
    // the batch number is used up.
    EXPECT_TRUE(sw().requests().empty());
    EXPECT_EQ(before.stan, totals().stan);
    EXPECT_EQ(before.batch, totals().batch);
}

TEST_F(Settle, ElevenPurchasesGoAsWindowsOfEightAndThree) {
    purchases(11);
    const purse::TotalCltr before = totals();
    purse::SwData data;
    // The 7 is stored with each settled window: the select() below finds both rows by it.
    EXPECT_EQ(0, data.sendTransaction(7));

    ASSERT_EQ(2u, sw().settlements().size());
    const auto &first = sw().settlements()[0], &second = sw().settlements()[1];
    EXPECT_EQ(8, first.count);
    EXPECT_EQ(3, second.count);
    for (const auto &s : sw().settlements()) {
        EXPECT_EQ("920000", s.processingCode);
        EXPECT_TRUE(s.macVerified);
        EXPECT_TRUE(s.elementsOk);
        EXPECT_TRUE(s.sumOk);
    }
    // The elements carry the STANs of the purchases themselves, in insertion order. The second
    // window continues at 000008, so no row is skipped or sent twice at the boundary.
    EXPECT_EQ(std::vector<std::string>({"000000", "000001", "000002", "000003", "000004", "000005",
                                        "000006", "000007"}),
              first.elementStans);
    EXPECT_EQ(std::vector<std::string>({"000008", "000009", "000010"}), second.elementStans);
    // Consecutive STANs (the window's request and the counter step) and batches.
    const int firstStan = std::stoi(first.stan), secondStan = std::stoi(second.stan);
    EXPECT_EQ(static_cast<int>(before.stan), firstStan);
    EXPECT_EQ(firstStan + 1, secondStan);
    // Each accepted window takes one batch number, so two windows move the counter by two.
    EXPECT_EQ(before.batch + 2, totals().batch);
    EXPECT_EQ("321", sw().requests()[0].message.get(24)); // the configured NII

    EXPECT_EQ(0, rows("purchase_db"));
    std::list<purse::SettelmentSale> stored;
    EXPECT_EQ(2, purse::SettelmentSale().select(stored, 7));
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(static_cast<int>(before.batch), stored.front().batch);
    EXPECT_EQ(static_cast<int>(before.batch) + 1, stored.back().batch);
    EXPECT_EQ(static_cast<uint32_t>(firstStan), stored.front().stan);
    EXPECT_EQ(static_cast<uint32_t>(secondStan), stored.back().stan);
    // Eight purchases of 1000 each.
    EXPECT_EQ(8000, stored.front().sumTransaction);
    EXPECT_EQ(3, stored.back().countTransaction);
    EXPECT_EQ(0, stored.front().status);
    EXPECT_EQ(12u, std::strlen(stored.front().refNumber));
    // An accepted window sets this to 1; the refusal tests below expect 0 after a window that was
    // not accepted.
    EXPECT_EQ(1, purse::CltrTransaction(1).responce);
}

TEST_F(Settle, AWindowCarriesItsSumAndCount) {
    purchase("1000");
    purchase("2500");
    purchase("500");
    purse::SwData data;
    EXPECT_EQ(0, data.sendTransaction(0));
    ASSERT_EQ(1u, sw().requests().size());
    // Field 4 holds the window's total, 1000 + 2500 + 500 = 4000; converting it to a number drops
    // the leading zeros.
    EXPECT_EQ(4000, std::stoll(sw().requests()[0].message.get(4)));
    // Field 63 starts with the number of elements as two digits, ahead of the elements themselves.
    EXPECT_EQ("03", sw().requests()[0].message.get(63).substr(0, 2));
    EXPECT_EQ(4000, sw().settlements()[0].sum);
}

TEST_F(Settle, ChargesGoWithTheirOwnCode) {
    purse::PurseData p;
    purse::CardData q;
    std::snprintf(p.amountStr, sizeof p.amountStr, "%s", "200000");
    std::snprintf(q.pan, sizeof q.pan, "%s", "0000000000000000000");
    // A charge stored with this flag false is uploaded under element code 960001, while the window
    // around it carries 970000.
    p.chargeIsComplete = false;
    purse::ChargeTransaction().insert(p, q);
    purse::SwData data;
    EXPECT_EQ(0, data.sendChargeTr(3));
    ASSERT_EQ(1u, sw().settlements().size());
    EXPECT_EQ("970000", sw().settlements()[0].processingCode);
    EXPECT_EQ(std::vector<std::string>({"960001"}), sw().settlements()[0].elementCodes);
    std::list<purse::SettelmentCharge> stored;
    EXPECT_EQ(1, purse::SettelmentCharge().select(stored, 3));
    EXPECT_EQ(0, rows("charge_db"));
}

TEST_F(Settle, ADuplicateSettlementReplyCountsAsAccepted) {
    purchases(2);
    // A scripted outcome answers the next request. Although 94 arrives as a decline, the rows
    // leave the journal and a settlement row is written, just as after an approval.
    sw().script(Outcome(Verdict::decline, "94"));
    purse::SwData data;
    EXPECT_EQ(0, data.sendTransaction(0));
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ(1, rows("settel_sale_db"));
}

// Replies that leave the window pending: the journal, the settlement rows
// and the batch as they were; the STAN moved on once a reply came.
struct Refusal {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char *name;
    Outcome outcome;
    // What sendTransaction() returns for the first, refused attempt.
    int expected;
    // False where no reply arrives at all; a reply that fails its MAC or format check still moves
    // the counter.
    bool stanMoves;
};

// Settle already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class SettleRefusals : public Settle, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SettleRefusals, LeaveTheWindowPending) {
    purchases(3);
    const purse::TotalCltr before = totals();
    sw().script(GetParam().outcome);
    purse::SwData data;
    EXPECT_EQ(GetParam().expected, data.sendTransaction(0));
    EXPECT_EQ(3, rows("purchase_db"));
    EXPECT_EQ(0, rows("settel_sale_db"));
    EXPECT_EQ(0, purse::CltrTransaction(1).responce);
    EXPECT_EQ(before.batch, totals().batch);
    // The counter and the pending window's STAN are separate. If the request went out with STAN 5,
    // a refused reply leaves the counter at 6, yet the repeat below must still carry 5.
    EXPECT_EQ(before.stan + (GetParam().stanMoves ? 1 : 0), totals().stan);

    // The next settlement sends the same rows with the same STAN.
    const std::string firstStan = sw().requests()[0].stan;
    EXPECT_EQ(0, data.sendTransaction(0));
    // The simulator lists the refused attempt as well, so index 0 is the first try and index 1 the
    // repeat, which no scripted outcome touches.
    ASSERT_EQ(2u, sw().settlements().size());
    EXPECT_EQ(firstStan, sw().settlements()[1].stan);
    EXPECT_EQ(sw().settlements()[0].elementStans, sw().settlements()[1].elementStans);
    EXPECT_EQ(0, rows("purchase_db"));
}

// A decline returns its field 39 as a number, so "05" gives 5 and "38" gives 38. Replies that
// cannot be accepted as answers, and missing ones, return an error code instead.
const Refusal kRefusals[] = {
    {"LoginAsked", Outcome(Verdict::decline, "38"), 38, true},
    {"HotlistAsked", Outcome(Verdict::decline, "97"), 97, true},
    {"ConfigAsked", Outcome(Verdict::decline, "98"), 98, true},
    {"Declined", Outcome(Verdict::decline, "05"), 5, true},
    {"BadMac", Outcome(Verdict::badmac), EEr_ISO8583_MacNotVerified, true},
    {"ShortReply", Outcome(Verdict::shortened), EEr_InvalidFormat, true},
    {"NoField39", Outcome(Verdict::no39), EEr_InvalidFormat, true},
    {"NonDigit39", Outcome(Verdict::nondigit39), EEr_InvalidFormat, true},
    {"OtherProcessingCode", Outcome(Verdict::otherpc), EEr_InvalidFormat, true},
    {"Silence", Outcome(Verdict::silence), EEr_NET_Receive, false},
    {"Dropped", Outcome(Verdict::drop), EEr_NET_Receive, false},
};

INSTANTIATE_TEST_SUITE_P(Replies, SettleRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &i) { return i.param.name; });

TEST_F(Settle, AWindowWhoseBlockPassesItsFieldIsKept) {
    // Charges whose charge card serial is long enough that eight of them
    // pass the 999 bytes of field 63.
    for (int i = 0; i < 8; ++i) {
        purse::PurseData p;
        purse::CardData q;
        std::snprintf(p.amountStr, sizeof p.amountStr, "%s", "1000");
        std::snprintf(q.pan, sizeof q.pan, "%s", "6037991234567890123");
        purse::ChargeTransaction().insert(p, q);
    }
    // Field 63 has 997 bytes left after the two count digits, so eight elements may average at
    // most 124. With a 38-character serial and a history of at least 39 characters, each element
    // is longer than that.
    dbtest::rawExec("UPDATE charge_db SET SAMID = '0123456789ABCDEF0123456789ABCDEF012345', "
                    "HISTORY = '2,0615,103045,10000,100000,ABCDEF01,1234';");
    purse::SwData data;
    // The overflow is found while the window is built, so nothing is sent and all eight charges
    // stay in the journal.
    EXPECT_EQ(EEr_InvalidFormat, data.sendChargeTr(0));
    EXPECT_TRUE(sw().requests().empty());
    EXPECT_EQ(8, rows("charge_db"));
}

TEST_F(Settle, AProcessKilledBetweenTheRowAndTheWindowLeavesOneState) {
    purchases(3);
    const std::string before = dbtest::dump();
    // The statement runs in a child process that must end with exit code 77 at the named point.
    // The parent's simulator does not see the child's request.
    EXPECT_EXIT(
        {
            dbtest::killAt("settelment-recorded");
            purse::SwData().sendTransaction(0);
        },
        ::testing::ExitedWithCode(77), "");
    // The child worked on the database from its own process, so the parent drops its connection
    // before looking at what was left.
    purse::database::testing::closeDatabase();
    // Nothing of the settled window is recorded: only the STAN step of the
    // reply that came (and the window's selection) survive.
    EXPECT_EQ(3, rows("purchase_db"));
    EXPECT_EQ(0, rows("settel_sale_db"));
    EXPECT_EQ(0, purse::CltrTransaction(1).responce);
    // Settled again, the window is counted once.
    start();
    EXPECT_EQ(0, purse::SwData().sendTransaction(0));
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ(1, rows("settel_sale_db"));
    EXPECT_EQ("3", dbtest::queryText("SELECT COUNT_TR FROM settel_sale_db;"));
}

// ---- login ----

TEST_F(Settle, ALoginSetsTheClockAndKeepsTheYear) {
    // The login reply gives month and day, then the time: 0305 and 143000 must appear in the clock
    // as BCD 03, 05, 14 and 30. It has no year, so the clock's own year has to stay.
    cfg.loginDate = "0305";
    cfg.loginTime = "143000";
    start();
    unsigned char clock[7] = {0};
    ASSERT_EQ(0, sysGetTime(clock));
    const unsigned char year = clock[0];
    const uint32_t stanBefore = totals().stan;
    purse::SwData data;
    EXPECT_EQ(0, data.sendLogin());
    ASSERT_EQ(0, sysGetTime(clock));
    EXPECT_EQ(year, clock[0]);
    EXPECT_EQ(0x03, clock[1]);
    EXPECT_EQ(0x05, clock[2]);
    EXPECT_EQ(0x14, clock[3]);
    EXPECT_EQ(0x30, clock[4]);
    EXPECT_EQ(stanBefore + 1, totals().stan);
    const auto &req = sw().requests()[0];
    EXPECT_EQ("0800", req.mti);
    // Login and purchase settlement share processing code 920000; the message type tells them
    // apart.
    EXPECT_EQ("920000", req.processingCode);
    EXPECT_EQ("058", req.message.get(24)); // whatever NII the settings hold
    EXPECT_TRUE(req.macVerified);
}

TEST_F(Settle, ANewMacKeyFromTheLoginProtectsWhatFollows) {
    const switchsim::Bytes master = switchsim::unhex(kMasterKeyHex);
    // The PED gets the same master key that SetUp() gave the simulator. It must be there before
    // the login that delivers the new MAC key.
    ASSERT_EQ(0, ped_write_master_key(2, 0, 1, 16, master.data()));
    cfg.newMacKey = switchsim::unhex(kNewMacKeyHex);
    start();
    purse::SwData data;
    EXPECT_EQ(0, data.sendLogin());
    purchases(1);
    EXPECT_EQ(0, data.sendTransaction(0)); // the reply MACed with the new key is taken
    ASSERT_EQ(2u, sw().requests().size());
    EXPECT_TRUE(sw().requests()[1].macVerified); // and the request went with it
}

// One login that must fail. The date goes into the simulator's configuration and the outcome is
// scripted on top of it, so a row can spoil either the reply or the date it brings.
struct LoginRefusal {
    const char *name;
    Outcome outcome;
    const char *date;
    // A reply that is refused gives EEr_OperationFailed, and a missing reply gives -1.
    int expected;
};

class LoginRefusals : public Settle, public ::testing::WithParamInterface<LoginRefusal> {};

TEST_P(LoginRefusals, ChangeNeitherClockNorKey) {
    const switchsim::Bytes master = switchsim::unhex(kMasterKeyHex);
    ASSERT_EQ(0, ped_write_master_key(2, 0, 1, 16, master.data()));
    // Every case offers a new key, so a login that took the key before finishing its checks would
    // show up in the settlement below.
    cfg.newMacKey = switchsim::unhex(kNewMacKeyHex);
    cfg.loginDate = GetParam().date;
    cfg.loginTime = "143000";
    start();
    sw().script(GetParam().outcome);
    unsigned char before[7] = {0}, after[7] = {0};
    sysGetTime(before);
    purse::SwData data;
    EXPECT_EQ(GetParam().expected, data.sendLogin());
    sysGetTime(after);
    // Compares year to second and leaves out the seventh byte. This works because the clock does
    // not advance by itself.
    EXPECT_EQ(0, std::memcmp(before, after, 6)) << "clock set";
    // The old key still checks the next exchange.
    cfg.newMacKey.clear();
    // This simulator knows just the old MAC key, so a terminal that had switched to the new one
    // would fail the exchange.
    start();
    purchases(1);
    EXPECT_EQ(0, data.sendTransaction(0));
    EXPECT_TRUE(sw().requests()[0].macVerified);
}

// The two approved rows fail on the date alone: 0231 is 31 February and 1305 has month 13. The
// others carry the valid date 0305, so their failure comes from the reply.
const LoginRefusal kLoginRefusals[] = {
    {"Declined", Outcome(Verdict::decline, "05"), "0305", purse::EEr_OperationFailed},
    {"BadMac", Outcome(Verdict::badmac), "0305", purse::EEr_OperationFailed},
    {"OtherProcessingCode", Outcome(Verdict::otherpc), "0305", purse::EEr_OperationFailed},
    {"NonDigit39", Outcome(Verdict::nondigit39), "0305", purse::EEr_OperationFailed},
    {"ShortReply", Outcome(Verdict::shortened), "0305", purse::EEr_OperationFailed},
    {"NoSuchDate", Outcome(Verdict::approve), "0231", purse::EEr_OperationFailed},
    {"NoSuchMonth", Outcome(Verdict::approve), "1305", purse::EEr_OperationFailed},
    {"NoReply", Outcome(Verdict::drop), "0305", -1},
};

INSTANTIATE_TEST_SUITE_P(Replies, LoginRefusals, ::testing::ValuesIn(kLoginRefusals),
                         [](const ::testing::TestParamInfo<LoginRefusal> &i) { return i.param.name; });

TEST_F(Settle, AnUndefinedConnectionTypeSendsNoLoginButUsesASTAN) {
    dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 4 WHERE UID = 1;");
    const uint32_t before = totals().stan;
    purse::SwData data;
    EXPECT_EQ(-1, data.sendLogin());
    EXPECT_TRUE(sw().requests().empty());
    // A login takes its STAN even when no frame leaves, unlike a settlement, whose counter stays
    // put when no reply arrives.
    EXPECT_EQ(before + 1, totals().stan);
}

// ---- the whole hot-list download ----

TEST_F(Settle, TheHotListIsFetchedUntilItsLastPage) {
    // Each card fills a page of its own here, so two cards take two requests.
    cfg.hotlist = {{"6037991111111111111", ""}, {"6037992222222222222", ""}};
    start();
    EXPECT_EQ(0, Hotlist());
    EXPECT_EQ(2u, sw().requests().size());
    hotlist h;
    // The second card arrives with the last page, so finding it shows that the download did not
    // stop after the first.
    std::strcpy(h.cardid, "6037992222222222222");
    EXPECT_EQ(0, h.select());
}

TEST_F(Settle, TheHotListGivesUpAtTheFourthFailedRequest) {
    cfg.hotlist = {{"6037991111111111111", ""}, {"6037992222222222222", ""}};
    start();
    sw().script(Outcome(Verdict::drop));
    sw().script(Outcome()); // page 1 of 2
    for (int i = 0; i < 3; ++i)
        sw().script(Outcome(Verdict::badmac));
    // One dropped request and three bad MACs make four failures, and the good page between them
    // makes five requests. If that page reset the count, just three failures would stand and a
    // sixth request would go out.
    EXPECT_EQ(EEr_OperationFailed, Hotlist());
    EXPECT_EQ(5u, sw().requests().size()) << "every failed request counts, a page between them too";
}

TEST_F(Settle, TheHotListRequestIsBuiltWithItsFields) {
    purse::SwData data;
    ASSERT_EQ(0, data.makeHotlistTransaction());
    // The message starts after two length bytes and five header bytes; data.length counts the
    // message alone.
    std::optional<switchsim::Message> m = switchsim::unpack(data.frame + 7, data.length);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ("0800", m->get(0));
    EXPECT_EQ("950000", m->get(3));
    EXPECT_EQ("321", m->get(24));
    EXPECT_EQ(switchsim::field64_mac(cfg.macKey, data.frame + 7, data.length), m->get(64));
}

} // namespace
