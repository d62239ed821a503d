// The gate at the end of the process. When the process ends, libX11 frees its global locks in a
// destructor of its own, which the loader runs after the exit handlers, while the process's other
// threads still run: a thread that goes on calling into libX11 then (opening a display, making a
// window, its font or cursor, drawing, closing) crashes the process.
//
// So the threads call into libX11 only while they hold the gate. A window thread holds it from
// before its first call into libX11 until after its last (PX11Display::Calls), letting it go only
// while it sleeps between passes (PX11Display::Pause); other threads hold it over the calls that
// take the global locks (XlibGate). Holding it costs an atomic operation or two and a read; only
// the end of the process ever waits for it.
//
// The end of the process closes the gate, then waits for the threads that hold it to let it go.
// It runs from an exit handler registered when the first window thread starts (so before the
// loader's handler, which runs the libraries' destructors), and from one registered as the
// library is loaded (for a process that never started a window thread, and for an unload). A
// window thread that meets the closed gate, where it takes it back after a sleep or at a
// checkpoint between the steps of making its window, stops there for good, holding nothing: the
// process ends under it. Other callers skip their calls. The wait is libX11's own work and the server's answers between two
// such points, milliseconds; it is bounded (500 ms) for a loaded machine, and so that a server that
// stalls inside a call never holds the process's end. A child forked from the process has none of
// its threads: its end waits for none.
#include "PX11Display_p.h"
#include "PUtils.h"

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

#include <unistd.h> // pause

#include <atomic>
#include <chrono>
#include <thread>

namespace {

#ifdef KASSIMO_TEST_SEAMS
std::atomic<bool>& g_ending = testSeams::xlibCallsEnded;
#else
std::atomic<bool> g_ending(false);
#endif

// The threads that hold the gate, each counted once however deeply it holds it.
std::atomic<int> g_holders(0);
// The process whose threads these are: a child forked since has none of them.
std::atomic<long> g_process(currentProcessId());

// How deeply this thread holds the gate, and how many of those holds are a window thread's.
thread_local int t_holds = 0;
thread_local int t_windowHolds = 0;

void hold()
{
    if (t_holds++ == 0)
        g_holders.fetch_add(1);
}

void release()
{
    if (--t_holds == 0)
        g_holders.fetch_sub(1);
}

// Lets go of the gate however deeply this thread holds it; how deeply that was.
int releaseWholly()
{
    const int holds = t_holds;
    if (holds > 0) {
        t_holds = 0;
        g_holders.fetch_sub(1);
    }
    return holds;
}

// A window thread that met the closed gate: lets it go and waits for the end of the process.
[[noreturn]] void stopForGood()
{
    releaseWholly();
    for (;;)
        ::pause();
}

// Its destructor is an exit handler of the library's own, run as the process ends (and as the
// library is unloaded).
struct EndOfProcess
{
    ~EndOfProcess() { PX11DisplayPrivate::endXlibCalls(); }
};
const EndOfProcess g_endOfProcess;

} // namespace

namespace PX11DisplayPrivate {

XlibGate::XlibGate() : m_held(true)
{
    hold();
}

XlibGate::XlibGate(std::defer_lock_t) : m_held(false) {}

XlibGate::~XlibGate()
{
    if (m_held)
        release();
}

bool XlibGate::enter()
{
    if (!m_held) {
        hold();
        m_held = true;
    }
    return !g_ending;
}

XlibGate::operator bool() const
{
    return !g_ending;
}

void endXlibCalls()
{
    if (g_ending.exchange(true))
        return;
    if (g_process.load() != currentProcessId())
        return;
    // The thread that ends the process may hold the gate itself.
    const int own = t_holds > 0 ? 1 : 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (g_holders.load() > own && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace PX11DisplayPrivate

PX11Display::Calls::Calls()
{
    // Exit handlers run in the reverse order of their registration: one registered now runs
    // before those of the library's globals made before, and before the loader's, which runs the
    // libraries' destructors and was registered before the program started.
    static const EndOfProcess atFirstWindow;
    g_process = currentProcessId();
    hold();
    ++t_windowHolds;
    if (g_ending)
        stopForGood();
}

PX11Display::Calls::~Calls()
{
    --t_windowHolds;
    release();
}

void PX11Display::Calls::checkpoint()
{
    if (t_windowHolds > 0 && g_ending)
        stopForGood();
}

PX11Display::Pause::Pause() : m_holds(releaseWholly()) {}

PX11Display::Pause::~Pause()
{
    if (m_holds == 0)
        return;
    t_holds = m_holds;
    g_holders.fetch_add(1);
    Calls::checkpoint();
}
