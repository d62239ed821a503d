#ifndef PX11LOOP_H
#define PX11LOOP_H

// X11 only: the paced loop that drives a frame on the thread that owns it (the
// GUI threads and PGuiFrame::showModal).

class PError;
class PGuiFrame;
class PString;

namespace PX11Loop {

enum { PassMs = 20 };

// Thrown when the window manager asks to close the frame's window
// (WM_DELETE_WINDOW); deliberately neither a PError nor a standard exception.
struct CloseRequest
{
};

// Thrown when the frame's connection is lost (its X server went away or dropped
// it): the loop ends, and a new thread connects again.
struct ConnectionLost
{
};

// First step of a GUI thread: a write to a connection that its server dropped
// fails instead of raising SIGPIPE (which would end the process), and the thread
// is named "kassimo-gui" for debuggers and tools.
void prepareThread();

// One pass: the X events of the frame's own connection (read and dropped while
// it has no window), the frame's posted events (always, so a quit is seen even
// without a window), a redraw. A window that protocol errors name (another
// client destroyed it) is forgotten, so that the next show makes a new one; a
// lost connection throws ConnectionLost, with a window or without one.
void pass(PGuiFrame* frame);

// Sleeps the rest of a pass begun at startMs (monotonic milliseconds): between
// 0 and PassMs, resumed when interrupted.
void sleepRest(long long startMs);

// Passes every PassMs until one throws.
[[noreturn]] void run(PGuiFrame* frame);

// The body of a GUI thread once its frame exists: creates the window left
// unmapped (a frame that cannot even connect ends it at once), then runs passes
// until one throws. The error that ended it: a PError as raised (the quit
// command's too), anything else with code 2 and the given source file,
// "execGui" and line.
PError runGuiThread(PGuiFrame* frame, const PString& sourceFile, int line);

} // namespace PX11Loop

#endif // PX11LOOP_H
