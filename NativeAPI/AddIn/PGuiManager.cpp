#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"

#include <memory>

using PGuiManagerPrivate::Runner;
using PGuiManagerPrivate::Session;

PGuiCommand::PGuiCommand() : PEvent(Type) {}

// Session: the record of one GUI thread.

bool Session::enter(InternalFrame* frame, std::uint32_t threadId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopRequested)
            return false;
        m_threadId = threadId;
        m_frame = frame;
        m_state = Running;
    }
    m_condition.notify_all();
    return true;
}

void Session::leave(InternalFrame* frame)
{
    if (frame) {
        try {
            if (frame->hasWindow()) // a frame without one would make one to hide
                frame->hide();
        } catch (...) {
        }
        {
            // From here on no post reaches the frame.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_frame == frame)
                m_frame = nullptr;
        }
        frame->stopHideTimer();
        delete frame;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = Stopped;
        m_threadId = 0;
    }
    m_condition.notify_all();
}

bool Session::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Running;
}

bool Session::hasEnded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Stopped;
}

std::uint32_t Session::threadId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadId;
}

void Session::post(PEvent* event)
{
    std::unique_ptr<PEvent> owned(event);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_frame)
        return;
    m_frame->postEvent(owned.release());
    PGuiManagerPlatform::wake(m_threadId);
}

void Session::requestStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = true;
}

bool Session::waitUntilUp(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto up = [this] { return m_state != Starting; };
    if (limit.count() < 0)
        m_condition.wait(lock, up);
    else
        m_condition.wait_for(lock, limit, up);
    return m_state == Running;
}

bool Session::waitUntilEnded(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ended = [this] { return m_state == Stopped; };
    if (limit.count() < 0) {
        m_condition.wait(lock, ended);
        return true;
    }
    return m_condition.wait_for(lock, limit, ended);
}

// Runner: one GUI thread at a time.

Runner::Runner(Body body) : m_body(std::move(body)) {}

Runner::~Runner()
{
    // The last component object stops the thread before the library unloads, and a running
    // thread keeps the library loaded; should one still be held here (the process is ending),
    // leave it rather than end the process.
    joinGivenUp();
    for (auto& givenUp : m_givenUp)
        givenUp.first.detach();
    if (m_thread.joinable())
        m_thread.detach();
}

std::shared_ptr<Session> Runner::session() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

void Runner::joinEnded()
{
    // A thread that has ended has left its body and takes no lock to finish.
    m_thread.join();
    m_session.reset();
    PGuiManagerPlatform::releaseModule(m_module);
    m_module = nullptr;
}

void Runner::joinGivenUp()
{
    for (auto it = m_givenUp.begin(); it != m_givenUp.end();) {
        if (it->second->hasEnded()) {
            it->first.join();
            it = m_givenUp.erase(it);
        } else {
            ++it;
        }
    }
}

bool Runner::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    joinGivenUp();
    if (m_thread.joinable()) {
        if (!m_session->hasEnded())
            return m_session->isRunning(); // running, or still on its way up: no second wait
        joinEnded();
    }
    std::shared_ptr<Session> session = std::make_shared<Session>();
    void* module = PGuiManagerPlatform::holdModule();
    try {
        m_thread = std::thread(m_body, session);
    } catch (...) {
        PGuiManagerPlatform::releaseModule(module);
        return false;
    }
    m_session = session;
    m_module = module;
    return session->waitUntilUp(PGuiManagerPrivate::kWaitLimit);
}

bool Runner::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable() && m_session->isRunning();
}

bool Runner::post(PEvent* event)
{
    std::unique_ptr<PEvent> owned(event);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable() || !m_session->isRunning())
        return false;
    // A thread that is ending has no frame any more: the event is dropped.
    m_session->post(owned.release());
    return true;
}

void Runner::stop(PEvent* (*makeQuit)())
{
    std::lock_guard<std::mutex> lock(m_mutex);
    joinGivenUp();
    if (!m_thread.joinable())
        return;
    if (!m_session->hasEnded()) {
        m_session->requestStop();
        m_session->post(makeQuit());
        if (!m_session->waitUntilEnded(PGuiManagerPrivate::kWaitLimit)) {
            // Held inside the window system: left to end by itself when it is let go, with its
            // own record, in a library that stays loaded.
            m_givenUp.emplace_back(std::move(m_thread), std::move(m_session));
            PGuiManagerPlatform::pinModule();
            m_module = nullptr; // kept for good
            return;
        }
    }
    joinEnded();
}

bool Runner::waitUntilStopped(int milliseconds)
{
    const std::shared_ptr<Session> s = session();
    return !s || s->waitUntilEnded(std::chrono::milliseconds(milliseconds));
}

bool Runner::waitUntilRunning(int milliseconds)
{
    const std::shared_ptr<Session> s = session();
    return s && s->waitUntilUp(std::chrono::milliseconds(milliseconds));
}

bool Runner::threadJoinable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

std::size_t Runner::givenUp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_givenUp.size();
}

std::uint32_t Runner::threadId() const
{
    const std::shared_ptr<Session> s = session();
    return s ? s->threadId() : 0;
}

Runner& PGuiManagerPrivate::runner()
{
    static Runner instance(&execGui);
    return instance;
}

bool PGuiManagerPrivate::threadJoinable()
{
    return runner().threadJoinable();
}

// The process-wide manager.

bool PGuiManager::start()
{
    return PGuiManagerPrivate::runner().start();
}

bool PGuiManager::isRunning()
{
    return PGuiManagerPrivate::runner().isRunning();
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

bool PGuiManager::postCommand(unsigned number, int frameId, const PVariant& data)
{
    if (!isRunning())
        return false;
    // Also true when the thread ended meanwhile and the command was dropped.
    PGuiManagerPrivate::runner().post(PGuiManagerPrivate::newCommand<PGuiCommand>(number, frameId, data));
    return true;
}

bool PGuiManager::stop()
{
    PGuiManagerPrivate::runner().stop(&PGuiManagerPrivate::newQuitCommand<PGuiCommand>);
    return true;
}
