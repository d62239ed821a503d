#include <gtest/gtest.h>

#include "InternalFrame.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "GuiTestEvents.h"

#ifndef _WIN32
#include "X11TestSupport.h"
#include "XServers.h"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

void post(PGuiFrame& frame, unsigned command, const PVariant& data = PVariant())
{
    PGuiCommand* event = new PGuiCommand;
    PGuiManager::fillCommand(*event, command, 1, data);
    frame.postEvent(event);
}


// Sees the hide commands that the hide timer posts.
class WatchedFrame : public InternalFrame
{
public:
    ~WatchedFrame() override { stopHideTimer(); }
    void postEvent(PEvent* event) override
    {
        if (event->value(PString("type"), PVariant()).toInt() == PGuiManager::CommandHide)
            ++hides;
        InternalFrame::postEvent(event);
    }
    std::atomic<int> hides{0};
};

template <class Predicate>
bool waitFor(Predicate done, milliseconds limit = 2s)
{
    const auto end = steady_clock::now() + limit;
    while (!done() && steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    return done();
}

#ifdef _WIN32
struct OwnDisplay
{
    bool running() const { return true; }
};
#else
// The GUI thread's X server: one of the test's own, so that the checks run with
// or without the test run's display.
typedef xservers::Xvfb OwnDisplay;

// Threads of this process named as the GUI thread names itself.
int guiThreads()
{
    return x11test::threadCount("kassimo-gui");
}
#endif

// Holds the thread that deletes it (the GUI thread deletes every event it has
// taken) until released, as a window system that stops answering holds it.
class Gate
{
public:
    bool waitHeld(milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, limit, [this] { return m_held; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_condition.notify_all();
    }
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_condition.notify_all();
        m_condition.wait(lock, [this] { return m_released; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_held = false;
    bool m_released = false;
};

class HoldingEvent : public PEvent
{
public:
    explicit HoldingEvent(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~HoldingEvent() override { m_gate->hold(); }

private:
    std::shared_ptr<Gate> m_gate;
};

} // namespace

TEST(InternalFrame, CommandTable)
{
    InternalFrame frame;
    EXPECT_EQ(frame.showTimeout(), -1);
    EXPECT_TRUE(frame.lines().empty());

    struct TextCase
    {
        const char* text;
        std::vector<std::string> lines;
    };
    const TextCase texts[] = {
        {"a\nb\n", {"a", "b"}},
        {"\n", {""}},
        {"", {}},
        {"x\n\ny", {"x", "", "y"}},
        {"\xd0\xa7\xd0\xb5\xd0\xba\n", {"\xd0\xa7\xd0\xb5\xd0\xba"}},
    };
    for (const TextCase& c : texts) {
        post(frame, PGuiManager::CommandText, PVariant(PString(c.text)));
        frame.processPendingEvents();
        EXPECT_EQ(frame.lines(), c.lines) << c.text;
    }

    post(frame, PGuiManager::CommandText, PVariant(PString("a\nb\n")));
    post(frame, PGuiManager::CommandShowTimeout, PVariant(1500));
    frame.processPendingEvents();
    EXPECT_EQ(frame.showTimeout(), 1500);

    // 1 and numbers outside the table change nothing.
    for (unsigned number : {0u, 1u, 8u, 100u})
        post(frame, number, PVariant(PString("z\n")));
    frame.processPendingEvents();
    EXPECT_EQ(frame.lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(frame.showTimeout(), 1500);

    post(frame, PGuiManager::CommandClear);
    frame.processPendingEvents();
    EXPECT_TRUE(frame.lines().empty());

    // Commands are handled in order within one pass.
    post(frame, PGuiManager::CommandText, PVariant(PString("first\n")));
    post(frame, PGuiManager::CommandClear);
    post(frame, PGuiManager::CommandText, PVariant(PString("last\n")));
    frame.processPendingEvents();
    EXPECT_EQ(frame.lines(), std::vector<std::string>{"last"});
}

TEST(InternalFrame, AQueuedTextIsEmptiedByANewerOne)
{
    InternalFrame frame;
    PGuiCommand* older = new PGuiCommand;
    PGuiManager::fillCommand(*older, PGuiManager::CommandText, 1, PVariant(PString("older\n")));
    frame.postEvent(older);
    post(frame, PGuiManager::CommandClear);
    post(frame, PGuiManager::CommandText, PVariant(PString("newer\n")));
    // Still queued, the older text holds nothing and is ignored.
    EXPECT_FALSE(older->value(PString("data"), PVariant()).isValid());
    EXPECT_EQ(older->value(PString("type"), PVariant()).toInt(), 0);
    frame.processPendingEvents();
    EXPECT_EQ(frame.lines(), std::vector<std::string>{"newer"});

    // Once handled, a text is not touched by the next one; a clear after a text still wins.
    post(frame, PGuiManager::CommandText, PVariant(PString("next\n")));
    frame.processPendingEvents();
    EXPECT_EQ(frame.lines(), std::vector<std::string>{"next"});
    post(frame, PGuiManager::CommandText, PVariant(PString("gone\n")));
    post(frame, PGuiManager::CommandClear);
    frame.processPendingEvents();
    EXPECT_TRUE(frame.lines().empty());
}

// Other threads post while the GUI thread runs its passes: every command is processed, also
// one that arrives as a pass ends.
TEST(InternalFrame, ACommandPostedAsAPassEndsIsProcessed)
{
    InternalFrame frame;
    std::atomic<int> applied{-1};
    std::atomic<bool> done{false};
    std::thread gui([&] {
        while (!done) {
            frame.processPendingEvents();
            applied = frame.showTimeout();
        }
    });
    int lost = 0;
    for (int i = 1; i <= 500 && lost == 0; ++i) {
        post(frame, PGuiManager::CommandShowTimeout, PVariant(i));
        const auto end = steady_clock::now() + 2s;
        while (applied != i && steady_clock::now() < end)
            std::this_thread::yield();
        if (applied != i)
            lost = i;
    }
    done = true;
    gui.join();
    EXPECT_EQ(lost, 0) << "command " << lost << " was dropped";
}

TEST(InternalFrame, EventsOfOtherTypesAreSkippedAndFreed)
{
    InternalFrame frame;
    std::atomic<int> deleted{0};
    CountedEvent* foreign = new CountedEvent(4096, deleted);
    PGuiManager::fillCommand(*foreign, PGuiManager::CommandText, 1, PVariant(PString("foreign\n")));
    frame.postEvent(foreign);
    frame.postEvent(new CountedEvent(PGuiCommand::Type, deleted));
    frame.processPendingEvents();
    EXPECT_TRUE(frame.lines().empty());
    EXPECT_EQ(deleted.load(), 2);
}

TEST(InternalFrame, HideTimerFollowsTheLatestShow)
{
    WatchedFrame frame;
    post(frame, PGuiManager::CommandShowTimeout, PVariant(40));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    EXPECT_TRUE(frame.isHideTimerActive());
    EXPECT_TRUE(waitFor([&] { return frame.hides >= 2; })) << "the hide repeats every timeout";

    // -1 (shown for good) ends the running countdown.
    post(frame, PGuiManager::CommandShowTimeout, PVariant(-1));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    EXPECT_FALSE(frame.isHideTimerActive());
    int before = frame.hides;
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(frame.hides.load(), before);

    // A changed timeout re-arms with the new interval.
    post(frame, PGuiManager::CommandShowTimeout, PVariant(10000));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    EXPECT_TRUE(frame.isHideTimerActive());
    post(frame, PGuiManager::CommandShowTimeout, PVariant(40));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    before = frame.hides;
    EXPECT_TRUE(waitFor([&] { return frame.hides > before; }, 1s));

    // 0 arms nothing and stops the countdown too.
    post(frame, PGuiManager::CommandShowTimeout, PVariant(0));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    EXPECT_FALSE(frame.isHideTimerActive());
}

TEST(InternalFrame, AShowWithinTheTimeoutRestartsTheCountdown)
{
    WatchedFrame frame;
    post(frame, PGuiManager::CommandShowTimeout, PVariant(600));
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    std::this_thread::sleep_for(300ms);
    const auto second = steady_clock::now();
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(frame.hides.load(), 0) << "hidden 600 ms after the first show";
    ASSERT_TRUE(waitFor([&] { return frame.hides >= 1; }));
    EXPECT_GE(steady_clock::now() - second, 590ms);
}

TEST(InternalFrame, PlacementTitleAndColours)
{
    EXPECT_EQ(InternalFrame::colorSeed("5.0.1.2"), 62720000u);
    EXPECT_EQ(InternalFrame::colorSeed(""), 0u);

    InternalFrame frame;
    EXPECT_EQ(frame.type(), PGuiFrame::ObjectType);
    EXPECT_EQ(frame.flags(), 8);
    EXPECT_EQ(frame.title(), PString("Kassimo 5.0.1.2"));
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(frame.hasWindow()) << "made by the first show";
    int sx, sy, sw, sh;
    PGuiFrame::screenSize(sx, sy, sw, sh);
    int x, y, w, h;
    frame.geometry(x, y, w, h);
    EXPECT_EQ(x, sw - 315);
    EXPECT_EQ(y, sh - 700);
    EXPECT_EQ(w, 315);
    EXPECT_EQ(h, 650);

    const PGuiStyle style = frame.style();
    EXPECT_EQ(style.color(1), expectedWindowColour());
    EXPECT_EQ(style.color(2), PGuiStyle::packColor(250, 250, 250));
    EXPECT_EQ(style.color(17), PGuiStyle::packColor(250, 250, 250));
    EXPECT_EQ(style.color(0), PGuiStyle::packColor(30, 30, 30));
}

TEST(PGuiManager, NothingRunningRefusesCommands)
{
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManager::isRunning());
    EXPECT_EQ(PGuiManager::internalFrameId(), 0);
    EXPECT_FALSE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
}

TEST(PGuiManager, StartAndStopTwiceLeaveNoThread)
{
    OwnDisplay display;
    ASSERT_TRUE(display.running());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(guiStarted());
        EXPECT_TRUE(PGuiManager::isRunning());
        EXPECT_EQ(PGuiManager::internalFrameId(), 1);
        const std::uint32_t thread = PGuiManagerPrivate::runner().threadId();
        EXPECT_TRUE(PGuiManager::start()) << "a second start starts nothing";
        EXPECT_EQ(PGuiManagerPrivate::runner().threadId(), thread);
        EXPECT_TRUE(PGuiManagerPrivate::threadJoinable());
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShowTimeout, 1, PVariant(-1)));
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, 1, PVariant(PString("a\nb\n"))));
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandClear, 1, PVariant()));
        EXPECT_TRUE(PGuiManager::postCommand(0, 1, PVariant()));
#ifndef _WIN32
        EXPECT_EQ(guiThreads(), 1);
#endif
        const auto begin = steady_clock::now();
        EXPECT_TRUE(PGuiManager::stop());
        EXPECT_LT(steady_clock::now() - begin, 1s);
        EXPECT_FALSE(PGuiManager::isRunning());
        EXPECT_EQ(PGuiManager::internalFrameId(), 0);
        EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
#ifndef _WIN32
        EXPECT_EQ(guiThreads(), 0) << "joined";
#endif
    }
}

TEST(PGuiManager, ThreadThatEndedByItselfIsJoined)
{
    OwnDisplay display;
    ASSERT_TRUE(display.running());
    // The quit command sent around stop ends the loop without anyone joining.
    auto startAndEnd = [] {
        ASSERT_TRUE(guiStarted());
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandQuit, 0, PVariant(0)));
        EXPECT_TRUE(waitFor([] { return !PGuiManager::isRunning(); }));
        EXPECT_TRUE(PGuiManagerPrivate::threadJoinable()) << "an ended thread stays until joined";
        EXPECT_FALSE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
    };

    startAndEnd();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());

    startAndEnd();
    EXPECT_TRUE(guiStarted()); // joins the ended thread first
    EXPECT_TRUE(PGuiManager::isRunning());
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
}

// A window thread held inside the window system holds no caller for more than about a second:
// the stop gives it up, the next start makes another, and once let go it ends by itself.
TEST(PGuiManager, AHeldWindowThreadHoldsNoCallerBeyondTheBound)
{
    OwnDisplay display;
    ASSERT_TRUE(display.running());
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    struct Release
    {
        std::shared_ptr<Gate> gate;
        ~Release() { gate->release(); }
    } release{gate}; // however the test ends

    ASSERT_TRUE(guiStarted());
    ASSERT_TRUE(PGuiManagerPrivate::runner().post(new HoldingEvent(gate)));
    ASSERT_TRUE(gate->waitHeld(2s));

    auto begin = steady_clock::now();
    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, 1, PVariant(PString("a\n"))));
    EXPECT_LT(steady_clock::now() - begin, 100ms) << "posting never waits for the thread";

    begin = steady_clock::now();
    EXPECT_TRUE(PGuiManager::stop());
    const auto stopped = steady_clock::now() - begin;
    EXPECT_GE(stopped, 900ms) << "the stop waits for the thread first";
    EXPECT_LT(stopped, 1500ms);
    EXPECT_FALSE(PGuiManager::isRunning());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable()) << "given up, not joined";
    EXPECT_EQ(PGuiManagerPrivate::runner().givenUp(), 1u);

    EXPECT_TRUE(guiStarted()) << "a new thread, beside the held one";
    begin = steady_clock::now();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_LT(steady_clock::now() - begin, 1s) << "the held thread holds up nothing";
    EXPECT_EQ(PGuiManagerPrivate::runner().givenUp(), 1u) << "still held";
#ifndef _WIN32
    EXPECT_EQ(guiThreads(), 1) << "the held thread";
#endif

    gate->release();
    // Let go, it ends by itself, and a later stop joins it.
    EXPECT_TRUE(waitFor([] {
        PGuiManager::stop();
        return PGuiManagerPrivate::runner().givenUp() == 0;
    }));
#ifndef _WIN32
    EXPECT_EQ(guiThreads(), 0);
#endif
}
