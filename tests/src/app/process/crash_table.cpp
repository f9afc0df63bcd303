// A transaction cut short at each step, as by a power cut: the real payterm,
// laid out and logged on as an installation, runs a purchase (at the
// terminal or for the cash register) or a balance inquiry beside the switch
// simulator and is killed at the named crash point; it is started again on
// the same working folder, its retry timer sends what the queues hold, and
// it serves the next customer. Then both ends must agree: the sales the
// switch approved and nobody reversed are exactly the ones the terminal
// counts in its totals, receipts and batch-upload file; every reversal and
// advice arrived, a repeat under the same trace number; the database and the
// settings file are whole, and the idle screen's R and S marks say what the
// queues hold (while the switch is held still, so the timer cannot empty
// them yet).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using proctest::Terminal;

const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";

enum class Kind { purchase, balance, ecr };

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
    // A payment for the cash register: the same flow on the ECR server's
    // thread; the register sees its connection end.
    {"reversal_stored", Kind::ecr, "", false},
    {"request_sent", Kind::ecr, "", false},
    {"reply_read", Kind::ecr, "", false},
    {"reply_mac_checked", Kind::ecr, "", false},
    {"totals_stored", Kind::ecr, "", false},
    {"batch_line_stored", Kind::ecr, "", false},
    {"reversal_removed", Kind::ecr, "", false},
    {"approval_committed", Kind::ecr, "", false},
    {"receipt_printed", Kind::ecr, "", false},
    {"advice_answered", Kind::ecr, "", false},
};

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// ecrclient's output and exit status.
struct Client {
    std::string out;
    int status = -1;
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
        if (GetParam().kind == Kind::ecr) {
            ecrPort_ = freePort();
            t_.editInitialSettings("[ecr]\nport=8080", "[ecr]\nport=" + std::to_string(ecrPort_));
        }
        t_.startSwitch(GetParam().script, {"--expect-pin", kPin, "--ledger", t_.path("switchsim.ledger")});
        const std::string fixture = t_.logOn();
        ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
    }

    void expectScreen(const std::string &text) {
        const std::string said = t_.posctl("wait '" + text + "' 60000");
        EXPECT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t_.screen();
    }
    // A payment asked by the cash register, on a thread of its own.
    std::future<Client> pay(const std::string &amount) {
        const std::string command = proctest::kEmu + proctest::kBuild + "/tools/ecrclient/ecrclient --port " +
                                    std::to_string(ecrPort_) + " --wait 60 pay " + amount + " 2>&1; echo \"exit=$?\"";
        return std::async(std::launch::async, [command] {
            Client c;
            c.out = proctest::run(command);
            const std::size_t at = c.out.rfind("exit=");
            if (at != std::string::npos)
                c.status = std::atoi(c.out.c_str() + at + 5);
            return c;
        });
    }
    bool waitFor(const std::string &text) {
        return t_.posctl("wait '" + text + "' 60000").find("ok") != std::string::npos;
    }
    // The cashier's and customer's keys of a register's payment up to the PIN.
    bool payByCard() {
        if (!waitFor("Purchase Amount"))
            return false;
        t_.posctl("key enter");
        if (!waitFor("Please sweep card"))
            return false;
        t_.posctl("swipe " + kTrack2);
        if (!waitFor("Enter card password"))
            return false;
        t_.posctl("digits " + kPin);
        t_.posctl("key enter");
        return true;
    }
    // The customer's keys up to the PIN; false when the terminal ended first.
    bool begin(Kind kind) {
        if (kind == Kind::ecr) {
            register_ = pay("150000");
            return payByCard();
        }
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
    // The rows of a table while the terminal runs, read from a copy of its
    // database: a reader's lock on the file itself would make the terminal's
    // next write fail.
    int liveRows(const std::string &table) {
        proctest::copy(t_.path("transactions.db"), t_.path("peek.db"));
        return std::atoi(proctest::run("sqlite3 -cmd '.timeout 5000' " + t_.path("peek.db") + " 'SELECT COUNT(*) FROM " + table + ";' 2>&1")
                             .c_str());
    }
    // The idle screen's marks against the queues, once both held still for
    // a moment (a screen drawn before a send changed the queues is no proof).
    void expectMarks(const std::string &when) {
        std::string last;
        int steady = 0;
        for (int waited = 0; waited < 30000; waited += 100) {
            const int reversals = liveRows("reversal_db"), advices = liveRows("advice_db");
            const std::string screen = t_.screen();
            const std::string row = screen.substr(0, screen.find('\n'));
            const bool same = proctest::showsIdleRow(screen) && screen == last &&
                              reversals == liveRows("reversal_db") && advices == liveRows("advice_db");
            steady = same ? steady + 1 : 0;
            last = screen;
            if (steady >= 4) {
                EXPECT_EQ(reversals > 0, row.find('R') != std::string::npos) << when << ": " << row;
                EXPECT_EQ(advices > 0, row.find('S') != std::string::npos) << when << ": " << row;
                return;
            }
            proctest::sleepReal(100);
        }
        ADD_FAILURE() << when << ": no steady idle screen\n" << last;
    }
    bool queuesEmpty() { return liveRows("reversal_db") == 0 && liveRows("advice_db") == 0; }

    Terminal t_;
    int ecrPort_ = 0;
    std::future<Client> register_;
};

TEST_P(CrashTable, BothEndsAgreeAfterTheRestart) {
    const Case c = GetParam();
    // The run-time clock starts at zero, as on a terminal just switched on
    // (the software-update check is hours away).
    t_.start({std::string("PAYTERM_CRASH_AT=") + c.point, "PAYTERM_TICK_START_MS=0"}, "crashed.log");
    ASSERT_TRUE(t_.waitIdle()) << t_.log();
    if (begin(c.kind) && finish() && c.thenBalance && begin(Kind::balance))
        finish();
    const int status = t_.waitEnd(30000);
    const std::string crashedLog = proctest::fileText(t_.path("crashed.log"));
    ASSERT_NE(-1, status) << "the terminal did not reach " << c.point << "\n" << t_.screen() << crashedLog;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_NE(std::string::npos, crashedLog.find(std::string("crash point ") + c.point)) << crashedLog;

    if (c.kind == Kind::ecr) {
        // The register saw its connection end without a reply.
        ASSERT_EQ(std::future_status::ready, register_.wait_for(std::chrono::seconds(30)));
        const Client r = register_.get();
        EXPECT_EQ(1, r.status) << r.out;
    }

    // The same folder, started again. With the switch held still the
    // timer's sends find no answer and the idle screen shows the queues as
    // they are; then the switch goes on and the timer empties them.
    const bool pending = rows("reversal_db") + rows("advice_db") > 0;
    const bool hold = pending && c.kind == Kind::purchase;
    if (hold)
        kill(t_.switchPid(), SIGSTOP);
    t_.start({"PAYTERM_TICK_START_MS=0"});
    ASSERT_TRUE(t_.waitIdle()) << t_.log();
    if (hold) {
        // The first cycle's sends wait out the link's limit; the idle screen
        // after them holds still until the next cycle.
        expectMarks("switch held");
        kill(t_.switchPid(), SIGCONT);
    }
    for (int waited = 0; waited < 60000 && !queuesEmpty(); waited += 200)
        proctest::sleepReal(200);
    EXPECT_TRUE(queuesEmpty()) << t_.sql("SELECT STAN FROM reversal_db;") << t_.sql("SELECT STAN FROM advice_db;");
    expectMarks("queues sent");
    // A receipt never printed is printed now, with its merchant-copy prompt.
    ASSERT_TRUE(finish()) << t_.screen();

    // The next customer is served.
    if (c.kind == Kind::ecr) {
        auto next = pay("1000");
        ASSERT_TRUE(payByCard()) << t_.screen();
        ASSERT_TRUE(finish()) << t_.screen();
        ASSERT_EQ(std::future_status::ready, next.wait_for(std::chrono::seconds(60)));
        const Client r = next.get();
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("RS00200")) << r.out;
    } else {
        transaction(Kind::balance);
    }
    t_.stopTerminal();
    EXPECT_EQ(0, rows("reversal_db") + rows("advice_db"));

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
    const char *kind = info.param.kind == Kind::purchase ? "purchase_" : info.param.kind == Kind::ecr ? "ecr_" : "balance_";
    return std::string(kind) + info.param.point;
}

INSTANTIATE_TEST_SUITE_P(EachPoint, CrashTable, ::testing::ValuesIn(kCases), caseName);

} // namespace
