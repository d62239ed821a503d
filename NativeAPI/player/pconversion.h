#ifndef PCONVERSION_H
#define PCONVERSION_H

// Reading and writing the platform's value record _tVariant.
//
// Setters take the target record first and return false, writing nothing,
// when it is null. Texts and blobs handed to the platform live in blocks of
// the platform's IMemoryManager; the platform frees them. An empty text never
// leaves a stale pointer behind: its value pointer is null.
// Getters never throw; var2int reports through its optional PError.

#include "PlatformTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class PString;
class PVariant;
class PError;
class PByteArray;

// Setters.
bool bool2var(tVariant* target, bool value);
// The 8 bytes of the integer, typed with the given code (VTYPE_I4 for int results).
bool int2var(tVariant* target, int64_t value, int type = VTYPE_I4);
// VTYPE_R4 stores a single real; any other code a double (VTYPE_R8).
bool real2var(tVariant* target, double value, int type = VTYPE_R8);
// Every byte zero: type VTYPE_EMPTY.
bool clearVar(tVariant* target);
// Type VTYPE_NULL; the value bytes stay.
bool null2var(tVariant* target);
// UTF-16 text (VTYPE_PWSTR), cut at the first zero unit. On Linux each wide
// character is cut to its low 16 bits.
bool wstring2var(tVariant* target, const std::wstring& text, IMemoryManager* manager);
bool PString2var(tVariant* target, const PString& text, IMemoryManager* manager);
// By the variant's kind; false for the empty kind.
bool PVariant2var(tVariant* target, const PVariant& value, IMemoryManager* manager);
// A block holding the zero-terminated text (2 bytes for the empty text), or
// null. *length receives the unit count even when no block is made.
WCHAR_T* allocWideString(IMemoryManager* manager, const WCHAR_T* text, size_t* length = nullptr);

// Getters.
// Integers of 4 bytes or less and reals (truncated toward zero); other codes,
// a null record and reals out of the int range are failures: 0 and *error set.
int var2int(const tVariant* source, PError* error = nullptr);
// As var2int without an error record: false and *out untouched on failure.
bool tryVar2int(const tVariant* source, int* out);
// Every integer and real code; false and *out untouched for the others.
bool var2double(const tVariant* source, double* out);
// VTYPE_PWSTR only; anything else (or a null block) gives the empty text.
PString var2PString(const tVariant* source);
std::wstring var2wstring(const tVariant* source);
PVariant var2PVariant(const tVariant* source);

#ifndef _WIN32
// Conversions the Linux build keeps for the profile storage and other callers.
PError var2tvar(const PVariant& value, tVariant* dest, IMemoryManager* manager);
// Hands a text or blob block back to the manager, then zeroes the record.
void freeVar(tVariant* target, IMemoryManager* manager);
// Integer codes up to 8 bytes (8-byte ones only when the value fits in 32
// bits) and reals truncated; false and *out untouched otherwise.
bool tryVar2int32(const tVariant* source, int32_t* out);
bool var2float(const tVariant* source, float* out);
// A blob (VTYPE_BLOB) of length bytes; false for no bytes or a refused block.
bool blob2var(tVariant* target, const void* bytes, size_t length, IMemoryManager* manager);
PByteArray var2PByteArray(const tVariant* source);
#endif

#endif // PCONVERSION_H
