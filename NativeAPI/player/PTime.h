#ifndef PTIME_H
#define PTIME_H

#include <memory>

struct PTimePrivate;

// A stopwatch on the steady clock; made stopped.
class PTime
{
public:
    PTime();
    ~PTime();
#ifndef _WIN32
    // Starts (or restarts) the stopwatch; true.
    bool start();
    bool isStarted() const;
    // Milliseconds since start(); 0 when never started.
    int elapsed() const;
#endif

private:
    std::shared_ptr<PTimePrivate> d;
};

#endif // PTIME_H
