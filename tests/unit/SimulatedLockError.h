// For the length of a test, every lock of a kind gets an error from the system, as on a file system
// that answers so (ENOLCK from flock on a network file system that gives no locks, say).
#ifndef KASSIMO_SIMULATEDLOCKERROR_H
#define KASSIMO_SIMULATEDLOCKERROR_H

#include "seams/TestSeams.h"

class SimulatedLockError
{
public:
    // The locks of lock files (PFileLock), or those that the switch given stands for.
    explicit SimulatedLockError(int code, std::atomic<int>& which = testSeams::lockError)
        : locks(which)
    {
        locks = code;
    }
    ~SimulatedLockError() { locks = 0; }
    SimulatedLockError(const SimulatedLockError&) = delete;
    SimulatedLockError& operator=(const SimulatedLockError&) = delete;

private:
    std::atomic<int>& locks;
};

#endif // KASSIMO_SIMULATEDLOCKERROR_H
