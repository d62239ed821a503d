/*
 * A stopwatch whose state lives in a shared PTimePrivate: start() records a steady-clock instant
 * and elapsed() measures from it.
 */
#include "PTime.h"

#include <chrono>

struct PTimePrivate
{
    bool started = false;
    std::chrono::steady_clock::time_point start{};
};

PTime::PTime() : d(std::make_shared<PTimePrivate>()) {}

PTime::~PTime()
{
    d->started = false;
}

#ifndef _WIN32
bool PTime::start()
{
    d->started = true;
    d->start = std::chrono::steady_clock::now();
    return true;
}

bool PTime::isStarted() const
{
    return d->started;
}

int PTime::elapsed() const
{
    if (!d->started)
        return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - d->start);
    // Gives whole milliseconds, truncated: 2.9 ms since start() gives 2.
    return static_cast<int>(ns.count() / 1000000);
}
#endif
