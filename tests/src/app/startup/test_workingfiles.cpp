// The working files of a first start: copied whole in 1024-byte chunks when
// missing, left alone when there (even when they cannot be opened), an empty
// file for a missing initial copy, and never half a file under the name: a
// full disk or a kill in the middle of the copy leaves the name free, and the
// next start copies cleanly.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "apptest.h"
#include "workingfiles.h"

namespace {

const char kInitial[] = "initial.bin";
const char kWorking[] = "working.bin";

bool exists(const char *name) { return access(name, F_OK) == 0; }

class WorkingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *n : {kInitial, kWorking, "working.bin.new"})
            std::remove(n);
        // Three and a half chunks, no two alike.
        content.clear();
        for (int i = 0; i < 3584; ++i)
            content += static_cast<char>((i * 7 + i / 256) & 0xFF);
        std::ofstream(kInitial, std::ios::binary) << content;
    }
    void TearDown() override {
        startup::testing::setCopyHook(nullptr);
        startup::testing::setWriteFault(nullptr);
    }
    std::string content;
};

TEST_F(WorkingFiles, MissingFileIsCopiedInChunks) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(startup_prepareWorkingFile(kWorking, kInitial));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(content, apptest::fileText(kWorking));
    EXPECT_FALSE(exists("working.bin.new"));
    EXPECT_NE(std::string::npos, out.find("read 1024 bytes\nread 1024 bytes\nread 1024 bytes\nread 512 bytes\n"))
        << out;
    EXPECT_TRUE(checkFileExists(kWorking));
}

TEST_F(WorkingFiles, ExistingFileIsLeftAlone) {
    std::ofstream(kWorking, std::ios::binary) << "the real database";
    EXPECT_TRUE(startup_prepareWorkingFile(kWorking, kInitial));
    EXPECT_EQ("the real database", apptest::fileText(kWorking));
}

TEST_F(WorkingFiles, FileThatCannotBeOpenedIsReportedNotReplaced) {
    ASSERT_EQ(0, symlink("nowhere/transactions.db", kWorking));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(startup_prepareWorkingFile(kWorking, kInitial));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("cannot be opened")) << out;
    char target[64] = {0};
    ASSERT_GT(readlink(kWorking, target, sizeof target - 1), 0);
    EXPECT_STREQ("nowhere/transactions.db", target);
    std::remove(kWorking);
}

TEST_F(WorkingFiles, MissingInitialCopyGivesAnEmptyFile) {
    std::remove(kInitial);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(startup_prepareWorkingFile(kWorking, kInitial));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("-- failed to open src"));
    EXPECT_TRUE(exists(kWorking));
    EXPECT_EQ("", apptest::fileText(kWorking));
}

TEST_F(WorkingFiles, FullDiskLeavesNoFileUnderTheName) {
    static int writes;
    writes = 0;
    startup::testing::setWriteFault([] { return ++writes == 2 ? ENOSPC : 0; });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(startup_prepareWorkingFile(kWorking, kInitial));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("No space left on device"));
    EXPECT_FALSE(exists(kWorking));
    EXPECT_FALSE(exists("working.bin.new"));
    startup::testing::setWriteFault(nullptr);
    EXPECT_TRUE(startup_prepareWorkingFile(kWorking, kInitial));
    EXPECT_EQ(content, apptest::fileText(kWorking));
}

// The copy killed at `point` (its first occurrence) in a child process; the
// name stays free, and the next start makes the whole file.
class KilledCopy : public WorkingFiles, public ::testing::WithParamInterface<const char *> {};

TEST_P(KilledCopy, NextStartCopiesCleanly) {
    static const char *killAt;
    killAt = GetParam();
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        startup::testing::setCopyHook([](const char *point) {
            if (std::string(point) == killAt)
                _exit(9);
        });
        startup_prepareWorkingFile(kWorking, kInitial);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(9, WEXITSTATUS(status));
    EXPECT_FALSE(exists(kWorking));
    EXPECT_TRUE(exists("working.bin.new"));
    EXPECT_TRUE(startup_prepareWorkingFile(kWorking, kInitial));
    EXPECT_EQ(content, apptest::fileText(kWorking));
    EXPECT_FALSE(exists("working.bin.new"));
}

INSTANTIATE_TEST_SUITE_P(Startup, KilledCopy, ::testing::Values("chunk-written", "before-rename"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param) == "chunk-written" ? "AfterTheFirstChunk"
                                                                            : "BeforeTheRename";
                         });

} // namespace
