// A program standing for payterm, linked as payterm links the key-loading
// libraries: the key-card store, the PED key injector and the SLE4442
// loader needed even though it calls none of them (--no-as-needed), the
// key-device injector never, and its own copy of kx_XXtoi exported through
// the dynamic list, so the store's call binds to the program's copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "library_shape.h"
#include "target_program.h"
#include "stringplus.h"

extern char **environ;

namespace {

// Run again with the bindings printed, the child only loads and ends.
const bool g_child = [] {
    if (std::getenv("KEYLIBS_BINDING_CHILD") != nullptr)
        std::_Exit(0);
    return false;
}();

std::string self() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

TEST(PaytermLink, NeedsTheStoreTheInjectorAndTheLoaderNeverTheDeviceInjector) {
    const std::set<std::string> needed = shape::needed(self());
    for (const char *lib : {"libq47samartcard.so", "libmordax.so", "libq47.so"})
        EXPECT_EQ(1u, needed.count(lib)) << lib;
    EXPECT_EQ(0u, needed.count("libvespin.so"));
}

TEST(PaytermLink, TheStoresConversionBindsToTheProgramsCopy) {
    unsigned char b = 0;
    ASSERT_EQ(0, kx_XXtoi("A5", &b)); // the program's own copy, which it exports
    ASSERT_EQ(0xA5, b);

    const std::string log = "bindings.log";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back("KEYLIBS_BINDING_CHILD=1");
    env.push_back("LD_BIND_NOW=1");
    env.push_back("LD_DEBUG=bindings");
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string program = self();
    // Under the build's emulator in a cross build.
    std::vector<std::string> command = testsupport::target_command({program});
    std::vector<char *> argv;
    for (auto &w : command)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));

    std::ifstream in(log);
    std::string line;
    bool bound = false;
    while (std::getline(in, line)) {
        if (line.find("libq47samartcard.so") == std::string::npos || line.find("`kx_XXtoi'") == std::string::npos)
            continue;
        bound = true;
        EXPECT_NE(std::string::npos, line.find(" to " + program + " [0]")) << line;
    }
    EXPECT_TRUE(bound) << "no binding of kx_XXtoi from the store in " << log;
}

} // namespace
