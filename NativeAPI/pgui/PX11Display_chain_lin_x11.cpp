// The process has one IO error handler, and copies of this library may each set theirs over
// another's. The copies whose handlers were set one over another form a chain that records the
// handler from before the first of them, so that none takes another copy's handler for the
// platform's. A copy joins it when its first connection opens and leaves it when its last one
// closes: the newest copy still in the chain then takes the handler over, or the handler of
// before comes back.
#include "PX11Display_p.h"

#include "PModule.h"

namespace PX11DisplayPrivate {

// The copies of the library (of this build) whose IO error handlers were set one over another,
// and the handler from before the first of them. Made by the first and shared by the others
// (each finds it by asking the handler that it replaces), it outlives the copy that made it and
// goes with the last copy that leaves it. Every change of the process's IO error handler by
// these copies is made under its mutex.
struct Chain
{
    enum { Capacity = 32 };
    std::mutex mutex;
    const XIOErrorHandler platform;
    XIOErrorHandler copies[Capacity] = {}; // the handlers of the copies installed, oldest first
    int count = 0;

    explicit Chain(XIOErrorHandler before) : platform(before) {}
    bool has(XIOErrorHandler handler) const
    {
        for (int i = 0; i < count; ++i)
            if (copies[i] == handler)
                return true;
        return false;
    }
};

void install(Registry& r)
{
    XIOErrorHandler known = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.installed)
            return;
        known = r.platform;
    }
    const XlibGate gate;
    if (!gate)
        return;
    const XIOErrorHandler before = XSetIOErrorHandler(&onIOError);
    Chain* chain = before == &onIOError ? nullptr : chainOf(before);
    if (!chain)
        chain = new Chain(before == &onIOError ? known : before);
    {
        std::lock_guard<std::mutex> lock(chain->mutex);
        if (chain->count < Chain::Capacity)
            chain->copies[chain->count++] = &onIOError;
        else
            PModule::pin(); // handed on to by one that stays unknown
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    r.chain = chain;
    r.platform = chain->platform;
    r.installed = true;
}

namespace {

// Leaves the chain. Where ours is the current handler, the newest copy still in the chain takes
// its place, or the handler of before comes back (and the chain goes). Where another was set
// over ours, it stays, and unless it is a copy's of the chain the library stays mapped: it may
// hand on to ours. Under the install mutex.
void restore(Registry& r)
{
    Chain* chain = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.installed)
            return;
        r.installed = false;
        chain = r.chain;
    }
    const XlibGate gate;
    if (!gate)
        return;
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(chain->mutex);
        int at = 0;
        while (at < chain->count && chain->copies[at] != &onIOError)
            ++at;
        for (; at + 1 < chain->count; ++at)
            chain->copies[at] = chain->copies[at + 1];
        if (at < chain->count)
            --chain->count;
        const XIOErrorHandler next = chain->count ? chain->copies[chain->count - 1] : chain->platform;
        // Ours, while it is found out which one is current, hands every loss where it belongs.
        const XIOErrorHandler current = XSetIOErrorHandler(&onIOError);
        if (current == &onIOError) {
            const XIOErrorHandler replaced = XSetIOErrorHandler(next);
            if (replaced != &onIOError)
                XSetIOErrorHandler(replaced); // a copy joining the chain
            else
                gone = chain->count == 0; // nobody has it, nobody can ask for it
        } else {
            XSetIOErrorHandler(current);
            if (!chain->has(current))
                PModule::pin();
        }
    }
    if (gone) {
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.chain = nullptr;
        }
        delete chain;
    }
}

} // namespace

void restoreIfLast(Registry& r)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        last = r.connections.empty() && r.openings.empty();
    }
    if (last)
        restore(r);
}

} // namespace PX11DisplayPrivate
