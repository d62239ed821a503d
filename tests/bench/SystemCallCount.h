// The system calls a piece of code makes, counted from outside by a tracing child process.
#ifndef SYSTEMCALLCOUNT_H
#define SYSTEMCALLCOUNT_H

#include <functional>
#include <map>
#include <string>

struct SystemCallCount
{
    bool counted = false;
    std::string failure;             // why nothing was counted
    long total = 0;                  // calls made by the calling thread while the body ran
    std::map<std::string, long> byName; // the same by call ("#<number>" for calls not named here)

    // "<total> (<name> <n>, ...)" with every figure divided by the given number of rounds.
    std::string perRound(long rounds) const;
};

// Runs body on the calling thread while a child process traces that thread (ptrace), and counts
// the system calls it enters: every one the kernel sees, those made inside the C library too,
// which a wrapper of its functions would miss. Each traced call costs some microseconds, so
// nothing is timed meanwhile. The body runs untraced, and counted is false, where the system
// refuses the tracer (no ptrace in a container, a kernel before 5.3, another architecture).
// Other threads are not traced.
SystemCallCount countSystemCalls(const std::function<void()>& body);

#endif // SYSTEMCALLCOUNT_H
