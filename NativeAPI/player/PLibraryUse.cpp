/*
 * Counts uses of the library in an atomic counter and refuses new ones once the end begins; Hold
 * wraps acquire and release around a scope.
 */
#include "PLibraryUse.h"

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Both lie in the library's own storage, made at load and never destroyed.
std::atomic<int> g_uses(0);
#ifdef KASSIMO_TEST_SEAMS
std::atomic<bool>& g_ending = testSeams::libraryGlobalsGoing;
#else
std::atomic<bool> g_ending(false);
#endif

} // namespace

bool PLibraryUse::acquire()
{
    // The count goes up before the flag is checked, and inUseAtItsEnd stores the flag before it
    // loads the count. So either this use sees the end, or the end sees this use.
    g_uses.fetch_add(1);
    if (!g_ending.load())
        return true;
    g_uses.fetch_sub(1);
    return false;
}

void PLibraryUse::release()
{
    g_uses.fetch_sub(1);
}

bool PLibraryUse::inUseAtItsEnd()
{
    g_ending.store(true);
    return g_uses.load() > 0;
}

PLibraryUse::Hold::Hold() : m_granted(acquire()) {}

PLibraryUse::Hold::~Hold()
{
    if (m_granted)
        release();
}

void PLibraryUse::waitForTheEnd()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
