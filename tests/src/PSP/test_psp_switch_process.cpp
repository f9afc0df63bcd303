// Registration, daily logon, a purchase and a balance inquiry exchanged with
// the switch simulator running as its own process on loopback, over a plain
// TCP exchange written here. Checked from both ends: the simulator's record
// says it verified each request's MAC and recovered the PIN, and the terminal
// took over each reply (working keys, merchant id, approval, balance).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "iso8583_messages.h"
#include "psp_support.h"
#include "reversal.h"
#include "target_program.h"

namespace {

// Runs the simulator for the lifetime of the object: the constructor forks it and waits for its
// port file, the destructor ends it. A port of 0 means that it did not come up in time, so a test
// checks port() before it sends.
class SwitchProcess {
  public:
    explicit SwitchProcess(const std::string &outcomes = "# every request approved\n") {
        const std::string dir = ::testing::TempDir();
        portFile_ = dir + "/psp_switch.port";
        record_ = dir + "/psp_switch.record";
        const std::string script = dir + "/psp_switch.script";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on the disk before the child starts.
        std::ofstream(script) << outcomes;
        // A port file left by an earlier run would end the wait below at once with a port nobody
        // listens on.
        unlink(portFile_.c_str());
        unlink(record_.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            const std::string bin = std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim";
            testsupport::exec_target({bin, "--port-file", portFile_, "--record", record_, "--script", script,
                                      "--max-seconds", "30", "--master-key", psptest::masterKeyHex(),
                                      "--pin-key", psptest::pinKeyHex(), "--mac-key", psptest::macKeyHex(),
                                      "--data-key", psptest::dataKeyHex(), "--tid", psptest::kTid, "--mid",
                                      psptest::kMid, "--expect-pin", "1234"});
            // Reached only if the program could not be started. _exit keeps the forked copy of the
            // test from running exit handlers or flushing buffers it shares with the parent.
            _exit(127);
        }
        // Up to 1000 tries 10 ms apart, about ten seconds; a file that is absent or still empty
        // leaves port_ at 0.
        for (int i = 0; i < 1000 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            in >> port_;
            if (port_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SwitchProcess() {
        kill(pid_, SIGTERM);
        // Collects the child, so that neither a zombie nor a running simulator is left for the
        // next test.
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    std::string record() const { return psptest::fileText(record_); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string portFile_, record_;
};

// TCP may deliver a frame in pieces, so it reads on until n bytes are there. False means the peer
// closed, an error or a timeout, and part of the data may already be in the buffer.
bool readFull(int fd, uint8_t *to, size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, to, n, 0);
        if (r <= 0)
            return false;
        to += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Sends the built frame and reads the reply frame into the same buffer, as
// the link does: length bytes, routing header, message at offset 7.
bool exchange(int port, ISO8583Packet *p) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A switch that never answers fails the test after ten seconds without data instead of hanging
    // it.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // From here on ok guards each step, so a failure skips the remaining I/O but still reaches
    // close().
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    // p->length counts the message alone; the 7 bytes before it are 2 of length and 5 of routing
    // header.
    const size_t out = p->length + 7;
    ok = ok && send(fd, p->frame, out, MSG_NOSIGNAL) == static_cast<ssize_t>(out);
    // The request has been sent by now; clearing it keeps its bytes from passing for part of a
    // short reply.
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    ok = ok && readFull(fd, p->frame, 2);
    // The high byte comes first and the count includes the routing header: 0x01 0x2C is 300, which
    // leaves a message of 295 bytes.
    const size_t in = ok ? (static_cast<size_t>(p->frame[0]) << 8 | p->frame[1]) : 0;
    // More than 5 keeps the subtraction below from wrapping, and the upper bound keeps the read
    // inside the frame behind its two length bytes.
    ok = ok && in > 5 && in <= ISO8583_FRAME_SIZE - 2 && readFull(fd, p->frame + 2, in);
    close(fd);
    p->length = ok ? static_cast<uint32_t>(in - 5) : 0;
    return ok;
}

// Gives the first line of that kind, or an empty string, in which every later find() fails. The
// space after the kind keeps it from matching a longer kind that begins the same way.
std::string recordLine(const std::string &record, const std::string &kind) {
    std::istringstream in(record);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("kind=" + kind + " ", 0) == 0)
            return line;
    return std::string();
}

class SwitchExchange : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { clsMultiMessageDisplay::initilizeMessageForDisplay(); }
    void SetUp() override {
        psptest::freshDatabase();
        psptest::loadMasterKeys(); // a terminal not registered yet
        psptest::settingsFile(psptest::kSettings);
        psptest::setIdentity("11");
        sim::clear_keys();
        p = iso8583_new_packet();
        ASSERT_NE(nullptr, p);
    }
    void TearDown() override { iso8583_free_packet(p); }

    // The type and the card track are set after the reset, since one record serves all the
    // requests of a test.
    void start(uint8_t type) {
        iso8583_reset(p);
        p->message_type = type;
        std::snprintf(p->tr2, sizeof p->tr2, "6037991234567893=2512123");
    }
    // The keys have to be queued before the request is built. The digits are those given to the
    // simulator as --expect-pin, which its record confirms with pin=ok.
    void enterPin() {
        sim::script_digits("1234");
        sim::script_key(13);
    }
    // The reply replaces the request in p->frame. A failed ASSERT here leaves only this helper,
    // and the test goes on with its next line.
    void send(int port) {
        ASSERT_EQ(0, iso8583_make(p));
        ASSERT_TRUE(exchange(port, p));
        ASSERT_EQ(0, iso8583_parse(p));
    }

    ISO8583Packet *p = nullptr;
};

// The order matters: registration brings the working keys that the MACs and PIN blocks of the
// later requests depend on.
TEST_F(SwitchExchange, RegistrationLogonPurchaseAndBalance) {
    SwitchProcess sw;
    ASSERT_NE(0, sw.port());

    start(EMessageType_Login);
    send(sw.port());
    EXPECT_EQ(0, p->response_code);
    EXPECT_EQ(EMessageType_Login, p->message_type);
    EXPECT_STREQ(psptest::kTid, p->additional1);
    // The working keys the switch issued are in the PIN pad, the data key
    // behind the stored-data key.
    const psptest::Bytes zeros(8, 0);
    // A key is compared by its check value: eight zero bytes enciphered under it, of which the
    // first three bytes are kept as six hexadecimal characters.
    const psptest::Bytes pinCheck =
        switchsim::tdes_ecb(switchsim::unhex(psptest::pinKeyHex()), zeros, true);
    EXPECT_EQ(psptest::upper(switchsim::hex(pinCheck.data(), 3)),
              sim::ped_key_check_value(PED_KEY_PIN, 2));
    uint8_t dataKey[16];
    ASSERT_EQ(16, iso8583_read_pan_key(dataKey));
    EXPECT_EQ(psptest::dataKeyHex(), psptest::upper(switchsim::hex(dataKey, 16)));

    start(EMessageType_DailyLogon);
    send(sw.port());
    EXPECT_EQ(0, p->response_code);
    EXPECT_EQ(EMessageType_DailyLogon, p->message_type);
    EXPECT_STREQ(psptest::kMid, p->additional3);

    start(EMessageType_ReversalSale);
    std::snprintf(p->amount, sizeof p->amount, "25000");
    // The -1 is expected, and nothing is sent for this type. The step leaves a stored reversal,
    // whose trace number the sale then carries.
    ASSERT_EQ(-1, iso8583_make(p));
    const std::string stan = Reversal().stan;
    // Only the type is changed; calling start() again would reset the record that holds the
    // amount.
    p->message_type = EMessageType_Sale;
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    enterPin();
    send(sw.port());
    EXPECT_EQ(0, p->response_code);
    EXPECT_EQ(EMessageType_Sale, p->message_type);
    EXPECT_EQ(stan, p->stan);
    EXPECT_EQ(12u, strnlen(p->refNumber, sizeof p->refNumber));
    EXPECT_STREQ("123456", p->authResp);

    start(EMessageType_BalanceInquiry);
    enterPin();
    send(sw.port());
    EXPECT_EQ(0, p->response_code);
    EXPECT_EQ(EMessageType_BalanceInquiry, p->message_type);
    EXPECT_STREQ("1234500", p->additional1);

    const std::string record = sw.record();
    // The terminal holds no MAC key before its registration, hence mac=zero here and mac=ok in the
    // requests after it.
    const std::string registration = recordLine(record, "registration");
    EXPECT_NE(std::string::npos, registration.find(" mac=zero ")) << record;
    EXPECT_NE(std::string::npos, recordLine(record, "logon").find(" mac=ok ")) << record;
    const std::string purchase = recordLine(record, "purchase");
    EXPECT_NE(std::string::npos, purchase.find(" mac=ok pin=ok ")) << record;
    // The switch sees padded values: the amount 25000 as twelve digits and the identity "11" as
    // 011.
    EXPECT_NE(std::string::npos,
              purchase.find(" stan=" + stan + " amount=000000025000 nii=011 tid=12345678 "))
        << record;
    EXPECT_NE(std::string::npos, recordLine(record, "balance").find(" mac=ok pin=ok ")) << record;
}

// The script spoils the first registration and the first purchase only. The second registration
// succeeds, so the purchase goes out with valid keys and fails on its reply alone.
TEST_F(SwitchExchange, ShortKeysAndABadReplyMacChangeNothing) {
    SwitchProcess sw("registration 1 short62\npurchase 1 badmac\n");
    ASSERT_NE(0, sw.port());

    start(EMessageType_Login);
    // The steps of send() are written out because the parse has to fail here.
    ASSERT_EQ(0, iso8583_make(p));
    ASSERT_TRUE(exchange(sw.port(), p));
    EXPECT_EQ(EEr_InvalidFormat, iso8583_parse(p));
    EXPECT_EQ(100, p->response_code);
    // SetUp loads no working keys, so empty check values show that the short keys were not stored,
    // not even in part.
    EXPECT_EQ("", sim::ped_key_check_value(PED_KEY_PIN, 2));
    EXPECT_EQ("", sim::ped_key_check_value(PED_KEY_MAC, 2));
    EXPECT_EQ("", psptest::iniText("pan"));

    start(EMessageType_Login);
    send(sw.port());
    EXPECT_NE("", sim::ped_key_check_value(PED_KEY_MAC, 2));

    start(EMessageType_ReversalSale);
    std::snprintf(p->amount, sizeof p->amount, "25000");
    ASSERT_EQ(-1, iso8583_make(p));
    p->message_type = EMessageType_Sale;
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    enterPin();
    ASSERT_EQ(0, iso8583_make(p));
    ASSERT_TRUE(exchange(sw.port(), p));
    EXPECT_EQ(EEr_ISO8583_MacNotVerified, iso8583_parse(p));
    EXPECT_EQ(100, p->response_code);
    EXPECT_STREQ("", p->refNumber);
    // The reversal remains: a reply whose MAC fails does not settle the sale, although the switch
    // did receive it.
    EXPECT_EQ(1u, Reversal::count());

    const std::string purchase = recordLine(sw.record(), "purchase");
    // The request itself was in order at the switch; only the MAC of the reply was bad.
    EXPECT_NE(std::string::npos, purchase.find(" mac=ok pin=ok ")) << purchase;
    EXPECT_NE(std::string::npos, purchase.find(" outcome=badmac")) << purchase;
}

} // namespace
