/*
 * Runs a callback on a background thread, either once per interval for a set number of times or
 * forever, or in a burst with no interval. A PTimer owns one worker thread at a time: start
 * launches startThreadBody with copies of the settings, and stop or the destructor sets the state
 * to StopRequested, wakes the worker and joins it. Callers and worker share the state, the restart
 * request and the settings under one mutex, while a second mutex serialises start and stop. shot
 * runs the same kind of schedule on a detached thread with no object to stop it.
 */
#include "PTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

// Idle means no loop runs. start sets Starting before it launches the thread, Running holds while
// the loop runs, and StopRequested ends the loop.
enum TimerState { Idle = 0, Starting = 1, Running = 2, StopRequested = 3 };

// A callback that throws must not take the process down with the timer thread.
void fire(const std::function<void()>& callback)
{
    try {
        callback();
    } catch (...) {
    }
}

// A timer's thread carries the library's name for it, for debuggers and tools.
void nameThread()
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "kassimo-timer");
#endif
}

} // namespace

class PTimerPrivate
{
public:
    std::function<void()> callback;
    int interval = 0;
    // A negative count means no limit.
    int repeatCount = -1;
    bool fireAtStart = false;
    // Bit 0 tells the worker to fire at once on restart.
    int restartValue = 0;
    bool restartRequested = false;
    std::thread worker;
    // Stays true after a worker ends by itself, until stopLocked joins it; isActive needs both
    // this flag and a state other than Idle.
    std::atomic<bool> hasWorker{false};
    std::atomic<int> state{Idle};
    // Guards the settings, the restart fields and every change of the state.
    std::mutex mutex;
    std::condition_variable wake;
    // Serialises start and stop, which own the worker thread object; held while
    // joining, never taken by the worker.
    std::mutex control;

    bool onWorkerThread() const;
    void stopLocked();
};

namespace {
// Each worker thread sets this to its own timer, so stop and start can tell that they were called
// from inside the callback.
thread_local const PTimerPrivate* t_runningTimer = nullptr;
}

bool PTimerPrivate::onWorkerThread() const
{
    return t_runningTimer == this;
}

// The join happens with the state mutex released, so the worker can take it to finish. Afterwards
// no worker thread is left for start to overwrite.
void PTimerPrivate::stopLocked()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = StopRequested;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    hasWorker = false;
}

PTimer::PTimer() : d(new PTimerPrivate) {}

PTimer::PTimer(const std::function<void()>& callback) : d(new PTimerPrivate)
{
    d->callback = callback;
}

PTimer::PTimer(const std::function<void()>& callback, const int& interval) : d(new PTimerPrivate)
{
    d->callback = callback;
    d->interval = interval;
}

// A moved-from timer holds null, and every method then does nothing or returns a default.
PTimer::PTimer(PTimer&& other) noexcept : d(other.d)
{
    other.d = nullptr;
}

PTimer& PTimer::operator=(PTimer&& other) noexcept
{
    if (this != &other) {
        if (d) {
            stop();
            delete d;
        }
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

PTimer::~PTimer()
{
    if (d) {
        stop();
        delete d;
    }
}

int PTimer::interval() const
{
    if (!d)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->interval;
}

int PTimer::repeatCount() const
{
    if (!d)
        return -1;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->repeatCount;
}

bool PTimer::firesAtStart() const
{
    if (!d)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->fireAtStart;
}

bool PTimer::isActive() const
{
    return d && d->hasWorker && d->state != Idle;
}

void PTimer::setInterval(int interval)
{
    // Settings are ignored while a worker runs, since the worker uses copies taken at start.
    if (!d || isActive())
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->interval = interval;
}

void PTimer::setRepeatCount(int count)
{
    if (!d || isActive())
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->repeatCount = count;
}

void PTimer::setFiresAtStart(bool fireAtStart)
{
    if (!d || isActive())
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fireAtStart = fireAtStart;
}

void PTimer::setCallback(const std::function<void()>& callback)
{
    if (!d || isActive())
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->callback = callback;
}

bool PTimer::start(const int& interval, int fireAtStart, const int& count)
{
    // The callback runs while its timer is active: starting again from there
    // would have to wait for itself.
    if (!d || d->onWorkerThread())
        return false;
    std::lock_guard<std::mutex> control(d->control);
    if (isActive())
        return false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->callback)
            return false;
    }
    // A worker that ended by itself, for example after stop from its callback, is still joinable;
    // joining it here lets the thread object be replaced.
    d->stopLocked();

    std::unique_lock<std::mutex> lock(d->mutex);
    // Only a positive interval or count replaces the stored one. A nonzero fireAtStart sets the
    // flag, but zero never clears it.
    if (interval > 0)
        d->interval = interval;
    if (count > 0)
        d->repeatCount = count;
    const int i = d->interval;
    const int c = d->repeatCount;
    // Refused for a count of 0, or for interval 0 with an unlimited count. For example, interval 0
    // with count 3 is accepted and fires three times back to back.
    if (!((i != 0 || c >= 0) && c != 0))
        return false;
    if (fireAtStart != 0)
        d->fireAtStart = true;
    d->restartRequested = false;
    d->restartValue = 0;
    d->state = Starting;
    // The worker gets copies of the count, flag, interval and callback, so later calls do not
    // reach a running timer.
    d->worker = std::thread(&PTimer::startThreadBody, d, c, d->fireAtStart ? 1 : 0, i, d->callback);
    d->hasWorker = true;
    return true;
}

bool PTimer::restart(int fireNow)
{
    if (!d)
        return false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const int state = d->state;
        // A running timer is not restarted but asked to restart: the worker reloads its count from
        // repeatCount and fires at once when bit 0 of fireNow is set.
        if (d->hasWorker && (state == Starting || state == Running)) {
            d->restartRequested = true;
            d->restartValue = fireNow;
            d->wake.notify_all();
            return true;
        }
    }
    int interval, count;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        interval = d->interval;
        count = d->repeatCount;
    }
    return start(interval, fireNow, count);
}

void PTimer::stop()
{
    if (!d)
        return;
    if (d->onWorkerThread()) {
        // From the callback: ask the worker to end after it returns; the next
        // start or stop from another thread joins it.
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->state = StopRequested;
        }
        d->wake.notify_all();
        return;
    }
    std::lock_guard<std::mutex> control(d->control);
    d->stopLocked();
}

void PTimer::startThreadBody(PTimerPrivate* d, int c, int f, int i, std::function<void()> callback)
{
    nameThread();
    t_runningTimer = d;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->state != Starting)
        return; // stopped before the worker began: stays stopped
    d->state = Running;
    d->wake.notify_all();

    bool done = false;
    // With interval 0, all c calls are made in a row without waiting, stopping early if the state
    // leaves Running.
    if (i == 0 && c > 0) {
        lock.unlock();
        for (int n = 0; n < c && d->state == Running; ++n)
            fire(callback);
        lock.lock();
        done = true;
    } else if (f == 1) {
        lock.unlock();
        fire(callback);
        lock.lock();
        if (c == 0 || c == 1)
            done = true;
        else if (c > 1)
            --c;
    }

    while (d->state == Running) {
        // A restart keeps the interval the worker started with and reloads only the count. For
        // example, restart(1) on a timer with count 2 fires now and then once more after one
        // interval.
        if (d->restartRequested) {
            c = d->repeatCount;
            const bool fireNow = (d->restartValue & 1) != 0;
            d->restartRequested = false;
            d->restartValue = 0;
            done = false;
            if (fireNow) {
                lock.unlock();
                fire(callback);
                lock.lock();
                if (c > 0)
                    --c;
            }
            continue;
        }
        if (done)
            break;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(i);
        // A true result means a stop or restart woke the wait early, so the loop checks again
        // instead of firing.
        if (d->wake.wait_until(lock, deadline,
                               [d] { return d->state != Running || d->restartRequested; }))
            continue;
        lock.unlock();
        fire(callback);
        lock.lock();
        // A negative count never ends the loop.
        if (c < 0)
            continue;
        if (c == 0 || c == 1)
            done = true;
        else
            --c;
    }
    // Idle is written under the lock and then waiters are woken, so isActive turns false once the
    // loop is over.
    d->state = Idle;
    lock.unlock();
    d->wake.notify_all();
}

void PTimer::shot(const std::function<void()>& callback, const int& interval, const int& count,
                  int fireAtStart)
{
    // Follows the same rules as start: no callback, a zero count, or interval 0 without a positive
    // count does nothing.
    if (!callback || (interval == 0 && count <= 0) || (interval != 0 && count == 0))
        return;
    // The thread is detached and nothing can stop it, so a negative count runs until the process
    // ends.
    std::thread(&PTimer::shotThreadBody, count, fireAtStart, interval, callback).detach();
}

void PTimer::shotThreadBody(int count, int fireAtStart, int interval, std::function<void()> callback)
{
    nameThread();
    if (interval == 0) {
        for (int n = 0; n < count; ++n)
            fire(callback);
        return;
    }
    const auto pause = std::chrono::milliseconds(interval);
    // Unless fireAtStart is exactly 1, the first call waits one interval. For example, interval
    // 100 with count 3 fires at about 100, 200 and 300 ms.
    if (fireAtStart != 1)
        std::this_thread::sleep_for(pause);
    fire(callback);
    for (int calls = 1; count < 0 || calls < count; ++calls) {
        std::this_thread::sleep_for(pause);
        fire(callback);
    }
}
