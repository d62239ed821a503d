#include "PFileWriter.h"

#include "PFileLock.h"
#include "PUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <fstream>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

namespace {

#ifndef _WIN32
// An output stream over a descriptor it owns.
class DescriptorStream : public std::ostream
{
public:
    DescriptorStream(int fd, std::ios_base::openmode mode)
        : std::ostream(nullptr)
        , buffer(fd, mode)
    {
        rdbuf(&buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer;
};

// The open(2) flags of a stream's mode, as fopen reads the same mode.
int openFlags(std::ios_base::openmode mode)
{
    const bool read = (mode & std::ios_base::in) != 0;
    int flags = read ? O_RDWR : O_WRONLY;
    if (mode & std::ios_base::app)
        flags |= O_CREAT | O_APPEND;
    else if ((mode & std::ios_base::trunc) || !read)
        flags |= O_CREAT | O_TRUNC;
    return flags;
}
#endif

} // namespace

struct PFileWriterPrivate
{
    bool owns = false;
    std::mutex mutex;
    std::ostream* stream = nullptr;
};

PFileWriter::PFileWriter() : d(new PFileWriterPrivate) {}

PFileWriter::PFileWriter(const std::string& path, std::ios_base::openmode mode) : PFileWriter()
{
    open(path, mode);
}

PFileWriter::~PFileWriter()
{
    close();
    delete d;
}

bool PFileWriter::open(const std::string& path, std::ios_base::openmode mode)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->stream && d->stream->good())
        return true;
    if (d->owns)
        delete d->stream;
#ifdef _WIN32
    auto* file = new std::ofstream(pathFromUtf8(path), mode | std::ios_base::out);
#else
    // The bytes are the file name.
    const int fd = openRegularFile(path, openFlags(mode | std::ios_base::out));
    if (fd < 0) {
        d->stream = nullptr;
        d->owns = false;
        return false;
    }
    if ((mode & std::ios_base::ate) != 0)
        ::lseek(fd, 0, SEEK_END);
    auto* file = new DescriptorStream(fd, mode | std::ios_base::out);
#endif
    d->stream = file;
    d->owns = true;
    return file->good();
}

bool PFileWriter::isOpen() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->stream && d->stream->good();
}

PFileWriter& PFileWriter::operator<<(const std::string& text)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->stream && d->stream->good()) {
        d->stream->write(text.data(), static_cast<std::streamsize>(text.size()));
        d->stream->flush();
    }
    return *this;
}

bool PFileWriter::close()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->owns)
        delete d->stream;
    d->stream = nullptr;
    d->owns = false;
    return true;
}

#ifndef _WIN32

PFileWriter::PFileWriter(std::ostream& stream) : PFileWriter()
{
    d->stream = &stream;
}

template <class T>
PFileWriter& PFileWriter::writeValue(const T& value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->stream && d->stream->good()) {
        *d->stream << value;
        d->stream->flush();
        d->stream->clear();
    }
    return *this;
}

PFileWriter& PFileWriter::operator<<(short value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(unsigned short value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(int value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(unsigned int value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(long value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(unsigned long value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(long long value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(unsigned long long value) { return writeValue(value); }
// Reals in the "C" form, as the stream would print them in the classic locale.
PFileWriter& PFileWriter::operator<<(float value) { return *this << cNumberText(value, 6, false); }
PFileWriter& PFileWriter::operator<<(double value) { return *this << cNumberText(value, 6, false); }
PFileWriter& PFileWriter::operator<<(long double value)
{
    return *this << cNumberText(static_cast<double>(value), 6, false);
}
PFileWriter& PFileWriter::operator<<(bool value) { return writeValue(value); }

int PFileWriter::printf(const char* format, ...)
{
    if (!isOpen() || !format)
        return -1;
    va_list args;
    va_start(args, format);
    const std::string text = formatArgs(format, args);
    va_end(args);
    if (!text.empty())
        *this << text;
    return static_cast<int>(text.size());
}

#endif

namespace {

// Texts longer than this go in several writes (one write takes less than 2 GiB on either system);
// another writer's append may come between them.
const size_t appendChunk = size_t(1) << 30;

#ifdef _WIN32
// The byte that appenders lock while they write: far past any end a file reaches, so that it
// keeps nobody from the file's own bytes.
const unsigned long long appendLockByte = 0x7FFFFFFFFFFFFFFEull;
// Another appender holds it for one write of a log entry or a dump; one that keeps it longer is
// stuck, and the append gives up rather than hold the caller.
const std::chrono::seconds appendLockLimit{5};
const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
#endif

// The file of one append (appendWholeFile), opened for appending, and what the append wrote.
class AppendFile
{
public:
    explicit AppendFile(const std::string& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the regular file, or makes it; false when it is none or cannot be had.
    bool open(PAppendTo likely);
    // Readies the file's end for the write: on Windows the lock that appenders hold while they
    // write is taken (within a limit) and the end found under it; on Linux every write lands at
    // the end anyway (O_APPEND). False when the append must not go on.
    bool claimEnd();
    // Writes the bytes at the end; how many were written, fewer when a write failed or was cut
    // short (the rest is not written after it: another's append may have come between).
    size_t write(const std::string& bytes);
    // After a write that did not go whole, while the file is open: takes back what it wrote, and
    // removes the file when this append made it, but only where nothing was appended after this
    // write began; otherwise the file stays as it is.
    void takeBack(size_t written);
    // Closes the file (letting the lock go first); false when closing failed.
    bool close();
    // After closing failed on a write that went whole: takes it back as takeBack does.
    void takeBackClosed(size_t written);

private:
    bool openFile(PAppendTo likely);
    size_t writeBytes(const char* bytes, size_t size);
    bool closeFile();

    std::string path;
    bool made = false; // by this append
#ifdef _WIN32
    std::wstring name;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool locked = false;
    LARGE_INTEGER start{}; // where the write begins
#else
    int fd = -1;
    off_t sizeAtOpen = 0;
#endif
#ifdef KASSIMO_TEST_SEAMS
    // The fault a test asked for, taken from the switch when the file opened, and the other
    // writer of the test, run at the moment given.
    testSeams::AppendFault fault = testSeams::AppendFault::NoFault;
    void otherWriter(testSeams::AppendHookAt at) const
    {
        if (fault != testSeams::AppendFault::NoFault && testSeams::appendHookAt == at && testSeams::appendHook)
            testSeams::appendHook(path);
    }
#endif
};

AppendFile::AppendFile(const std::string& path)
    : path(path)
{
#ifdef _WIN32
    name = pathFromUtf8(path).wstring();
#endif
}

AppendFile::~AppendFile()
{
    closeFile();
}

bool AppendFile::open(PAppendTo likely)
{
    if (!openFile(likely))
        return false;
#ifdef KASSIMO_TEST_SEAMS
    fault = testSeams::appendFault.exchange(testSeams::AppendFault::NoFault);
    otherWriter(testSeams::AppendHookAt::Opened);
#endif
    return true;
}

size_t AppendFile::write(const std::string& bytes)
{
#ifdef KASSIMO_TEST_SEAMS
    if (fault == testSeams::AppendFault::WriteFails || fault == testSeams::AppendFault::WriteCutShort) {
        const size_t written = fault == testSeams::AppendFault::WriteCutShort ? writeBytes(bytes.data(), bytes.size() / 2) : 0;
        otherWriter(testSeams::AppendHookAt::Fault);
        return written;
    }
#endif
    return writeBytes(bytes.data(), bytes.size());
}

bool AppendFile::close()
{
    const bool closed = closeFile();
#ifdef KASSIMO_TEST_SEAMS
    if (fault == testSeams::AppendFault::CloseFails) {
        otherWriter(testSeams::AppendHookAt::Fault);
        return false;
    }
#endif
    return closed;
}

#ifdef _WIN32

bool AppendFile::openFile(PAppendTo likely)
{
    // Each way at most twice: a name that comes and goes between them ends the attempts.
    bool make = likely == PAppendTo::NewFile;
    for (int attempt = 0; attempt < 3 && file == INVALID_HANDLE_VALUE; ++attempt, make = !make) {
        file = CreateFileW(name.c_str(), GENERIC_WRITE, shareAll, nullptr, make ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        made = make;
        const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS && error != (make ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND))
            return false;
    }
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
}

bool AppendFile::claimEnd()
{
    // Where the file system gives no locks at all (some network file systems), the append goes on
    // unlocked, as before appenders locked: two processes appending to one file at once may then
    // write over each other. Any other failure to lock refuses the append, and a file made here
    // is left as it is (empty): whoever holds the lock may be about to write to it.
    const PByteLock lock = lockFileByte(file, appendLockByte, appendLockLimit);
    if (lock == PByteLock::Refused)
        return false;
    locked = lock == PByteLock::Taken;
    return SetFilePointerEx(file, LARGE_INTEGER{}, &start, FILE_END);
}

size_t AppendFile::writeBytes(const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, appendChunk));
        DWORD written = 0;
        const bool wrote = WriteFile(file, bytes + done, chunk, &written, nullptr);
        done += written;
        if (!wrote || written < chunk)
            break;
    }
    return done;
}

void AppendFile::takeBack(size_t written)
{
    // Under the lock nobody else appends meanwhile (unless the file system gives no locks): a
    // size past this write's end is another's append, left in place with this write's part.
    LARGE_INTEGER size{};
    if ((written == 0 && !made) || !GetFileSizeEx(file, &size)
        || size.QuadPart != start.QuadPart + static_cast<LONGLONG>(written))
        return;
    // A file removed while open goes when its last handle closes.
    if (made && start.QuadPart == 0 && DeleteFileW(name.c_str()))
        return;
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
}

bool AppendFile::closeFile()
{
    if (file == INVALID_HANDLE_VALUE)
        return true;
    if (locked)
        unlockFileByte(file, appendLockByte);
    locked = false;
    const bool closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return closed;
}

void AppendFile::takeBackClosed(size_t written)
{
    // Opened again, and locked as for an append, to take back what this one wrote.
    file = CreateFileW(name.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const PByteLock lock = lockFileByte(file, appendLockByte, appendLockLimit);
    locked = lock == PByteLock::Taken;
    if (lock != PByteLock::Refused)
        takeBack(written);
    closeFile();
}

#else

bool AppendFile::openFile(PAppendTo likely)
{
    // A file is made with O_EXCL, which opens nothing that is there already (a named pipe, a
    // link): what it gives is a new, empty regular file, nothing to check. An existing name is
    // opened without waiting and must be a regular file; its descriptor keeps O_NONBLOCK, which
    // regular files ignore (a write it cut short would be taken back like any other).
    // Each way at most twice: a name that comes and goes between them (or a link to nothing,
    // which the one finds missing and the other taken) ends the attempts.
    bool make = likely == PAppendTo::NewFile;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt, make = !make) {
        if (make) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = fd >= 0;
        } else {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
            struct stat info;
            if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
                return false;
            if (fd >= 0)
                sizeAtOpen = info.st_size;
        }
        if (fd < 0 && errno != (make ? EEXIST : ENOENT))
            return false;
    }
    return fd >= 0;
}

bool AppendFile::claimEnd()
{
    return true;
}

size_t AppendFile::writeBytes(const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const size_t chunk = std::min(size - done, appendChunk);
        const ssize_t n = ::write(fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < chunk)
            break;
    }
    return done;
}

void AppendFile::takeBack(size_t written)
{
    if (written == 0 && !made)
        return;
    // Where this write ended: with O_APPEND, the offset after it (asked only now, on failure); a
    // file made here and not written to is empty. A size past that end is another's append, left
    // in place with this write's part.
    const off_t end = written > 0 ? ::lseek(fd, 0, SEEK_CUR) : 0;
    struct stat info;
    if (end < 0 || ::fstat(fd, &info) != 0 || info.st_size != end)
        return;
    const off_t begin = end - static_cast<off_t>(written);
    if (made && begin == 0)
        ::unlink(path.c_str());
    else
        (void)::ftruncate(fd, begin);
}

bool AppendFile::closeFile()
{
    if (fd < 0)
        return true;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return closed;
}

void AppendFile::takeBackClosed(size_t written)
{
    // The descriptor is gone, and with it where the write began: taken back only when the file
    // grew by this write alone since it was opened.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || info.st_size != sizeAtOpen + static_cast<off_t>(written))
        return;
    if (made)
        ::unlink(path.c_str());
    else
        (void)::truncate(path.c_str(), sizeAtOpen);
}

#endif

} // namespace

bool appendWholeFile(const std::string& path, const std::string& text, PAppendTo likely)
{
#ifdef _WIN32
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
#else
    const std::string& bytes = text;
#endif
    AppendFile file(path);
    if (!file.open(likely) || !file.claimEnd())
        return false;
    const size_t written = file.write(bytes);
    if (written < bytes.size())
        file.takeBack(written);
    if (file.close())
        return written == bytes.size();
    // Written, but not kept: taken back all the same.
    if (written == bytes.size())
        file.takeBackClosed(written);
    return false;
}
