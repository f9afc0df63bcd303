// The ECR server on a loopback port with payments standing in for the card
// flows: the echo and then the reply of each outcome (approved from the
// stored receipt or, without it, from the request; failed; unknown kind; no
// amount; malformed), a request in two writes as one payment, a silent
// client that never takes the pause and is dropped after its time, and the
// payment running only while the main loop stands at its pause. Real time
// under a time scale.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apptest.h"
#include "cardmodule.h"
#include "ecrgate.h"
#include "ecrpayment.h"
#include "ecrserver.h"
#include "errors.h"
#include "isohelper.h"
#include "magneticcard.h"
#include "printdatabase.h"
#include "purseconfig.h"
#include "sim/core.h"

namespace {

constexpr double kScale = 0.05;
const char kTrack2[] = "6037995837261904=14041011234567890";

std::atomic<int> g_payments{0};
std::atomic<int> g_result{0};
std::atomic<bool> g_storeRow{false};
std::atomic<bool> g_pausedDuringPayment{false};
// What the payments saw, and the request record, are used by the server's
// thread and the test's: one lock (the socket between them is no ordering
// a race detector sees).
std::mutex g_lock;
// Plain strings, unlike the atomics above, so the payments write them and the tests read them
// under g_lock.
std::string g_amount, g_toll;
EcrGate *g_gate = nullptr;
// True from the moment the loop has seen the gate busy until pausePoint() returns. A payment that
// finds it true knows the loop has reached its pause step, which busy() alone would not show.
std::atomic<bool> g_acknowledged{false};

// The request record as an approved sale leaves it.
void approvedRecord(const std::string &amount) {
    // The reset comes first so that nothing of an earlier payment stays in the shared record. The
    // values set here reappear in the expected replies: stan as TR006000123, refNumber as
    // RN012000000000077.
    iso8583_reset(packet);
    packet->message_type = EMessageType_Sale;
    packet->response_code = 0;
    std::snprintf(packet->stan, sizeof packet->stan, "%s", "000123");
    std::snprintf(packet->refNumber, sizeof packet->refNumber, "%s", "000000000077");
    std::snprintf(packet->amount, sizeof packet->amount, "%s", amount.c_str());
    std::snprintf(packet->tr2, sizeof packet->tr2, "%s", kTrack2);
    ISOHelper::iso8583_getCurrentTime(&packet->jalaliDateTime, &packet->greDateTime);
}

// The record is filled as approved whatever g_result says. A declined case therefore leaves
// approved-looking data behind, and the server must go by the returned result to answer with a
// failure.
int fakeValue(const std::string &amount) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Sampled at the start of the payment, while the server still holds the gate; after the
    // exchange the gate is free again and the state could no longer be seen.
    g_pausedDuringPayment = g_gate != nullptr && g_gate->busy() && g_acknowledged;
    g_amount = amount;
    ++g_payments;
    approvedRecord(amount);
    if (g_storeRow) {
        // The row is written before the payment returns, so it is already the newest receipt when
        // the server builds its reply.
        printdatabase store;
        store.addReceipt(packet);
    }
    return g_result;
}

int fakeToll(const EcrRequest &r) {
    std::lock_guard<std::mutex> hold(g_lock);
    // The four fields are joined with slashes so that one comparison checks them all and shows a
    // swapped pair, as in 1500/Karaj/12B34567/ETC.
    g_toll = r.amount + "/" + r.tollName + "/" + r.plateNo + "/" + r.systemName;
    ++g_payments;
    approvedRecord(r.amount);
    return g_result;
}

std::string amountSeen() {
    std::lock_guard<std::mutex> hold(g_lock);
    // The copy is made while the lock is held; a reference would be read after its release.
    return g_amount;
}

class EcrServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the threads start, so the server's time limits are shortened from its first
        // wait.
        sim::set_time_scale(kScale);
        apptest::englishScreen();
        apptest::cleanDevices();
        apptest::workingFiles();
        ASSERT_EQ(0, taskMagneticCard_init());
        PurseConfig row2(2);
        std::snprintf(row2.tid, sizeof row2.tid, "%s", "12345678");
        row2.update();
        g_payments = 0;
        g_result = 0;
        g_storeRow = false;
        g_gate = &gate_;
        ecr::testing::setPayments(fakeValue, fakeToll);
        // Port 0 lets the system pick a free port, which is handed back in port_ for
        // connectClient(), so test runs side by side do not collide.
        listen_ = ecr::openListener(0, &port_);
        ASSERT_GE(listen_, 0);
        server_ = std::thread([this] { ecr::serve(listen_, &gate_, &stop_); });
        // The main loop's pause step, pass after pass.
        loop_ = std::thread([this] {
            // The flag is raised before pausePoint(), because that call may block for the whole
            // payment and the payment reads the flag meanwhile.
            while (!stop_) {
                if (gate_.busy())
                    g_acknowledged = true;
                gate_.pausePoint();
                g_acknowledged = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        // The order matters: the stop flag is set first, the shutdown then wakes a server blocked
        // on the listener, and the descriptor is closed only after the joins, so its number cannot
        // be reused under a running thread.
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        server_.join();
        loop_.join();
        ::close(listen_);
        ecr::testing::setPayments(nullptr, nullptr);
        sim::set_time_scale(1);
    }

    int connectClient() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        return fd;
    }
    // Ends when the peer closes, on an error, or after 5 s without data. That limit is real time,
    // not scaled, and whatever arrived before it is returned, so a stuck server shows up as a
    // short text rather than a hang.
    static std::string readAll(int fd) {
        std::string out;
        char buf[512];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Sends the parts (a pause between them), reads until the server closes.
    std::string exchange(const std::vector<std::string> &parts, bool halfClose = false) {
        const int fd = connectClient();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The gap makes it likely that the server receives the parts in separate reads; sent
            // back to back, TCP could deliver them as one.
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            EXPECT_EQ(static_cast<ssize_t>(parts[i].size()), ::send(fd, parts[i].data(), parts[i].size(), 0));
        }
        // Ends only the sending direction: the server sees the end of the request but can still
        // send its reply.
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        const std::string got = readAll(fd);
        ::close(fd);
        return got;
    }
    std::string exchange(const std::string &request) { return exchange(std::vector<std::string>{request}); }

    static std::string withPrefix(const std::string &body) {
        char head[8];
        // Four decimal digits counting the body without the prefix itself: the 112 byte body of
        // the approved reply gets 0112.
        std::snprintf(head, sizeof head, "%04u", static_cast<unsigned>(body.size()));
        return head + body;
    }

    EcrGate gate_;
    std::atomic<bool> stop_{false};
    int listen_ = -1;
    int port_ = 0;
    std::thread server_, loop_;
};

// The length 013 covers the one item: 2 for AM, 3 for its length and 8 digits. It must stay above
// kOutcomes, which copies it while the file's constants are initialised in order.
const std::string kPurchase = "RQ013AM00812345678";

TEST_F(EcrServer, ApprovedPurchaseEchoesThenRepliesFromTheStoredReceipt) {
    g_storeRow = true;
    const std::string got = exchange(kPurchase);
    ASSERT_EQ(1, g_payments);
    EXPECT_TRUE(g_pausedDuringPayment);
    EXPECT_FALSE(gate_.busy());
    EXPECT_EQ("12345678", amountSeen());
    std::vector<printdatabase> rows;
    printdatabase store;
    // The receipt's date and time come from the clock during the payment, so the expected TI item
    // is built from the stored row.
    ASSERT_TRUE(store.getLastReceipt(1, rows, false, -1));
    // The card number keeps its first six and last four digits, with six dashes between, so PN
    // still has length 016.
    const std::string body = std::string("RS00200TR006000123RN012000000000077TM00812345678AM00812345678") +
                             "PN016603799------1904TI019" + rows[0].date + "-" + rows[0].time + "PD0011";
    EXPECT_EQ(kPurchase + withPrefix(body), got);
}

TEST_F(EcrServer, ApprovedWithoutItsReceiptRowRepliesFromTheRequest) {
    {
        // The newest row belongs to another payment.
        std::lock_guard<std::mutex> hold(g_lock);
        // Held because the request record is also written by payments on the server's thread. The
        // older stan 000099 and amount 5000 must not appear in the reply.
        approvedRecord("5000");
        std::snprintf(packet->stan, sizeof packet->stan, "%s", "000099");
        printdatabase store;
        ASSERT_TRUE(store.addReceipt(packet));
    }
    const std::string got = exchange(kPurchase);
    ASSERT_EQ(1, g_payments);
    const std::string reply = got.substr(kPurchase.size());
    EXPECT_EQ(std::stoul(reply.substr(0, 4)), reply.size() - 4);
    EXPECT_EQ(4u, reply.find("RS00200TR006000123RN012000000000077TM00812345678AM00812345678PN016603799------1904TI019"));
    EXPECT_EQ("PD0011", reply.substr(reply.size() - 6));
    // The prefix, then RS, TR, RN, TM, AM, PN, TI and PD with their headers: 4 + 112 = 116 bytes.
    // This fixes the length of the TI item, whose text is not known here.
    EXPECT_EQ(reply.size(), 4 + 7 + 11 + 17 + 13 + 13 + 21 + 24 + 6u);
}

struct Outcome {
    const char *name;
    std::string request;
    int payResult;
    const char *reply; // after the echo
    int payments;
};

const Outcome kOutcomes[] = {
    {"Declined", kPurchase, EEr_OperationFailed, ECR_REPLY_FAILED, 1},
    {"Cancelled", kPurchase, EEr_OperationCanceled, ECR_REPLY_FAILED, 1},
    {"NoCard", kPurchase, EEr_OperationTimedOut, ECR_REPLY_FAILED, 1},
    {"UnknownKind", "XY013AM00812345678", 0, ECR_REPLY_UNKNOWN_KIND, 0},
    {"NoAmount", "RQ000", 0, "", 0},
    {"AmountOfLengthZero", "RQ005AM000", 0, "", 0},
    {"AmountNotDigits", "RQ008AM0039x0", 0, ECR_REPLY_FAILED, 0},
    {"AmountTooLong", "RQ018AM0131234567890123", 0, ECR_REPLY_FAILED, 0},
    {"LengthNotDigits", "RQ0x8AM003900", 0, ECR_REPLY_FAILED, 0},
    {"ItemPastTheBytes", "RQ008AM009900", 0, ECR_REPLY_FAILED, 0},
};

class EcrOutcome : public EcrServer, public ::testing::WithParamInterface<Outcome> {};

TEST_P(EcrOutcome, Replies) {
    const Outcome &c = GetParam();
    // SetUp() has cleared the result, so it is set here, before the request goes out.
    g_result = c.payResult;
    // A malformed request may promise more than it sends: the client's
    // half-close ends it.
    const std::string got = exchange(std::vector<std::string>{c.request}, true);
    // An empty reply in the table means the echo alone, after which the server closes.
    EXPECT_EQ(c.request + c.reply, got);
    EXPECT_EQ(c.payments, g_payments);
    EXPECT_FALSE(gate_.busy());
}

INSTANTIATE_TEST_SUITE_P(Cases, EcrOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome> &i) { return std::string(i.param.name); });

TEST_F(EcrServer, TollPaymentCarriesItsNames) {
    // The length 040 is the sum of the four items: 9 + 10 + 13 + 8.
    const std::string request = "HW040AM0041500TN005KarajPN00812B34567SN003ETC";
    const std::string got = exchange(request);
    EXPECT_EQ(1, g_payments);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        EXPECT_EQ("1500/Karaj/12B34567/ETC", g_toll);
    }
    EXPECT_EQ(request, got.substr(0, request.size()));
    // The 4 skips the length prefix between the echo and the body.
    EXPECT_EQ("RS00200", got.substr(request.size() + 4, 7));
}

TEST_F(EcrServer, TwoWritesAreOnePayment) {
    // The header promises 5 + 13 = 18 bytes; the first write brings 8 and the second the other 10.
    const std::string got = exchange(std::vector<std::string>{"RQ013AM0", "0812345678"});
    EXPECT_EQ(1, g_payments);
    EXPECT_EQ("12345678", amountSeen());
    EXPECT_EQ(kPurchase, got.substr(0, kPurchase.size()));
    EXPECT_EQ("RS00200", got.substr(kPurchase.size() + 4, 7));
}

TEST_F(EcrServer, EchoStopsAtTheFirstZeroByte) {
    // The explicit size keeps the zero byte and the three letters after it; without it the string
    // would end at XX.
    const std::string request("XX\0abc", 6);
    EXPECT_EQ(std::string("XX") + ECR_REPLY_UNKNOWN_KIND, exchange(std::vector<std::string>{request}, true));
}

TEST_F(EcrServer, SilentClientNeverTakesThePauseAndIsDroppedAfterItsTime) {
    const int silent = connectClient();
    const auto start = std::chrono::steady_clock::now();
    // 100 ms real time is 2 s of terminal time at this scale.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gate_.busy());
    // The server closes the connection once the read time is over.
    EXPECT_EQ("", readAll(silent));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The tenth of slack allows for the clock being started after the connection was made.
    EXPECT_GE(waited, kEcrReadLimitMs / 1000.0 * kScale * 0.9);
    EXPECT_LT(waited, 3.0);
    ::close(silent);
    EXPECT_EQ(0, g_payments);
    EXPECT_EQ(kPurchase, exchange(kPurchase).substr(0, kPurchase.size()));
    EXPECT_EQ(1, g_payments);
}

TEST_F(EcrServer, ClientThatResetsCostsNothing) {
    const int fd = connectClient();
    ::send(fd, "RQ013AM0", 8, 0);
    // A linger time of zero makes the close send a reset instead of an orderly end, with the
    // request still incomplete.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    EXPECT_EQ(kPurchase, exchange(kPurchase).substr(0, kPurchase.size()));
    EXPECT_EQ(1, g_payments);
}

TEST_F(EcrServer, AcceptWithoutDescriptorsIsRetriedWithoutSpinning) {
    // Created before the descriptors run out, since the client could not get one afterwards.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // The process runs out of descriptors: the server's accept fails.
    rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    rlimit low = saved;
    // Only the soft limit is lowered, so it can be raised again later, and 512 keeps the filling
    // loop short.
    low.rlim_cur = 512;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        held.push_back(fd);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    // The kernel completes the connection from the listener's backlog, so this and the send
    // succeed although accept cannot.
    ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(static_cast<ssize_t>(kPurchase.size()), ::send(client, kPurchase.data(), kPurchase.size(), 0));
    rusage before, after;
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::getrusage(RUSAGE_SELF, &after);
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // User plus system time of the whole process, all threads included. A thread spinning through
    // the 400 ms would use about 0.4 s, twice the limit.
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
    EXPECT_LT(cpu, 0.2) << "the server spun on its failed accept";
    // Descriptors back: the waiting client is served.
    const std::string got = readAll(client);
    ::close(client);
    EXPECT_EQ(kPurchase, got.substr(0, kPurchase.size()));
    EXPECT_EQ(1, g_payments);
}

} // namespace
