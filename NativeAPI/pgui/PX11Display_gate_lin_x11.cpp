// The gate at the end of the process. When the process ends, libX11 frees its global locks (a
// destructor of its own, run after this library's): from then on an Xlib call that takes one
// (setting a handler, the extensions' hooks of a connection that closes) would crash. The window
// threads still running then (a platform that calls exit() with the window up, or threads given
// up) leave their connections and the handler as they are. Such calls are made while holding this
// gate shared (XlibGate); the end of the process takes it whole, waiting a little for calls
// under way, then lets no later one through.
//
// What the gate holds makes no round trip: a call that waits for the server before it takes the
// global locks (closing a connection) takes the gate once that wait is over, since a stopped
// server holds the wait without limit, and a call still under way when the end stops waiting
// would take the locks after libX11 freed them. So the wait is at most 200 ms: what the gate
// holds is libX11's own bookkeeping, over in microseconds, and the bound is for a thread that a
// loaded machine keeps waiting, or one that waits for the global lock while an XOpenDisplay
// elsewhere in the process holds it over its handshake (without limit on a stopped server).
#include "PX11Display_p.h"
#include "PLasting.h"

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

#include <atomic>
#include <chrono>

namespace {

std::shared_timed_mutex& xlibGate()
{
    static PLasting<std::shared_timed_mutex> instance;
    return *instance;
}

#ifdef KASSIMO_TEST_SEAMS
std::atomic<bool>& g_ending = testSeams::xlibCallsEnded;
#else
std::atomic<bool> g_ending(false);
#endif

struct EndOfProcess
{
    ~EndOfProcess() { PX11DisplayPrivate::endXlibCalls(); }
} g_endOfProcess;

} // namespace

namespace PX11DisplayPrivate {

XlibGate::XlibGate() : m_lock(xlibGate()) {}

XlibGate::XlibGate(std::defer_lock_t) : m_lock(xlibGate(), std::defer_lock) {}

bool XlibGate::enter()
{
    if (!m_lock.owns_lock())
        m_lock.lock();
    return !g_ending;
}

XlibGate::operator bool() const
{
    return !g_ending;
}

void endXlibCalls()
{
    std::shared_timed_mutex& gate = xlibGate();
    const bool whole = gate.try_lock_for(std::chrono::milliseconds(200));
    g_ending = true;
    if (whole)
        gate.unlock();
}

} // namespace PX11DisplayPrivate
