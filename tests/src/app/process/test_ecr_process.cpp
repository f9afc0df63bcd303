// The cash register's payments on the real terminal: payterm beside the
// switch simulator process, requests sent with ecrclient, keys and swipes
// through posctl. Approved purchase and toll payment checked from both ends
// (the reply's items against the switch's record, the printout); decline,
// no answer (its reversal sent once), Esc and no card; unknown kind, no
// amount, two writes, malformed requests; a retry that falls due during a
// payment runs after it; 100 connections of every bad sort and then a
// payment, with the terminal's descriptors counted; and a receipt never
// printed recovered after a restart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using proctest::Terminal;

const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";
const std::string kFailed = "0013RS00299PD0011";

using proctest::Line;
using proctest::recordOf;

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

// What ecrclient printed, line by line, and its exit status.
struct Client {
    std::string out;
    int status = -1;
    std::string line(const std::string &head) const {
        const std::size_t at = out.find(head + ": ");
        if (at == std::string::npos)
            return "<none>";
        const std::size_t from = at + head.size() + 2;
        return out.substr(from, out.find('\n', from) - from);
    }
    std::string reply() const { return line("reply"); }
    std::string echo() const { return line("echo"); }
    // A reply item's value (after a 4-digit prefix).
    std::string item(const std::string &tag) const {
        const std::string r = reply();
        for (std::size_t at = 4; at + 5 <= r.size();) {
            const std::size_t n = std::stoul(r.substr(at + 2, 3));
            if (r.substr(at, 2) == tag)
                return r.substr(at + 5, n);
            at += 5 + n;
        }
        return "<none>";
    }
};

class EcrProcess : public ::testing::Test {
  protected:
    void begin(const std::string &script) {
        t_.layout();
        t_.editInitialSettings("[LanguageDisplay]\nSelLang=0\n[LanguagePrint]\nSelLang=0",
                               "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=1");
        port_ = freePort();
        t_.editInitialSettings("[ecr]\nport=8080", "[ecr]\nport=" + std::to_string(port_));
        t_.startSwitch(script, {"--expect-pin", kPin});
        const std::string fixture = t_.logOn();
        ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
        t_.start();
        ASSERT_TRUE(t_.waitIdle()) << t_.log();
    }
    // ecrclient with these arguments, on a thread of its own.
    std::future<Client> ecr(const std::string &args) {
        const std::string command = proctest::kEmu + proctest::kBuild + "/tools/ecrclient/ecrclient --port " +
                                    std::to_string(port_) +
                                    " " + args + " 2>&1; echo \"exit=$?\"";
        return std::async(std::launch::async, [command] {
            Client c;
            c.out = proctest::run(command);
            const std::size_t at = c.out.rfind("exit=");
            if (at != std::string::npos)
                c.status = std::atoi(c.out.c_str() + at + 5);
            return c;
        });
    }
    Client ecrNow(const std::string &args) { return ecr(args).get(); }

    void expectScreen(const std::string &text) {
        const std::string said = t_.posctl("wait '" + text + "' 120000");
        EXPECT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t_.screen();
    }
    // Confirms the amount, swipes and types the PIN.
    void payByCard(const std::string &pngPrefix = "") {
        expectScreen("Purchase Amount");
        if (!pngPrefix.empty())
            t_.savePng(pngPrefix + "_amount");
        t_.posctl("key enter");
        expectScreen("Please sweep card");
        if (!pngPrefix.empty())
            t_.savePng(pngPrefix + "_sweep");
        t_.posctl("swipe " + kTrack2);
        expectScreen("Enter card password");
        t_.posctl("digits " + kPin);
        t_.posctl("key enter");
    }
    void refuseMerchantCopy() {
        expectScreen("Merchant Print?");
        t_.posctl("key esc");
    }
    std::string lastPrintout(int *number) {
        std::istringstream list(t_.posctl("printer list"));
        *number = 0;
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                *number = std::atoi(line.c_str());
        return t_.posctl("printer text " + std::to_string(*number));
    }
    // The printouts of this run of the terminal, by number.
    std::vector<int> printouts() {
        std::vector<int> out;
        std::istringstream list(t_.posctl("printer list"));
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
        proctest::copy(t_.path(std::string("sim/printer/") + file), dir + "/" + name + ".png");
    }
    int rows(const std::string &table) { return std::atoi(t_.sql("SELECT COUNT(*) FROM " + table + ";").c_str()); }
    // The terminal's open descriptors and what each names; the fewest of a
    // few looks, as a control-socket client comes and goes.
    std::vector<std::string> descriptors() {
        std::vector<std::string> fewest = descriptorsNow();
        for (int i = 0; i < 4; ++i) {
            proctest::sleepReal(100);
            std::vector<std::string> now = descriptorsNow();
            if (now.size() < fewest.size())
                fewest = now;
        }
        return fewest;
    }
    std::vector<std::string> descriptorsNow() {
        std::vector<std::string> out;
        const std::string dir = "/proc/" + std::to_string(t_.pid()) + "/fd";
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                char target[256] = {0};
                const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
                out.push_back(std::string(e->d_name) + "->" + (n > 0 ? std::string(target, n) : "?"));
            }
            closedir(d);
        }
        return out;
    }
    static std::string joined(const std::vector<std::string> &v) {
        std::string all;
        for (const std::string &s : v)
            all += s + " ";
        return all;
    }
    int connectRaw() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        return fd;
    }
    void expectApproved(const Client &c, const std::string &request, const Line &sale, const std::string &amount) {
        EXPECT_EQ(0, c.status) << c.out;
        EXPECT_EQ(request, c.echo()) << c.out;
        const std::string r = c.reply();
        ASSERT_GE(r.size(), 4u) << c.out;
        EXPECT_EQ(std::stoul(r.substr(0, 4)), r.size() - 4) << r;
        EXPECT_EQ("RS00200", r.substr(4, 7)) << r;
        EXPECT_EQ(sale.at("stan"), c.item("TR"));
        EXPECT_EQ(12u, c.item("RN").size());
        EXPECT_EQ(sale.at("tid"), c.item("TM"));
        EXPECT_EQ(amount, c.item("AM"));
        EXPECT_EQ(std::string(12 - amount.size(), '0') + amount, sale.at("amount"));
        EXPECT_EQ("603799------1904", c.item("PN"));
        EXPECT_EQ(19u, c.item("TI").size());
        EXPECT_EQ("PD0011", r.substr(r.size() - 6));
        EXPECT_EQ(std::string::npos, c.out.find(kPan));
    }

    Terminal t_;
    int port_ = 0;
};

TEST_F(EcrProcess, ApprovedPurchaseAndTollPaymentFromBothEnds) {
    begin("");
    auto pay = ecr("pay 150000");
    payByCard("ecr_purchase");
    refuseMerchantCopy();
    const Client c = pay.get();
    const auto sales = recordOf(t_.switchRecord(), "purchase");
    ASSERT_EQ(1u, sales.size()) << t_.switchRecord();
    expectApproved(c, "RQ011AM006150000", sales[0], "150000");
    int n = 0;
    std::string text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("150,000")) << text;
    EXPECT_NE(std::string::npos, text.find(sales[0].at("stan"))) << text;
    keepPrintout(n, "ecr_purchase");
    ASSERT_TRUE(t_.waitIdle(60000));
    t_.savePng("ecr_idle_after_purchase");

    auto toll = ecr("toll 20000 Karaj 12B34567 ETC");
    payByCard("ecr_toll");
    refuseMerchantCopy();
    const Client d = toll.get();
    const auto sales2 = recordOf(t_.switchRecord(), "purchase");
    ASSERT_EQ(2u, sales2.size()) << t_.switchRecord();
    expectApproved(d, "HW041AM00520000TN005KarajPN00812B34567SN003ETC", sales2[1], "20000");
    text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("20,000")) << text;
    keepPrintout(n, "ecr_toll");
    EXPECT_EQ(2, rows("print"));
    EXPECT_EQ(0, rows("reversal_db") + rows("advice_db"));
    EXPECT_EQ(std::string::npos, t_.log().find(kPan));
}

TEST_F(EcrProcess, FailuresAndRequestsThatPayNothing) {
    begin("purchase 1 decline 51\npurchase 2 noanswer\n");
    // Declined.
    {
        auto pay = ecr("pay 9000");
        payByCard("ecr_decline");
        const Client c = pay.get();
        EXPECT_EQ(kFailed, c.reply()) << c.out;
        EXPECT_EQ("RQ009AM0049000", c.echo());
    }
    ASSERT_TRUE(t_.waitIdle(60000));
    // No answer: failed, and the reversal went once.
    {
        auto pay = ecr("pay 9000");
        payByCard();
        const Client c = pay.get();
        EXPECT_EQ(kFailed, c.reply()) << c.out;
    }
    ASSERT_TRUE(t_.waitIdle(60000));
    const auto sales = recordOf(t_.switchRecord(), "purchase");
    ASSERT_EQ(2u, sales.size());
    const auto reversals = recordOf(t_.switchRecord(), "reversal");
    ASSERT_EQ(1u, reversals.size()) << t_.switchRecord();
    EXPECT_EQ(sales[1].at("stan"), reversals[0].at("stan"));
    EXPECT_EQ(0, rows("reversal_db"));
    // Esc at the confirmation.
    {
        auto pay = ecr("pay 9000");
        expectScreen("Purchase Amount");
        t_.posctl("key esc");
        EXPECT_EQ(kFailed, pay.get().reply());
    }
    // Esc at the card wait.
    {
        auto pay = ecr("pay 9000");
        expectScreen("Purchase Amount");
        t_.posctl("key enter");
        expectScreen("Please sweep card");
        t_.posctl("key esc");
        EXPECT_EQ(kFailed, pay.get().reply());
    }
    // No card within 60 s.
    {
        auto pay = ecr("pay 9000");
        expectScreen("Purchase Amount");
        t_.posctl("key enter");
        expectScreen("Please sweep card");
        EXPECT_EQ(kFailed, pay.get().reply());
    }
    ASSERT_TRUE(t_.waitIdle(60000));
    // Unknown kind.
    {
        const Client c = ecrNow("raw XY011AM0049000");
        EXPECT_EQ("XY011AM0049000", c.echo());
        EXPECT_EQ("RS003100", c.reply());
        EXPECT_EQ(0, c.status);
    }
    // No amount: only the echo.
    for (const char *request : {"RQ000", "RQ005AM000"}) {
        const Client c = ecrNow(std::string("raw ") + request);
        EXPECT_EQ(request, c.echo());
        EXPECT_EQ("", c.reply());
        EXPECT_EQ(1, c.status);
    }
    // Malformed: the echo and the failure, nothing starts.
    for (const char *request : {"RQ0x8AM003900", "RQ008AM0039x0", "RQ018AM0131234567890123"}) {
        const Client c = ecrNow(std::string("--half-close raw ") + request);
        EXPECT_EQ(request, c.echo());
        EXPECT_EQ(kFailed, c.reply());
    }
    // A client silent past its read time is dropped: no echo, no payment.
    {
        const Client c = ecrNow("--silent 1 pay 9000");
        EXPECT_EQ("", c.echo()) << c.out;
        EXPECT_EQ("", c.reply());
        EXPECT_EQ(1, c.status);
    }
    const Client past = ecrNow("--half-close raw RQ008AM009900");
    EXPECT_EQ(kFailed, past.reply());
    EXPECT_TRUE(t_.waitIdle(1000));
    // Two writes are one payment of the whole amount.
    {
        auto pay = ecr("--split 9 50 pay 123456");
        expectScreen("Purchase Amount");
        EXPECT_NE(std::string::npos, t_.screen().find("123456")) << t_.screen();
        t_.savePng("ecr_split_amount");
        t_.posctl("key esc");
        EXPECT_EQ(kFailed, pay.get().reply());
    }
    ASSERT_TRUE(t_.waitIdle(60000));
    EXPECT_EQ(2u, recordOf(t_.switchRecord(), "purchase").size());
    // A client that cannot connect.
    EXPECT_EQ("2\n", proctest::run(proctest::kEmu + proctest::kBuild + "/tools/ecrclient/ecrclient --port 1 pay 1 >/dev/null 2>&1; echo $?"));
}

TEST_F(EcrProcess, RetryDueDuringAPaymentRunsAfterIt) {
    // The link tries the reversal twice; both go unanswered.
    begin("purchase 1 noanswer\nreversal 1 noanswer\nreversal 2 noanswer\n");
    {
        auto pay = ecr("pay 9000");
        payByCard();
        EXPECT_EQ(kFailed, pay.get().reply());
    }
    // The reversal sent at once got no answer either: it waits.
    const std::size_t tries = recordOf(t_.switchRecord(), "reversal").size();
    ASSERT_EQ(2u, tries) << t_.switchRecord();
    ASSERT_EQ(1, rows("reversal_db"));
    // A payment that lasts past the timer's minute and its back-off.
    auto pay = ecr("pay 9000");
    expectScreen("Purchase Amount");
    t_.posctl("key enter");
    expectScreen("Please sweep card");
    while (pay.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        ASSERT_EQ(tries, recordOf(t_.switchRecord(), "reversal").size()) << "retry during the payment";
    EXPECT_EQ(kFailed, pay.get().reply());
    // After it, the retry.
    for (int i = 0; i < 400 && recordOf(t_.switchRecord(), "reversal").size() <= tries; ++i)
        proctest::sleepReal(50);
    const auto reversals = recordOf(t_.switchRecord(), "reversal");
    ASSERT_EQ(tries + 1, reversals.size()) << t_.switchRecord();
    EXPECT_EQ("approve", reversals.back().at("outcome"));
    ASSERT_TRUE(t_.waitIdle(60000));
    EXPECT_EQ(0, rows("reversal_db"));
}

TEST_F(EcrProcess, HundredBadConnectionsThenAPayment) {
    begin("");
    ASSERT_TRUE(t_.waitIdle());
    // Let start-up's own descriptors settle (the first retry pass).
    proctest::sleepReal(500);
    const std::vector<std::string> before = descriptors();
    const auto start = std::chrono::steady_clock::now();
    int silent = 0, halfClosed = 0, reset = 0, split = 0, malformed = 0, unknown = 0;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectRaw();
        switch (i % 6) {
        case 0: {
            // Silent: the server drops it after its read time; meanwhile
            // the terminal is free (a swipe at the idle screen is served).
            ++silent;
            if (i == 0) {
                t_.posctl("swipe " + kTrack2);
                expectScreen("Balance Inquiry");
                t_.savePng("ecr_swipe_during_silent_client");
                t_.posctl("key esc");
                ASSERT_TRUE(t_.waitIdle(60000));
            } else if (i == 6) {
                t_.posctl("key menu");
                expectScreen("Main menu");
                t_.savePng("ecr_menu_during_silent_client");
                t_.posctl("key esc");
                ASSERT_TRUE(t_.waitIdle(60000));
            }
            char b[64];
            EXPECT_EQ(0, ::recv(fd, b, sizeof b, 0));
            break;
        }
        case 1:
            ++halfClosed;
            ::send(fd, "RQ013AM00", 9, 0);
            ::shutdown(fd, SHUT_WR);
            break;
        case 2: {
            ++reset;
            ::send(fd, "RQ013AM008", 10, 0);
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
        }
        case 3:
            ++split;
            ::send(fd, "RQ01", 4, 0);
            proctest::sleepReal(20);
            ::send(fd, "3AM0081x345678", 14, 0);
            break;
        case 4:
            ++malformed;
            ::send(fd, "RQ0!8AM003900", 13, 0);
            break;
        default:
            ++unknown;
            ::send(fd, "ZZ013AM00812345678", 18, 0);
            break;
        }
        // Whatever came back; the server closes every connection.
        std::string got;
        char b[256];
        for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;)
            got.append(b, static_cast<std::size_t>(n));
        if (i % 6 == 4) {
            EXPECT_EQ(std::string("RQ0!8AM003900") + kFailed, got);
        }
        if (i % 6 == 5) {
            EXPECT_EQ(std::string("ZZ013AM00812345678RS003100"), got);
        }
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    proctest::sleepReal(200);
    const std::vector<std::string> after = descriptors();
    EXPECT_LE(after.size(), before.size()) << joined(before) << "\n" << joined(after);
    EXPECT_TRUE(recordOf(t_.switchRecord(), "purchase").empty());
    auto pay = ecr("pay 150000");
    payByCard();
    refuseMerchantCopy();
    const Client c = pay.get();
    EXPECT_EQ("RS00200", c.reply().substr(4, 7)) << c.out;
    ASSERT_EQ(1u, recordOf(t_.switchRecord(), "purchase").size());
    ASSERT_TRUE(t_.waitIdle(60000));
    std::printf("ECR reliability: 100 connections (%d silent, %d half-closed, %d reset, %d split, %d malformed, "
                "%d unknown kind) in %.1f s real; descriptors %d before, %d after\n",
                silent, halfClosed, reset, split, malformed, unknown, seconds, static_cast<int>(before.size()),
                static_cast<int>(after.size()));
    EXPECT_TRUE(t_.running());
}

TEST_F(EcrProcess, ReceiptNeverPrintedIsRecoveredOnceAfterARestart) {
    begin("");
    auto pay = ecr("pay 150000");
    payByCard();
    refuseMerchantCopy();
    ASSERT_EQ("RS00200", pay.get().reply().substr(4, 7));
    ASSERT_TRUE(t_.waitIdle(60000));
    proctest::sleepReal(500);
    // The terminal went off between the approval and the receipt.
    t_.stopTerminal();
    t_.sql("UPDATE print SET ISSHOWN = 0;");
    t_.start();
    expectScreen("Merchant Print?");
    t_.savePng("ecr_recovery_prompt");
    t_.posctl("key enter");
    ASSERT_TRUE(t_.waitIdle(60000));
    proctest::sleepReal(300);
    const std::vector<int> recovered = printouts();
    ASSERT_EQ(2u, recovered.size());
    for (int n : recovered)
        EXPECT_NE(std::string::npos, t_.posctl("printer text " + std::to_string(n)).find("150,000"));
    keepPrintout(recovered[0], "ecr_recovered_receipt");
    keepPrintout(recovered[1], "ecr_recovered_merchant_copy");
    proctest::sleepReal(500);
    EXPECT_EQ("1", t_.sql("SELECT ISSHOWN FROM print;").substr(0, 1));
    // Once: the next start prints nothing.
    t_.stopTerminal();
    t_.start();
    ASSERT_TRUE(t_.waitIdle(60000));
    proctest::sleepReal(3500);
    EXPECT_TRUE(printouts().empty());
}

} // namespace
