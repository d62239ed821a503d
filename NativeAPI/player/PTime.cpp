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
