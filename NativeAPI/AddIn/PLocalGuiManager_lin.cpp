#include "PLocalGuiManager.h"

#include "PError.h"
#include "PGuiManager.h"
#include "PX11Loop.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char kSourceFile[] = "NativeAPI/AddIn/PLocalGuiManager";

enum State { Stopped = 0, Starting = 1, Running = 2 };

void quitLocalLoop()
{
    throw PError(0, PString("close request"), PString(kSourceFile), PString("processPendingEvents"), 225);
}

} // namespace

class PLocalGuiManagerPrivate
{
public:
    mutable std::mutex mutex; // guards every field below
    std::condition_variable condition; // the thread has started or ended
    std::thread thread;
    int state = Stopped;
    LocalInternalFrame* frame = nullptr; // made and deleted by the thread
    int threadId = 0; // no wake-up on Linux
    bool threadEnded = false; // the last thread started has left its loop

    bool runningLocked() const { return state != Stopped && thread.joinable(); }
    void reportEnded(LocalInternalFrame* ended);
};

PLocalGuiCommand::PLocalGuiCommand() : PEvent(Type) {}

LocalInternalFrame::LocalInternalFrame() : InternalFrame(PLocalGuiCommand::Type, &quitLocalLoop) {}

void LocalInternalFrame::stopTimer()
{
    stopHideTimer();
}

// Last step of the thread: hides the frame, stops the frame's timer and deletes the frame under
// the mutex, then reports the thread ended.
void PLocalGuiManagerPrivate::reportEnded(LocalInternalFrame* ended)
{
    if (ended) {
        try {
            ended->hide();
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended) {
            ended->stopTimer();
            delete ended;
            if (frame == ended)
                frame = nullptr;
        }
        state = Stopped;
        threadEnded = true;
    }
    condition.notify_all();
}

static int execGui(PLocalGuiManagerPrivate* d)
{
    // Without an X server the thread ends before it reports running.
    Display* own = XOpenDisplay(nullptr);
    if (!own) {
        d->reportEnded(nullptr);
        return 0;
    }
    LocalInternalFrame* frame = nullptr;
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        d->state = Starting;
        d->threadId = 0;
        try {
            frame = new LocalInternalFrame;
        } catch (...) {
            frame = nullptr;
        }
        if (frame) {
            delete d->frame;
            d->frame = frame;
            d->state = Running;
        }
    }
    if (!frame) {
        XCloseDisplay(own);
        d->reportEnded(nullptr);
        return 0;
    }
    d->condition.notify_all();

    // Not reported anywhere; kept for a debugger.
    const PError error = PX11Loop::runGuiThread(frame, PString(kSourceFile), 471);
    (void)error;
    XCloseDisplay(own);
    d->reportEnded(frame);
    return 0;
}

PLocalGuiManager::PLocalGuiManager() : d(new PLocalGuiManagerPrivate) {}

PLocalGuiManager::~PLocalGuiManager()
{
    stop();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->frame) {
            d->frame->stopTimer();
            delete d->frame;
            d->frame = nullptr;
        }
    }
    delete d;
}

bool PLocalGuiManager::isRunning() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->runningLocked();
}

int PLocalGuiManager::internalFrameId() const
{
    return isRunning() ? 1 : 0;
}

bool PLocalGuiManager::hasThread() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->thread.joinable();
}

bool PLocalGuiManager::start()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->runningLocked())
        return true;
    // An ended thread has left its loop and takes the mutex no more.
    if (d->thread.joinable())
        d->thread.join();
    d->threadEnded = false;
    try {
        d->thread = std::thread(static_cast<int (*)(PLocalGuiManagerPrivate*)>(&execGui), d);
    } catch (...) {
        return false;
    }
    d->condition.wait(lock, [this] { return d->state == Running || d->threadEnded; });
    return d->runningLocked();
}

bool PLocalGuiManager::waitUntilRunning(int milliseconds)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    auto done = [this] { return d->state == Running || d->threadEnded; };
    if (milliseconds < 0)
        d->condition.wait(lock, done);
    else if (!d->condition.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
        return false;
    return d->state == Running;
}

bool PLocalGuiManager::waitUntilStopped(int milliseconds)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    auto done = [this] { return d->state == Stopped; };
    if (milliseconds < 0) {
        d->condition.wait(lock, done);
        return true;
    }
    return d->condition.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

bool PLocalGuiManager::postCommand(unsigned command, int frameId, const PVariant& data)
{
    if (!isRunning() && !start())
        return false;
    std::unique_ptr<PLocalGuiCommand> event(new PLocalGuiCommand);
    PGuiManager::fillCommand(*event, command, frameId, data);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->frame)
        d->frame->postEvent(event.release());
    return true;
}

bool PLocalGuiManager::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->runningLocked()) {
            if (d->thread.joinable())
                d->thread.join(); // ended by itself
            return true;
        }
    }
    // Posted directly: a thread that ended meanwhile is joined, not restarted.
    std::unique_ptr<PLocalGuiCommand> quit(new PLocalGuiCommand);
    PGuiManager::fillCommand(*quit, PGuiManager::CommandQuit, 0, PVariant(0));
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->frame)
            d->frame->postEvent(quit.release());
        thread.swap(d->thread);
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->state = Stopped;
    d->threadId = 0;
    return true;
}
