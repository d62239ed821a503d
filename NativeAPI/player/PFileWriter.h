#ifndef PFILEWRITER_H
#define PFILEWRITER_H

#include <ios>
#include <string>

struct PFileWriterPrivate;

// An output file shared by several writers, possibly on different threads:
// every write is one locked, flushed unit, so texts never interleave.
class PFileWriter
{
public:
    PFileWriter();
    // Opens path (UTF-8) with the given mode; the writer exists even when the
    // file could not be opened (isOpen() then says false). Only a regular file
    // opens: a named pipe or a device is never waited on.
    PFileWriter(const std::string& path, std::ios_base::openmode mode);
#ifndef _WIN32
    // Writes to a stream it does not own: closing never closes it.
    explicit PFileWriter(std::ostream& stream);
#endif
    ~PFileWriter();

    PFileWriter(const PFileWriter&) = delete;
    PFileWriter& operator=(const PFileWriter&) = delete;

    // True at once when a good stream is there; otherwise opens a new one.
    bool open(const std::string& path, std::ios_base::openmode mode);
    bool isOpen() const;
    // Writes the text as it is (no line break added) and flushes.
    PFileWriter& operator<<(const std::string& text);
#ifndef _WIN32
    // A text, so that it does not turn into the bool below.
    PFileWriter& operator<<(const char* text) { return *this << std::string(text ? text : ""); }
    // Each written as the standard stream prints it, under the lock, flushed.
    PFileWriter& operator<<(short value);
    PFileWriter& operator<<(unsigned short value);
    PFileWriter& operator<<(int value);
    PFileWriter& operator<<(unsigned int value);
    PFileWriter& operator<<(long value);
    PFileWriter& operator<<(unsigned long value);
    PFileWriter& operator<<(long long value);
    PFileWriter& operator<<(unsigned long long value);
    PFileWriter& operator<<(float value);
    PFileWriter& operator<<(double value);
    PFileWriter& operator<<(long double value);
    PFileWriter& operator<<(bool value);
    // The formatted length, or -1 when not open; texts of any length.
    int printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
#endif
    bool close();

private:
#ifndef _WIN32
    template <class T>
    PFileWriter& writeValue(const T& value);
#endif
    PFileWriterPrivate* d;
};

// Which way appendWholeFile tries first: a file of a new name is made (a dump), an existing one
// opened (a log). The other way follows when the first finds the name taken or missing; the
// choice only saves the attempt that would fail.
enum class PAppendTo { NewFile, ExistingFile };

// Appends the text, in the system's text form (line feeds as carriage return and line feed on
// Windows), to a regular file (path in UTF-8) that is made when missing: whole or not at all, and
// at the file's end whoever else appends to it, other processes too. On Linux every write lands at
// the end (O_APPEND); on Windows appenders hold a lock of the file while they write, waited for at
// most a few seconds (where the file system gives no locks at all, they append unlocked). A name
// that is no regular file is never waited on. A write that fails or is cut short (a full disk, no
// file left to make, a file system gone read-only), or whose file then fails to close, is taken
// back, and a file this call made removed again, only where nothing was appended after the write
// began; otherwise the file stays as it is. False when the text was not appended.
bool appendWholeFile(const std::string& path, const std::string& text, PAppendTo likely = PAppendTo::NewFile);

#endif // PFILEWRITER_H
