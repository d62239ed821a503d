// Opening and closing the component's display connections. A connection is entered in the
// registry, with its own hooks for protocol errors, an exit handler where libX11 has one, and
// the marker of this copy, before any request is made on it; a thread inside XOpenDisplay is
// entered too, since its connection may be lost before Xlib hands it over. The process's IO
// error handler is this copy's from the first of them to the last.
#include "PX11Display_p.h"

#include <dlfcn.h>

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

// Last: it defines macros that clash with the standard headers (the per-connection error hooks
// are declared there).
#include <X11/Xlibint.h>
#undef min
#undef max

using namespace PX11DisplayPrivate;

namespace {

// XSetIOErrorExitHandler where libX11 has it (1.7 and later), looked up at run time.
typedef void (*ExitHandler)(Display*, void*);
typedef void (*SetExitHandler)(Display*, ExitHandler, void*);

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
#ifdef KASSIMO_TEST_SEAMS
    if (testSeams::withoutExitHandler)
        return nullptr;
#endif
    return setter;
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

// Thrown through XCloseDisplay when the process ends under a connection that closes.
struct ProcessEnding
{
};

// The gate of the connection that this thread is closing.
thread_local XlibGate* t_closing = nullptr;

// Added last to a connection that closes, so that XCloseDisplay calls it first of its close
// hooks: after the round trip, before the extensions' hooks, which take libX11's global lock.
int enterCloseHooks(Display*, XExtCodes*)
{
    if (t_closing && !t_closing->enter())
        throw ProcessEnding();
    return 0;
}

// XCloseDisplay, its close hooks under the gate.
void closeUnderGate(Display* display, XlibGate& gate)
{
    if (XExtCodes* codes = XAddExtension(display))
        XESetCloseDisplay(display, codes->extension, &enterCloseHooks);
    else if (!gate.enter())
        throw ProcessEnding();
    XCloseDisplay(display);
}

// XCloseDisplay of a connection: its round trip outside the gate, its close hooks under it. If
// the process ends meanwhile, the connection stays as it is. One that meets its loss on the way
// and throws (no exit handler) is marked closing, and the rest of it goes with a second call;
// what is left after that stays as it is.
void closeDisplay(Display* display)
{
    XlibGate gate(std::defer_lock);
    if (!gate)
        return;
    t_closing = &gate;
    for (int call = 0; call < 2; ++call) {
        try {
            closeUnderGate(display, gate);
            break;
        } catch (const ProcessEnding&) {
            break;
        } catch (const PX11Display::Lost&) {
        }
    }
    t_closing = nullptr;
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
        Calls::checkpoint(); // a server that answered only once the process was ending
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
