#include "PUtils.h"

#include <boost/locale/encoding_utf.hpp>

#include <chrono>
#include <cstdio>
#include <locale>
#include <thread>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    return 63; // '/' and '_'
}

// Wide text through its UTF-8 form; characters that are no Unicode scalar
// value are skipped on the way in.
template <class Coder>
std::wstring throughUtf8(const std::wstring& text, Coder coder)
{
    using boost::locale::conv::utf_to_utf;
    const std::string utf8 = utf_to_utf<char>(text, boost::locale::conv::skip);
    return utf_to_utf<wchar_t>(coder(utf8), boost::locale::conv::skip);
}

template <class S, class Map>
S mapped(const S& text, Map map)
{
    typedef typename S::value_type C;
    const std::ctype<C>& facet = std::use_facet<std::ctype<C>>(std::locale());
    S out = text;
    for (C& c : out)
        c = map(facet, c);
    return out;
}

template <class S>
S upperFirstOf(const S& text)
{
    typedef typename S::value_type C;
    if (text.empty())
        return text;
    S out = text;
    out[0] = std::use_facet<std::ctype<C>>(std::locale()).toupper(out[0]);
    return out;
}

} // namespace

std::string formatArgs(const char* format, va_list args)
{
    if (!format)
        return std::string();
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return std::string();
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
    return out;
}

std::string toBase64(const void* bytes, std::size_t length)
{
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::string out((length + 2) / 3 * 4, '=');
    if (!in)
        return std::string();
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t n = length - i < 3 ? length - i : 3;
        unsigned group = static_cast<unsigned>(in[i]) << 16;
        if (n > 1)
            group |= static_cast<unsigned>(in[i + 1]) << 8;
        if (n > 2)
            group |= in[i + 2];
        for (std::size_t k = 0; k <= n; ++k)
            out[o + k] = kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F];
        o += 4;
    }
    return out;
}

std::string toBase64(const std::string& bytes)
{
    return toBase64(bytes.data(), bytes.size());
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '/' || c == '_';
}

std::string fromBase64(const char* text, std::size_t length)
{
    std::string out;
    if (!text)
        return out;
    unsigned group = 0;
    int symbols = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!isBase64Char(text[i]))
            continue;
        group = (group << 6) | static_cast<unsigned>(base64Value(text[i]));
        if (++symbols == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            symbols = 0;
        }
    }
    if (symbols == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    } else if (symbols == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    }
    return out;
}

std::string fromBase64(const std::string& text)
{
    return fromBase64(text.data(), text.size());
}

std::wstring toBase64(const std::wstring& text)
{
    return throughUtf8(text, [](const std::string& utf8) { return toBase64(utf8); });
}

std::wstring fromBase64(const std::wstring& text)
{
    return throughUtf8(text, [](const std::string& utf8) { return fromBase64(utf8); });
}

std::string toHex(const void* bytes, std::size_t length, const std::string& after, const std::string& before)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (!in)
        return out;
    for (std::size_t i = 0; i < length; ++i) {
        out += before;
        out += digits[in[i] >> 4];
        out += digits[in[i] & 0x0F];
        out += after;
    }
    return out;
}

std::string toHex(const std::string& bytes, const std::string& after, const std::string& before)
{
    return toHex(bytes.data(), bytes.size(), after, before);
}

std::string toLowerCase(const std::string& text)
{
    return mapped(text, [](const std::ctype<char>& f, char c) { return f.tolower(c); });
}

std::wstring toLowerCase(const std::wstring& text)
{
    return mapped(text, [](const std::ctype<wchar_t>& f, wchar_t c) { return f.tolower(c); });
}

std::string toUpperCase(const std::string& text)
{
    return mapped(text, [](const std::ctype<char>& f, char c) { return f.toupper(c); });
}

std::wstring toUpperCase(const std::wstring& text)
{
    return mapped(text, [](const std::ctype<wchar_t>& f, wchar_t c) { return f.toupper(c); });
}

std::string upperCaseFirst(const std::string& text)
{
    return upperFirstOf(text);
}

std::wstring upperCaseFirst(const std::wstring& text)
{
    return upperFirstOf(text);
}

void sleepForMicroseconds(int microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void sleepForNanoseconds(int nanoseconds)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}
