#ifndef GUITESTEVENTS_H
#define GUITESTEVENTS_H

#include "PEvent.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"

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

#endif // GUITESTEVENTS_H
