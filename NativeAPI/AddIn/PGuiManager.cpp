#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"

#include <memory>

namespace {

bool runningLocked(const PGuiManagerPrivate::Data& s)
{
    return s.state != PGuiManagerPrivate::Stopped && s.thread.joinable();
}

} // namespace

PGuiCommand::PGuiCommand() : PEvent(Type) {}

PGuiManagerPrivate::Data::~Data()
{
    // The last component object stops the thread before the library unloads;
    // should one still be held, leave it rather than end the process.
    if (thread.joinable())
        thread.detach();
}

PGuiManagerPrivate::Data& PGuiManagerPrivate::data()
{
    static Data instance;
    return instance;
}

InternalFrame* PGuiManagerPrivate::enter(std::uint32_t threadId)
{
    Data& s = data();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.state = Starting;
    s.threadId = threadId;
    try {
        InternalFrame* frame = new InternalFrame;
        delete s.frame;
        s.frame = frame;
        s.state = Running;
    } catch (...) {
        // A frame that cannot be built ends the thread, not the process.
        s.state = Stopped;
        s.threadEnded = true;
        lock.unlock();
        s.condition.notify_all();
        return nullptr;
    }
    InternalFrame* frame = s.frame;
    lock.unlock();
    s.condition.notify_all();
    return frame;
}

void PGuiManagerPrivate::leave(InternalFrame* frame)
{
    if (frame) {
        try {
            frame->hide();
        } catch (...) {
        }
    }
    Data& s = data();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (frame) {
            frame->stopHideTimer();
            delete frame;
            if (s.frame == frame)
                s.frame = nullptr;
        }
        s.state = Stopped;
        s.threadEnded = true;
    }
    s.condition.notify_all();
}

bool PGuiManagerPrivate::threadJoinable()
{
    Data& s = data();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.thread.joinable();
}

bool PGuiManager::start()
{
    PGuiManagerPrivate::Data& s = PGuiManagerPrivate::data();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (runningLocked(s))
        return true;
    // A thread that ended by itself has left execGui and needs no lock to finish.
    if (s.thread.joinable())
        s.thread.join();
    s.threadEnded = false;
    try {
        s.thread = std::thread(&execGui);
    } catch (...) {
        return false;
    }
    // Until the thread runs or has already ended: an ended thread reports that
    // too, so the wait cannot miss it.
    s.condition.wait(lock, [&s] { return s.state == PGuiManagerPrivate::Running || s.threadEnded; });
    return runningLocked(s);
}

bool PGuiManager::isRunning()
{
    PGuiManagerPrivate::Data& s = PGuiManagerPrivate::data();
    std::lock_guard<std::mutex> lock(s.mutex);
    return runningLocked(s);
}

int PGuiManager::internalFrameId()
{
    return isRunning() ? 1 : 0;
}

void PGuiManager::fillCommand(PEvent& event, unsigned command, int frameId, const PVariant& data)
{
    if (command < CommandNone || command > CommandClear)
        return;
    // The names are made once: every receipt posts four commands.
    static const PString typeName("type");
    static const PString frameIdName("frameId");
    static const PString dataName("data");
    event.setValue(typeName, PVariant(static_cast<int>(command)));
    if (command >= CommandQuit)
        event.setValue(frameIdName, PVariant(frameId));
    if (command == CommandShowTimeout || command == CommandText)
        event.setValue(dataName, data);
}

bool PGuiManager::postCommand(unsigned command, int frameId, const PVariant& data)
{
    if (!isRunning())
        return false;
    std::unique_ptr<PGuiCommand> event(new PGuiCommand);
    fillCommand(*event, command, frameId, data);

    PGuiManagerPrivate::Data& s = PGuiManagerPrivate::data();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.frame) {
        s.frame->postEvent(event.release());
        PGuiManagerPlatform::wake(s.threadId);
    }
    return true;
}

bool PGuiManager::stop()
{
    PGuiManagerPrivate::Data& s = PGuiManagerPrivate::data();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!runningLocked(s)) {
            if (s.thread.joinable())
                s.thread.join(); // ended by itself
            return true;
        }
    }
    postCommand(CommandQuit, 0, PVariant(0));
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        thread.swap(s.thread);
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.state = PGuiManagerPrivate::Stopped;
    s.threadId = 0;
    return true;
}
