// Task pools on real threads, with the simulator's time scale so that the
// idle limit (10000 rounds of 10 ms) and the deadline checks pass in a blink.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pos_sys.h"
#include "sim/core.h"
#include "taskpool.h"

namespace {

// Terminal time runs a thousand times faster than the host's.
const bool kScaled = sim::set_time_scale(0.001);

int running_threads() {
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

// A thread that pthread_join has already waited for can stay listed under
// /proc for a moment while the kernel finishes taking it down, so one read
// may count it. The settled count is the lowest of a few reads; a count is
// awaited for a host-time bound that only a thread really left running
// reaches.
int settled_threads() {
    int least = running_threads();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        least = std::min(least, running_threads());
    }
    return least;
}

int threads_once_settled_to(int expected) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int n = running_threads();
    while (n != expected && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = running_threads();
    }
    return n;
}

// Polls `done` every 10 ms of terminal time for at most `ms` (a limit only
// a broken pool reaches).
template <class Done>
bool eventually(Done done, uint32_t ms = 20000000) {
    const uint32_t start = sysGetTimerCount();
    while (!done()) {
        if (sysGetTimerCount() - start > ms)
            return false;
        sysDelayMs(10);
    }
    return true;
}

struct Job {
    enum Kind { Return, Throw, UntilCancelled } kind = Return;
    int value = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> release{false}; // UntilCancelled: return once set
    std::atomic<int> order{0};
};

std::atomic<int> g_sequence{0};

class TestPool : public helper::TaskPool {
public:
    ~TestPool() { stop(); }

protected:
    void doWork(void *data, int *result) override {
        Job *job = static_cast<Job *>(data);
        job->order = ++g_sequence;
        job->started = true;
        switch (job->kind) {
        case Job::Return:
            *result = job->value;
            return;
        case Job::Throw:
            throw std::runtime_error("job failed");
        case Job::UntilCancelled:
            // A job that notices the request and ends at its own pace.
            eventually([] { return helper::TaskPool::cancelRequested(); });
            job->sawCancel = helper::TaskPool::cancelRequested();
            eventually([job] { return job->release.load(); });
            *result = job->value;
            return;
        }
    }
};

class TaskPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kScaled);
        baseline_ = settled_threads();
    }
    void TearDown() override {
        helper::internal::setTaskPoolIdleHook(nullptr);
        helper::internal::setTaskPoolThreadStartHook(nullptr);
    }
    int baseline_ = 0;
};

TEST_F(TaskPoolTest, JobResultAndOrder) {
    TestPool pool;
    Job a, b;
    a.value = 7;
    b.value = -40;
    helper::shared_ptr<helper::TaskPool::AsyncTask> ta = pool.enqueue(&a);
    helper::shared_ptr<helper::TaskPool::AsyncTask> tb = pool.enqueue(&b);
    EXPECT_EQ(helper::TaskPool::STATE_NORMAL, pool.state());
    ASSERT_TRUE(tb->wait());
    ASSERT_TRUE(ta->wait(0));
    EXPECT_EQ(7, ta->result());
    EXPECT_EQ(-40, tb->result());
    EXPECT_LT(a.order, b.order);
    EXPECT_FALSE(ta->hasCanceled());
    EXPECT_FALSE(ta->hasDeadline());
}

TEST_F(TaskPoolTest, ThrowingJobIsCancelledAndHasNoResult) {
    TestPool pool;
    Job bad, good;
    bad.kind = Job::Throw;
    good.value = 3;
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&bad);
    EXPECT_FALSE(t->wait());
    EXPECT_TRUE(t->hasCanceled());
    EXPECT_FALSE(t->ready());
    try {
        t->result();
        FAIL() << "result() of a cancelled task";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("async task not ready", e.what());
    }
    // The worker lives on.
    helper::shared_ptr<helper::TaskPool::AsyncTask> next = pool.enqueue(&good);
    ASSERT_TRUE(next->wait());
    EXPECT_EQ(3, next->result());
}

TEST_F(TaskPoolTest, DeadlineCancelsOnlyAfterDoWorkReturned) {
    TestPool pool;
    Job job;
    job.kind = Job::UntilCancelled;
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&job, 2000);
    EXPECT_TRUE(t->hasDeadline());
    ASSERT_TRUE(eventually([&] { return job.sawCancel.load(); }));
    // Asked to stop, still inside doWork: the caller's record is in use.
    EXPECT_FALSE(t->hasCanceled());
    EXPECT_FALSE(t->wait(50));
    job.release = true;
    EXPECT_FALSE(t->wait());
    EXPECT_TRUE(t->hasCanceled());
    EXPECT_THROW(t->result(), std::runtime_error);
}

TEST_F(TaskPoolTest, CancelAsksTheRunningJob) {
    TestPool pool;
    Job job;
    job.kind = Job::UntilCancelled;
    job.release = true;
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&job);
    ASSERT_TRUE(eventually([&] { return job.started.load(); }));
    pool.cancel();
    EXPECT_FALSE(t->wait());
    EXPECT_TRUE(job.sawCancel);
    EXPECT_TRUE(t->hasCanceled());
}

TEST_F(TaskPoolTest, WaitWithTimeLimitLeavesTheJobRunning) {
    TestPool pool;
    Job job;
    job.kind = Job::UntilCancelled;
    job.value = 9;
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&job);
    ASSERT_TRUE(eventually([&] { return job.started.load(); }));
    EXPECT_FALSE(t->wait(200));
    EXPECT_FALSE(t->hasCanceled());
    pool.cancel();
    job.release = true;
    EXPECT_FALSE(t->wait());
}

// A job queued just as the worker has gone the whole idle limit without one
// must run, not be left in a pool that went down under it.
Job g_boundaryJob;
TestPool *g_boundaryPool = nullptr;
helper::shared_ptr<helper::TaskPool::AsyncTask> g_boundaryTask;
std::atomic<bool> g_boundaryHit{false};
std::atomic<bool> g_boundaryQueued{false};

void enqueue_at_boundary(helper::TaskPool *pool) {
    if (pool == g_boundaryPool && !g_boundaryHit.exchange(true)) {
        g_boundaryTask = g_boundaryPool->enqueue(&g_boundaryJob);
        g_boundaryQueued = true;
    }
}

TEST_F(TaskPoolTest, JobQueuedAtIdleBoundaryRuns) {
    TestPool pool;
    Job first;
    ASSERT_TRUE(pool.enqueue(&first)->wait());
    g_boundaryJob.value = 42;
    g_boundaryPool = &pool;
    helper::internal::setTaskPoolIdleHook(enqueue_at_boundary);
    ASSERT_TRUE(eventually([] { return g_boundaryQueued.load(); }));
    helper::internal::setTaskPoolIdleHook(nullptr);
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = g_boundaryTask;
    g_boundaryTask.reset();
    ASSERT_TRUE(t->wait(6000000));
    EXPECT_EQ(42, t->result());
}

TEST_F(TaskPoolTest, IdlePoolGoesDownAndStartsAgain) {
    TestPool pool;
    Job a, b;
    b.value = 5;
    ASSERT_TRUE(pool.enqueue(&a)->wait());
    EXPECT_EQ(baseline_ + 2, threads_once_settled_to(baseline_ + 2));
    ASSERT_TRUE(eventually([&] { return pool.state() == helper::TaskPool::STATE_DOWN; }));
    ASSERT_TRUE(eventually([&] { return running_threads() == baseline_; }));
    helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&b);
    ASSERT_TRUE(t->wait());
    EXPECT_EQ(5, t->result());
}

TEST_F(TaskPoolTest, StopRunsQueuedJobsAndJoinsThreads) {
    {
        TestPool pool;
        Job jobs[3];
        std::vector<helper::shared_ptr<helper::TaskPool::AsyncTask>> tasks;
        for (int i = 0; i < 3; ++i) {
            jobs[i].value = i + 1;
            tasks.push_back(pool.enqueue(&jobs[i]));
        }
        EXPECT_TRUE(pool.stop());
        EXPECT_EQ(helper::TaskPool::STATE_DOWN, pool.state());
        EXPECT_EQ(baseline_, threads_once_settled_to(baseline_));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(tasks[i]->ready());
            EXPECT_EQ(i + 1, tasks[i]->result());
        }
        EXPECT_FALSE(pool.stop());
        Job again;
        ASSERT_TRUE(pool.enqueue(&again)->wait());
    }
    // The pool's destructor left nothing running.
    EXPECT_EQ(baseline_, threads_once_settled_to(baseline_));
}

int g_startsToFail = 0;
int g_startCalls = 0;
bool fail_chosen_start(helper::TaskPool *) { return ++g_startCalls != g_startsToFail; }

TEST_F(TaskPoolTest, FailedThreadStartIsReported) {
    for (int failing : {1, 2}) { // the worker, then the deadline thread
        SCOPED_TRACE(failing);
        TestPool pool;
        g_startCalls = 0;
        g_startsToFail = failing;
        helper::internal::setTaskPoolThreadStartHook(fail_chosen_start);
        Job job;
        job.value = 11;
        EXPECT_THROW(pool.enqueue(&job), std::runtime_error);
        EXPECT_EQ(helper::TaskPool::STATE_DOWN, pool.state());
        EXPECT_EQ(baseline_, threads_once_settled_to(baseline_));
        EXPECT_FALSE(job.started);
        helper::internal::setTaskPoolThreadStartHook(nullptr);
        helper::shared_ptr<helper::TaskPool::AsyncTask> t = pool.enqueue(&job);
        ASSERT_TRUE(t->wait());
        EXPECT_EQ(11, t->result());
    }
}

TEST(TaskPoolDeadline, ComparedAcrossTheTickWrap) {
    struct {
        uint32_t deadline, now;
        bool reached;
    } const cases[] = {
        {1000, 999, false},
        {1000, 1000, true},
        {1000, 5000, true},
        {0x00000100u, 0xFFFFFF80u, false}, // set just before the wrap, due just after
        {0x00000100u, 0x00000100u, true},
        {0xFFFFFF80u, 0x00000010u, true}, // due before the wrap, looked at after it
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.reached, helper::internal::deadlineReached(c.deadline, c.now)) << c.deadline << " " << c.now;
}

} // namespace
