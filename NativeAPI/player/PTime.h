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

private:
    std::shared_ptr<PTimePrivate> d;
};

#endif // PTIME_H
