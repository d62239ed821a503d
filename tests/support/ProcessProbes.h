#ifndef PROCESSPROBES_H
#define PROCESSPROBES_H

// What the test's own process holds: its threads (all of them, or those of one name), its
// open descriptors and the bytes in use on its heap. Read from /proc/self on Linux; -1 where
// it cannot be told (other systems, or a build whose allocator keeps its figures).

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

} // namespace probes

#endif // PROCESSPROBES_H
