// The registry of the component's display connections: those open, and those being opened (a
// thread inside XOpenDisplay), each with the thread that uses it and what the handlers noted on
// it (a loss, the resources that protocol errors named). The handlers and the window's thread
// meet here; what the thread asks of it is PX11Display::isLost and PX11Display::takeError.
#include "PX11Display_p.h"
#include "PLasting.h"

namespace PX11DisplayPrivate {

// Never destroyed: a window thread may still meet an error while the process ends (exit()
// from another thread runs the static destructors under it). It lies in the library's own
// storage, so that an unload leaves nothing behind.
Registry& registry()
{
    static PLasting<Registry> instance;
    return *instance;
}

// A closed Display may come back at the same address on another thread: the calling thread's
// connection comes first.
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

Opening* findOpening(Registry& r)
{
    const std::thread::id self = std::this_thread::get_id();
    for (Opening& o : r.openings)
        if (o.thread == self)
            return &o;
    return nullptr;
}

} // namespace PX11DisplayPrivate

using namespace PX11DisplayPrivate;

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
