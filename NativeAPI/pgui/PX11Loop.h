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

// One pass: the X events of the frame's own connection (when it has a
// window), the frame's posted events (always, so a quit is seen even without a
// window), a redraw.
void pass(PGuiFrame* frame);

// Sleeps the rest of a pass begun at startMs (monotonic milliseconds): between
// 0 and PassMs, resumed when interrupted.
void sleepRest(long long startMs);

// Passes every PassMs until one throws.
[[noreturn]] void run(PGuiFrame* frame);

// The body of a GUI thread once its frame exists: creates the window left
// unmapped, then runs passes until one throws. The error that ended it: a
// PError as raised (the quit command's too), anything else with code 2 and the
// given source file, "execGui" and line.
PError runGuiThread(PGuiFrame* frame, const PString& sourceFile, int line);

} // namespace PX11Loop

#endif // PX11LOOP_H
