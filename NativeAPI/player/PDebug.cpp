/*
 * Keeps the process-wide PDebugGlobal in a function-local static slot and builds and delivers log
 * messages. A PDebug appends text only while collects() says some destination would accept it. Its
 * destructor hands the text to the global sink, if the global level lets it through, and to the
 * message's own sink. debugLogEntry formats file entries, and fileLogSink returns a sink that
 * appends those entries to a file.
 */
#include "PDebug.h"
#include "PDebug_p.h"

#include "PFileWriter.h"
#include "PLibraryUse.h"
#include "PUtils.h"

#include <memory>
#include <sstream>


namespace {

// Destroyed at unload together with its writer and sink.
std::unique_ptr<PDebugGlobal>& globalSlot()
{
    // A function-local static is constructed on the first call, and statics are destroyed in the
    // reverse order of construction.
    static PLibraryGlobal<std::unique_ptr<PDebugGlobal>> slot;
    return *slot;
}

} // namespace

PDebugGlobal::PDebugGlobal() = default;
PDebugGlobal::~PDebugGlobal() = default;

PDebugGlobal* PDebugGlobal::instance()
{
    return globalSlot().get();
}

void PDebugGlobal::install(std::unique_ptr<PDebugGlobal> g)
{
    globalSlot() = std::move(g);
}

int PDebugGlobal::globalLevel()
{
    const PDebugGlobal* global = instance();
    // Message levels are uint16_t and never negative, so -1 lets no message reach the global sink.
    return global ? global->level : -1;
}

void PDebugGlobal::arrangeTeardown()
{
    // Calling the slot here constructs it at this point, which decides when it is destroyed
    // relative to other statics.
    globalSlot();
}

// The level is cut to 16 bits: -1 becomes 65535, and 70000 becomes 4464.
PDebug::PDebug(int level) : d(new PDebugPrivate{static_cast<uint16_t>(level), {}, {}}) {}

PDebug::PDebug(const PDebugSink& sink) : d(new PDebugPrivate{10, {}, sink}) {}

PDebug::~PDebug()
{
    if (!d)
        return;
    try {
        // Messages built by PDebug are always kind 0 (debug).
        const DebugMessageContext context{0, d->level};
        const std::string& text = d->text;
        if (!text.empty()) {
            PDebugGlobal* global = PDebugGlobal::instance();
            // Example: with global level 5, a level-10 message skips the global sink but still
            // reaches its own sink.
            if (PDebugGlobal::globalLevel() >= d->level && global && global->sink)
                global->sink(context, text);
            if (d->sink)
                d->sink(context, text);
        }
    } catch (...) {
        // A failing sink must not take the caller down with it.
    }
    // Sits outside the try, so the private is freed even when a sink throws.
    delete d;
}

bool PDebug::collects() const
{
    // Appending is skipped unless some destination could take the message; the global level is
    // checked again when the message is destroyed, so a level changed in between decides delivery.
    return d && (PDebugGlobal::globalLevel() >= d->level || static_cast<bool>(d->sink));
}

PDebug& PDebug::operator<<(const std::string& text)
{
    if (collects())
        d->text += text;
    return *this;
}

PDebug& PDebug::operator<<(const char* text)
{
    // A null pointer appends nothing.
    if (collects() && text)
        d->text += text;
    return *this;
}

PDebug& PDebug::operator<<(bool value)
{
    if (collects())
        d->appendStreamed(value);
    return *this;
}

std::string debugLogEntry(const DebugMessageContext& context, const std::string& text)
{
    static const char* const marks[] = {"[D]", "[W]", "[F]"};
    // Kinds outside 0 to 2 get no mark.
    std::string entry = (context.kind >= 0 && context.kind <= 2) ? marks[context.kind] : "";
    entry += "{" + std::to_string(currentThreadId()) + "}(";
    entry += currentDateTime("%Y-%m-%d::%H:%M:%S");
    entry += "): ";
    entry += text;
    entry += "\n";
    return entry;
}

PDebugSink fileLogSink(const std::string& path)
{
    // The path is shared by the sink's copies: every message copies the sink.
    auto shared = std::make_shared<const std::string>(path);
    return [shared](const DebugMessageContext& context, const std::string& text) {
        const std::string& path = *shared;
        // A sink made from an empty path does nothing.
        if (path.empty())
            return;
        appendWholeFile(path, debugLogEntry(context, text), PAppendTo::ExistingFile);
    };
}
