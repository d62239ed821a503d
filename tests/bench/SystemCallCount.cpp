#include "SystemCallCount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// close() of these numbers marks where the count starts and where it ends: no descriptor has
// them, so the calls fail at once and change nothing.
constexpr int startMark = -47110;
constexpr int stopMark = -47111;

// Calls counted one by one; the last slot takes every number above. The report stays within
// PIPE_BUF, so that the tracer writes it whole into any pipe without waiting for a reader.
constexpr int callSlots = 500;

// What the tracer hands back: the calls by number, or the step that the system refused.
struct TraceReport
{
    int counted;
    int step;  // index into traceSteps
    int error; // errno of that step
    int calls[callSlots];
};
static_assert(sizeof(TraceReport) <= PIPE_BUF, "the tracer's report fits one write to a pipe");

const char* const traceSteps[] = {"", "PTRACE_SEIZE", "PTRACE_INTERRUPT", "waitpid", "PTRACE_GET_SYSCALL_INFO",
                                  "the traced thread ended"};

// The names of the calls that file and memory work makes; others show as their numbers.
const std::pair<long, const char*> callNames[] = {
    {SYS_read, "read"},         {SYS_write, "write"},         {SYS_writev, "writev"},
    {SYS_openat, "openat"},     {SYS_close, "close"},         {SYS_fstat, "fstat"},
    {SYS_newfstatat, "newfstatat"}, {SYS_statx, "statx"},     {SYS_lseek, "lseek"},
    {SYS_fcntl, "fcntl"},       {SYS_flock, "flock"},         {SYS_ftruncate, "ftruncate"},
    {SYS_unlink, "unlink"},     {SYS_unlinkat, "unlinkat"},   {SYS_rename, "rename"},
    {SYS_renameat, "renameat"}, {SYS_mkdir, "mkdir"},         {SYS_getdents64, "getdents64"},
    {SYS_brk, "brk"},           {SYS_mmap, "mmap"},           {SYS_munmap, "munmap"},
    {SYS_futex, "futex"},       {SYS_getrandom, "getrandom"}, {SYS_clock_gettime, "clock_gettime"},
#ifdef SYS_open
    {SYS_open, "open"},         {SYS_stat, "stat"},           {SYS_lstat, "lstat"},
    {SYS_access, "access"},
#endif
};

size_t readAll(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The tracer, in the child process: only calls that are safe after a fork of a process with
// threads. It resumes the thread at every stop, so the thread never waits for it longer than
// one stop; if the tracer ends early, the kernel lets the thread go.
[[noreturn]] void traceThread(pid_t thread, int readyOut, int reportOut)
{
    static TraceReport report;
    const auto finish = [&](int step) {
        report.step = step;
        report.error = errno;
        (void)!::write(reportOut, &report, sizeof report);
        _exit(0);
    };
    if (ptrace(PTRACE_SEIZE, thread, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0)
        finish(1);
    if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0)
        finish(2);
    bool ready = false;
    bool counting = false;
    for (;;) {
        int status = 0;
        if (waitpid(thread, &status, __WALL) < 0) {
            if (errno == EINTR)
                continue;
            finish(3);
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            finish(5);
        long signal = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info;
            std::memset(&info, 0, sizeof info);
            if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
                const int error = errno;
                ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
                errno = error;
                finish(4);
            }
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const long number = static_cast<long>(info.entry.nr);
                const int first = static_cast<int>(info.entry.args[0]);
                if (number == SYS_close && first == startMark) {
                    counting = true;
                } else if (number == SYS_close && first == stopMark) {
                    ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
                    report.counted = 1;
                    finish(0);
                } else if (counting) {
                    ++report.calls[number >= 0 && number < callSlots ? number : callSlots - 1];
                }
            }
        } else if (static_cast<unsigned>(status) >> 16 == PTRACE_EVENT_STOP) {
            // The stop asked for above, or a stop of the whole process: the thread goes on.
        } else {
            signal = WSTOPSIG(status); // delivered to the thread as it would be untraced
        }
        ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(signal));
        if (!ready) {
            ready = true;
            const char byte = 1;
            (void)!::write(readyOut, &byte, 1);
        }
    }
}

const char* callName(long number)
{
    for (const auto& call : callNames)
        if (call.first == number)
            return call.second;
    return nullptr;
}

} // namespace

std::string SystemCallCount::perRound(long rounds) const
{
    const double n = rounds > 0 ? static_cast<double>(rounds) : 1.0;
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.4g", static_cast<double>(total) / n);
    std::string text = figure;
    std::vector<std::pair<long, std::string>> calls;
    for (const auto& call : byName)
        calls.emplace_back(call.second, call.first);
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    text += " (";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::snprintf(figure, sizeof figure, "%s%s %.4g", i ? ", " : "", calls[i].second.c_str(),
                      static_cast<double>(calls[i].first) / n);
        text += figure;
    }
    return text + ")";
}

SystemCallCount countSystemCalls(const std::function<void()>& body)
{
    SystemCallCount result;
#if defined(__linux__) && defined(PTRACE_GET_SYSCALL_INFO)
    int ready[2];
    int report[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        ready[0] = ready[1] = -1;
    if (pipe2(report, O_CLOEXEC) != 0)
        report[0] = report[1] = -1;
    const pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
    // Where a security module asks which process may trace this one.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const pid_t tracer = ready[0] >= 0 && report[0] >= 0 ? fork() : -1;
    if (tracer == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        traceThread(thread, ready[1], report[1]);
    }
    const int forkError = errno;
    for (const int fd : {ready[1], report[1]})
        if (fd >= 0)
            ::close(fd);
    char byte = 0;
    const bool traced = tracer > 0 && readAll(ready[0], &byte, 1) == 1;
    if (traced)
        syscall(SYS_close, startMark);
    body();
    if (traced)
        syscall(SYS_close, stopMark);
    static TraceReport got;
    std::memset(&got, 0, sizeof got);
    const bool reported = tracer > 0 && readAll(report[0], &got, sizeof got) == sizeof got;
    if (tracer > 0) {
        int status = 0;
        while (waitpid(tracer, &status, 0) < 0 && errno == EINTR) {
        }
    }
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    for (const int fd : {ready[0], report[0]})
        if (fd >= 0)
            ::close(fd);
    if (tracer < 0) {
        result.failure = std::string("no tracer: ") + std::strerror(forkError);
    } else if (!reported) {
        result.failure = "the tracer gave no report";
    } else if (!got.counted) {
        result.failure = std::string(traceSteps[got.step]) + ": " + std::strerror(got.error);
    } else {
        result.counted = true;
        for (long number = 0; number < callSlots; ++number) {
            if (got.calls[number] == 0)
                continue;
            result.total += got.calls[number];
            const char* name = callName(number);
            result.byName[name ? name : "#" + std::to_string(number)] += got.calls[number];
        }
    }
#else
    body();
    result.failure = "counted on Linux only";
#endif
    return result;
}
