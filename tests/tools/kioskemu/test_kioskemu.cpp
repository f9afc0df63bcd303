// The kiosk emulator as a tester runs it, with a pseudo-terminal of the test
// playing the terminal: the request it writes (whole, or in chunks with
// --split), and its verdict on the reply: 0 and the items a line for a sound
// one, 3 naming the check a malformed one fails, 1 for none (0 with
// --expect-none), 2 for a wrong call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "kioskframe.h"
#include "target_program.h"

namespace {

const std::string kSeed = "Q7w";
const std::string kKioskemu = std::string(PAYTERM_BINARY_ROOT) + "/tools/kioskemu/kioskemu";

std::string shell(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A reply frame as the terminal builds it, with parts of it spoilt.
struct ReplyForm {
    std::string addresses = "KP";
    std::string command = "On";
    std::string data;
    std::string seed = kSeed;
    int lengthDelta = 0;
};

std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

std::string replyFrame(const ReplyForm &f) {
    const std::string covered = f.addresses + f.command + hex2(static_cast<unsigned>(f.data.size()) + f.lengthDelta) +
                                f.data;
    return ":" + covered + "3C" + hex2(kioskemu::frameCrc(covered, f.seed)) + "\r\n";
}

class Kioskemu : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(0, grantpt(master));
        ASSERT_EQ(0, unlockpt(master));
        slave = ptsname(master);
        // The terminal's end is raw, as the simulator keeps it.
        termios t{};
        ASSERT_EQ(0, tcgetattr(master, &t));
        cfmakeraw(&t);
        ASSERT_EQ(0, tcsetattr(master, TCSANOW, &t));
        // Held open, as the simulator holds its line, so a kiosk may come
        // and go.
        held = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(held, 0);
    }
    void TearDown() override {
        close(held);
        close(master);
    }
    // The emulator with these arguments, on a thread of its own: its output
    // and exit status.
    std::future<std::pair<std::string, int>> start(const std::string &args) {
        std::string command;
        for (const std::string &w : testsupport::target_command({kKioskemu}))
            command += w + " ";
        command += "--port " + slave + " --seed " + kSeed + " " + args + " 2>&1; echo exit=$?";
        return std::async(std::launch::async, [command] {
            const std::string out = shell(command);
            const std::size_t at = out.rfind("exit=");
            return std::make_pair(out, at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5));
        });
    }
    // What arrives on the terminal's end up to a line feed, and in how many
    // reads.
    std::string request(int *reads = nullptr) {
        std::string got;
        int n = 0;
        while (got.empty() || got.back() != '\n') {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            char buf[512];
            const ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(r));
            ++n;
        }
        if (reads != nullptr)
            *reads = n;
        return got;
    }
    void answer(const std::string &frame) { ASSERT_EQ(static_cast<ssize_t>(frame.size()), write(master, frame.data(), frame.size())); }

    int master = -1, held = -1;
    std::string slave;
};

TEST_F(Kioskemu, ASoundPaymentReplyIsPrintedAnItemALine) {
    auto run = start("--timeout 10000 on 150000");
    kioskemu::Request expected;
    expected.command = "On";
    expected.data = kioskemu::item("AM", "150000");
    const std::string sent = request();
    ASSERT_EQ(sent.size(), kioskemu::buildRequest(expected, kSeed).size()) << sent;
    EXPECT_EQ(":PKOn011AM006150000", sent.substr(0, 19));
    ReplyForm f;
    f.data = "032RS0010TR006000003AM0041500PD0011";
    answer(replyFrame(f));
    const auto [out, status] = run.get();
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("reply On\nRS 0\nTR 000003\nAM 1500\nPD 1\n")) << out;
}

TEST_F(Kioskemu, EachMalformedReplyIsNamed) {
    const std::string body = "013RS00203PD0011";
    ReplyForm sound;
    sound.data = body;
    const struct {
        const char *name;
        std::string frame;
        const char *check;
    } kCases[] = {
        {"addresses", [&] { ReplyForm f = sound; f.addresses = "PK"; return replyFrame(f); }(), "addresses KP"},
        {"letters", [&] { ReplyForm f = sound; f.command = "Of"; return replyFrame(f); }(), "command letters On"},
        {"length", [&] { ReplyForm f = sound; f.lengthDelta = 1; return replyFrame(f); }(), "length of the frame"},
        {"seed", [&] { ReplyForm f = sound; f.seed = "Q7x"; return replyFrame(f); }(), "CRC"},
        {"prefix", [&] { ReplyForm f = sound; f.data = "014RS00203PD0011"; return replyFrame(f); }(), "length prefix"},
        {"trailer", [&] { ReplyForm f = sound; f.data = "013RS00203PD0010"; return replyFrame(f); }(), "trailer PD0011"},
        {"item", [&] { ReplyForm f = sound; f.data = "010RS009031PD"; return replyFrame(f); }(), "item RS past the end"},
        {"line end", replyFrame(sound).substr(0, replyFrame(sound).size() - 2) + "X\n", "CR LF"},
    };
    for (const auto &c : kCases) {
        auto run = start("--timeout 10000 on 1500");
        ASSERT_FALSE(request().empty()) << c.name;
        answer(c.frame);
        const auto [out, status] = run.get();
        EXPECT_EQ(3, status) << c.name << ": " << out;
        EXPECT_NE(std::string::npos, out.find(std::string("malformed reply: ") + c.check)) << c.name << ": " << out;
    }
}

TEST_F(Kioskemu, NoReplySplitWritesAndWrongCalls) {
    auto run = start("--timeout 300 on 1500");
    ASSERT_FALSE(request().empty());
    auto [out, status] = run.get();
    EXPECT_EQ(1, status) << out;

    run = start("--expect-none --timeout 300 --split 4:40 frame Zz AM0041500");
    int reads = 0;
    const std::string sent = request(&reads);
    EXPECT_EQ(":PKZz009AM0041500", sent.substr(0, 17)) << sent;
    EXPECT_GE(reads, 3) << "written four bytes at a time, 40 ms apart";
    std::tie(out, status) = run.get();
    EXPECT_EQ(0, status) << out;

    run = start("--timeout 300 raw 'noise\\r\\n'");
    EXPECT_EQ("noise\r\n", request());
    run.get();

    for (const char *args : {"", "on", "of 1500", "frame On AM0041500 --len 12", "--split 4 on 1", "--seed ab on 1",
                             "--bogus on 1", "raw '\\q'"}) {
        std::tie(out, status) = start(args).get();
        EXPECT_EQ(2, status) << "'" << args << "': " << out;
    }
}

} // namespace
