#ifndef PLOCALGUIMANAGER_H
#define PLOCALGUIMANAGER_H

// Linux only: a GUI manager as an object, with its own GUI thread and its own
// receipt frame. Posting starts the thread when it does not run, and the frame
// hides itself once the show timeout has passed.

#include "InternalFrame.h"
#include "PEvent.h"
#include "PVariant.h"

// A command to a local GUI thread; named values as those of PGuiCommand.
class PLocalGuiCommand : public PEvent
{
public:
    enum { Type = 4096 };
    PLocalGuiCommand();
};

// The receipt frame of a local manager: takes PLocalGuiCommand events only.
class LocalInternalFrame : public InternalFrame
{
public:
    LocalInternalFrame();
    void stopTimer();
};

class PLocalGuiManagerPrivate;

class PLocalGuiManager
{
public:
    PLocalGuiManager();
    virtual ~PLocalGuiManager();
    PLocalGuiManager(const PLocalGuiManager&) = delete;
    PLocalGuiManager& operator=(const PLocalGuiManager&) = delete;

    bool isRunning() const;
    // 1 while the thread runs, else 0.
    int internalFrameId() const;
    // Starts the thread unless it runs; whether it runs (or is on its way up)
    // afterwards. As PGuiManager::start, waits about a second at most.
    bool start();
    // Until the thread runs (stopped), at most the given milliseconds (-1:
    // without limit); false when the time ran out first.
    bool waitUntilRunning(int milliseconds);
    bool waitUntilStopped(int milliseconds);
    // Starts the thread when needed; false when it does not run.
    bool postCommand(unsigned command, int frameId, const PVariant& data);
    // Ends the thread and waits for it, at most about a second (a held thread is
    // given up); always true.
    bool stop();

    // A thread object is held (ended or not).
    bool hasThread() const;

private:
    PLocalGuiManagerPrivate* d;
};

#endif // PLOCALGUIMANAGER_H
