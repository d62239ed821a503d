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

    PDebug& operator<<(const std::string& text);
    PDebug& operator<<(const char* text);
    PDebug& operator<<(bool value);
    // Anything else would silently turn into a bool ('1'); refuse it instead.
    template <class T>
    PDebug& operator<<(T) = delete;

private:
    bool collects() const;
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

// A sink that appends each message as one entry to the file at path (UTF-8),
// opening and closing the file for every message. An empty path writes nothing.
PDebugSink fileLogSink(const std::string& path);

#endif // PDEBUG_H
