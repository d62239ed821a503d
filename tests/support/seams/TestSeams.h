// Switches that only the test builds of the libraries read. A source of the libraries that reads
// one does so under KASSIMO_TEST_SEAMS, and the build compiles such a file twice: without the
// switches for the deliverable, with them for the static libraries that the tests link. Nothing
// here reaches a shipped file.
#ifndef KASSIMO_TESTSEAMS_H
#define KASSIMO_TESTSEAMS_H

#include <atomic>

namespace testSeams {

// Every later attempt to take a file lock gets this error code instead of the system's answer,
// as on a file system that answers so; 0 gives the system's own answers again.
extern std::atomic<int> lockError;

// The X connections opened from now on get no exit handler, as with libX11 1.6 (false: as the
// library at hand allows).
extern std::atomic<bool> withoutExitHandler;

// Set by the end of the process (the library's static destructor runs it): from then on the
// library makes none of the Xlib calls that take libX11's global locks. A test that ends it in
// the middle of its own process (PX11DisplayPrivate::endXlibCalls) sets it back to false.
extern std::atomic<bool> xlibCallsEnded;

} // namespace testSeams

#endif // KASSIMO_TESTSEAMS_H
