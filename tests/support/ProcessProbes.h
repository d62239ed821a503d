#ifndef PROCESSPROBES_H
#define PROCESSPROBES_H

// What the test's own process holds: its threads (all of them, or those of one name), its
// open descriptors and the bytes in use on its heap. Read from /proc/self on Linux; -1 where
// it cannot be told (other systems, or a build whose allocator keeps its figures). And how
// long a call held its caller, less what a busy machine took of that time, and how long the
// machine kept a thread of the library from running.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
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

// The time a thread has spent waiting for a processor while it could run, from its schedstat
// file (Linux: the kernel's count, per thread); false where the file cannot be read (other
// systems, a kernel that keeps no count, a thread that has ended).
inline bool readRunQueueWait(const std::string& schedstat, std::chrono::nanoseconds& waited)
{
#ifdef __linux__
    std::ifstream in(schedstat);
    long long onProcessor = 0, waiting = 0;
    if (in >> onProcessor >> waiting) {
        waited = std::chrono::nanoseconds(waiting);
        return true;
    }
#else
    (void)schedstat;
    (void)waited;
#endif
    return false;
}

// The calling thread's run-queue wait (see above).
inline bool ownRunQueueWait(std::chrono::nanoseconds& waited)
{
    return readRunQueueWait("/proc/thread-self/schedstat", waited);
}

// How long the calling thread has been held since this was made, less the time it waited for
// a processor meanwhile: on a loaded machine that time is the machine's, not the call's. Only a
// wait read both at the start and at the end is left out; where either read fails the time is
// taken as it passed. For the upper bounds of calls that must not be held long (a bound that
// the product keeps); lower bounds take the time as it passed.
class HeldTime
{
public:
    typedef bool (*WaitReader)(std::chrono::nanoseconds&);

    explicit HeldTime(WaitReader read = &ownRunQueueWait) : m_read(read) { restart(); }
    void restart()
    {
        m_begin = std::chrono::steady_clock::now();
        m_waitRead = m_read(m_waited);
    }
    std::chrono::milliseconds elapsed() const
    {
        auto held = std::chrono::steady_clock::now() - m_begin;
        std::chrono::nanoseconds waited(0);
        if (m_waitRead && m_read(waited))
            held -= waited - m_waited;
        return std::chrono::duration_cast<std::chrono::milliseconds>(held);
    }

private:
    WaitReader m_read;
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::nanoseconds m_waited{0};
    bool m_waitRead = false;
};

// Whether a thread that waited this long for a processor was kept from running by the machine
// for most of the bound that its caller waited for it.
inline bool keptFromRunningForMostOf(std::chrono::milliseconds waited, std::chrono::milliseconds bound)
{
    return waited * 2 > bound;
}

// How long the threads of one name, those that run when this is made, wait for a processor
// from then on: whether a thread that kept a caller waiting was kept from running by the
// machine. A thread of its own reads their counts every few milliseconds, so that a thread that
// ends meanwhile still counts with its last reading. Nothing is seen where the counts cannot be
// read (other systems).
class ProcessorWait
{
public:
    explicit ProcessorWait(const std::string& threadName)
    {
        for (long task : threadsNamed(threadName)) {
            Thread thread;
            thread.schedstat = "/proc/self/task/" + std::to_string(task) + "/schedstat";
            if (readRunQueueWait(thread.schedstat, thread.first)) {
                thread.last = thread.first;
                m_threads.push_back(thread);
            }
        }
        if (!m_threads.empty())
            m_reader = std::thread([this] { readUntilStopped(); });
    }
    ~ProcessorWait() { stop(); }
    ProcessorWait(const ProcessorWait&) = delete;
    ProcessorWait& operator=(const ProcessorWait&) = delete;

    // Stops watching. The longest wait of one of the threads since this was made; zero when
    // none was seen.
    std::chrono::milliseconds longest()
    {
        stop();
        std::chrono::nanoseconds most(0);
        for (const Thread& thread : m_threads)
            most = std::max(most, thread.last - thread.first);
        return std::chrono::duration_cast<std::chrono::milliseconds>(most);
    }

private:
    struct Thread
    {
        std::string schedstat;
        std::chrono::nanoseconds first{0}, last{0};
    };

    void readAll()
    {
        for (Thread& thread : m_threads) {
            std::chrono::nanoseconds waited(0);
            if (readRunQueueWait(thread.schedstat, waited))
                thread.last = waited;
        }
    }
    void readUntilStopped()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped) {
            readAll();
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    void stop()
    {
        if (!m_reader.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
        m_reader.join();
        readAll();
    }

    std::vector<Thread> m_threads;
    std::mutex m_mutex; // guards m_stopped; the reader reads the counts under it
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_reader;
};

} // namespace probes

#endif // PROCESSPROBES_H
