// The GUI thread's loop on Linux: a pass every 20 ms over the receipt frame's
// X events, its posted commands and a redraw. Posting needs no wake-up.
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"
#include "PError.h"
#include "PX11Display.h"
#include "PX11Loop.h"


namespace {
const char kSourceFile[] = "NativeAPI/AddIn/PGuiManager";

InternalFrame* makeFrame(PGuiManagerPrivate::Session& session)
{
    return new PGuiManagerPrivate::SessionFrame<InternalFrame>(session);
}

} // namespace

std::uint32_t PGuiManagerPlatform::currentThreadId()
{
    return 0;
}

void PGuiManagerPlatform::wake(std::uint32_t) {}

void PGuiManagerPlatform::quitLoop()
{
    throw PError(0, PString("close request"), PString(kSourceFile), PString("processPendingEvents"), 222);
}

int PGuiManagerPlatform::runX11Thread(const std::shared_ptr<PGuiManagerPrivate::Session>& session,
                                      InternalFrame* (*makeFrame)(PGuiManagerPrivate::Session&), const char* sourceFile,
                                      int line)
{
    PX11Loop::prepareThread();
    // From before the thread's first call into libX11 until after its last.
    const PX11Display::Calls calls;
    // Without an X server the thread ends before it reports running, so the start answers
    // false at once and the window stays off. A server slow to answer holds the thread here,
    // on its way up, while the commands for it wait.
    InternalFrame* frame = nullptr;
    if (Display* own = PX11Display::open()) {
        try {
            frame = makeFrame(*session);
        } catch (...) {
            frame = nullptr; // ends the thread, not the process
        }
        if (frame && session->enter(0)) {
            // Not reported anywhere; kept for a debugger.
            const PError error = PX11Loop::runGuiThread(frame, PString(sourceFile), line);
            (void)error;
        }
        PX11Display::close(own);
    }
    session->leave(frame);
    return 0;
}

int execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session)
{
    return PGuiManagerPlatform::runX11Thread(session, &makeFrame, kSourceFile, 452);
}

bool PGuiManager::waitUntilStopped(int milliseconds)
{
    return PGuiManagerPrivate::runner().waitUntilStopped(milliseconds);
}
