#ifndef TESTWAIT_H
#define TESTWAIT_H

// Waiting in a test for what another thread, process or the X server brings about. Every
// system the tests run on: Linux, and Windows under Wine.

#include <chrono>
#include <thread>

namespace testwait {

// Looks until a look holds, or the limit has passed; the answer is the look that ended the
// wait, never a look taken again after it held (what held may be gone a moment later). The
// last look is taken once the limit has passed. The limit is the test's own: ample, since a
// loaded machine may be slow to get there.
template <class Look>
bool waitFor(Look look, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= end;
        if (look())
            return true;
        if (last)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testwait

#endif // TESTWAIT_H
