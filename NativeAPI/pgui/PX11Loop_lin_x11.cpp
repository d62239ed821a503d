// The paced X11 loop of a frame.
#include "PX11Loop.h"

#include "PError.h"
#include "PGuiFrame.h"
#include "PX11Display.h"
#include "PXlibBackend.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>

void PX11Loop::prepareThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), "kassimo-gui");
}

void PX11Loop::pass(PGuiFrame* frame)
{
    const PNativeHandle handle = frame->nativeHandle();
    Display* display = reinterpret_cast<Display*>(static_cast<std::uintptr_t>(handle.display));
    const Window window = static_cast<Window>(handle.window);
    if (display) {
        // A connection whose window could not be made (its server went away while it was being
        // made) is still read: that is how its loss is met.
        const bool windowed = window && frame->hasWindow();
        if (windowed)
            frame->inputBegin();
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (!windowed)
                continue;
            if (event.type == ClientMessage) {
                const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
                if (deleteWindow != None && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                    throw CloseRequest();
                continue;
            }
            if (!XFilterEvent(&event, window))
                frame->handleEvent(&event);
        }
        if (windowed)
            frame->inputEnd();
        // What Xlib met on the connection since the last pass.
        if (PX11Display::isLost(display))
            throw ConnectionLost();
        // (Taken also without a window, so that no note is kept for good.)
        if (PX11Display::takeError(display, window) && windowed)
            frame->destroyWindow();
    }
    frame->processPendingEvents();
    frame->render();
}

void PX11Loop::sleepRest(long long startMs)
{
    long long rest = PassMs - (PXlibBackend::monotonicMs() - startMs);
    if (rest <= 0)
        return;
    if (rest > PassMs)
        rest = PassMs;
    struct timespec wanted;
    wanted.tv_sec = 0;
    wanted.tv_nsec = static_cast<long>(rest * 1000000LL);
    struct timespec remaining;
    const PX11Display::Pause pause;
    while (nanosleep(&wanted, &remaining) != 0 && errno == EINTR)
        wanted = remaining;
}

void PX11Loop::run(PGuiFrame* frame)
{
    for (;;) {
        const long long start = PXlibBackend::monotonicMs();
        pass(frame);
        sleepRest(start);
    }
}

PError PX11Loop::runGuiThread(PGuiFrame* frame, const PString& sourceFile, int line)
{
    try {
        frame->show(); // creates the window ...
        frame->hide(); // ... and leaves it unmapped
        // No connection at all: the server went away since the thread connected.
        if (!frame->nativeHandle().display)
            throw ConnectionLost();
        run(frame);
    } catch (const PError& e) {
        return e;
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), sourceFile, PString("execGui"), line);
    } catch (...) {
        return PError(2, PString("Unexpected error"), sourceFile, PString("execGui"), line);
    }
}
