#ifndef PFILELOCK_H
#define PFILELOCK_H

#include <chrono>
#include <string>

struct PFileLockPrivate;

// An exclusive lock that processes (and the locks of one process) share through a lock file: the
// file is made when missing and left in place, as another process may be waiting on it. A lock is
// waited for within a limit, never without end; it is held until unlock() or destruction.
class PFileLock
{
public:
    // The lock file's path in UTF-8; nothing is opened yet.
    explicit PFileLock(const std::string& path);
    ~PFileLock();

    PFileLock(const PFileLock&) = delete;
    PFileLock& operator=(const PFileLock&) = delete;

    // Takes the lock, waiting at most the limit for another holder to let go. False when the
    // limit ran out or the lock file cannot be had (a name that is no regular file, a folder
    // where nothing can be made), or its file system gives no locks.
    bool lock(std::chrono::milliseconds limit);
    void unlock();
    bool isLocked() const;

    // Why the last lock() failed: the system's error code (errno; on Windows a system error
    // code), 0 after a success or when the limit ran out while another held the lock.
    int error() const;
    // True when the last lock() failed because the lock file's file system gives no locks at all
    // (flock answers ENOLCK, EOPNOTSUPP or EINVAL, as some network file systems do; LockFileEx
    // ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION): what the lock guards can only go on unlocked.
    // A lock file that cannot be opened is never taken so, whatever its error.
    bool isUnsupported() const;

private:
    PFileLockPrivate* d;
};

#ifdef _WIN32
// How a lock of one byte of an open file went.
enum class PByteLock { Taken, Unsupported, Refused };

// Locks one byte of an open file (a HANDLE with read or write access) exclusively, waiting at most
// the limit while another handle holds it, as PFileLock::lock does; the byte may lie past the
// file's end. Unsupported where the file's file system gives no locks at all (as
// PFileLock::isUnsupported tells); Refused when the limit ran out or the system failed otherwise,
// GetLastError then telling why.
PByteLock lockFileByte(void* file, unsigned long long offset, std::chrono::milliseconds limit);
void unlockFileByte(void* file, unsigned long long offset);
#endif

#endif // PFILELOCK_H
