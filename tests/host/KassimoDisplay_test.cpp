// The library with its receipt window on, in a platform's process whose X server fails under
// it: killed, stopped, silent, or another client destroying the window. Each test has an X
// server (or a socket posing as one) of its own. Linux only.
#ifndef _WIN32

// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DeviceFolder.h"
#include "ProcessProbes.h"
#include "TestWait.h"
#include "X11TestSupport.h"
#include "XServers.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;
using testwait::waitFor;

namespace {

const char kTitle[] = "Kassimo 5.0.1.2";

int guiThreads()
{
    return probes::threadCount(probes::kWindowThread);
}

// A call that must answer within two seconds, whatever the X server does (the time a loaded
// machine kept the caller from running not counted).
HostCall promptly(KassimoDriver& driver, const std::u16string& method, const std::vector<HostValue>& params)
{
    const probes::HeldTime held;
    HostCall call = driver.call(method, params);
    EXPECT_LT(held.elapsed(), 2s) << host::toUtf8(method);
    return call;
}

bool receipt(KassimoDriver& driver, const std::u16string& id)
{
    const HostCall call = promptly(driver, u"ProcessCheck",
                                   {HostValue::wstr(id), HostValue::boolean(false),
                                    textValue(kassimo_day::cashReceipt()), HostValue::empty()});
    return call.result.asBool();
}

// Whether the receipt window of this process is shown on the current server within the limit.
bool windowShown(milliseconds limit = 3s)
{
    x11test::Connection x;
    return x.waitShown(kTitle, limit) != 0;
}

// Receipts until the window shows (the first ones may come while the window's thread is still
// on its way up, and go as with the window off); whether it did within the limit.
bool receiptsUntilShown(KassimoDriver& driver, const std::u16string& id, milliseconds limit = 5s)
{
    const auto end = steady_clock::now() + limit;
    bool shown = false;
    while (!shown && steady_clock::now() < end) {
        EXPECT_TRUE(receipt(driver, id));
        shown = windowShown(200ms);
    }
    return shown;
}

// A device of its own with the receipt window always on.
struct WindowedDevice
{
    explicit WindowedDevice(const std::string& library = KASSIMO_COMPONENT_LIBRARY)
        : folder(device_folder::fresh("display")), driver(library)
    {
    }
    ~WindowedDevice() { device_folder::remove(folder); }

    // "Open" answers within two seconds, with an identifier.
    ::testing::AssertionResult opened()
    {
        if (!driver.ready())
            return ::testing::AssertionFailure() << driver.failure();
        const probes::HeldTime held;
        id = device_folder::open(driver, folder, 1);
        if (held.elapsed() >= 2s)
            return ::testing::AssertionFailure() << "Open held its caller " << held.elapsed().count() << " ms";
        if (id.empty())
            return ::testing::AssertionFailure() << driver.lastError().second;
        return ::testing::AssertionSuccess();
    }

    // "Close" and DestroyObject, each answering within two seconds.
    void closeAndDestroy()
    {
        EXPECT_TRUE(promptly(driver, u"Close", {HostValue::wstr(id)}).result.asBool());
        const probes::HeldTime held;
        EXPECT_EQ(driver.object().destroy(), 0);
        EXPECT_LT(held.elapsed(), 2s) << "DestroyObject";
    }

    std::filesystem::path folder;
    KassimoDriver driver;
    std::u16string id;
};

// None of the library's threads is left in the process (the emulator's own threads, which come
// and go, are not counted).
::testing::AssertionResult noLibraryThreadLeft()
{
    int left = -1;
    if (waitFor([&] { return (left = probes::libraryThreads()) == 0; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << left << " of the library's threads left";
}

} // namespace

// The X server dies under a shown window: only the window's thread ends, receipts go on, and a
// show on a server that comes back to that display brings the window back.
TEST(KassimoDisplay, TheServerKilledUnderAShownWindow)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    WindowedDevice device;
    ASSERT_TRUE(device.opened());
    ASSERT_TRUE(receiptsUntilShown(device.driver, device.id));

    server.kill();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(receipt(device.driver, device.id)) << i;
    EXPECT_TRUE(waitFor([] { return guiThreads() == 0; })) << "the window's thread ended";
    EXPECT_TRUE(receipt(device.driver, device.id)) << "with no server, as with the window off";

    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(receiptsUntilShown(device.driver, device.id)) << "back on the new server";
    device.closeAndDestroy();
}

// The X server stops answering: receipts, "Close" and DestroyObject each answer within two
// seconds; the window's thread, held in the server, keeps the library loaded, and once the
// server resumes it ends and leaves nothing behind.
TEST(KassimoDisplay, AStoppedServerHoldsNoCall)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        ASSERT_TRUE(receiptsUntilShown(device.driver, device.id));

        server.stop();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(receipt(device.driver, device.id)) << i;
        device.closeAndDestroy();

        device.driver.library().unload();
        void* still = dlopen(KASSIMO_COMPONENT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(still, nullptr) << "unloaded under the window's thread";
        if (still)
            dlclose(still);
        EXPECT_EQ(guiThreads(), 1) << "held in the stopped server";
    }
    server.resume();
    EXPECT_TRUE(noLibraryThreadLeft());
    {
        // The library is still loaded; the next DestroyObject joins the thread given up.
        KassimoDriver next(KASSIMO_COMPONENT_LIBRARY);
        ASSERT_TRUE(next.ready()) << next.failure();
        EXPECT_EQ(next.object().destroy(), 0);
    }
    // And it serves the next object with its window, on a new server, so that nothing hangs
    // on how the resumed one takes new clients.
    ASSERT_TRUE(server.restart());
    WindowedDevice again;
    ASSERT_TRUE(again.opened());
    EXPECT_TRUE(receiptsUntilShown(again.driver, again.id));
    again.closeAndDestroy();
}

// A server that takes the connection and never answers: "Open" with the window on answers
// within two seconds, as with the window off, and so does every later call.
TEST(KassimoDisplay, ASilentServerHoldsNoOpen)
{
    xservers::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        EXPECT_TRUE(receipt(device.driver, device.id));
        device.closeAndDestroy();
    }
    silent.close(); // the waiting connection breaks, and the thread still in it ends
    EXPECT_TRUE(noLibraryThreadLeft());
    // The next object answers at once, with no server there (and its stop joins the thread
    // given up).
    WindowedDevice again;
    ASSERT_TRUE(again.opened());
    EXPECT_TRUE(receipt(again.driver, again.id));
    again.closeAndDestroy();
}

// Another client destroys the receipt window: the process lives on, and a show after the
// window has gone makes a new one.
TEST(KassimoDisplay, AWindowDestroyedByAnotherClientComesBack)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    WindowedDevice device;
    ASSERT_TRUE(device.opened());
    ASSERT_TRUE(receiptsUntilShown(device.driver, device.id));
    {
        x11test::Connection x;
        const std::vector<Window> windows = x.find(kTitle);
        ASSERT_EQ(windows.size(), 1u);
        XDestroyWindow(x.display(), windows[0]);
        XSync(x.display(), False);
        EXPECT_TRUE(x.find(kTitle).empty());
    }
    EXPECT_TRUE(receiptsUntilShown(device.driver, device.id)) << "no window after the one destroyed";
    device.closeAndDestroy();
}

// Objects made, printing and destroyed one after another while the X server does not answer:
// every call answers within two seconds, and one window thread at most is held, with its one
// connection. A receipt printed meanwhile shows once the server answers again.
TEST(KassimoDisplay, RoundsWithAStoppedServerHoldOneWindowThread)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    const int descriptors = probes::openDescriptors();
    server.stop();
    for (int round = 0; round < 6; ++round) {
        WindowedDevice device;
        ASSERT_TRUE(device.opened()) << round;
        EXPECT_TRUE(receipt(device.driver, device.id)) << round;
        device.closeAndDestroy();
        EXPECT_LE(guiThreads(), 1) << round;
        EXPECT_LE(probes::openDescriptors(), descriptors + 1) << round;
    }
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        EXPECT_TRUE(receipt(device.driver, device.id));
        EXPECT_LE(guiThreads(), 1);
        server.resume();
        EXPECT_TRUE(windowShown(5s)) << "the receipt printed while the server was stopped";
        device.closeAndDestroy();
    }
    EXPECT_TRUE(noLibraryThreadLeft());
    EXPECT_LE(probes::openDescriptors(), descriptors);
}

namespace {

int g_platformErrors = 0;
int g_platformIOErrors = 0;

int platformError(Display*, XErrorEvent*)
{
    ++g_platformErrors;
    return 0;
}

int platformIOError(Display*)
{
    ++g_platformIOErrors;
    return 0;
}

void platformKeepsGoing(Display*, void*) {}

// The receipt windows of this process shown steadily on the current server.
int windowsShown()
{
    x11test::Connection x;
    return static_cast<int>(x.allShownSteadily(kTitle).size());
}

} // namespace

// Two copies of the library (two files) with their windows on, in a platform's process that
// set its own error handlers first; the server goes with both copies loaded, or after the first
// one was unloaded. The errors and the loss of the platform's own connection reach the
// platform's handlers, and only those; each copy's window thread ends by itself.
TEST(KassimoDisplay, TwoCopiesOfTheLibraryLeaveThePlatformsHandlersWorking)
{
    const std::filesystem::path copies = device_folder::fresh("copies");
    std::filesystem::create_directories(copies);
    const std::filesystem::path copy = copies / "libKassimoSecondCopy.so";
    std::filesystem::copy_file(KASSIMO_COMPONENT_LIBRARY, copy);
    for (const bool firstUnloaded : {true, false}) {
        SCOPED_TRACE(firstUnloaded ? "the first copy unloaded" : "both copies loaded");
        xservers::Xvfb server;
        ASSERT_TRUE(server.running());
        const XErrorHandler errorBefore = XSetErrorHandler(&platformError);
        const XIOErrorHandler ioErrorBefore = XSetIOErrorHandler(&platformIOError);
        g_platformErrors = g_platformIOErrors = 0;
        Display* platform = XOpenDisplay(nullptr);
        ASSERT_NE(platform, nullptr);
        XSetIOErrorExitHandler(platform, &platformKeepsGoing, nullptr);
        {
            WindowedDevice second(copy.string());
            std::unique_ptr<WindowedDevice> first(new WindowedDevice);
            ASSERT_TRUE(first->opened());
            ASSERT_TRUE(receiptsUntilShown(first->driver, first->id));
            ASSERT_TRUE(second.opened());
            const auto limit = steady_clock::now() + 10s;
            int shown = 0;
            while ((shown = windowsShown()) < 2 && steady_clock::now() < limit)
                EXPECT_TRUE(receipt(second.driver, second.id));
            ASSERT_EQ(shown, 2);
            if (firstUnloaded) {
                first->closeAndDestroy();
                const void* firstCode = first->driver.library().codeAddress();
                first.reset();
                EXPECT_FALSE(host::moduleAt(firstCode)) << "the first copy is unmapped";
            }
            const Window missing = 0x3FFFFF; // no such window
            XMapWindow(platform, missing);
            XSync(platform, False);
            EXPECT_EQ(g_platformErrors, 1) << "the platform's protocol error";

            server.kill();
            XSync(platform, False);
            EXPECT_EQ(g_platformIOErrors, 1) << "the loss of the platform's connection, and only that";
            EXPECT_TRUE(waitFor([] { return guiThreads() == 0; })) << "the window threads ended";
            if (first)
                first->closeAndDestroy();
            second.closeAndDestroy();
        }
        EXPECT_EQ(XSetIOErrorHandler(ioErrorBefore), &platformIOError) << "the platform's handler is back";
        EXPECT_EQ(XSetErrorHandler(errorBefore), &platformError);
        XCloseDisplay(platform);
    }
    device_folder::remove(copies);
}

namespace {

XIOErrorHandler g_handedOnTo = nullptr;

// A platform's handler set over the library's, handing on to the one it replaced.
int platformHandingOn(Display* display)
{
    return g_handedOnTo ? g_handedOnTo(display) : 0;
}

} // namespace

// The platform sets its own IO error handler over the library's while the window is up, and
// hands on to the library's: the library cannot take its handler back, so it stays mapped
// after its unload, and the losses handed on still reach the platform's first handler.
TEST(KassimoDisplay, AHandlerSetOverTheLibrarysKeepsItMapped)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    const XIOErrorHandler ioErrorBefore = XSetIOErrorHandler(&platformIOError);
    g_platformIOErrors = 0;
    Display* platform = XOpenDisplay(nullptr);
    ASSERT_NE(platform, nullptr);
    XSetIOErrorExitHandler(platform, &platformKeepsGoing, nullptr);
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        ASSERT_TRUE(receiptsUntilShown(device.driver, device.id));
        g_handedOnTo = XSetIOErrorHandler(&platformHandingOn);
        EXPECT_NE(g_handedOnTo, &platformIOError) << "the library's handler was the process's";
        device.closeAndDestroy();
        const void* code = device.driver.library().codeAddress();
        device.driver.library().unload();
        EXPECT_TRUE(host::moduleAt(code)) << "kept mapped";
    }
    server.kill();
    XSync(platform, False);
    EXPECT_EQ(g_platformIOErrors, 1);
    EXPECT_EQ(XSetIOErrorHandler(ioErrorBefore), &platformHandingOn);
    g_handedOnTo = nullptr;
    XCloseDisplay(platform);
}

namespace {

const char kExitCase[] = "KASSIMO_TEST_EXIT_CASE";
const char kExitFolder[] = "KASSIMO_TEST_EXIT_FOLDER";

} // namespace

// A platform that calls exit() after a receipt without destroying the object (see below).
TEST(KassimoDisplayChild, ExitsAfterAReceipt)
{
    const char* exitCase = std::getenv(kExitCase);
    const char* folder = std::getenv(kExitFolder);
    if (!exitCase || !folder)
        GTEST_SKIP() << "runs only as a child of KassimoDisplay.ExitAfterAReceiptEndsTheProcessCleanly";
    const std::string which(exitCase);
    KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
    ASSERT_TRUE(driver.ready()) << driver.failure();
    // "WindowShowType" 2: the hide timer runs once the window is shown.
    const std::u16string id = device_folder::open(driver, std::filesystem::u8path(folder), which == "timer" ? 2 : 1);
    ASSERT_FALSE(id.empty()) << driver.lastError().second;
    ASSERT_TRUE(receiptsUntilShown(driver, id));
    if (which == "thread") {
        std::thread([] { std::exit(0); }).detach();
        for (;;)
            std::this_thread::sleep_for(1s);
    }
    std::exit(0);
}

// The platform's process ends by exit() right after a receipt, the object still alive with its
// window shown: from the calling thread, with the hide timer running, or from another thread.
// Whatever the window's thread is doing then, the process ends with exit status 0, every time.
TEST(KassimoDisplay, ExitAfterAReceiptEndsTheProcessCleanly)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    const std::filesystem::path folder = device_folder::fresh("exit");
    for (const char* which : {"shown", "timer", "thread"}) {
        for (int run = 0; run < 17; ++run) {
            ChildProcess child;
            ASSERT_TRUE(child.start("KassimoDisplayChild.*", {{kExitCase, which}, {kExitFolder, folder.u8string()}}));
            int status = -1;
            ASSERT_TRUE(child.wait(60s, &status)) << which << ", run " << run << ": still running";
            EXPECT_EQ(status, 0) << which << ", run " << run;
        }
    }
    device_folder::remove(folder);
}

namespace {

const char kEndKind[] = "KASSIMO_TEST_END_KIND";
const char kEndAfter[] = "KASSIMO_TEST_END_AFTER_MS";
const char kEndFolder[] = "KASSIMO_TEST_END_FOLDER";
// The end of the child's process goes on that long after the libraries' destructors
// (tests/support/slow_process_end.c).
const char kSlowEnd[] = "KASSIMO_TEST_SLOW_END_MS";

// How a platform's process ends, and from when its moment counts.
struct EndKind
{
    const char* name;
    const char* counted; // for the messages
    int sweptMs; // the moments tried: 0 up to this
};

const EndKind kEndKinds[] = {
    {"open-exit", "after Open began, exit() from another thread", 60},
    {"receipt-return", "after a receipt, main returning", 40},
    {"receipt-exit", "after a receipt, exit() from another thread", 40},
};

// The object that the platform leaves alive as its process ends.
KassimoDriver* g_leftAlive = nullptr;

// Another thread ends the process with exit status 0 that long from now.
void exitFromAnotherThreadAfter(milliseconds after)
{
    std::thread([after] {
        std::this_thread::sleep_for(after);
        std::exit(0);
    }).detach();
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        std::this_thread::sleep_for(1s);
}

} // namespace

// A platform that ends its process at a given moment, with its device open, the window always
// shown and the object alive (see below).
TEST(KassimoDisplayChild, EndsAtAMoment)
{
    const char* kind = std::getenv(kEndKind);
    const char* after = std::getenv(kEndAfter);
    const char* folder = std::getenv(kEndFolder);
    if (!kind || !after || !folder)
        GTEST_SKIP() << "runs only as a child of KassimoDisplay.TheProcessEndsCleanlyAtAnyMomentOfTheWindowsStart";
    const std::string which(kind);
    const milliseconds moment(std::atoi(after));
    g_leftAlive = new KassimoDriver(KASSIMO_COMPONENT_LIBRARY);
    KassimoDriver& driver = *g_leftAlive;
    ASSERT_TRUE(driver.ready()) << driver.failure();
    driver.call(u"GetParameters", {HostValue::empty()});
    driver.setParameter(u"KKTFolder", HostValue::wstr(std::filesystem::u8path(folder).u16string()));
    driver.setParameter(u"WindowShowType", HostValue::int32(1));
    if (which == "open-exit")
        exitFromAnotherThreadAfter(moment);
    const std::u16string id = driver.open();
    ASSERT_FALSE(id.empty()) << driver.lastError().second;
    if (which == "open-exit")
        waitForTheEnd();
    const HostCall call = driver.call(u"ProcessCheck", {HostValue::wstr(id), HostValue::boolean(false),
                                                         textValue(kassimo_day::cashReceipt()), HostValue::empty()});
    ASSERT_TRUE(call.result.asBool()) << driver.lastError().second;
    if (which == "receipt-exit") {
        exitFromAnotherThreadAfter(moment);
        waitForTheEnd();
    }
    // "receipt-return": the test ends, and the program returns from main.
    std::this_thread::sleep_for(moment);
}

// The platform's process ends while its window's thread is on its way up (opening its display,
// making the window, its font and cursor) or drawing the first receipts: by exit() from another
// thread at moments swept over the first 60 ms after "Open" began, and by main returning or
// exit() from another thread over the first 40 ms after a receipt. The object stays alive, its
// device open with the window always shown. Several processes at a time, as a loaded machine
// would run them, and each process's end goes on for 50 ms after the libraries' destructors
// (libX11's frees its global locks), as a platform's may: a window thread that calls into libX11
// then crashes the process. Every one ends with exit status 0.
TEST(KassimoDisplay, TheProcessEndsCleanlyAtAnyMomentOfTheWindowsStart)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    // Each round a sweep of every kind's moments; the sanitizers' builds, several times slower,
    // sweep once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int kRounds = 1;
#else
    const int kRounds = 3;
#endif
    const int kAtATime = 8;
    struct Slot
    {
        std::unique_ptr<ChildProcess> child;
        std::string what;
        std::filesystem::path folder;
        steady_clock::time_point started;
    };
    std::vector<Slot> slots(kAtATime);
    for (Slot& slot : slots)
        slot.folder = device_folder::fresh("end");
    struct Run
    {
        const EndKind* kind;
        int ms;
    };
    std::vector<Run> runs;
    for (int round = 0; round < kRounds; ++round)
        for (const EndKind& kind : kEndKinds)
            for (int ms = 0; ms <= kind.sweptMs; ++ms)
                runs.push_back(Run{&kind, ms});
    // Kinds and moments mixed, so that the processes at a time differ.
    std::vector<Run> order = runs;
    std::shuffle(order.begin(), order.end(), std::mt19937(45));

    std::vector<std::string> failed;
    std::size_t next = 0;
    int running = 0;
    while (next < order.size() || running > 0) {
        bool waited = true;
        for (Slot& slot : slots) {
            if (slot.child) {
                int status = -1;
                if (slot.child->wait(0s, &status)) {
                    if (status != 0)
                        failed.push_back(slot.what + ": exit status " + std::to_string(status));
                } else if (steady_clock::now() - slot.started > 60s) {
                    slot.child->end();
                    failed.push_back(slot.what + ": still running after 60 s");
                } else {
                    continue;
                }
                slot.child.reset();
                --running;
            }
            if (next == order.size())
                continue;
            const Run run = order[next++];
            slot.what = std::to_string(run.ms) + " ms " + run.kind->counted;
            slot.child.reset(new ChildProcess);
            slot.started = steady_clock::now();
            ASSERT_TRUE(slot.child->start("KassimoDisplayChild.EndsAtAMoment",
                                          {{kEndKind, run.kind->name},
                                           {kEndAfter, std::to_string(run.ms)},
                                           {kEndFolder, slot.folder.u8string()},
                                           {kSlowEnd, "50"}},
                                          true))
                << slot.what;
            ++running;
            waited = false;
        }
        if (waited)
            std::this_thread::sleep_for(2ms);
    }
    for (const Slot& slot : slots)
        device_folder::remove(slot.folder);
    std::string first;
    for (std::size_t i = 0; i < failed.size() && i < 12; ++i)
        first += "\n  " + failed[i];
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << order.size() << " processes did not end cleanly:"
                                << first;
}

namespace {

const char kForkServer[] = "KASSIMO_TEST_FORK_SERVER";

// A child forked below, and the voluntary context switches of its thread when its end began.
bool g_forked = false;
long g_switchesAtEnd = -1;

long voluntarySwitches()
{
    rusage usage;
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : -1;
}

// Registered in the forked child, so run first as it ends.
void forkedChildsEndBegins()
{
    g_switchesAtEnd = voluntarySwitches();
}

// Registered before the library was loaded, so run after its exit handlers and destructors: a
// forked child whose end waited meanwhile (for a thread it does not have) ends with status 3.
void afterTheLibrarysEnd()
{
    if (g_forked && g_switchesAtEnd >= 0 && voluntarySwitches() - g_switchesAtEnd > 20)
        _exit(3);
}

// A child forked from this process that ends at once by exit(): its exit status, or -1 when it
// did not end within ten seconds.
int forkAndEnd()
{
    const pid_t pid = fork();
    if (pid == 0) {
        g_forked = true;
        std::atexit(&forkedChildsEndBegins);
        std::exit(0);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// A platform that forks children which end by exit() without an exec, with its device open and
// the window always shown, then ends by exit() itself (see below).
TEST(KassimoDisplayChild, ForksChildrenThatEnd)
{
    const char* server = std::getenv(kForkServer);
    const char* folder = std::getenv(kEndFolder);
    if (!server || !folder)
        GTEST_SKIP() << "runs only as a child of KassimoDisplay.ForkedChildrenEndWithoutWaitingOrTouchingTheWindow";
    const bool silent = std::string(server) == "silent";
    std::atexit(&afterTheLibrarysEnd);
    g_leftAlive = new KassimoDriver(KASSIMO_COMPONENT_LIBRARY);
    KassimoDriver& driver = *g_leftAlive;
    ASSERT_TRUE(driver.ready()) << driver.failure();
    const std::u16string id = device_folder::open(driver, std::filesystem::u8path(folder), 1);
    ASSERT_FALSE(id.empty()) << driver.lastError().second;
    if (silent) {
        // The window's thread waits inside XOpenDisplay for an answer that never comes.
        EXPECT_TRUE(receipt(driver, id));
        ASSERT_TRUE(waitFor([] { return guiThreads() == 1; }));
        std::this_thread::sleep_for(200ms);
    } else {
        ASSERT_TRUE(receiptsUntilShown(driver, id));
    }
    for (int child = 0; child < 5; ++child) {
        EXPECT_EQ(forkAndEnd(), 0) << "child " << child;
        EXPECT_TRUE(receipt(driver, id)) << "after child " << child;
    }
    if (!silent) {
        EXPECT_EQ(guiThreads(), 1) << "the window's thread runs on";
        EXPECT_TRUE(windowShown()) << "the window is still there";
    }
    std::exit(::testing::Test::HasFailure() ? 2 : 0);
}

// The platform forks children that end by exit() without an exec, while its window's thread
// runs, and while that thread waits inside XOpenDisplay on a server that never answers. The
// children have none of its threads: each one's end waits for none of them (it sleeps at no
// point, which its context switches tell) and touches nothing of the window or its connection,
// which go on in the platform's process. That process's own end, with the thread held inside
// XOpenDisplay, is not held by it either: it ends with exit status 0.
TEST(KassimoDisplay, ForkedChildrenEndWithoutWaitingOrTouchingTheWindow)
{
    const std::filesystem::path folder = device_folder::fresh("fork");
    for (const char* server : {"xvfb", "silent"}) {
        SCOPED_TRACE(server);
        std::unique_ptr<xservers::Xvfb> xvfb;
        std::unique_ptr<xservers::SilentServer> silent;
        if (std::string(server) == "xvfb") {
            xvfb.reset(new xservers::Xvfb);
            ASSERT_TRUE(xvfb->running());
        } else {
            silent.reset(new xservers::SilentServer);
            ASSERT_TRUE(silent->listening());
        }
        ChildProcess child;
        ASSERT_TRUE(child.start("KassimoDisplayChild.ForksChildrenThatEnd",
                                {{kForkServer, server}, {kEndFolder, folder.u8string()}}));
        int status = -1;
        ASSERT_TRUE(child.wait(60s, &status)) << "still running";
        EXPECT_EQ(status, 0);
    }
    device_folder::remove(folder);
}

namespace {

const char kGivenUpRound[] = "KASSIMO_TEST_GIVEN_UP_ROUND";

// The server stops under the shown window and the window's thread is given up (the calls still
// answer in time); a second one, on its way up on the stopped server, is given up too.
void giveUpThreadsOnAStoppedServer(xservers::Xvfb& server)
{
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        ASSERT_TRUE(receiptsUntilShown(device.driver, device.id));
        server.stop();
        EXPECT_TRUE(receipt(device.driver, device.id));
        device.closeAndDestroy();
    }
    WindowedDevice device;
    ASSERT_TRUE(device.opened());
    EXPECT_TRUE(receipt(device.driver, device.id));
    device.closeAndDestroy();
}

} // namespace

// Xlib leaves a connection lost while it was being opened before it was whole; the library
// cannot free it. In the processes that end while window threads on a killed server may be
// opening one, the leak check is off. So it is in those that end at a moment of the window's
// start: a window thread stopped there for good may hold a connection it just opened where no
// object reaches it. And in a child forked from a process with threads, which has none of them:
// what only their stacks hold would count as leaked there.
extern "C" int __lsan_is_turned_off()
{
    return g_forked || std::getenv(kGivenUpRound) != nullptr || std::getenv(kEndKind) != nullptr;
}

// The threads given up meet the loss of the killed server while the process ends.
TEST(KassimoDisplayChild, EndsWhileThreadsGivenUpMeetTheKilledServer)
{
    const char* round = std::getenv(kGivenUpRound);
    if (!round)
        GTEST_SKIP() << "runs only as a child of KassimoDisplay.AStoppedServerKilledUnderThreadsGivenUp";
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    giveUpThreadsOnAStoppedServer(server);
    server.kill();
    std::this_thread::sleep_for(milliseconds(std::atoi(round) % 4 * 5));
    std::exit(::testing::Test::HasFailure() ? 2 : 0);
}

// Again and again: the server stops under the shown window, the window's threads are given up,
// then the server is killed under them. The process lives on and the threads end; and a
// process that ends right then ends with exit status 0.
TEST(KassimoDisplay, AStoppedServerKilledUnderThreadsGivenUp)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        xservers::Xvfb server;
        ASSERT_TRUE(server.running());
        giveUpThreadsOnAStoppedServer(server);
        server.kill();
        EXPECT_TRUE(noLibraryThreadLeft());
    }
    for (int round = 0; round < 8; ++round) {
        ChildProcess child;
        ASSERT_TRUE(child.start("KassimoDisplayChild.EndsWhile*", {{kGivenUpRound, std::to_string(round)}}));
        int status = -1;
        ASSERT_TRUE(child.wait(120s, &status)) << "round " << round << ": still running";
        EXPECT_EQ(status, 0) << "round " << round;
    }
}

#endif // _WIN32
