// The component's display connections and what Xlib meets on them.
#include "PX11Display.h"
#include "PLasting.h"

#include "PDebug.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <X11/Xresource.h>
#include <X11/Xutil.h>
// Last: it defines macros that clash with the standard headers (the per-connection error hooks
// are declared there).
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

struct Connection
{
    Display* display;
    std::thread::id owner; // the one thread that uses it, and so meets its errors
    bool lost;
    bool exitHandled; // has an exit handler: Xlib returns to the thread after a loss
    std::vector<XID> failed; // resources named by protocol errors, not taken yet
};

// A thread inside XOpenDisplay for open(), and the connection it was opening once that was
// lost (Xlib had not handed it over yet).
struct Opening
{
    std::thread::id thread;
    Display* lost;
    bool exitHandled; // Xlib returns to the thread after a loss met again while it goes
};

struct Registry
{
    // Serialises setting and restoring the IO error handler; the handlers never take it.
    std::mutex installMutex;
    std::mutex mutex; // guards the fields below; the handlers take it
    std::list<Connection> connections;
    std::list<Opening> openings;
    bool installed = false; // ours was set as the process's IO error handler
    struct Chain* chain = nullptr; // the last one joined, until it goes
    // The handler from before the copies of the chain, kept after leaving it: a handler set over
    // ours may still hand on to ours.
    XIOErrorHandler platform = nullptr;
};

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

// Never destroyed: a window thread may still meet an error while the process ends (exit()
// from another thread runs the static destructors under it). It lies in the library's own
// storage, so that an unload leaves nothing behind.
Registry& registry()
{
    static PLasting<Registry> instance;
    return *instance;
}

// The calling thread's connection of that display, else any of that display (a closed Display
// may come back at the same address on another thread), else null. Under the mutex.
Connection* find(Registry& r, Display* display)
{
    const std::thread::id self = std::this_thread::get_id();
    Connection* any = nullptr;
    for (Connection& c : r.connections) {
        if (c.display != display)
            continue;
        if (c.owner == self)
            return &c;
        any = &c;
    }
    return any;
}

// When the process ends, libX11 frees its global locks (a destructor of its own, run after
// this library's): from then on an Xlib call that takes one (setting a handler, closing a
// connection with extensions) would crash. The window threads still running then (a platform
// that calls exit() with the window up, or threads given up) leave their connections and the
// handler as they are. Such calls are made while holding this gate shared; the end of the
// process takes it whole, waiting a little for calls under way.
std::shared_timed_mutex& xlibGate()
{
    static PLasting<std::shared_timed_mutex> instance;
    return *instance;
}

std::atomic<bool> g_ending(false);

// Held while the Xlib calls that take its global locks are made; false once the process ends.
class XlibGate
{
public:
    XlibGate() : m_lock(xlibGate()) {}
    explicit operator bool() const { return !g_ending; }

private:
    std::shared_lock<std::shared_timed_mutex> m_lock;
};

struct EndOfProcess
{
    ~EndOfProcess()
    {
        std::shared_timed_mutex& gate = xlibGate();
        const bool whole = gate.try_lock_for(std::chrono::milliseconds(200));
        g_ending = true;
        if (whole)
            gate.unlock();
    }
} g_endOfProcess;

// The calling thread's entry while it is inside open(), or null. Under the mutex.
Opening* findOpening(Registry& r)
{
    const std::thread::id self = std::this_thread::get_id();
    for (Opening& o : r.openings)
        if (o.thread == self)
            return &o;
    return nullptr;
}

int onIOError(Display* display);

// The library's own path as the loader knows it; null when unknown.
const char* libraryPath()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&onIOError), &info) || !info.dli_fname)
        return nullptr;
    return info.dli_fname;
}

// Keeps the library mapped for the rest of the process.
void pinLibrary()
{
    if (const char* path = libraryPath())
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed
}

// XSetIOErrorExitHandler where libX11 has it (1.7 and later), looked up at run time.
typedef void (*ExitHandler)(Display*, void*);
typedef void (*SetExitHandler)(Display*, ExitHandler, void*);

std::atomic<bool> g_withoutExitHandler(false);

SetExitHandler exitHandlerSetter()
{
    static const SetExitHandler setter = [] {
        void* symbol = nullptr;
        if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
            symbol = dlsym(x11, "XSetIOErrorExitHandler");
            dlclose(x11);
        }
        if (!symbol)
            symbol = dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler");
        return reinterpret_cast<SetExitHandler>(symbol);
    }();
    return g_withoutExitHandler ? nullptr : setter;
}

// Notes the loss of a connection of this copy. False when the display is not one of its
// connections (nor the one this thread is opening). Throws PX11Display::Lost where Xlib would
// end the process once the handlers return.
bool ownIOError(Display* display)
{
    bool raise = false;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (Connection* c = find(r, display)) {
            c->lost = true;
            raise = !c->exitHandled;
        } else if (Opening* o = findOpening(r)) {
            if (display == o->lost) {
                raise = !o->exitHandled;
            } else {
                o->lost = display;
                raise = true;
            }
        } else {
            return false;
        }
    }
    PDebug(5) << "X connection of the receipt window lost";
    if (raise)
        throw PX11Display::Lost();
    return true;
}

// Every connection of open() carries this under the marker context: the copy of the library
// that owns it, for the IO error handler of whichever copy is the process's one.
struct Owner
{
    bool (*ioError)(Display*);
};
const Owner kOwner = {&ownIOError};

XContext markerContext()
{
    // A quark: the same number in every copy of the library.
    static const XContext context = XStringToContext("kassimo-x11-connection");
    return context;
}

// A question to another copy's IO error handler, passed in place of a display: its chain. Its
// first field is never a Display's (an odd pointer).
struct HandlerQuery
{
    std::uintptr_t notADisplay;
    std::uint32_t magic[4];
    Chain* chain;
};
const std::uint32_t kQueryMagic[4] = {0x4b617373, 0x696d6f58, 0x31314851, 0x75657279};

HandlerQuery* asQuery(Display* display)
{
    HandlerQuery* query = reinterpret_cast<HandlerQuery*>(display);
    if (query->notADisplay != 1 || std::memcmp(query->magic, kQueryMagic, sizeof kQueryMagic) != 0)
        return nullptr;
    return query;
}

// The handler is this same function in another copy of the library (another file of the same
// build): the same place in its module and the same code.
bool isCopyOfOurs(XIOErrorHandler handler)
{
    if (!handler || handler == &onIOError)
        return false;
    Dl_info theirs, ours;
    const void* theirCode = reinterpret_cast<const void*>(handler);
    const void* ourCode = reinterpret_cast<const void*>(&onIOError);
    if (!dladdr(theirCode, &theirs) || !dladdr(ourCode, &ours) || !theirs.dli_fbase || !ours.dli_fbase ||
        theirs.dli_fbase == ours.dli_fbase)
        return false;
    const std::uintptr_t theirOffset =
        reinterpret_cast<std::uintptr_t>(theirCode) - reinterpret_cast<std::uintptr_t>(theirs.dli_fbase);
    const std::uintptr_t ourOffset =
        reinterpret_cast<std::uintptr_t>(ourCode) - reinterpret_cast<std::uintptr_t>(ours.dli_fbase);
    return theirOffset == ourOffset && std::memcmp(theirCode, ourCode, 32) == 0;
}

// The chain of the copy whose handler that is; null when it is not another copy's.
Chain* chainOf(XIOErrorHandler handler)
{
    if (!isCopyOfOurs(handler))
        return nullptr;
    HandlerQuery query;
    std::memset(&query, 0, sizeof query);
    query.notADisplay = 1;
    std::memcpy(query.magic, kQueryMagic, sizeof kQueryMagic);
    handler(reinterpret_cast<Display*>(&query));
    return query.chain;
}

int onIOError(Display* display)
{
    Registry& r = registry();
    if (HandlerQuery* query = asQuery(display)) {
        std::lock_guard<std::mutex> lock(r.mutex);
        query->chain = r.chain;
        return 0;
    }
    if (ownIOError(display))
        return 0;
    // Another copy's connection.
    XPointer owner = nullptr;
    if (XFindContext(display, 0, markerContext(), &owner) == 0 && owner) {
        reinterpret_cast<const Owner*>(owner)->ioError(display);
        // A connection still marked but no longer listed is being closed by its owner.
        return 0;
    }
    XIOErrorHandler platform = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        platform = r.platform;
    }
    return platform && platform != &onIOError ? platform(display) : 0;
}

// The resource ids of a lost connection: Xlib's own allocator asks the connection for the next
// one after each, gets none from a lost one, and its check of that stops the process (in 32-bit
// builds, where "none" is its own invalid id) at the second id the thread's calls still ask for.
// Nothing is sent on the connection any more, so one id does for all.
XID idOfALostConnection(Display*)
{
    return 0x1FFFFFFF;
}

// In place of Xlib's, which ends the process: the loss was noted by the IO error handler.
void onIOErrorExit(Display* display, void*)
{
    display->resource_alloc = &idOfALostConnection;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Connection* c = find(r, display))
        c->lost = true;
}

// A protocol error on a connection of open(): noted, and kept from the process's error handler.
// Xlib holds the display's lock here.
Bool onProtocolError(Display* display, XErrorEvent* event, xError*)
{
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (Connection* c = find(r, display))
            c->failed.push_back(event->resourceid);
    }
    PDebug(5).printf("X protocol error %d (request %d.%d) on resource 0x%lx of the receipt window's connection",
                     static_cast<int>(event->error_code), static_cast<int>(event->request_code),
                     static_cast<int>(event->minor_code), static_cast<unsigned long>(event->resourceid));
    return False;
}

// Makes ours the process's IO error handler, joining the chain of the copy whose handler it
// replaces, or starting one. Under the install mutex.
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
            pinLibrary(); // handed on to by one that stays unknown
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    r.chain = chain;
    r.platform = chain->platform;
    r.installed = true;
}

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
                pinLibrary();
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

// The end of an open() or a close(): the handler of before comes back with the last
// connection. Under the install mutex.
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

// Marks and enters a new connection. Makes no request.
void enter(Registry& r, Display* display)
{
    const SetExitHandler setExitHandler = exitHandlerSetter();
    if (setExitHandler)
        setExitHandler(display, &onIOErrorExit, nullptr);
    for (int code = 0; code < 256; ++code)
        XESetWireToError(display, code, &onProtocolError);
    XSaveContext(display, 0, markerContext(), reinterpret_cast<XPointer>(const_cast<Owner*>(&kOwner)));
    std::lock_guard<std::mutex> lock(r.mutex);
    r.connections.push_back(Connection{display, std::this_thread::get_id(), false, setExitHandler != nullptr, {}});
}

// XCloseDisplay of a connection; one that meets its loss on the way and throws (no exit
// handler) is marked closing, and the rest of it goes with a second call.
void closeDisplay(Display* display)
{
    const XlibGate gate;
    if (!gate)
        return;
    try {
        XCloseDisplay(display);
    } catch (const PX11Display::Lost&) {
        try {
            XCloseDisplay(display);
        } catch (const PX11Display::Lost&) {
            // What is left of it stays as it is.
        }
    }
}

// A connection that XOpenDisplay left on a loss has its screens made, each with its default
// graphics context (made last before the requests that may meet the loss).
bool lostWhole(Display* display)
{
    if (ScreenCount(display) <= 0)
        return false;
    for (int i = 0; i < ScreenCount(display); ++i)
        if (!DefaultGCOfScreen(ScreenOfDisplay(display, i)))
            return false;
    return true;
}

} // namespace

Display* PX11Display::open()
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> installLock(r.installMutex);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.openings.push_back(Opening{std::this_thread::get_id(), nullptr, false});
        }
        install(r);
    }
    Display* display = nullptr;
    try {
        display = XOpenDisplay(nullptr);
        if (display)
            enter(r, display);
    } catch (const Lost&) {
        display = nullptr;
    }
    Display* lost = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        lost = findOpening(r)->lost;
    }
    if (lost && lostWhole(lost)) {
        // Lost while it opened: what Xlib made of it goes once it is whole enough for
        // XCloseDisplay (its screens made), the loss met again on the way taken as the first one;
        // lost earlier, it stays as it is.
        const SetExitHandler setExitHandler = exitHandlerSetter();
        if (setExitHandler)
            setExitHandler(lost, &onIOErrorExit, nullptr);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            findOpening(r)->exitHandled = setExitHandler != nullptr;
        }
        closeDisplay(lost);
    }
    std::lock_guard<std::mutex> installLock(r.installMutex);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = r.openings.begin(); it != r.openings.end(); ++it)
            if (it->thread == self) {
                r.openings.erase(it);
                break;
            }
    }
    restoreIfLast(r);
    return display;
}

void PX11Display::close(Display* display)
{
    if (!display)
        return;
    // Errors met while closing are still this connection's.
    closeDisplay(display);
    Registry& r = registry();
    std::lock_guard<std::mutex> installLock(r.installMutex);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const std::thread::id self = std::this_thread::get_id();
        auto found = r.connections.end();
        for (auto it = r.connections.begin(); it != r.connections.end(); ++it) {
            if (it->display != display)
                continue;
            found = it;
            if (it->owner == self)
                break;
        }
        if (found != r.connections.end())
            r.connections.erase(found);
    }
    restoreIfLast(r);
}

bool PX11Display::isLost(Display* display)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Connection* c = find(r, display);
    return c && c->lost;
}

bool PX11Display::takeError(Display* display, XID resource)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Connection* c = find(r, display);
    if (!c)
        return false;
    bool found = false;
    for (XID failed : c->failed)
        found = found || failed == resource;
    // Errors about other resources were logged; they are not kept.
    c->failed.clear();
    return found;
}

void PX11Display::setWithoutExitHandler(bool without)
{
    g_withoutExitHandler = without;
}
