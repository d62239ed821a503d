/*
 * Gives Linux a GUI manager as an object: each PLocalGuiManager owns a Runner whose thread runs
 * the shared X11 body with a LocalInternalFrame wrapped in SessionFrame, so posted commands wait
 * in the session until a pass takes them. Commands are PLocalGuiCommand events, and the quit
 * command is built from the same class. postCommand starts the thread on demand, and the
 * destructor stops it before deleting d.
 */
#include "PLocalGuiManager.h"

#include "PError.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include <memory>

namespace {

const char kSourceFile[] = "NativeAPI/AddIn/PLocalGuiManager";

// The frame's quit handler: throwing the PError leaves the loop that runX11Thread runs, after
// which the frame is hidden and deleted through Session::leave.
void quitLocalLoop()
{
    throw PError(0, PString("close request"), PString(kSourceFile), PString("processPendingEvents"), 225);
}

} // namespace

class PLocalGuiManagerPrivate
{
public:
    PGuiManagerPrivate::Runner runner{&execGui, PLocalGuiCommand::Type,
                                      &PGuiManagerPrivate::newQuitCommand<PLocalGuiCommand>};

    static int execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session);
};

PLocalGuiCommand::PLocalGuiCommand() : PEvent(Type) {}

LocalInternalFrame::LocalInternalFrame() : InternalFrame(PLocalGuiCommand::Type, &quitLocalLoop) {}

void LocalInternalFrame::stopTimer()
{
    stopHideTimer();
}

namespace {

InternalFrame* makeLocalFrame(PGuiManagerPrivate::Session& session)
{
    return new PGuiManagerPrivate::SessionFrame<LocalInternalFrame>(session);
}

} // namespace

int PLocalGuiManagerPrivate::execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session)
{
    return PGuiManagerPlatform::runX11Thread(session, &makeLocalFrame, kSourceFile, 471);
}

PLocalGuiManager::PLocalGuiManager() : d(new PLocalGuiManagerPrivate) {}

PLocalGuiManager::~PLocalGuiManager()
{
    // Stopping first lets the runner, a member of d, send its quit and wait (bounded) while it
    // still exists.
    stop();
    delete d;
}

bool PLocalGuiManager::isRunning() const
{
    return d->runner.isRunning();
}

int PLocalGuiManager::internalFrameId() const
{
    return isRunning() ? 1 : 0;
}

bool PLocalGuiManager::hasThread() const
{
    return d->runner.threadJoinable();
}

bool PLocalGuiManager::start()
{
    return d->runner.start();
}

bool PLocalGuiManager::waitUntilRunning(int milliseconds)
{
    return d->runner.waitUntilRunning(milliseconds);
}

bool PLocalGuiManager::waitUntilStopped(int milliseconds)
{
    return d->runner.waitUntilStopped(milliseconds);
}

bool PLocalGuiManager::postCommand(unsigned command, int frameId, const PVariant& data)
{
    // isRunning is also true for a thread on its way up, so the command then waits in its session.
    if (!isRunning() && !start())
        return false;
    d->runner.post(PGuiManagerPrivate::newCommand<PLocalGuiCommand>(command, frameId, data));
    return true;
}

bool PLocalGuiManager::stop()
{
    d->runner.stop();
    return true;
}
