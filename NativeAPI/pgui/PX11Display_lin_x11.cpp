// The component's display connections and Xlib's process-wide error handlers.
#include "PX11Display.h"

#include "PDebug.h"

#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Connection
{
    Display* display;
    std::thread::id owner; // the one thread that uses it, and so meets its errors
    bool lost;
    std::vector<XID> failed; // resources named by protocol errors, not taken yet
};

struct Handlers
{
    // Serialises setting and restoring the handlers; the handlers never take it.
    std::mutex installMutex;
    std::mutex mutex; // guards the fields below; the handlers take it
    std::list<Connection> connections;
    XErrorHandler previousError = nullptr;
    XIOErrorHandler previousIOError = nullptr;
};

Handlers& handlers()
{
    static Handlers instance;
    return instance;
}

// The calling thread's connection of that display, or null (a closed Display may come back at
// the same address on another thread). Under the mutex.
Connection* find(Handlers& h, Display* display)
{
    const std::thread::id self = std::this_thread::get_id();
    for (Connection& c : h.connections)
        if (c.display == display && c.owner == self)
            return &c;
    return nullptr;
}

// Set while a handler of before runs for another connection: should it call ours back, that
// call ends there.
thread_local bool t_forwarding = false;

int onError(Display* display, XErrorEvent* event)
{
    Handlers& h = handlers();
    XErrorHandler previous = nullptr;
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (Connection* c = find(h, display)) {
            c->failed.push_back(event->resourceid);
            ours = true;
        } else {
            previous = h.previousError;
        }
    }
    if (ours) {
        PDebug(5).printf("X protocol error %d (request %d.%d) on resource 0x%lx of the receipt window's connection",
                         static_cast<int>(event->error_code), static_cast<int>(event->request_code),
                         static_cast<int>(event->minor_code), static_cast<unsigned long>(event->resourceid));
        return 0;
    }
    if (!previous || t_forwarding)
        return 0;
    t_forwarding = true;
    const int result = previous(display, event);
    t_forwarding = false;
    return result;
}

// Marks the calling thread's connection lost; false when it is not one of ours.
bool markLost(Display* display)
{
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    Connection* c = find(h, display);
    if (c)
        c->lost = true;
    return c != nullptr;
}

// Xlib then calls the connection's exit handler, which for ours (below) returns too.
int onIOError(Display* display)
{
    if (markLost(display)) {
        PDebug(5) << "X connection of the receipt window lost";
        return 0;
    }
    XIOErrorHandler previous = nullptr;
    {
        Handlers& h = handlers();
        std::lock_guard<std::mutex> lock(h.mutex);
        previous = h.previousIOError;
    }
    if (!previous || t_forwarding)
        return 0;
    t_forwarding = true;
    const int result = previous(display);
    t_forwarding = false;
    return result;
}

// In place of Xlib's, which ends the process: the connection is only marked lost.
void onIOErrorExit(Display* display, void*)
{
    markLost(display);
}

// Sets ours unless they are the current handlers, keeping the ones they replace. Under the
// install mutex.
void install(Handlers& h)
{
    const XErrorHandler error = XSetErrorHandler(&onError);
    const XIOErrorHandler ioError = XSetIOErrorHandler(&onIOError);
    std::lock_guard<std::mutex> lock(h.mutex);
    if (error != &onError)
        h.previousError = error;
    if (ioError != &onIOError)
        h.previousIOError = ioError;
}

// Puts the handlers of before back where ours are still the current ones. Under the install
// mutex.
void restore(Handlers& h)
{
    XErrorHandler error;
    XIOErrorHandler ioError;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        error = h.previousError;
        ioError = h.previousIOError;
    }
    const XErrorHandler currentError = XSetErrorHandler(error);
    if (currentError != &onError)
        XSetErrorHandler(currentError);
    const XIOErrorHandler currentIOError = XSetIOErrorHandler(ioError);
    if (currentIOError != &onIOError)
        XSetIOErrorHandler(currentIOError);
}

} // namespace

Display* PX11Display::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    Handlers& h = handlers();
    std::lock_guard<std::mutex> installLock(h.installMutex);
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.connections.push_back(Connection{display, std::this_thread::get_id(), false, {}});
    }
    install(h);
    XSetIOErrorExitHandler(display, &onIOErrorExit, nullptr);
    return display;
}

void PX11Display::close(Display* display)
{
    if (!display)
        return;
    // Errors met while closing are still this connection's.
    XCloseDisplay(display);
    Handlers& h = handlers();
    std::lock_guard<std::mutex> installLock(h.installMutex);
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = h.connections.begin(); it != h.connections.end(); ++it)
            if (it->display == display && it->owner == self) {
                h.connections.erase(it);
                break;
            }
        last = h.connections.empty();
    }
    if (last)
        restore(h);
}

bool PX11Display::isLost(Display* display)
{
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    const Connection* c = find(h, display);
    return c && c->lost;
}

bool PX11Display::takeError(Display* display, XID resource)
{
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    Connection* c = find(h, display);
    if (!c)
        return false;
    bool found = false;
    for (XID failed : c->failed)
        found = found || failed == resource;
    // Errors about other resources were logged; they are not kept.
    c->failed.clear();
    return found;
}
