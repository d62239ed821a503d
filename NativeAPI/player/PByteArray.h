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

class PByteArray : public PIMemory
{
public:
    // No buffer.
    PByteArray();
    // n bytes copied (no buffer for n 0, or when bytes is null).
    PByteArray(const void *bytes, std::size_t n);
    // n zero bytes; the buffer is allocated also for n 0.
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

private:
    PSharedDataPtr<PByteArrayPrivate, PByteArrayPrivateCopyer> d;
};

#endif // PBYTEARRAY_H
