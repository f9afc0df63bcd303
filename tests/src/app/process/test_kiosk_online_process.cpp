// The kiosk's online card payment end to end: the real payterm, registered
// and logged on, the switch simulator as the card host, the kiosk emulator
// on the simulated serial line, and the cashier's keys, swipe and PIN
// through posctl. Approved, declined, cancelled and unswiped payments and a
// failing serial line, each checked from the kiosk's end (the emulator's
// checks of the reply), the switch's record and the terminal's printer; the
// terminal's output never holds the card number or the PIN.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <future>
#include <map>
#include <tuple>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

const std::string kKioskemu = proctest::kBuild + "/tools/kioskemu/kioskemu";
const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";
const std::string kKioskTid = "22223333";

using proctest::recordOf;

// The emulator's items, tag to value, from its output.
std::map<std::string, std::string> itemsOf(const std::string &out) {
    std::map<std::string, std::string> items;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= 3 && line[2] == ' ' && std::isupper(static_cast<unsigned char>(line[0])) &&
            std::isupper(static_cast<unsigned char>(line[1])))
            items[line.substr(0, 2)] = line.substr(3);
    }
    return items;
}

class KioskOnline : public ::testing::Test {
  protected:
    void SetUp() override {
        t.layout();
        // English screens, so the test reads the prompts as they are.
        t.editInitialSettings("[LanguageDisplay]\nSelLang=0\n[LanguagePrint]\nSelLang=0",
                              "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=1");
        t.startSwitch("purchase 2 decline 51\npurchase 4 decline 51\n", {"--expect-pin", kPin});
        const std::string fixture = t.logOn();
        ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
        // The kiosk's replies name the terminal of settings row 1.
        t.sql("UPDATE config_db SET TID = '" + kKioskTid + "' WHERE UID = 1;");
        t.start();
        ASSERT_TRUE(t.waitIdle()) << t.log();
    }
    // One request of the emulator, on a thread of its own: its output and
    // exit status.
    std::future<std::pair<std::string, int>> kiosk(const std::string &args) {
        const std::string command = "cd " + t.dir() + " && PAYTERM_SIM_DIR=" + t.path("sim") + " " + proctest::kEmu + kKioskemu +
                                    " --ini " + t.path("pos5927.ini") + " " + args + " 2>&1; echo exit=$?";
        return std::async(std::launch::async, [command] {
            const std::string out = proctest::run(command);
            const std::size_t at = out.rfind("exit=");
            return std::make_pair(out, at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5));
        });
    }
    void expectScreen(const std::string &text) {
        const std::string said = t.posctl("wait '" + text + "' 120000");
        EXPECT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t.screen();
    }
    // The cashier confirms the amount, the customer swipes and types the PIN.
    void confirmSwipeAndPin() {
        expectScreen("Purchase Amount");
        t.posctl("key enter");
        expectScreen("Please sweep card");
        t.posctl("swipe " + kTrack2);
        expectScreen("Enter card password");
        t.posctl("digits " + kPin);
        t.posctl("key enter");
    }
    std::vector<int> printouts() {
        std::vector<int> out;
        std::istringstream list(t.posctl("printer list"));
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                out.push_back(std::atoi(line.c_str()));
        return out;
    }
    void keepPrintout(int number, const std::string &name) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.png", number);
        const std::string dir = proctest::kBuild + "/printouts";
        mkdir(dir.c_str(), 0755);
        proctest::copy(t.path(std::string("sim/printer/") + file), dir + "/" + name + ".png");
    }
    std::string serialCount(const std::string &what) {
        std::istringstream lines(t.posctl("serial"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(what + " ", 0) == 0)
                return line.substr(what.size() + 1);
        return "";
    }
    void expectNoSecretsInTheOutput() {
        const std::string log = t.log();
        EXPECT_EQ(std::string::npos, log.find(kPan)) << "the card number";
        EXPECT_EQ(std::string::npos, log.find(kPan.substr(0, 12))) << "the card number";
        EXPECT_EQ(std::string::npos, log.find(kTrack2.substr(17))) << "the track";
        // The PIN as a number of its own (other numbers may hold its digits).
        for (std::size_t at = log.find(kPin); at != std::string::npos; at = log.find(kPin, at + 1)) {
            const bool digitBefore = at > 0 && std::isxdigit(static_cast<unsigned char>(log[at - 1]));
            const std::size_t after = at + kPin.size();
            const bool digitAfter = after < log.size() && std::isxdigit(static_cast<unsigned char>(log[after]));
            EXPECT_TRUE(digitBefore || digitAfter) << "the PIN: " << log.substr(at > 40 ? at - 40 : 0, 80);
        }
    }

    proctest::Terminal t;
};

TEST_F(KioskOnline, ApprovedDeclinedCancelledAndUnswipedPaymentsAreAnswered) {
    // ---- approved ----
    auto pay = kiosk("on 150000");
    confirmSwipeAndPin();
    expectScreen("Merchant Print?");
    t.posctl("key esc");
    std::string out;
    int status = 0;
    std::tie(out, status) = pay.get();
    ASSERT_EQ(0, status) << out << t.log();
    auto purchases = recordOf(t.switchRecord(), "purchase");
    ASSERT_EQ(1u, purchases.size()) << t.switchRecord();
    EXPECT_EQ("ok", purchases[0].at("mac"));
    EXPECT_EQ("ok", purchases[0].at("pin"));
    EXPECT_EQ("000000150000", purchases[0].at("amount"));
    std::map<std::string, std::string> items = itemsOf(out);
    EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 0\nTR ")) << out;
    EXPECT_EQ(purchases[0].at("stan"), items["TR"]) << out;
    EXPECT_EQ(kKioskTid, items["TM"]) << out;
    EXPECT_EQ("150000", items["AM"]) << out;
    EXPECT_EQ("603799------1904", items["PN"]) << out;
    EXPECT_EQ(19u, items["TI"].size()) << out;
    EXPECT_EQ("14", items["TI"].substr(0, 2)) << out;
    EXPECT_EQ("1", items["PD"]) << out;
    std::vector<int> printed = printouts();
    ASSERT_FALSE(printed.empty());
    const std::string receipt = t.posctl("printer text " + std::to_string(printed.back()));
    EXPECT_NE(std::string::npos, receipt.find("150,000")) << receipt;
    EXPECT_NE(std::string::npos, receipt.find(purchases[0].at("stan"))) << receipt;
    keepPrintout(printed.back(), "kiosk_online_approved");
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen();

    // ---- declined 51: the failure reply and the failure receipt ----
    pay = kiosk("on 150000");
    confirmSwipeAndPin();
    std::tie(out, status) = pay.get();
    ASSERT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 51\n")) << out;
    ASSERT_EQ(printed.size() + 1, printouts().size()) << "the failure receipt";
    keepPrintout(printouts().back(), "kiosk_online_declined");
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen();

    // ---- Esc at the confirmation: 05; no card within 60 s: 03 ----
    pay = kiosk("on 150000");
    expectScreen("Purchase Amount");
    t.savePng("kiosk_online_amount");
    t.posctl("key esc");
    std::tie(out, status) = pay.get();
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 05\nPD 1\n")) << out;
    pay = kiosk("on 150000");
    expectScreen("Purchase Amount");
    t.posctl("key enter");
    expectScreen("Please sweep card");
    std::tie(out, status) = pay.get();
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 03\nPD 1\n")) << out;
    EXPECT_EQ(2u, recordOf(t.switchRecord(), "purchase").size()) << "the switch asked only twice";
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen();

    // ---- the first write of a reply fails: an approved reply goes out once
    // more, a declined one is lost ----
    t.posctl("serial-fail send 1");
    pay = kiosk("on 150000");
    confirmSwipeAndPin();
    expectScreen("Merchant Print?");
    t.posctl("key esc");
    std::tie(out, status) = pay.get();
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("\nreply On\nRS 0\n")) << out;
    EXPECT_EQ("1", serialCount("failed-sends"));
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen();
    t.posctl("serial-fail send 1");
    pay = kiosk("--expect-none --timeout 15000 on 150000");
    confirmSwipeAndPin();
    std::tie(out, status) = pay.get();
    EXPECT_EQ(0, status) << "no reply: " << out;
    EXPECT_EQ("2", serialCount("failed-sends"));
    EXPECT_EQ(4u, recordOf(t.switchRecord(), "purchase").size());
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen();

    // Each approved purchase was advised once.
    const auto advices = recordOf(t.switchRecord(), "advice");
    purchases = recordOf(t.switchRecord(), "purchase");
    ASSERT_EQ(2u, advices.size()) << t.switchRecord();
    EXPECT_EQ(purchases[0].at("stan"), advices[0].at("stan"));
    EXPECT_EQ(purchases[2].at("stan"), advices[1].at("stan"));
    expectNoSecretsInTheOutput();
}

} // namespace
