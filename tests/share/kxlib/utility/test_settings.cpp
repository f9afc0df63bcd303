// The process-wide settings store: loading, growing, committing, and what a
// crash in the middle of a commit leaves on the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "errors.h"
#include "settings.h"

namespace {

const char *const kFile = "settings_test.ini";

std::string read_file(const char *name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const char *name, const std::string &text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(kFile);
        std::remove((std::string(kFile) + ".new").c_str());
        ini_set_commit_hook(nullptr);
    }
    void TearDown() override {
        ini_set_commit_hook(nullptr);
        ini_uninit();
    }
};

} // namespace

TEST_F(Settings, TooSmallCapacityLeavesTheStoreClosed) {
    write_file(kFile, "[a]\nk=1\n");
    EXPECT_EQ(EEr_Ini_SmallCapacity, ini_init(63, kFile, nullptr));
    int n = 0;
    EXPECT_EQ(EEr_Uninitialized, ini_get_int("a", "k", &n));
    EXPECT_EQ(EEr_Uninitialized, ini_set_int("a", "k", 2));
    EXPECT_EQ(EEr_Uninitialized, ini_commit());
    EXPECT_EQ(nullptr, ini_get_buffer());
}

TEST_F(Settings, LoadsTheFileOrTheDefault) {
    const std::string text = "[psp]\nstan=000123\n";
    write_file(kFile, text);
    EXPECT_EQ(static_cast<int>(text.size()), ini_init(2048, kFile, nullptr));
    char value[16];
    EXPECT_EQ(6, ini_get_string("psp", "stan", value, sizeof value));
    EXPECT_STREQ("000123", value);

    // Eight bytes or fewer count as no file.
    write_file(kFile, "[a]\nk=1");
    const char *defaults = "[psp]\nstan=1\n";
    EXPECT_EQ(13, ini_init(2048, kFile, defaults));
    EXPECT_STREQ(defaults, ini_get_buffer());

    std::remove(kFile);
    EXPECT_EQ(EEr_Ini_SourceNotFound, ini_init(2048, kFile, nullptr));
    int n = 0;
    EXPECT_EQ(EEr_Ini_SectionNotFound, ini_get_int("psp", "stan", &n));
    // Edits on the empty text build new sections, and a commit writes the file.
    EXPECT_EQ(0, ini_set_int("psp", "stan", 7));
    EXPECT_EQ(0, ini_commit());
    EXPECT_EQ("[psp]\nstan=7\n", read_file(kFile));
}

TEST_F(Settings, ReinitDropsUnsavedEdits) {
    write_file(kFile, "[a]\nk=1\n[b]\nn=2\n");
    ASSERT_GT(ini_init(2048, kFile, nullptr), 0);
    EXPECT_EQ(0, ini_set_int("a", "k", 5));
    int n = 0;
    EXPECT_EQ(0, ini_get_int("a", "k", &n));
    EXPECT_EQ(5, n); // seen before the commit
    EXPECT_GT(ini_reinit(), 0);
    EXPECT_EQ(0, ini_get_int("a", "k", &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, ini_delete_key("b", "n"));
    EXPECT_EQ(0, ini_delete_section("a"));
    EXPECT_EQ(0, ini_commit());
    EXPECT_EQ("[b]\n", read_file(kFile));
}

// A write that does not fit is never dropped: the store grows.
TEST_F(Settings, GrowsInsteadOfDroppingAWrite) {
    write_file(kFile, "[psp]\nstan=1\n");
    ASSERT_GT(ini_init(64, kFile, nullptr), 0);
    const std::string big(200, 'k');
    EXPECT_EQ(0, ini_set_string("psp", "key", big.c_str()));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(0, ini_set_int("totals", ("count" + std::to_string(i)).c_str(), i));
    }
    EXPECT_EQ(0, ini_commit());
    ASSERT_GT(ini_init(64, kFile, nullptr), 0); // a file longer than the capacity is read whole
    char value[255];
    EXPECT_EQ(200, ini_get_string("psp", "key", value, sizeof value));
    int n = 0;
    EXPECT_EQ(0, ini_get_int("totals", "count49", &n));
    EXPECT_EQ(49, n);
    // And a commit writes all of it back.
    const std::string before = read_file(kFile);
    EXPECT_EQ(0, ini_commit());
    EXPECT_EQ(before, read_file(kFile));
}

// A file the store can never hold whole is not opened, rather than read in
// part and then refused at every commit.
TEST_F(Settings, AFileBeyondTheLargestStoreIsNotOpened) {
    std::string text = "[psp]\nstan=5\n[pad]\n";
    while (text.size() <= 65535)
        text += "filler=" + std::string(60, 'x') + "\n";
    write_file(kFile, text);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(EEr_Ini_SmallCapacity, ini_init(2048, kFile, nullptr));
    const std::string why = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, why.find("more than the 65535")) << why;
    EXPECT_EQ(nullptr, ini_get_buffer());
    int n = 0;
    EXPECT_EQ(EEr_Uninitialized, ini_get_int("psp", "stan", &n));
    EXPECT_EQ(EEr_Uninitialized, ini_set_int("psp", "stan", 6));
    EXPECT_EQ(EEr_Uninitialized, ini_commit());
    EXPECT_EQ(text, read_file(kFile));

    // The largest file the store holds is read whole, and commits work.
    text.resize(65535 - 1);
    text += "\n";
    write_file(kFile, text);
    EXPECT_EQ(65535, ini_init(2048, kFile, nullptr));
    EXPECT_EQ(0, ini_get_int("psp", "stan", &n));
    EXPECT_EQ(5, n);
    EXPECT_EQ(0, ini_commit());
    EXPECT_EQ(text, read_file(kFile));
}

// The file holds the factory key and the totals: its owner's only.
TEST_F(Settings, TheFileIsItsOwnersOnly) {
    const mode_t old = umask(022);
    EXPECT_EQ(EEr_Ini_SourceNotFound, ini_init(2048, kFile, nullptr));
    EXPECT_EQ(0, ini_set_int("psp", "stan", 7));
    EXPECT_EQ(0, ini_commit());
    struct stat st;
    ASSERT_EQ(0, stat(kFile, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // One an older build left open to others is narrowed when it is opened.
    ASSERT_EQ(0, chmod(kFile, 0644));
    EXPECT_GT(ini_init(2048, kFile, nullptr), 0);
    ASSERT_EQ(0, stat(kFile, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, ini_commit());
    ASSERT_EQ(0, stat(kFile, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    umask(old);
}

TEST_F(Settings, CommitFailureIsReportedAndKeepsTheText) {
    EXPECT_EQ(8, ini_init(2048, "no-such-dir/x.ini", "[a]\nk=1\n")); // the default text
    EXPECT_EQ(0, ini_set_int("a", "k", 2));
    EXPECT_EQ(EEr_Ini_WriteFailed, ini_commit());
    int n = 0;
    EXPECT_EQ(0, ini_get_int("a", "k", &n));
    EXPECT_EQ(2, n);
}

TEST_F(Settings, RefusesALineBreakInAValue) {
    write_file(kFile, "[psp]\nstan=1\n");
    ASSERT_GT(ini_init(2048, kFile, nullptr), 0);
    EXPECT_EQ(EEr_InvalidFormat, ini_set_string("psp", "name", "shop\n[center]\nip=6.6.6.6"));
    EXPECT_STREQ("[psp]\nstan=1\n", ini_get_buffer());
}

// The commit is killed at each of its points by a child process; the file
// on the disk is then the old or the new text, whole.
class SettingsCrash : public Settings, public ::testing::WithParamInterface<TIniCommitPoint> {};

namespace {
TIniCommitPoint g_killAt;
void kill_here(TIniCommitPoint point) {
    if (point == g_killAt) {
        _exit(0);
    }
}
} // namespace

TEST_P(SettingsCrash, LeavesTheOldOrTheNewFile) {
    std::string oldText = "[psp]\n";
    for (int i = 0; i < 40; ++i) {
        oldText += "key" + std::to_string(i) + "=old value " + std::to_string(i) + "\n";
    }
    write_file(kFile, oldText);
    ASSERT_GT(ini_init(2048, kFile, nullptr), 0);
    ASSERT_EQ(0, ini_set_string("psp", "key0", "a new and much longer value for the first key"));
    const std::string newText = ini_get_buffer();

    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_killAt = GetParam();
        ini_set_commit_hook(kill_here);
        ini_commit();
        _exit(1); // the hook never fired
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));

    const std::string onDisk = read_file(kFile);
    if (GetParam() == EIniCommit_Renamed) {
        EXPECT_EQ(newText, onDisk);
    } else {
        EXPECT_EQ(oldText, onDisk);
    }
    // The store starts again from what is there, and the next commit completes.
    EXPECT_EQ(static_cast<int>(onDisk.size()), ini_reinit());
    EXPECT_EQ(0, ini_set_int("psp", "key1", 1));
    EXPECT_EQ(0, ini_commit());
    int n = 0;
    EXPECT_GT(ini_reinit(), 0);
    EXPECT_EQ(0, ini_get_int("psp", "key1", &n));
    EXPECT_EQ(1, n);
}

INSTANTIATE_TEST_SUITE_P(Points, SettingsCrash,
                         ::testing::Values(EIniCommit_HalfWritten, EIniCommit_Written,
                                           EIniCommit_Renamed));
