// The loopback TMS: its script words, each answer as the terminal sees it on
// the wire, a request it does not understand, and a bounded run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tmssim.h"

namespace {

using tmssim::Answer;

// One exchange: sends `request`, reads until the TMS closes or 300 ms of
// silence.
std::string exchange(int port, const std::string &request) {
    // The result is whatever arrived. A refused connection, a close without data and plain silence
    // all return an empty string, so a caller cannot tell them apart here.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit applies to each recv, not to the whole exchange. A timeout returns -1 and a close
    // returns 0, and both end the loop below.
    timeval tv{0, 300000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;)
            got.append(buf, static_cast<size_t>(n));
    }
    close(s);
    return got;
}

TEST(TmsSim, ScriptWords) {
    std::vector<Answer> script;
    std::string why;
    ASSERT_TRUE(tmssim::parseScript("none,package,silent,cut,digest", &script, &why));
    EXPECT_EQ(script, (std::vector<Answer>{Answer::none, Answer::package, Answer::silent, Answer::cut,
                                           Answer::digest}));
    // Words must match in full, so "packages" is not taken for "package", and a trailing or
    // doubled comma leaves an empty word that is refused too.
    for (const char *bad : {"", "none,", "packages", "none,,cut"})
        EXPECT_FALSE(tmssim::parseScript(bad, &script, &why)) << bad;
}

TEST(TmsSim, EachConnectionTakesTheNextAnswerAndTheLastRepeats) {
    tmssim::Options opt;
    opt.script = {Answer::package, Answer::none, Answer::cut, Answer::digest, Answer::silent};
    opt.packageName = "p.bin";
    opt.packageBody = "0123456789";
    tmssim::Server server(opt);
    std::string why;
    // Port 0 lets the system choose a free one. Listening before the thread starts means a client
    // that connects before run() accepts is queued, not refused.
    ASSERT_TRUE(server.listen(0, &why)) << why;
    int served = 0;
    // served is written by this thread and read only after join(), so it needs no lock.
    std::thread run([&] { served = server.run(7, std::chrono::seconds(20)); });
    const std::string digest = tmssim::sha256Hex("0123456789");
    std::string wrong = digest;
    // Changes a single digit to one that surely differs, which is what the digest answer is
    // expected to send.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_EQ("PKG p.bin 10 " + digest + "\n0123456789", exchange(server.port(), "TMS1 1A2B3C4D\n"));
    EXPECT_EQ("NONE\n", exchange(server.port(), "TMS1 1A2B3C4D\n"));
    // The header still promises 10 bytes but only the first 5 follow.
    EXPECT_EQ("PKG p.bin 10 " + digest + "\n01234", exchange(server.port(), "TMS1 1A2B3C4D\n"));
    EXPECT_EQ("PKG p.bin 10 " + wrong + "\n0123456789", exchange(server.port(), "TMS1 1A2B3C4D\n"));
    EXPECT_EQ("", exchange(server.port(), "TMS1 1A2B3C4D\n"));
    EXPECT_EQ("", exchange(server.port(), "TMS1 1A2B3C4D\n")) << "the last answer repeats";
    EXPECT_EQ("", exchange(server.port(), "HELLO\n"));
    run.join();
    // Seven connections against five scripted answers: the sixth repeats the last one, and the
    // refused HELLO counts as served as well.
    EXPECT_EQ(7, served);
    const std::vector<std::string> rec = server.record();
    ASSERT_EQ(7u, rec.size());
    EXPECT_EQ("request tid=1A2B3C4D answer=package", rec[0]);
    EXPECT_EQ("request tid=1A2B3C4D answer=silent", rec[5]);
    EXPECT_EQ("request refused", rec[6]);
}

TEST(TmsSim, RunEndsOnItsTimeWithNobodyConnecting) {
    tmssim::Server server(tmssim::Options{});
    std::string why;
    ASSERT_TRUE(server.listen(0, &why)) << why;
    const auto start = std::chrono::steady_clock::now();
    // The connection limit of 5 is out of reach with no client, so only the 200 ms can end the
    // run. The 5-second bound below leaves room for a slow machine.
    EXPECT_EQ(0, server.run(5, std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
