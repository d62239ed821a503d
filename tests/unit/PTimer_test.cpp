/*
 * Exercises PTimer, whose start takes an interval, a fire-at-start flag and a repeat count, with
 * -1 meaning no end. In these tests a 0 interval or count leaves the value stored by the
 * constructor or setter in use. Shots is the test callback: it records each shot's time, thread id
 * and thread name under one mutex and signals a condition variable, which waitFor sleeps on.
 * waitUntilInactive polls isActive until the worker ends. Timing bounds are kept loose on the late
 * side, because a loaded machine delays shots but never brings them early.
 */
#include "PTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Records the time of every shot, relative to its creation.
class Shots
{
public:
    // The lambda holds this, so the Shots must outlive any timer or detached shot that still runs
    // the callback.
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_times.push_back(duration_cast<milliseconds>(steady_clock::now() - m_begin).count());
            m_threads.push_back(std::this_thread::get_id());
            m_names.push_back(threadName());
            // Notifying while holding the lock wakes every waitFor, and each one rechecks its
            // count.
            m_changed.notify_all();
        };
    }
    bool waitFor(size_t count, milliseconds limit = 3s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate guards against spurious wakeups; the result is false if the count is not
        // reached within limit.
        return m_changed.wait_for(lock, limit, [&] { return m_times.size() >= count; });
    }
    // No lock is needed, because m_begin is fixed at construction.
    long long elapsed() const { return duration_cast<milliseconds>(steady_clock::now() - m_begin).count(); }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.size();
    }
    std::vector<long long> times()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    // The names of the threads of the shots (Linux; empty elsewhere).
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    steady_clock::time_point m_begin = steady_clock::now();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<long long> m_times;
    std::vector<std::thread::id> m_threads;
    std::vector<std::string> m_names;

    static std::string threadName()
    {
        // Linux thread names are at most 15 characters plus the terminator; elsewhere the zeroed
        // buffer stays and the name is empty.
        char name[16] = {};
#ifdef __linux__
        pthread_getname_np(pthread_self(), name, sizeof name);
#endif
        return name;
    }
};

bool waitUntilInactive(const PTimer& timer, milliseconds limit = 2s)
{
    const auto end = steady_clock::now() + limit;
    while (timer.isActive() && steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    // The result is the state after the loop, so it is false only if the limit ran out while the
    // timer was still active.
    return !timer.isActive();
}

} // namespace

TEST(PTimer, RepeatCountGivesThatManyShotsOneIntervalApart)
{
    Shots shots;
    PTimer timer(shots.callback());
    // Interval 100 ms and 3 shots, expected near 100, 200 and 300 ms.
    ASSERT_TRUE(timer.start(100, 0, 3));
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(shots.waitFor(3));
    ASSERT_TRUE(waitUntilInactive(timer));
    // The extra wait gives a fourth, unwanted shot the time to show up.
    std::this_thread::sleep_for(150ms);
    const auto t = shots.times();
    ASSERT_EQ(t.size(), 3u);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_GE(t[i], 100 * (long long)(i + 1) - 5) << i;
        // A loaded machine delays a shot; a wrong interval shows by the third shot at the latest.
        EXPECT_LT(t[i], 100 * (long long)(i + 1) + 250) << i;
    }
}

TEST(PTimer, ZeroIntervalFiresTheCountAtOnceOnItsOwnThread)
{
    Shots shots;
    PTimer timer(shots.callback());
    // A 0 interval with a finite count fires all shots at once, on a worker thread rather than the
    // caller's.
    ASSERT_TRUE(timer.start(0, 0, 4));
    ASSERT_TRUE(shots.waitFor(4));
    ASSERT_TRUE(waitUntilInactive(timer));
    EXPECT_EQ(shots.count(), 4u);
    EXPECT_LT(shots.times().back(), 100);
    for (auto id : shots.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(PTimer, FireAtStartShootsOnceAtOnceThenCountsOn)
{
    Shots shots;
    // An interval long enough that "at once" stays well apart from it on a loaded machine.
    PTimer timer(shots.callback(), 400);
    // The 0 interval keeps the stored 400 ms. The flag fires one shot at once, and that shot
    // counts toward the 2.
    ASSERT_TRUE(timer.start(0, 1, 2));
    EXPECT_TRUE(timer.firesAtStart());
    ASSERT_TRUE(shots.waitFor(2));
    ASSERT_TRUE(waitUntilInactive(timer));
    const auto t = shots.times();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_LT(t[0], 200);
    EXPECT_GE(t[1], 395);
    EXPECT_LT(t[1], 400 + 400) << "one interval after the first shot, not two";
}

TEST(PTimer, RefusesWhatItCannotRun)
{
    Shots shots;
    PTimer noCallback;
    EXPECT_FALSE(noCallback.start(10, 0, 1));

    PTimer endless(shots.callback());
    // A 0 interval with no end would fire without pause, so start refuses it.
    EXPECT_FALSE(endless.start(0, 0, -1)) << "interval 0 without end";
    EXPECT_FALSE(endless.isActive());

    PTimer counted(shots.callback());
    counted.setRepeatCount(0);
    EXPECT_FALSE(counted.start(10, 0, 0)) << "a stored count of 0";

    PTimer running(shots.callback());
    ASSERT_TRUE(running.start(5000, 0, -1));
    EXPECT_FALSE(running.start(10, 0, 1)) << "second start while active";
    // While active, setInterval and setRepeatCount are ignored, as the reads below show.
    running.setInterval(10);
    running.setRepeatCount(7);
    EXPECT_EQ(running.interval(), 5000);
    EXPECT_EQ(running.repeatCount(), -1);
    running.stop();
    EXPECT_FALSE(running.isActive());
    EXPECT_EQ(shots.count(), 0u);
}

TEST(PTimer, RestartBeginsTheCountdownAgain)
{
    Shots shots;
    PTimer timer(shots.callback());
    ASSERT_TRUE(timer.start(300, 0, -1));
    std::this_thread::sleep_for(200ms);
    // A loaded machine may oversleep past the first countdown: the shots after the restart count.
    const size_t before = shots.count();
    // Time and count are taken just before restart, so only later shots are measured against
    // restartedAt.
    const long long restartedAt = shots.elapsed();
    EXPECT_TRUE(timer.restart(0));
    ASSERT_TRUE(shots.waitFor(before + 1));
    timer.stop();
    // restart(0) begins a full 300 ms countdown again from the restart.
    EXPECT_GE(shots.times()[before], restartedAt + 290);
    EXPECT_LT(shots.times()[before], restartedAt + 500);
}

TEST(PTimer, RestartWithFireNowShootsAtOnce)
{
    Shots shots;
    PTimer timer(shots.callback());
    ASSERT_TRUE(timer.start(5000, 0, -1));
    EXPECT_TRUE(timer.restart(1));
    ASSERT_TRUE(shots.waitFor(1, 1s));
    timer.stop();
    EXPECT_LT(shots.times().front(), 200);
}

TEST(PTimer, RestartOfAnEndedTimerStartsItAgain)
{
    Shots shots;
    PTimer timer(shots.callback(), 20);
    timer.setRepeatCount(1);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(shots.waitFor(1));
    ASSERT_TRUE(waitUntilInactive(timer));
    // restart also revives a timer whose shots have run out.
    EXPECT_TRUE(timer.restart(0));
    ASSERT_TRUE(shots.waitFor(2));
}

TEST(PTimer, StopFromAnotherThreadWakesTheWorkerAndEndsAllShots)
{
    std::atomic<int> calls{0};
    std::atomic<bool> inCallback{false};
    PTimer timer([&] {
        inCallback = true;
        std::this_thread::sleep_for(30ms);
        ++calls;
        inCallback = false;
    });
    ASSERT_TRUE(timer.start(10, 0, -1));
    std::this_thread::sleep_for(100ms);

    auto begin = steady_clock::now();
    // stop from a foreign thread has to wake the worker and wait for a callback in progress (up to
    // 30 ms), yet return within 200 ms.
    std::thread([&] { timer.stop(); }).join();
    EXPECT_LT(steady_clock::now() - begin, 200ms);
    // stop returned only after the running callback finished.
    EXPECT_FALSE(inCallback.load());
    const int after = calls;
    EXPECT_GT(after, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), after) << "a callback ran after stop returned";

    // A long interval does not hold stop up either.
    ASSERT_TRUE(timer.start(10000, 0, -1));
    std::this_thread::sleep_for(20ms);
    begin = steady_clock::now();
    // stop interrupts the 10 s wait instead of sleeping it out.
    timer.stop();
    EXPECT_LT(steady_clock::now() - begin, 200ms);
}

TEST(PTimer, StopRightAfterStartIsNotLost)
{
    Shots shots;
    PTimer timer(shots.callback());
    const auto begin = steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        // Each stop races the worker's startup; a lost stop would leave a worker running toward a
        // 10 s shot.
        ASSERT_TRUE(timer.start(10000, 0, -1));
        timer.stop();
        EXPECT_FALSE(timer.isActive());
    }
    // A worker that overwrote the stop would have waited ten seconds for its first shot.
    EXPECT_LT(steady_clock::now() - begin, 5s);
    EXPECT_EQ(shots.count(), 0u);

    // A timer that never ran can still be started.
    ASSERT_TRUE(timer.start(10, 0, 1));
    EXPECT_TRUE(shots.waitFor(1));
}

TEST(PTimer, CallbackMayRearmAndStopItsOwnTimer)
{
    std::atomic<int> calls{0};
    std::atomic<bool> allGood{true};
    PTimer timer;
    timer.setCallback([&] {
        const int n = ++calls;
        if (!timer.isActive())
            allGood = false;
        if (n < 3) {
            // restart and stop from inside the callback must not deadlock on the timer's own lock;
            // isActive reads true during a shot.
            if (!timer.restart(0)) // takes the timer's lock
                allGood = false;
        } else {
            timer.stop();
        }
    });
    ASSERT_TRUE(timer.start(20, 0, -1));
    const auto end = steady_clock::now() + 2s;
    while (calls < 3 && steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(waitUntilInactive(timer));
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(allGood.load());
    timer.stop(); // joins the worker that ended on its own request
    EXPECT_FALSE(timer.isActive());
}

TEST(PTimer, MoveOntoAnActiveTimerStopsIt)
{
    Shots first, second;
    PTimer target(first.callback());
    ASSERT_TRUE(target.start(20, 0, -1));
    ASSERT_TRUE(first.waitFor(1));

    PTimer source(second.callback(), 20);
    // Move assignment stops target's old worker. target takes over source's callback and interval,
    // but not an active state, since source was never started.
    target = std::move(source);
    const size_t firstCalls = first.count();
    EXPECT_FALSE(source.isActive());
    // The callback left with target, so source has nothing to run.
    EXPECT_FALSE(source.start(10, 0, 1)) << "a moved-from timer has nothing to start";
    EXPECT_FALSE(target.isActive());
    ASSERT_TRUE(target.start(0, 0, 2));
    ASSERT_TRUE(second.waitFor(2));
    std::this_thread::sleep_for(60ms);
    // first's shot count stayed put, so the old worker did not fire after the move.
    EXPECT_EQ(first.count(), firstCalls);

    // Moving an active timer keeps it running in its new owner.
    PTimer running(first.callback(), 20);
    ASSERT_TRUE(running.start());
    // Moving an active timer hands its running worker to the new owner.
    PTimer moved(std::move(running));
    EXPECT_TRUE(moved.isActive());
    EXPECT_TRUE(first.waitFor(firstCalls + 2));
    moved.stop();
}

TEST(PTimer, ThrowingCallbackDoesNotEndTheProcess)
{
    std::atomic<int> calls{0};
    PTimer timer([&] {
        ++calls;
        throw std::runtime_error("callback");
    });
    ASSERT_TRUE(timer.start(0, 0, 2));
    ASSERT_TRUE(waitUntilInactive(timer));
    // Both shots run although each throws, so the worker catches the exception and goes on.
    EXPECT_EQ(calls.load(), 2);
}

TEST(PTimer, ShotRunsDetached)
{
    Shots shots;
    // A detached shot with interval 20 ms, count 3 and no fire-at-start, so the first shot comes
    // after one interval.
    PTimer::shot(shots.callback(), 20, 3, 0);
    ASSERT_TRUE(shots.waitFor(3));
    const auto t = shots.times();
    EXPECT_GE(t[0], 15);
    EXPECT_GE(t[2], 55);
    EXPECT_LT(t[2], 60 + 400) << "three shots 20 ms apart";

    Shots immediate;
    PTimer::shot(immediate.callback(), 0, 2, 0);
    EXPECT_TRUE(immediate.waitFor(2));

    Shots none;
    PTimer::shot(none.callback(), 0, -1, 0);
    PTimer::shot(none.callback(), 10, 0, 0);
    // These calls are refused like start: a 0 interval without end, a count of 0, and a null
    // callback.
    PTimer::shot(nullptr, 10, 1, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(none.count(), 0u);
}

#ifdef __linux__
// The timers' threads carry the library's name for them, by which a thread of the library that
// is left over is told from the threads of anything else in the process.
TEST(PTimer, ItsThreadsCarryTheLibrarysName)
{
    Shots repeated, once;
    PTimer timer(repeated.callback(), 10);
    ASSERT_TRUE(timer.start());
    PTimer::shot(once.callback(), 10);
    ASSERT_TRUE(repeated.waitFor(1));
    ASSERT_TRUE(once.waitFor(1));
    timer.stop();
    // The owned timer's worker and the detached shot's thread carry the same name.
    EXPECT_EQ(repeated.names()[0], "kassimo-timer");
    EXPECT_EQ(once.names()[0], "kassimo-timer");
}
#endif
