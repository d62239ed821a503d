#include "PUtils.h"

#include "PString.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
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

std::filesystem::path pathFromUtf8(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

std::string defaultTempFolder()
{
#ifdef _WIN32
    return "C:\\temp\\";
#else
    return "/tmp/";
#endif
}
