/*
 * Checks that PObject::isAlive reports an object from construction until deletion, also from
 * another thread, and rejects null and unrelated addresses.
 */
#include "PObject.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class Frame : public PObject
{
public:
    Frame() : PObject(4097) {}
};

} // namespace

TEST(PObject, AliveFromConstructionUntilDestruction)
{
    Frame* frame = new Frame;
    // Kept as a plain address so it can still be queried after delete without touching the freed
    // object.
    const void* address = frame;
    EXPECT_TRUE(PObject::isAlive(address));
    EXPECT_EQ(frame->type(), 4097);
    bool seenFromOtherThread = false;
    std::thread([&] { seenFromOtherThread = PObject::isAlive(address); }).join();
    EXPECT_TRUE(seenFromOtherThread);
    delete frame;
    EXPECT_FALSE(PObject::isAlive(address));
    EXPECT_FALSE(PObject::isAlive(nullptr));
    int notAnObject = 0;
    EXPECT_FALSE(PObject::isAlive(&notAnObject));
}
