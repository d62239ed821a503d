/*
 * Replaces a file on disk so that the change outlasts a crash or power loss, and adds small
 * helpers for printf-style formatting, base64 and hex text, locale case mapping and short sleeps.
 * The replacement writes the bytes to a new temporary file, flushes it, closes it, renames it over
 * the target and then flushes the target's folder, reporting the step that failed. The base64
 * encoder writes the standard alphabet, while the decoder accepts both standard and URL-safe
 * symbols. The wide-string overloads convert through UTF-8 first.
 */
#include "PUtils.h"

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <locale>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

namespace {

// What fsync answers where the file system has no flush to disk (some FUSE and network file
// systems, and for folders some others): there is nothing more to be done.
const int noFlushErrors[] = {EINVAL, ENOTSUP, EOPNOTSUPP, ENOSYS};

// The file's data to the disk; 0, or the system's error code.
int flushToDisk(int fd)
{
    // fsync can be interrupted by a signal before it finishes, so EINTR retries the call rather
    // than reporting a failure.
    for (;;) {
        if (::fsync(fd) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        // A file system that cannot flush answers with one of noFlushErrors, which counts as
        // success here so that saving still works there; any other code is returned.
        return std::find(std::begin(noFlushErrors), std::end(noFlushErrors), error) != std::end(noFlushErrors) ? 0
                                                                                                               : error;
    }
}

// All the bytes into the file; 0, or the system's error code.
int writeAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than asked, so the loop resumes at the offset `done` until every
    // byte is written. An empty string writes nothing and returns 0. A write that accepts no bytes
    // becomes EIO so the loop cannot spin forever.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// The folder that holds the path flushed to disk, so that a change of name in it lasts; 0, or the
// system's error code.
int flushFolderOf(const std::string& path)
{
    // For "cfg/a.xml" the folder is "cfg"; a bare name such as "a.xml" has an empty parent, so the
    // current folder "." is flushed instead.
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = flushToDisk(fd);
    ::close(fd);
    return error;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps any character accepted by isBase64Char to its 6-bit value, with '-' and '_' standing in for
// '+' and '/'. Only characters that pass that check are ever passed here.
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
    // Code points that have no UTF-8 form are dropped here, and invalid UTF-8 produced by the
    // coder is dropped on the way back.
    const std::string utf8 = utf_to_utf<char>(text, boost::locale::conv::skip);
    return utf_to_utf<wchar_t>(coder(utf8), boost::locale::conv::skip);
}

template <class S, class Map>
S mapped(const S& text, Map map)
{
    typedef typename S::value_type C;
    // Uses the ctype facet of the global locale at the time of the call, applied to each code unit
    // on its own, so the result always has the input's length.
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
    // Only the first code unit changes; the rest of the text is copied as it is.
    out[0] = std::use_facet<std::ctype<C>>(std::locale()).toupper(out[0]);
    return out;
}

} // namespace

PReplaceStep replaceFileDurably(const std::string& path, const std::string& temporary, const std::string& bytes,
                                int* error)
{
    const auto outcome = [error](PReplaceStep step, int code) {
        if (error)
            *error = code;
        return step;
    };
    // O_EXCL makes the open fail with EEXIST when the temporary name already exists. That file is
    // not ours, so it is left in place and ReplaceCreate is returned.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return outcome(ReplaceCreate, errno);
    int code = writeAll(fd, bytes);
#ifdef KASSIMO_TEST_SEAMS
    if (code == 0 && testSeams::takeFailingFlush())
        code = EIO;
#endif
    if (code == 0)
        code = flushToDisk(fd);
    // A file system may tell of a failed write only when the file is closed (NFS).
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    // An error from writing, flushing or closing leaves the target untouched. Close runs even
    // after a failed write so the descriptor is never leaked.
    PReplaceStep step = code != 0 ? ReplaceWrite : ReplaceDone;
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        code = errno;
        step = ReplaceMove;
    }
    // The temporary file is removed only after a failed write or rename. After a successful rename
    // it has become the target.
    if (code != 0) {
        ::unlink(temporary.c_str());
        return outcome(step, code);
    }
    // By now the rename has already replaced the target. A failure to flush the folder is still
    // reported as ReplaceMove, because the new name might not survive a crash.
    code = flushFolderOf(path);
    return outcome(code != 0 ? ReplaceMove : ReplaceDone, code);
}

std::string formatArgs(const char* format, va_list args)
{
    if (!format)
        return std::string();
    va_list measure;
    // vsnprintf uses up a va_list, so the measuring pass works on a copy and leaves `args` intact
    // for the second pass.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return std::string();
    // One extra byte holds vsnprintf's terminating zero. For "%d" with 42, needed is 2, so the
    // buffer is 3 and is then cut back to "42".
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
    return out;
}

std::string toBase64(const void* bytes, std::size_t length)
{
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    // The output is pre-filled with '=', so padding needs no extra step. With length 4 the size is
    // 8: the last group has n = 1, writes two symbols and leaves "==".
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
        // n input bytes carry n + 1 symbols' worth of bits, so k runs from 0 to n, taking 6 bits
        // at a time from the top of the 24-bit group.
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
        // Padding, line breaks and any other foreign characters are skipped, so wrapped or padded
        // text decodes the same as compact text.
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
    // Three leftover symbols hold 18 bits, of which the top 16 are two bytes. Two symbols hold 12
    // bits, giving one byte. A single leftover symbol yields nothing.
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
    // before and after wrap every byte. The bytes 0x0A and 0xFF with after ":" give "0a:ff:",
    // including a trailing separator. A null pointer gives empty text whatever the length.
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
    // The wait is at least the given time and may be longer, as the scheduler allows.
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void sleepForNanoseconds(int nanoseconds)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}
