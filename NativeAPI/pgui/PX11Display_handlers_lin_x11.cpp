// The handlers that Xlib calls on the component's connections. A protocol error is taken by the
// connection's own hooks and noted. A loss reaches the process-wide IO error handler, which,
// while a connection is open, is one of a copy of this library: it notes the loss of this
// copy's connections, hands that of another copy's to that copy, and that of every other
// connection to the handler the process had before. After a loss the connection's exit handler
// (libX11 1.7 and later) lets Xlib return to the thread; without one, the Xlib call that met
// the loss throws PX11Display::Lost, since Xlib would end the process.
#include "PX11Display_p.h"

#include "PDebug.h"

// Last: it defines macros that clash with the standard headers.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The resource ids of a lost connection: Xlib's own allocator asks the connection for the next
// one after each, gets none from a lost one, and its check of that stops the process (in 32-bit
// builds, where "none" is its own invalid id) at the second id the thread's calls still ask for.
// Nothing is sent on the connection any more, so one id does for all.
XID idOfALostConnection(Display*)
{
    return 0x1FFFFFFF;
}

} // namespace

namespace PX11DisplayPrivate {

// Also the one this thread is opening. Throws PX11Display::Lost where Xlib would end the
// process once the handlers return.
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

// In place of Xlib's, which ends the process: the loss was noted by the IO error handler.
void onIOErrorExit(Display* display, void*)
{
    display->resource_alloc = &idOfALostConnection;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Connection* c = find(r, display))
        c->lost = true;
}

// Noted, and kept from the process's error handler. Xlib holds the display's lock here.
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

} // namespace PX11DisplayPrivate
