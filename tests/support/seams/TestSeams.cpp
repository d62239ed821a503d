/*
 * Defines the switches that the header declares, each off at first (zero, no fault, false or an
 * empty hook); only takeFailingFlush has logic of its own.
 */
#include "TestSeams.h"

namespace testSeams {

std::atomic<int> lockError{0};
std::atomic<int> byteLockError{0};
std::atomic<bool> withoutExitHandler{false};
std::atomic<AppendFault> appendFault{AppendFault::NoFault};
std::atomic<AppendHookAt> appendHookAt{AppendHookAt::Fault};
std::function<void(const std::string& path)> appendHook;
std::atomic<int> failingFlushes{0};

bool takeFailingFlush()
{
    // Compare-and-swap loop: two threads that both see 1 can't both take it, since a failed
    // exchange reloads left; at 0 it returns false.
    int left = failingFlushes.load();
    while (left > 0) {
        if (failingFlushes.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}
std::atomic<bool> xlibCallsEnded{false};
std::atomic<bool> libraryGlobalsGoing{false};

} // namespace testSeams
