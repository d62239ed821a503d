#include "InternalFrame.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "GuiTestEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    int sx, sy, sw, sh;
    PGuiFrame::screenSize(sx, sy, sw, sh);
    if (!frame.hasWindow()) {
        int x, y, w, h;
        frame.geometry(x, y, w, h);
        EXPECT_EQ(x, sw - 315);
        EXPECT_EQ(y, sh - 700);
        EXPECT_EQ(w, 315);
        EXPECT_EQ(h, 650);
    }

    const PGuiStyle style = frame.style();
    const unsigned window = style.color(1);
    for (unsigned shift : {0u, 8u, 16u}) {
        const unsigned channel = (window >> shift) & 0xFF;
        EXPECT_GE(channel, 150u);
        EXPECT_LT(channel, 250u);
    }
    EXPECT_EQ(window >> 24, 255u);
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
    for (int round = 0; round < 2; ++round) {
        const bool running = PGuiManager::start();
#ifdef _WIN32
        EXPECT_TRUE(running);
#endif
        EXPECT_EQ(PGuiManager::isRunning(), running);
        EXPECT_EQ(PGuiManager::internalFrameId(), running ? 1 : 0);
        if (running) {
            const std::uint32_t thread = PGuiManagerPrivate::runner().threadId();
            EXPECT_TRUE(PGuiManager::start()) << "a second start starts nothing";
            EXPECT_EQ(PGuiManagerPrivate::runner().threadId(), thread);
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShowTimeout, 1, PVariant(-1)));
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, 1, PVariant(PString("a\nb\n"))));
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandClear, 1, PVariant()));
            EXPECT_TRUE(PGuiManager::postCommand(0, 1, PVariant()));
        }
        const auto begin = steady_clock::now();
        EXPECT_TRUE(PGuiManager::stop());
        EXPECT_LT(steady_clock::now() - begin, 1s);
        EXPECT_FALSE(PGuiManager::isRunning());
        EXPECT_EQ(PGuiManager::internalFrameId(), 0);
        EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
    }
}

TEST(PGuiManager, ThreadThatEndedByItselfIsJoined)
{
    // The quit command sent around stop ends the loop without anyone joining.
    auto startAndEnd = [] {
        if (PGuiManager::start()) {
            EXPECT_TRUE(PGuiManager::postCommand(PGuiManager::CommandQuit, 0, PVariant(0)));
            EXPECT_TRUE(waitFor([] { return !PGuiManager::isRunning(); }));
        }
        EXPECT_FALSE(PGuiManager::isRunning());
        EXPECT_TRUE(PGuiManagerPrivate::threadJoinable()) << "an ended thread stays until joined";
        EXPECT_FALSE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
    };

    startAndEnd();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());

    startAndEnd();
    const bool running = PGuiManager::start(); // joins the ended thread first
#ifdef _WIN32
    EXPECT_TRUE(running);
#endif
    EXPECT_EQ(PGuiManager::isRunning(), running);
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_FALSE(PGuiManagerPrivate::threadJoinable());
}
