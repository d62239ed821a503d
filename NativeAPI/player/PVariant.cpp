/*
 * Implements PVariant, a value that is never changed once built, held through a shared private
 * record with a kind, a 64-bit slot, a text and a byte array. Integral kinds store only their
 * width's low bytes in the slot, and floating-point kinds store their bit pattern. The getters
 * sign- or zero-extend the slot, truncate reals with saturation or parse text, and report through
 * the optional ok flag whether the kind is a natural source for the result. Invalid and moved-from
 * variants all point at one shared default record.
 */
#include "PVariant.h"

#include "PUtils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Each kind's group membership is a bit in its value, so one mask tests a whole family of kinds.
bool isIntegral(int kind) { return (kind & PVariantKind::IntegralGroup) != 0; }
bool isText(int kind) { return (kind & PVariantKind::TextGroup) != 0; }

// Width in bytes of the integral and real kinds; 0 for any other kind.
int widthOf(int kind)
{
    switch (kind) {
    case PVariantKind::Boolean:
    case PVariantKind::Char:
    case PVariantKind::SChar:
    case PVariantKind::UChar:
        return 1;
    case PVariantKind::Short:
    case PVariantKind::Char16:
    case PVariantKind::UShort:
        return 2;
    case PVariantKind::Long:
        // Long takes the platform's long size, which is 8 on 64-bit Linux and 4 on 64-bit Windows.
        return static_cast<int>(sizeof(long));
    case PVariantKind::Int:
    case PVariantKind::Char32:
    case PVariantKind::Int32:
    case PVariantKind::UInt:
    case PVariantKind::Float:
        return 4;
    case PVariantKind::LongLong:
    case PVariantKind::Int64:
    case PVariantKind::ULongLong:
    case PVariantKind::Double:
        return 8;
    default:
        return 0;
    }
}

bool isUnsigned(int kind)
{
    switch (kind) {
    case PVariantKind::Boolean:
    case PVariantKind::UChar:
    case PVariantKind::UShort:
    case PVariantKind::UInt:
    case PVariantKind::ULongLong:
        return true;
    default:
        return false;
    }
}

std::uint64_t lowBytes(std::uint64_t slot, int width)
{
    // For width 2 the mask is 0xFFFF. Widths 0 and 8 keep the whole slot, which also avoids
    // shifting a 64-bit value by 64.
    return width > 0 && width < 8 ? slot & ((std::uint64_t(1) << (8 * width)) - 1) : slot;
}

// The integral value at its kind's width, sign- or zero-extended to 64 bits.
std::uint64_t extended(int kind, std::uint64_t slot)
{
    const int width = widthOf(kind);
    if (width == 0 || width == 8)
        return slot;
    const std::uint64_t value = lowBytes(slot, width);
    // For a Short with slot 0x8001, signBit is 0x8000, so the result is 0x8001 with every bit
    // above 16 set, which is -32767 as int64.
    const std::uint64_t signBit = std::uint64_t(1) << (8 * width - 1);
    if (!isUnsigned(kind) && (value & signBit))
        return value | ~((signBit << 1) - 1);
    return value;
}

// Truncates toward zero; NaN gives 0 and values out of range saturate.
template <class T>
T truncateReal(double v)
{
    if (std::isnan(v))
        return 0;
    // Comparing as double before casting avoids the undefined behaviour of casting an out-of-range
    // double. With T = int32, 3e9 gives 2147483647 and -1e12 gives -2147483648.
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

// A new private of the given kind, for the constructors to fill.
std::shared_ptr<PVariantPrivate> madeOfKind(int kind)
{
    // The record starts with the defaults of PVariantPrivate, and only the field that matches the
    // kind is filled afterwards.
    auto p = std::make_shared<PVariantPrivate>();
    p->kind = kind;
    return p;
}

} // namespace

// A variant is never written after it is built: the invalid ones (defaults of every lookup,
// moved-from values) share one private.
PVariant::PVariant() : d(pSharedDefault<PVariantPrivate>()) {}

PVariant::PVariant(std::shared_ptr<PVariantPrivate> d) : d(std::move(d)) {}

PVariant PVariant::fromSlot(int kind, std::uint64_t slot)
{
    auto p = madeOfKind(kind);
    // Masking at construction keeps the unused high bytes zero, so integral operator== can compare
    // whole slots.
    p->value = lowBytes(slot, widthOf(kind));
    return PVariant(std::move(p));
}

PVariant::PVariant(bool value) : PVariant(fromSlot(PVariantKind::Boolean, value ? 1 : 0)) {}

// The cast through uint32 keeps the two's-complement bits. -1 is stored as 0xFFFFFFFF and read
// back as -1 by extended.
PVariant::PVariant(int value) : PVariant(fromSlot(PVariantKind::Int, static_cast<std::uint32_t>(value))) {}

PVariant::PVariant(unsigned int value) : PVariant(fromSlot(PVariantKind::UInt, value)) {}

PVariant::PVariant(long long value) : PVariant(fromSlot(PVariantKind::LongLong, static_cast<std::uint64_t>(value)))
{
}

PVariant::PVariant(float value) : d(madeOfKind(PVariantKind::Float))
{
    std::uint32_t bits;
    // The float's bits fill the low 32 bits of the slot, and storedFloat reads them back
    // unchanged.
    std::memcpy(&bits, &value, sizeof bits);
    d->value = bits;
}

PVariant::PVariant(double value) : d(madeOfKind(PVariantKind::Double))
{
    std::memcpy(&d->value, &value, sizeof value);
}

PVariant::PVariant(const char *utf8) : d(madeOfKind(PVariantKind::Utf8String))
{
    d->text = PString(utf8);
}

PVariant::PVariant(const std::string &utf8) : d(madeOfKind(PVariantKind::Utf8String))
{
    d->text = PString(utf8);
}

PVariant::PVariant(const std::wstring &wide) : d(madeOfKind(PVariantKind::WideString))
{
    d->text = PString(wide);
}

PVariant::PVariant(const PString &text) : d(madeOfKind(PVariantKind::String))
{
    d->text = text;
}

PVariant::PVariant(const PByteArray &bytes) : d(madeOfKind(PVariantKind::Bytes))
{
    d->bytes = bytes;
}

// The moved-from variant points at the shared default record, so it stays a usable invalid variant
// instead of holding null.
PVariant::PVariant(PVariant &&other) : d(std::move(other.d)) { other.d = pSharedDefault<PVariantPrivate>(); }

PVariant::~PVariant() = default;

PVariant &PVariant::operator=(PVariant &&other)
{
    // Without the self check, a self-move would replace d with the invalid default and lose the
    // value.
    if (this != &other) {
        d = std::move(other.d);
        other.d = pSharedDefault<PVariantPrivate>();
    }
    return *this;
}

int PVariant::kind() const { return d->kind; }

bool PVariant::isValid() const { return d->kind != PVariantKind::Invalid; }

namespace {

float storedFloat(std::uint64_t slot)
{
    const auto bits = static_cast<std::uint32_t>(slot);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double storedDouble(std::uint64_t slot)
{
    double v;
    std::memcpy(&v, &slot, sizeof v);
    return v;
}

// The value of a real kind widened to double; false for the other kinds.
bool realValue(int kind, std::uint64_t slot, double &out)
{
    if (kind == PVariantKind::Float)
        out = storedFloat(slot);
    else if (kind == PVariantKind::Double)
        out = storedDouble(slot);
    else
        return false;
    return true;
}

} // namespace

bool PVariant::toBool(bool *ok) const
{
    double real;
    if (isIntegral(d->kind)) {
        setOk(ok, true);
        return d->value != 0;
    }
    if (realValue(d->kind, d->value, real)) {
        setOk(ok, true);
        // Only a positive real is true, so -1.0 gives false while the integral -1 gives true.
        return real > 0;
    }
    if (isText(d->kind)) {
        // "TRUE" and "False" match in any case. Other text falls back to toInt, so "2" is true and
        // "abc" is false.
        const PString lowered = d->text.lower();
        if (lowered == PString("true")) {
            setOk(ok, true);
            return true;
        }
        if (lowered == PString("false")) {
            setOk(ok, true);
            return false;
        }
        return toInt(ok) > 0;
    }
    setOk(ok, false);
    return false;
}

int PVariant::toInt(bool *ok) const
{
    double real;
    if (isIntegral(d->kind)) {
        setOk(ok, true);
        // Only the low 32 bits are kept. A LongLong holding 0x100000005 gives 5.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(extended(d->kind, d->value)));
    }
    if (realValue(d->kind, d->value, real)) {
        setOk(ok, true);
        return truncateReal<std::int32_t>(real);
    }
    if (isText(d->kind)) {
        setOk(ok, true);
        // atoi reads a leading number and gives 0 when there is none, and ok is set to true for
        // text in either case.
        return std::atoi(d->text.toStdString().c_str());
    }
    setOk(ok, false);
    return 0;
}

unsigned int PVariant::toUInt(bool *ok) const
{
    double real;
    if (isIntegral(d->kind)) {
        setOk(ok, true);
        return static_cast<std::uint32_t>(extended(d->kind, d->value));
    }
    if (realValue(d->kind, d->value, real)) {
        setOk(ok, true);
        // Truncating through int64 lets a negative real wrap: -1.0 becomes 4294967295.
        return static_cast<std::uint32_t>(truncateReal<std::int64_t>(real));
    }
    setOk(ok, false);
    return static_cast<unsigned int>(toInt());
}

long PVariant::toLong(bool *ok) const
{
    const bool integral = isIntegral(d->kind);
    // The value comes from toInt, so it is limited to int's range even where long is wider, and ok
    // is true only for integral kinds.
    const long value = toInt();
    setOk(ok, integral);
    return value;
}

unsigned long long PVariant::toULongLong(bool *ok) const
{
    double real;
    if (isIntegral(d->kind)) {
        setOk(ok, true);
        return extended(d->kind, d->value);
    }
    setOk(ok, false);
    if (realValue(d->kind, d->value, real)) {
        if (real < 0)
            return static_cast<std::uint64_t>(truncateReal<std::int64_t>(real));
        return truncateReal<std::uint64_t>(real);
    }
    // Text and other kinds take toInt's value, sign-extended before the cast, so "-1" gives 2^64 -
    // 1.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(toInt()));
}

double PVariant::toDouble(bool *ok) const
{
    double real;
    if (isIntegral(d->kind)) {
        setOk(ok, true);
        const std::uint64_t value = extended(d->kind, d->value);
        // Unsigned kinds convert directly from the zero-extended value. A signed Short slot 0xFFFF
        // gives -1.0 instead of 65535.0.
        if (isUnsigned(d->kind))
            return static_cast<double>(value);
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
    if (realValue(d->kind, d->value, real)) {
        setOk(ok, true);
        return real;
    }
    if (isText(d->kind)) {
        setOk(ok, true);
        return cNumber(d->text.toStdString().c_str());
    }
    setOk(ok, false);
    return 0.0;
}

std::string PVariant::toStdString() const
{
    const int kind = d->kind;
    if (isText(kind))
        return d->text.toStdString();
    if (kind == PVariantKind::Bytes)
        return d->bytes.data() ? std::string(d->bytes.data(), d->bytes.size()) : std::string();
    if (kind == PVariantKind::Boolean)
        return d->value ? "true" : "false";
    // A Char prints as the single character it holds, not as its number.
    if (kind == PVariantKind::Char)
        return std::string(1, static_cast<char>(d->value));
    if (isIntegral(kind)) {
        const std::uint64_t value = extended(kind, d->value);
        // The stream's digits without building a stream: numbers print on every call.
        if (isUnsigned(kind))
            return std::to_string(value);
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // As a stream prints them.
    if (kind == PVariantKind::Float)
        return cNumberText(storedFloat(d->value), 6, false);
    if (kind == PVariantKind::Double)
        return cNumberText(storedDouble(d->value), 6, false);
    return std::string();
}

std::wstring PVariant::toStdWString() const
{
    const int kind = d->kind;
    if (isText(kind))
        return d->text.toStdWString();
    if (kind == PVariantKind::Bytes)
        return PString(toStdString()).toStdWString();
    if (kind == PVariantKind::Char)
        return std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(d->value)));
    // Numbers and booleans print as ASCII.
    const std::string narrow = toStdString();
    // Each ASCII byte becomes one wide character.
    return std::wstring(narrow.begin(), narrow.end());
}

PString PVariant::toString() const
{
    if (isText(d->kind))
        return d->text;
    if (d->kind == PVariantKind::Bytes) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(d->bytes.data());
        // Bytes are read as little-endian UTF-16. The pair 0x41 0x00 gives u'A', and an odd
        // trailing byte is dropped.
        std::u16string units(d->bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return PString(std::move(units));
    }
    return PString(toStdWString());
}

PByteArray PVariant::toByteArray() const
{
    const int kind = d->kind;
    switch (kind) {
    case PVariantKind::Bytes:
        return d->bytes;
    case PVariantKind::Utf8String: {
        const std::string utf8 = d->text.toStdString();
        return PByteArray(utf8.data(), utf8.size());
    }
    case PVariantKind::WideString:
    case PVariantKind::String: {
        // Text becomes little-endian UTF-16, the inverse of toString's reading of Bytes.
        // Utf8String instead gives its UTF-8 bytes.
        const std::u16string units = d->text.toStdU16String();
        PByteArray bytes(units.size() * 2);
        char *out = bytes.data();
        for (std::size_t i = 0; i < units.size(); ++i) {
            out[2 * i] = static_cast<char>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
        return units.empty() ? PByteArray() : bytes;
    }
    default:
        break;
    }
    // Numbers give their low width bytes, least significant first, so an Int 1 gives 01 00 00 00.
    // Kinds with width 0, such as Invalid, give an empty array.
    const int width = widthOf(kind);
    char out[8];
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<char>((d->value >> (8 * i)) & 0xFF);
    return PByteArray(out, static_cast<std::size_t>(width));
}

#ifndef _WIN32

PVariant::PVariant(signed char value) : PVariant(fromSlot(PVariantKind::Char, static_cast<std::uint8_t>(value))) {}

PVariant::PVariant(unsigned char value) : PVariant(fromSlot(PVariantKind::UChar, value)) {}

PVariant::PVariant(short value) : PVariant(fromSlot(PVariantKind::Short, static_cast<std::uint16_t>(value))) {}

PVariant::PVariant(unsigned short value) : PVariant(fromSlot(PVariantKind::UShort, value)) {}

PVariant::PVariant(long value) : PVariant(fromSlot(PVariantKind::Long, static_cast<std::uint64_t>(value))) {}

PVariant::PVariant(unsigned long long value) : PVariant(fromSlot(PVariantKind::ULongLong, value)) {}

PVariant::PVariant(const void *bytes, std::size_t length) : PVariant(PByteArray(bytes, length)) {}

// The String constructor has just made a private record of its own, so changing its kind affects
// no other variant.
PVariant::PVariant(const wchar_t *wide) : PVariant(PString(wide))
{
    d->kind = PVariantKind::WideString;
}

namespace {

// The part of the narrowing getters shared by every width: integral kinds
// give their low bits, reals their truncation, the rest toInt().
std::uint64_t narrowingSource(const PVariant &v, int kind, std::uint64_t slot, bool realsCount)
{
    // A real gives its saturated truncation. Text and other kinds give toInt's value,
    // sign-extended. Each caller then keeps only the bits it needs.
    double real = 0;
    if (isIntegral(kind))
        return slot;
    if (realValue(kind, slot, real))
        return realsCount ? static_cast<std::uint64_t>(truncateReal<long long>(real)) : 0;
    return static_cast<std::uint64_t>(static_cast<long long>(v.toInt()));
}

} // namespace

unsigned char PVariant::toUChar(bool *ok) const
{
    setOk(ok, isIntegral(d->kind));
    // Only integral kinds give a value here. Reals and text give 0, unlike the wider getters.
    return isIntegral(d->kind) ? static_cast<unsigned char>(d->value & 0xFF) : 0;
}

unsigned short PVariant::toUShort(bool *ok) const
{
    setOk(ok, isIntegral(d->kind));
    return static_cast<unsigned short>(narrowingSource(*this, d->kind, d->value, true) & 0xFFFF);
}

unsigned long PVariant::toULong(bool *ok) const
{
    setOk(ok, isIntegral(d->kind));
    // The mask keeps 32 bits even where unsigned long has 64.
    return static_cast<unsigned long>(narrowingSource(*this, d->kind, d->value, true) & 0xFFFFFFFFu);
}

long long PVariant::toLongLong(bool *ok) const
{
    setOk(ok, isIntegral(d->kind));
    if (isIntegral(d->kind))
        return static_cast<long long>(extended(d->kind, d->value));
    return static_cast<long long>(narrowingSource(*this, d->kind, d->value, true));
}

PString PVariant::text() const
{
    return toString();
}

bool PVariant::operator==(const PVariant &other) const
{
    // Variants sharing one record, such as any two invalid ones, are equal without further checks.
    if (d == other.d)
        return true;
    if (d->kind != other.d->kind)
        return toString() == other.toString();
    switch (d->kind) {
    case PVariantKind::Invalid:
        return true;
    case PVariantKind::Float:
        // Reals compare as numbers, so NaN never equals NaN even when the bit patterns match.
        return storedFloat(d->value) == storedFloat(other.d->value);
    case PVariantKind::Double:
        return storedDouble(d->value) == storedDouble(other.d->value);
    case PVariantKind::Bytes:
        return d->bytes.size() == other.d->bytes.size()
            && (d->bytes.size() == 0 || std::memcmp(d->bytes.constData(), other.d->bytes.constData(), d->bytes.size()) == 0);
    default:
        // Slots were masked at construction, so comparing the whole 64-bit slot compares only the
        // kind's own bytes.
        if (isIntegral(d->kind))
            return d->value == other.d->value;
        if (isText(d->kind))
            return d->text == other.d->text;
        return false;
    }
}

#endif
