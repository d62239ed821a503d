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
    // file could not be opened (isOpen() then says false).
    PFileWriter(const std::string& path, std::ios_base::openmode mode);
    ~PFileWriter();

    PFileWriter(const PFileWriter&) = delete;
    PFileWriter& operator=(const PFileWriter&) = delete;

    // True at once when a good stream is there; otherwise opens a new one.
    bool open(const std::string& path, std::ios_base::openmode mode);
    bool isOpen() const;
    // Writes the text as it is (no line break added) and flushes.
    PFileWriter& operator<<(const std::string& text);
    bool close();

private:
    PFileWriterPrivate* d;
};

#endif // PFILEWRITER_H
