// The dial-up link against the switch simulator's modem line: dialling, the
// exchange, keeping the call, hang-up; busy, unanswered and dropped calls on
// each of the three numbers; the pre-dial and the rule for "null" numbers.
#include "errors.h"
#include "hdlc.h"
#include "linktest.h"

using namespace linktest;

namespace {

struct Phones {
    std::string p1 = "1001", p2 = "1002", p3 = "1003";
    std::string prefix = "null";
};

void setModemHost(const Phones &ph) {
    ConnectionConfig c(2);
    c.connectiontype = 1;
    std::snprintf(c.phone1, sizeof c.phone1, "%s", ph.p1.c_str());
    std::snprintf(c.phone2, sizeof c.phone2, "%s", ph.p2.c_str());
    std::snprintf(c.phone3, sizeof c.phone3, "%s", ph.p3.c_str());
    c.prefix = ph.prefix;
    c.dialTimeout = 30;
    c.connectionTimeout = 30;
    c.readTimeout = 10;
    c.update();
    // As at start-up with a dial-up host: the dial strings are loaded.
    ASSERT_EQ(modem_init(), 0);
}

void route(const std::string &number, const std::string &where) { ASSERT_TRUE(sim::set_setting("modem_" + number, where)); }

std::string at(int port) { return "127.0.0.1:" + std::to_string(port); }

// Waits (bounded) until the modem pool has done its queued hang-up.
bool hungUp(unsigned count) {
    for (int i = 0; i < 500 && sim::modem_hangups() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim::modem_hangups() >= count;
}

class Modem : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        sim::reset_modem();
        // Long enough for a switch that drops the call to have done so.
        sim::set_modem_ring_ms(2000);
        for (const char *n : {"1001", "1002", "1003", "91001", "91002", "91003"}) {
            route(n, "none");
        }
    }
    // The exchange of a purchase as the card flow makes it: from the routing
    // header on, no 2-byte length.
    int exchange(bool cancelable = false) {
        const int length = purchaseFrame(frame, "000300");
        return modem_hdlc_transaction_ex(frame + 2, length, 0, cancelable ? 0 : 1, 0, -1);
    }
    void expectApproved(int result) {
        ASSERT_GT(result, 5);
        auto reply = switchsim::unpack(frame + 7, static_cast<size_t>(result - 5));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->get(39), "00");
    }
};

TEST_F(Modem, DialsExchangesKeepsTheCallAndHangsUp) {
    SwitchRun sw("purchase * approve\n");
    route("1001", at(sw.port()));
    setModemHost(Phones());
    expectApproved(exchange());
    EXPECT_EQ(screenText(), "Receiving Data");
    EXPECT_EQ(reversalState(), "RESIDENT");
    // The second exchange goes on the same call.
    storeFreshReversal();
    expectApproved(exchange());
    EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"1001"}));
    EXPECT_EQ(sw.requests("connect"), 1);
    EXPECT_EQ(sw.requests(), 2);
    EXPECT_TRUE(sim::modem_call_up());
    modem_hdlc_hangup();
    ASSERT_TRUE(hungUp(1));
    EXPECT_FALSE(sim::modem_call_up());
}

struct LineFault {
    const char *name;
    int failing; // lines 1..failing fail this way, the others answer
};

const LineFault kLineFaults[] = {{"busy", 1},      {"busy", 2},      {"busy", 3},
                                 {"noanswer", 1},  {"noanswer", 2},  {"noanswer", 3},
                                 {"dropped", 1},   {"dropped", 2},   {"dropped", 3}};

class ModemLines : public Modem, public ::testing::WithParamInterface<LineFault> {};

TEST_P(ModemLines, AFailedCallMovesToTheNextNumber) {
    const LineFault &f = GetParam();
    SwitchRun good("purchase * approve\n");
    SwitchRun dropper("connect * drop\n");
    const char *numbers[] = {"1001", "1002", "1003"};
    for (int line = 1; line <= 3; ++line) {
        const std::string bad = std::string(f.name) == "busy"       ? "busy"
                                : std::string(f.name) == "dropped" ? at(dropper.port())
                                                                   : "none";
        route(numbers[line - 1], line <= f.failing ? bad : at(good.port()));
    }
    setModemHost(Phones());
    const int result = exchange();
    std::vector<std::string> dialled(numbers, numbers + (f.failing < 3 ? f.failing + 1 : 3));
    EXPECT_EQ(sim::modem_dialled(), dialled);
    if (f.failing < 3) {
        expectApproved(result);
        EXPECT_EQ(reversalState(), "RESIDENT");
    } else {
        EXPECT_EQ(result, EEr_NET_Connect);
        EXPECT_EQ(reversalState(), "BRAND_NEW");
        EXPECT_EQ(good.requests(), 0);
    }
    EXPECT_EQ(dropper.requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ModemLines, ::testing::ValuesIn(kLineFaults),
                         [](const ::testing::TestParamInfo<LineFault> &i) {
                             return std::string(i.param.name) + "_on_lines_1_to_" + std::to_string(i.param.failing);
                         });

// A request that went out and got no reply stays on its line and counts as
// sent; so does a reply that does not fit.
TEST_F(Modem, ReceiveFailuresDoNotMoveToTheNextNumber) {
    for (const char *script : {"purchase * noanswer\n", "purchase * overlong\n"}) {
        SCOPED_TRACE(script);
        sim::reset_modem();
        sim::set_modem_ring_ms(2000);
        storeFreshReversal();
        SwitchRun sw(script);
        SwitchRun second("purchase * approve\n");
        route("1001", at(sw.port()));
        route("1002", at(second.port()));
        setModemHost(Phones());
        EXPECT_EQ(exchange(), EEr_NET_Receive);
        EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"1001"}));
        EXPECT_EQ(reversalState(), "RESIDENT");
        EXPECT_EQ(second.requests(), 0);
    }
}

// One rule for "null": a dial string holding it anywhere is skipped by the
// exchange and by the pre-dial alike.
TEST_F(Modem, NullNumbersAreSkippedByThePreDialAndTheExchange) {
    SwitchRun sw("purchase * approve\n");
    route("91002", at(sw.port()));
    Phones ph;
    ph.prefix = "9";
    ph.p1 = "null";
    setModemHost(ph);
    modem_hdlc_dial();
    expectApproved(exchange());
    // Dialled once, by the pre-dial; the exchange found the call being set up.
    EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"91002"}));

    ph.p2 = ph.p3 = "null";
    sim::reset_modem();
    setModemHost(ph);
    const unsigned opens = sim::modem_opens();
    EXPECT_EQ(exchange(), EEr_NET_phoneNotSet);
    EXPECT_TRUE(sim::modem_dialled().empty());
    EXPECT_EQ(sim::modem_opens(), opens);
}

// Esc while the call is being set up gives the call up.
TEST_F(Modem, EscWhileDiallingCancels) {
    setModemHost(Phones());
    sim::script_key(27);
    EXPECT_EQ(exchange(true), EEr_OperationCanceled);
    EXPECT_EQ(reversalState(), "BRAND_NEW");
    EXPECT_FALSE(sim::modem_call_up());
    EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"1001"}));
}

} // namespace
