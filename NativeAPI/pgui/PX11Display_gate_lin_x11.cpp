// The gate at the end of the process. When the process ends, libX11 frees its global locks (a
// destructor of its own, run after this library's): from then on an Xlib call that takes one
// (setting a handler, closing a connection with extensions) would crash. The window threads
// still running then (a platform that calls exit() with the window up, or threads given up)
// leave their connections and the handler as they are. Such calls are made while holding this
// gate shared (XlibGate); the end of the process takes it whole, waiting a little for calls
// under way.
#include "PX11Display_p.h"
#include "PLasting.h"

#include <atomic>
#include <chrono>

namespace {

std::shared_timed_mutex& xlibGate()
{
    static PLasting<std::shared_timed_mutex> instance;
    return *instance;
}

std::atomic<bool> g_ending(false);

struct EndOfProcess
{
    ~EndOfProcess()
    {
        std::shared_timed_mutex& gate = xlibGate();
        const bool whole = gate.try_lock_for(std::chrono::milliseconds(200));
        g_ending = true;
        if (whole)
            gate.unlock();
    }
} g_endOfProcess;

} // namespace

namespace PX11DisplayPrivate {

XlibGate::XlibGate() : m_lock(xlibGate()) {}

XlibGate::operator bool() const
{
    return !g_ending;
}

} // namespace PX11DisplayPrivate
