/*
 * Converts values between the platform's tVariant records and the library's own types (bool,
 * integers, reals, PString, std::wstring, PVariant, PByteArray). The setters write the value field
 * first and vt last. Text and blob setters copy into blocks taken from the given IMemoryManager,
 * and the platform frees those blocks. The readers check vt first and go through blockOf, so a
 * record with zero length counts as having no block. Failures come back as a false return or as a
 * PError with code 2 whose source is kModule.
 */
#include "pconversion.h"

#include "PByteArray.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"

#include <cmath>
#include <cstring>
#include <exception>

namespace {

// Source string of every PError built here.
const char* const kModule = "NativeAPI/player/pconversion";

// Integer codes read as the first 4 bytes, signed.
bool isInt32Code(int type)
{
    // These codes are read from the union's first four bytes as a signed int, whatever width the
    // code names.
    return type == VTYPE_I2 || type == VTYPE_I4 || type == VTYPE_ERROR || type == VTYPE_UI1;
}

// A real that fits an int after truncation toward zero; NaN and values out of
// range do not.
bool realToInt(double value, int* out)
{
    // NaN is tested first because it compares false with both bounds and would pass the range
    // check.
    if (std::isnan(value))
        return false;
    // Truncation goes toward zero, so 3.9 gives 3 and -3.9 gives -3. 2147483647.5 truncates to
    // 2147483647 and fits, while 2147483648.0 is rejected.
    const double truncated = std::trunc(value);
    if (truncated < -2147483648.0 || truncated > 2147483647.0)
        return false;
    *out = static_cast<int>(truncated);
    return true;
}

// Reads the record as an int; false for codes that are not numbers of that size.
bool readInt(const tVariant* source, int* out)
{
    // On false, out is left untouched here, but var2int still resets its own result to 0.
    if (isInt32Code(source->vt)) {
        *out = source->i32Val;
        return true;
    }
    if (source->vt == VTYPE_R4)
        return realToInt(source->fltVal, out);
    if (source->vt == VTYPE_R8)
        return realToInt(source->dblVal, out);
    return false;
}

// Copies n 16-bit units and a terminating zero into a new block.
PLATFORM_FOREIGN_CALL WCHAR_T* copyUnits(IMemoryManager* manager, const char16_t* units, size_t n)
{
    void* block = nullptr;
    // The size counts one extra unit for the terminating zero, so n = 3 asks for 8 bytes. A failed
    // call or a null block gives null, and nothing is written.
    if (!manager->AllocBlock(&block, static_cast<unsigned long>((n + 1) * sizeof(WCHAR_T))) || !block)
        return nullptr;
    WCHAR_T* text = static_cast<WCHAR_T*>(block);
    if (n)
        std::memcpy(text, units, n * sizeof(WCHAR_T));
    text[n] = 0;
    return text;
}

// Counts units up to the first zero or up to size, whichever comes first. For "ab\0c" with size 4
// this gives 2.
size_t unitsBeforeZero(const char16_t* units, size_t size)
{
    size_t n = 0;
    while (n < size && units[n] != 0)
        ++n;
    return n;
}

// Steps shared by the text setters: type and length first, nothing allocated
// for an empty text.
bool unitsToVar(tVariant* target, const char16_t* units, size_t size, IMemoryManager* manager)
{
    if (!target || !manager)
        return false;
    // Type and length are set before allocating. If the copy fails, the record is a PWSTR with a
    // null pointer and zero length, which blockOf reports as having no block.
    target->wstrLen = 0;
    target->vt = VTYPE_PWSTR;
    const size_t n = unitsBeforeZero(units, size);
    // Empty text, or text that starts with a zero, still succeeds: it gives a PWSTR with a null
    // pointer, length 0, and no block taken.
    if (n == 0) {
        target->pwstrVal = nullptr;
        return true;
    }
    target->pwstrVal = copyUnits(manager, units, n);
    if (!target->pwstrVal)
        return false;
    target->wstrLen = static_cast<uint32_t>(n);
    return true;
}

// A block of exactly size bytes (plus the zero byte when terminate is set).
PLATFORM_FOREIGN_CALL char* copyBytes(IMemoryManager* manager, const void* bytes, size_t size, bool terminate)
{
    void* block = nullptr;
    // With terminate, the block is size + 1 bytes and the stored length still excludes the zero.
    // Blobs pass false and get exactly size bytes.
    if (!manager->AllocBlock(&block, static_cast<unsigned long>(size + (terminate ? 1 : 0))) || !block)
        return nullptr;
    char* out = static_cast<char*>(block);
    if (size)
        std::memcpy(out, bytes, size);
    if (terminate)
        out[size] = 0;
    return out;
}

// The record's text or blob block, or null when it has none to read.
const void* blockOf(const tVariant* source)
{
    // Keys on the length only. The static_assert in the header puts strLen and wstrLen at the same
    // offset, so this one test serves text, byte strings and blobs.
    return source->strLen > 0 ? static_cast<const void*>(source->pstrVal) : nullptr;
}

} // namespace

bool bool2var(tVariant* target, bool value)
{
    if (!target)
        return false;
    // Writes one byte only; the rest of the union keeps whatever it held.
    target->ui8Val = value ? 1 : 0;
    target->vt = VTYPE_BOOL;
    return true;
}

bool int2var(tVariant* target, int64_t value, int type)
{
    if (!target)
        return false;
    // All eight bytes are written whatever type says, so a VTYPE_I4 record also carries the
    // sign-extended upper half.
    target->i64Val = value;
    target->vt = static_cast<uint16_t>(type);
    return true;
}

bool real2var(tVariant* target, double value, int type)
{
    if (!target)
        return false;
    // Any type other than VTYPE_R4 is stored as VTYPE_R8.
    if (type == VTYPE_R4) {
        target->fltVal = static_cast<float>(value);
        target->vt = VTYPE_R4;
    } else {
        target->dblVal = value;
        target->vt = VTYPE_R8;
    }
    return true;
}

bool clearVar(tVariant* target)
{
    if (!target)
        return false;
    // Zeroing the whole record also leaves vt at 0, which is VTYPE_EMPTY.
    std::memset(static_cast<void*>(target), 0, sizeof(tVariant));
    return true;
}

bool null2var(tVariant* target)
{
    if (!target)
        return false;
    target->vt = VTYPE_NULL;
    return true;
}

bool wstring2var(tVariant* target, const std::wstring& text, IMemoryManager* manager)
{
#ifdef _WIN32
    // On Windows wchar_t is 16 bits, so the wide string's units are passed through as they are.
    return unitsToVar(target, reinterpret_cast<const char16_t*>(text.data()), text.size(), manager);
#else
    std::u16string units;
    units.reserve(text.size());
    // Each wchar_t becomes exactly one unit made from its low 16 bits.
    for (wchar_t c : text)
        units.push_back(static_cast<char16_t>(static_cast<uint32_t>(c) & 0xFFFFu));
    return unitsToVar(target, units.data(), units.size(), manager);
#endif
}

bool PString2var(tVariant* target, const PString& text, IMemoryManager* manager)
{
    const std::u16string units = text.toStdU16String();
    return unitsToVar(target, units.data(), units.size(), manager);
}

WCHAR_T* allocWideString(IMemoryManager* manager, const WCHAR_T* text, size_t* length)
{
    // A null text counts as length 0. With a manager present, it still returns a fresh one-unit
    // block holding only the zero.
    size_t n = 0;
    if (text)
        while (text[n] != 0)
            ++n;
    // The length is written even when no manager is given and null is returned.
    if (length)
        *length = n;
    if (!manager)
        return nullptr;
    return copyUnits(manager, text, n);
}

bool PVariant2var(tVariant* target, const PVariant& value, IMemoryManager* manager)
{
    if (!target)
        return false;
    // Clearing vt first means an unknown kind leaves an empty record behind a false return.
    target->vt = VTYPE_EMPTY;
    const int kind = value.kind();
    switch (kind) {
    case PVariantKind::Boolean:
        target->ui8Val = value.toBool() ? 1 : 0;
        target->vt = VTYPE_BOOL;
        return true;
    case 0x102:
    case 0x103:
    case 0x10C:
        // These kinds keep only the low 8 bits of toUInt. For example, 0x1FF is stored as int8 -1.
        target->i8Val = static_cast<int8_t>(value.toUInt() & 0xFFu);
        target->vt = VTYPE_I1;
        return true;
    case 0x104:
    case 0x105:
    case 0x10D:
        target->i16Val = static_cast<int16_t>(value.toUInt() & 0xFFFFu);
        target->vt = VTYPE_I2;
        return true;
    case 0x106:
    case 0x107:
    case 0x108:
    case 0x109:
    case 0x10E:
        target->ui32Val = value.toUInt();
        target->vt = VTYPE_I4;
        return true;
    case 0x10A:
    case 0x10B:
    case 0x10F:
        target->ui64Val = value.toULongLong();
        target->vt = VTYPE_I8;
        return true;
    case 0x201: {
        // Takes the float's bytes from the start of the byte array; an array shorter than a float
        // gives 0.0f.
        const PByteArray bytes = value.toByteArray();
        float f = 0;
        if (bytes.size() >= sizeof(float))
            std::memcpy(&f, bytes.constData(), sizeof(float));
        target->fltVal = f;
        target->vt = VTYPE_R4;
        return true;
    }
    case 0x202:
        target->dblVal = value.toDouble();
        target->vt = VTYPE_R8;
        return true;
    case 0x401: {
        if (!manager)
            return false;
        const std::string text = value.toStdString();
        target->vt = VTYPE_PSTR;
        target->strLen = 0;
        // The byte string is copied with a trailing zero byte, and strLen counts only the bytes
        // before it.
        target->pstrVal = copyBytes(manager, text.data(), text.size(), true);
        if (!target->pstrVal)
            return false;
        target->strLen = static_cast<uint32_t>(text.size());
        return true;
    }
    case 0x402:
    case 0x403: {
        if (!manager)
            return false;
        const std::u16string units = value.toString().toStdU16String();
        size_t n = 0;
        target->vt = VTYPE_PWSTR;
        target->wstrLen = 0;
        // Copies up to the first zero unit, so a string with an embedded zero is cut there, and n
        // holds the units that were kept.
        target->pwstrVal = allocWideString(manager, units.c_str(), &n);
        if (!target->pwstrVal)
            return false;
        target->wstrLen = static_cast<uint32_t>(n);
        return true;
    }
    case 0x801: {
        if (!manager)
            return false;
        const PByteArray bytes = value.toByteArray();
        target->vt = VTYPE_BLOB;
        target->strLen = 0;
        // The blob gets no terminator. An empty array asks the manager for a zero-byte block.
        target->pstrVal = copyBytes(manager, bytes.constData(), bytes.size(), false);
        if (!target->pstrVal)
            return false;
        target->strLen = static_cast<uint32_t>(bytes.size());
        return true;
    }
    default:
        return false;
    }
}

int var2int(const tVariant* source, PError* error)
{
    int result = 0;
    // The error is written back on every call, including success, when it holds a default PError.
    // The result is 0 whenever an error is set.
    PError local;
    try {
        if (!source)
            local = PError(2, PString("source data corrupted"), PString(kModule), PString("var2int"), 0);
        else if (!readInt(source, &result)) {
            result = 0;
            local = PError(2, PString("var->int convertion suddenly failed"), PString(kModule),
                           PString("var2int"), 0);
        }
    } catch (const std::exception& e) {
        result = 0;
        local = PError(2, PString(e.what()), PString(kModule), PString("var2int"), 0);
    } catch (...) {
        result = 0;
        local = PError(2, PString("unexpected var->int conversion error"), PString(kModule),
                       PString("var2int"), 0);
    }
    if (error)
        *error = local;
    return result;
}

bool tryVar2int(const tVariant* source, int* out)
{
    if (!source || !out)
        return false;
    // The output parameter changes only on success.
    int value = 0;
    if (!readInt(source, &value))
        return false;
    *out = value;
    return true;
}

bool var2double(const tVariant* source, double* out)
{
    if (!source || !out)
        return false;
    // Integer codes up to four bytes are read from the low four bytes as a signed int.
    switch (source->vt) {
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_ERROR:
    case VTYPE_UI1:
    case VTYPE_UI2:
        *out = source->i32Val;
        return true;
    case VTYPE_R4:
        *out = source->fltVal;
        return true;
    case VTYPE_R8:
        *out = source->dblVal;
        return true;
    case VTYPE_UI4:
        *out = source->ui32Val;
        return true;
    case VTYPE_I8:
        *out = static_cast<double>(source->i64Val);
        return true;
    case VTYPE_UI8: {
        // An unsigned value is read through the signed field and then lifted by 2^64 when
        // negative. Stored bits of all ones read as -1, which becomes 18446744073709551615
        // (rounded to the nearest double).
        double value = static_cast<double>(source->i64Val);
        if (source->i64Val < 0)
            value += 18446744073709551616.0;
        *out = value;
        return true;
    }
    default:
        return false;
    }
}

PString var2PString(const tVariant* source)
{
    // Any record that is not a PWSTR, or that has length 0, gives an empty PString. The copy takes
    // exactly wstrLen units and does not look for a zero.
    if (!source || source->vt != VTYPE_PWSTR || !blockOf(source))
        return PString();
    return PString(std::u16string(source->pwstrVal, source->wstrLen));
}

std::wstring var2wstring(const tVariant* source)
{
    if (!source || source->vt != VTYPE_PWSTR || !blockOf(source))
        return std::wstring();
    std::wstring text;
    text.reserve(source->wstrLen);
    // Each unit is widened on its own, so a surrogate pair becomes two wchar_t values.
    for (uint32_t i = 0; i < source->wstrLen; ++i)
        text.push_back(static_cast<wchar_t>(source->pwstrVal[i]));
    return text;
}

PVariant var2PVariant(const tVariant* source)
{
    if (!source)
        return PVariant();
    // Empty, null and unlisted codes all map to an empty PVariant. Integer codes up to four bytes
    // become an int read from the low four bytes.
    switch (source->vt) {
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_I1:
    case VTYPE_UI1:
    case VTYPE_UI2:
    case VTYPE_UI4:
    case VTYPE_INT:
    case VTYPE_UINT:
    case VTYPE_HRESULT:
        return PVariant(static_cast<int>(source->i32Val));
    case VTYPE_R4:
        return PVariant(source->fltVal);
    case VTYPE_R8:
        return PVariant(source->dblVal);
    case VTYPE_PSTR:
        return blockOf(source) ? PVariant(std::string(source->pstrVal, source->strLen))
                               : PVariant(std::string());
    case VTYPE_BOOL:
        return PVariant(source->ui8Val != 0);
    case VTYPE_I8:
    case VTYPE_UI8:
        return PVariant(static_cast<long long>(source->i64Val));
    case VTYPE_PWSTR:
        return PVariant(std::wstring(var2wstring(source)));
    case VTYPE_BLOB:
        return blockOf(source) ? PVariant(PByteArray(source->pstrVal, source->strLen))
                               : PVariant(PByteArray());
    default:
        return PVariant();
    }
}

#ifndef _WIN32

// Compiled only outside Windows, like the rest of this block. Kinds with bit 0x100 go out as
// VTYPE_I4 and kinds with bit 0x200 as VTYPE_R8; everything else goes out as text. Success returns
// a default PError.
PError var2tvar(const PVariant& value, tVariant* dest, IMemoryManager* manager)
{
    if (!dest)
        return PError(2, PString("dest pointer corrupted"), PString(kModule), PString("var2tvar"), 0);
    try {
        const int kind = value.kind();
        if (kind & 0x100)
            int2var(dest, static_cast<int64_t>(value.toInt()), VTYPE_I4);
        else if (kind & 0x200)
            real2var(dest, value.toDouble(), VTYPE_R8);
        else
            PString2var(dest, value.toString(), manager);
    } catch (const PError& e) {
        // A PError thrown inside is handed back as it is, not wrapped.
        return e;
    } catch (...) {
        return PError(2, PString(), PString(kModule), PString("var2tvar"), 0);
    }
    return PError();
}

PLATFORM_FOREIGN_CALL void freeVar(tVariant* target, IMemoryManager* manager)
{
    if (!target)
        return;
    // Only byte-string, wide-text and blob records own a block, and it is freed only when a
    // manager is given.
    if (manager && (target->vt == VTYPE_PSTR || target->vt == VTYPE_PWSTR || target->vt == VTYPE_BLOB)
        && target->pstrVal)
        manager->FreeBlock(reinterpret_cast<void**>(&target->pstrVal));
    // The record is zeroed in every case, whether or not a block was freed.
    clearVar(target);
}

bool tryVar2int32(const tVariant* source, int32_t* out)
{
    if (!source || !out)
        return false;
    int value = 0;
    switch (source->vt) {
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_ERROR:
    case VTYPE_UI1:
    case VTYPE_UI2:
    case VTYPE_UI4:
        *out = source->i32Val;
        return true;
    // An 8-byte integer answers only when its value fits in 32 bits.
    case VTYPE_I8:
        // 3000000000 or -3000000000 in an eight-byte integer is rejected rather than cut to 32
        // bits.
        if (source->i64Val < INT32_MIN || source->i64Val > INT32_MAX)
            return false;
        *out = static_cast<int32_t>(source->i64Val);
        return true;
    case VTYPE_UI8:
        if (source->ui64Val > static_cast<uint64_t>(INT32_MAX))
            return false;
        *out = static_cast<int32_t>(source->ui64Val);
        return true;
    case VTYPE_R4:
    case VTYPE_R8:
        // Reals go through the same truncation and range rules as readInt.
        if (!readInt(source, &value))
            return false;
        *out = value;
        return true;
    default:
        return false;
    }
}

bool var2float(const tVariant* source, float* out)
{
    double value = 0;
    // Uses var2double's type rules and then narrows to float.
    if (!source || !out || !var2double(source, &value))
        return false;
    *out = static_cast<float>(value);
    return true;
}

bool blob2var(tVariant* target, const void* bytes, size_t length, IMemoryManager* manager)
{
    if (!target)
        return false;
    target->vt = VTYPE_EMPTY;
    // Unlike the text setters, an empty or null input is a failure and leaves the record as
    // VTYPE_EMPTY.
    if (!manager || !bytes || length == 0)
        return false;
    char* block = copyBytes(manager, bytes, length, false);
    if (!block)
        return false;
    // The pointer and length are written before vt, so vt names a blob only when the block exists.
    target->pstrVal = block;
    target->strLen = static_cast<uint32_t>(length);
    target->vt = VTYPE_BLOB;
    return true;
}

PByteArray var2PByteArray(const tVariant* source)
{
    // Only blob records are read; any other type, or a blob of length 0, gives an empty array.
    if (!source || source->vt != VTYPE_BLOB || !blockOf(source))
        return PByteArray();
    return PByteArray(source->pstrVal, source->strLen);
}

#endif
