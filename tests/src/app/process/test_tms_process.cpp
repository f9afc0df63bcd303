// The automatic software update of the real terminal against the loopback
// TMS (tools/tmssim) as processes: the run-time clock is brought to the end
// of the 2.5-hour interval through the control socket; a package is
// downloaded, checked and staged, nothing is installed and the terminal goes
// on; a silent TMS gives the idle screen back within the connect limit plus
// the 30-second receive limit. Neither the output nor the screens hold the
// TMS password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "terminal.h"

namespace {

using proctest::Terminal;

const std::string kTmssim = proctest::kBuild + "/tools/tmssim/tmssim";
// The TMS password of the initial database (a test value).
const char kTmsPassword[] = "kavel";

class TmsSim {
  public:
    TmsSim(const Terminal &t, const std::string &script) {
        const std::string portFile = t.path("tmssim.port");
        pid_ = proctest::spawnIn(t.dir(),
                                 {kTmssim, "--port", "0", "--port-file", portFile, "--script", script, "--record",
                                  t.path("tmssim.record"), "--time-ms", "120000", "--size", "8192"},
                                 t.path("tmssim.log"), {});
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream(portFile) >> port_;
            if (port_ == 0)
                proctest::sleepReal(10);
        }
    }
    ~TmsSim() { proctest::stop(pid_); }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

unsigned long tick(const Terminal &t, const std::string &set = "") {
    return std::strtoul(t.posctl("tick " + set).c_str(), nullptr, 10);
}

bool waitRecord(const Terminal &t, const std::string &text) {
    for (int i = 0; i < 1500; ++i) {
        if (t.posctl("tms-record").find(text) != std::string::npos)
            return true;
        proctest::sleepReal(20);
    }
    return false;
}

TEST(TmsProcess, AutomaticUpdateStagesAPackageAndGoesOnASilentTmsEndsWithinTheLimits) {
    // A terminal just booted: the first check comes 2.5 hours later, when
    // the test moves the clock there.
    setenv("PAYTERM_TICK_START_MS", "1000", 1);
    Terminal t;
    t.layout();
    TmsSim tms(t, "package,silent");
    ASSERT_NE(0, tms.port());
    proctest::run("sqlite3 -cmd '.timeout 5000' " + t.path("transactions.init.db") + " 'UPDATE config_db SET TMS_PORT = \"" +
                  std::to_string(tms.port()) + "\" WHERE UID = 2;'");
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    EXPECT_EQ("", t.posctl("tms-record"));

    tick(t, "9000000");
    ASSERT_TRUE(waitRecord(t, "staged name=payterm-update.pkg")) << t.posctl("tms-record") << t.log();
    ASSERT_TRUE(t.waitIdle()) << t.screen();
    EXPECT_TRUE(t.running()) << "an automatic update does not restart the terminal";
    EXPECT_EQ("download tid=1A2B3C4D name=payterm-update.pkg size=8192 verified=yes\n"
              "staged name=payterm-update.pkg\ntask removed\n",
              t.posctl("tms-record"));
    EXPECT_EQ("request tid=1A2B3C4D answer=package\n", proctest::fileText(t.path("tmssim.record")));
    EXPECT_EQ("00|000000000000\n", proctest::run("sqlite3 -cmd '.timeout 5000' " + t.path("transactions.db") +
                                                 " 'SELECT SCHEDULE_TYPE, SCHEDULE_DT FROM config_db WHERE UID = 2'"));
    t.savePng("tms_after_update");

    // The next check a full interval later; the TMS says nothing.
    const unsigned long start = tick(t, "18100000");
    ASSERT_TRUE(waitRecord(t, "failed=-1003")) << t.posctl("tms-record");
    ASSERT_TRUE(t.waitIdle()) << t.screen();
    const unsigned long spent = tick(t) - start;
    EXPECT_GE(spent, 30000u) << "the receive limit, not sooner";
    EXPECT_LT(spent, 60000u) << "within the connect limit plus the receive limit";
    EXPECT_TRUE(t.running());
    const std::string record = t.posctl("tms-record");
    EXPECT_EQ(record.find("staged"), record.rfind("staged")) << "nothing more was staged: " << record;

    const std::string out = t.log();
    EXPECT_EQ(std::string::npos, out.find(kTmsPassword)) << out;
    EXPECT_EQ(std::string::npos, t.screen().find(kTmsPassword));
}

} // namespace
