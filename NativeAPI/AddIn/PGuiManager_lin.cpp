// The GUI thread's loop on Linux: a pass every 20 ms over the receipt frame's
// X events, its posted commands and a redraw. Posting needs no wake-up.
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"
#include "PError.h"
#include "PX11Loop.h"

#include <X11/Xlib.h>

#include <chrono>

namespace {
const char kSourceFile[] = "NativeAPI/AddIn/PGuiManager";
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

int execGui()
{
    // Without an X server the thread ends before it reports running, so
    // PGuiManager::start answers false at once and the window stays off.
    Display* own = XOpenDisplay(nullptr);
    if (!own) {
        PGuiManagerPrivate::leave(nullptr);
        return 0;
    }
    InternalFrame* frame = PGuiManagerPrivate::enter(0);
    if (!frame) {
        XCloseDisplay(own);
        return 0;
    }

    // Not reported anywhere; kept for a debugger.
    const PError error = PX11Loop::runGuiThread(frame, PString(kSourceFile), 452);
    (void)error;
    XCloseDisplay(own);
    PGuiManagerPrivate::leave(frame);
    return 0;
}

bool PGuiManager::waitUntilStopped(int milliseconds)
{
    PGuiManagerPrivate::Data& s = PGuiManagerPrivate::data();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto stopped = [&s] { return s.state == PGuiManagerPrivate::Stopped; };
    if (milliseconds < 0) {
        s.condition.wait(lock, stopped);
        return true;
    }
    return s.condition.wait_for(lock, std::chrono::milliseconds(milliseconds), stopped);
}
