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
#include <iterator>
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

#ifndef _WIN32
    // Highest index of s, or -1; the empty text gives size().
    int lastIndexOf(const PString &s) const;
    // True for a non-empty, strictly shorter tail of a non-empty string.
    bool endsWith(const PString &s) const;
    // Removes s from index `from` on, at most maxCount times (negative: no
    // limit), searching again where the last one was removed.
    PString &remove(const PString &s, std::size_t from = 0, int maxCount = -1);
    // 'a'..'z' to 'A'..'Z'; every other unit unchanged.
    PString upper() const;
    // The first unit through toupper.
    PString upperFirst() const;
    // Copies without the white space of trim() at both ends, the start, the end.
    PString trimmed() const;
    PString trimmedLeft() const;
    PString trimmedRight() const;

    // Read-only views of the shared units (never detach) ...
    const char16_t *begin() const;
    const char16_t *end() const;
    std::reverse_iterator<const char16_t *> rbegin() const;
    std::reverse_iterator<const char16_t *> rend() const;
    // ... and writable ones, which detach first.
    char16_t *begin();
    char16_t *end();
    std::reverse_iterator<char16_t *> rbegin();
    std::reverse_iterator<char16_t *> rend();
    // std::out_of_range("basic_string::at") when index is not below size().
    char16_t at(int index) const;
    char16_t &at(int index);

    friend bool operator>(const PString &a, const PString &b) { return b < a; }
#endif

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
    // A copy with the units from first to last moved by the distance to target.
    PString mapRange(char16_t first, char16_t last, char16_t target) const;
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
