// The card reader and the swipe entry at the idle screen: which track 2 is a
// card (a table of lengths, unterminated and short reads), what a swipe does
// (light, beep, flags, the driver run, the reader reopened, track 2 kept), the
// cleaner that drops a card and touches nothing, no descriptor left behind
// after many swipes, and the reversal type of each request type.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>

#include "apptest.h"
#include "cardmodule.h"
#include "errors.h"
#include "globalparams.h"
#include "magneticcard.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"

namespace {

// Counts the entries of /proc/self/fd. The directory's "." and ".." and the descriptor that
// opendir itself holds are counted too, the same three each time, so only the comparison of two
// results means anything.
std::size_t openFiles() {
    std::size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// The base text has 21 characters, so track(19) and track(20) are cut from it ("...=29" and
// "...=291") while longer lengths are filled up with zeros: track(36) ends in fifteen of them.
std::string track(std::size_t length) {
    std::string t = "6037991234567893=2912";
    while (t.size() < length)
        t += '0';
    return t.substr(0, length);
}

class CardReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        // The no-card waits are host waits of the poll: kept short.
        sim::set_time_scale(0.01);
        apptest::cleanDevices();
        apptest::workingFiles();
        // A fatal failure here makes gtest skip the test body, so no test runs on a module that
        // did not start.
        ASSERT_EQ(0, taskMagneticCard_init());
        sim::reset_magstripe();
        global_param()->runtime.Flags.clear();
    }
    void TearDown() override {
        sim::reset_magstripe();
        sim::set_time_scale(1);
        sim::use_virtual_clock(false);
    }
    // Returns void because ASSERT macros need it. A failed ASSERT leaves only this helper, and the
    // calling test goes on with the failure recorded.
    static void swipe(const std::string &track2, bool shortRead = false) {
        sim::Swipe s;
        s.track2 = track2;
        s.short_read = shortRead;
        ASSERT_TRUE(sim::mag_swipe(s));
    }
};

struct TrackCase {
    const char *name;
    std::string track2;
    bool shortRead;
    bool card;
};

// The accepted lengths are 20 to 37 with both ends included, so the rows stand on each side of
// both limits. A track that is too long is refused, not shortened to 37.
const TrackCase kTrackCases[] = {
    {"NineteenIsNoCard", track(19), false, false},
    {"TwentyIsACard", track(20), false, true},
    {"ThirtySevenIsACard", track(37), false, true},
    {"ThirtyEightIsNoCardNotCut", track(38), false, false},
    {"FullFieldUnterminatedIsNoCard", track(244), false, false},
    {"ShortReadIsNoCard", track(30), true, false},
    {"EmptyTrackIsNoCard", "", false, false},
};

class TrackTwo : public CardReader, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(TrackTwo, Case) {
    const TrackCase &c = GetParam();
    // A known text in tr2 shows whether a refused read left the earlier track alone; an accepted
    // one must replace it completely.
    std::strcpy(tr2, "previous");
    swipe(c.track2, c.shortRead);
    EXPECT_EQ(c.card ? ESuccess : EEr_UserDefined, helper_readMagneticCard());
    EXPECT_STREQ(c.card ? c.track2.c_str() : "previous", tr2);
    // A refused read is taken from the queue as well, so the next poll does not meet the same bad
    // swipe again.
    EXPECT_EQ(0u, sim::mag_queued());
}

INSTANTIATE_TEST_SUITE_P(Reader, TrackTwo, ::testing::ValuesIn(kTrackCases),
                         [](const ::testing::TestParamInfo<TrackCase> &i) { return std::string(i.param.name); });

// The same absence of a card has two results: EEr_UserDefined from the read helper,
// EEr_dataNotFound from the check that calls for a swipe.
TEST_F(CardReader, NoCardWaitsAtMostTheSwipeWaitAndShowsNothing) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(EEr_UserDefined, helper_readMagneticCard());
    EXPECT_EQ(EEr_dataNotFound, taskMagneticCard_checkCardSwiped(false));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0u, sim::sound_counts().total());
}

// The swipe runs the transaction driver; on this terminal, which has done no
// daily logon, it ends there (-40): nothing is sent, the link is hung up
// and the reader opened again.
TEST_F(CardReader, SwipeLightsBeepsSetsFlagsAndReopensTheReader) {
    // Light off and all four flags raised: each starts opposite to what the swipe must leave, so a
    // step that is skipped shows up.
    lcdLight(0);
    flagReversalNeed = flagReversalPrintNeed = flagSettlementNeed = flagPaperFinished = true;
    const std::size_t opens = sim::mag_opens();
    const std::string card = track(36);
    swipe(card);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EEr_OperationFailed, taskMagneticCard_checkCardSwiped(false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, sim::light_mode());
    EXPECT_EQ(1u, sim::sound_counts().sysBeep);
    EXPECT_FALSE(flagReversalNeed || flagReversalPrintNeed || flagSettlementNeed || flagPaperFinished);
    const RuntimeFlags &flags = global_param()->runtime.Flags;
    EXPECT_TRUE(flags.test(LCDChange));
    EXPECT_TRUE(flags.test(ResetIndependentAmount));
    EXPECT_STREQ(card.c_str(), tr2);
    EXPECT_TRUE(sim::screen_has_text("LOGON IS REQUIRED"));
    EXPECT_EQ(0u, sim::mag_resets());
    // One more open with still one open descriptor means that the old descriptor was closed on the
    // way. The zero above says this was a reopening, not a reset.
    EXPECT_EQ(opens + 1, sim::mag_opens());
    EXPECT_EQ(1u, sim::mag_open_descriptors());
    // The card number never reaches the diagnostics.
    EXPECT_EQ(std::string::npos, out.find("6037991234")) << out;
}

TEST_F(CardReader, CleanerDropsTheCardAndTouchesNothing) {
    flagReversalNeed = true;
    // A flag is set beforehand so that a cleaner which cleared the runtime flags would change the
    // word compared below.
    global_param()->runtime.Flags.set(MagneticCardActive, true);
    const uint32_t word = global_param()->runtime.Flags.word();
    const std::size_t opens = sim::mag_opens();
    std::strcpy(tr2, "previous");
    swipe(track(30));
    // With true the card is still read: the queue empties and tr2 is overwritten. Only the flags,
    // the sound and the reopening are left out.
    EXPECT_EQ(EEr_OperationFailed, taskMagneticCard_checkCardSwiped(true));
    EXPECT_EQ(0u, sim::mag_queued());
    EXPECT_STREQ(track(30).c_str(), tr2);
    EXPECT_TRUE(flagReversalNeed);
    EXPECT_EQ(word, global_param()->runtime.Flags.word());
    EXPECT_EQ(0u, sim::sound_counts().total());
    EXPECT_EQ(opens, sim::mag_opens());
    // SetUp itself clears only the runtime flags. This one is a global, so it is put back by hand
    // for the tests that follow.
    flagReversalNeed = false;
}

TEST_F(CardReader, ManySwipesLeaveNoDescriptorBehind) {
    // One swipe goes before the count, so that descriptors opened once at the first run and then
    // kept are not taken for a leak.
    swipe(track(30));
    ASSERT_EQ(EEr_OperationFailed, taskMagneticCard_checkCardSwiped(false));
    const std::size_t files = openFiles();
    for (int i = 0; i < 200; ++i) {
        swipe(track(30));
        ASSERT_EQ(EEr_OperationFailed, taskMagneticCard_checkCardSwiped(false));
    }
    EXPECT_EQ(files, openFiles());
    EXPECT_EQ(1u, sim::mag_open_descriptors());
}

TEST_F(CardReader, MissingReaderFindsNoCardAndStillWaits) {
    // Closing the descriptor and setting -1 stands for a reader that could not be opened. The
    // swipe then stays queued, and the check still lets at least 200 ms of terminal time pass, so
    // a polling loop does not spin.
    close(ifd);
    ifd = -1;
    swipe(track(30));
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_dataNotFound, taskMagneticCard_checkCardSwiped(false));
    EXPECT_GE(sysGetTimerCount() - start, 200u);
    EXPECT_EQ(1u, sim::mag_queued());
    // ifd is shared by the whole module, so the reader is opened again before the test ends.
    taskMagneticCard_reopenReader();
}

// The conversion works in place and returns whether it changed anything. Type 21 becomes 41, while
// 41 itself stays 41 with false, so a second call does no harm to a record already converted.
TEST_F(CardReader, ReversalTypeOfEachRequest) {
    const struct {
        uint8_t request;
        bool changed;
        uint8_t after;
    } kCases[] = {
        {21, true, 41}, {22, true, 42}, {23, true, 43}, {24, true, 44}, {27, true, 45},
        {11, false, 11}, {83, false, 83}, {41, false, 41},
    };
    for (const auto &c : kCases) {
        packet->message_type = c.request;
        EXPECT_EQ(c.changed, convertPacketMessageTypeToReversal()) << int(c.request);
        EXPECT_EQ(c.after, packet->message_type) << int(c.request);
    }
}

TEST_F(CardReader, ModuleStateAsAFlowFindsIt) {
    ASSERT_NE(nullptr, packet);
    ASSERT_NE(nullptr, packetAdvice);
    ASSERT_NE(nullptr, clsAdvice);
    EXPECT_NE(packet, packetAdvice);
    EXPECT_TRUE(flagReversalConnectionNeed);
    EXPECT_TRUE(flagLastLoginChange);
    EXPECT_EQ(288000u, reversalTime[6]);
    EXPECT_EQ(64u, std::strlen(base64_chars));
    // Opening again closes the old descriptor first.
    taskMagneticCard_reopenReader();
    taskMagneticCard_reopenReader();
    EXPECT_EQ(1u, sim::mag_open_descriptors());
}

} // namespace
