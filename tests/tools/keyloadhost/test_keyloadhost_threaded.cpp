// keyloadhost run as its own process, driven through its control socket by
// the posctl client as an operator at a second shell would drive it: the
// key card's offline keys into the PIN pad, an SLE4442 custodian card's key
// into the key device through libq47, and the key device by libtallow. Each
// run is checked from both ends (what the program printed, what the PIN pad
// and the device hold), and no output holds a PIN or a key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cardfix.h"
#include "client.h"
#include "sim/core.h"
#include "sim/keydevice.h"
#include "sim/ped.h"
#include "target_program.h"

// Runs keyloadhost as a child process and checks it from outside. HostRun spawns the program on a
// state folder of its own, sends it control commands, and collects its exit code and printed
// output. A test that types waits for each prompt's text first, so keys land on the right screen.
// Output is empty until finish() has reaped the child, so output() and results() come after it.
// Two tests then point this process's simulator at the finished run's folder and compare what was
// stored there with what the cards or the printed lines say.
extern char **environ;

namespace {

const std::string kHost = PAYTERM_BINARY_ROOT "/tools/keyloadhost/keyloadhost";

std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

std::string read_all(const std::string &path) {
    // A file that is missing or cannot be opened gives an empty string, not a failure.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One keyloadhost process on its own state folder.
class HostRun {
public:
    // The output file lies beside the state folder ("pinpad.out" next to "pinpad"), not in it. The
    // folder itself is not created here: a test that puts a card file in it makes it beforehand.
    HostRun(const std::string &name, std::vector<std::string> args) : dir_(cwd() + "/" + name), out_(dir_ + ".out") {
        std::remove(out_.c_str());
        std::vector<std::string> env;
        // Inherited settings of the two variables are dropped so that the child finds one value
        // for each. The counts 16 and 19 cover the name and its '=', so a longer name with the
        // same beginning is kept.
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "PAYTERM_SIM_DIR=", 16) != 0 && std::strncmp(*e, "PAYTERM_TIME_SCALE=", 19) != 0)
                env.emplace_back(*e);
        env.push_back("PAYTERM_SIM_DIR=" + dir_);
        // The libraries' pauses (2 s success screens) pass four times faster.
        env.push_back("PAYTERM_TIME_SCALE=0.25");
        args.insert(args.begin(), kHost);
        args = testsupport::target_command(args); // under the build's emulator in a cross build
        // These arrays point into the strings of args and env, so neither vector may change from
        // here until the spawn is done.
        std::vector<char *> argv, envp;
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (auto &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 alone is redirected: what the program writes to standard error stays out of
        // output() and of the checks made on it.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The state folder reaches the child through envp, so this process's own environment stays
        // as it was.
        EXPECT_EQ(0, posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HostRun() {
        // A failed ASSERT leaves a test before finish(). The child is then still running, and
        // without the kill the wait in finish() could block for good.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }
    static std::string folder(const std::string &name) { return cwd() + "/" + name; }

    // A control command, once the program's socket answers.
    posctl::Result command(const std::string &line) {
        posctl::Result r;
        std::string error;
        // The first command also waits for the program to start: up to 800 tries 25 ms apart,
        // about 20 s of pauses. Later commands skip the loop because client_ready_ stays true.
        for (int i = 0; i < 800 && !client_ready_; ++i) {
            client_ready_ = client_.connect(dir_, error);
            if (!client_ready_)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(client_ready_) << error;
        // Without a connection the && keeps the command from being sent, and the caller gets a
        // default Result.
        EXPECT_TRUE(client_ready_ && client_.command(line, r, error)) << line << ": " << error;
        return r;
    }
    void wait_text(const std::string &text) {
        EXPECT_TRUE(command("wait 20000 " + text).ok) << "never shown: " << text;
    }
    // Its exit code and what it printed.
    int finish() {
        // The connection is closed for good here: client_ready_ stays true, so a later command()
        // would not connect again.
        client_.close();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Marks the child as reaped, so the destructor does not signal a process number the system
        // may have given to another process.
        pid_ = -1;
        output_ = read_all(out_);
        // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137,
        // which no test can take for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string &output() const { return output_; }
    // The result lines only (the key-card store's diagnostics left out).
    std::string results() const {
        std::istringstream in(output_);
        std::string line, out;
        while (std::getline(in, line))
            if (line.find(" -> ") != std::string::npos || line.rfind("  ", 0) == 0)
                out += line + "\n";
        return out;
    }

private:
    // dir_ must stay declared before out_, whose initialiser reads it.
    std::string dir_;
    std::string out_;
    pid_t pid_ = -1;
    posctl::Client client_;
    bool client_ready_ = false;
    std::string output_;
};

// A folder left by an earlier run counts as success and keeps its old files.
bool make_folder(const std::string &path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

void expect_no_secret(const std::string &output, const std::vector<std::string> &secrets) {
    // Each secret must be non-empty, since find() locates an empty string in any output.
    for (const std::string &s : secrets)
        EXPECT_EQ(std::string::npos, output.find(s)) << s << " in\n" << output;
}

// look_at() changes the simulator folder for this whole process, so TearDown() sets it back to
// "sim" after each test. Call it after finish(), when the child has stopped writing its files.
class KeyLoadHost : public ::testing::Test {
protected:
    void TearDown() override { sim::set_state_dir(cwd() + "/sim"); }
    // The simulator's files of a finished run, read in this process.
    static void look_at(const std::string &folder) { sim::set_state_dir(folder); }
};

TEST_F(KeyLoadHost, KeyCardOfflineKeysIntoThePinPad) {
    const cardfix::KeyCard card;
    const std::string folder = HostRun::folder("pinpad");
    std::string error;
    ASSERT_TRUE(make_folder(folder)) << folder;
    ASSERT_TRUE(cardfix::write_card_file(folder + "/key.card", card, error)) << error;
    // Each "--" starts another library call in the same process, so the four calls share one card
    // session and one PIN pad. The results below must hold one line for each, in this order.
    HostRun run("pinpad", {"--sim", "icc-insert user key.card", "libq47samartcard.so", "cardInit",
                       "571214BB2004827930", "--", "libmordax.so", "inject_offline_master", "--", "libmordax.so",
                       "inject_offline_keys", "--", "libq47samartcard.so", "cardUninit"});
    run.wait_text("PLS ENTER PIN1");
    ASSERT_TRUE(run.command("digits " + card.pin1).ok);
    ASSERT_TRUE(run.command("key enter").ok);
    run.wait_text("PLS ENTER PIN2");
    ASSERT_TRUE(run.command("digits " + card.read_pin).ok);
    // The masked digits must be on the screen before the picture is taken.
    run.wait_text("****");
    ASSERT_TRUE(make_folder(PAYTERM_BINARY_ROOT "/screens"));
    ASSERT_TRUE(run.command("png " PAYTERM_BINARY_ROOT "/screens/keyloadhost-pin2-entry.png").ok);
    ASSERT_TRUE(run.command("key enter").ok);
    ASSERT_EQ(0, run.finish()) << run.output();
    EXPECT_EQ("cardInit -> 0\ninject_offline_master -> 0\ninject_offline_keys -> 0\ncardUninit -> 0\n", run.results());
    expect_no_secret(run.output(), {card.pin1, card.read_pin, card.master});

    look_at(folder);
    std::vector<std::string> slots;
    // Each slot becomes "type index length checkvalue". The vectors are compared in order, so a
    // slot too many, missing or out of place fails too.
    for (const sim::PedSlot &s : sim::ped_slots())
        slots.push_back(std::to_string(s.keyType) + " " + std::to_string(s.keyIndex) + " " +
                        std::to_string(s.length) + " " + s.checkValue);
    EXPECT_EQ(cardfix::key_card_ped_slots(card), slots);
}

TEST_F(KeyLoadHost, CustodianCardKeyIntoTheKeyDevice) {
    const cardfix::SleCard card;
    const std::string folder = HostRun::folder("keydevice");
    std::string error;
    ASSERT_TRUE(make_folder(folder));
    ASSERT_TRUE(cardfix::write_card_file(folder + "/sle.card", card, error)) << error;
    HostRun run("keydevice", {"--sim", "icc-insert user sle.card", "--sim", "keydev attach", "libq47.so",
                          "injectAllKeyTorezoRAR"});
    run.wait_text("ENTER CARD PSC");
    ASSERT_TRUE(run.command("digits " + card.psc).ok);
    ASSERT_TRUE(run.command("key enter").ok);
    run.wait_text("Successed");
    // The device is asked over the control socket, so this has to come before finish().
    const posctl::Result keys = run.command("keydev keys");
    const std::string kcv = cardfix::check_value(cardfix::sle_card_key(card));
    // One card key goes into three places, hence the same check value three times.
    EXPECT_EQ((std::vector<std::string>{"master 1 " + kcv, "pin 1 " + kcv, "mac 1 " + kcv}), keys.lines);
    const posctl::Result counts = run.command("keydev counts");
    EXPECT_EQ((std::vector<std::string>{"opens 1", "closes 1"}), counts.lines);
    ASSERT_EQ(0, run.finish()) << run.output();
    EXPECT_EQ("injectAllKeyTorezoRAR -> 0\n", run.results());
    // The key derived from the card is searched for as well as its two parts.
    expect_no_secret(run.output(), {card.psc, card.part1, card.part2, cardfix::sle_card_key(card)});
}

TEST_F(KeyLoadHost, KeyDeviceDrivenOverItsUsbNode) {
    // Nothing is typed in this run: the calls need no prompt, so finish() follows at once.
    HostRun run("usb", {"--sim", "keydev attach", "libtallow.so", "pos_mini_InjectMainKey",
                    "3:0123456789ABCDEFFEDCBA9876543210", "--", "libtallow.so", "pos_mini_gettReqMainKvc", "3",
                    "--", "libtallow.so", "pos_mini_get_sn"});
    ASSERT_EQ(0, run.finish()) << run.output();
    EXPECT_EQ("pos_mini_InjectMainKey -> 0\npos_mini_gettReqMainKvc -> 0\n  check value 08D7B4\n"
              "pos_mini_get_sn -> 0\n  text RZ00001234\n",
              run.results());
    look_at(HostRun::folder("usb"));
    // Read from the stored state after the program has ended, this must equal the check value it
    // printed for key 3.
    EXPECT_EQ("08D7B4", sim::keydev_master_check_value(3));
}

} // namespace
