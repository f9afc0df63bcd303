// Starting one of the build's own programs (the switch simulator, posctl) from
// a test. In a cross build those programs are for the terminal's processor and
// run under the build's emulator, which a plain exec does not bring in: the
// emulator's words (empty in a native build) go in front of the command.
#ifndef PAYTERM_TESTS_TARGET_PROGRAM_H
#define PAYTERM_TESTS_TARGET_PROGRAM_H

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// `argv` with the emulator in front; argv[0] stays the program's path.
inline std::vector<std::string> target_command(const std::vector<std::string> &argv) {
    std::vector<std::string> command;
    std::istringstream words(PAYTERM_EMULATOR);
    for (std::string w; words >> w;)
        command.push_back(w);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// Replaces this (forked) process by the program; returns only on failure.
inline void exec_target(const std::vector<std::string> &argv) {
    std::vector<std::string> command = target_command(argv);
    std::vector<char *> pointers;
    for (std::string &w : command)
        pointers.push_back(&w[0]);
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
}

} // namespace testsupport

#endif
