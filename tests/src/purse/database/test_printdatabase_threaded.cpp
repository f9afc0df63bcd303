// The receipt-marker job on its pool thread: it marks the newest receipt and
// drops the declined ones about `delay` ms later, and it runs its statements
// under the session lock, so a reader on another thread waits for it.
#include "dbtest.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "alterdatabase.h"
#include "iso8583.h"
#include "printdatabase.h"
#include "sim/core.h"

namespace {

struct Park {
    std::mutex m;
    std::condition_variable cv;
    bool parkMarker = false;
    bool parked = false;
    bool release = false;
    bool readerWaiting = false;
    bool markerDone = false;
};

Park &park() {
    static Park p;
    return p;
}

void hook(const char *point) {
    Park &p = park();
    std::unique_lock<std::mutex> lock(p.m);
    const std::string name = point;
    if (name == "print-marker-locked" && p.parkMarker) {
        p.parked = true;
        p.cv.notify_all();
        p.cv.wait(lock, [&] { return p.release; });
    } else if (name == "session-lock-wait" && p.parked && !p.release) {
        p.readerWaiting = true;
        p.cv.notify_all();
    } else if (name == "print-marker-done") {
        p.markerDone = true;
        p.cv.notify_all();
    }
}

void store(int rc, const char *stan) {
    ISO8583Packet p;
    std::memset(&p, 0, sizeof p);
    p.message_type = 21;
    p.response_code = static_cast<uint8_t>(rc);
    std::strcpy(p.tr2, "6037991234567890=1404");
    std::snprintf(p.stan, sizeof p.stan, "%s", stan);
    std::strcpy(p.amount, "1000");
    dt_set(1403, 5, 9, 10, 0, 0, &p.jalaliDateTime);
    ASSERT_TRUE(printdatabase().addReceipt(&p));
}

bool waitFor(std::unique_lock<std::mutex> &lock, bool Park::*flag) {
    Park &p = park();
    return p.cv.wait_for(lock, std::chrono::seconds(20), [&] { return p.*flag; });
}

class MarkerJob : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::set_time_scale(0.01); // the 2000 ms of the card flow last 20 ms
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
        dbtest::rawExec("DELETE FROM print;");
        Park &p = park();
        std::lock_guard<std::mutex> lock(p.m);
        p.parkMarker = p.parked = p.release = p.readerWaiting = p.markerDone = false;
        purse::database::setFaultHook(hook);
    }
    void TearDown() override {
        printIsShownMarkerTaskPool.stop();
        purse::database::setFaultHook(nullptr);
    }
};

TEST_F(MarkerJob, MarksTheNewestAndDropsTheDeclinedAfterItsDelay) {
    store(0, "000001");
    store(55, "000002");
    printdatabase::setIsShown(2000);
    {
        std::unique_lock<std::mutex> lock(park().m);
        ASSERT_TRUE(waitFor(lock, &Park::markerDone));
    }
    EXPECT_EQ("1", dbtest::queryText("SELECT count(*) FROM print;"));
    EXPECT_EQ("000001", dbtest::queryText("SELECT STAN FROM print;"));
    EXPECT_EQ("<none>", dbtest::queryText("SELECT STAN FROM print WHERE STAN = '000002';"));
}

// Each mark is for the receipt that was newest when it was asked for: a
// second receipt printed while the first mark still waits gets its own.
TEST_F(MarkerJob, TwoMarksInARowBothMarkTheReceiptNewestAtTheirCall) {
    store(0, "000001");
    printdatabase::setIsShown(5000); // still waiting when the next receipt is stored
    store(0, "000002");
    printdatabase::setIsShown(10);
    printIsShownMarkerTaskPool.stop(); // lets both queued jobs finish
    EXPECT_EQ("000001:1|000002:1",
              dbtest::queryText("SELECT group_concat(STAN || ':' || ISSHOWN, '|') FROM "
                                "(SELECT STAN, ISSHOWN FROM print ORDER BY ID);"));
}

TEST_F(MarkerJob, AReaderWaitsWhileTheMarkerHoldsTheSession) {
    store(0, "000001");
    store(51, "000002");
    Park &p = park();
    {
        std::lock_guard<std::mutex> lock(p.m);
        p.parkMarker = true;
    }
    printdatabase::setIsShown(0);
    {
        std::unique_lock<std::mutex> lock(p.m);
        ASSERT_TRUE(waitFor(lock, &Park::parked));
    }

    // The main thread searches while the marker is parked inside the lock.
    bool found = true;
    std::thread reader([&] {
        std::vector<printdatabase> rows;
        found = printdatabase().getReceiptByStan("000002", rows);
    });
    {
        std::unique_lock<std::mutex> lock(p.m);
        ASSERT_TRUE(waitFor(lock, &Park::readerWaiting));
        p.release = true;
        p.cv.notify_all();
    }
    reader.join();
    // The reader ran after the marker's delete, never beside it.
    EXPECT_FALSE(found);
    EXPECT_EQ("<none>", dbtest::queryText("SELECT STAN FROM print WHERE STAN = '000002';"));
}

} // namespace
