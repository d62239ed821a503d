#ifndef PDEBUG_H
#define PDEBUG_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PFileWriter;

// Handed to every log sink with each message.
struct DebugMessageContext
{
    int kind;       // 0 debug, 1 warning, 2 fatal
    uint16_t level; // the message's level
};

// Receives one finished message (UTF-8).
typedef std::function<void(const DebugMessageContext&, const std::string&)> PDebugSink;

struct PDebugPrivate;

// One log message being built. When destroyed it hands its text to the
// process-wide sink (when the global level lets it through) and to its own sink.
class PDebug
{
public:
    explicit PDebug(int level);
    // A level-10 message for the given sink.
    explicit PDebug(const PDebugSink& sink);
    virtual ~PDebug();

    PDebug(const PDebug&) = delete;
    PDebug& operator=(const PDebug&) = delete;
#ifndef _WIN32
    // The moved-from message has no private part: it collects and sends nothing.
    PDebug(PDebug&& other) noexcept;
    PDebug& operator=(PDebug&& other) noexcept;
#endif

    PDebug& operator<<(const std::string& text);
    PDebug& operator<<(const char* text);
    PDebug& operator<<(bool value);
#ifndef _WIN32
    PDebug& operator<<(short value);
    PDebug& operator<<(unsigned short value);
    PDebug& operator<<(int value);
    PDebug& operator<<(unsigned int value);
    PDebug& operator<<(long value);
    PDebug& operator<<(unsigned long value);
    PDebug& operator<<(long long value);
    PDebug& operator<<(unsigned long long value);
    PDebug& operator<<(float value);
    PDebug& operator<<(double value);
    PDebug& operator<<(long double value);
    // At most maxLength bytes of the formatted text.
    PDebug& printf(int maxLength, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // The whole formatted text.
    PDebug& printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
#endif
    // Anything else would silently turn into a bool ('1'); refuse it instead.
    template <class T>
    PDebug& operator<<(T) = delete;

private:
    bool collects() const;
    template <class T>
    PDebug& appendNumber(T value);
    PDebugPrivate* d;
};

// The process-wide log sink; absent until something installs it.
class PDebugGlobal
{
public:
    PDebugGlobal();
    ~PDebugGlobal();

    // The installed global, or null.
    static PDebugGlobal* instance();
    // Installs g (may be null) and destroys the previous global.
    static void install(std::unique_ptr<PDebugGlobal> g);
    // The global level: that of the installed global, -1 (nothing passes) without one.
    static int globalLevel();
    // Fixes, at start-up, the place where the global is destroyed at unload.
    static void arrangeTeardown();

    std::unique_ptr<PFileWriter> writer;
    PDebugSink sink;
    int level = -1;
};

// One entry of a log file: kind mark ("[D]", "[W]", "[F]"), "{" thread id "}",
// "(" local time "%Y-%m-%d::%H:%M:%S" "): ", the text and a line break.
std::string debugLogEntry(const DebugMessageContext& context, const std::string& text);

// A sink that appends each message as one entry to the file at path (UTF-8), whole or not
// at all (appendWholeFile), opening and closing the file for every message. An empty path
// writes nothing.
PDebugSink fileLogSink(const std::string& path);

#ifndef _WIN32
// The accessors of the process-wide debug output. The first of them to run
// creates it (once, also when threads race): a writer on standard error, the
// standard-error sink and level -1, so nothing passes until a level is set.
void setDebugLevel(uint16_t level);
// Installs sink; returns the one installed before.
PDebugSink setDebugSink(const PDebugSink& sink);
PDebugSink debugSink();
// Takes writer and destroys the previous one.
void setDebugWriter(std::unique_ptr<PFileWriter> writer);
// The global's writer (it keeps ownership); may be null.
PFileWriter* debugWriter();
// One line of the standard-error sink: "[D(level)]{thread}text\n", "[W]text\n"
// or "[F]text\n"; empty for any other kind.
std::string debugConsoleLine(const DebugMessageContext& context, const std::string& text);
#endif

#endif // PDEBUG_H
