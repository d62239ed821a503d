#include "PFileWriter.h"

#include "PUtils.h"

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
    auto* file = new std::ofstream(pathFromUtf8(path), mode | std::ios_base::out);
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
