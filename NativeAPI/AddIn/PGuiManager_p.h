#ifndef PGUIMANAGER_P_H
#define PGUIMANAGER_P_H

// Shared between the GUI managers (PGuiManager, PLocalGuiManager) and their
// platform loops (PGuiManager_win.cpp, PGuiManager_lin.cpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "InternalFrame.h"
#include "PEvent.h"
#include "PGuiManager.h"

namespace PGuiManagerPrivate {

enum State { Stopped = 0, Starting = 1, Running = 2 };

// The longest a caller waits for a GUI thread to start or to end. A thread that
// is slower to start goes on starting while the caller goes on (its commands
// wait for it); one that does not end in time is given up. Either way a thread
// held inside the window system (a stopped or silent X server) never holds the
// platform's thread.
const std::chrono::milliseconds kWaitLimit(1000);

// One started GUI thread, shared by the thread and its manager, and the commands
// on their way to its frame. The manager gives up a thread that does not end in
// time and may take it back while it has not yet taken the quit command; the
// thread, once the window system lets it go, finds its record and goes on or ends.
//
// The commands wait here until the frame takes them, one kind of each at most: a
// later show or hide, show timeout, text or clear, or ignored command supersedes
// the one still waiting (only the show timeout that a waiting show reads is kept
// beside a newer one), and nothing is taken after a quit. A thread held for any
// time thus holds a handful of commands, and the window shows what the latest
// ones ask for once it is let go.
class Session
{
public:
    // The event type of the commands of its protocol.
    explicit Session(int commandType);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The thread's side.
    // Reports the thread running; false when the manager stopped or gave up the
    // thread first (it ends then).
    bool enter(std::uint32_t threadId);
    // Hides the frame (null: none), deletes it and reports the thread ended. No
    // lock is held while the window goes.
    void leave(InternalFrame* frame);
    // Moves the commands that wait, in order, to the end of the list.
    void takeCommands(std::vector<std::unique_ptr<PEvent>>& into);

    // The manager's side.
    // Takes commands: on its way up or running, neither asked to stop nor ending.
    bool accepts() const;
    bool isRunning() const;
    bool hasEnded() const;
    std::uint32_t threadId() const;
    // Into the commands that wait (ownership passes), waking the thread; dropped
    // when the thread takes no more.
    void post(PEvent* event);
    // Asks the thread to end: the quit command (ownership passes) waits for it,
    // and a thread that has not entered yet ends at enter().
    void requestStop(PEvent* quit);
    // Takes back a stop whose quit command the thread has not taken yet; whether
    // the thread takes commands afterwards.
    bool resume();
    // The commands that wait.
    std::size_t queued() const;
    // Until the thread runs or has ended, at most the limit (negative: without
    // limit); whether it runs.
    bool waitUntilUp(std::chrono::milliseconds limit);
    // Until the thread has ended, at most the limit (negative: without limit);
    // whether it has.
    bool waitUntilEnded(std::chrono::milliseconds limit);

private:
    // The quit command among those that wait, else the end; under m_mutex.
    std::vector<std::unique_ptr<PEvent>>::iterator waitingQuit();
    // Drops the commands that a later one supersedes; under m_mutex.
    void coalesce(std::vector<std::unique_ptr<PEvent>>& dropped);

    const int m_commandType;
    mutable std::mutex m_mutex; // guards every field below
    std::condition_variable m_condition; // the thread has started or ended
    int m_state = Starting; // Stopped once the thread has left its body
    bool m_stopRequested = false;
    bool m_ending = false; // the thread has taken a quit or is leaving
    std::uint32_t m_threadId = 0; // system identifier, for the Windows wake-up
    std::vector<std::unique_ptr<PEvent>> m_commands; // waiting for the frame, oldest first
};

// A frame that takes its commands from the session of its thread: every event
// posted to it (the hide timer's too) waits in the session, and each pass moves
// those that wait into the frame's own queue before it processes them.
template <class Frame>
class SessionFrame : public Frame
{
public:
    explicit SessionFrame(Session& session) : m_session(session) {}

    void postEvent(PEvent* event) override { m_session.post(event); }
    void processPendingEvents() override
    {
        std::vector<std::unique_ptr<PEvent>> commands;
        m_session.takeCommands(commands);
        for (std::unique_ptr<PEvent>& command : commands)
            Frame::postEvent(command.release());
        Frame::processPendingEvents();
    }

private:
    Session& m_session;
};

// Starts, stops and reaches one GUI thread at a time: the process-wide manager
// has one, each PLocalGuiManager another. Every wait for the thread is bounded
// by kWaitLimit, and a manager never has more than one thread: a thread given up
// is taken back or waited for before another starts.
class Runner
{
public:
    typedef std::function<void(const std::shared_ptr<Session>&)> Body;

    // The thread's body, the event type of its commands and the maker of its quit command.
    Runner(Body body, int commandType, PEvent* (*makeQuit)());
    // Leaves a thread still held rather than end the process.
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Unless a thread takes commands: takes back one given up that has not taken its
    // quit, or else starts one (after the end of one on its way out) and waits for it
    // (bounded). Whether a thread takes commands afterwards: true for one still on
    // its way up, whose commands wait for it; false when none could start (no window
    // system) or one on its way out is still held.
    bool start();
    bool isRunning() const;
    // False (the event deleted) when no thread takes commands.
    bool post(PEvent* event);
    // Posts the quit command and waits for the thread's end (bounded). A thread
    // that does not end in time is given up: the library is pinned in memory under
    // it, a later start takes it back or waits for it, and a later start or stop
    // joins it once it has ended by itself.
    void stop();
    // Until the thread has stopped (running), at most the given milliseconds
    // (-1: without limit); false when the time ran out first.
    bool waitUntilStopped(int milliseconds);
    bool waitUntilRunning(int milliseconds);

    bool threadJoinable() const;
    std::uint32_t threadId() const;
    // A thread was given up and has not been joined or taken back.
    bool givenUp() const;
    // The commands waiting for the thread.
    std::size_t queued() const;

private:
    std::shared_ptr<Session> session() const;
    bool isRunningLocked() const;
    // No thread to wait for: none, or one that has ended (joined here). Under m_mutex.
    bool noThreadLeftLocked();
    // Joins a thread that has ended; under m_mutex.
    void joinEnded();
    // Leaves a held thread to end by itself; under m_mutex.
    void giveUp();

    std::mutex m_control; // one start or stop at a time; taken before m_mutex
    mutable std::mutex m_mutex; // guards the fields below, never held while waiting
    std::thread m_thread;
    std::shared_ptr<Session> m_session; // of the thread in m_thread
    bool m_givenUp = false; // the thread in m_thread was given up
    void* m_module = nullptr; // the library, held while a thread of it may run
    bool m_pinned = false; // the library stays loaded for good
    std::atomic<long> m_process{0}; // the process that started the last thread
    Body m_body;
    const int m_commandType;
    PEvent* (*const m_makeQuit)();
};

// The process-wide manager's runner.
Runner& runner();

// A new command of the event class with the named values of the number.
template <class Command>
Command* newCommand(unsigned number, int frameId, const PVariant& data)
{
    std::unique_ptr<Command> event(new Command);
    PGuiManager::fillCommand(*event, number, frameId, data);
    return event.release();
}

template <class Command>
PEvent* newQuitCommand()
{
    return newCommand<Command>(PGuiManager::CommandQuit, 0, PVariant(0));
}

// The thread object is joinable (for tests: no ended thread is left behind).
bool threadJoinable();

} // namespace PGuiManagerPrivate

// Platform parts of the command protocol.
namespace PGuiManagerPlatform {

// The calling thread's identifier for wake(); 0 where no wake-up is needed.
std::uint32_t currentThreadId();
// Makes the GUI thread's blocked wait return.
void wake(std::uint32_t threadId);
// Command 2 on the GUI thread: ends its loop.
void quitLoop();

#ifndef _WIN32
// The X11 body of a GUI thread: its own connection, the frame that makeFrame
// builds for the session, passes until a quit, a close request, a lost
// connection or an error (the error record kept with the given source file and
// line), then the frame goes. Returns 0.
int runX11Thread(const std::shared_ptr<PGuiManagerPrivate::Session>& session,
                 InternalFrame* (*makeFrame)(PGuiManagerPrivate::Session&), const char* sourceFile, int line);
#endif

} // namespace PGuiManagerPlatform

// The body of the process-wide GUI thread (one per platform).
int execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session);

#endif // PGUIMANAGER_P_H
