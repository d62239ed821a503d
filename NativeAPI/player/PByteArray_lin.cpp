/*
 * Linux-only PByteArray members: text and fill constructors, unchecked element access, in-place
 * edits, appending and hex or base64 text. Appending always builds a fresh zero-terminated block,
 * copies the old and new bytes into it and only then frees the old block. toHex and toBase64
 * format through the PUtils string helpers and copy the result into a new array.
 */
#include "PByteArray.h"

#include "PUtils.h"

#include <cstring>

// A null text gives an array without a buffer; strlen leaves out the terminator.
PByteArray::PByteArray(const char *text) : PByteArray(text, text ? std::strlen(text) : 0) {}

PByteArray::PByteArray(char byte, int count) : PByteArray()
{
    // A count of 0 or below keeps the default array, with no buffer.
    if (count > 0) {
        d->allocate(static_cast<std::size_t>(count));
        std::memset(d->data, byte, static_cast<std::size_t>(count));
    }
}

void PByteArray::clear()
{
    // Only this array gets the new, empty private; copies that shared the old one keep it.
    d.reset(new PByteArrayPrivate);
}

char PByteArray::at(const int &index) const
{
    return constData()[index];
}

char *PByteArray::writableData()
{
    return data();
}

char &PByteArray::operator[](const int &index)
{
    return data()[index];
}

PByteArray &PByteArray::setByte(const unsigned &index, char byte)
{
    d.detach();
    // index is unsigned, so a negative int passed in becomes a large value and fails this check.
    if (index < size())
        d->data[index] = byte;
    return *this;
}

PByteArray &PByteArray::zeroFill()
{
    d.detach();
    // A private without a buffer has size 0, so there is nothing to zero.
    if (d->data)
        std::memset(d->data, 0, d->size);
    return *this;
}

PByteArray &PByteArray::append(const void *bytes, std::size_t length)
{
    // Zero length, null bytes or a negative count converted to size_t return before any detaching
    // or allocating.
    if (length == 0 || !bytes || !isByteCount(length))
        return *this;
    d.detach();
    const std::size_t old = d->size;
    // Example: "ab" plus 3 bytes allocates 6 zeroed bytes, copies 2 + 3 of them and sets size 5,
    // so the last byte stays the terminator.
    char *buffer = new char[old + length + 1]();
    if (d->data)
        std::memcpy(buffer, d->data, old);
    std::memcpy(buffer + old, bytes, length);
    delete[] d->data;
    d->data = buffer;
    d->size = old + length;
    return *this;
}

PByteArray &PByteArray::append(const PByteArray &other)
{
    // A copy first: other may share this array's bytes.
    const PByteArray bytes(other);
    return append(bytes.constData(), bytes.size());
}

PByteArray PByteArray::toHex() const
{
    // The hex digits come back as a std::string and are copied into a new array of the same
    // length.
    const std::string hex = ::toHex(constData(), size());
    return PByteArray(hex.data(), hex.size());
}

PByteArray PByteArray::toBase64() const
{
    const std::string text = ::toBase64(constData(), size());
    return PByteArray(text.data(), text.size());
}
