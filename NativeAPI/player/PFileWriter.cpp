#include "PFileWriter.h"

#include "PUtils.h"

#include <algorithm>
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

// Writes every byte; false when the system takes no more.
bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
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

#ifdef _WIN32

bool appendWholeFile(const std::string& path, const std::string& text, PAppendTo likely)
{
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    const std::wstring name = pathFromUtf8(path).wstring();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Each way at most twice: a name that comes and goes between them ends the attempts.
    bool make = likely == PAppendTo::NewFile;
    bool made = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 3 && file == INVALID_HANDLE_VALUE; ++attempt, make = !make) {
        file = CreateFileW(name.c_str(), GENERIC_WRITE, share, nullptr, make ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        made = make;
        const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS && error != (make ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND))
            return false;
    }
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end{};
    bool whole = GetFileType(file) == FILE_TYPE_DISK && SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END);
    for (size_t done = 0; whole && done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        whole = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    if (!whole && !made) {
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    if (!CloseHandle(file))
        whole = false;
    if (!whole && made)
        DeleteFileW(name.c_str());
    return whole;
}

#else

bool appendWholeFile(const std::string& path, const std::string& text, PAppendTo likely)
{
    // A file is made with O_EXCL, which opens nothing that is there already (a named pipe, a
    // link): what it gives is a new, empty regular file, nothing to check. An existing name is
    // opened without waiting and must be a regular file; its descriptor keeps O_NONBLOCK, which
    // regular files ignore (a write it cut short would be taken back like any other).
    // Each way at most twice: a name that comes and goes between them (or a link to nothing,
    // which the one finds missing and the other taken) ends the attempts.
    bool make = likely == PAppendTo::NewFile;
    bool made = false;
    off_t before = 0;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt, make = !make) {
        if (make) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = fd >= 0;
        } else {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
            struct stat info;
            if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
                ::close(fd);
                return false;
            }
            if (fd >= 0)
                before = info.st_size;
        }
        if (fd < 0 && errno != (make ? EEXIST : ENOENT))
            return false;
    }
    if (fd < 0)
        return false;
    const bool whole = writeAll(fd, text.data(), text.size());
    if (!whole && !made)
        (void)::ftruncate(fd, before);
    if (::close(fd) != 0 && whole) {
        // Written, but not kept: taken back all the same.
        if (made)
            ::unlink(path.c_str());
        else
            (void)::truncate(path.c_str(), before);
        return false;
    }
    if (!whole && made)
        ::unlink(path.c_str());
    return whole;
}

#endif
