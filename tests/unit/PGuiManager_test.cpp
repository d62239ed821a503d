#include <gtest/gtest.h>

#include "InternalFrame.h"
#include "PError.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "GuiTestEvents.h"
#include "ProcessProbes.h"
#include "TestWait.h"

#ifndef _WIN32
#include "PLocalGuiManager.h"
#include "X11TestSupport.h"
#include "XServers.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;
using PGuiManagerPrivate::Runner;
using testwait::waitFor;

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

#ifdef _WIN32
struct OwnDisplay
{
    bool running() const { return true; }
};
#else
// The GUI thread's X server: one of the test's own, so that the checks run with
// or without the test run's display.
typedef xservers::Xvfb OwnDisplay;

// The library's window threads in this process.
int guiThreads()
{
    return probes::threadCount(probes::kWindowThread);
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

// Each countdown is told from the one it replaces: a minute's countdown against waits of a few
// seconds, and a 100 ms one whose hides must come well within a second of each other.
TEST(InternalFrame, HideTimerFollowsTheLatestShow)
{
    WatchedFrame frame;
    auto show = [&](int timeout) {
        post(frame, PGuiManager::CommandShowTimeout, PVariant(timeout));
        post(frame, PGuiManager::CommandShow);
        frame.processPendingEvents();
    };
    // Three hides of a 100 ms countdown take 300 ms; repeats a second apart would take three seconds.
    show(100);
    EXPECT_TRUE(frame.isHideTimerActive());
    EXPECT_TRUE(waitFor([&] { return frame.hides >= 3; }, 2s)) << "the hide repeats every timeout: " << frame.hides;

    // -1 (shown for good) ends the running countdown.
    show(-1);
    EXPECT_FALSE(frame.isHideTimerActive());
    int before = frame.hides;
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(frame.hides.load(), before) << "hidden by the countdown ended";

    // A changed timeout re-arms with the new interval: from a minute down to 100 ms ...
    show(60000);
    EXPECT_TRUE(frame.isHideTimerActive());
    show(100);
    before = frame.hides;
    EXPECT_TRUE(waitFor([&] { return frame.hides >= before + 3; }, 2s))
        << "hides every 100 ms, not after the minute replaced: " << frame.hides - before;

    // 0 arms nothing and stops the countdown too.
    show(0);
    EXPECT_FALSE(frame.isHideTimerActive());

    // ... and from 100 ms up to a minute.
    show(100);
    EXPECT_TRUE(frame.isHideTimerActive());
    show(60000);
    EXPECT_TRUE(frame.isHideTimerActive());
    before = frame.hides;
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(frame.hides.load(), before) << "hidden by the 100 ms countdown replaced";
}

TEST(InternalFrame, AShowWithinTheTimeoutRestartsTheCountdown)
{
    WatchedFrame frame;
    post(frame, PGuiManager::CommandShowTimeout, PVariant(600));
    post(frame, PGuiManager::CommandShow);
    const auto first = steady_clock::now();
    frame.processPendingEvents();
    std::this_thread::sleep_for(300ms);
    const auto second = steady_clock::now();
    post(frame, PGuiManager::CommandShow);
    frame.processPendingEvents();
    const auto restarted = steady_clock::now();
    std::this_thread::sleep_for(450ms);
    const int hides = frame.hides;
    // Told only when the second show came within the first countdown and the look within the
    // second one (a loaded machine may make a sleep last longer).
    if (restarted - first < 600ms && steady_clock::now() - second < 600ms) {
        EXPECT_EQ(hides, 0) << "hidden 600 ms after the first show";
    }
    // Hidden once the second countdown has run: a few seconds at most, not a countdown of another length.
    ASSERT_TRUE(waitFor([&] { return frame.hides >= 1; }, 3s));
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
        ProcessWideManager manager;
        EXPECT_TRUE(stopsWithinItsBound(manager));
        EXPECT_FALSE(PGuiManager::isRunning());
        EXPECT_EQ(PGuiManager::internalFrameId(), 0);
#ifndef _WIN32
        // A joined thread leaves the task list a moment after the join (under user-mode
        // emulation a longer one); a thread still there after that is left over.
        EXPECT_TRUE(waitFor([] { return probes::libraryThreads() == 0; })) << "joined, yet " << probes::libraryThreads() << " left";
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
    ProcessWideManager manager;
    EXPECT_TRUE(stopsWithinItsBound(manager));
}

// A window thread held inside the window system holds no caller for more than about a second,
// and however many commands come meanwhile, a handful wait for it: the stop gives it up, and
// the next start takes it back rather than make another.
TEST(PGuiManager, AHeldWindowThreadHoldsNoCallerAndAHandfulOfCommands)
{
    OwnDisplay display;
    ASSERT_TRUE(display.running());
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    struct Release
    {
        std::shared_ptr<Gate> gate;
        ~Release() { gate->release(); }
    } release{gate}; // however the test ends
    Runner& runner = PGuiManagerPrivate::runner();

    ASSERT_TRUE(guiStarted());
    ASSERT_TRUE(runner.post(new HoldingEvent(gate)));
    ASSERT_TRUE(gate->waitHeld(2s));

    // Receipts while held: each a show timeout, a text and a show, now and then a clear or a hide.
    const long heapBefore = probes::heapInUse();
    std::size_t mostQueued = 0;
    auto slowest = steady_clock::duration::zero();
    for (int i = 0; i < 20000; ++i) {
        const auto begin = steady_clock::now();
        const std::string text = "receipt " + std::to_string(i) + "\nsum " + std::to_string(i * 7) + ".00\n";
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShowTimeout, 1, PVariant(15000 + i % 3)));
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, 1, PVariant(PString(text))));
        EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
        if (i % 5 == 0) {
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandClear, 1, PVariant()));
        }
        if (i % 7 == 0) {
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandHide, 1, PVariant()));
        }
        slowest = std::max(slowest, steady_clock::now() - begin);
        mostQueued = std::max(mostQueued, runner.queued());
    }
    EXPECT_LT(slowest, 500ms) << "posting never waits for the thread";
    EXPECT_LE(mostQueued, 5u);
    if (heapBefore >= 0) {
        EXPECT_LT(probes::heapInUse() - heapBefore, 1L << 20) << "bytes";
    }

    // (Lower bounds take the time as it passed; upper bounds leave out what a loaded machine
    // took of it.)
    auto begin = steady_clock::now();
    probes::HeldTime held;
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_GE(steady_clock::now() - begin, 900ms) << "the stop waits for the thread first";
    EXPECT_LT(held.elapsed(), 1500ms);
    EXPECT_FALSE(PGuiManager::isRunning());
    EXPECT_TRUE(runner.givenUp());

    held.restart();
    EXPECT_TRUE(PGuiManager::start()) << "the held thread, taken back";
    EXPECT_LT(held.elapsed(), 500ms) << "not waited for";
    EXPECT_FALSE(runner.givenUp());
    EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
#ifndef _WIN32
    EXPECT_EQ(guiThreads(), 1) << "no second thread beside the held one";
#endif
    held.restart();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_LT(held.elapsed(), 1500ms);
    EXPECT_TRUE(runner.givenUp());
    held.restart();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_LT(held.elapsed(), 500ms) << "a thread given up is not waited for twice";

    gate->release();
    // Let go, it ends by itself, and a later stop joins it.
    EXPECT_TRUE(waitFor([] {
        PGuiManager::stop();
        return !PGuiManagerPrivate::threadJoinable();
    }));
    EXPECT_FALSE(runner.givenUp());
#ifndef _WIN32
    EXPECT_TRUE(waitFor([] { return probes::libraryThreads() == 0; })) << "joined, yet " << probes::libraryThreads() << " left";
#endif
}

// The commands that wait for a held thread end, once taken, where the whole sequence would
// have left the window: its lines, its show timeout, whether it is shown and counts down.
TEST(PGuiManager, WaitingCommandsLeaveTheWindowAsTheWholeSequenceWould)
{
    OwnDisplay display;
    ASSERT_TRUE(display.running());
    struct Command
    {
        unsigned number;
        PVariant data;
    };
    const PVariant none;
    auto text = [](const char* t) { return PVariant(PString(t)); };
    const unsigned timeout = PGuiManager::CommandShowTimeout, show = PGuiManager::CommandShow,
                   hide = PGuiManager::CommandHide, clear = PGuiManager::CommandClear,
                   textCommand = PGuiManager::CommandText, quit = PGuiManager::CommandQuit;
    struct Case
    {
        const char* name;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {"receipts", {{timeout, PVariant(-1)}, {textCommand, text("a\n")}, {show, none},
                      {timeout, PVariant(5000)}, {textCommand, text("b\nc\n")}, {show, none}}},
        {"a timeout after the last show",
         {{timeout, PVariant(5000)}, {textCommand, text("a\n")}, {show, none}, {timeout, PVariant(-1)},
          {textCommand, text("b\n")}}},
        {"hidden at last", {{timeout, PVariant(5000)}, {show, none}, {clear, none}, {hide, none}}},
        {"shown after a hide", {{hide, none}, {timeout, PVariant(0)}, {show, none}, {textCommand, text("x\n")}}},
        {"a clear after the text", {{textCommand, text("a\n")}, {show, none}, {clear, none}}},
        {"a text after the clear", {{clear, none}, {textCommand, text("b\n")}, {1, none}, {8, text("z\n")}}},
#ifndef _WIN32 // (the Windows loop ends after the pass that met the quit)
        {"nothing after a quit",
         {{textCommand, text("a\n")}, {quit, PVariant(0)}, {timeout, PVariant(1000)}, {clear, none}}},
#endif
    };
    for (const Case& c : cases) {
        InternalFrame whole, taken;
        PGuiManagerPrivate::Session session(PGuiCommand::Type);
        for (const Command& command : c.commands) {
            post(whole, command.number, command.data);
            session.post(PGuiManagerPrivate::newCommand<PGuiCommand>(command.number, 1, command.data));
            EXPECT_LE(session.queued(), 5u) << c.name;
        }
        std::vector<std::unique_ptr<PEvent>> commands;
        session.takeCommands(commands);
        for (std::unique_ptr<PEvent>& command : commands)
            taken.postEvent(command.release());
        for (InternalFrame* frame : {&whole, &taken}) {
            try {
                frame->processPendingEvents();
            } catch (const PError&) { // the quit
            }
        }
        EXPECT_EQ(taken.lines(), whole.lines()) << c.name;
        EXPECT_EQ(taken.showTimeout(), whole.showTimeout()) << c.name;
        EXPECT_EQ(taken.isVisible(), whole.isVisible()) << c.name;
        EXPECT_EQ(taken.isVisible() && taken.isHideTimerActive(), whole.isVisible() && whole.isHideTimerActive())
            << c.name;
    }
}

#ifndef _WIN32

namespace {

// The process-wide manager and a local one, seen alike.
struct Manager
{
    const char* name;
    std::function<bool()> start;
    std::function<bool(unsigned, const PVariant&)> post;
    std::function<bool()> stop;
    std::function<bool()> hasThread;
    std::function<bool(int)> waitUntilStopped;
};

std::vector<Manager> managers(PLocalGuiManager& local)
{
    return {
        {"process-wide", &PGuiManager::start,
         [](unsigned command, const PVariant& data) { return PGuiManager::postCommand(command, 1, data); },
         &PGuiManager::stop, &PGuiManagerPrivate::threadJoinable, &PGuiManager::waitUntilStopped},
        {"local", [&local] { return local.start(); },
         [&local](unsigned command, const PVariant& data) { return local.postCommand(command, 1, data); },
         [&local] { return local.stop(); }, [&local] { return local.hasThread(); },
         [&local](int milliseconds) { return local.waitUntilStopped(milliseconds); }},
    };
}

// Answers within the start's bound and a little more (the time a loaded machine kept the caller
// from running not counted).
template <class Call>
auto promptly(Call call, const char* what) -> decltype(call())
{
    const probes::HeldTime held;
    auto result = call();
    EXPECT_LT(held.elapsed(), 1500ms) << what;
    return result;
}

void postReceipt(const Manager& manager, const char* text)
{
    EXPECT_TRUE(promptly([&] { return manager.post(PGuiManager::CommandShowTimeout, PVariant(-1)); }, "post"));
    EXPECT_TRUE(promptly([&] { return manager.post(PGuiManager::CommandText, PVariant(PString(text))); }, "post"));
    EXPECT_TRUE(promptly([&] { return manager.post(PGuiManager::CommandShow, PVariant()); }, "post"));
}

} // namespace

// An X server that stops answering while the window's thread starts holds the thread past the
// start's bound: the caller goes on, its commands wait, and the window appears once the server
// answers again.
TEST(PGuiManager, AStartSlowerThanTheBoundGoesOnAndTheWindowAppears)
{
    PLocalGuiManager local;
    for (const Manager& manager : managers(local)) {
        xservers::Xvfb server;
        ASSERT_TRUE(server.running());
        server.stop();
        const auto stopped = steady_clock::now();
        EXPECT_TRUE(promptly(manager.start, "start")) << manager.name << ": slow, not failed";
        postReceipt(manager, "slow start\n");
        std::this_thread::sleep_until(stopped + 2s);
        server.resume();

        x11test::Connection x;
        EXPECT_NE(x.waitShown("Kassimo 5.0.1.2"), 0u)
            << manager.name << ": shown once the server answers";
        EXPECT_TRUE(stopsWithinItsBound(manager)) << manager.name;
    }
}

// Objects made, printing and destroyed one after another while the X server does not answer
// leave one window thread held at most, with its one connection, and nothing once it answers.
TEST(PGuiManager, RoundsWithAStoppedServerHoldOneThreadAtMost)
{
    xservers::Xvfb server;
    ASSERT_TRUE(server.running());
    const int descriptors = probes::openDescriptors();
    server.stop();
    PLocalGuiManager local;
    const Manager manager = managers(local)[0];
    for (int round = 0; round < 6; ++round) {
        EXPECT_TRUE(promptly(manager.start, "start")) << round;
        postReceipt(manager, "held\n");
        EXPECT_TRUE(promptly(manager.stop, "stop"));
        EXPECT_LE(guiThreads(), 1) << round;
        EXPECT_LE(probes::openDescriptors(), descriptors + 1) << round;
    }
    EXPECT_TRUE(PGuiManagerPrivate::runner().givenUp());
    server.resume();
    EXPECT_TRUE(waitFor([] { return probes::libraryThreads() == 0; })) << "ended once let go";
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable()) << "joined";
    EXPECT_EQ(probes::openDescriptors(), descriptors);
}

#endif // _WIN32
