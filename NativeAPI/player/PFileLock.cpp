#include "PFileLock.h"

#include "PUtils.h"

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using Handle = HANDLE;
const Handle noHandle = INVALID_HANDLE_VALUE;

Handle openLockFile(const std::string& path)
{
    const std::wstring name = pathFromUtf8(path).wstring();
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// True when taken; *busy tells a lock held by another from a failure.
bool tryLock(Handle file, bool* busy)
{
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    const DWORD error = GetLastError();
    *busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return false;
}

void release(Handle file)
{
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}
#else
using Handle = int;
const Handle noHandle = -1;

Handle openLockFile(const std::string& path)
{
    int fd = openRegularFile(path, O_RDWR | O_CREAT);
    // A lock file made by another user may be readable only; a lock needs no more.
    if (fd < 0 && errno == EACCES)
        fd = openRegularFile(path, O_RDONLY);
    return fd;
}

bool tryLock(Handle fd, bool* busy)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            break;
    }
    *busy = errno == EWOULDBLOCK;
    return false;
}

void release(Handle fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}
#endif

} // namespace

struct PFileLockPrivate
{
    std::string path;
    Handle handle = noHandle;
};

PFileLock::PFileLock(const std::string& path)
    : d(new PFileLockPrivate)
{
    d->path = path;
}

PFileLock::~PFileLock()
{
    unlock();
    delete d;
}

bool PFileLock::lock(std::chrono::milliseconds limit)
{
    if (d->handle != noHandle)
        return true;
    const Handle handle = openLockFile(d->path);
    if (handle == noHandle)
        return false;
    // Another holder keeps it for one read and write of a small file: short waits first.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause(200);
    for (;;) {
        bool busy = false;
        if (tryLock(handle, &busy)) {
            d->handle = handle;
            return true;
        }
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
#ifdef _WIN32
    CloseHandle(handle);
#else
    ::close(handle);
#endif
    return false;
}

void PFileLock::unlock()
{
    if (d->handle == noHandle)
        return;
    release(d->handle);
    d->handle = noHandle;
}

bool PFileLock::isLocked() const
{
    return d->handle != noHandle;
}
