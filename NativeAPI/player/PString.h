#ifndef PSTRING_H
#define PSTRING_H

// Text value: UTF-16 code units with copy-on-write sharing.
//
// Lengths, positions and counts are in 16-bit code units in every build.
// Wide text (std::wstring) is UTF-16 on Windows and UTF-32 on Linux; the
// conversions encode and decode surrogate pairs where wchar_t is 32 bits.

#include "PSharedDataPtr.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class PVariant;

class PStringPrivate
{
public:
    std::u16string text;
};

class PStringPrivateCopyer : public PDataCopyer<PStringPrivate>
{
};

class PString
{
public:
    PString();
    PString(const PString &other);
    PString(PString &&other);
    // UTF-8; invalid or truncated sequences are dropped.
    PString(const std::string &utf8);
    // Null gives the empty text; len 0 reads up to the terminating 0 byte.
    PString(const char *utf8, std::size_t len = 0);
    PString(const std::u16string &units);
    PString(std::u16string &&units);
    // Null gives the empty text; len 0 reads up to the terminating 0 unit.
    PString(const char16_t *units, std::size_t len = 0);
    PString(const std::wstring &wide);
    // Null gives the empty text; len 0 reads up to the terminating 0.
    PString(const wchar_t *wide, std::size_t len = 0);
    PString(std::size_t count, wchar_t unit);
    // count copies of ch, decoded as UTF-8 (a lone byte >= 0x80 gives nothing).
    PString(std::size_t count, char ch);
    virtual ~PString();

    PString &operator=(const PString &other);
    PString &operator=(PString &&other);

    std::string toStdString() const;
    std::wstring toStdWString() const;
    std::u16string toStdU16String() const;

    std::size_t size() const;
    bool isEmpty() const { return size() == 0; }

    // Writable unit; detaches first. No bounds check.
    char16_t &operator[](std::size_t index);
    char16_t operator[](std::size_t index) const;

    PString &operator+=(const PString &other);

    // Windows: 64-bit FNV-1a over the units' bytes (little-endian);
    // Linux: the standard library's hash of the wide form.
    std::size_t hash() const;

    bool contains(const PString &s) const;
    // 'A'..'Z' to 'a'..'z'; every other unit unchanged.
    PString lower() const;
    // Parts between separators, empty ones included; the rest after the last
    // separator only when keepTail is true and it is not empty.
    std::vector<PString> split(const PString &sep, bool keepTail) const;
    // As above with keepTail true.
    std::vector<PString> split(wchar_t sep) const;
    // Strips units 0, 9, 10, 13 and 32 at both ends, in place.
    PString &trim();
    // At most len units from pos; pos above size() throws std::out_of_range.
    PString substr(std::size_t pos, std::size_t len = std::u16string::npos) const;
    // Replaces every occurrence, left to right; inserted text is not searched.
    PString &replace(const PString &before, const PString &after);
    void removePrefix(const PString &p);

    // "%1".."%9" become the values' texts, "%%" becomes "%".
    PString arg(const PVariant &value) const;
    PString arg(const std::vector<PVariant> &values) const;
    template <class... More>
    PString arg(const PVariant &first, const PVariant &second, const More &...more) const;

    friend bool operator==(const PString &a, const PString &b);
    friend bool operator!=(const PString &a, const PString &b) { return !(a == b); }
    // Lexicographic by unsigned unit value; a proper prefix orders first.
    friend bool operator<(const PString &a, const PString &b);
    friend PString operator+(const PString &a, const PString &b);

private:
    const std::u16string &units() const { return d->text; }
    std::u16string &writableUnits() { return d->text; }

    PSharedDataPtr<PStringPrivate, PStringPrivateCopyer> d;
};

namespace std {
template <>
struct hash<PString>
{
    std::size_t operator()(const PString &s) const { return s.hash(); }
};
} // namespace std

// Narrow helpers.

// Byte parts between sep, empty middle parts included; an empty last part is
// dropped and the empty text gives no part.
std::vector<std::string> splitString(const std::string &text, char sep);
// Without leading and trailing bytes that are 0 or white space (isspace).
std::string trimmed(const std::string &text);
// UTF-16 form of wide text; length 0 reads up to the terminating 0.
std::u16string toU16String(const wchar_t *text, int length = 0);

// PVariant needs the complete PString; arg() callers need the complete PVariant.
#include "PVariant.h"

#endif // PSTRING_H
