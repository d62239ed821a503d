#ifndef PBYTEARRAY_H
#define PBYTEARRAY_H

// Abstract memory block and the copy-on-write byte buffer.

#include "PSharedDataPtr.h"

#include <cstddef>

class PIMemory
{
public:
    virtual ~PIMemory();
    virtual int type() const;
    // True when data() is not null and size() is not 0.
    virtual bool isValid() const;
    virtual const char *data() const = 0;
    virtual char *data() = 0;
    virtual std::size_t size() const = 0;
};

// Owned buffer: null, or size + 1 bytes with the last one 0.
class PByteArrayPrivate
{
public:
    PByteArrayPrivate() = default;
    PByteArrayPrivate(const PByteArrayPrivate &) = delete;
    PByteArrayPrivate &operator=(const PByteArrayPrivate &) = delete;
    ~PByteArrayPrivate();

    // Replaces the buffer by size + 1 zero bytes.
    void allocate(std::size_t size);

    char *data = nullptr;
    std::size_t size = 0;
};

class PByteArrayPrivateCopyer
{
public:
    static PByteArrayPrivate *clone(const PByteArrayPrivate &source);
};

// False for a count above the largest signed size: a negative number that reached a size
// parameter. Such a count makes no bytes.
bool isByteCount(std::size_t n);

class PByteArray : public PIMemory
{
public:
    // No buffer.
    PByteArray();
    // n bytes copied (no buffer for n 0, or when bytes is null). A count that is a negative
    // number converted (see isByteCount) gives no buffer either.
    PByteArray(const void *bytes, std::size_t n);
    // n zero bytes; the buffer is allocated also for n 0, but not for a negative count.
    explicit PByteArray(std::size_t n);
    PByteArray(const PByteArray &other);
    PByteArray(PByteArray &&other);
    ~PByteArray() override;

    PByteArray &operator=(const PByteArray &other);
    PByteArray &operator=(PByteArray &&other);

    int type() const override;
    // Read-only pointer; never detaches.
    const char *data() const override;
    // Detaches, then returns the writable pointer.
    char *data() override;
    std::size_t size() const override;
    virtual const char *constData() const;

#ifndef _WIN32
    // The bytes of a zero-terminated text, without the terminator.
    PByteArray(const char *text);
    // count copies of byte (none for count 0).
    PByteArray(char byte, int count);

    // Empty again; copies that shared the bytes keep them.
    void clear();
    // The byte at index; no check, no detaching.
    char at(const int &index) const;
    // Detaches, then the writable bytes (as data()).
    char *writableData();
    // Detaches, then the writable byte at index; no check.
    char &operator[](const int &index);
    // Stores byte at index when the index is below size(); detaches.
    PByteArray &setByte(const unsigned &index, char byte);
    PByteArray &zeroFill();
    PByteArray &append(const void *bytes, std::size_t length);
    PByteArray &append(const PByteArray &other);
    // Two lowercase hexadecimal digits per byte.
    PByteArray toHex() const;
    // Standard base64 with "=" padding, no line breaks.
    PByteArray toBase64() const;
#endif

private:
    PSharedDataPtr<PByteArrayPrivate, PByteArrayPrivateCopyer> d;
};

#endif // PBYTEARRAY_H
