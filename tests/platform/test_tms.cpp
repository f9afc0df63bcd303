// The TMS service's contract: it asks over the caller's socket, keeps a
// package only when its length and digest check out, records every download
// and staging, stages nothing it did not fetch, waits no longer than the
// socket's own limit, and draws its result screen.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pos_lcd.h"
#include "pos_tms.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/tms.h"

namespace {

const char kTid[] = "1A2B3C4D";

// Gives two lower-case digits a byte, 64 in all. The case matters, since the service refuses a
// digest in capitals. The three-byte buffer holds two digits and the terminator.
std::string sha256hex(const std::string &data) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), d);
    std::string hex;
    char b[3];
    for (unsigned char c : d) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

// Binary mode keeps the bytes as they are, and a file that cannot be opened gives an empty string.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The terminal's end and the TMS's end of one connection; what the TMS says
// is written before the download reads it.
class Link {
  public:
    // fds_[0] is the terminal's end, handed to the service; fds_[1] is the end the test speaks and
    // listens on.
    Link() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
        // A short receive limit, so a silent TMS ends the read (real time).
        timeval tv{0, 50000};
        // 50000 microseconds, or 50 ms, on the terminal's end only. Without the limit the cases
        // with a silent TMS would block for good.
        setsockopt(fds_[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Link() {
        close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    // Nobody is reading yet when this runs, since the test has a single thread. The whole answer
    // must therefore fit in the socket's buffer, or the write would block.
    void say(const std::string &bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // The TMS has said all it will: the terminal reads the end.
    void hangUp() { shutdown(fds_[1], SHUT_WR); }
    // Does not wait, so a request that was never sent gives an empty string. What is read is
    // consumed: a later call returns only what came since.
    std::string heard() {
        char buf[256] = {0};
        const ssize_t n = recv(fds_[1], buf, sizeof buf - 1, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Everything not set here is zero. The descriptor is lent, not handed over: the Link closes
    // it, so the record must not be used after the Link is gone.
    TMS_DOWNLOAD_CTRL ctrl(int commtype = 1) const {
        TMS_DOWNLOAD_CTRL c;
        std::memset(&c, 0, sizeof c);
        c.enbreak = 1;
        c.commtype = commtype;
        c.commport = fds_[0];
        std::strcpy(c.termID, kTid);
        return c;
    }

  private:
    int fds_[2] = {-1, -1};
};

class Tms : public ::testing::Test {
  protected:
    // The display is reset and given a font because the download and its result are drawn, and the
    // tests look for their text on the screen.
    void SetUp() override {
        sim::set_setting("font_dir", "");
        sim::reset_display();
        lcdSetFont("/home/user0/fonts/BALRG1.ttf", "UTF-8", 0, 14, 0);
        sim::reset_tms();
    }
    void TearDown() override { sim::reset_tms(); }
};

TEST_F(Tms, APackageIsFetchedCheckedKeptRecordedAndStagedOnce) {
    const std::string body(10000, 'x');
    Link link;
    // Header and body go out in one write, so the first body bytes can arrive together with the
    // header line and must still count towards the 10000.
    link.say("PKG app-2.0.bin " + std::to_string(body.size()) + " " + sha256hex(body) + "\n" + body);
    const TMS_DOWNLOAD_CTRL c = link.ctrl(3);
    EXPECT_EQ(tmsSetDispLang(0), 0);
    EXPECT_EQ(sim::tms_display_language(), 0);
    EXPECT_EQ(tmsDownload(&c), 1);
    EXPECT_EQ(link.heard(), std::string("TMS1 ") + kTid + "\n");
    EXPECT_EQ(fileText(sim::tms_dir() + "/app-2.0.bin"), body);
    EXPECT_TRUE(sim::screen_has_text("TMS download"));

    // Starting at -1 shows that the call itself wrote the zeros and ones checked below.
    int updated = -1, remaining = -1;
    EXPECT_EQ(tmsUpdate(0, &updated, &remaining), 0);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(tmsUpdate(0, &updated, &remaining), 0);
    EXPECT_EQ(updated, 0) << "a package is staged once";
    EXPECT_EQ(tmsRemoveTask(0), 0);
    // Two updates ran, but only one staged line is there: an update with nothing to stage leaves
    // no trace.
    EXPECT_EQ(sim::tms_record(), (std::vector<std::string>{
                                     "download tid=1A2B3C4D name=app-2.0.bin size=10000 verified=yes",
                                     "staged name=app-2.0.bin", "task removed"}));
    EXPECT_EQ(sim::run_command("tms-record").lines, sim::tms_record());
}

// One scripted answer of the TMS and what has to come of it: the download's return value and the
// only line the record may then hold.
struct Answer {
    const char *what;
    std::string bytes; // after the announcement's digest is filled in
    bool hangUp;
    int result;
    std::string recordLine;
};

TEST_F(Tms, NothingNewAndEveryBadAnswerKeepNothingAndStageNothing) {
    const std::string body = "new software";
    const std::string digest = sha256hex(body);
    std::string wrong = digest;
    // Changing one digit to another valid one keeps the header well formed, so only the comparison
    // of the digests can fail.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const std::string size = std::to_string(body.size());
    // Two kinds of failure show in the record. Once the header is accepted, the package is named
    // with verified=no; when no usable header arrives, only the error code is kept. "new software"
    // has 12 bytes, hence size=12. The 300 characters without a line end show that the header's
    // length is limited.
    const Answer kCases[] = {
        {"nothing new", "NONE\n", false, 0, "download tid=1A2B3C4D none"},
        {"wrong digest", "PKG p.bin " + size + " " + wrong + "\n" + body, false, TMS_ERR_DIGEST,
         "download tid=1A2B3C4D name=p.bin size=12 verified=no"},
        {"cut off", "PKG p.bin " + size + " " + digest + "\n" + body.substr(0, 5), true, TMS_ERR_CUT,
         "download tid=1A2B3C4D name=p.bin size=12 verified=no"},
        {"cut off, then silent", "PKG p.bin " + size + " " + digest + "\n" + body.substr(0, 5), false, TMS_ERR_CUT,
         "download tid=1A2B3C4D name=p.bin size=12 verified=no"},
        {"silent", "", false, TMS_ERR_RECV, "download tid=1A2B3C4D failed=-1003"},
        {"closed at once", "", true, TMS_ERR_RECV, "download tid=1A2B3C4D failed=-1003"},
        {"a name that leaves the folder", "PKG ../p.bin " + size + " " + digest + "\n" + body, false,
         TMS_ERR_PROTOCOL, "download tid=1A2B3C4D failed=-1004"},
        {"too large", "PKG p.bin 99999999999 " + digest + "\n", false, TMS_ERR_PROTOCOL,
         "download tid=1A2B3C4D failed=-1004"},
        {"upper-case digest", "PKG p.bin " + size + " " + std::string(64, 'A') + "\n", false, TMS_ERR_PROTOCOL,
         "download tid=1A2B3C4D failed=-1004"},
        {"a header without end", std::string(300, 'P'), false, TMS_ERR_PROTOCOL,
         "download tid=1A2B3C4D failed=-1004"},
    };
    for (const Answer &a : kCases) {
        // Each case starts with an empty record, so exactly one line can be expected after it.
        sim::reset_tms();
        Link link;
        link.say(a.bytes);
        // Hanging up ends only the TMS's sending side, so the terminal can still write its
        // request. Without it the read ends by the 50 ms limit, and the result is the same in both
        // the cut-off and the silent cases.
        if (a.hangUp)
            link.hangUp();
        const TMS_DOWNLOAD_CTRL c = link.ctrl();
        EXPECT_EQ(tmsDownload(&c), a.result) << a.what;
        EXPECT_EQ(sim::tms_record(), std::vector<std::string>{a.recordLine}) << a.what;
        // Neither the finished name nor the partial one may remain, or a later update could find a
        // package that failed its check.
        EXPECT_FALSE(std::ifstream(sim::tms_dir() + "/p.bin").good()) << a.what;
        EXPECT_FALSE(std::ifstream(sim::tms_dir() + "/p.bin.part").good()) << a.what;
        int updated = -1, remaining = -1;
        // Having nothing to stage is not an error: the call returns 0 and reports the count as 0.
        EXPECT_EQ(tmsUpdate(0, &updated, &remaining), 0) << a.what;
        EXPECT_EQ(updated, 0) << a.what;
    }
}

TEST_F(Tms, BadRecordsFaultsAndTheResultScreen) {
    Link link;
    // Types 1 and 3 are accepted elsewhere in these tests; 2 is not.
    TMS_DOWNLOAD_CTRL c = link.ctrl(2);
    EXPECT_EQ(tmsDownload(&c), TMS_ERR_PARAM);
    c = link.ctrl();
    // The field is filled to its last byte with no terminator, so the check has to stay within the
    // array's size.
    std::memset(c.termID, '1', sizeof c.termID);
    EXPECT_EQ(tmsDownload(&c), TMS_ERR_PARAM);
    c = link.ctrl();
    c.commport = -1;
    EXPECT_EQ(tmsDownload(&c), TMS_ERR_PARAM);
    EXPECT_EQ(tmsDownload(nullptr), TMS_ERR_PARAM);
    EXPECT_EQ(tmsSetDispLang(1), TMS_ERR_PARAM);
    // Calls refused for their parameters are not downloads and leave no line in the record.
    EXPECT_TRUE(sim::tms_record().empty());

    // An armed fault answers for the call; nothing is fetched or staged.
    const std::string body = "pkg";
    link.say("PKG a.bin 3 " + sha256hex(body) + "\n" + body);
    ASSERT_TRUE(sim::run_command("tms-fail update -5").ok);
    c = link.ctrl();
    EXPECT_EQ(tmsDownload(&c), 1);
    int updated = -1, remaining = -1;
    // The package was fetched by the download just before, yet the armed fault answers first and
    // the count is set to 0. The package stays waiting, which the removal further down depends on.
    EXPECT_EQ(tmsUpdate(0, &updated, &remaining), -5);
    EXPECT_EQ(updated, 0);
    // A code of 0 disarms the fault.
    ASSERT_TRUE(sim::run_command("tms-fail update 0").ok);
    ASSERT_TRUE(sim::run_command("tms-fail download -9").ok);
    EXPECT_EQ(tmsDownload(&c), -9);
    // One request in total: it belongs to the successful download. The refused calls before it and
    // the failing one after it sent nothing.
    EXPECT_EQ(link.heard(), std::string("TMS1 ") + kTid + "\n") << "a failing download does not ask";
    EXPECT_EQ(tmsRemoveTask(0), 0);
    EXPECT_EQ(tmsUpdate(0, &updated, &remaining), 0);
    EXPECT_EQ(updated, 0) << "the ended task dropped what was not handed over";
    // The fault needs a known call and a number that is not positive, and tms-record takes no
    // argument.
    for (const char *bad : {"tms-fail", "tms-fail update", "tms-fail install -1", "tms-fail update 5",
                            "tms-fail update x", "tms-record now"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;

    // A known code is shown in words; one without a text of its own, such as -1 below, is shown as
    // a number.
    EXPECT_EQ(tmsShowRet(0, 4, 0x21, TMS_ERR_RECV), 0);
    EXPECT_TRUE(sim::screen_has_text("TMS: no answer"));
    EXPECT_EQ(tmsShowRet(0, 4, 0x21, -1), 0);
    EXPECT_TRUE(sim::screen_has_text("TMS: error -1"));
}

} // namespace
