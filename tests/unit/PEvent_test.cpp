/*
 * Tests PEvent's type and named values, PEventQueue's order, ownership and thread safety, and
 * which named values PGuiManager::fillCommand sets for each command number. Events are posted as
 * raw pointers. The queue deletes what it still holds on clear or destruction, while take passes
 * ownership to the caller. The deleted counter tracks destroyed CountedEvents, which the ownership
 * checks rely on.
 */
#include "PEvent.h"
#include "PGuiManager.h"

#include "GuiTestEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>


TEST(PEvent, TypeAndNamedValues)
{
    EXPECT_EQ(PEvent().type(), 0);
    PEvent event(42);
    EXPECT_EQ(event.type(), 42);
    // A missing key yields the given default, or an invalid PVariant when no default is given.
    EXPECT_EQ(event.value(PString("missing"), PVariant(-1)).toInt(), -1);
    EXPECT_FALSE(event.value(PString("missing")).isValid());
    event.setValue(PString("key"), PVariant(1));
    // Setting an existing key replaces its value, even with another type.
    event.setValue(PString("key"), PVariant(PString("two")));
    EXPECT_EQ(event.value(PString("key"), PVariant(-1)).toString(), PString("two"));
    EXPECT_EQ(PGuiCommand().type(), 256);
}

TEST(PEventQueue, FirstInFirstOutAndOwnership)
{
    std::atomic<int> deleted{0};
    {
        PEventQueue queue;
        EXPECT_EQ(queue.take(), nullptr);
        EXPECT_EQ(queue.peek(), nullptr);
        PEvent* first = new CountedEvent(1, deleted);
        queue.post(first);
        queue.post(new CountedEvent(2, deleted));
        queue.post(new CountedEvent(3, deleted));
        EXPECT_EQ(queue.size(), 3u);
        EXPECT_EQ(queue.peek(), first);
        EXPECT_EQ(queue.size(), 3u) << "peek leaves the event queued";

        PEvent* taken = queue.take();
        EXPECT_EQ(taken, first);
        PEvent* second = queue.take();
        EXPECT_EQ(second->type(), 2);
        EXPECT_EQ(deleted.load(), 0) << "taken events belong to the caller";
        delete taken;
        delete second;

        queue.clear();
        // The two events taken and deleted above plus the one cleared make 3.
        EXPECT_EQ(deleted.load(), 3) << "clear deletes what is queued";
        EXPECT_EQ(queue.size(), 0u);

        queue.post(new CountedEvent(4, deleted));
        queue.post(new CountedEvent(5, deleted));
    }
    // Events 4 and 5, deleted by the queue's destructor, bring the total to 5.
    EXPECT_EQ(deleted.load(), 5) << "the queue deletes what it still holds";
}

TEST(PEventQueue, PostsFromSeveralThreadsAllArrive)
{
    PEventQueue queue;
    std::vector<std::thread> threads;
    // Four producers post 250 events each, typed with their thread index, while this thread
    // consumes.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < 250; ++i)
                queue.post(new PEvent(t));
        });
    int taken = 0;
    std::vector<int> perThread(4, 0);
    // take returns nullptr on an empty queue, so the consumer yields and retries until all 1000
    // have arrived.
    while (taken < 1000) {
        if (PEvent* event = queue.take()) {
            ++perThread[event->type()];
            delete event;
            ++taken;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(queue.size(), 0u);
    // Each producer's 250 events arrive once each: none lost, none doubled.
    for (int count : perThread)
        EXPECT_EQ(count, 250);
}

TEST(PGuiCommand, NamedValuesFollowTheCommandNumber)
{
    struct Case
    {
        unsigned number;
        bool type, frameId, data;
    };
    // Numbers 1 to 7 set type, 2 to 7 also set frameId, and only 5 and 6 add data; 0 and 8 set
    // nothing.
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, true, true, false},
        {3, true, true, false},   {4, true, true, false},  {5, true, true, true},
        {6, true, true, true},    {7, true, true, false},  {8, false, false, false},
    };
    // The sentinel tells a missing key apart, because value returns the default only when the key
    // is absent.
    const PVariant missing(PString("missing"));
    for (const Case& c : cases) {
        PGuiCommand command;
        // Every case passes frame id 9 and data 1500, so any value that is set must echo them.
        PGuiManager::fillCommand(command, c.number, 9, PVariant(1500));
        const PVariant type = command.value(PString("type"), missing);
        const PVariant frameId = command.value(PString("frameId"), missing);
        const PVariant data = command.value(PString("data"), missing);
        EXPECT_EQ(type.toString() != PString("missing"), c.type) << c.number;
        EXPECT_EQ(frameId.toString() != PString("missing"), c.frameId) << c.number;
        EXPECT_EQ(data.toString() != PString("missing"), c.data) << c.number;
        if (c.type) {
            EXPECT_EQ(type.toInt(), static_cast<int>(c.number));
        }
        if (c.frameId) {
            EXPECT_EQ(frameId.toInt(), 9);
        }
        if (c.data) {
            EXPECT_EQ(data.toInt(), 1500);
        }
    }
}
