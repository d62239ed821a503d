// Further message operations and the process-wide debug output on standard
// error (Linux build).
#include "PDebug.h"
#include "PDebug_p.h"

#include "PFileWriter.h"
#include "PUtils.h"

#include <cstdarg>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>


PDebug::PDebug(PDebug&& other) noexcept : d(other.d)
{
    // With d null, the moved-from destructor returns at once, sending and freeing nothing.
    other.d = nullptr;
}

PDebug& PDebug::operator=(PDebug&& other) noexcept
{
    if (this != &other) {
        // This message's pending text is discarded unsent: deleting the private bypasses the
        // sending done in ~PDebug.
        delete d;
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

template <class T>
PDebug& PDebug::appendNumber(T value)
{
    if (collects())
        d->appendStreamed(value);
    return *this;
}

PDebug& PDebug::operator<<(short value) { return appendNumber(value); }
PDebug& PDebug::operator<<(unsigned short value) { return appendNumber(value); }
PDebug& PDebug::operator<<(int value) { return appendNumber(value); }
PDebug& PDebug::operator<<(unsigned int value) { return appendNumber(value); }
PDebug& PDebug::operator<<(long value) { return appendNumber(value); }
PDebug& PDebug::operator<<(unsigned long value) { return appendNumber(value); }
PDebug& PDebug::operator<<(long long value) { return appendNumber(value); }
PDebug& PDebug::operator<<(unsigned long long value) { return appendNumber(value); }
// Reals in the "C" form, as the stream would print them in the classic locale.
PDebug& PDebug::operator<<(float value) { return *this << cNumberText(value, 6, false); }
PDebug& PDebug::operator<<(double value) { return *this << cNumberText(value, 6, false); }
PDebug& PDebug::operator<<(long double value)
{
    // The value is narrowed to double first, so precision beyond double is lost.
    return *this << cNumberText(static_cast<double>(value), 6, false);
}


PDebug& PDebug::printf(int maxLength, const char* format, ...)
{
    if (!collects())
        return *this;
    // Reached only when collecting, so an ignored message never formats its arguments.
    va_list args;
    va_start(args, format);
    // The whole text is formatted before it is cut: "hello" with maxLength 3 appends "hel", and a
    // negative maxLength appends nothing.
    d->text += formatArgs(format, args).substr(0, maxLength < 0 ? 0 : static_cast<size_t>(maxLength));
    va_end(args);
    return *this;
}

PDebug& PDebug::printf(const char* format, ...)
{
    if (!collects())
        return *this;
    va_list args;
    va_start(args, format);
    d->text += formatArgs(format, args);
    va_end(args);
    return *this;
}

// ---- the process-wide debug output ----

std::string debugConsoleLine(const DebugMessageContext& context, const std::string& text)
{
    std::ostringstream line;
    switch (context.kind) {
    case 0:
        // Only debug lines carry the level and the thread id, e.g. level 3 gives "[D(3)]{id}text".
        line << "[D(" << static_cast<unsigned>(context.level) << ")]{" << std::this_thread::get_id() << "}";
        break;
    case 1:
        line << "[W]";
        break;
    case 2:
        line << "[F]";
        break;
    default:
        // consoleSink drops an empty line, so unknown kinds print nothing.
        return std::string();
    }
    // Inserting c_str() stops at the first zero byte, so text after an embedded zero is not
    // printed.
    line << text.c_str() << '\n';
    return line.str();
}

namespace {

void consoleSink(const DebugMessageContext& context, const std::string& text)
{
    const std::string line = debugConsoleLine(context, text);
    PDebugGlobal* global = PDebugGlobal::instance();
    // After setDebugWriter(nullptr), console lines are dropped.
    if (!line.empty() && global && global->writer)
        *global->writer << line;
}

PDebugGlobal& debugGlobal()
{
    // A function-local static mutex is itself initialized once, so threads that race here create
    // only one global.
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (!PDebugGlobal::instance()) {
        auto global = std::make_unique<PDebugGlobal>();
        global->writer = std::make_unique<PFileWriter>(std::cerr);
        global->sink = consoleSink;
        // Level -1 blocks every message until setDebugLevel is called.
        global->level = -1;
        PDebugGlobal::install(std::move(global));
    }
    return *PDebugGlobal::instance();
}

} // namespace

void setDebugLevel(uint16_t level)
{
    // The stored level is never negative; with setDebugLevel(3), PDebug(2) passes and PDebug(10)
    // does not.
    debugGlobal().level = level;
}

PDebugSink setDebugSink(const PDebugSink& sink)
{
    PDebugGlobal& global = debugGlobal();
    // The previous sink is returned so the caller can put it back later.
    PDebugSink previous = global.sink;
    global.sink = sink;
    return previous;
}

PDebugSink debugSink()
{
    return debugGlobal().sink;
}

void setDebugWriter(std::unique_ptr<PFileWriter> writer)
{
    // Assigning the unique_ptr destroys the previous writer.
    debugGlobal().writer = std::move(writer);
}

PFileWriter* debugWriter()
{
    // The pointer dangles once the writer is replaced or the global is reinstalled.
    return debugGlobal().writer.get();
}
