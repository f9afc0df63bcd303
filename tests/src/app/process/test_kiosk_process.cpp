// The kiosk link end to end: the real payterm with its purse SAMs and charge
// card in their slots, the kiosk emulator on the simulated serial line, the
// purse card placed and the keys pressed through posctl. Offline payments
// and their failures, the passenger screens, the card-number
// acknowledgement, amounts the terminal refuses and malformed frames, each
// checked from the kiosk's end (the emulator's checks of the reply) and the
// terminal's (its database, printer and screen); the terminal's output never
// holds the card number or the card UID.
#include <gtest/gtest.h>

#include <string>

#include "cardfix.h"
#include "terminal.h"

namespace {

const std::string kKioskemu = proctest::kBuild + "/tools/kioskemu/kioskemu";
const char *const kUid = "2271560481"; // card UID 21 43 65 87
const char *const kPan = "6037991234567890123";

class Kiosk : public ::testing::Test {
  protected:
    void SetUp() override {
        t.layout();
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(t.path("sim/purse-sam.card"), cardfix::PurseSam{}, error)) << error;
        ASSERT_TRUE(cardfix::write_card_file(t.path("sim/licence-sam.card"), cardfix::LicenceSam{}, error));
        ASSERT_TRUE(cardfix::write_card_file(t.path("sim/charge.card"), cardfix::ChargeCard{}, error));
        sim::PurseCard card;
        card.uid = {{0x21, 0x43, 0x65, 0x87}};
        card.pan = kPan;
        card.charges = 200000;
        ASSERT_TRUE(cardfix::write_purse_card(t.path("sim/purse.card"), card, error)) << error;
        t.simSetting("icc_sam1=purse-sam.card");
        t.simSetting("icc_sam2=licence-sam.card");
        t.simSetting("icc_user=charge.card");
        t.startSwitch();
        t.start();
        ASSERT_TRUE(t.waitIdle()) << t.log();
    }
    // One exchange of the emulator: its output and exit status.
    std::string kiosk(const std::string &args, int &status) {
        const std::string out = proctest::run("cd " + t.dir() + " && PAYTERM_SIM_DIR=" + t.path("sim") + " " +
                                              proctest::kEmu + kKioskemu + " --ini " + t.path("pos5927.ini") + " " + args +
                                              " 2>&1; echo exit=$?");
        const std::size_t at = out.rfind("exit=");
        status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
        return out;
    }
    std::string sql(const std::string &query) {
        return proctest::run("sqlite3 -cmd '.timeout 5000' " + t.path("transactions.db") + " '" + query + "'");
    }
    void expectNoSecretsInTheOutput() {
        const std::string log = t.log();
        EXPECT_EQ(std::string::npos, log.find(kUid)) << "the card UID";
        EXPECT_EQ(std::string::npos, log.find(kPan)) << "the card number";
    }
    proctest::Terminal t;
};

TEST_F(Kiosk, AnOfflinePaymentIsDebitedStoredPrintedAndAnswered) {
    EXPECT_EQ("", t.posctl("nfc-place purse.card"));
    int status = 0;
    std::string out = kiosk("--timeout 60000 of 1500 " + std::string(kUid), status);
    EXPECT_EQ(0, status) << out << t.log();
    EXPECT_NE(std::string::npos, out.find("\nreply Of\nRS 00\nTR 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\nAM 1500\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\nID 2271560481\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\nPD 1\n")) << out;
    EXPECT_EQ("1\n", sql("SELECT count(*) FROM purchase_db;"));
    EXPECT_NE(std::string::npos, t.posctl("printer list").find("0001 ")) << "the purse receipt";
    sim::PurseCard after;
    std::string error;
    ASSERT_TRUE(cardfix::read_purse_card(t.path("sim/purse.card"), after, error)) << error;
    EXPECT_EQ(198500u, after.balance());

    // Another card than the kiosk read; then no card at all.
    out = kiosk("--timeout 60000 of 1500 2271560480", status);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nRS 04\nPD 1\n")) << out;
    EXPECT_EQ("", t.posctl("nfc-remove"));
    out = kiosk("--timeout 60000 of 1500 " + std::string(kUid), status);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nRS 06\nPD 1\n")) << out;
    EXPECT_EQ("1\n", sql("SELECT count(*) FROM purchase_db;"));
    expectNoSecretsInTheOutput();
}

TEST_F(Kiosk, FaresAcknowledgementsRefusedAmountsAndMalformedFramesPayNothing) {
    int status = 0;
    std::string out = kiosk("sp 25000", status);
    EXPECT_EQ(0, status) << out;
    EXPECT_TRUE(t.waitScreen("25000")) << t.screen();
    t.savePng("kiosk_service_charge");
    out = kiosk("sp '' 80 0 0 70", status);
    EXPECT_EQ(0, status) << out;
    EXPECT_TRUE(t.waitScreen("80")) << t.screen();
    EXPECT_NE(std::string::npos, t.screen().find("70")) << t.screen();
    t.savePng("kiosk_passengers");

    out = kiosk("--expect-none --timeout 1500 ok", status);
    EXPECT_EQ(0, status) << "no answer to an Ok: " << out;

    // Amounts the request record cannot take: refused at once, the switch
    // never asked.
    for (const char *amount : {"1234567890123", "15a0"}) {
        out = kiosk("--timeout 20000 on " + std::string(amount), status);
        EXPECT_EQ(0, status) << out;
        EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 03\nPD 1\n")) << amount << out;
    }
    EXPECT_EQ("", t.switchRecord()) << "the switch untouched";

    // Malformed frames: no payment, no answer, and the next is served.
    for (const char *frame : {"frame On AM0061500", "frame On AM0041500 --len 0A5", "frame On AM0041500 --from KP",
                              "frame Of AM0041500ID1x3123", "frame Zz AM0041500", "raw 'noise\\r\\n'"}) {
        out = kiosk("--expect-none --timeout 1500 " + std::string(frame), status);
        EXPECT_EQ(0, status) << frame << ": " << out;
    }
    EXPECT_EQ("", t.posctl("nfc-place purse.card"));
    out = kiosk("--timeout 60000 of 2000 " + std::string(kUid), status);
    EXPECT_EQ(0, status) << out << t.log();
    EXPECT_NE(std::string::npos, out.find("\nRS 00\n")) << out;
    EXPECT_EQ("1\n", sql("SELECT count(*) FROM purchase_db;"));
    expectNoSecretsInTheOutput();
}

} // namespace
