#ifndef PGUIMANAGER_H
#define PGUIMANAGER_H

#include "PEvent.h"
#include "PVariant.h"

// A command to the GUI thread: the named values "type" (1 to 7), "frameId"
// (2 to 7) and "data" (5 and 6).
class PGuiCommand : public PEvent
{
public:
    enum { Type = 256 };
    PGuiCommand();
};

// The process-wide GUI thread that owns the receipt window. Other threads only
// post commands into its frame's queue; every operation may be called from any
// thread but the GUI thread itself.
namespace PGuiManager {

enum Command : unsigned {
    CommandNone = 1,
    CommandQuit = 2,        // ends the GUI loop
    CommandShow = 3,        // shows the window and arms the hide timer
    CommandHide = 4,
    CommandShowTimeout = 5, // "data": milliseconds, -1 shown for good
    CommandText = 6,        // "data": the lines, each followed by "\n"
    CommandClear = 7,
};

// Starts the GUI thread unless it runs; whether it runs afterwards. Waits for
// the new thread at most about a second: a thread slower than that (a window
// system slow to answer) runs on its way up, and the commands posted meanwhile
// wait for it; without a window system the answer is false.
bool start();
// The thread takes commands: it runs or is on its way up.
bool isRunning();
// 1 while the thread runs, else 0.
int internalFrameId();
// False when the thread does not run; a command that finds the thread ending is
// dropped. Never waits for the thread: while it is held, a later show or hide,
// show timeout, text or clear supersedes the one still waiting.
bool postCommand(unsigned command, int frameId, const PVariant& data);
// Ends the thread and waits for it, at most about a second: a thread held in
// the window system is then left to end by itself, and the next start takes it
// back or waits for it rather than start another. Always true.
bool stop();

#ifndef _WIN32
// Until the thread has stopped, at most the given milliseconds (-1: without
// limit); false when the time ran out first.
bool waitUntilStopped(int milliseconds);
#endif

// Fills the named values of a command as the table above gives them.
void fillCommand(PEvent& event, unsigned command, int frameId, const PVariant& data);

} // namespace PGuiManager

#endif // PGUIMANAGER_H
