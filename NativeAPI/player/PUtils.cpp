#include "PUtils.h"

#include "PString.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#include <sstream>
#else
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::string format(const char* fmt, ...)
{
    if (!fmt)
        return std::string();
    va_list args;
    va_start(args, fmt);
    va_list second;
    va_copy(second, args);
    const int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string result;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        const int written = vsnprintf(buffer.data(), buffer.size(), fmt, second);
        if (written > 0)
            result.assign(buffer.data(), std::min(static_cast<size_t>(written), buffer.size() - 1));
    }
    va_end(second);
    return trimmed(result);
}

namespace {

#ifdef _WIN32
_locale_t cLocale()
{
    static const _locale_t c = _create_locale(LC_NUMERIC, "C");
    return c;
}
#else
// The "C" locale in every category (the ones not named are taken from it too).
locale_t cLocale()
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return c;
}
#endif

} // namespace

#ifndef _WIN32
std::string systemErrorText(int code)
{
    // strerror would give the text in the language of the process's locale.
    const char* text = cLocale() ? strerror_l(code, cLocale()) : nullptr;
    return text && *text ? std::string(text) : "system error " + std::to_string(code);
}
#endif

double cNumber(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;
    // Without a "C" locale object (out of memory) nothing is read rather than a number read
    // in the process's locale, which may take "1.5" for 1.
    if (!cLocale())
        return 0.0;
    char* past = nullptr;
#ifdef _WIN32
    const double value = _strtod_l(text, &past, cLocale());
#else
    const double value = strtod_l(text, &past, cLocale());
#endif
    if (end && past)
        *end = past;
    return value;
}

// printf as it is, its decimal point (one or more bytes in the locale of the moment) then
// written as '.': every other byte of a printed number is an ASCII letter, digit or sign.
std::string cNumberText(double value, int precision, bool fixed)
{
    precision = std::min(std::max(precision, 0), 40);
    char buffer[400]; // the longest: a sign, 309 digits, a point and 40 digits
    const int length = std::snprintf(buffer, sizeof buffer, fixed ? "%.*f" : "%.*g", precision, value);
    std::string text;
    if (length <= 0)
        return text;
    const int kept = std::min(length, static_cast<int>(sizeof buffer) - 1);
    text.reserve(static_cast<std::size_t>(kept));
    bool inPoint = false;
    for (int i = 0; i < kept; ++i) {
        const char c = buffer[i];
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'
                           || c == '+';
        if (plain)
            text += c;
        else if (!inPoint)
            text += '.';
        inPoint = !plain;
    }
    return text;
}

namespace {

// Each thread draws from an engine of its own, seeded once from the system's
// entropy source when the thread first asks for a random number.
std::mt19937_64& threadEngine()
{
    thread_local std::mt19937_64 engine(std::random_device{}());
    return engine;
}

} // namespace

void initRandomEngines()
{
    threadEngine();
}

std::string generateRandomString(int length, int charsetFlags)
{
    std::string charset;
    if (charsetFlags & RandomDigits)
        charset += "0123456789";
    if (charset.empty() || length <= 0)
        return std::string();
    std::uniform_int_distribution<size_t> pick(0, charset.size() - 1);
    std::mt19937_64& engine = threadEngine();
    std::string result;
    result.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        result.push_back(charset[pick(engine)]);
    return result;
}

double randomReal(double a, double b)
{
    const double c = std::generate_canonical<double, 53>(threadEngine());
    const double r = c * (b - a) + a;
    // Rounding of c close to 1 must not reach the open upper bound.
    return (b > a && r >= b) ? std::nextafter(b, a) : r;
}

std::string currentDateTime(const std::string& pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &local);
    return std::string(buffer, n);
}

uint32_t currentThreadId()
{
#ifdef _WIN32
    return static_cast<uint32_t>(GetCurrentThreadId());
#else
    return static_cast<uint32_t>(pthread_self());
#endif
}

long currentProcessId()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

std::filesystem::path pathFromUtf8(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

#ifdef _WIN32

bool readRegularFile(const std::string& path, std::string* content)
{
    content->clear();
    const std::filesystem::path file = pathFromUtf8(path);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored))
        return false;
    std::ifstream in(file, std::ios_base::in | std::ios_base::binary);
    if (!in.is_open())
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return false;
    *content = bytes.str();
    return true;
}

#else

int openRegularFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat info;
    const bool examined = ::fstat(fd, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode)) {
        // A file that cannot be examined keeps the system's reason.
        const int error = examined ? ENXIO : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // A regular file never waits anyway; without the flag it behaves as usual from here on.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool readRegularFile(const std::string& path, std::string* content)
{
    content->clear();
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool whole = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content->append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            whole = false;
            break;
        }
    }
    ::close(fd);
    if (!whole)
        content->clear();
    return whole;
}

#endif

std::string defaultTempFolder()
{
#ifdef _WIN32
    return "C:\\temp\\";
#else
    return "/tmp/";
#endif
}
