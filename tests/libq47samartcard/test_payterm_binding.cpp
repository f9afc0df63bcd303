// payterm as the key-loading libraries need it linked: the key-card store,
// the PED key injector and the SLE4442 loader among its needed libraries
// even though it calls none of them at start, the key-device injector never,
// and its own copy of kx_XXtoi exported through the dynamic list, so that
// the store's call binds to payterm's copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "library_shape.h"
#include "target_program.h"

extern char **environ;

namespace {

const std::string kPayterm = PAYTERM_BINARY_ROOT "/src/app/payterm";

std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

std::string read_all(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PaytermLink, NeedsTheStoreTheInjectorAndTheLoaderNeverTheDeviceInjector) {
    const std::set<std::string> needed = shape::needed(kPayterm);
    for (const char *lib : {"libq47samartcard.so", "libmordax.so", "libq47.so"})
        EXPECT_EQ(1u, needed.count(lib)) << lib;
    EXPECT_EQ(0u, needed.count("libvespin.so"));
    bool exported = false;
    for (const std::string &line : shape::run("nm -D --defined-only '" + kPayterm + "'"))
        exported = exported || line.find(" kx_XXtoi") != std::string::npos;
    EXPECT_TRUE(exported) << "payterm exports its kx_XXtoi";
}

// payterm started with every binding made and printed at load time, in a
// folder of its own; the bindings are all there before its main runs, so it
// is stopped once the store's one has been seen.
TEST(PaytermLink, TheStoresConversionBindsToPaytermsCopy) {
    const std::string folder = cwd() + "/run";
    ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
    const std::string log = folder + "/bindings.log";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PAYTERM_SIM_DIR=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("PAYTERM_SIM_DIR=" + folder + "/sim");
    env.push_back("LD_BIND_NOW=1");
    env.push_back("LD_DEBUG=bindings");
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> command = testsupport::target_command({kPayterm});
    std::vector<char *> argv;
    for (auto &w : command)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);

    std::string line;
    for (int i = 0; i < 600 && line.empty(); ++i) {
        std::istringstream lines(read_all(log));
        for (std::string l; std::getline(lines, l);)
            if (l.find("libq47samartcard.so") != std::string::npos && l.find("`kx_XXtoi'") != std::string::npos)
                line = l;
        if (line.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_FALSE(line.empty()) << "no binding of kx_XXtoi from the store in " << log;
    EXPECT_NE(std::string::npos, line.find(" to " + kPayterm + " [0]")) << line;
}

} // namespace
