#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "InternalFrame.h"
#include "PLibraryUse.h"
#include "PModule.h"
#include "PUtils.h"

#include <memory>
#include <utility>
#include <vector>

using PGuiManagerPrivate::Runner;
using PGuiManagerPrivate::Session;

PGuiCommand::PGuiCommand() : PEvent(Type) {}

// Session: the record of one GUI thread.

namespace {

// What a command does to the window, for the rule that a later one supersedes an earlier one.
enum Kind { KindQuit, KindVisibility, KindTimeout, KindContent, KindOther };

Kind kindOf(const PEvent& event, int commandType, bool* isShow = nullptr)
{
    if (event.type() != commandType)
        return KindOther;
    // No static name: a window thread may still run here while exit() destroys the statics.
    const int number = event.value(PString("type"), PVariant()).toInt();
    if (isShow)
        *isShow = number == PGuiManager::CommandShow;
    switch (number) {
    case PGuiManager::CommandQuit:
        return KindQuit;
    case PGuiManager::CommandShow:
    case PGuiManager::CommandHide:
        return KindVisibility;
    case PGuiManager::CommandShowTimeout:
        return KindTimeout;
    case PGuiManager::CommandText:
    case PGuiManager::CommandClear:
        return KindContent;
    default:
        return KindOther;
    }
}

} // namespace

Session::Session(int commandType) : m_commandType(commandType) {}

Session::~Session() = default;

bool Session::enter(std::uint32_t threadId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopRequested)
            return false;
        m_threadId = threadId;
        m_state = Running;
        // Commands that came while the thread was on its way up are taken at its first pass.
        if (!m_commands.empty())
            PGuiManagerPlatform::wake(m_threadId);
    }
    m_condition.notify_all();
    return true;
}

void Session::leave(InternalFrame* frame)
{
    {
        // From here on no command is taken.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    if (frame) {
        try {
            if (frame->hasWindow()) // a frame without one would make one to hide
                frame->hide();
        } catch (...) {
        }
        frame->stopHideTimer();
        delete frame;
    }
    std::vector<std::unique_ptr<PEvent>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = Stopped;
        m_threadId = 0;
        left.swap(m_commands);
    }
    m_condition.notify_all();
}

void Session::takeCommands(std::vector<std::unique_ptr<PEvent>>& into)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::unique_ptr<PEvent>& command : m_commands) {
        if (kindOf(*command, m_commandType) == KindQuit)
            m_ending = true; // no taking it back
        into.push_back(std::move(command));
    }
    m_commands.clear();
}

bool Session::accepts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state != Stopped && !m_stopRequested && !m_ending;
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

std::vector<std::unique_ptr<PEvent>>::iterator Session::waitingQuit()
{
    for (auto it = m_commands.begin(); it != m_commands.end(); ++it)
        if (kindOf(**it, m_commandType) == KindQuit)
            return it;
    return m_commands.end();
}

void Session::coalesce(std::vector<std::unique_ptr<PEvent>>& dropped)
{
    // From the newest back: the newest of each kind stays, and so does the show timeout that
    // the newest show reads (the newest one posted before it).
    bool seen[KindOther + 1] = {};
    bool showReadsTimeout = false;
    std::vector<bool> keep(m_commands.size(), false);
    for (std::size_t i = m_commands.size(); i-- > 0;) {
        bool isShow = false;
        const Kind kind = kindOf(*m_commands[i], m_commandType, &isShow);
        if (kind == KindTimeout && showReadsTimeout) {
            keep[i] = true;
            showReadsTimeout = false;
        } else {
            keep[i] = !seen[kind];
            if (keep[i] && kind == KindVisibility && isShow)
                showReadsTimeout = true;
            if (keep[i] && kind == KindTimeout)
                showReadsTimeout = false;
        }
        seen[kind] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_commands.size(); ++i) {
        if (keep[i])
            m_commands[kept++] = std::move(m_commands[i]);
        else
            dropped.push_back(std::move(m_commands[i]));
    }
    m_commands.resize(kept);
}

void Session::post(PEvent* event)
{
    std::unique_ptr<PEvent> owned(event);
    std::vector<std::unique_ptr<PEvent>> dropped; // deleted once the lock is let go
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing after a quit is ever processed.
    if (!owned || m_state == Stopped || m_stopRequested || m_ending || waitingQuit() != m_commands.end())
        return;
    const bool wasEmpty = m_commands.empty();
    m_commands.push_back(std::move(owned));
    coalesce(dropped);
    if (wasEmpty)
        PGuiManagerPlatform::wake(m_threadId);
}

void Session::requestStop(PEvent* quit)
{
    std::unique_ptr<PEvent> owned(quit);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = true;
    if (!owned || m_state == Stopped || m_ending || waitingQuit() != m_commands.end())
        return;
    const bool wasEmpty = m_commands.empty();
    m_commands.push_back(std::move(owned));
    if (wasEmpty)
        PGuiManagerPlatform::wake(m_threadId);
}

bool Session::resume()
{
    std::vector<std::unique_ptr<PEvent>> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == Stopped || m_ending)
        return false;
    if (m_stopRequested) {
        m_stopRequested = false;
        const auto quit = waitingQuit();
        if (quit != m_commands.end()) {
            dropped.push_back(std::move(*quit));
            m_commands.erase(quit);
        }
    }
    return true;
}

std::size_t Session::queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands.size();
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

Runner::Runner(Body body, int commandType, PEvent* (*makeQuit)())
    : m_body(std::move(body)), m_commandType(commandType), m_makeQuit(makeQuit)
{
}

Runner::~Runner()
{
    // A process forked from the one that started the thread has none of it: its end leaves the
    // copy of the thread's record as it is (its locks may be copies of locks held).
    if (m_process != 0 && m_process != currentProcessId()) {
        if (m_thread.joinable())
            m_thread.detach();
        return;
    }
    // The last component object stops the thread before the library unloads, and a thread
    // not given up keeps the library loaded; should one still run here (the process is
    // ending), ask it to end and leave it rather than end the process. No quit command is
    // made: exit() may already have destroyed the static objects a command is made of.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (noThreadLeftLocked())
        return;
    m_session->requestStop(nullptr);
    giveUp();
    m_thread.detach();
}

bool Runner::noThreadLeftLocked()
{
    if (!m_thread.joinable())
        return true;
    if (!m_session->hasEnded())
        return false;
    joinEnded();
    return true;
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
    m_givenUp = false;
    PModule::release(m_module);
    m_module = nullptr;
}

void Runner::giveUp()
{
    // Held inside the window system: left to end by itself when it is let go, with its own
    // record, in a library that stays loaded.
    m_givenUp = true;
    if (!m_pinned) {
        PModule::pin();
        m_pinned = true;
    }
}

bool Runner::start()
{
    std::lock_guard<std::mutex> control(m_control);
    std::shared_ptr<Session> leaving;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable()) {
            if (m_session->hasEnded()) {
                joinEnded();
            } else if (m_session->resume()) {
                // Running, on its way up, or given up before it took its quit: it goes on.
                m_givenUp = false;
                return true;
            } else if (m_givenUp) {
                return false; // on its way out and held: waited for already
            } else {
                leaving = m_session;
            }
        }
    }
    if (leaving) {
        // On its way out: its end comes first, so that never two threads are held.
        const bool ended = leaving->waitUntilEnded(PGuiManagerPrivate::kWaitLimit);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ended) {
            giveUp();
            return false;
        }
        joinEnded();
    }
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        void* module = PModule::hold();
        try {
            session = std::make_shared<Session>(m_commandType);
            // The thread is a use of the library until its body returns; one that would start
            // as the process ends waits for that end, touching nothing.
            m_thread = std::thread(
                [](const Body& body, const std::shared_ptr<Session>& own) {
                    const PLibraryUse::Hold use;
                    if (!use.granted())
                        PLibraryUse::waitForTheEnd();
                    body(own);
                },
                m_body, session);
        } catch (...) {
            PModule::release(module);
            return false;
        }
        m_session = session;
        m_module = module;
        m_process = currentProcessId();
    }
    // A thread slower than that goes on starting: its commands wait for it.
    session->waitUntilUp(PGuiManagerPrivate::kWaitLimit);
    return isRunning();
}

bool Runner::isRunningLocked() const
{
    return m_thread.joinable() && m_session->accepts();
}

bool Runner::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return isRunningLocked();
}

bool Runner::post(PEvent* event)
{
    std::unique_ptr<PEvent> owned(event);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isRunningLocked())
        return false;
    // A thread that is ending takes no more: the event is dropped.
    m_session->post(owned.release());
    return true;
}

void Runner::stop()
{
    std::lock_guard<std::mutex> control(m_control);
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (noThreadLeftLocked())
            return;
        if (m_givenUp)
            return; // still held: waited for already
        try {
            m_session->requestStop(m_makeQuit());
        } catch (...) {
            m_session->requestStop(nullptr);
        }
        session = m_session;
    }
    const bool ended = session->waitUntilEnded(PGuiManagerPrivate::kWaitLimit);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ended)
        joinEnded();
    else
        giveUp();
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

bool Runner::givenUp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_givenUp;
}

std::size_t Runner::queued() const
{
    const std::shared_ptr<Session> s = session();
    return s ? s->queued() : 0;
}

std::uint32_t Runner::threadId() const
{
    const std::shared_ptr<Session> s = session();
    return s ? s->threadId() : 0;
}

Runner& PGuiManagerPrivate::runner()
{
    static PLibraryGlobal<Runner> instance(&execGui, PGuiCommand::Type,
                                           &PGuiManagerPrivate::newQuitCommand<PGuiCommand>);
    return *instance;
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
    // The names are made per command, not kept in statics: the window's hide timer may still
    // post while exit() runs the static destructors.
    event.setValue(PString("type"), PVariant(static_cast<int>(command)));
    if (command >= CommandQuit)
        event.setValue(PString("frameId"), PVariant(frameId));
    if (command == CommandShowTimeout || command == CommandText)
        event.setValue(PString("data"), data);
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
    PGuiManagerPrivate::runner().stop();
    return true;
}
