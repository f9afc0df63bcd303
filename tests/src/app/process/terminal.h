// The real terminal as a person runs it: a working folder laid out as an
// installation, the switch simulator on a loopback port of its own, payterm
// started in the folder under a time scale, and posctl talking to it.
#ifndef TESTS_SRC_APP_PROCESS_TERMINAL_H
#define TESTS_SRC_APP_PROCESS_TERMINAL_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "target_program.h"

namespace proctest {

const std::string kBuild = PAYTERM_BINARY_ROOT;
const std::string kPayterm = kBuild + "/src/app/payterm";
// posctl as a shell command: in a cross build it runs under the emulator.
const std::string kPosctl = std::string(PAYTERM_EMULATOR).empty()
                                ? kBuild + "/tools/posctl/posctl"
                                : std::string(PAYTERM_EMULATOR) + " " + kBuild + "/tools/posctl/posctl";
// Put in front of a build program run as a shell command: the emulator's
// words in a cross build, nothing in a native one.
const std::string kEmu = std::string(PAYTERM_EMULATOR).empty() ? std::string() : std::string(PAYTERM_EMULATOR) + " ";
const std::string kSwitchsim = kBuild + "/tools/switchsim/switchsim";
const std::string kLogonfix = kBuild + "/tools/logonfix/logonfix";
// Terminal time runs this much faster than real time in the process.
const char kTimeScale[] = "0.05";

inline std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// One line of the switch simulator's record, word by word ("kind" -> "purchase").
typedef std::map<std::string, std::string> Line;

// The record's lines of one kind.
inline std::vector<Line> recordOf(const std::string &text, const std::string &kind) {
    std::vector<Line> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Line words;
        std::istringstream ws(line);
        for (std::string w; ws >> w;) {
            const std::size_t eq = w.find('=');
            if (eq != std::string::npos)
                words[w.substr(0, eq)] = w.substr(eq + 1);
        }
        if (words["kind"] == kind)
            out.push_back(words);
    }
    return out;
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Output of a shell command (the command's own words are the test's).
inline std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// "hh:mm" and the date on the first row of a screen text: Jalali
// "14yy/mm/dd" on a Persian or Arabic screen, Gregorian "20yy/mm/dd" on an
// English one.
inline bool showsIdleRow(const std::string &screen) {
    const std::string row = screen.substr(0, screen.find('\n'));
    auto shaped = [&row](std::size_t at, const char *form) {
        for (std::size_t i = 0; form[i] != '\0'; ++i) {
            const char c = at + i < row.size() ? row[at + i] : '\0';
            if (form[i] == '9' ? (c < '0' || c > '9') : c != form[i])
                return false;
        }
        return true;
    };
    bool time = false, date = false;
    for (std::size_t at = 0; at < row.size(); ++at) {
        time = time || shaped(at, "99:99");
        date = date || shaped(at, "1499/99/99") || shaped(at, "2099/99/99");
    }
    return time && date;
}

inline void sleepReal(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string screensDir() {
    const std::string dir = kBuild + "/screens";
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline pid_t spawnIn(const std::string &dir, const std::vector<std::string> &argv, const std::string &log,
              const std::vector<std::string> &env) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    for (const std::string &e : env)
        putenv(strdup(e.c_str()));
    // The build's own programs run under the emulator in a cross build.
    const std::vector<std::string> command =
        argv.empty() || argv[0].rfind(kBuild + "/", 0) != 0 ? argv : testsupport::target_command(argv);
    std::vector<char *> args;
    for (const std::string &a : command)
        args.push_back(strdup(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

inline void stop(pid_t &pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

class Terminal {
  public:
    // A working folder of its own under the test's working directory.
    Terminal() {
        char name[] = "run.XXXXXX";
        dir_ = mkdtemp(name) ? std::string(getcwd(cwd_, sizeof cwd_)) + "/" + name : std::string();
        sim_ = dir_ + "/sim";
        mkdir(sim_.c_str(), 0700);
    }
    ~Terminal() {
        stopTerminal();
        stop(switch_);
    }

    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The initial files and the logo pictures beside them, as an
    // installation holds them; the card host points at the switch simulator.
    void layout(bool initialFiles = true) {
        if (initialFiles) {
            copy(kBuild + "/transactions.init.db", path("transactions.init.db"));
            copy(kBuild + "/pos5927.init.ini", path("pos5927.init.ini"));
        }
        for (const char *f : {"orvex.jpg", "orvex1.jpg", "orvex_en.jpg", "zelmar.jpg", "vomb.jpg", "shaparak_prn.jpg",
                              "zelmar2.jpg", "zuzav2.ovi"})
            copy(kBuild + "/" + f, path(f));
    }
    // Replaces `from` by `to` in the initial settings file.
    void editInitialSettings(const std::string &from, const std::string &to) {
        std::string text = fileText(path("pos5927.init.ini"));
        const std::size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        text.replace(at, from.size(), to);
        std::ofstream(path("pos5927.init.ini"), std::ios::binary | std::ios::trunc) << text;
    }
    void simSetting(const std::string &line) { std::ofstream(sim_ + "/settings", std::ios::app) << line << "\n"; }

    // The switch simulator on a free port, following `script` (its outcome
    // lines) and the extra options given.
    void startSwitch(const std::string &script = "", const std::vector<std::string> &options = {}) {
        const std::string portFile = path("switchsim.port");
        std::vector<std::string> argv = {kSwitchsim, "--port", "0", "--port-file", portFile, "--record",
                                         path("switchsim.record"), "--max-seconds", "120"};
        if (!script.empty()) {
            std::ofstream(path("switchsim.script")) << script;
            argv.insert(argv.end(), {"--script", path("switchsim.script")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        switch_ = spawnIn(dir_, argv, path("switchsim.log"), {});
        for (int i = 0; i < 500 && switchPort_ == 0; ++i) {
            std::ifstream(portFile) >> switchPort_;
            if (switchPort_ == 0)
                sleepReal(10);
        }
        ASSERT_NE(0, switchPort_);
        if (exists(path("transactions.init.db")))
            run("sqlite3 -cmd '.timeout 5000' " + path("transactions.init.db") + " 'UPDATE center_db SET PORT1 = " +
                std::to_string(switchPort_) + " WHERE UID = 2;'");
    }
    std::string switchRecord() const { return fileText(path("switchsim.record")); }
    int switchPort() const { return switchPort_; }
    pid_t switchPid() const { return switch_; }
    // The state a registration and a daily logon against the switch leave
    // (the fixture maker); its output.
    std::string logOn() const {
        return run(std::string("PAYTERM_TIME_SCALE=") + kTimeScale + " PAYTERM_SIM_DIR=" + sim_ + " " + kEmu + kLogonfix +
                   " --dir " + dir_ + " --port " + std::to_string(switchPort_) + " 2>&1");
    }
    // A statement on the terminal's database, its rows as text.
    std::string sql(const std::string &statement) const {
        return run("sqlite3 -cmd '.timeout 5000' " + path("transactions.db") + " \"" + statement + "\" 2>&1");
    }

    // `env`: more of the program's environment (NAME=VALUE); `log`: the
    // file its output goes to, in the working folder; `timeScale`: a slower
    // scale leaves a test that walks menus time to read each screen before
    // its 20 s run out.
    void start(const std::vector<std::string> &env = {}, const std::string &log = "payterm.log",
               const std::string &timeScale = kTimeScale) {
        std::vector<std::string> all = {"PAYTERM_SIM_DIR=" + sim_, "PAYTERM_TIME_SCALE=" + timeScale};
        all.insert(all.end(), env.begin(), env.end());
        terminal_ = spawnIn(dir_, {kPayterm}, path(log), all);
        ended_ = -1;
        // The control socket answers once the platform is up.
        for (int i = 0; i < 500 && posctl("ping").find("pong") == std::string::npos; ++i)
            sleepReal(10);
    }
    void stopTerminal() { stop(terminal_); }
    // Waits (real time) for the terminal to end by itself; its wait status
    // (kept once it ended), or -1 when it still runs (it is left running).
    int waitEnd(int realMs) {
        for (int waited = 0; terminal_ > 0 && waited <= realMs; waited += 20) {
            int status = 0;
            if (waitpid(terminal_, &status, WNOHANG) == terminal_) {
                terminal_ = -1;
                ended_ = status;
                break;
            }
            sleepReal(20);
        }
        return terminal_ > 0 ? -1 : ended_;
    }
    pid_t pid() const { return terminal_; }
    bool running() {
        return terminal_ > 0 && waitpid(terminal_, nullptr, WNOHANG) == 0;
    }

    std::string posctl(const std::string &args) const {
        return run(kPosctl + " --dir " + sim_ + " " + args + " 2>&1");
    }
    std::string screen() const { return posctl("screen"); }
    std::string log() const { return fileText(path("payterm.log")); }

    // Waits (real time) until the idle screen shows: time and Jalali date on
    // its top row.
    bool waitIdle(int realMs = 30000) const {
        for (int waited = 0; waited < realMs; waited += 20) {
            if (showsIdleRow(screen()))
                return true;
            sleepReal(20);
        }
        return false;
    }
    bool waitScreen(const std::string &text, int realMs = 30000) const {
        for (int waited = 0; waited < realMs; waited += 20) {
            if (screen().find(text) != std::string::npos)
                return true;
            sleepReal(20);
        }
        return false;
    }
    // Saves the screen as build/<flavour>/screens/<name>.png.
    void savePng(const std::string &name) const {
        const std::string file = screensDir() + "/" + name + ".png";
        EXPECT_EQ("", posctl("png " + file));
        EXPECT_TRUE(exists(file));
    }
    // Processor time the terminal used so far, in clock ticks.
    long cpuTicks() const {
        std::istringstream in(fileText("/proc/" + std::to_string(terminal_) + "/stat"));
        std::string field;
        long utime = 0, stime = 0;
        // The command name holds no blank ("payterm").
        for (int i = 1; i <= 15 && in >> field; ++i) {
            if (i == 14)
                utime = std::atol(field.c_str());
            if (i == 15)
                stime = std::atol(field.c_str());
        }
        return utime + stime;
    }

  private:
    char cwd_[4096];
    std::string dir_, sim_;
    pid_t switch_ = -1;
    pid_t terminal_ = -1;
    int ended_ = -1;
    int switchPort_ = 0;
};

} // namespace proctest

#endif
