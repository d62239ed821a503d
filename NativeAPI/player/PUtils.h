#ifndef PUTILS_H
#define PUTILS_H

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>

#ifdef _WIN32
class PError;
#endif

// printf-style formatting; the result is trimmed of surrounding white space
// and 0 bytes. A format that yields nothing, or fails, gives "".
std::string format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Numbers are read and written in the "C" form (a '.' decimal point, no grouping) whatever
// locale the process runs with.
// The number at the start of the text as strtod reads it in the "C" locale: leading white
// space skipped, *end (when given) set past the number, or to text itself when none is there.
double cNumber(const char* text, const char** end = nullptr);
// The value as printf's "%.*f" (fixed) or "%.*g" prints it in the "C" locale; precision 0 to 40.
std::string cNumberText(double value, int precision, bool fixed = true);

// Character sets of generateRandomString.
enum PRandomCharset { RandomDigits = 1 };

// length characters drawn uniformly from the sets selected by charsetFlags;
// "" when no set is selected.
std::string generateRandomString(int length, int charsetFlags);

// Each thread has a random engine of its own, made and seeded on its first
// draw; this makes the calling thread's engine now.
void initRandomEngines();

// Uniformly distributed in [a, b), from the calling thread's own engine.
double randomReal(double a, double b);

// Local time formatted by strftime; "" when the text would exceed 255 bytes
// or the pattern yields nothing.
std::string currentDateTime(const std::string& pattern);

// The calling thread's identifier as an unsigned 32-bit number.
uint32_t currentThreadId();
// The calling process's identifier (a process forked from this one has another).
long currentProcessId();

// Default base folder for data and logs, with its trailing separator.
std::string defaultTempFolder();

// A file-system path from UTF-8 text (wide on Windows, so any name opens).
std::filesystem::path pathFromUtf8(const std::string& utf8);

// The whole content of a regular file (path in UTF-8), read without ever waiting on a named
// pipe or a device; false, with the content empty, for anything else or a failed read.
bool readRegularFile(const std::string& path, std::string* content);

// The step of replaceFileDurably that failed; ReplaceDone when none did.
enum PReplaceStep { ReplaceDone = 0, ReplaceCreate, ReplaceWrite, ReplaceMove };

// Puts a file of the bytes at path (UTF-8) in place of the one there, if any, so that the file
// system, even after a power cut, shows the old file or the new one whole, never a part or
// nothing. The bytes go into temporary, a file beside path that is made new here (one of that
// name already there is left alone: ReplaceCreate), and reach the disk before that file takes
// path's name (Windows: while another process holds the old file open without letting it be
// replaced, that is tried again for two seconds); then the change of name itself is made to reach
// the disk (Linux: the folder is flushed; Windows: the move is written through). Where a file
// system has no flush to disk at all, the replacement goes on without it. On a failure the
// temporary file is removed, and but for a failed flush of the folder (ReplaceMove after the move
// itself) the old file stays; *error (when given) gets the system's error code, 0 on success.
PReplaceStep replaceFileDurably(const std::string& path, const std::string& temporary, const std::string& bytes,
                                int* error = nullptr);

#ifndef _WIN32
// open(2) of a regular file only (made with mode 0666 less the umask when the flags hold O_CREAT):
// a named pipe or a device is opened without waiting, seen and closed again. The descriptor
// (closed on exec), or -1 with errno set (ENXIO for a file that is not regular).
int openRegularFile(const std::string& path, int flags);
#endif

// The system's text for one of its error codes (errno; on Windows a system error code), in
// English whatever the process's locale; "system error N" where the system has none.
std::string systemErrorText(int code);

#ifndef _WIN32
// vsnprintf into a text of the length it measures first: never cut, never
// past a buffer. "" for a null format or a formatting failure.
std::string formatArgs(const char* format, va_list args);

// Base64 (standard alphabet, "=" padding, no line breaks).
std::string toBase64(const void* bytes, std::size_t length);
std::string toBase64(const std::string& bytes);
// Decodes base64 or its URL form ("-" and "_"); every other character, "="
// and white space included, is skipped. A single leftover symbol gives nothing.
std::string fromBase64(const char* text, std::size_t length);
std::string fromBase64(const std::string& text);
// The same over the UTF-8 form of wide text; the result decoded back.
std::wstring toBase64(const std::wstring& text);
std::wstring fromBase64(const std::wstring& text);
bool isBase64Char(char c);

// before + two lowercase hex digits + after, for each byte.
std::string toHex(const void* bytes, std::size_t length, const std::string& after = std::string(),
                  const std::string& before = std::string());
std::string toHex(const std::string& bytes, const std::string& after = std::string(),
                  const std::string& before = std::string());

// Each character through the process-wide locale's ctype facet.
std::string toLowerCase(const std::string& text);
std::wstring toLowerCase(const std::wstring& text);
std::string toUpperCase(const std::string& text);
std::wstring toUpperCase(const std::wstring& text);
// The whole text with its first character upper-cased.
std::string upperCaseFirst(const std::string& text);
std::wstring upperCaseFirst(const std::wstring& text);

void sleepForMicroseconds(int microseconds);
void sleepForNanoseconds(int nanoseconds);
#endif

#ifdef _WIN32
// The system's message for a Windows error code (0: the thread's last error).
PError winApiError(int code, const char* file, const char* function, int line);
#endif

#endif // PUTILS_H
