#ifndef PVARIANT_H
#define PVARIANT_H

// Tagged value: boolean, integer, real, text or bytes, immutable once built.

#include "PByteArray.h"
#include "PString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Kind codes. Bit 0x100 marks the integral group, 0x200 the reals, 0x400 the
// texts, 0x800 the bytes. The comments give each integral kind's width.
struct PVariantKind
{
    enum : int {
        Invalid = 0x000,
        Boolean = 0x101,   // 1 byte, 0 or 1
        Char = 0x102,      // 1 byte, signed, shown as one character
        SChar = 0x103,     // 1 byte, signed
        Short = 0x104,     // 2 bytes, signed
        Char16 = 0x105,    // 2 bytes, signed
        Int = 0x106,       // 4 bytes, signed
        Char32 = 0x107,    // 4 bytes, signed
        Long = 0x108,      // a long's width: 8 bytes in the 64-bit Linux build, else 4; signed
        Int32 = 0x109,     // 4 bytes, signed
        LongLong = 0x10A,  // 8 bytes, signed
        Int64 = 0x10B,     // 8 bytes, signed
        UChar = 0x10C,     // 1 byte, unsigned
        UShort = 0x10D,    // 2 bytes, unsigned
        UInt = 0x10E,      // 4 bytes, unsigned
        ULongLong = 0x10F, // 8 bytes, unsigned
        Float = 0x201,
        Double = 0x202,
        Utf8String = 0x401,
        WideString = 0x402,
        String = 0x403,
        Bytes = 0x801,

        IntegralGroup = 0x100,
        RealGroup = 0x200,
        TextGroup = 0x400,
        BytesGroup = 0x800,
    };
};

class PVariantPrivate
{
public:
    int kind = PVariantKind::Invalid;
    // The bool, integer, float or double in the low bytes, the rest 0.
    std::uint64_t value = 0;
    PByteArray bytes;
    PString text;
};

class PVariant
{
public:
    PVariant();
    PVariant(bool value);
    PVariant(int value);
    PVariant(unsigned int value);
    PVariant(long long value); // 8-byte integer (kind LongLong)
    PVariant(float value);
    PVariant(double value);
    PVariant(const char *utf8);
    PVariant(const std::string &utf8);
    PVariant(const std::wstring &wide);
    PVariant(const PString &text);
    PVariant(const PByteArray &bytes);
#ifndef _WIN32
    PVariant(signed char value);          // kind Char
    PVariant(unsigned char value);        // kind UChar
    PVariant(short value);                // kind Short
    PVariant(unsigned short value);       // kind UShort
    PVariant(long value);                 // kind Long, at the width of a long
    PVariant(unsigned long long value);   // kind ULongLong
    // Kind Bytes holding a copy of length bytes.
    PVariant(const void *bytes, std::size_t length);
    // Kind WideString; null gives the empty text.
    PVariant(const wchar_t *wide);
#endif
    // Any other pointer would silently become a bool.
    template <class T>
    PVariant(const T *) = delete;
    PVariant(const PVariant &other) = default;
    PVariant(PVariant &&other);
    ~PVariant();

    PVariant &operator=(const PVariant &other) = default;
    PVariant &operator=(PVariant &&other);

    // A variant of any kind with the given value slot; integral and real
    // kinds only read the low bytes of their width.
    static PVariant fromSlot(int kind, std::uint64_t slot);

    int kind() const;
    bool isValid() const;

    // Each getter sets *ok (when given) to whether the conversion counts as
    // successful; none throws.
    bool toBool(bool *ok = nullptr) const;
    int toInt(bool *ok = nullptr) const;
    unsigned int toUInt(bool *ok = nullptr) const;
    long toLong(bool *ok = nullptr) const; // the 32-bit value
    unsigned long long toULongLong(bool *ok = nullptr) const;
    double toDouble(bool *ok = nullptr) const;
#ifndef _WIN32
    // *ok is true for the integral kinds only. Reals are truncated toward
    // zero; texts, bytes and the empty kind give toInt().
    unsigned char toUChar(bool *ok = nullptr) const;   // reals and texts give 0
    unsigned short toUShort(bool *ok = nullptr) const; // the low 16 bits
    unsigned long toULong(bool *ok = nullptr) const;   // the low 32 bits
    // Integral kinds sign- or zero-extended by their kind.
    long long toLongLong(bool *ok = nullptr) const;
    // The same as toString().
    PString text() const;

    // Same kind: the same value (bytes compare their contents, two empty
    // variants are equal, a NaN equals only itself in the same variant);
    // different kinds: the same toString() text.
    bool operator==(const PVariant &other) const;
    bool operator!=(const PVariant &other) const { return !(*this == other); }
#endif

    std::string toStdString() const;
    std::wstring toStdWString() const;
    PString toString() const;
    PByteArray toByteArray() const;

private:
    explicit PVariant(std::shared_ptr<PVariantPrivate> d);

    std::shared_ptr<PVariantPrivate> d;
};

template <class... More>
PString PString::arg(const PVariant &first, const PVariant &second, const More &...more) const
{
    return arg(std::vector<PVariant>{first, second, PVariant(more)...});
}

#endif // PVARIANT_H
