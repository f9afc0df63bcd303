// Processor time of an idle terminal: the real start-up, then the main loop
// passing for a minute of wall time (PAYTERM_IDLE_SECONDS to change it) with
// the card reader polled, not polled, and missing. The figure is the share of
// one core the whole process used meanwhile (counter cpu_percent).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cardmodule.h"
#include "globalparams.h"
#include "mainloop.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "programstart.h"
#include "sim/core.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// A working folder laid out as an installation, and the terminal started in
// it once for all the runs.
void startTerminal() {
    static bool started = false;
    if (started)
        return;
    started = true;
    char dir[] = "/tmp/payterm_idle_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0)
        std::abort();
    const std::string build = PAYTERM_BINARY_ROOT;
    for (const char *f : {"transactions.init.db", "pos5927.init.ini", "orvex.jpg", "orvex1.jpg", "orvex_en.jpg",
                          "zelmar.jpg", "vomb.jpg"})
        copy(build + "/" + f, f);
    sim::set_state_dir(std::string(dir) + "/sim");
    int argc = 0;
    char **argv = nullptr;
    application_init(&argc, &argv);
    payterm_start();
    std::fprintf(stderr, "idle benchmark working folder: %s\n", dir);
}

enum Reader { kPolled, kUnpolled, kAbsent };

void IdleLoop(benchmark::State &state) {
    startTerminal();
    const Reader reader = static_cast<Reader>(state.range(0));
    RuntimeFlags &flags = global_param()->runtime.Flags;
    flags.set(MagneticCardActive, reader != kUnpolled);
    if (reader == kAbsent) {
        close(ifd);
        ifd = -1;
    } else if (ifd < 0) {
        ifd = magstripe_open("/dev/magcard0", 2048);
    }
    const char *env = std::getenv("PAYTERM_IDLE_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 60.0;
    EcrGate gate;
    MainLoopState loop;
    loop.gate = &gate;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        long passes = 0;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
            mainLoop_pass(loop);
            ++passes;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / wall;
        state.counters["passes_per_s"] = static_cast<double>(passes) / wall;
    }
}

BENCHMARK(IdleLoop)->Arg(kPolled)->Arg(kUnpolled)->Arg(kAbsent)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
