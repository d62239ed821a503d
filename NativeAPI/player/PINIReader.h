#ifndef PINIREADER_H
#define PINIREADER_H

// Reader of flat "key=value" files with ";" comments into a property bag of
// UTF-8 texts (Linux build). Sections are not supported; the first of two
// equal keys wins.

#include "PError.h"
#include "PProperty.h"
#include "PString.h"

#include <string>

struct PINIReaderPrivate;

class PINIReader
{
public:
    explicit PINIReader(const PString& path);
    ~PINIReader();

    PINIReader(const PINIReader&) = delete;
    PINIReader& operator=(const PINIReader&) = delete;

    // Starts over: a new path, no cached values, no error.
    void setFilePath(const PString& path);
    // The cached values; the file is read when the cache is empty. A failed
    // read gives an empty bag and keeps its error in lastError().
    PPropertyBag getSettings();
    PError lastError() const;

    // Parses file content; on a failure the bag is empty and *error (when
    // given) tells why. Bytes below 32 (other than the line feed) and 127 are
    // dropped; bytes of 128 and above are kept, so UTF-8 text survives.
    static PPropertyBag parseIniData(const std::string& text, PError* error);
    // getSettings of a reader for path; *error receives its last error.
    static PPropertyBag readFile(const PString& path, PError* error);

private:
    PINIReaderPrivate* d;
};

#endif // PINIREADER_H
