// Background jobs: a queue served by one worker thread, with a second thread
// that watches deadlines. A caller queues a pointer to its own job record and
// polls the returned task for the result.
//
// Cancellation is cooperative: a job asked to stop (its deadline passed, or
// cancel()) sees TaskPool::cancelRequested() turn true and should return soon;
// its task is marked cancelled only once its doWork has returned, so the
// caller's job record is never in use after wait() has come back.
//
// The threads start with the first job and end after 10000 rounds of 10 ms in
// a row without one; the next job starts them again. A subclass calls stop()
// in its own destructor, so no job runs while the subclass is torn down.
#ifndef HELPER_TOOLS_TASKPOOL_H
#define HELPER_TOOLS_TASKPOOL_H

#include <atomic>
#include <cstdint>
#include <deque>

#include "auto_lock.h"
#include "shared_ptr.h"

namespace helper {

class TaskPool;

namespace internal {

struct pthreadData;

void *taskPoolProc(void *pool);
void *taskPoolDeadLineProc(void *pool);
void sleep(int ms);

// True once the tick `now` has reached `deadline`, across the 2^32 wrap.
bool deadlineReached(uint32_t deadline, uint32_t now);

// Test hooks. The idle hook runs on the worker each time it has found no job
// for the whole idle limit, just before it decides to go down. The start hook
// runs before each thread is created; when it returns false the creation is
// taken as failed. Null turns a hook off.
typedef void (*TaskPoolIdleHook)(TaskPool *pool);
typedef bool (*TaskPoolThreadStartHook)(TaskPool *pool);
void setTaskPoolIdleHook(TaskPoolIdleHook hook);
void setTaskPoolThreadStartHook(TaskPoolThreadStartHook hook);

} // namespace internal

class TaskPool {
public:
    enum STATE { STATE_DOWN = 0, STATE_STARTING = 1, STATE_NORMAL = 2, STATE_SHUTTING_DOWN = 3 };

    // Rounds without a job after which the threads end.
    static const int kIdleRounds = 10000;

    class AsyncTask {
    public:
        bool ready() const { return ready_; }
        bool hasDeadline() const { return deadline_ != 0; }
        bool hasCanceled() const { return hasCanceled_; }
        // Polls every 10 ms until the task is ready or cancelled, or, for a
        // positive `timeout`, until that many ms have passed; then ready().
        bool wait(int timeout);
        bool wait() { return wait(-1); }
        // Raises std::runtime_error "async task not ready" unless ready.
        int result() const;

        AsyncTask(const AsyncTask &) = delete;
        AsyncTask &operator=(const AsyncTask &) = delete;

    private:
        friend class TaskPool;
        friend void *internal::taskPoolProc(void *pool);
        friend void *internal::taskPoolDeadLineProc(void *pool);
        AsyncTask();

        // Written under the pool lock, read by callers without it.
        std::atomic<bool> ready_;
        std::atomic<int> result_;
        std::atomic<uint32_t> deadline_;
        std::atomic<bool> hasCanceled_;
        std::atomic<bool> isRunning_;
        // The job was asked to stop (deadline or cancel()).
        std::atomic<bool> cancelRequested_;
    };

    struct QueueData {
        void *data;
        shared_ptr<AsyncTask> task;
    };

    TaskPool();
    // Stops the threads (finishing every queued job) and joins them.
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    // Starts the worker and deadline threads; false when already running, or
    // when a thread could not be created (reported, and the pool stays down).
    bool start();
    // Lets the worker finish every queued job, then joins both threads. False
    // when the pool was not running.
    bool stop();
    // Asks the running job to stop.
    void cancel();
    STATE state() const { return state_; }

    // Queues a job, starting the pool when needed. `deadline` ms from now the
    // job is asked to stop (0: never). Raises std::runtime_error "not started
    // yet" when the pool is shutting down or its threads cannot be started.
    shared_ptr<AsyncTask> enqueue(void *data, unsigned deadline);
    shared_ptr<AsyncTask> enqueue(void *data);

    // Stores the result and marks the task ready; the pool lock is held.
    void modify_task(shared_ptr<AsyncTask> task, int result);

    // Inside a doWork: true when the job running on this thread has been asked
    // to stop. False on any other thread.
    static bool cancelRequested();

protected:
    // Runs on the worker thread, never with the pool lock held. Writes the
    // job's result code through `result`. An error derived from std::exception
    // leaves the task cancelled.
    virtual void doWork(void *data, int *result) = 0;

private:
    friend void *internal::taskPoolProc(void *pool);
    friend void *internal::taskPoolDeadLineProc(void *pool);

    enum StartResult { StartDone, StartAlreadyRunning, StartFailed };
    StartResult startThreads();
    void cancelLocked();
    void joinThreads();

    std::deque<shared_ptr<QueueData>> taskQueue_;
    std::atomic<STATE> state_;
    AutoLock mutex_;
    internal::pthreadData *data_;
};

} // namespace helper

#endif
