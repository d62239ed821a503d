#ifndef PX11DISPLAY_H
#define PX11DISPLAY_H

// X11 only: the component's own display connections, and what Xlib meets on
// them. Left as they are, Xlib's error handlers end the process on a protocol
// error or a lost connection.
//
// A protocol error on one of these connections is taken by the connection
// itself (its own error conversion hooks): it is logged and noted, and never
// reaches the process's error handler, which this module leaves alone.
//
// A lost connection: Xlib tells only the process-wide IO error handler. While
// one of these connections is open (or being opened) the handler set here is
// the process's one: it notes the loss of a connection of the component (of
// this copy of the library, or of another copy: each connection carries a
// marker naming the copy that owns it), and hands the loss of every other
// connection to the handler that the process had before any copy of the
// library set its own (copies set one over another share that handler of
// before, and never hand on to one another's handler). When the last of these
// connections closes, the newest other copy still holding connections takes the
// place, or else the handler of before comes back; should a handler that is no
// copy's have been set over this one meanwhile, it stays, and so does the
// library, mapped for good, since that handler may hand on to this one.
//
// After a loss Xlib ends the process unless the connection has an exit handler
// of its own (libX11 1.7 and later, looked up when first needed): with one, the
// loss is only noted and the thread goes on, reading and sending nothing more on
// the connection (the resource ids its calls still ask for are made up: Xlib has
// none left to give). Without one (libX11 1.6), or while the connection is still
// being opened, the Xlib call that met the loss throws PX11Display::Lost
// instead of returning.
//
// Each connection is used by the one thread that opened it (Xlib calls its
// handlers on the thread that meets the error).
//
// The end of the process: libX11 frees its global locks in a destructor of its
// own while the other threads of the process still run, and a thread that calls
// into libX11 after that crashes the process. A window thread (a GUI thread, or
// the caller of a modal loop) holds Calls from before its first call into libX11
// until after its last, and a Pause while it sleeps between passes. When the
// process starts to end (exit() from any thread, main returning), it waits, at
// most 500 ms, for the window threads to be outside libX11; a window thread that
// would go on afterwards (its Calls begins, its Pause ends, or it passes a
// checkpoint) stops there for good, holding nothing, and the process ends with
// the status it asked for. Only a thread that a server keeps inside libX11 past
// that wait (one that stalls just then) is not waited for.

#include <X11/Xlib.h>

namespace PX11Display {

// Thrown out of the Xlib call that met the loss of a connection of open() where
// Xlib would otherwise end the process (see above); deliberately neither a
// PError nor a standard exception.
struct Lost
{
};

// The calling thread's calls into libX11, held open against the end of the
// process (see above).
class Calls
{
public:
    // Stops the thread for good when the process is ending already.
    Calls();
    ~Calls();
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;
    // Between two steps of a window thread's work: where it stops for good once
    // the process is ending, so that the end waits for one step at most (and a
    // thread that a slow server kept past that wait goes no further); nothing on
    // other threads.
    static void checkpoint();
};

// Lets the calling thread's Calls go while it makes no call into libX11 (it
// sleeps); a window thread stops for good at its end if the process is ending.
class Pause
{
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    int m_holds;
};

// XOpenDisplay with the default name, entered as one of the component's; null
// when no server answers, or when the connection was lost while it opened.
Display* open();
// XCloseDisplay of a connection of open() (null: nothing).
void close(Display* display);
// The connection is lost (its server went away or dropped it): Xlib sends and
// reads nothing more on it.
bool isLost(Display* display);
// A protocol error about that resource (a window that another client
// destroyed) arrived on the connection since the last call; the note is taken.
bool takeError(Display* display, XID resource);

} // namespace PX11Display

#endif // PX11DISPLAY_H
