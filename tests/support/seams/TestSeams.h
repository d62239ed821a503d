// Switches that only the test builds of the libraries read. A source of the libraries that reads
// one does so under KASSIMO_TEST_SEAMS, and the build compiles such a file twice: without the
// switches for the deliverable, with them for the static libraries that the tests link. Nothing
// here reaches a shipped file.
#ifndef KASSIMO_TESTSEAMS_H
#define KASSIMO_TESTSEAMS_H

#include <atomic>
#include <functional>
#include <string>

namespace testSeams {

// Every later attempt to take a file lock (PFileLock) gets this error code instead of the system's
// answer, as on a file system that answers so; 0 gives the system's own answers again.
extern std::atomic<int> lockError;
// The same for every later lock of one byte of an open file (the lock appenders hold on Windows).
extern std::atomic<int> byteLockError;

// What the next append of a whole file (appendWholeFile) meets; the switch then goes back to none.
// Its write fails with nothing written; or writes half of the text and then fails (a disk that
// fills); or goes whole, and closing the file then fails.
enum class AppendFault { NoFault, WriteFails, WriteCutShort, CloseFails };
extern std::atomic<AppendFault> appendFault;
// Another writer, for the append that meets the fault: called with the file's path (UTF-8), it
// appends there as another process would. It runs just after the file was opened (before this
// append wrote anything), or where the fault strikes (after what this append wrote). Empty: none.
enum class AppendHookAt { Opened, Fault };
extern std::atomic<AppendHookAt> appendHookAt;
extern std::function<void(const std::string& path)> appendHook;

// The next this many durable replacements of a file (replaceFileDurably) fail where the new file
// is flushed to disk, as on a disk that answers so; then the system answers again.
extern std::atomic<int> failingFlushes;
// Whether this flush is one of those (counting it), or the system's own.
bool takeFailingFlush();

// The X connections opened from now on get no exit handler, as with libX11 1.6 (false: as the
// library at hand allows).
extern std::atomic<bool> withoutExitHandler;

// Set by the end of the process (PX11DisplayPrivate::endXlibCalls): from then on the library makes
// no call into libX11. A test that ends it in the middle of its own process sets it back to false.
extern std::atomic<bool> xlibCallsEnded;

// Set once the library's globals begin to go (PLibraryUse): from then on no new use of the library
// is granted. A test that lets a global go in the middle of its own process sets it back to false.
extern std::atomic<bool> libraryGlobalsGoing;

} // namespace testSeams

#endif // KASSIMO_TESTSEAMS_H
