/*
 * Implements the byte buffer: PByteArrayPrivate owns one heap block kept zero-terminated,
 * PByteArrayPrivateCopyer builds an independent copy of such a block, and PByteArray reaches its
 * block through a PSharedDataPtr that pairs the two. The size constructors go through isByteCount,
 * so a negative count converted to size_t produces no bytes. The move operations leave the source
 * holding a default private, because every accessor dereferences d without a null check.
 */
#include "PByteArray.h"

#include <cstdint>
#include <cstring>

PIMemory::~PIMemory() = default;

int PIMemory::type() const { return 0; }

bool PIMemory::isValid() const { return data() != nullptr && size() != 0; }

PByteArrayPrivate::~PByteArrayPrivate() { delete[] data; }

void PByteArrayPrivate::allocate(std::size_t n)
{
    // n + 1 value-initialized bytes keep a terminator after the data, e.g. allocate(3) gives four
    // zero bytes and size 3; the new block is made before the old one is freed, so a throwing new
    // leaves the old buffer in place.
    char *buffer = new char[n + 1]();
    delete[] data;
    data = buffer;
    size = n;
}

PByteArrayPrivate *PByteArrayPrivateCopyer::clone(const PByteArrayPrivate &source)
{
    auto *copy = new PByteArrayPrivate;
    // A source without a buffer gives a copy without one, size 0.
    if (source.data) {
        copy->allocate(source.size);
        std::memcpy(copy->data, source.data, source.size);
    }
    return copy;
}

bool isByteCount(std::size_t n)
{
    // Example: -1 passed as a size becomes SIZE_MAX, which is above PTRDIFF_MAX, so the answer is
    // false.
    return n <= static_cast<std::size_t>(PTRDIFF_MAX);
}

PByteArray::PByteArray() : d(pSharedDefault<PByteArrayPrivate>()) {}

PByteArray::PByteArray(const void *bytes, std::size_t n) : d(new PByteArrayPrivate)
{
    // A null source has no bytes to copy, whatever size it claims.
    if (bytes && n && isByteCount(n)) {
        d->allocate(n);
        std::memcpy(d->data, bytes, n);
    }
}

PByteArray::PByteArray(std::size_t n) : d(new PByteArrayPrivate)
{
    // n 0 still allocates the single terminator byte: data() is then not null, but size() is 0, so
    // isValid() is false.
    if (isByteCount(n))
        d->allocate(n);
}

PByteArray::PByteArray(const PByteArray &other) : PIMemory(other), d(other.d) {}

PByteArray::PByteArray(PByteArray &&other) : PIMemory(other), d(std::move(other.d))
{
    // Gives the moved-from array a default private instead of leaving d empty, so its data() and
    // size() still have something to dereference.
    other.d = PByteArray().d;
}

PByteArray::~PByteArray() = default;

PByteArray &PByteArray::operator=(const PByteArray &other)
{
    d = other.d;
    return *this;
}

PByteArray &PByteArray::operator=(PByteArray &&other)
{
    // On self-move, the second assignment would overwrite the array's own private with the default
    // one and lose its bytes.
    if (this != &other) {
        d = std::move(other.d);
        other.d = PByteArray().d;
    }
    return *this;
}

int PByteArray::type() const { return 7; }

const char *PByteArray::data() const { return d->data; }

char *PByteArray::data() { return d->data; }

std::size_t PByteArray::size() const { return d->size; }

const char *PByteArray::constData() const { return d->data; }
