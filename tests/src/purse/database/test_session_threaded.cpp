// The session lock: one thread parked inside the lock in the middle of a
// statement (its result read only half-way) keeps every other thread out
// until it is done.
#include "dbtest.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "purseconfig.h"

namespace {

struct Park {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id parkedThread;
    bool parked = false;
    bool release = false;
    bool otherWaiting = false;
    bool otherDone = false;
};

Park &park() {
    static Park p;
    return p;
}

void parkHook(const char *point) {
    Park &p = park();
    std::unique_lock<std::mutex> lock(p.m);
    const std::string name = point;
    if (name == "config_db-loaded" && std::this_thread::get_id() == p.parkedThread) {
        p.parked = true;
        p.cv.notify_all();
        p.cv.wait(lock, [&] { return p.release; });
    } else if (name == "session-lock-wait" && std::this_thread::get_id() != p.parkedThread) {
        p.otherWaiting = true;
        p.cv.notify_all();
    }
}

TEST(SessionLockThreaded, ASecondThreadWaitsForAStatementInProgress) {
    dbtest::loadStoredDataKey();
    dbtest::freshFromInit();
    task_AlterDatabase();

    Park &p = park();
    purse::database::setFaultHook(parkHook);

    std::thread first([&] {
        {
            std::lock_guard<std::mutex> lock(p.m);
            p.parkedThread = std::this_thread::get_id();
        }
        PurseConfig config(2); // parks after its select, before reading the row
        EXPECT_STREQ("11111111", config.tid);
    });
    {
        std::unique_lock<std::mutex> lock(p.m);
        p.cv.wait(lock, [&] { return p.parked; });
    }

    std::thread second([&] {
        ConnectionConfig c(2);
        c.port1 = 4321;
        c.update();
        std::lock_guard<std::mutex> lock(p.m);
        p.otherDone = true;
        p.cv.notify_all();
    });
    {
        // Either the second thread reports that it waits for the lock, or,
        // without a lock, it gets through while the first is still inside.
        std::unique_lock<std::mutex> lock(p.m);
        p.cv.wait(lock, [&] { return p.otherWaiting || p.otherDone; });
        EXPECT_TRUE(p.otherWaiting);
        EXPECT_FALSE(p.otherDone);
        p.release = true;
        p.cv.notify_all();
    }
    first.join();
    second.join();
    purse::database::setFaultHook(nullptr);
    EXPECT_TRUE(p.otherDone);
    EXPECT_EQ(4321, ConnectionConfig(2).port1);
}

TEST(SessionLockThreaded, RecordsUsedFromSeveralThreadsStayWhole) {
    dbtest::loadStoredDataKey();
    dbtest::freshFromInit();
    task_AlterDatabase();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                ConnectionConfig c(10 + t);
                c.port1 = static_cast<uint16_t>(1000 * t + i);
                c.update();
                PurseConfig config(2);
                EXPECT_STREQ("11111111", config.tid);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(1000 * t + 9, ConnectionConfig(10 + t).port1);
}

// Another program (a maintenance shell, a test reading the file) holding the
// file's write lock for a moment makes the terminal's next write wait for it,
// not fail: the terminal would otherwise end on "database is locked".
TEST(SessionLockThreaded, AWriteWaitsForAnotherProgramsShortLock) {
    dbtest::loadStoredDataKey();
    dbtest::freshFromInit();
    task_AlterDatabase();
    EXPECT_STREQ("11111111", PurseConfig(2).tid); // the session is open

    sqlite3 *other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dbtest::dbFile(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    ConnectionConfig c(2);
    c.port1 = 4322;
    EXPECT_NO_THROW(c.update());
    holder.join();
    sqlite3_close(other);
    EXPECT_EQ(4322, ConnectionConfig(2).port1);
}

} // namespace
