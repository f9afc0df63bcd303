// The magnetic-stripe reader's contract: a descriptor select() reports
// readable exactly while a card waits, one 768-byte record a read with each
// track's text and size, short reads, the time limit, the queue's bound and
// track length, magReset, and descriptors that are forgotten once closed.
#include <gtest/gtest.h>

#include <sys/select.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pos_mag.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/magstripe.h"

namespace {

// Works the card reader from both ends: swipes are queued through sim::mag_swipe or the control
// commands, then read as records from a descriptor that a real select() also watches. The select()
// here has a zero time-out, so it reports the state of that instant and never waits. The queue
// belongs to the reader and not to one descriptor, so a single swipe makes two open descriptors
// readable. Each fixture test starts with an emptied reader and one open descriptor of its own.
bool readable(int fd) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 0};
    return select(fd + 1, &set, nullptr, nullptr, &tv) == 1;
}

class Reader : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        // Also zeroes the count of resets, which a later test relies on when it expects exactly 1
        // after its single magReset.
        sim::reset_magstripe();
        fd = magstripe_open("/dev/magcard0", 2048);
        // A fatal failure in SetUp skips the test body, so no test runs with a negative
        // descriptor. TearDown still runs.
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        close(fd);
        sim::reset_magstripe();
        sim::use_virtual_clock(false);
    }
    int fd = -1;
};

TEST_F(Reader, ASwipeIsOneRecordAndTheDescriptorFollowsTheQueue) {
    EXPECT_FALSE(readable(fd));
    sim::Swipe s;
    s.track1 = "B6037991234567893^CARDHOLDER^2912";
    s.track2 = "6037991234567893=2912101000000000000";
    ASSERT_TRUE(sim::mag_swipe(s));
    EXPECT_TRUE(readable(fd));
    user_magcard_info info;
    // The fill makes sure that the zeros and terminators checked below were written by the read
    // and were not there before.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(768, magstripe_read_timeout(fd, &info, 100));
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(1, info.track[0].trackno);
    EXPECT_EQ(0, info.track[0].status);
    EXPECT_STREQ(s.track1.c_str(), info.track[0].data);
    EXPECT_EQ(2, info.track[1].trackno);
    EXPECT_EQ(static_cast<int>(s.track2.size()), info.track[1].size);
    EXPECT_STREQ(s.track2.c_str(), info.track[1].data);
    EXPECT_EQ(3, info.track[2].trackno);
    // The swipe had no track 3. Its entry still carries the number 3, but with status -1, size 0
    // and an empty string, where a track with text has status 0.
    EXPECT_EQ(-1, info.track[2].status);
    EXPECT_EQ(0, info.track[2].size);
    EXPECT_EQ('\0', info.track[2].data[0]);
}

TEST_F(Reader, NoCardWaitsOutTheLimitOnTheTerminalClock) {
    user_magcard_info info;
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(0, magstripe_read_timeout(fd, &info, 100));
    // The wait passes on the virtual clock, so the count is exactly 100 and not merely at least
    // 100.
    EXPECT_EQ(100u, sysGetTimerCount() - before);
    EXPECT_EQ(-1, magstripe_read_timeout(fd + 1000, &info, 100));
    EXPECT_EQ(-1, magstripe_read_timeout(fd, nullptr, 100));
    EXPECT_EQ(-1, magstripe_open("/dev/other", 2048));
}

TEST_F(Reader, TrackFillingItsFieldIsUnterminatedAndLongerIsRefused) {
    sim::Swipe full;
    full.track2 = std::string(sim::kMagTrackMax, '7');
    ASSERT_TRUE(sim::mag_swipe(full));
    sim::Swipe over;
    over.track2 = std::string(sim::kMagTrackMax + 1, '7');
    EXPECT_FALSE(sim::mag_swipe(over));
    user_magcard_info info;
    ASSERT_EQ(768, magstripe_read_timeout(fd, &info, 100));
    EXPECT_EQ(244, info.track[1].size);
    // Index 243 is the last byte of the 244-byte field, so a reader of a full track must go by
    // size and not look for a terminator.
    EXPECT_EQ('7', info.track[1].data[243]);
    // The next byte is track 3's number, not a terminator.
    EXPECT_EQ(3, info.track[2].trackno);
}

TEST_F(Reader, ShortReadLeavesTheRestOfTheRecord) {
    sim::Swipe s;
    s.track2 = "6037991234567893=2912";
    s.short_read = true;
    ASSERT_TRUE(sim::mag_swipe(s));
    user_magcard_info info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(sim::kMagShortRead, magstripe_read_timeout(fd, &info, 100));
    EXPECT_STREQ(s.track2.c_str(), info.track[1].data);
    // Byte 767 is the last of the record and still holds the fill, so the short read did not write
    // that far. Track 2 lies before the cut and arrives whole.
    EXPECT_EQ(0x55, reinterpret_cast<unsigned char *>(&info)[767]);
}

TEST_F(Reader, QueueHoldsFourAndResetEmptiesIt) {
    sim::Swipe s;
    s.track2 = "6037991234567893=2912";
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(sim::mag_swipe(s));
    EXPECT_FALSE(sim::mag_swipe(s));
    // The refused fifth swipe pushes out none of the four already waiting.
    EXPECT_EQ(4u, sim::mag_queued());
    EXPECT_EQ(0, magReset());
    EXPECT_EQ(0u, sim::mag_queued());
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(1u, sim::mag_resets());
}

TEST_F(Reader, EveryOpenDescriptorIsReadableAndClosedOnesAreForgotten) {
    const int second = magstripe_open("/dev/magcard0", 2048);
    ASSERT_GE(second, 0);
    ASSERT_NE(fd, second);
    EXPECT_EQ(2u, sim::mag_open_descriptors());
    sim::Swipe s;
    s.track2 = "6037991234567893=2912";
    ASSERT_TRUE(sim::mag_swipe(s));
    EXPECT_TRUE(readable(fd));
    EXPECT_TRUE(readable(second));
    // A plain close() is all it takes: the count falls to 1 and a read on the old number fails,
    // while the card stays for the other descriptor.
    close(second);
    EXPECT_EQ(1u, sim::mag_open_descriptors());
    user_magcard_info info;
    EXPECT_EQ(-1, magstripe_read_timeout(second, &info, 100));
    EXPECT_EQ(768, magstripe_read_timeout(fd, &info, 100));
}

TEST_F(Reader, ControlCommands) {
    // The first argument is track 2, the second track 1 and the third track 3, as the read at the
    // end of this test confirms.
    EXPECT_TRUE(sim::run_command("swipe 6037991234567893=2912 B6037^X^29 3TRACK").ok);
    EXPECT_TRUE(sim::run_command("swipe --short 6037991234567893=2912").ok);
    for (const char *bad : {"swipe", "swipe --short", "swipe --short A B", "swipe A B C D", "swipe --long A",
                            "reader 1"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;
    EXPECT_FALSE(sim::run_command("swipe " + std::string(245, '1')).ok);
    EXPECT_TRUE(sim::run_command("swipe " + std::string(244, '1')).ok);
    // Refused commands take no place in the queue: the two cards above, the one of 244 characters
    // and this one make four.
    EXPECT_TRUE(sim::run_command("swipe 1").ok);
    EXPECT_FALSE(sim::run_command("swipe 1").ok); // a fifth card
    const sim::Reply r = sim::run_command("reader");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(2u, r.lines.size());
    EXPECT_EQ("queued 4", r.lines[0]);
    EXPECT_EQ("open 1", r.lines[1]);
    user_magcard_info info;
    ASSERT_EQ(768, magstripe_read_timeout(fd, &info, 100));
    EXPECT_STREQ("B6037^X^29", info.track[0].data);
    EXPECT_STREQ("3TRACK", info.track[2].data);
    // The second card queued was the short one, so cards come out in the order they were swiped,
    // each with its own read length.
    EXPECT_EQ(sim::kMagShortRead, magstripe_read_timeout(fd, &info, 100));
}

} // namespace
