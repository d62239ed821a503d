// The GUI thread's loop on Windows: sleeps in the message wait, wakes for
// window messages and for the thread message that a posted command sends.
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"
#include "PError.h"

#include <windows.h>

#include <exception>

namespace {
const UINT kWakeMessage = 7; // only makes the blocked wait return
const char kSourceFile[] = "NativeAPI/AddIn/PGuiManager";
} // namespace

std::uint32_t PGuiManagerPlatform::currentThreadId()
{
    return GetCurrentThreadId();
}

void PGuiManagerPlatform::wake(std::uint32_t threadId)
{
    if (threadId)
        PostThreadMessageW(threadId, kWakeMessage, 0, 0);
}

void PGuiManagerPlatform::quitLoop()
{
    PostQuitMessage(0);
}

int execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session)
{
    // Give the thread its message queue before anyone can post to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    InternalFrame* frame = nullptr;
    try {
        frame = new PGuiManagerPrivate::SessionFrame<InternalFrame>(*session);
    } catch (...) {
        frame = nullptr; // ends the thread, not the process
    }
    if (!frame || !session->enter(GetCurrentThreadId())) {
        session->leave(frame);
        return 0;
    }

    PError error;
    try {
        bool keepRunning = true;
        bool skipWait = true;
        while (keepRunning) {
            frame->inputBegin();
            if (skipWait) {
                skipWait = false;
            } else {
                const BOOL result = GetMessageW(&msg, nullptr, 0, 0);
                if (result > 0) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                } else {
                    keepRunning = false; // WM_QUIT, or the wait failed
                }
                skipWait = true;
            }
            bool took = false;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    keepRunning = false;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                took = true;
            }
            if (took)
                skipWait = true;
            frame->inputEnd();
            frame->processPendingEvents();
            frame->render();
        }
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = PError(2, PString(e.what()), PString(kSourceFile), PString("execGui"), 360);
    } catch (...) {
        error = PError(2, PString("Unexpected error"), PString(kSourceFile), PString("execGui"), 360);
    }
    session->leave(frame);
    return 0;
}
