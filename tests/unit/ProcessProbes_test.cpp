// The probes by which the window and thread tests tell a loaded machine from a slow product:
// how long a call held its caller, and how long a thread was kept from running.
#include "ProcessProbes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The run-queue waits that the held time under test reads: the first read, then every later one.
struct ScriptedWaits
{
    bool firstRead;
    milliseconds first;
    bool laterRead;
    milliseconds later;
};
const ScriptedWaits* g_scriptedWaits = nullptr;
int g_scriptedWaitReads = 0;

bool readScriptedWait(nanoseconds& waited)
{
    const bool first = g_scriptedWaitReads++ == 0;
    if (first ? !g_scriptedWaits->firstRead : !g_scriptedWaits->laterRead)
        return false;
    waited = first ? g_scriptedWaits->first : g_scriptedWaits->later;
    return true;
}

} // namespace

// Only a wait read at both ends is left out: a read that fails leaves the time as it passed,
// never less by a whole run-queue wait (below zero) nor more.
TEST(ProcessProbes, HeldTimeLeavesOutOnlyAWaitReadAtBothEnds)
{
    struct Case
    {
        const char* name;
        ScriptedWaits waits;
        milliseconds leftOut;
    };
    const Case cases[] = {
        {"both read", {true, 1000ms, true, 1030ms}, 30ms},
        {"the first read failed", {false, 0ms, true, 10000ms}, 0ms},
        {"the later read failed", {true, 10000ms, false, 0ms}, 0ms},
        {"neither read", {false, 0ms, false, 0ms}, 0ms},
    };
    for (const Case& c : cases) {
        g_scriptedWaits = &c.waits;
        g_scriptedWaitReads = 0;
        const auto begin = steady_clock::now();
        const probes::HeldTime held(&readScriptedWait);
        std::this_thread::sleep_for(60ms);
        const milliseconds elapsed = held.elapsed();
        const auto passed = steady_clock::now() - begin;
        EXPECT_GE(elapsed.count(), (60ms - c.leftOut).count()) << c.name;
        EXPECT_LE(elapsed.count(), duration_cast<milliseconds>(passed - c.leftOut).count()) << c.name;
    }
    g_scriptedWaits = nullptr;
}

#ifdef __linux__

namespace {

const char kProbedThread[] = "probes-watched";

// Runs the calling thread on that processor only.
bool pinToProcessor(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// A processor this process may run on.
int allowedProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &set))
            return processor;
    return -1;
}

// A thread of the watched name that competes for one processor with another thread, for the
// given time (or sleeps it, not competing), then ends; it goes on until released.
class WatchedThread
{
public:
    WatchedThread(bool competes, milliseconds span) : m_competes(competes), m_span(span)
    {
        const int processor = allowedProcessor();
        m_watched = std::thread([this, processor] {
            pthread_setname_np(pthread_self(), kProbedThread);
            m_pinned = !m_competes || pinToProcessor(processor);
            m_named = true;
            while (!m_go)
                std::this_thread::sleep_for(1ms);
            spinOrSleep();
        });
        if (competes)
            m_rival = std::thread([this, processor] {
                pinToProcessor(processor);
                while (!m_go)
                    std::this_thread::sleep_for(1ms);
                spinOrSleep();
            });
        while (!m_named)
            std::this_thread::sleep_for(1ms);
    }
    ~WatchedThread()
    {
        m_go = true;
        m_watched.join();
        if (m_rival.joinable())
            m_rival.join();
    }
    bool pinned() const { return m_pinned; }
    void go() { m_go = true; }

private:
    void spinOrSleep()
    {
        const auto end = steady_clock::now() + m_span;
        if (!m_competes) {
            std::this_thread::sleep_until(end);
            return;
        }
        while (steady_clock::now() < end) {
        }
    }

    const bool m_competes;
    const milliseconds m_span;
    std::atomic<bool> m_named{false}, m_pinned{false}, m_go{false};
    std::thread m_watched, m_rival;
};

} // namespace

// A thread that shares its processor with another busy one waits for it about half the time,
// also when it ends before the watch does; a sleeping thread waits for none.
TEST(ProcessProbes, ProcessorWaitSeesAThreadKeptFromRunning)
{
    struct Case
    {
        const char* name;
        bool competes;
        milliseconds span;
        milliseconds atLeast, below;
    };
    const Case cases[] = {
        {"sleeping", false, 600ms, 0ms, 100ms},
        {"competing", true, 600ms, 150ms, 700ms},
        {"competing, ended before the watch", true, 400ms, 100ms, 700ms},
    };
    for (const Case& c : cases) {
        WatchedThread thread(c.competes, c.span);
        ASSERT_TRUE(thread.pinned()) << c.name;
        probes::ProcessorWait wait(kProbedThread);
        thread.go();
        std::this_thread::sleep_for(700ms);
        const milliseconds waited = wait.longest();
        EXPECT_GE(waited.count(), c.atLeast.count()) << c.name;
        EXPECT_LT(waited.count(), c.below.count()) << c.name;
    }
    probes::ProcessorWait none("no such thread");
    EXPECT_EQ(none.longest().count(), 0);
}

#endif // __linux__
