#ifndef PX11DISPLAY_P_H
#define PX11DISPLAY_P_H

// X11 only: what the pieces of PX11Display share, and the one switch the tests
// turn. Nothing here leaves the library (its names are hidden like all others).
//
//   PX11Display_registry_lin_x11.cpp  the connections open and being opened, and what
//                                     was noted on them
//   PX11Display_handlers_lin_x11.cpp  the handlers Xlib calls on an error or a loss
//   PX11Display_copies_lin_x11.cpp    another copy of the library in the process: its
//                                     connections and its IO error handler told from others
//   PX11Display_chain_lin_x11.cpp     the process's IO error handler handed between copies
//   PX11Display_gate_lin_x11.cpp      the Xlib calls that the end of the process stops
//   PX11Display_opening_lin_x11.cpp   opening and closing a connection

#include "PX11Display.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

namespace PX11DisplayPrivate {

// --- The registry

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

struct Chain;

struct Registry
{
    // Serialises setting and restoring the IO error handler; the handlers never take it.
    std::mutex installMutex;
    std::mutex mutex; // guards the fields below; the handlers take it
    std::list<Connection> connections;
    std::list<Opening> openings;
    bool installed = false; // ours was set as the process's IO error handler
    Chain* chain = nullptr; // the last one joined, until it goes
    // The handler from before the copies of the chain, kept after leaving it: a handler set over
    // ours may still hand on to ours.
    XIOErrorHandler platform = nullptr;
};

Registry& registry();
// The calling thread's connection of that display, else any of that display, else null. Under
// the mutex.
Connection* find(Registry& r, Display* display);
// The calling thread's entry while it is inside open(), or null. Under the mutex.
Opening* findOpening(Registry& r);

// --- The handlers

// The process's IO error handler while a connection is open.
int onIOError(Display* display);
// Notes the loss of a connection of this copy; false when it is none of its connections.
bool ownIOError(Display* display);
// The connection's exit handler: Xlib returns to the thread after the loss.
void onIOErrorExit(Display* display, void*);
// The connection's protocol errors, kept from the process's error handler.
Bool onProtocolError(Display* display, XErrorEvent* event, xError*);

// --- Another copy of the library

// Every connection of open() carries this under the marker context: the copy of the library
// that owns it, for the IO error handler of whichever copy is the process's one.
struct Owner
{
    bool (*ioError)(Display*);
};
extern const Owner kOwner;
XContext markerContext();

// A question to another copy's IO error handler, passed in place of a display: its chain. Its
// first field is never a Display's (an odd pointer).
struct HandlerQuery
{
    std::uintptr_t notADisplay;
    std::uint32_t magic[4];
    Chain* chain;
};
// The question, when the display is one; else null.
HandlerQuery* asQuery(Display* display);
// The chain of the copy whose handler that is; null when it is not another copy's.
Chain* chainOf(XIOErrorHandler handler);

// --- The chain of handlers between copies (under the install mutex)

// Makes ours the process's IO error handler, joining the chain of the copy whose handler it
// replaces, or starting one.
void install(Registry& r);
// The end of an open() or a close(): the handler of before comes back with the last
// connection.
void restoreIfLast(Registry& r);

// --- The end of the process

// Held while the Xlib calls that take its global locks are made; false once the process ends
// (the calls are then skipped). Held again by a thread that holds it already, a window thread's
// Calls among them.
class XlibGate
{
public:
    XlibGate();
    // Held from enter() on: for a call that takes the global locks only after a round trip,
    // which a stopped server holds without limit (the end of the process waits only so long).
    explicit XlibGate(std::defer_lock_t);
    ~XlibGate();
    XlibGate(const XlibGate&) = delete;
    XlibGate& operator=(const XlibGate&) = delete;
    // Holds it, if not yet; false once the process ends.
    bool enter();
    explicit operator bool() const;

private:
    bool m_held;
};

// The end of the process (an exit handler, and the library's static destructor): closes the gate,
// then waits a little for the threads that hold it to let it go. Once is enough: later calls do
// nothing.
void endXlibCalls();

} // namespace PX11DisplayPrivate

#endif // PX11DISPLAY_P_H
