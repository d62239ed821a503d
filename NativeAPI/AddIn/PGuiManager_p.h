#ifndef PGUIMANAGER_P_H
#define PGUIMANAGER_P_H

// Shared between the GUI managers (PGuiManager, PLocalGuiManager) and their
// platform loops (PGuiManager_win.cpp, PGuiManager_lin.cpp).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "PGuiManager.h"

class InternalFrame;

namespace PGuiManagerPrivate {

enum State { Stopped = 0, Starting = 1, Running = 2 };

// The longest a caller waits for a GUI thread to start or to end. Past it the
// caller goes on as if the window were off: a thread held inside the window
// system (a stopped or silent X server) never holds the platform's thread.
const std::chrono::milliseconds kWaitLimit(1000);

// One started GUI thread, shared by the thread and its manager. The manager
// gives up a thread that does not end in time and drops its share; the thread,
// once the window system lets it go, finds only this record and ends.
class Session
{
public:
    // The thread's side.
    // Publishes the frame and reports the thread running; false (the frame is
    // still the caller's) when the manager stopped or gave up the thread first.
    bool enter(InternalFrame* frame, std::uint32_t threadId);
    // Hides the frame, takes it back from the manager, deletes it (null: none)
    // and reports the thread ended. No lock is held while the window goes.
    void leave(InternalFrame* frame);

    // The manager's side.
    bool isRunning() const;
    bool hasEnded() const;
    std::uint32_t threadId() const;
    // Into the frame's queue (ownership passes), waking the thread; deleted when
    // there is no frame (not yet, or no more).
    void post(PEvent* event);
    // A thread that has not entered yet ends at enter().
    void requestStop();
    // Until the thread runs or has ended, at most the limit (negative: without
    // limit); whether it runs.
    bool waitUntilUp(std::chrono::milliseconds limit);
    // Until the thread has ended, at most the limit (negative: without limit);
    // whether it has.
    bool waitUntilEnded(std::chrono::milliseconds limit);

private:
    mutable std::mutex m_mutex; // guards every field below
    std::condition_variable m_condition; // the thread has started or ended
    int m_state = Starting; // Stopped once the thread has left its body
    bool m_stopRequested = false;
    std::uint32_t m_threadId = 0; // system identifier, for the Windows wake-up
    InternalFrame* m_frame = nullptr; // owned by the thread
};

// Starts, stops and reaches one GUI thread at a time: the process-wide manager
// has one, each PLocalGuiManager another. Every wait for the thread is bounded
// by kWaitLimit.
class Runner
{
public:
    typedef std::function<void(const std::shared_ptr<Session>&)> Body;

    explicit Runner(Body body);
    // Leaves a thread still held rather than end the process.
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Starts a thread unless one runs and waits for it (bounded); whether it
    // runs. A thread still on its way up from an earlier start answers false at
    // once.
    bool start();
    bool isRunning() const;
    // False (the event deleted) when no thread runs.
    bool post(PEvent* event);
    // Posts the quit command (made by makeQuit) and waits for the thread's end
    // (bounded). A thread that does not end in time is given up: the library is
    // pinned in memory under it, and a later start or stop joins it once it has
    // ended by itself.
    void stop(PEvent* (*makeQuit)());
    // Until the thread has stopped (running), at most the given milliseconds
    // (-1: without limit); false when the time ran out first.
    bool waitUntilStopped(int milliseconds);
    bool waitUntilRunning(int milliseconds);

    bool threadJoinable() const;
    std::uint32_t threadId() const;
    // Threads given up and not joined yet.
    std::size_t givenUp() const;

private:
    std::shared_ptr<Session> session() const;
    // Joins a thread that has ended; under m_mutex.
    void joinEnded();
    // Joins the given-up threads that have ended since; under m_mutex.
    void joinGivenUp();

    mutable std::mutex m_mutex; // guards the fields below
    std::thread m_thread;
    std::shared_ptr<Session> m_session; // of the thread in m_thread
    void* m_module = nullptr; // the library, held while a thread of it may run
    std::vector<std::pair<std::thread, std::shared_ptr<Session>>> m_givenUp;
    Body m_body;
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

// The library that holds this code, kept loaded while a GUI thread of it may run
// (null where it cannot be told); releaseModule() gives it back.
void* holdModule();
void releaseModule(void* module);
// Keeps the library mapped for the rest of the process: a thread left running
// in it must never find its code gone.
void pinModule();

#ifndef _WIN32
// The X11 body of a GUI thread: its own connection, the frame that makeFrame
// builds, passes until a quit, a close request, a lost connection or an error
// (the error record kept with the given source file and line), then the frame
// goes. Returns 0.
int runX11Thread(const std::shared_ptr<PGuiManagerPrivate::Session>& session, InternalFrame* (*makeFrame)(),
                 const char* sourceFile, int line);
#endif

} // namespace PGuiManagerPlatform

// The body of the process-wide GUI thread (one per platform).
int execGui(const std::shared_ptr<PGuiManagerPrivate::Session>& session);

#endif // PGUIMANAGER_P_H
