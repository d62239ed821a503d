#ifndef GUITESTEVENTS_H
#define GUITESTEVENTS_H

#include "PEvent.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"
#include "ProcessProbes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

// An event that counts its destructions, to see who deletes it.
class CountedEvent : public PEvent
{
public:
    CountedEvent(int type, std::atomic<int>& deleted) : PEvent(type), m_deleted(deleted) {}
    ~CountedEvent() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};

// The receipt window's colour as the C library of this build gives it: its
// generator seeded with 62720000 (the seed of version "5.0.1.2"), then red,
// green and blue each rand() % 100 + 150; packed red in the low byte, alpha 255
// in the high one.
inline unsigned expectedWindowColour()
{
    std::srand(62720000u);
    const unsigned red = static_cast<unsigned>(std::rand() % 100 + 150);
    const unsigned green = static_cast<unsigned>(std::rand() % 100 + 150);
    const unsigned blue = static_cast<unsigned>(std::rand() % 100 + 150);
    return red | green << 8 | blue << 16 | 0xFFu << 24;
}

// Starts the GUI thread and waits until it runs: its start waits about a second at most, and
// on a loaded machine the thread may come up later (its commands wait for it meanwhile).
inline bool guiStarted()
{
    return PGuiManager::start() && PGuiManagerPrivate::runner().waitUntilRunning(10000);
}

// The process-wide manager as an object, seen as a local manager is.
struct ProcessWideManager
{
    bool stop() { return PGuiManager::stop(); }
    bool hasThread() const { return PGuiManagerPrivate::threadJoinable(); }
    bool waitUntilStopped(int milliseconds) { return PGuiManagerPrivate::runner().waitUntilStopped(milliseconds); }
};

// Stops the manager's GUI thread and tells whether the stop kept its rule: it answers true,
// within its bound (about a second: the bound and a little more, leaving out the time a loaded
// machine kept the caller from running), and joins a thread that ends within the bound, taking
// no longer than the thread took. A thread is given up only when the stop waited its bound out
// and the machine kept the window's thread from running for most of it (the thread's wait for a
// processor); it must then end by itself, and the next stop joins it. A thread given up for any
// other reason (a thread slow to act on its quit, a stop that does not wait for it) fails.
template <class Manager>
::testing::AssertionResult stopsWithinItsBound(Manager& manager)
{
    using namespace std::chrono;
    const milliseconds bound = PGuiManagerPrivate::kWaitLimit;
    probes::ProcessorWait windowThread(probes::kWindowThread);
    const auto begin = steady_clock::now();
    const probes::HeldTime held;
    const bool answer = manager.stop();
    const auto took = duration_cast<milliseconds>(steady_clock::now() - begin);
    const milliseconds heldFor = held.elapsed();
    const milliseconds threadWaited = windowThread.longest();
    if (!answer)
        return ::testing::AssertionFailure() << "the stop answered false";
    if (heldFor >= bound + milliseconds(500))
        return ::testing::AssertionFailure() << "the stop held its caller " << heldFor.count() << " ms";
    if (!manager.hasThread()) {
        if (heldFor - threadWaited >= bound)
            return ::testing::AssertionFailure() << "the stop held its caller " << heldFor.count()
                                                 << " ms, the window's thread waiting " << threadWaited.count()
                                                 << " ms of it for a processor";
        return ::testing::AssertionSuccess();
    }
    // Given up: the thread must still end by itself and be joined, whatever is told below.
    const bool ended = manager.waitUntilStopped(60000);
    const bool joined = ended && manager.stop() && !manager.hasThread();
    if (took < bound)
        return ::testing::AssertionFailure() << "the thread was given up after " << took.count() << " ms";
    if (!probes::keptFromRunningForMostOf(threadWaited, bound))
        return ::testing::AssertionFailure() << "the thread was given up after " << took.count()
                                             << " ms, though the machine kept it from running for only "
                                             << threadWaited.count() << " ms of them";
    if (!ended)
        return ::testing::AssertionFailure() << "the thread given up never ended";
    if (!joined)
        return ::testing::AssertionFailure() << "the thread given up was not joined once it ended";
    return ::testing::AssertionSuccess();
}

#endif // GUITESTEVENTS_H
