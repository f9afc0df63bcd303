/*
 * Runs queued jobs one at a time on a worker thread, with a second thread that watches their
 * deadlines. enqueue starts both threads when the pool is down, and the worker takes jobs from the
 * front of the queue, calls doWork and marks the task ready or canceled. After a long enough idle
 * spell the worker puts the pool down by itself, and a later enqueue starts it again. The mutex_
 * guards the queue and changes of state; the lifecycle mutex, taken before it, keeps start and
 * stop apart. Cancelling only sets a flag, which doWork can read through cancelRequested.
 */
#include "taskpool.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "pos_sys.h"

namespace helper {

namespace internal {

// The thread handles mean something only while their joinable flags are set. startThreads and stop
// use both under lifecycle, so each thread is joined once.
struct pthreadData {
    pthread_t thread{};
    pthread_t watchdog{};
    bool threadJoinable = false;
    bool watchdogJoinable = false;
    // Set by the worker as it ends: the deadline thread ends too.
    std::atomic<bool> watchdogStop{false};
    // start() and stop() one at a time, so a new pair of threads never meets
    // the pair that is ending.
    std::mutex lifecycle;
};

namespace {

std::atomic<TaskPoolIdleHook> g_idleHook{nullptr};
std::atomic<TaskPoolThreadStartHook> g_startHook{nullptr};

// The task whose doWork runs on this thread.
thread_local TaskPool::AsyncTask *t_running = nullptr;

const uint32_t kDeadlineCheckMs = 1000;
const int kRoundMs = 10;

} // namespace

void setTaskPoolIdleHook(TaskPoolIdleHook hook) { g_idleHook = hook; }
void setTaskPoolThreadStartHook(TaskPoolThreadStartHook hook) { g_startHook = hook; }

void sleep(int ms) { sysDelayMs(static_cast<uint32_t>(ms)); }

// The signed difference holds for times less than 2^31 ms apart. With deadline 5 and now FFFFFFFB
// (hex) it is -10, so not reached; at now 5 it is 0, so reached.
bool deadlineReached(uint32_t deadline, uint32_t now) {
    // The tick wraps after about 49.7 days; a plain comparison would take a
    // deadline just past the wrap as long gone.
    return static_cast<int32_t>(now - deadline) >= 0;
}

// The worker loop: each round runs at most one job or removes one finished entry, then sleeps
// kRoundMs. While the state is STATE_STARTING it touches no job.
void *taskPoolProc(void *arg) {
    TaskPool *pool = static_cast<TaskPool *>(arg);
    int idle = 0;
    for (;;) {
        if (pool->state_ == TaskPool::STATE_DOWN)
            break;
        if (++idle > TaskPool::kIdleRounds) {
            // The hook runs without the lock and before the queue is tested, so a job queued in
            // the meantime still keeps the thread up.
            if (TaskPoolIdleHook hook = g_idleHook)
                hook(pool);
            shared_ptr<AutoLock::AutoLockHandle> lock = pool->mutex_.lock();
            // Go down only with nothing queued: a job that came in at the
            // last moment runs first.
            if (pool->state_ == TaskPool::STATE_NORMAL && pool->taskQueue_.empty()) {
                pool->state_ = TaskPool::STATE_DOWN;
                break;
            }
            idle = 0;
        }
        const TaskPool::STATE state = pool->state_;
        if (state == TaskPool::STATE_NORMAL || state == TaskPool::STATE_SHUTTING_DOWN) {
            shared_ptr<AutoLock::AutoLockHandle> lock = pool->mutex_.lock();
            if (!pool->taskQueue_.empty()) {
                idle = 0;
                // These copies keep the entry and its task alive while the lock is released for
                // doWork.
                shared_ptr<TaskPool::QueueData> entry = pool->taskQueue_.front();
                shared_ptr<TaskPool::AsyncTask> task = entry->task;
                // A finished job stays at the front until the next round, which removes it here.
                if (task->ready_ || task->hasCanceled_) {
                    pool->taskQueue_.pop_front();
                } else {
                    task->isRunning_ = true;
                    // Released during the job, so that enqueue, cancel and the deadline thread are
                    // not held up by doWork.
                    lock.reset();
                    int result = 0;
                    bool failed = false;
                    t_running = task.get();
                    try {
                        pool->doWork(entry->data, &result);
                    } catch (const std::exception &) {
                        // A job that throws ends as canceled, so a waiting caller returns with
                        // false instead of waiting on.
                        failed = true;
                    }
                    t_running = nullptr;
                    lock = pool->mutex_.lock();
                    // A cancel request wins even when doWork returned normally; its result is then
                    // dropped.
                    if (failed || task->cancelRequested_) {
                        task->hasCanceled_ = true;
                        task->isRunning_ = false;
                    } else {
                        pool->modify_task(task, result);
                    }
                }
            } else if (state == TaskPool::STATE_SHUTTING_DOWN) {
                // stop ends the worker only once the queue is empty. No job can join it by then,
                // because enqueue adds only in STATE_NORMAL, tested under the same lock.
                break;
            }
        }
        sleep(kRoundMs);
    }
    pool->data_->watchdogStop = true;
    return nullptr;
}

// Checks deadlines about once a second, so a job may run up to about a second past its own before
// the request is set. Queued jobs that have not started are passed over.
void *taskPoolDeadLineProc(void *arg) {
    TaskPool *pool = static_cast<TaskPool *>(arg);
    uint32_t lastCheck = sysGetTimerCount();
    // Short sleeps, so the thread ends soon after the worker does.
    while (!pool->data_->watchdogStop) {
        const uint32_t now = sysGetTimerCount();
        if (now - lastCheck >= kDeadlineCheckMs) {
            lastCheck = now;
            shared_ptr<AutoLock::AutoLockHandle> lock = pool->mutex_.lock();
            for (std::size_t i = 0; i < pool->taskQueue_.size(); ++i) {
                // The bare pointer stays valid because the queue holds the task and entries are
                // removed only under this lock.
                TaskPool::AsyncTask *task = pool->taskQueue_[i]->task.get();
                if (task->hasDeadline() && !task->hasCanceled_ && task->isRunning_ &&
                    deadlineReached(task->deadline_, now))
                    pool->cancelLocked();
            }
        }
        sleep(kRoundMs);
    }
    return nullptr;
}

} // namespace internal

TaskPool::AsyncTask::AsyncTask()
    : ready_(false), result_(0), deadline_(0), hasCanceled_(false), isRunning_(false), cancelRequested_(false) {}

// Polls every 10 ms until the task is ready or canceled. A timeout of 0 or less waits without
// limit; false means canceled or timed out, and a timeout does not cancel the job.
bool TaskPool::AsyncTask::wait(int timeout) {
    const uint32_t finishTime = sysGetTimerCount() + static_cast<uint32_t>(timeout);
    while (!ready_ && !hasCanceled_) {
        if (timeout > 0 && static_cast<int32_t>(sysGetTimerCount() - finishTime) > 0)
            break;
        internal::sleep(10);
    }
    return ready_;
}

int TaskPool::AsyncTask::result() const {
    if (!ready_)
        throw std::runtime_error("async task not ready");
    return result_;
}

TaskPool::TaskPool() : state_(STATE_DOWN), data_(new internal::pthreadData) {}

TaskPool::~TaskPool() {
    stop();
    delete data_;
}

// Brings the pool from STATE_DOWN to STATE_NORMAL. The state lock is released while threads are
// joined and created, and lifecycle keeps other starts and stops out meanwhile.
TaskPool::StartResult TaskPool::startThreads() {
    std::lock_guard<std::mutex> lifecycle(data_->lifecycle);
    {
        shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
        if (state_ != STATE_DOWN)
            return StartAlreadyRunning;
        state_ = STATE_STARTING;
    }
    // The pair of an earlier spell ended on its own; release it first.
    joinThreads();
    // Must follow the join: an ending worker sets this flag to true, and doing so after the reset
    // would end the new deadline thread at once.
    data_->watchdogStop = false;

    internal::TaskPoolThreadStartHook hook = internal::g_startHook;
    // A start hook that returns false is treated like a failed pthread_create. It is asked once
    // for each thread.
    int rc = (hook != nullptr && !hook(this)) ? EAGAIN
                                              : pthread_create(&data_->thread, nullptr, internal::taskPoolProc, this);
    if (rc == 0) {
        data_->threadJoinable = true;
        hook = internal::g_startHook;
        rc = (hook != nullptr && !hook(this))
                 ? EAGAIN
                 : pthread_create(&data_->watchdog, nullptr, internal::taskPoolDeadLineProc, this);
        if (rc == 0)
            data_->watchdogJoinable = true;
    }
    if (rc != 0) {
        // A pool that looked started without its threads would never run a
        // job: stay down, say so, and let the caller see the failure.
        {
            shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
            // Set before the join, because a worker that did start leaves its loop only when it
            // sees this state.
            state_ = STATE_DOWN;
        }
        joinThreads();
        std::printf("\r\nTaskPool: cannot start a thread (%s)\r\n", std::strerror(rc));
        std::fflush(stdout);
        return StartFailed;
    }
    shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
    // Set only when both threads exist, so no job is accepted or run without its deadline thread.
    state_ = STATE_NORMAL;
    return StartDone;
}

void TaskPool::joinThreads() {
    // Worker first: it tells the deadline thread to end as it ends itself.
    if (data_->threadJoinable) {
        pthread_join(data_->thread, nullptr);
        data_->threadJoinable = false;
    }
    data_->watchdogStop = true;
    if (data_->watchdogJoinable) {
        pthread_join(data_->watchdog, nullptr);
        data_->watchdogJoinable = false;
    }
}

bool TaskPool::start() { return startThreads() == StartDone; }

// Lets the queued jobs finish and returns when both threads have ended; false means the pool was
// not running.
bool TaskPool::stop() {
    std::lock_guard<std::mutex> lifecycle(data_->lifecycle);
    {
        shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
        if (state_ != STATE_NORMAL) {
            // Joining with mutex_ held could hang, as the deadline thread may be waiting for it.
            lock.reset();
            // Threads that ended after an idle spell still want joining.
            joinThreads();
            return false;
        }
        state_ = STATE_SHUTTING_DOWN;
    }
    joinThreads();
    shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
    state_ = STATE_DOWN;
    return true;
}

void TaskPool::cancel() {
    shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
    cancelLocked();
}

// The caller holds mutex_. The running job is at the front of the queue, so only that entry needs
// testing; jobs behind it are not affected.
void TaskPool::cancelLocked() {
    if (state_ != STATE_NORMAL || taskQueue_.empty())
        return;
    AsyncTask *task = taskQueue_.front()->task.get();
    if (task->isRunning_)
        task->cancelRequested_ = true;
}

// Looks at the task of the calling thread, so it is meant for code inside doWork; on a thread that
// runs no job it gives false.
bool TaskPool::cancelRequested() { return internal::t_running != nullptr && internal::t_running->cancelRequested_; }

shared_ptr<TaskPool::AsyncTask> TaskPool::enqueue(void *data, unsigned deadline) {
    if (state_ == STATE_SHUTTING_DOWN)
        throw std::runtime_error("not started yet");
    // A second round is needed only when the worker went down from idleness after startThreads
    // found it running.
    for (;;) {
        if (startThreads() == StartFailed)
            throw std::runtime_error("not started yet");
        shared_ptr<AutoLock::AutoLockHandle> lock = mutex_.lock();
        if (state_ == STATE_NORMAL) {
            shared_ptr<AsyncTask> task(new AsyncTask);
            if (deadline != 0) {
                uint32_t at = sysGetTimerCount() + deadline;
                // If the sum wraps to exactly 0 it becomes 1, which moves the deadline by one
                // millisecond instead of losing it.
                task->deadline_ = at != 0 ? at : 1; // 0 means no deadline
            }
            QueueData *entry = new QueueData;
            entry->data = data;
            entry->task = task;
            taskQueue_.push_back(shared_ptr<QueueData>(entry));
            return task;
        }
        if (state_ != STATE_DOWN)
            throw std::runtime_error("not started yet");
        // The threads went down between the start and the lock: start again.
    }
}

shared_ptr<TaskPool::AsyncTask> TaskPool::enqueue(void *data) { return enqueue(data, 0); }

void TaskPool::modify_task(shared_ptr<AsyncTask> task, int result) {
    // The result is stored before ready_ is set, since wait and result test ready_ without the
    // lock and then use result_.
    task->result_ = result;
    task->isRunning_ = false;
    task->ready_ = true;
}

} // namespace helper
