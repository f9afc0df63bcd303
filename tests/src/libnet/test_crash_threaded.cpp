// A terminal switched off at the moment its request starts to leave: at the
// next start the reversal of that request is still stored, marked as sent, so
// it goes to the switch. The child process runs the exchange and is ended by
// the links' first-write hook.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "alterdatabase.h"
#include "certs.h"
#include "dbtest.h"
#include "errors.h"
#include "fe_iso8583.h"
#include "hdlc.h"
#include "linktest.h"
#include "reversal.h"
#include "target_program.h"

using namespace linktest;

namespace {

const int kKilled = 77;

void endHere() { _exit(kKilled); }

void storeReversal() {
    FE_ISO8583_MSG msg;
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
    const std::pair<int, const char *> fields[] = {
        {2, "6037991234567890123"}, {3, "000000"}, {4, "000000005000"}, {11, "000777"}};
    for (const auto &f : fields) {
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second, &msg));
    }
    Reversal r;
    EXPECT_EQ(1, r.insert(&msg));
    FE_ISO8583_MSG_Free(&msg);
}

// The child: the exchange of the link named by $LINK_CRASH_CHILD, with the
// terminal's own reversal queue, until the hook ends the process.
TEST(LinkCrash, DISABLED_Child) {
    const char *link = std::getenv("LINK_CRASH_CHILD");
    ASSERT_NE(link, nullptr);
    sim::set_time_scale(kScale);
    libnet::testing::setFirstWriteHook(endHere);
    uint8_t frame[2001];
    const int length = purchaseFrame(frame, "000777");
    if (std::string(link) == "modem") {
        ASSERT_EQ(modem_init(), 0);
        modem_hdlc_transaction_ex(frame + 2, length, 1, 0, 0, -1);
    } else {
        net_serverTransaction_ex(frame, length, 1, 0, 0, -1, 2);
    }
    FAIL() << "the exchange ran past its first write";
}

class LinkCrashAtFirstWrite : public ::testing::TestWithParam<const char *> {};

TEST_P(LinkCrashAtFirstWrite, ReversalIsStillStoredAtTheNextStart) {
    const std::string link = GetParam();
    sim::set_time_scale(kScale);
    dbtest::freshFromInit();
    dbtest::loadStoredDataKey();
    task_AlterDatabase();
    Reversal::first_init();
    storeReversal();
    {
        Reversal stored;
        ASSERT_EQ(stored.isValid, Reversal::BRAND_NEW);
    }
    switchsim::ServerOptions tls;
    if (link == "tls") {
        ASSERT_TRUE(makeCertificates());
        tls.certFile = "certs/switch.pem";
        tls.keyFile = "certs/switch.key";
        tls.caFile = "certs/ca.pem";
    }
    SwitchRun sw("purchase * approve\n", tls);
    HostRow host;
    host.port = sw.port();
    host.sslPort = sw.port();
    host.tls = link == "tls";
    host.connectiontype = link == "modem" ? 1 : 2;
    setCardHost(host);
    if (link == "modem") {
        ConnectionConfig c(2);
        std::snprintf(c.phone1, sizeof c.phone1, "%s", "1001");
        c.prefix = "null";
        c.update();
        ASSERT_TRUE(sim::set_setting("modem_1001", "127.0.0.1:" + std::to_string(sw.port())));
    }
    purse::database::testing::closeDatabase();

    const pid_t child = fork();
    if (child == 0) {
        setenv("LINK_CRASH_CHILD", link.c_str(), 1);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
            testsupport::exec_target({std::string(self, static_cast<size_t>(n)),
                                      "--gtest_filter=LinkCrash.DISABLED_Child", "--gtest_also_run_disabled_tests"});
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kKilled);

    // The next start.
    purse::database::testing::closeDatabase();
    Reversal stored;
    EXPECT_NE(stored.uid, 0);
    EXPECT_EQ(stored.isValid, Reversal::RESIDENT);
    EXPECT_STREQ(stored.stan, "000777");
    EXPECT_EQ(Reversal::count(), 1u);
    EXPECT_EQ(sw.requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCrashAtFirstWrite, ::testing::Values("tcp", "tls", "modem"));

} // namespace
