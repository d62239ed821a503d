#ifndef PROCESSPROBES_H
#define PROCESSPROBES_H

// What the test's own process holds: its threads (all of them, or those of one name), its
// open descriptors and the bytes in use on its heap. Read from /proc/self on Linux; -1 where
// it cannot be told (other systems, or a build whose allocator keeps its figures). And how
// long a call held its caller, less what a busy machine took of that time.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#define PROCESSPROBES_MALLINFO 1
#endif

namespace probes {

// The names the library gives its own threads: the window's thread and the timers' threads.
// The threads of anything else in the process (an emulator's, a sanitizer's) have other names.
const char* const kWindowThread = "kassimo-gui";
const char* const kTimerThread = "kassimo-timer";

// Entries of a folder of /proc/self ("task": threads, "fd": descriptors); -1 when unknown.
inline int selfEntries(const char* folder)
{
#ifdef __linux__
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::filesystem::path("/proc/self") / folder, error), end;
         !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
#else
    (void)folder;
    return -1;
#endif
}

// Task numbers of the threads of this process with that name (Linux; none elsewhere).
inline std::vector<long> threadsNamed(const std::string& name)
{
    std::vector<long> found;
#ifdef __linux__
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream in(it->path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name)
            found.push_back(std::atol(it->path().filename().string().c_str()));
    }
#else
    (void)name;
#endif
    return found;
}

// Threads of this process; -1 when unknown.
inline int threadCount()
{
    return selfEntries("task");
}

// Threads of this process with that name; -1 when unknown.
inline int threadCount(const std::string& name)
{
#ifdef __linux__
    return static_cast<int>(threadsNamed(name).size());
#else
    (void)name;
    return -1;
#endif
}

// The library's own threads running in this process (window and timers); -1 when unknown.
inline int libraryThreads()
{
#ifdef __linux__
    return threadCount(kWindowThread) + threadCount(kTimerThread);
#else
    return -1;
#endif
}

// Open descriptors of this process; -1 when unknown.
inline int openDescriptors()
{
    return selfEntries("fd");
}

// Bytes of the heap in use; -1 where this build cannot tell (sanitizers keep freed blocks).
inline long heapInUse()
{
#if defined(PROCESSPROBES_MALLINFO) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return static_cast<long>(mallinfo2().uordblks);
#elif defined(PROCESSPROBES_MALLINFO)
    return static_cast<long>(mallinfo().uordblks); // glibc 2.31 of the Debian 11 build
#else
    return -1;
#endif
}

// Time the calling thread has spent waiting for a processor while it could run (Linux: the
// kernel's count, per thread; zero elsewhere and where the kernel keeps none).
inline std::chrono::nanoseconds runQueueWait()
{
#ifdef __linux__
    std::ifstream in("/proc/thread-self/schedstat");
    long long onProcessor = 0, waiting = 0;
    if (in >> onProcessor >> waiting)
        return std::chrono::nanoseconds(waiting);
#endif
    return std::chrono::nanoseconds(0);
}

// How long the calling thread has been held since this was made, less the time it waited for
// a processor meanwhile: on a loaded machine that time is the machine's, not the call's. For
// the upper bounds of calls that must not be held long (a bound that the product keeps);
// lower bounds take the time as it passed.
class HeldTime
{
public:
    HeldTime() { restart(); }
    void restart()
    {
        m_begin = std::chrono::steady_clock::now();
        m_waited = runQueueWait();
    }
    std::chrono::milliseconds elapsed() const
    {
        const auto held = std::chrono::steady_clock::now() - m_begin - (runQueueWait() - m_waited);
        return std::chrono::duration_cast<std::chrono::milliseconds>(held);
    }

private:
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::nanoseconds m_waited;
};

} // namespace probes

#endif // PROCESSPROBES_H
