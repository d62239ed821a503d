/*
 * Tests the byte array: its empty forms, zero-filled and copied buffers that keep a terminating
 * zero byte, copies that share until a write, moves, and the same view through the PIMemory
 * interface.
 */
#include "PByteArray.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PByteArray, EmptyForms)
{
    // Cast to std::size_t, -1 becomes the largest size; each case below expects no buffer at all.
    const int minusOne = -1; // a negative count on its way to a size parameter
    struct Case
    {
        const char *name;
        PByteArray bytes;
    };
    const Case cases[] = {
        {"default", PByteArray()},
        {"null pointer, size 0", PByteArray(nullptr, 0)},
        {"pointer, size 0", PByteArray("abc", 0)},
        // A null source has no bytes, whatever size it claims.
        {"null pointer, size 5", PByteArray(nullptr, 5)},
        // A negative count makes no bytes: neither a buffer of 2^64 - 1 nor a read past the source.
        {"negative count", PByteArray(static_cast<std::size_t>(minusOne))},
        {"pointer, negative count", PByteArray("abc", static_cast<std::size_t>(minusOne))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes.data(), nullptr);
        EXPECT_EQ(c.bytes.size(), 0u);
        EXPECT_FALSE(c.bytes.isValid());
        EXPECT_EQ(c.bytes.type(), 7);
    }
}

TEST(PByteArray, ZeroFilledBuffer)
{
    // The size constructor gives one byte more for a zero terminator. With size 0 the buffer still
    // exists and holds only the terminator, yet the array counts as invalid, unlike the empty
    // forms, whose data is null.
    const PByteArray three(std::size_t(3));
    EXPECT_TRUE(three.isValid());
    ASSERT_EQ(three.size(), 3u);
    for (int i = 0; i < 4; ++i) // three zero bytes and the terminator
        EXPECT_EQ(three.data()[i], 0);

    const PByteArray none(std::size_t(0));
    EXPECT_NE(none.data(), nullptr);
    EXPECT_EQ(none.data()[0], 0);
    EXPECT_FALSE(none.isValid());
}

TEST(PByteArray, CopiesBytesAndTerminates)
{
    const char source[] = {'a', '\0', 'b', 'c'};
    // The count, not a zero byte, sets the size: the embedded '\0' is copied along with 'b'.
    const PByteArray bytes(source, 3);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(std::memcmp(bytes.constData(), source, 3), 0);
    EXPECT_EQ(bytes.constData()[3], 0);
    EXPECT_NE(bytes.constData(), source);
    EXPECT_EQ(bytes.constData(), bytes.data());
}

TEST(PByteArray, CopiesShareUntilWritten)
{
    PByteArray original("xyz", 3);
    PByteArray copy = original;
    const PByteArray &constCopy = copy;
    EXPECT_EQ(constCopy.data(), original.constData()); // reading does not detach

    // The non-const data() on a shared array detaches it, so the write leaves original untouched.
    char *writable = copy.data();
    writable[0] = 'X';
    EXPECT_NE(copy.constData(), original.constData());
    EXPECT_STREQ(original.constData(), "xyz");
    EXPECT_STREQ(copy.constData(), "Xyz");
    EXPECT_EQ(copy.data(), writable); // sole owner now: no further copy

    PByteArray assigned;
    assigned = original;
    EXPECT_EQ(assigned.constData(), original.constData());
}

TEST(PByteArray, CopyOfAnEmptyArrayStaysEmpty)
{
    PByteArray empty;
    PByteArray copy = empty;
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.size(), 0u);
}

TEST(PByteArray, MovedFromIsEmptyAndUsable)
{
    PByteArray a("abc", 3);
    const char *buffer = a.constData();
    // Moving hands the buffer over and leaves the source empty but still assignable, as b = c
    // shows.
    PByteArray b(std::move(a));
    EXPECT_EQ(b.constData(), buffer);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.constData(), nullptr);

    PByteArray c;
    c = std::move(b);
    EXPECT_EQ(c.constData(), buffer);
    EXPECT_EQ(b.size(), 0u);
    b = c;
    EXPECT_EQ(b.size(), 3u);
}

TEST(PByteArray, ThroughTheMemoryInterface)
{
    const PByteArray bytes("ab", 2);
    // Through the PIMemory reference, the type, validity, size and data match the array's own.
    const PIMemory &memory = bytes;
    EXPECT_EQ(memory.type(), 7);
    EXPECT_TRUE(memory.isValid());
    EXPECT_EQ(memory.size(), 2u);
    EXPECT_STREQ(memory.data(), "ab");
}
