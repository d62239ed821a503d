// The library with its receipt window on, in a platform's process whose X server fails under
// it: killed, stopped, silent, or another client destroying the window. Each test has an X
// server (or a socket posing as one) of its own. Linux only.
#ifndef _WIN32

// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "DeviceFolder.h"
#include "X11TestSupport.h"
#include "XServers.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const char kTitle[] = "Kassimo 5.0.1.2";

// Threads of the process before the test makes any (a sanitizer's helper thread starts with
// the first thread).
int threadsBefore()
{
    std::thread([] {}).join();
    return x11test::threadCount();
}

int guiThreads()
{
    return x11test::threadCount("kassimo-gui");
}

// A call that must answer within two seconds, whatever the X server does.
HostCall promptly(KassimoDriver& driver, const std::u16string& method, const std::vector<HostValue>& params)
{
    const auto begin = steady_clock::now();
    HostCall call = driver.call(method, params);
    EXPECT_LT(steady_clock::now() - begin, 2s) << host::toUtf8(method);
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
    return x11test::waitFor(
        [&] {
            const std::vector<Window> windows = x.find(kTitle);
            return windows.size() == 1 && x.viewable(windows[0]);
        },
        limit);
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
    WindowedDevice() : folder(device_folder::fresh("display")), driver(KASSIMO_COMPONENT_LIBRARY) {}
    ~WindowedDevice() { device_folder::remove(folder); }

    // "Open" answers within two seconds, with an identifier.
    ::testing::AssertionResult opened()
    {
        if (!driver.ready())
            return ::testing::AssertionFailure() << driver.failure();
        const auto begin = steady_clock::now();
        id = device_folder::open(driver, folder, 1);
        if (steady_clock::now() - begin >= 2s)
            return ::testing::AssertionFailure() << "Open took more than two seconds";
        if (id.empty())
            return ::testing::AssertionFailure() << driver.lastError().second;
        return ::testing::AssertionSuccess();
    }

    // "Close" and DestroyObject, each answering within two seconds.
    void closeAndDestroy()
    {
        EXPECT_TRUE(promptly(driver, u"Close", {HostValue::wstr(id)}).result.asBool());
        const auto begin = steady_clock::now();
        EXPECT_EQ(driver.object().destroy(), 0);
        EXPECT_LT(steady_clock::now() - begin, 2s) << "DestroyObject";
    }

    std::filesystem::path folder;
    KassimoDriver driver;
    std::u16string id;
};

int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += !entry.path().empty();
    return count;
}

// The process is back to the threads it had.
::testing::AssertionResult threadsBackTo(int before)
{
    if (x11test::waitFor([&] { return x11test::threadCount() == before; }, 5000ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << x11test::threadCount() << " threads, " << before << " before";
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
    EXPECT_TRUE(x11test::waitFor([] { return guiThreads() == 0; })) << "the window's thread ended";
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
    const int before = threadsBefore();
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
    EXPECT_TRUE(threadsBackTo(before));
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
    const int before = threadsBefore();
    {
        WindowedDevice device;
        ASSERT_TRUE(device.opened());
        EXPECT_TRUE(receipt(device.driver, device.id));
        device.closeAndDestroy();
    }
    silent.close(); // the waiting connection breaks, and the thread still in it ends
    EXPECT_TRUE(threadsBackTo(before));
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
    const int before = threadsBefore();
    const int descriptors = openDescriptors();
    server.stop();
    for (int round = 0; round < 6; ++round) {
        WindowedDevice device;
        ASSERT_TRUE(device.opened()) << round;
        EXPECT_TRUE(receipt(device.driver, device.id)) << round;
        device.closeAndDestroy();
        EXPECT_LE(guiThreads(), 1) << round;
        EXPECT_LE(openDescriptors(), descriptors + 1) << round;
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
    EXPECT_TRUE(threadsBackTo(before));
    EXPECT_LE(openDescriptors(), descriptors);
}

#endif // _WIN32
