#ifndef PGUIMANAGER_P_H
#define PGUIMANAGER_P_H

// Shared between the GUI manager and its platform loops (PGuiManager_win.cpp,
// PGuiManager_lin.cpp).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class InternalFrame;

namespace PGuiManagerPrivate {

enum State { Stopped = 0, Starting = 1, Running = 2 };

struct Data
{
    std::mutex mutex; // guards every field below
    std::condition_variable condition; // the thread has started or ended
    int state = Stopped;
    std::thread thread;
    std::uint32_t threadId = 0; // system identifier, for the Windows wake-up
    InternalFrame* frame = nullptr; // owned by the GUI thread
    bool threadEnded = false; // the last thread started has left execGui

    ~Data();
};

Data& data();

// First step of execGui: builds the frame and reports the thread running.
// Null when the frame could not be built; the thread is then reported ended.
InternalFrame* enter(std::uint32_t threadId);
// Last step of execGui: hides and deletes the frame (null: none was built) and
// reports the thread ended.
void leave(InternalFrame* frame);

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

} // namespace PGuiManagerPlatform

#endif // PGUIMANAGER_P_H
