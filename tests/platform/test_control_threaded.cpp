// The control socket and its client: keys sent with posctl reach the
// terminal's key reads, and posctl reads the screen and the printouts of a
// running simulator process back as text and as PNGs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "target_program.h"

// POSIX leaves this declaration to the program. The helpers below copy the list to build the
// environments of the processes they start.
extern char **environ;

namespace {

const std::string kPosctl = PAYTERM_BINARY_ROOT "/tools/posctl/posctl";
const std::string kSimterm = PAYTERM_BINARY_ROOT "/tools/simterm/simterm";

// Gives absolute paths for files that other processes are told to write, so their own working
// folder does not matter.
std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// The environment of this process with PAYTERM_SIM_DIR replaced.
std::vector<std::string> env_with_sim_dir(const std::string &dir) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        // 16 characters cover the name and its equals sign. The old entry is left out rather than
        // followed by a second one, because with duplicates a lookup may find the first.
        if (std::strncmp(*e, "PAYTERM_SIM_DIR=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("PAYTERM_SIM_DIR=" + dir);
    return env;
}

// Builds the null-terminated array posix_spawn expects. The pointers lead into the strings of
// words, which must outlive the array and not be changed meanwhile.
std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> p;
    for (auto &w : words) {
        p.push_back(&w[0]);
    }
    p.push_back(nullptr);
    return p;
}

// Starts a program with its standard output going to `out_path`.
pid_t spawn(std::vector<std::string> program, std::vector<std::string> env, const std::string &out_path) {
    std::vector<std::string> argv = testsupport::target_command(program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 alone is redirected, to a file emptied first; standard error stays that of the
    // test, so a program's complaints appear in its log.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto args = pointers(argv);
    auto envp = pointers(env);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word has to be a path. It reports failure
    // through its result, and pid counts only when that is 0.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the process and folds both kinds of ending into one number, as a shell does: the exit
// code, or 128 plus the signal, such as 137 for signal 9. A wait interrupted by a signal is
// resumed.
int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that cannot be opened reads as empty text, so callers see a missing output as a failed
// comparison.
std::string read_file(const std::string &path) {
    std::string text;
    FILE *f = std::fopen(path.c_str(), "r");
    if (f != nullptr) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        std::fclose(f);
    }
    return text;
}

// Code -1 means that posctl could not be started. Its own codes, as the tests below expect them: 0
// done, 1 refused or timed out, 2 no command given or no simulator answering.
struct Outcome {
    int code = -1;
    std::string out;
};

// posctl --dir DIR ARGS..., its exit code and output.
Outcome posctl(const std::string &dir, std::vector<std::string> args) {
    // Gives each call its own output file. The plain counter relies on calls not overlapping; in
    // the test with a sender thread the main thread just waits for a key meanwhile.
    static int serial = 0;
    const std::string out = cwd() + "/posctl." + std::to_string(++serial) + ".out";
    std::vector<std::string> argv = {kPosctl, "--dir", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    Outcome r;
    const pid_t pid = spawn(argv, env, out);
    if (pid < 0) {
        return r;
    }
    r.code = wait_exit(pid);
    r.out = read_file(out);
    std::remove(out.c_str());
    return r;
}

// Splits at line ends and keeps empty lines, which matter when screen rows are counted. A final
// line end adds no extra line, and a last line without one is still returned: "a\n\nb" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// Until the simulator at `dir` answers (it has just been started).
bool wait_for_simulator(const std::string &dir) {
    // Generous: a loaded machine running sanitized builds starts slowly.
    for (int i = 0; i < 1200; ++i) {
        // Up to 1200 tries with 25 ms between them, so at least 30 s before giving up; each try
        // also starts a posctl process.
        if (posctl(dir, {"ping"}).code == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Runs the control socket inside the test process, so keys sent by a separate posctl can be read
// here directly with kbGetKeyMs.
class ControlInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        sim::clear_keys();
        ASSERT_TRUE(sim::start_control());
    }
    void TearDown() override {
        // The socket closes before the keys are cleared, so no client can queue another key for
        // the next test in between.
        sim::stop_control();
        sim::clear_keys();
    }
    const std::string dir_ = sim::state_dir();
};

TEST_F(ControlInProcess, KeysSentWithTheClientReachKbGetKeyMs) {
    ASSERT_EQ(posctl(dir_, {"keys", "1", "2", "enter"}).code, 0);
    ASSERT_EQ(posctl(dir_, {"digits", "407"}).code, 0);
    ASSERT_EQ(posctl(dir_, {"key", "0xF204"}).code, 0);
    const int expected[] = {'1', '2', KEY_ENTER, '4', '0', '7', KEY_MENU};
    for (int key : expected) {
        // Flushing before each read shows that keys still queued from the client survive kbFlush;
        // if it dropped them, the first read would already time out.
        kbFlush();
        EXPECT_EQ(kbGetKeyMs(5000), key);
    }
    // A read without waiting finds nothing, so the seven keys were all that the three commands
    // queued.
    EXPECT_EQ(kbGetKeyMs(0), 0);
}

TEST_F(ControlInProcess, AReaderWaitingForAKeyWakesWhenItIsSent) {
    // The key may arrive before or after the read below begins; both orders must end with the same
    // key.
    std::thread sender([this] { EXPECT_EQ(posctl(dir_, {"key", "esc"}).code, 0); });
    // A long limit: the read returns when the key arrives, not at the limit.
    EXPECT_EQ(kbGetKeyMs(120000), KEY_CANCEL);
    // The thread uses this fixture and records its own expectation, so it has to finish before the
    // test returns.
    sender.join();
}

TEST_F(ControlInProcess, RefusalsAndHelp) {
    const Outcome unknown = posctl(dir_, {"nosuchcommand"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(posctl(dir_, {"keys", "1", "bogus"}).code, 1);
    // One bad name refuses the whole command: the valid "1" before it must not stay queued.
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
    const Outcome help = posctl(dir_, {"help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("digits DIGITS"), std::string::npos) << help.out;
    EXPECT_EQ(posctl(dir_, {}).code, 2) << "no command";
}

TEST_F(ControlInProcess, StopsCleanlyAndStartsAgain) {
    EXPECT_TRUE(sim::control_running());
    // Starting while running succeeds and changes nothing, so the single stop below is enough to
    // end it.
    EXPECT_TRUE(sim::start_control()) << "already running";
    sim::stop_control();
    EXPECT_FALSE(sim::control_running());
    struct stat st{};
    EXPECT_NE(stat(sim::control_socket_path().c_str(), &st), 0) << "socket file removed";
    EXPECT_EQ(posctl(dir_, {"ping"}).code, 2);
    ASSERT_TRUE(sim::start_control());
    EXPECT_EQ(posctl(dir_, {"ping"}).code, 0);
}

TEST_F(ControlInProcess, AStaleSocketLeftByADeadRunIsReplaced) {
    sim::stop_control();
    // What a crashed simulator leaves: a bound socket file nobody listens on.
    const std::string path = sim::control_socket_path();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly smaller, because the terminating zero copied below needs a place too.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
    // Closing a bound socket leaves its file behind, and a plain bind to that path would fail with
    // the address in use. The start therefore has to clear the dead file away itself.
    ASSERT_TRUE(sim::start_control());
    EXPECT_EQ(posctl(dir_, {"ping"}).code, 0);
}

TEST_F(ControlInProcess, ASecondSimulatorOnTheSameStateFolderIsRefused) {
    const std::string out = cwd() + "/second.out";
    // The child gets the state folder of this process, where the fixture's control socket is live.
    const pid_t pid = spawn({kSimterm}, env_with_sim_dir(dir_), out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), 2) << "simterm must not take over a live socket";
    EXPECT_EQ(posctl(dir_, {"ping"}).code, 0) << "the first one still serves";
    std::remove(out.c_str());
}

TEST(ControlProcess, ClientDrivesARunningTerminalAndReadsItsScreen) {
    const std::string dir = cwd() + "/simterm_sim";
    const std::string out = cwd() + "/simterm.out";
    const pid_t pid = spawn({kSimterm}, env_with_sim_dir(dir), out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_simulator(dir));

    ASSERT_EQ(posctl(dir, {"digits", "42"}).code, 0);
    // posctl returns once the keys are sent, while the other process handles them in its own time.
    // Waiting for "key 50", the code of '2', makes sure both digits are on the screen before it is
    // read.
    const Outcome waited = posctl(dir, {"wait", "key 50", "10000"});
    ASSERT_EQ(waited.code, 0) << waited.out;

    const Outcome screen = posctl(dir, {"screen"});
    ASSERT_EQ(screen.code, 0);
    const auto rows = lines_of(screen.out);
    ASSERT_EQ(rows.size(), 8u) << screen.out;
    EXPECT_EQ(rows[0], "simterm");
    EXPECT_EQ(rows[2], "key 50");
    EXPECT_EQ(rows[4], "count 2");
    EXPECT_EQ(rows[6], "");

    EXPECT_EQ(posctl(dir, {"wait", "never shown", "300"}).code, 1);

    const std::string png = "screen.png"; // relative to here, not to simterm
    // A picture left by an earlier run would otherwise pass the checks even if nothing was
    // written.
    std::remove(png.c_str());
    ASSERT_EQ(posctl(dir, {"png", png}).code, 0);
    // Text rows are 8 pixels high: row 2 covers pixel rows 16 to 23, row 4 covers 32 to 39, and
    // rows 6 and 7 together 48 to 63.
    EXPECT_TRUE(sim::png_has_ink_in_rows(png, 16, 23)) << "row 2 drawn";
    EXPECT_TRUE(sim::png_has_ink_in_rows(png, 32, 39)) << "row 4 drawn";
    EXPECT_FALSE(sim::png_has_ink_in_rows(png, 48, 63)) << "rows 6 and 7 empty";

    ASSERT_EQ(posctl(dir, {"key", "esc"}).code, 0);
    // Esc ends simterm. Its output is read after the exit, when everything it had buffered has
    // reached the file.
    EXPECT_EQ(wait_exit(pid), 0);
    const std::string printed = read_file(out);
    // The codes of '4', '2' and Esc, in the order sent.
    EXPECT_NE(printed.find("key 52\nkey 50\nkey 27\n"), std::string::npos) << printed;
    EXPECT_EQ(posctl(dir, {"ping"}).code, 2) << "gone with its process";
}

TEST(ControlProcess, ClientSetsThePrinterStatusAndReadsTheBlocksOfARunningTerminal) {
    const std::string dir = cwd() + "/printing_sim";
    // Printouts left by an earlier run would take the first numbers.
    if (DIR *d = opendir((dir + "/printer").c_str())) {
        // The entries . and .. turn up here as well; removing them fails, and that result is
        // ignored.
        while (dirent *e = readdir(d))
            std::remove((dir + "/printer/" + e->d_name).c_str());
        closedir(d);
    }
    const pid_t pid = spawn({kSimterm}, env_with_sim_dir(dir), cwd() + "/printing.out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_simulator(dir));

    ASSERT_EQ(posctl(dir, {"key", "p"}).code, 0);
    // Printing happens in the other process, so the test waits for the first printout before
    // listing it.
    ASSERT_EQ(posctl(dir, {"printer", "wait", "1", "10000"}).code, 0);
    const Outcome list = posctl(dir, {"printer", "list"});
    ASSERT_EQ(list.code, 0);
    const auto listed = lines_of(list.out);
    ASSERT_EQ(listed.size(), 1u) << list.out;
    EXPECT_EQ(listed[0], "0001 blocks 1 lost 0 rows 40 entries 2 " + dir + "/printer/0001.png");
    EXPECT_TRUE(sim::png_has_ink_in_rows(dir + "/printer/0001.png", 0, 3)) << "the bar";
    const Outcome text = posctl(dir, {"printer", "text", "1"});
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("visual=\"simterm 1\""), std::string::npos) << text.out;

    // Out of paper: the next block is lost and the terminal hears of it.
    ASSERT_EQ(posctl(dir, {"printer", "status", "4"}).code, 0);
    // The status reads back as eight hexadecimal digits, whatever form it was set in.
    EXPECT_EQ(lines_of(posctl(dir, {"printer", "status"}).out), std::vector<std::string>{"0x00000004"});
    ASSERT_EQ(posctl(dir, {"key", "p"}).code, 0);
    ASSERT_EQ(posctl(dir, {"printer", "wait", "2", "10000"}).code, 0);
    // A lost block still takes the next number, but has no rows and a dash where the picture's
    // path would stand.
    EXPECT_NE(posctl(dir, {"printer", "list"}).out.find("0002 blocks 1 lost 1 rows 0 entries 2 -"),
              std::string::npos);
    EXPECT_EQ(posctl(dir, {"printer", "wait", "3", "200"}).code, 1) << "no third printout";

    ASSERT_EQ(posctl(dir, {"key", "esc"}).code, 0);
    EXPECT_EQ(wait_exit(pid), 0);
    const std::string printed = read_file(cwd() + "/printing.out");
    // The terminal's own view of the two blocks: 0 for the one printed, -4 for the one lost while
    // the status was 4.
    EXPECT_NE(printed.find("printed 0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("printed -4\n"), std::string::npos) << printed;
}

TEST(ControlProcess, TimeScaleInTheEnvironmentShortensTheLimitsOfAnotherProcess) {
    // simterm gives up after 120 s of terminal time without a key; at a scale
    // of 0.001 that is 120 ms on the host.
    auto env = env_with_sim_dir(cwd() + "/scaled_sim");
    // The scale travels through the environment because the process has to have it from its start;
    // no control command sets it here.
    env.push_back("PAYTERM_TIME_SCALE=0.001");
    const pid_t pid = spawn({kSimterm}, env, cwd() + "/scaled.out");
    ASSERT_GT(pid, 0);
    int status = 0;
    pid_t done = 0;
    // A guard far below the unscaled 120 s: without the scale this fails.
    for (int i = 0; i < 400 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // WNOHANG returns 0 while the process still runs, so the loop can give up after 400 rounds
        // of 50 ms, about 20 s, instead of blocking.
        done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        // Ends and reaps the process first, since FAIL leaves the test at once and would let
        // simterm run on.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the idle limit was not scaled";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // 3 is the idle limit's exit code, distinct from the 0 after Esc, so ending early for another
    // reason does not pass.
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
