// The terminal's cost of one purchase, swipe to receipt: the swipe entry,
// the kind and amount, the PIN, the stored reversal, the request, the reply
// with its MAC, the advice, batch line, totals and receipt row, the printed
// receipt and the background advice collected. The switch simulator answers
// at once in its own process; every pause of the terminal is shortened by a
// time scale and printouts are kept as draw records only (no PNG). The
// processor time counted is the whole terminal's (every thread of this
// process), the switch's not.
//
// Syncs to the disk: run with the preloaded counter of tools/fsynccount,
//   FSYNCCOUNT_LOG=/tmp/fsyncs.log
//   LD_PRELOAD=build/release/tools/fsynccount/libfsynccount.so
//   build/release/tests/src/app/transaction/app_transaction_bench_purchase
// (one command line) and the "fsyncs" counter gives the syncs per purchase; the log names the
// file of each (the purchase's own are printed once at the end).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "cardmodule.h"
#include "displaylanguage.h"
#include "logonfix.h"
#include "magneticcard.h"
#include "menus.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/magstripe.h"
#include "sim/printer.h"

namespace {

const std::string kBuild = PAYTERM_BINARY_ROOT;
const char kTrack2[] = "6037995837261904=14041011234567890";

void copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Processor time of the calling thread alone, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long syncsSoFar() {
    typedef long (*Total)();
    static Total total = reinterpret_cast<Total>(dlsym(RTLD_DEFAULT, "fsynccount_total"));
    return total != nullptr ? total() : -1;
}

// The terminal in a folder of its own, registered and logged on against a
// switch simulator process.
class Terminal {
  public:
    bool ready = false;

    Terminal() {
        char name[] = "/tmp/payterm-bench.XXXXXX";
        if (mkdtemp(name) == nullptr || chdir(name) != 0)
            return;
        dir_ = name;
        sim::set_state_dir(dir_ + "/sim");
        sim::set_setting("printer_png", "0");
        sim::set_time_scale(0.001);
        for (const char *f : {"transactions.init.db", "pos5927.init.ini", "shaparak_prn.jpg", "orvex.jpg",
                              "orvex1.jpg", "orvex_en.jpg", "zelmar.jpg", "vomb.jpg"})
            copy(kBuild + "/" + f, f);
        switch_ = fork();
        if (switch_ == 0) {
            const std::string sw = kBuild + "/tools/switchsim/switchsim";
            execl(sw.c_str(), sw.c_str(), "--port", "0", "--port-file", "switch.port", "--max-seconds", "3600",
                  "--max-requests", "10000000", "--expect-pin", "8461", static_cast<char *>(nullptr));
            _exit(127);
        }
        int port = 0;
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::ifstream("switch.port") >> port;
            if (port == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string why;
        logonfix::Options o;
        o.port = port;
        if (port == 0 || !logonfix::prepareFolder(&why) || !logonfix::logOn(o, &why)) {
            std::fprintf(stderr, "bench: %s\n", why.c_str());
            return;
        }
        Display_SetLanguage(LangPrnt_English);
        Display_SetPrintLanguage(LangPrnt_English);
        clsMultiLangPrint::initilizeMessageForPrint();
        createMenus();
        {
            PurseConfig config(2);
            config.mReceipt = 0;
            config.update();
        }
        ready = sim::dfb() != nullptr && taskPrinter_init() == 0 && taskMagneticCard_init() == 0;
    }
    ~Terminal() {
        if (switch_ > 0) {
            kill(switch_, SIGTERM);
            waitpid(switch_, nullptr, 0);
        }
        if (!dir_.empty())
            std::system(("rm -rf " + dir_).c_str());
    }

    // One purchase from the swipe; the swipe entry's result.
    int purchase() {
        sim::Swipe s;
        s.track2 = kTrack2;
        sim::mag_swipe(s);
        sim::script_digits("1150000");
        sim::script_key(13);
        sim::script_digits("8461");
        sim::script_key(13);
        return taskMagneticCard_checkCardSwiped(false);
    }

  private:
    std::string dir_;
    pid_t switch_ = -1;
};

void BM_Purchase(benchmark::State &state) {
    static Terminal terminal;
    if (!terminal.ready) {
        state.SkipWithError("the terminal could not be set up");
        return;
    }
    // The first purchase warms the caches (fonts, statements).
    terminal.purchase();
    const char *log = std::getenv("FSYNCCOUNT_LOG");
    const long syncsBefore = syncsSoFar();
    long failed = 0;
    const double flowBefore = threadCpuMs();
    for (auto _ : state)
        failed += terminal.purchase() != -128;
    // The flow's own thread, apart from the link's and the receipt marker's
    // pool threads (which poll their queues every round of the terminal
    // clock while the flow pauses).
    state.counters["flow_thread_cpu_ms"] =
        benchmark::Counter(threadCpuMs() - flowBefore, benchmark::Counter::kAvgIterations);
    const long syncs = syncsSoFar() - syncsBefore;
    if (syncsBefore >= 0)
        state.counters["fsyncs"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
    state.counters["failed"] = static_cast<double>(failed);
    if (log != nullptr) {
        // The syncs of one more purchase, file by file.
        std::ifstream in(log);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        terminal.purchase();
        std::ifstream again(log);
        const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "syncs of one purchase, in order:\n%s", after.substr(before.size()).c_str());
    }
}

BENCHMARK(BM_Purchase)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
