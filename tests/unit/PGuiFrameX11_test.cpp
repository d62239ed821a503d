// The receipt window on an X server (the test command provides a virtual one),
// and the same code paths without any display.
#ifndef _WIN32

// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "InternalFrame.h"
#include "PError.h"
#include "PGuiFrame.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"
#include "PLocalGuiManager.h"
#include "PMonitorInfo.h"
#include "PNuklear.h"
#include "PX11Display.h"
#include "PX11Display_p.h"
#include "PX11Loop.h"
#include "PXlibBackend.h"

#include "GuiTestEvents.h"
#include "X11TestSupport.h"
#include "XServers.h"
#include "seams/TestSeams.h"

#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <memory>
#include <cstring>

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace x11test;
using testwait::waitFor;

namespace {

const char kTitle[] = "Kassimo 5.0.1.2";
const char* const kLines[] = {
    "KKT RECEIPT TAPE 0001",
    "Goods 1 .......... 100.00",
    "Goods 2 .......... 250.50",
    "\xd0\x98\xd0\xa2\xd0\x9e\xd0\x93 ........ 350.50", // UTF-8 Cyrillic
    "Thank you for the purchase",
};
const int kLineCount = sizeof(kLines) / sizeof(kLines[0]);

PString tapeText()
{
    std::string text;
    for (const char* line : kLines)
        text += std::string(line) + "\n";
    return PString(text);
}

#define REQUIRE_DISPLAY()                                                                                   \
    if (!haveDisplay())                                                                                     \
    GTEST_SKIP() << "no X display"

// Text rows inside the group, away from the borders and the scaler.
std::vector<std::pair<int, int>> drawnRows(const Connection& x, Window window, std::vector<unsigned long>* shot = nullptr)
{
    int w = 0, h = 0;
    const std::vector<unsigned long> pixels = x.screenshot(window, w, h);
    if (shot)
        *shot = pixels;
    return textBands(pixels, w, h, 8, w - 20, 4, h - 40);
}

void checkTapeDrawn(const Connection& x, Window window, const std::string& picture)
{
    const unsigned windowColour = expectedWindowColour();
    std::vector<std::pair<int, int>> rows;
    std::vector<unsigned long> pixels;
    EXPECT_TRUE(waitFor([&] {
        rows = drawnRows(x, window, &pixels);
        return static_cast<int>(rows.size()) == kLineCount;
    })) << "text rows drawn: " << rows.size();
    savePicture(picture, pixels, 315, 650);
    for (size_t i = 1; i < rows.size(); ++i) {
        const int pitch = rows[i].first - rows[i - 1].first;
        EXPECT_GE(pitch, 18) << "one line per row of 18 pixels and the spacing";
        EXPECT_LE(pitch, 26);
    }
    // The seeded window colour fills the rest of the group.
    const unsigned long rgb = (windowColour & 0xFF) << 16 | (windowColour & 0xFF00) | ((windowColour >> 16) & 0xFF);
    size_t background = 0;
    for (unsigned long p : pixels)
        background += p == rgb;
    EXPECT_GT(background, pixels.size() / 2);
}

} // namespace

TEST(PGuiManagerX11, ShowsTheTapeWhereTheReceiptWindowBelongsAndHidesIt)
{
    xservers::Xvfb server; // of its own: no other program's window covers the screenshot
    ASSERT_TRUE(server.running());
    const std::string locale = setlocale(LC_ALL, nullptr);
    Connection x;
    const int screenW = DisplayWidth(x.display(), DefaultScreen(x.display()));
    const int screenH = DisplayHeight(x.display(), DefaultScreen(x.display()));

    ASSERT_TRUE(guiStarted());
    const int frameId = PGuiManager::internalFrameId();
    EXPECT_EQ(frameId, 1);
    // Created by the thread's start (shown and hidden at once), not shown yet.
    ASSERT_TRUE(waitFor([&] { return x.find(kTitle).size() == 1; }));
    EXPECT_TRUE(waitFor([&] {
        const std::vector<Window> windows = x.find(kTitle);
        return windows.size() == 1 && !x.viewable(windows[0]);
    }));

    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShowTimeout, frameId, PVariant(-1)));
    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, frameId, PVariant(tapeText())));
    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, frameId, PVariant()));
    const Window window = x.waitShown(kTitle);
    ASSERT_NE(window, 0u);

    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.place(window, wx, wy, ww, wh));
    EXPECT_EQ(ww, 315);
    EXPECT_EQ(wh, 650);
    EXPECT_EQ(wx, screenW - 315);
    EXPECT_EQ(wy, screenH - 700);

    checkTapeDrawn(x, window, "x11_receipt_window.ppm");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), locale) << "the host's locale is left alone";

    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandClear, frameId, PVariant()));
    EXPECT_TRUE(waitFor([&] { return drawnRows(x, window).empty(); })) << "cleared";

    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandHide, frameId, PVariant()));
    EXPECT_TRUE(waitFor([&] { return !x.viewable(window); }));

    ProcessWideManager manager;
    EXPECT_TRUE(stopsWithinItsBound(manager));
    EXPECT_TRUE(waitFor([&] { return x.find(kTitle).empty(); })) << "the window goes with its thread";
}

TEST(PGuiManagerX11, TheWindowManagersCloseEndsTheThread)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(guiStarted());
    Connection x;
    ASSERT_TRUE(waitFor([&] { return x.find(kTitle).size() == 1; }));
    const Window window = x.find(kTitle)[0];

    // Another client message changes nothing.
    XEvent other;
    std::memset(&other, 0, sizeof other);
    other.xclient.type = ClientMessage;
    other.xclient.window = window;
    other.xclient.message_type = XInternAtom(x.display(), "WM_PROTOCOLS", False);
    other.xclient.format = 32;
    other.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display(), "WM_TAKE_FOCUS", False));
    XSendEvent(x.display(), window, False, NoEventMask, &other);
    XFlush(x.display());
    EXPECT_FALSE(PGuiManager::waitUntilStopped(200)) << "still running";

    XEvent close = other;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display(), "WM_DELETE_WINDOW", False));
    XSendEvent(x.display(), window, False, NoEventMask, &close);
    XFlush(x.display());
    EXPECT_TRUE(PGuiManager::waitUntilStopped(10000));
    EXPECT_FALSE(PGuiManager::isRunning());
    EXPECT_TRUE(PGuiManagerPrivate::threadJoinable()) << "ended by itself, joined later";
    EXPECT_TRUE(guiStarted()) << "the next show starts a new thread";
    ProcessWideManager manager;
    EXPECT_TRUE(stopsWithinItsBound(manager));
}

TEST(PGuiManagerX11, WithoutADisplayNothingStartsAndNothingHangs)
{
    NoDisplay none;
    const auto begin = steady_clock::now();
    EXPECT_FALSE(PGuiManager::start());
    EXPECT_FALSE(PGuiManager::isRunning());
    EXPECT_EQ(PGuiManager::internalFrameId(), 0);
    EXPECT_FALSE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
    EXPECT_TRUE(PGuiManager::waitUntilStopped(0));

    PLocalGuiManager local;
    EXPECT_FALSE(local.start());
    EXPECT_FALSE(local.postCommand(PGuiManager::CommandShow, 1, PVariant()));
    EXPECT_TRUE(local.stop());
    EXPECT_FALSE(local.hasThread());

    int sx = 1, sy = 1, sw = 1, sh = 1;
    PGuiFrame::screenSize(sx, sy, sw, sh);
    EXPECT_EQ(sx + sy + sw + sh, 0);
    EXPECT_TRUE(PMonitorInfo::monitors().empty());

    InternalFrame frame;
    int x, y, w, h;
    frame.geometry(x, y, w, h);
    EXPECT_EQ(x, -315);
    EXPECT_EQ(y, -700);
    frame.show();
    EXPECT_FALSE(frame.hasWindow());
    EXPECT_FALSE(frame.isVisible());
    frame.showModal(); // returns at once
    EXPECT_LT(steady_clock::now() - begin, 2s);

    // A pass without a window still takes the posted events (a quit is seen).
    struct CountingFrame : PGuiFrame
    {
        int passes = 0;
        void processPendingEvents() override { ++passes; }
    } counting;
    PX11Loop::pass(&counting);
    EXPECT_EQ(counting.passes, 1);
}

TEST(PX11Loop, ThePassSleepsBetween0And20Ms)
{
    struct Case
    {
        long long startOffsetMs; // the pass began this long before now
        milliseconds atLeast, atMost;
    };
    const Case cases[] = {
        {0, 15ms, 200ms},       // a quick pass sleeps the rest
        {100, 0ms, 10ms},       // a long pass is followed at once
        {-100000, 0ms, 200ms},  // a start in the future sleeps no more than one pass
    };
    for (const Case& c : cases) {
        const auto begin = steady_clock::now();
        PX11Loop::sleepRest(PXlibBackend::monotonicMs() - c.startOffsetMs);
        const auto slept = steady_clock::now() - begin;
        EXPECT_GE(slept, c.atLeast) << c.startOffsetMs;
        EXPECT_LT(slept, c.atMost) << c.startOffsetMs;
    }
    EXPECT_GT(PXlibBackend::monotonicMs(), 0);
}

TEST(PGuiFrameX11, ShowAndHideBeforeAnyDrawMapAndUnmapTheWindow)
{
    REQUIRE_DISPLAY();
    Connection x;
    PGuiFrame frame;
    frame.setTitle(PString("frame under test"));
    frame.hide(); // creates the window, hidden
    ASSERT_TRUE(frame.hasWindow());
    const std::vector<Window> found = x.find("frame under test");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(static_cast<std::uint64_t>(found[0]), frame.nativeHandle().window);
    EXPECT_NE(frame.nativeHandle().display, 0u);
    EXPECT_FALSE(x.viewable(found[0]));
    int wx, wy, ww, wh;
    ASSERT_TRUE(x.place(found[0], wx, wy, ww, wh));
    EXPECT_EQ(wx, 0);
    EXPECT_EQ(wy, 0);
    EXPECT_EQ(ww, 800);
    EXPECT_EQ(wh, 600);

    frame.show();
    EXPECT_EQ(x.waitShown("frame under test"), found[0]);
    frame.hide();
    EXPECT_TRUE(waitFor([&] { return !x.viewable(found[0]); }));

    frame.setGeometry(40, 50, 300, 200);
    int gx, gy, gw, gh;
    frame.geometry(gx, gy, gw, gh);
    EXPECT_EQ(gx, 40);
    EXPECT_EQ(gy, 50);
    EXPECT_EQ(gw, 300);
    EXPECT_EQ(gh, 200);

    frame.setTitle(PString("renamed"));
    EXPECT_EQ(x.find("renamed").size(), 1u);
    EXPECT_TRUE(frame.setFont(PString("-*-*-*-*-*-*-12-*-*-*-*-*-koi8-*"), 12));
    EXPECT_TRUE(frame.setFont(PString("no-such-font"), 12)) << "falls back to the fixed font";

    frame.destroyWindow();
    EXPECT_FALSE(frame.hasWindow());
    EXPECT_TRUE(waitFor([&] { return x.find("renamed").empty(); }));
}

TEST(PGuiFrameX11, AQuitAfterAShowEndsThePassAndLeavesTheRestQueued)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        bool local;
        int type;
        const char* file;
        int line;
    };
    const Case cases[] = {
        {false, PGuiCommand::Type, "NativeAPI/AddIn/PGuiManager", 222},
        {true, PLocalGuiCommand::Type, "NativeAPI/AddIn/PLocalGuiManager", 225},
    };
    for (const Case& c : cases) {
        std::unique_ptr<InternalFrame> frame(c.local ? new LocalInternalFrame : new InternalFrame);
        auto post = [&](int type, unsigned command, const PVariant& data) {
            PEvent* event = new PEvent(type);
            PGuiManager::fillCommand(*event, command, 1, data);
            frame->postEvent(event);
        };
        // The other protocol's commands are skipped.
        const int otherType = c.local ? int(PGuiCommand::Type) : int(PLocalGuiCommand::Type);
        post(otherType, PGuiManager::CommandText, PVariant(PString("x\n")));
        post(c.type, PGuiManager::CommandShow, PVariant());
        post(c.type, PGuiManager::CommandQuit, PVariant(0));
        post(c.type, PGuiManager::CommandText, PVariant(PString("late\n")));
        try {
            frame->processPendingEvents();
            ADD_FAILURE() << "the quit command ends the pass";
        } catch (const PError& e) {
            EXPECT_EQ(e.code(), 0);
            EXPECT_EQ(e.message(), PString("close request"));
            EXPECT_EQ(e.file(), PString(c.file));
            EXPECT_EQ(e.line(), c.line);
        }
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(frame->lines().empty());
        frame->processPendingEvents();
        EXPECT_EQ(frame->lines(), std::vector<std::string>{"late"}) << "left in the queue";
    }
}

namespace {

// When a pass of the frame's loop began and when it ended.
struct PassTimes
{
    steady_clock::time_point begin, end;
};

// One pass of the frame's own loop on the calling thread, and the rest of its time.
PassTimes runPass(PGuiFrame& frame)
{
    PassTimes pass;
    pass.begin = steady_clock::now();
    const long long start = PXlibBackend::monotonicMs();
    PX11Loop::pass(&frame);
    pass.end = steady_clock::now();
    PX11Loop::sleepRest(start);
    return pass;
}

// Passes until that point in time; the last of them.
PassTimes runPassesUntil(PGuiFrame& frame, steady_clock::time_point until)
{
    PassTimes last;
    while (steady_clock::now() < until)
        last = runPass(frame);
    return last;
}

// Passes for that long.
void runPasses(PGuiFrame& frame, steady_clock::duration span)
{
    runPassesUntil(frame, steady_clock::now() + span);
}

} // namespace

TEST(PGuiFrameX11, AWindowDestroyedByAnotherClientIsMadeAgainByTheNextShow)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    Connection x;
    InternalFrame frame;
    frame.setText(tapeText());
    frame.show();
    ASSERT_TRUE(frame.hasWindow());
    const Window first = static_cast<Window>(frame.nativeHandle().window);
    runPasses(frame, 100ms);

    XDestroyWindow(x.display(), first);
    XSync(x.display(), False);
    const auto end = steady_clock::now() + 2s;
    while (frame.hasWindow() && steady_clock::now() < end)
        runPasses(frame, 20ms); // the redraws fail on the window, and the frame lets it go
    EXPECT_FALSE(frame.hasWindow());
    EXPECT_FALSE(frame.isVisible());

    frame.show();
    ASSERT_TRUE(frame.hasWindow());
    const Window second = static_cast<Window>(frame.nativeHandle().window);
    EXPECT_EQ(x.waitShown(kTitle), second); // (its number may be the old one's)
    runPasses(frame, 100ms);
    EXPECT_TRUE(frame.hasWindow()) << "the new window draws without errors";
}

// The toolkit leaves a group's scrollbar shown for good; the receipt frame hides it after four
// seconds without pointer input, on the time between passes.
TEST(PGuiFrameX11, TheScrollbarHidesAfterFourSecondsWithoutInput)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    Connection x;
    InternalFrame frame;
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "line " + std::to_string(i) + "\n"; // more than the window holds
    frame.setText(PString(text));
    frame.show();
    ASSERT_TRUE(frame.hasWindow());
    const Window window = static_cast<Window>(frame.nativeHandle().window);
    const unsigned long cursor = 0x8C8C8C; // the scrollbar cursor's colour, 140, 140, 140
    auto scrollbarPixels = [&] {
        int w = 0, h = 0;
        const std::vector<unsigned long> pixels = x.screenshot(window, w, h);
        return std::count(pixels.begin(), pixels.end(), cursor);
    };

    // The timer runs on real time between passes, screenshots included, from the first pass on.
    // A drawing tells only when its pass surely began less than four seconds after the first one
    // began, or surely four seconds or more: on a slow machine a screenshot may take so long that
    // the next pass is past the point the test meant it for.
    const PassTimes first = runPass(frame);
    const auto expectScrollbar = [&](const PassTimes& last, const char* what) {
        if (last.end - first.begin < 4s) {
            EXPECT_GT(scrollbarPixels(), 100) << what << ": shown";
        } else if (last.begin - first.end >= 4s) {
            EXPECT_EQ(scrollbarPixels(), 0) << what << ": hidden";
        }
    };
    const PassTimes early = runPassesUntil(frame, first.begin + 300ms);
    std::this_thread::sleep_for(30ms);
    const PassTimes next = runPass(frame);
    const duration<float> handed(frame.context()->delta_time_seconds);
    EXPECT_GE(handed, next.begin - early.end) << "each pass hands over the time since the last";
    EXPECT_LE(handed, next.end - early.begin);
    expectScrollbar(next, "at first");
    expectScrollbar(runPassesUntil(frame, first.begin + 3500ms), "before four seconds");
    runPassesUntil(frame, first.end + 4300ms);
    expectScrollbar(runPass(frame), "after four seconds"); // (one pass at least past that point)
}

namespace {

int g_foreignErrors = 0;
int g_foreignIOErrors = 0;

int countForeignError(Display*, XErrorEvent*)
{
    ++g_foreignErrors;
    return 0;
}

int countForeignIOError(Display*)
{
    ++g_foreignIOErrors;
    return 0;
}

void keepProcess(Display*, void*) {}

} // namespace

// Xlib's handlers are process-wide: the component takes the errors of its own connections and
// hands those of every other connection to the handlers set before, and puts them back.
TEST(PX11Display, ErrorsOfOtherConnectionsGoWhereTheyWent)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    const XErrorHandler errorBefore = XSetErrorHandler(&countForeignError);
    const XIOErrorHandler ioErrorBefore = XSetIOErrorHandler(&countForeignIOError);
    g_foreignErrors = g_foreignIOErrors = 0;
    Display* foreign = XOpenDisplay(nullptr);
    ASSERT_NE(foreign, nullptr);
    XSetIOErrorExitHandler(foreign, &keepProcess, nullptr);
    Display* own = PX11Display::open();
    ASSERT_NE(own, nullptr);

    const Window missing = 0x3FFFFF; // no such window
    XMapWindow(own, missing);
    XSync(own, False);
    EXPECT_EQ(g_foreignErrors, 0);
    EXPECT_TRUE(PX11Display::takeError(own, missing)) << "noted for the component";
    EXPECT_FALSE(PX11Display::takeError(own, missing)) << "taken once";
    XMapWindow(foreign, missing);
    XSync(foreign, False);
    EXPECT_EQ(g_foreignErrors, 1) << "another connection's error goes where it went";

    server.kill();
    XSync(own, False);
    XSync(foreign, False);
    EXPECT_TRUE(PX11Display::isLost(own));
    EXPECT_EQ(g_foreignIOErrors, 1) << "only the other connection's loss goes there";

    PX11Display::close(own);
    EXPECT_EQ(XSetErrorHandler(errorBefore), &countForeignError) << "the handlers of before are back";
    EXPECT_EQ(XSetIOErrorHandler(ioErrorBefore), &countForeignIOError);
    XCloseDisplay(foreign);
}

// After a loss that Xlib returns from, the thread's calls still get resource ids (a window being
// made asks for several): Xlib's own allocator has none left then, and stops the process.
TEST(PX11Display, ALostConnectionStillGivesResourceIds)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    Display* own = PX11Display::open();
    ASSERT_NE(own, nullptr);
    const Window root = DefaultRootWindow(own);
    server.kill();
    XSync(own, False);
    ASSERT_TRUE(PX11Display::isLost(own));
    for (int i = 0; i < 4; ++i) {
        const Pixmap pixmap = XCreatePixmap(own, root, 1, 1, 1);
        EXPECT_NE(pixmap, 0u);
        XFreePixmap(own, pixmap);
    }
    PX11Display::close(own);
}

// Without a per-connection exit handler (libX11 1.6) Xlib ends the process once the handlers
// return from a loss: the call that met it throws instead, and nothing more is sent or thrown.
TEST(PX11Display, WithoutAnExitHandlerTheCallThatMeetsTheLossThrows)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    testSeams::withoutExitHandler = true;
    Display* own = PX11Display::open();
    testSeams::withoutExitHandler = false;
    ASSERT_NE(own, nullptr);
    server.kill();
    EXPECT_THROW(XSync(own, False), PX11Display::Lost);
    EXPECT_TRUE(PX11Display::isLost(own));
    EXPECT_NO_THROW(XSync(own, False));
    PX11Display::close(own);
}

// Xlib's hooks of an extension on a connection, as Xlibint.h declares them (whose macros would
// reach the other test files compiled with this one).
extern "C" {
int (*XESetFreeGC(Display*, int, int (*)(Display*, GC, XExtCodes*)))(Display*, GC, XExtCodes*);
int (*XESetCloseDisplay(Display*, int, int (*)(Display*, XExtCodes*)))(Display*, XExtCodes*);
}

namespace {

// The test's own hooks on a connection that the library closes: XCloseDisplay has begun (it frees
// the screens' graphics contexts before its round trip), and it has called the extensions' close
// hooks (after the round trip).
std::atomic<bool> g_closeBegan{false};
std::atomic<bool> g_closeHooksCalled{false};

int noteCloseBegan(Display*, GC, XExtCodes*)
{
    g_closeBegan = true;
    return 0;
}

int noteCloseHook(Display*, XExtCodes*)
{
    g_closeHooksCalled = true;
    return 0;
}

} // namespace

// The process ends (exit() from another thread) while a window thread closes its connection on a
// stopped server: the close waits in XCloseDisplay's round trip, and the end does not wait for it.
// When the server goes, the close stops before the extensions' close hooks, which take libX11's
// global lock: by then libX11's own destructor at the end of the process would have freed it.
TEST(PX11Display, ACloseHeldByAStoppedServerCallsNoCloseHookOnceTheProcessEnds)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    // Open over the end: its close after the test puts the IO error handler of before back.
    Display* kept = PX11Display::open();
    ASSERT_NE(kept, nullptr);
    Display* own = PX11Display::open();
    ASSERT_NE(own, nullptr);
    XExtCodes* codes = XAddExtension(own);
    ASSERT_NE(codes, nullptr);
    XESetFreeGC(own, codes->extension, &noteCloseBegan);
    XESetCloseDisplay(own, codes->extension, &noteCloseHook);
    g_closeBegan = false;
    g_closeHooksCalled = false;
    server.stop();
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread closing([own, closed] {
        PX11Display::close(own);
        *closed = true;
    });
    EXPECT_TRUE(waitFor([] { return g_closeBegan.load(); })) << "XCloseDisplay began";
    PX11DisplayPrivate::endXlibCalls();
    server.kill();
    if (!waitFor([&] { return closed->load(); })) {
        closing.detach();
        testSeams::xlibCallsEnded = false;
        FAIL() << "the close still runs with the server gone";
    }
    closing.join();
    EXPECT_FALSE(g_closeHooksCalled) << "an extension's close hook ran after the end of the process";
    testSeams::xlibCallsEnded = false;
    if (!g_closeHooksCalled)
        XCloseDisplay(own); // the rest of it: marked closing, it calls no hook
    PX11Display::close(kept);
}

// The body on an X server of its own, once with the per-connection exit handler of libX11 1.7
// and later, and once without it, as on libX11 1.6.
template <class Body>
void withAndWithoutExitHandler(Body body)
{
    for (const bool withoutExitHandler : {false, true}) {
        SCOPED_TRACE(withoutExitHandler ? "without an exit handler" : "with an exit handler");
        xservers::Xvfb server;
        ASSERT_TRUE(server.running());
        testSeams::withoutExitHandler = withoutExitHandler;
        body(server);
        testSeams::withoutExitHandler = false;
    }
}

// The server killed under the shown window, with the exit handler and without it: only the
// window's thread ends, and a show on a new server starts a new one.
TEST(PGuiManagerX11, TheServerKilledUnderTheWindowEndsOnlyItsThread)
{
    withAndWithoutExitHandler([](xservers::Xvfb& server) {
        ASSERT_TRUE(guiStarted());
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
        {
            Connection x;
            EXPECT_NE(x.waitShown(kTitle), 0u);
        }
        server.kill();
        EXPECT_TRUE(PGuiManager::waitUntilStopped(10000));
        EXPECT_FALSE(PGuiManager::isRunning());
        ASSERT_TRUE(server.restart());
        EXPECT_TRUE(guiStarted()) << "a new thread on the new server";
        ProcessWideManager manager;
        EXPECT_TRUE(stopsWithinItsBound(manager));
    });
}

// A window thread whose connection is cut while it makes its window (its server gone just then)
// ends, whether Xlib returns to it or throws, and the next start makes the window on the server:
// a thread left running without a window would keep every later show from a new one.
TEST(PGuiManagerX11, AConnectionCutWhileTheWindowIsMadeEndsTheThread)
{
    withAndWithoutExitHandler([](xservers::Xvfb& server) {
        {
            // The window's colours are the first thing made on its connection.
            xservers::CuttingRelay relay(server.number(), X_CreateColormap);
            ASSERT_TRUE(relay.relaying());
            PGuiManager::start(); // ends before it is up, or soon after
            EXPECT_TRUE(PGuiManager::waitUntilStopped(10000));
            EXPECT_FALSE(PGuiManager::isRunning());
            // The thread connected through the relay (one that cannot connect at all ends too:
            // PX11Loop's test below), and its window's connection was cut.
            ASSERT_GE(relay.connections(), 1)
                << "the thread could not connect: " << relay.accepted() << " connections to the relay";
            EXPECT_EQ(relay.cuts(), 1);
        }
        ASSERT_TRUE(guiStarted()) << "a new thread on the server itself";
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
        Connection x;
        EXPECT_NE(x.waitShown(kTitle), 0u);
        ProcessWideManager manager;
        EXPECT_TRUE(stopsWithinItsBound(manager));
    });
}

// A frame that cannot even connect (the server went away since its thread did) ends the thread's
// body before its first pass.
TEST(PX11Loop, AFrameThatCannotConnectEndsTheThreadAtOnce)
{
    struct CountingFrame : PGuiFrame
    {
        int passes = 0;
        void processPendingEvents() override
        {
            if (++passes == 50)
                throw PError(1, PString("never ended by itself"));
        }
    };
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    server.kill();
    CountingFrame frame;
    PX11Loop::runGuiThread(&frame, PString("test"), 1);
    EXPECT_FALSE(frame.hasWindow());
    EXPECT_EQ(frame.passes, 0);
}

TEST(PGuiFrameX11, ShowModalRunsPassesUntilAPassFails)
{
    REQUIRE_DISPLAY();
    struct CountingFrame : PGuiFrame
    {
        int passes = 0;
        void processPendingEvents() override
        {
            if (++passes == 5)
                throw PError(1, PString("enough"));
        }
    };
    CountingFrame frame;
    const auto begin = steady_clock::now();
    frame.showModal();
    const auto took = steady_clock::now() - begin;
    EXPECT_EQ(frame.passes, 5);
    EXPECT_GE(took, 75ms) << "20 ms per pass";
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(frame.isVisible());
}

TEST(PGuiFrameX11, DoubleClickNeedsTheSecondPressWithin21To199Ms)
{
    REQUIRE_DISPLAY();
    PGuiFrame frame;
    frame.hide();
    ASSERT_TRUE(frame.hasWindow());
    nk_context* ctx = frame.context();
    auto click = [&](milliseconds gap) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xbutton.button = Button1;
        event.xbutton.x = 10;
        event.xbutton.y = 10;
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                std::this_thread::sleep_for(gap);
            frame.inputBegin();
            event.type = ButtonPress;
            frame.handleEvent(&event);
            frame.inputEnd();
            const bool doubled = ctx->input.mouse.buttons[NK_BUTTON_DOUBLE].down;
            frame.inputBegin();
            event.type = ButtonRelease;
            frame.handleEvent(&event);
            frame.inputEnd();
            if (i == 1) {
                std::this_thread::sleep_for(300ms); // the next pair starts afresh
                return doubled;
            }
        }
        return false;
    };
    EXPECT_TRUE(click(60ms));
    EXPECT_FALSE(click(0ms));
    EXPECT_FALSE(click(260ms));
}

TEST(PXlibBackend, FilledPolygonTakesItsFirst128Points)
{
    REQUIRE_DISPLAY();
    Connection x;
    PXlibSurface surface;
    std::memset(&surface, 0, sizeof surface);
    surface.display = x.display();
    surface.screen = DefaultScreen(x.display());
    surface.root = x.root();
    surface.gc = XCreateGC(x.display(), x.root(), 0, nullptr);
    surface.drawable = XCreatePixmap(x.display(), x.root(), 200, 200, DefaultDepth(x.display(), surface.screen));
    surface.width = surface.height = 200;
    XSetForeground(x.display(), surface.gc, 0);
    XFillRectangle(x.display(), surface.drawable, surface.gc, 0, 0, 200, 200);

    // 128 points on a small square, then a far corner that must not count.
    std::vector<struct nk_vec2i> points;
    const short square[4][2] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    for (int i = 0; i < 128; ++i)
        points.push_back({square[i % 4][0], square[i % 4][1]});
    for (int i = 0; i < 20; ++i)
        points.push_back({190, 190});
    PXlibBackend::fillPolygon(&surface, points.data(), static_cast<int>(points.size()), nk_rgb(255, 255, 255));

    XImage* image = XGetImage(x.display(), surface.drawable, 0, 0, 200, 200, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 30, 30) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(XGetPixel(image, 100, 100) & 0xFFFFFF, 0u);
    EXPECT_EQ(XGetPixel(image, 60, 60) & 0xFFFFFF, 0u);
    XDestroyImage(image);
    XFreePixmap(x.display(), surface.drawable);
    XFreeGC(x.display(), surface.gc);
}

TEST(PXlibBackend, TextIsUtf8WhateverTheLocale)
{
    const std::vector<XChar2b> units = pxlibUcs2("A\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xff", 11);
    ASSERT_EQ(units.size(), 5u);
    const unsigned expected[] = {0x41, 0x416, 0x20AC, 0xFFFD, 0xFFFD};
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(static_cast<unsigned>(units[i].byte1 << 8 | units[i].byte2), expected[i]) << i;
}

TEST(PGuiFrameX11, ImagesFromPixelsAndFromEncodedData)
{
    REQUIRE_DISPLAY();
    PGuiFrame frame;
    PXlibImage image;
    std::memset(&image, 0, sizeof image);
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 200, 9, 9, 9, 100};
    ASSERT_TRUE(frame.loadImage(&image, rgba, sizeof rgba, 2, 2, 4));
    EXPECT_NE(image.clipMask, 0u) << "four bytes per pixel give a mask";
    EXPECT_EQ(XGetPixel(image.ximage, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(XGetPixel(image.ximage, 0, 1) & 0xFFFFFF, 0x0000FFu);
    frame.releaseImage(&image);
    EXPECT_EQ(image.ximage, nullptr);

    const char ppm[] = "P6\n1 1\n255\n\x10\x20\x30";
    ASSERT_TRUE(frame.loadImage(&image, reinterpret_cast<const unsigned char*>(ppm), sizeof ppm - 1, 0, 0, 0));
    EXPECT_EQ(XGetPixel(image.ximage, 0, 0) & 0xFFFFFF, 0x102030u);
    frame.releaseImage(&image);
    EXPECT_FALSE(frame.loadImage(&image, rgba, 0, 2, 2, 4)) << "no data";
}

TEST(PMonitorInfo, MonitorsOfTheServer)
{
    REQUIRE_DISPLAY();
    EXPECT_FALSE(PMonitorInfo().isValid());
    const std::vector<PMonitorInfo> monitors = PMonitorInfo::monitors();
    ASSERT_FALSE(monitors.empty());
    Connection x;
    int mx, my, mw, mh;
    monitors[0].geometry(mx, my, mw, mh);
    EXPECT_TRUE(monitors[0].isValid());
    EXPECT_EQ(monitors[0].id(), 1);
    EXPECT_EQ(mw, DisplayWidth(x.display(), DefaultScreen(x.display())));
    int ax, ay, aw, ah;
    monitors[0].workArea(ax, ay, aw, ah);
    EXPECT_EQ(aw, mw);
    EXPECT_EQ(ah, mh);
}

TEST(PLocalGuiManager, PostingStartsTheThreadAndTheShowHidesItselfAfterTheTimeout)
{
    xservers::Xvfb server; // of its own: no other program's window covers the screenshot
    ASSERT_TRUE(server.running());
    Connection x;
    PLocalGuiManager manager;
    EXPECT_FALSE(manager.isRunning());
    EXPECT_TRUE(manager.postCommand(PGuiManager::CommandShowTimeout, 1, PVariant(1500)));
    EXPECT_TRUE(manager.isRunning());
    EXPECT_EQ(manager.internalFrameId(), 1);
    EXPECT_TRUE(manager.postCommand(PGuiManager::CommandText, 1, PVariant(tapeText())));
    const auto shown = steady_clock::now();
    EXPECT_TRUE(manager.postCommand(PGuiManager::CommandShow, 1, PVariant()));
    const Window window = x.waitShown(kTitle);
    ASSERT_NE(window, 0u);
    checkTapeDrawn(x, window, "x11_local_receipt_window.ppm");

    // A second show restarts the countdown.
    std::this_thread::sleep_until(shown + 800ms);
    const auto second = steady_clock::now();
    EXPECT_TRUE(manager.postCommand(PGuiManager::CommandShow, 1, PVariant()));
    std::this_thread::sleep_until(shown + 1700ms);
    const bool stillShown = x.viewable(window);
    // (A look later than the second countdown's end cannot tell.)
    if (steady_clock::now() < second + 1450ms) {
        EXPECT_TRUE(stillShown) << "the first countdown was cancelled";
    }
    EXPECT_TRUE(waitFor([&] { return !x.viewable(window); })) << "hidden by its timer";
    EXPECT_GE(steady_clock::now() - second, 1450ms);

    EXPECT_TRUE(stopsWithinItsBound(manager));
    EXPECT_FALSE(manager.isRunning());
}

TEST(PLocalGuiManager, AThreadThatEndedByItselfIsJoined)
{
    REQUIRE_DISPLAY();
    {
        PLocalGuiManager manager;
        ASSERT_TRUE(manager.start());
        EXPECT_TRUE(manager.waitUntilRunning(10000));
        EXPECT_FALSE(manager.waitUntilStopped(100));
        EXPECT_TRUE(manager.postCommand(PGuiManager::CommandQuit, 0, PVariant(0)));
        EXPECT_TRUE(manager.waitUntilStopped(10000));
        EXPECT_FALSE(manager.isRunning());
        EXPECT_TRUE(manager.hasThread());
        EXPECT_TRUE(manager.start()) << "joins the ended thread and starts anew";
        EXPECT_TRUE(manager.postCommand(PGuiManager::CommandQuit, 0, PVariant(0)));
        EXPECT_TRUE(manager.waitUntilStopped(10000));
    } // destruction joins it
    Connection x;
    EXPECT_TRUE(waitFor([&] { return x.find(kTitle).empty(); }));
}

#endif // _WIN32
