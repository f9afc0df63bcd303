// Start-up to the idle screen on a full working folder: 5000 stored
// receipts, 100 000 hot-list entries, a reversal and an advice waiting. Each
// run starts a fresh process (a fork, before anything of the platform
// started) on a fresh copy of the folder and times, in wall time, the
// platform's start, the working files, the start-up routine, the queues'
// rebuild, the contactless reader, the purse logic, the menus and the first
// idle screen; the figures are the whole (the iteration time) and each
// phase's milliseconds (counters).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "advice.h"
#include "beginning.h"
#include "cardfix.h"
#include "entry.h"
#include "idlescreen.h"
#include "menus.h"
#include "pos_sys.h"
#include "purselogic.h"
#include "reversal.h"
#include "sim/core.h"
#include "sim/iccard.h"
#include "singelmifare.h"
#include "workingfiles.h"

namespace {

const char *const kPhases[] = {"platform", "working_files", "beginning", "queues", "contactless",
                               "purse_logic", "menus", "idle_screen"};
constexpr int kPhaseCount = sizeof kPhases / sizeof kPhases[0];

int sh(const std::string &command) { return std::system(command.c_str()); }

// The full folder, made once: an installation's files, registered and
// logged on against the switch simulator (the PIN pad holds its keys), then
// the database filled as a busy terminal's is.
const std::string &templateFolder() {
    static std::string dir;
    if (!dir.empty())
        return dir;
    char name[] = "/tmp/payterm_startup_XXXXXX";
    if (mkdtemp(name) == nullptr)
        std::abort();
    dir = std::string(name) + "/full";
    const std::string build = PAYTERM_BINARY_ROOT;
    sh("mkdir '" + dir + "'");
    for (const char *f : {"transactions.init.db", "pos5927.init.ini", "orvex.jpg", "orvex1.jpg", "orvex_en.jpg",
                          "zelmar.jpg", "vomb.jpg", "shaparak_prn.jpg"})
        sh("cp '" + build + "/" + f + "' '" + dir + "/'");
    const std::string portFile = dir + "/switchsim.port";
    sh("'" + build + "/tools/switchsim/switchsim' --port 0 --port-file '" + portFile +
       "' --max-seconds 60 > /dev/null 2>&1 & echo $! > '" + dir + "/switchsim.pid'");
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream(portFile) >> port;
        if (port == 0)
            usleep(10000);
    }
    if (port == 0)
        std::abort();
    sh("sqlite3 '" + dir + "/transactions.init.db' 'UPDATE center_db SET PORT1 = " + std::to_string(port) +
       " WHERE UID = 2;'");
    const int fixed = sh("PAYTERM_SIM_DIR='" + dir + "/sim' '" + build + "/tools/logonfix/logonfix' --dir '" + dir +
                         "' --port " + std::to_string(port) + " > /dev/null 2>&1");
    sh("kill $(cat '" + dir + "/switchsim.pid') 2>/dev/null; rm -f '" + dir + "/switchsim.pid' '" + portFile + "'");
    if (fixed != 0)
        std::abort();
    // The purse SAM, the licence SAM and the charge card in their slots, as
    // in a deployed terminal (an empty slot costs its wait).
    sim::set_state_dir(dir + "/sim");
    std::string error;
    if (!cardfix::write_card_file(sim::state_path("sam.card"), cardfix::PurseSam{}, error) ||
        !cardfix::write_card_file(sim::state_path("licence.card"), cardfix::LicenceSam{}, error) ||
        !cardfix::write_card_file(sim::state_path("charge.card"), cardfix::ChargeCard{}, error) ||
        !sim::icc_insert(sim::IccSlot::sam1, "sam.card", error) ||
        !sim::icc_insert(sim::IccSlot::sam2, "licence.card", error) ||
        !sim::icc_insert(sim::IccSlot::user, "charge.card", error))
        std::abort();
    const std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, AMOUNT, TERMINALID, "
        "MERCHANTID, LANGUAGE, ISSHOWN, SUBTYPE) SELECT 21, '603799******1904', printf('%06d', i), "
        "printf('%012d', i), '14051006', '101500', 0, '000000150000', '12345678', '000000000012345', 1, 1, 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO hotlist_db (UIDCARD) SELECT printf('%016X', i * 7919) FROM n;"
        "INSERT INTO reversal_db (PAN, PROCESS_CODE, AMOUNT, STAN, LOCAL_TIME, LOCAL_DATE, CARD_ENTRY, NII, POSCM, "
        "TID, MID, ADDITINAL_DATA, ISVALID, CREATIONTIME, ISSHOWN) VALUES ('', '000000', '000000150000', '005001', "
        "'101500', '1006', '021', '0300', '00', '12345678', '000000000012345', '', 1, strftime('%s', 'now'), 1);"
        "INSERT INTO advice_db (PAN, PROCESS_CODE, AMOUNT, AMOUNT2, STAN, LOCAL_TIME, LOCAL_DATE, CARD_ENTRY, NII, "
        "POSCM, RefNumber, AuthResponse, TID, MID, YEAR, REPEAT, CREATIONTIME) VALUES ('', '000000', "
        "'000000150000', '', '005000', '101400', '1006', '021', '0300', '00', '000000005000', '123456', "
        "'12345678', '000000000012345', 2026, 0, strftime('%s', 'now'));"
        "COMMIT;";
    if (sh("sqlite3 '" + dir + "/transactions.db' \"" + sql + "\"") != 0)
        std::abort();
    return dir;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// In the child: the steps of the program's start, each timed, the times
// written to `fd`. The same order as the program's own start.
[[noreturn]] void startOnce(const std::string &dir, int fd) {
    if (chdir(dir.c_str()) != 0)
        _exit(2);
    sim::set_state_dir(dir + "/sim");
    double ms[kPhaseCount] = {0};
    int phase = 0;
    auto t = std::chrono::steady_clock::now();
    auto next = [&]() {
        ms[phase++] = msSince(t);
        t = std::chrono::steady_clock::now();
    };
    int argc = 0;
    char **argv = nullptr;
    application_init(&argc, &argv);
    next();
    registerMenuServices();
    startup_prepareWorkingFile(WORKING_DATABASE_FILE, INITIAL_DATABASE_FILE);
    startup_prepareWorkingFile(WORKING_SETTINGS_FILE, INITIAL_SETTINGS_FILE);
    next();
    task_beginning();
    next();
    Advice::first_init();
    Reversal::first_init();
    next();
    SingelMifare::initialize();
    next();
    {
        purse::PurseLogic purseLogic;
        purseLogic.initialize();
    }
    next();
    createMenus();
    next();
    taskDisplay_showDefaultScreen();
    next();
    if (write(fd, ms, sizeof ms) != static_cast<ssize_t>(sizeof ms))
        _exit(3);
    _exit(0);
}

void StartupToIdle(benchmark::State &state) {
    const std::string &full = templateFolder();
    double sums[kPhaseCount] = {0};
    int runs = 0;
    for (auto _ : state) {
        const std::string dir = full + "/../run";
        sh("rm -rf '" + dir + "' && cp -a '" + full + "' '" + dir + "'");
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            startOnce(dir, fds[1]);
        }
        close(fds[1]);
        double ms[kPhaseCount] = {0};
        const ssize_t got = read(fds[0], ms, sizeof ms);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != static_cast<ssize_t>(sizeof ms)) {
            state.SkipWithError("the start-up did not reach the idle screen");
            break;
        }
        double total = 0;
        for (int i = 0; i < kPhaseCount; ++i) {
            sums[i] += ms[i];
            total += ms[i];
        }
        ++runs;
        state.SetIterationTime(total / 1000.0);
    }
    for (int i = 0; runs > 0 && i < kPhaseCount; ++i)
        state.counters[std::string(kPhases[i]) + "_ms"] = sums[i] / runs;
}
BENCHMARK(StartupToIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
