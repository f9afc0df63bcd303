// An offline purse purchase end to end: the peer runs the purse on its own
// simulated terminal, the card is placed through its control socket, the
// purchase is debited, stored and answered, and a settlement later uploads
// it to the switch simulator process, which records what it read.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardfix.h"
#include "target_program.h"

namespace {

// Starts the switch simulator and then the purse peer as child processes in a fresh folder, and
// takes one purchase from card to settlement. The switch picks its port and writes it to a file,
// which SetUp() reads before it can start the peer. Commands go to the peer as lines through a
// pipe on its standard input. Its answers are found by polling the file that receives its output,
// so a step waits for its text before the results are examined. The card file and the switch's
// record then show the effect on both sides.
const std::string kBin = PAYTERM_BINARY_ROOT;
// Given to both processes: the "mac=ok" expected in the switch's record depends on their holding
// the same key.
const char *const kMacKey = "0123456789ABCDEFFEDCBA9876543210";
const char *const kDataKey = "112233445566778899AABBCCDDEEFF10";

std::string slurp(const std::string &file) {
    // A file that does not exist yet reads as empty, which lets waitFor() begin polling before a
    // child has created it.
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (real time) until the file holds `text` `count` times.
bool waitFor(const std::string &file, const std::string &text, int count = 1, int ms = 30000) {
    // The limit adds up the pauses alone: 30000 ms is 1500 rounds of 20 ms, and the time spent
    // reading comes on top.
    for (int waited = 0; waited < ms; waited += 20) {
        const std::string s = slurp(file);
        int n = 0;
        // The whole file is counted afresh each round, so text printed before the call counts too.
        // To wait for a second answer, ask for a count of 2.
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
            ++n;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// Only the parent returns from here. The child either becomes the program or leaves through
// _exit(), which neither runs the test program's exit handlers nor flushes its copied output
// buffers.
pid_t start(const std::vector<std::string> &args, const std::string &dir, int stdinFd,
            const std::string &outFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Relative names in args, such as "rec.txt" and "ep.port", are resolved in this folder.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("PAYTERM_SIM_DIR", (dir + "/sim").c_str(), 1);
        // A negative descriptor leaves the child with the test's own standard input.
        if (stdinFd >= 0)
            dup2(stdinFd, 0);
        FILE *out = std::fopen(outFile.c_str(), "w");
        if (out != nullptr) {
            // Both streams share one file, so waitFor() finds an error message whichever stream
            // carries it.
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        testsupport::exec_target(args);
        _exit(127);
    }
    return pid;
}

// Holds one switch and one peer for a test. SetUp() builds the folder and starts both, and
// TearDown() stops both even when SetUp() gave up half way.
class PeerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        dir = std::string(cwd) + "/peer";
        // Leftovers have to go: mkdir() fails on an existing folder, an old "ep.port" would give a
        // dead port, and an old "ready" in peer.out would end the wait too soon.
        std::system(("rm -rf '" + dir + "'").c_str());
        ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
        ASSERT_EQ(0, mkdir((dir + "/sim").c_str(), 0700));
        copyFile(kBin + "/transactions.init.db", dir + "/transactions.init.db");
        copyFile(kBin + "/pos5927.init.ini", dir + "/pos5927.init.ini");
        for (const char *logo : {"zelmar2.jpg", "zuzav2.ovi"})
            copyFile(kBin + "/" + logo, dir + "/" + logo);
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(dir + "/sim/sam.card", cardfix::PurseSam{}, error));
        ASSERT_TRUE(cardfix::write_card_file(dir + "/sim/licence.card", cardfix::LicenceSam{}, error));
        ASSERT_TRUE(cardfix::write_card_file(dir + "/sim/charge.card", cardfix::ChargeCard{}, error));
        sim::PurseCard card;
        // The starting balance from which the test's 198500 is reckoned.
        card.charges = 200000;
        ASSERT_TRUE(cardfix::write_purse_card(dir + "/sim/card.txt", card, error)) << error;

        sw = start({kBin + "/tools/switchsim/switchsim", "--port", "0", "--record", "rec.txt",
                    "--max-seconds", "60", "--epurse-port", "0", "--epurse-port-file", "ep.port",
                    "--epurse-mac-key", kMacKey},
                   dir, -1, dir + "/sw.out");
        int port = 0;
        // Up to 1000 tries 10 ms apart, about 10 s. While the file is missing or empty, port stays
        // 0 and the loop goes on.
        for (int i = 0; i < 1000 && port == 0; ++i) {
            std::ifstream in(dir + "/ep.port");
            in >> port;
            if (port == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(port, 0);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        peer = start({kBin + "/tools/pursepeer/pursepeer", "--epurse-port", std::to_string(port),
                      "--mac-key", kMacKey, "--stored-data-key", kDataKey, "--slot", "sam1",
                      "sam.card", "--slot", "sam2", "licence.card", "--slot", "user", "charge.card"},
                     dir, fds[0], dir + "/peer.out");
        // The peer has its own copy as descriptor 0, so this process keeps just the writing end.
        close(fds[0]);
        input = fds[1];
        ASSERT_TRUE(waitFor(dir + "/peer.out", "ready")) << slurp(dir + "/peer.out");
    }
    void TearDown() override {
        if (input >= 0)
            close(input);
        // The ids are -1 until a process is started, which skips any that never ran. Each one is
        // waited for, so none is left behind as a zombie.
        for (pid_t p : {peer, sw}) {
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
        }
    }
    void send(const std::string &line) {
        const std::string l = line + "\n";
        // A failed ASSERT returns from send() alone; the test itself goes on to its next step.
        ASSERT_EQ(static_cast<ssize_t>(l.size()), write(input, l.data(), l.size()));
    }
    int posctl(const std::string &command) {
        std::string posctl;
        // Each word of the program's path is quoted, while the command is not, so the shell splits
        // "nfc-place card.txt" into two arguments. The result is the raw status of system(), and 0
        // means that both cd and posctl succeeded.
        for (const std::string &w : testsupport::target_command({kBin + "/tools/posctl/posctl"}))
            posctl += (posctl.empty() ? "'" : " '") + w + "'";
        return std::system(("cd '" + dir + "' && PAYTERM_SIM_DIR='" + dir + "/sim' " + posctl + " " + command +
                            " > /dev/null")
                               .c_str());
    }
    std::string line(const std::string &head) {
        std::istringstream in(slurp(dir + "/peer.out"));
        std::string last;
        // The last match wins: after the settlement, line("result") gives the settlement's result
        // and not the purchase's. With no match the string is empty.
        for (std::string l; std::getline(in, l);)
            if (l.rfind(head, 0) == 0)
                last = l;
        return last;
    }

    std::string dir;
    pid_t sw = -1, peer = -1;
    int input = -1;
};

TEST_F(PeerRun, AKioskPurchaseIsDebitedAnsweredAndSettled) {
    ASSERT_EQ(0, posctl("nfc-place card.txt"));
    send("purchase 1500 2271560481");
    ASSERT_TRUE(waitFor(dir + "/peer.out", "reply ")) << slurp(dir + "/peer.out");
    EXPECT_EQ("result 0", line("result"));
    const std::string reply = line("reply ");
    EXPECT_NE(std::string::npos, reply.find("RS00200TR0010")) << reply;
    EXPECT_NE(std::string::npos, reply.find("AM0041500")) << reply;
    // The trailer has to be the very end of the line, with nothing printed after it.
    EXPECT_EQ("PD0011", reply.substr(reply.size() - 6));
    sim::PurseCard after;
    std::string error;
    ASSERT_TRUE(cardfix::read_purse_card(dir + "/sim/card.txt", after, error)) << error;
    // 200000 on the card less the purchase of 1500.
    EXPECT_EQ(198500u, after.balance());
    // The receipt came out of the peer's printer.
    EXPECT_EQ(0, access((dir + "/sim/printer/0001.png").c_str(), R_OK));

    send("settle");
    // The purchase has already printed one result line, so the second marks the end of the
    // settlement. The leading newline counts matches at the start of a line.
    ASSERT_TRUE(waitFor(dir + "/peer.out", "\nresult ", 2)) << slurp(dir + "/peer.out");
    EXPECT_EQ("result 0", line("result"));
    const std::string record = slurp(dir + "/rec.txt");
    EXPECT_NE(std::string::npos, record.find("kind=epurse-settlement pc=920000")) << record;
    // The single purchase above is the whole batch: one item, 1500 in total.
    EXPECT_NE(std::string::npos, record.find("count=1 sum=1500")) << record;
    EXPECT_NE(std::string::npos, record.find("stans=000000 mac=ok elements=ok")) << record;

    send("refund 1500");
    ASSERT_TRUE(waitFor(dir + "/peer.out", "error unknown command")) << "a word it does not know";
    send("quit");
}

} // namespace
