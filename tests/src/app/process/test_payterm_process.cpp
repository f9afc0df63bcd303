// The real payterm process in a working folder laid out as an installation,
// beside the switch simulator, driven through posctl under a time scale, and
// checked from every end: its screen (saved as PNGs), its output, the PIN
// pad's slots, its database and settings files, the reader and the switch
// simulator's record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "terminal.h"

namespace {

using proctest::Terminal;

const char kCard[] = "1111222233334444=2912101000000000000";

// The factory key as master, MAC and PIN key of slot 3, by check value.
const char kFactorySlots[] = "2 3 16 08D7B4\n3 3 16 88C763\n4 3 16 88C763\n";

std::string sql(const std::string &db, const std::string &query) {
    return proctest::run("sqlite3 -cmd '.timeout 5000' " + db + " '" + query + "'");
}

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(PaytermProcess, FirstStartLaysOutLoadsTheKeyAndShowsTheIdleScreenSecondStartDoesNeither) {
    Terminal t;
    t.layout();
    t.startSwitch();
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    t.savePng("idle");
    const std::string out = t.log();
    EXPECT_EQ(2, count(out, "going to copy file..")) << out;
    EXPECT_EQ(1, count(out, "you should Inject KEy First"));
    EXPECT_EQ(kFactorySlots, t.posctl("ped-slots"));
    // The default passwords, enciphered under the key just loaded.
    EXPECT_EQ("16|16|16|5\n", sql(t.path("transactions.db"),
                                  "SELECT length(SPASS), length(CPASS), length(MPASS), CLOCK FROM password_db"));
    EXPECT_NE(std::string::npos, proctest::fileText(t.path("pos5927.ini")).find("sitenr=1A2B3C4D"));
    // The terminal id of the card host on the idle screen.
    EXPECT_NE(std::string::npos, t.screen().find("11111111"));
    EXPECT_EQ(std::string::npos, out.find("0123456789ABCDEF")) << "the factory key reached the output";

    // A swipe at the idle screen is read (and, until the card flows come,
    // ends at once), and the reader is opened again.
    EXPECT_EQ("", t.posctl(std::string("swipe ") + kCard));
    for (int i = 0; i < 200 && t.posctl("reader").find("queued 0") == std::string::npos; ++i)
        proctest::sleepReal(10);
    EXPECT_EQ("queued 0\nopen 1\n", t.posctl("reader"));
    EXPECT_EQ(1, count(t.log(), "swiped...."));
    EXPECT_EQ(std::string::npos, t.log().find("1111222233334444"));
    // Keys reach it, and it stays on the idle screen.
    EXPECT_EQ("", t.posctl("keys 5 enter esc"));
    EXPECT_TRUE(t.waitIdle());
    t.stopTerminal();

    struct stat before {};
    ASSERT_EQ(0, stat(t.path("transactions.db").c_str(), &before));
    const std::string keys = proctest::fileText(t.path("sim/ped_keys"));
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    const std::string second = t.log();
    EXPECT_EQ(0, count(second, "going to copy file..")) << second;
    EXPECT_EQ(0, count(second, "you should Inject KEy First"));
    struct stat after {};
    ASSERT_EQ(0, stat(t.path("transactions.db").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(keys, proctest::fileText(t.path("sim/ped_keys")));
    t.stopTerminal();
    // Nothing reached the switch: no transaction was made.
    EXPECT_EQ("", t.switchRecord());
}

TEST(PaytermProcess, MissingInitialFilesGiveEmptyOnesASchemaAndDefaults) {
    Terminal t;
    t.layout();
    // A terminal whose PIN pad holds its key already (the factory key is an
    // initial setting, and there will be none).
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    t.stopTerminal();
    for (const char *f : {"transactions.db", "pos5927.ini", "transactions.init.db", "pos5927.init.ini"})
        ASSERT_EQ(0, std::remove(t.path(f).c_str())) << f;

    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    const std::string out = t.log();
    EXPECT_EQ(2, count(out, "-- failed to open src")) << out;
    // The settings file began empty: it holds only what start-up wrote.
    const std::string ini = proctest::fileText(t.path("pos5927.ini"));
    EXPECT_NE(std::string::npos, ini.find("sitenr=1A2B3C4D")) << ini;
    EXPECT_EQ(std::string::npos, ini.find("[psp]")) << ini;
    // The schema step made every table and its default rows; without the
    // deployment's values the passwords match nothing.
    EXPECT_GE(std::atoi(sql(t.path("transactions.db"), "SELECT count(*) FROM sqlite_master WHERE type = \"table\"")
                            .c_str()),
              20);
    EXPECT_EQ("1\n", sql(t.path("transactions.db"), "SELECT count(*) FROM center_db WHERE UID = 2"));
    EXPECT_EQ("0|5\n", sql(t.path("transactions.db"), "SELECT length(CPASS), CLOCK FROM password_db"));
    EXPECT_NE(std::string::npos, out.find("defaults_db has no value for password_cashier"));
}

TEST(PaytermProcess, FailingKeyWritesHoldStartUpUntilTheFaultsEnd) {
    // The master key refused; then the MAC key refused, the master key
    // written before it staying in the pad.
    for (const char *fault : {"write_master_key", "write_mac_key"}) {
        SCOPED_TRACE(fault);
        Terminal t;
        t.layout();
        t.editInitialSettings("[LanguageDisplay]\nSelLang=0", "[LanguageDisplay]\nSelLang=1");
        t.simSetting(std::string("ped_faults=") + fault + ":-3006");
        t.start();
        ASSERT_TRUE(t.waitScreen("Operation failed")) << t.screen() << t.log();
        t.savePng(std::string("factory_key_failed_") + fault);
        for (int i = 0; i < 500 && count(t.log(), "factory key loading failed: -3006") < 3; ++i)
            proctest::sleepReal(10);
        EXPECT_GE(count(t.log(), "factory key loading failed: -3006"), 3);
        EXPECT_EQ(std::string(fault) == "write_mac_key" ? "2 3 16 08D7B4\n" : "", t.posctl("ped-slots"));
        EXPECT_EQ(std::string::npos, t.log().find("Leave createMenus"));
        EXPECT_EQ("", t.posctl("ped-clear-faults"));
        ASSERT_TRUE(t.waitIdle()) << t.screen();
        EXPECT_EQ(kFactorySlots, t.posctl("ped-slots"));
    }
}

// A printer that cannot be opened: start-up stops at the printer-fault
// message and does nothing more (no key loading, no menus, no loop),
// sleeping, while the control socket still answers. (A printer without paper
// opens; the paper check before a transaction deals with it.)
TEST(PaytermProcess, PrinterFaultStopsStartUpAtItsMessage) {
    {
        const char *fault = "printer_open_fails=1";
        Terminal t;
        t.layout();
        t.simSetting(fault);
        t.start();
        ASSERT_TRUE(t.running()) << fault;
        for (int i = 0; i < 1500 && t.log().find("printer initialisation failed") == std::string::npos; ++i)
            proctest::sleepReal(20);
        EXPECT_NE(std::string::npos, t.log().find("printer initialisation failed")) << fault << t.log();
        proctest::sleepReal(200);
        EXPECT_TRUE(t.waitScreen("\n", 100));
        t.savePng("printer_fault");
        const long before = t.cpuTicks();
        proctest::sleepReal(2000); // 40 s of terminal time
        EXPECT_LE(t.cpuTicks() - before, 4) << "the halted terminal keeps the processor busy";
        EXPECT_NE(std::string::npos, t.posctl("ping").find("pong"));
        EXPECT_TRUE(t.running());
        const std::string out = t.log();
        EXPECT_EQ(std::string::npos, out.find("init is successfull")) << out;
        EXPECT_EQ(std::string::npos, out.find("you should Inject KEy First"));
        EXPECT_EQ(std::string::npos, out.find("Leave createMenus"));
        EXPECT_EQ("", t.posctl("ped-slots"));
        EXPECT_FALSE(proctest::showsIdleRow(t.screen()));
    }
}

TEST(PaytermProcess, ReaderNotPolledUnlessConfigIsExactlyYes) {
    for (const std::string line : {"config=YES\n", ""}) {
        Terminal t;
        t.layout();
        t.editInitialSettings("config=yes\n", line);
        t.start();
        ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
        EXPECT_EQ("", t.posctl(std::string("swipe ") + kCard));
        proctest::sleepReal(300); // some thirty passes
        EXPECT_EQ("queued 1\nopen 1\n", t.posctl("reader")) << line;
        EXPECT_EQ(0, count(t.log(), "swiped...."));
    }
}

TEST(PaytermProcess, CopyKilledBeforeItsRenameIsMadeCleanlyAtTheNextStart) {
    Terminal t;
    t.layout();
    // What a kill in the middle of the first copy leaves: half a file under
    // the temporary name, none under the real one.
    const std::string init = proctest::fileText(t.path("transactions.init.db"));
    std::ofstream(t.path("transactions.db.new"), std::ios::binary) << init.substr(0, 1024);
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    EXPECT_FALSE(proctest::exists(t.path("transactions.db.new")));
    EXPECT_EQ("ok\n", sql(t.path("transactions.db"), "PRAGMA integrity_check"));
}

} // namespace
