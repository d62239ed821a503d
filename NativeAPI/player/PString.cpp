#include "PString.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwchar>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string_view>

namespace {

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendUtf16(char32_t cp, std::u16string &out)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Widens the ASCII blocks at the front of `from` into `to`; the number of bytes done.
std::size_t widenAscii(const char *from, std::size_t available, char16_t *to)
{
    std::size_t done = 0;
#if defined(__SSE2__)
    while (available - done >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + done));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + done), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + done + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
        done += 16;
    }
#else
    while (available - done >= 8) {
        std::uint64_t word;
        std::memcpy(&word, from + done, sizeof word);
        if (word & 0x8080808080808080ull)
            break;
        for (std::size_t k = 0; k < 8; ++k)
            to[done + k] = static_cast<unsigned char>(from[done + k]);
        done += 8;
    }
#endif
    return done;
}

// Decodes UTF-8; an invalid lead byte is dropped, and a sequence cut short by
// a bad or missing continuation byte is dropped up to that byte, where
// decoding resumes. Overlong forms, surrogates and values above U+10FFFF are
// invalid.
std::u16string decodeUtf8(const char *bytes, std::size_t n)
{
    // Never more units than bytes: written in place, cut to length at the end.
    std::u16string out(n, u'\0');
    char16_t *p = &out[0];
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            const std::size_t widened = widenAscii(bytes + i, n - i, p);
            if (widened == 0) {
                *p++ = lead;
                ++i;
            }
            p += widened;
            i += widened;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the next byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                lo = 0xA0;
            else if (lead == 0xED)
                hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                lo = 0x90;
            else if (lead == 0xF4)
                hi = 0x8F;
        } else {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        for (; got < need && j < n; ++got, ++j) {
            const unsigned char c = static_cast<unsigned char>(bytes[j]);
            if (c < lo || c > hi)
                break;
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (got == need) {
            if (cp < 0x10000) {
                *p++ = static_cast<char16_t>(cp);
            } else {
                *p++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                *p++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        i = j;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

// Walks the code points of UTF-16 units: a surrogate pair gives one code
// point, an unpaired surrogate is handed over as it stands.
template <class Sink>
void forEachCodePoint(const std::u16string &units, Sink sink)
{
    const std::size_t n = units.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(units[i + 1])) {
            sink(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            sink(u);
        }
    }
}

// Wide text to UTF-16. Where wchar_t is 32 bits, characters above U+FFFF
// become surrogate pairs and values above U+10FFFF are dropped.
std::u16string wideToUnits(const wchar_t *text, std::size_t n)
{
    std::u16string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (sizeof(wchar_t) == 2) {
            out.push_back(static_cast<char16_t>(text[i]));
        } else {
            const auto c = static_cast<std::uint32_t>(text[i]);
            if (c <= 0x10FFFF)
                appendUtf16(c, out);
        }
    }
    return out;
}

bool isTrimSpace(char16_t u) { return u == 0 || u == 9 || u == 10 || u == 13 || u == 32; }

} // namespace

PString::PString() : d(pSharedDefault<PStringPrivate>()) {}

PString::PString(const PString &other) = default;

PString::PString(PString &&other) : d(std::move(other.d)) { other.d = PString().d; }

namespace {

// The private of a text made from the given units: one block for the record and its count
// (none for an empty text).
std::shared_ptr<PStringPrivate> textPrivate(std::u16string &&units)
{
    if (units.empty())
        return pSharedDefault<PStringPrivate>();
    auto p = std::make_shared<PStringPrivate>();
    p->text = std::move(units);
    return p;
}

} // namespace

PString::PString(const std::string &utf8) : d(textPrivate(decodeUtf8(utf8.data(), utf8.size()))) {}

PString::PString(const char *utf8, std::size_t len)
    : d(textPrivate(utf8 ? decodeUtf8(utf8, len ? len : std::strlen(utf8)) : std::u16string()))
{
}

PString::PString(const std::u16string &units) : d(textPrivate(std::u16string(units))) {}

PString::PString(std::u16string &&units) : d(textPrivate(std::move(units))) {}

PString::PString(const char16_t *units, std::size_t len)
    : d(textPrivate(!units ? std::u16string() : len ? std::u16string(units, len) : std::u16string(units)))
{
}

PString::PString(const std::wstring &wide) : d(textPrivate(wideToUnits(wide.data(), wide.size()))) {}

PString::PString(const wchar_t *wide, std::size_t len)
    : d(textPrivate(wide ? wideToUnits(wide, len ? len : std::wcslen(wide)) : std::u16string()))
{
}

PString::PString(std::size_t count, wchar_t unit)
    // A unit of one UTF-16 unit (every padding and separator) is repeated as it is.
    : d(static_cast<std::uint32_t>(unit) < 0xD800u ? textPrivate(std::u16string(count, static_cast<char16_t>(unit)))
                                                  : textPrivate(wideToUnits(std::wstring(count, unit).data(), count)))
{
}

PString::PString(std::size_t count, char ch) : PString(std::string(count, ch)) {}

PString::~PString() = default;

PString &PString::operator=(const PString &other) = default;

PString &PString::operator=(PString &&other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = PString().d;
    }
    return *this;
}

namespace {

#if defined(__SSE2__)

// ASCII is tested and written sixteen units at a time.
const std::size_t asciiBlockUnits = 16;

// Whether the sixteen units from `at` are all below 0x80.
bool asciiBlock(const char16_t *at)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8));
    const __m128i above = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) == 0xFFFF;
}

// Writes an ASCII block (asciiBlock true) as its sixteen bytes.
void writeAsciiBlock(const char16_t *at, char *out)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
}

#else

// ASCII is tested and written eight units at a time.
const std::size_t asciiBlockUnits = 8;

// Whether the eight units from `at` are all below 0x80: one test for eight units.
bool asciiBlock(const char16_t *at)
{
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, at, sizeof low);
    std::memcpy(&high, at + 4, sizeof high);
    return ((low | high) & 0xFF80FF80FF80FF80ull) == 0;
}

// Writes an ASCII block (asciiBlock true) as its eight bytes.
void writeAsciiBlock(const char16_t *at, char *out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Each 64-bit word holds four units 0x00XX: their low bytes are packed into 32 bits.
    const auto packed = [](const char16_t *four) {
        std::uint64_t x;
        std::memcpy(&x, four, sizeof x);
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
        return static_cast<std::uint32_t>(x | (x >> 16));
    };
    const std::uint32_t low = packed(at);
    const std::uint32_t high = packed(at + 4);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
#else
    for (std::size_t k = 0; k < asciiBlockUnits; ++k)
        out[k] = static_cast<char>(at[k]);
#endif
}

#endif

// Bytes of the UTF-8 form of the units from `i` up to the next ASCII block (at least one unit),
// advancing `i` past them.
std::size_t utf8LengthOfRun(const char16_t *u, std::size_t n, std::size_t &i)
{
    std::size_t length = 0;
    do {
        const char32_t c = u[i++];
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (isHighSurrogate(c) && i < n && isLowSurrogate(u[i]))
            length += 4, ++i;
        else if (!isHighSurrogate(c) && !isLowSurrogate(c))
            length += 3; // an unpaired surrogate has no UTF-8 form
    } while (i < n && (u[i] >= 0x80 || i + asciiBlockUnits > n));
    return length;
}

} // namespace

std::string PString::toStdString() const
{
    // Measured first, then written in place, ASCII a block at a time: texts of every
    // call and every dump pass through here.
    const std::u16string &in = units();
    const char16_t *u = in.data();
    const std::size_t n = in.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < n;) {
        while (i + asciiBlockUnits <= n && asciiBlock(u + i))
            i += asciiBlockUnits, length += asciiBlockUnits;
        if (i < n)
            length += utf8LengthOfRun(u, n, i);
    }
    std::string out(length, '\0');
    char *p = &out[0];
    for (std::size_t i = 0; i < n;) {
        while (i + asciiBlockUnits <= n && asciiBlock(u + i)) {
            writeAsciiBlock(u + i, p);
            p += asciiBlockUnits;
            i += asciiBlockUnits;
        }
        if (i >= n)
            break;
        char32_t cp = u[i++];
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (isHighSurrogate(cp) && i < n && isLowSurrogate(u[i])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i++] - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (!isHighSurrogate(cp) && !isLowSurrogate(cp)) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::wstring PString::toStdWString() const
{
    if constexpr (sizeof(wchar_t) == 2) {
        return std::wstring(units().begin(), units().end());
    } else {
        std::wstring out;
        out.reserve(units().size());
        forEachCodePoint(units(), [&out](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
        return out;
    }
}

std::u16string PString::toStdU16String() const { return units(); }

std::size_t PString::size() const { return units().size(); }

char16_t &PString::operator[](std::size_t index) { return writableUnits()[index]; }

char16_t PString::operator[](std::size_t index) const { return units()[index]; }

PString &PString::operator+=(const PString &other)
{
    if (units().empty()) {
        d = other.d; // an empty text plus another is that other, shared until written
    } else if (other.d.constData() == d.constData()) {
        // Copy first: other shares this private, which writing may detach.
        const std::u16string tail = other.units();
        writableUnits() += tail;
    } else {
        writableUnits() += other.units();
    }
    return *this;
}

std::size_t PString::hash() const
{
#ifdef _WIN32
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char16_t u : units()) {
        h = (h ^ (u & 0xFF)) * 0x100000001b3ULL;
        h = (h ^ (u >> 8)) * 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h);
#else
    // The hash of the wide form; a short text without surrogates is widened on the stack.
    const std::u16string &u = units();
    wchar_t wide[64];
    if (u.size() <= sizeof wide / sizeof wide[0]) {
        std::size_t n = 0;
        for (; n < u.size() && (u[n] < 0xD800 || u[n] > 0xDFFF); ++n)
            wide[n] = static_cast<wchar_t>(u[n]);
        if (n == u.size())
            return std::hash<std::wstring_view>()(std::wstring_view(wide, n));
    }
    return std::hash<std::wstring>()(toStdWString());
#endif
}

bool PString::contains(const PString &s) const { return units().find(s.units()) != std::u16string::npos; }

PString PString::mapRange(char16_t first, char16_t last, char16_t target) const
{
    std::u16string out = units();
    for (char16_t &u : out)
        if (u >= first && u <= last)
            u = static_cast<char16_t>(u - first + target);
    return PString(std::move(out));
}

PString PString::lower() const { return mapRange(u'A', u'Z', u'a'); }

std::vector<PString> PString::split(const PString &sep, bool keepTail) const
{
    std::vector<PString> parts;
    const std::u16string &text = units();
    const std::u16string &s = sep.units();
    if (s.empty()) {
        if (keepTail && !text.empty())
            parts.emplace_back(text);
        return parts;
    }
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(s, pos)) != std::u16string::npos; pos = found + s.size())
        parts.emplace_back(text.substr(pos, found - pos));
    if (keepTail && pos < text.size())
        parts.emplace_back(text.substr(pos));
    return parts;
}

std::vector<PString> PString::split(wchar_t sep) const
{
    return split(PString(std::u16string(1, static_cast<char16_t>(sep))), true);
}

PString &PString::trim()
{
    const std::u16string &text = units();
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1]))
        --end;
    if (begin != 0 || end != text.size())
        writableUnits() = text.substr(begin, end - begin);
    return *this;
}

PString PString::substr(std::size_t pos, std::size_t len) const
{
    if (pos > units().size())
        throw std::out_of_range("invalid string position");
    return PString(units().substr(pos, len));
}

PString &PString::replace(const PString &before, const PString &after)
{
    // Copies: before or after may share this private.
    const std::u16string b = before.units(), a = after.units();
    if (b.empty() || units().find(b) == std::u16string::npos)
        return *this;
    std::u16string &text = writableUnits();
    for (std::size_t pos = 0; (pos = text.find(b, pos)) != std::u16string::npos; pos += a.size())
        text.replace(pos, b.size(), a);
    return *this;
}

void PString::removePrefix(const PString &p)
{
    const std::u16string &text = units();
    const std::u16string &prefix = p.units();
    if (text.empty() || prefix.empty() || prefix.find(text[0]) == std::u16string::npos)
        return;
    const std::size_t n = prefix.size();
    writableUnits().erase(0, n);
}

PString PString::arg(const PVariant &value) const { return arg(std::vector<PVariant>{value}); }

PString PString::arg(const std::vector<PVariant> &values) const
{
    if (values.empty())
        return *this;
    std::vector<std::u16string> texts;
    texts.reserve(values.size());
    for (const PVariant &v : values)
        texts.push_back(v.toString().units());

    std::u16string text = units();
    std::size_t pos = 0;
    while (pos + 1 < text.size()) {
        if (text[pos] != u'%') {
            ++pos;
            continue;
        }
        const char16_t next = text[pos + 1];
        if (next == u'%') {
            text.erase(pos, 1);
            ++pos;
        } else if (next >= u'1' && next <= u'9' && static_cast<std::size_t>(next - u'0') <= texts.size()) {
            const std::u16string &value = texts[next - u'1'];
            text.replace(pos, 2, value);
            pos += value.size();
        } else {
            ++pos;
        }
    }
    return PString(std::move(text));
}

bool operator==(const PString &a, const PString &b) { return a.units() == b.units(); }

bool operator<(const PString &a, const PString &b) { return a.units() < b.units(); }

PString operator+(const PString &a, const PString &b) { return PString(a.units() + b.units()); }

std::vector<std::string> splitString(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(sep, pos)) != std::string::npos; pos = found + 1)
        parts.push_back(text.substr(pos, found - pos));
    if (pos < text.size())
        parts.push_back(text.substr(pos));
    return parts;
}

std::string trimmed(const std::string &text)
{
    // The "C" locale's white space: a byte of a UTF-8 sequence never counts, whatever the
    // process's locale makes of it.
    auto isWhite = [](char c) { return c == 0 || c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhite(text[begin]))
        ++begin;
    while (end > begin && isWhite(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::u16string toU16String(const wchar_t *text, int length)
{
    if (!text)
        return std::u16string();
    return wideToUnits(text, length > 0 ? static_cast<std::size_t>(length) : std::wcslen(text));
}
