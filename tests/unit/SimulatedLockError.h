// For the length of a test, every lock taken gets an error from the system, as on a file system
// that answers so (ENOLCK from flock on a network file system that gives no locks, say).
#ifndef KASSIMO_SIMULATEDLOCKERROR_H
#define KASSIMO_SIMULATEDLOCKERROR_H

#include "seams/TestSeams.h"

class SimulatedLockError
{
public:
    explicit SimulatedLockError(int code) { testSeams::lockError = code; }
    ~SimulatedLockError() { testSeams::lockError = 0; }
    SimulatedLockError(const SimulatedLockError&) = delete;
    SimulatedLockError& operator=(const SimulatedLockError&) = delete;
};

#endif // KASSIMO_SIMULATEDLOCKERROR_H
