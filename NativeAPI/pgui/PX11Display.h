#ifndef PX11DISPLAY_H
#define PX11DISPLAY_H

// X11 only: the component's own display connections. Xlib's error handlers are
// process-wide and, left as they are, end the process on a protocol error or a
// lost connection. While one of these connections is open, the handlers set
// here take the errors of these connections: a protocol error is logged and
// noted, a lost connection is noted, and nothing ends the process. The errors of
// every other connection of the process go to the handlers that were set
// before, unchanged; those come back when the last of these connections closes.
//
// Each connection is used by the one thread that opened it (Xlib calls its
// handlers on the thread that meets the error).

#include <X11/Xlib.h>

namespace PX11Display {

// XOpenDisplay with the default name, entered as one of the component's; null
// when no server answers.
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
