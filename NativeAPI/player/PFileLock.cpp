#include "PFileLock.h"

#include "PUtils.h"

#include <algorithm>
#include <iterator>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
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
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The system's error code of the call that just failed.
int lastError()
{
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// The byte at the offset, as the lock calls take it.
OVERLAPPED byteAt(unsigned long long offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// 0 when taken, else the system's error code.
int tryLock(Handle file, unsigned long long offset = 0)
{
    OVERLAPPED at = byteAt(offset);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 0;
    return lastError();
}

const int busyErrors[] = {ERROR_LOCK_VIOLATION, ERROR_IO_PENDING};
const int unsupportedErrors[] = {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION};

void release(Handle file)
{
    unlockFileByte(file, 0);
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

// The system's error code of the call that just failed.
int lastError()
{
    return errno != 0 ? errno : EIO;
}

// 0 when taken, else the system's error code.
int tryLock(Handle fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return lastError();
    }
}

const int busyErrors[] = {EWOULDBLOCK};
const int unsupportedErrors[] = {ENOLCK, EOPNOTSUPP, ENOTSUP, EINVAL};

void release(Handle fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}
#endif

template <std::size_t N>
bool isOneOf(int error, const int (&errors)[N])
{
    return std::find(std::begin(errors), std::end(errors), error) != std::end(errors);
}

// Tries the lock until it is had or the limit has passed: 0 when had, else the error of the last
// try (a busy one when the limit ran out). Another holder keeps it for one read and write of a
// small file: short waits first.
template <class Try>
int lockWithin(std::chrono::milliseconds limit, Try tryOnce)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause(200);
    for (;;) {
        const int error = tryOnce();
        if (error == 0 || !isOneOf(error, busyErrors) || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

} // namespace

struct PFileLockPrivate
{
    std::string path;
    Handle handle = noHandle;
    int error = 0; // of the last lock() that failed other than by the limit
    bool unsupported = false; // the file system answered that it gives no locks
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
    d->error = 0;
    d->unsupported = false;
    const Handle handle = openLockFile(d->path);
    if (handle == noHandle) {
        d->error = lastError();
        return false;
    }
    const int error = lockWithin(limit, [handle] {
#ifdef KASSIMO_TEST_SEAMS
        if (const int simulated = testSeams::lockError.load())
            return simulated;
#endif
        return tryLock(handle);
    });
    if (error == 0) {
        d->handle = handle;
        return true;
    }
    if (!isOneOf(error, busyErrors)) {
        d->error = error;
        d->unsupported = isOneOf(error, unsupportedErrors);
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

int PFileLock::error() const
{
    return d->error;
}

bool PFileLock::isUnsupported() const
{
    return d->unsupported;
}

#ifdef _WIN32

PByteLock lockFileByte(void* file, unsigned long long offset, std::chrono::milliseconds limit)
{
    const int error = lockWithin(limit, [file, offset] {
#ifdef KASSIMO_TEST_SEAMS
        if (const int simulated = testSeams::byteLockError.load())
            return simulated;
#endif
        return tryLock(file, offset);
    });
    if (error == 0)
        return PByteLock::Taken;
    if (isOneOf(error, unsupportedErrors))
        return PByteLock::Unsupported;
    SetLastError(static_cast<DWORD>(error));
    return PByteLock::Refused;
}

void unlockFileByte(void* file, unsigned long long offset)
{
    OVERLAPPED at = byteAt(offset);
    UnlockFileEx(file, 0, 1, 0, &at);
}

#endif
