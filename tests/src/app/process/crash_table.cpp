// A transaction cut short at each step, as by a power cut: the real payterm,
// laid out and logged on as an installation, runs a purchase (or a balance
// inquiry) beside the switch simulator and is killed at the named crash
// point; it is started again on the same working folder, sends what its
// queues hold, and serves the next customer. Then both ends must agree: the
// sales the switch approved and nobody reversed are exactly the ones the
// terminal counts in its totals, receipts and batch-upload file; every
// reversal and advice arrived, a repeat under the same trace number; the
// database and the settings file are whole, and the idle screen's R and S
// marks say what the queues hold.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using proctest::Terminal;

const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";

enum class Kind { purchase, balance };

struct Case {
    const char *point;
    Kind kind;
    // The switch's script for the run that crashes (and after it).
    const char *script;
    // A balance inquiry after the transaction, still in the run that
    // crashes: the queued records are sent before it.
    bool thenBalance;
};

const Case kCases[] = {
    {"stan_stored", Kind::purchase, "", false},
    {"reversal_stored", Kind::purchase, "", false},
    {"connected", Kind::purchase, "", false},
    {"request_first_byte", Kind::purchase, "", false},
    {"request_sent", Kind::purchase, "", false},
    {"reply_read", Kind::purchase, "", false},
    {"reply_mac_checked", Kind::purchase, "", false},
    {"advice_stored", Kind::purchase, "", false},
    {"totals_stored", Kind::purchase, "", false},
    {"batch_line_stored", Kind::purchase, "", false},
    {"receipt_row_stored", Kind::purchase, "", false},
    {"reversal_removed", Kind::purchase, "", false},
    {"approval_committed", Kind::purchase, "", false},
    {"receipt_printed", Kind::purchase, "", false},
    {"merchant_copy_done", Kind::purchase, "", false},
    {"advice_answered", Kind::purchase, "", false},
    // The sale gets no reply: its reversal goes at once and is answered.
    {"reversal_answered", Kind::purchase, "purchase 1 noanswer\n", false},
    // The sale's advice is refused: it waits in the queue for the next
    // transaction, whose advice sender is answered.
    {"queued_advice_answered", Kind::purchase, "advice 1 decline 91\n", true},
    {"stan_stored", Kind::balance, "", false},
    {"connected", Kind::balance, "", false},
    {"request_first_byte", Kind::balance, "", false},
    {"request_sent", Kind::balance, "", false},
    {"reply_read", Kind::balance, "", false},
    {"reply_mac_checked", Kind::balance, "", false},
    {"receipt_printed", Kind::balance, "", false},
};

typedef std::map<std::string, std::string> Words;

Words wordsOf(const std::string &line) {
    Words words;
    std::istringstream ws(line);
    for (std::string w; ws >> w;) {
        const std::size_t eq = w.find('=');
        if (eq != std::string::npos)
            words[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return words;
}

// The value of `key` in section `section` of a settings text; "" when absent.
std::string iniValue(const std::string &text, const std::string &section, const std::string &key) {
    std::istringstream lines(text);
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            current = line.substr(1, line.find(']') - 1);
        else if (current == section && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

unsigned long long number(const std::string &digits) { return std::strtoull(digits.c_str(), nullptr, 10); }

class CrashTable : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        t_.layout();
        t_.editInitialSettings("[LanguageDisplay]\nSelLang=0\n[LanguagePrint]\nSelLang=0",
                               "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=1");
        t_.startSwitch(GetParam().script, {"--expect-pin", kPin, "--ledger", t_.path("switchsim.ledger")});
        const std::string fixture = t_.logOn();
        ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
    }

    void expectScreen(const std::string &text) {
        const std::string said = t_.posctl("wait '" + text + "' 60000");
        EXPECT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t_.screen();
    }
    // The customer's keys up to the PIN; false when the terminal ended first.
    bool begin(Kind kind) {
        t_.posctl("swipe " + kTrack2);
        if (t_.posctl("wait 'Balance Inquiry' 60000").find("ok") == std::string::npos)
            return false;
        if (kind == Kind::purchase) {
            t_.posctl("key 1");
            if (t_.posctl("wait 'Enter amount' 60000").find("ok") == std::string::npos)
                return false;
            t_.posctl("digits 150000");
            t_.posctl("key enter");
        } else {
            t_.posctl("key 2");
        }
        if (t_.posctl("wait 'Enter card password' 60000").find("ok") == std::string::npos)
            return false;
        t_.posctl("digits " + kPin);
        t_.posctl("key enter");
        return true;
    }
    // Answers the prompts after the reply (merchant copy, balance) until the
    // idle screen shows or the terminal ends; true at the idle screen.
    bool finish() {
        for (int waited = 0; waited < 60000; waited += 50) {
            if (t_.waitEnd(0) != -1)
                return false;
            const std::string screen = t_.screen();
            if (screen.find("Merchant Print?") != std::string::npos || screen.find("Balance(IRR)") != std::string::npos)
                t_.posctl("key enter");
            else if (proctest::showsIdleRow(screen) && screen.find("Please wait") == std::string::npos)
                return true;
            proctest::sleepReal(50);
        }
        return false;
    }
    // One whole transaction on a running terminal, back to the idle screen.
    void transaction(Kind kind) {
        ASSERT_TRUE(begin(kind)) << t_.screen() << t_.log();
        ASSERT_TRUE(finish()) << t_.screen() << t_.log();
    }
    int rows(const std::string &table) { return std::atoi(t_.sql("SELECT COUNT(*) FROM " + table + ";").c_str()); }

    Terminal t_;
};

TEST_P(CrashTable, BothEndsAgreeAfterTheRestart) {
    const Case c = GetParam();
    t_.start({std::string("PAYTERM_CRASH_AT=") + c.point}, "crashed.log");
    ASSERT_TRUE(t_.waitIdle()) << t_.log();
    if (begin(c.kind) && finish() && c.thenBalance && begin(Kind::balance))
        finish();
    const int status = t_.waitEnd(30000);
    const std::string crashedLog = proctest::fileText(t_.path("crashed.log"));
    ASSERT_NE(-1, status) << "the terminal did not reach " << c.point << "\n" << t_.screen() << crashedLog;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_NE(std::string::npos, crashedLog.find(std::string("crash point ") + c.point)) << crashedLog;

    // The same folder, started again: the idle screen marks the queues as
    // they are.
    t_.start();
    ASSERT_TRUE(t_.waitIdle()) << t_.log();
    {
        const std::string row = t_.screen().substr(0, t_.screen().find('\n'));
        EXPECT_EQ(rows("reversal_db") > 0, row.find('R') != std::string::npos) << row;
        EXPECT_EQ(rows("advice_db") > 0, row.find('S') != std::string::npos) << row;
    }
    // The next customer is served; the queues are sent before the request.
    transaction(Kind::balance);
    EXPECT_EQ(0, rows("reversal_db"));
    EXPECT_EQ(0, rows("advice_db"));
    t_.stopTerminal();

    // The switch's end: approved less reversed, once per trace number.
    std::map<std::string, Words> ledger;
    Words total;
    {
        std::istringstream lines(proctest::fileText(t_.path("switchsim.ledger")));
        for (std::string line; std::getline(lines, line);) {
            const Words w = wordsOf(line);
            if (line.rfind("total ", 0) == 0)
                total = w;
            else if (w.count("stan"))
                ledger[w.at("stan")] = w;
        }
    }
    std::set<std::string> switchCounts;
    for (const auto &e : ledger) {
        // Each sale the switch counts was confirmed by its advice; one it
        // does not count stays unapproved or was reversed.
        if (e.second.at("counts") == "1") {
            switchCounts.insert(e.first);
            EXPECT_LE(1, std::atoi(e.second.at("advices").c_str())) << e.first;
        } else if (e.second.at("approved") == "1") {
            EXPECT_LE(1, std::atoi(e.second.at("reversals").c_str())) << e.first;
        }
    }
    // A reversal or advice carries the trace number of a request the switch
    // saw, unless the request never reached it whole.
    const bool requestWhole = std::string(c.point) != "stan_stored" && std::string(c.point) != "reversal_stored" &&
                              std::string(c.point) != "connected" && std::string(c.point) != "request_first_byte";
    for (const auto &e : ledger) {
        if (requestWhole) {
            EXPECT_NE("-", e.second.at("kind")) << "reversal or advice of an unknown trace number " << e.first;
        }
    }

    // The terminal's end: approved sale receipts, batch totals, running
    // total and batch-upload lines.
    std::set<std::string> terminalCounts;
    unsigned long long receiptSum = 0;
    {
        std::istringstream lines(t_.sql("SELECT STAN, AMOUNT FROM print WHERE TRANSACTIONTYPE = 21 AND RESCODE IN "
                                        "(0, 8, 16);"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t bar = line.find('|');
            if (bar == std::string::npos)
                continue;
            terminalCounts.insert(line.substr(0, bar));
            receiptSum += number(line.substr(bar + 1));
        }
    }
    EXPECT_EQ(switchCounts, terminalCounts) << proctest::fileText(t_.path("switchsim.ledger"));
    const std::string ini = proctest::fileText(t_.path("pos5927.ini"));
    const unsigned long long switchSum = number(total["amount"]);
    EXPECT_EQ(switchSum, receiptSum);
    EXPECT_EQ(switchSum, number(iniValue(ini, "psp", "amount"))) << ini;
    EXPECT_EQ(switchSum, number(iniValue(ini, "psp", "totalamount"))) << ini;
    EXPECT_EQ(total["count"], std::to_string(number(iniValue(ini, "psp", "count")))) << ini;
    unsigned long long batchSum = 0;
    std::size_t batchLines = 0;
    {
        std::istringstream lines(proctest::fileText(t_.path("batchupload.csv")));
        for (std::string line; std::getline(lines, line);) {
            // "NN,pc,pan,amount,ref,"
            std::vector<std::string> parts;
            std::istringstream fields(line);
            for (std::string f; std::getline(fields, f, ',');)
                parts.push_back(f);
            if (parts.size() < 5)
                continue;
            ++batchLines;
            batchSum += number(parts[3]);
        }
    }
    EXPECT_EQ(switchCounts.size(), batchLines);
    EXPECT_EQ(switchSum, batchSum);

    // The working folder opens cleanly.
    EXPECT_EQ("ok\n", t_.sql("PRAGMA integrity_check;"));
    EXPECT_NE("", iniValue(ini, "psp", "stan")) << ini;
    EXPECT_NE(std::string::npos, ini.find("[LanguageDisplay]")) << ini;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return std::string(info.param.kind == Kind::purchase ? "purchase_" : "balance_") + info.param.point;
}

INSTANTIATE_TEST_SUITE_P(EachPoint, CrashTable, ::testing::ValuesIn(kCases), caseName);

} // namespace
