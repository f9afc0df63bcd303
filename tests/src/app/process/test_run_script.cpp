// The README's run command on the test build: it lays out the working folder
// (initial files, logo pictures and the cards in their slots), starts the
// switch simulator, registers and logs the fresh folder on against it, and
// starts the terminal, which comes up on its idle screen and takes the
// kiosk's offline payment; a second run while the port is taken starts
// nothing; Ctrl-C stops both.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "terminal.h"

namespace {

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return -1;
    close(fd);
    return ntohs(a.sin_port);
}

TEST(RunScript, LaysOutStartsBothRefusesATakenPortAndStopsOnCtrlC) {
    // The script starts the build's programs itself, as a person runs them on
    // their own machine; a cross build's programs need the emulator in front.
    if (!std::string(PAYTERM_EMULATOR).empty())
        GTEST_SKIP() << "run.sh starts the target's programs directly";
    char name[] = "runscript.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    char cwd[4096];
    const std::string dir = std::string(getcwd(cwd, sizeof cwd)) + "/" + name + "/run";
    const int port = freePort();
    ASSERT_GT(port, 0);
    const std::vector<std::string> env = {"PAYTERM_RUN_BUILD=" + proctest::kBuild, "PAYTERM_RUN_DIR=" + dir,
                                          "PAYTERM_RUN_PORT=" + std::to_string(port),
                                          std::string("PAYTERM_TIME_SCALE=") + proctest::kTimeScale};
    const std::string script = std::string(PAYTERM_SOURCE_ROOT) + "/scripts/run.sh";
    pid_t first = proctest::spawnIn(".", {"/bin/bash", script, "--fresh"}, std::string(name) + "/first.log", env);
    const std::string posctl = proctest::kPosctl + " --dir " + dir + "/sim ";
    bool idle = false;
    for (int i = 0; i < 1500 && !idle; ++i) {
        idle = proctest::showsIdleRow(proctest::run(posctl + "screen 2>/dev/null"));
        if (!idle)
            proctest::sleepReal(20);
    }
    ASSERT_TRUE(idle) << proctest::fileText(std::string(name) + "/first.log")
                      << proctest::fileText(dir + "/payterm.log");
    for (const char *f : {"transactions.init.db", "pos5927.init.ini", "orvex.jpg", "orvex1.jpg", "orvex_en.jpg",
                          "zelmar.jpg", "vomb.jpg", "shaparak_prn.jpg", "transactions.db", "pos5927.ini", "switchsim.record",
                          "payterm.log"})
        EXPECT_TRUE(proctest::exists(dir + "/" + f)) << f;
    const std::string told = proctest::fileText(std::string(name) + "/first.log");
    EXPECT_NE(std::string::npos, told.find("export PAYTERM_SIM_DIR=" + dir + "/sim")) << told;
    EXPECT_NE(std::string::npos, told.find("posctl swipe 6037995837261904=14041011234567890"));
    // A fresh folder was registered and logged on against the switch first.
    EXPECT_NE(std::string::npos, proctest::fileText(dir + "/logonfix.log").find("registered and logged on"));
    EXPECT_EQ("1\n", proctest::run("sqlite3 -cmd '.timeout 5000' " + dir + "/transactions.db 'SELECT STATUS FROM ctrllogin_db WHERE ID = 1;'"));
    // The cards were in their slots from the start, and the kiosk's offline
    // payment goes through as the command told.
    const std::string log = proctest::fileText(dir + "/payterm.log");
    EXPECT_EQ(std::string::npos, log.find("Card is not is slot")) << log;
    EXPECT_NE(std::string::npos, log.find("Open port successfull")) << log;
    EXPECT_NE(std::string::npos, told.find("kioskemu --ini " + dir + "/pos5927.ini of 1500 2271560481")) << told;
    EXPECT_EQ("", proctest::run(posctl + "nfc-place purse.card 2>&1"));
    const std::string paid = proctest::run("cd " + dir + " && PAYTERM_SIM_DIR=" + dir + "/sim " + proctest::kBuild +
                                           "/tools/kioskemu/kioskemu --ini " + dir +
                                           "/pos5927.ini --timeout 60000 of 1500 2271560481 2>&1; echo exit=$?");
    EXPECT_NE(std::string::npos, paid.find("\nRS 00\n")) << paid;
    EXPECT_NE(std::string::npos, paid.find("exit=0")) << paid << proctest::fileText(dir + "/payterm.log");

    // The port is taken now: a second run says so and starts nothing.
    const std::string second = proctest::run("env PAYTERM_RUN_BUILD=" + proctest::kBuild + " PAYTERM_RUN_DIR=" +
                                             dir + "2 PAYTERM_RUN_PORT=" + std::to_string(port) + " bash " + script +
                                             " 2>&1; echo exit=$?");
    EXPECT_NE(std::string::npos, second.find("is taken")) << second;
    EXPECT_NE(std::string::npos, second.find("exit=1")) << second;
    EXPECT_FALSE(proctest::exists(dir + "2"));

    kill(first, SIGINT);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_EQ(std::string::npos, proctest::run(posctl + "ping 2>&1").find("pong"));
    EXPECT_NE(std::string::npos, proctest::fileText(std::string(name) + "/first.log").find("run: stopped"));
}

} // namespace
