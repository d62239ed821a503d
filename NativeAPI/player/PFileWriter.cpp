#include "PFileWriter.h"

#include "PUtils.h"

#include <cstdarg>
#include <fstream>
#include <mutex>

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
    auto* file = new std::ofstream(path, mode | std::ios_base::out); // the bytes are the file name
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
PFileWriter& PFileWriter::operator<<(float value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(double value) { return writeValue(value); }
PFileWriter& PFileWriter::operator<<(long double value) { return writeValue(value); }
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
