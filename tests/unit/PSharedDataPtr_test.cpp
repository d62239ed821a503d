/*
 * Tests PSharedDataPtr as a copy-on-write handle. Copies share one object and a use count, and
 * non-const access on a shared handle clones it through the copyer policy and detaches. Const
 * access, a sole owner and an empty handle never clone, and a move leaves its source empty.
 * Without a policy, the type's copy constructor makes the clone.
 */
#include "PSharedDataPtr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Record
{
    std::string text;
};

struct CountingCopyer
{
    // Counts clones across tests; SetUp resets it so each test starts from zero.
    static int clones;
    static Record *clone(const Record &source)
    {
        ++clones;
        return new Record(source);
    }
};
int CountingCopyer::clones = 0;

using Handle = PSharedDataPtr<Record, CountingCopyer>;

class SharedDataPtrTest : public ::testing::Test
{
protected:
    void SetUp() override { CountingCopyer::clones = 0; }
};

} // namespace

TEST_F(SharedDataPtrTest, CopiesShareUntilOneWrites)
{
    Handle a(new Record{"one"});
    Handle b = a;
    Handle c;
    c = a;
    EXPECT_EQ(a.constData(), b.constData());
    EXPECT_EQ(a.constData(), c.constData());
    EXPECT_EQ(a.useCount(), 3);

    b->text = "two"; // non-const access detaches
    EXPECT_EQ(CountingCopyer::clones, 1);
    EXPECT_NE(a.constData(), b.constData());
    EXPECT_EQ(a.constData()->text, "one");
    EXPECT_EQ(b.constData()->text, "two");
    EXPECT_EQ(a.useCount(), 2); // a and c still share

    // a and c still share with a count of 2, so writing through a clones again and c keeps the old
    // text.
    a->text = "three"; // non-const access on a shared handle copies too
    EXPECT_EQ(CountingCopyer::clones, 2);
    EXPECT_EQ(c.constData()->text, "one");
}

TEST_F(SharedDataPtrTest, SoleOwnerAndEmptyHandleDoNotCopy)
{
    Handle a(new Record{"one"});
    const Record *before = a.constData();
    // With a use count of 1, detach and non-const access keep the same object.
    a.detach();
    a->text = "changed";
    EXPECT_EQ(a.constData(), before);

    Handle empty;
    empty.detach();
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(CountingCopyer::clones, 0);
}

TEST_F(SharedDataPtrTest, ConstReadsNeverCopy)
{
    Handle a(new Record{"one"});
    const Handle b = a;
    EXPECT_EQ(b->text, "one");
    EXPECT_EQ((*b).text, "one");
    EXPECT_EQ(CountingCopyer::clones, 0);
    EXPECT_EQ(a.useCount(), 2);
}

TEST_F(SharedDataPtrTest, MoveLeavesTheSourceEmpty)
{
    Handle a(new Record{"one"});
    const Record *p = a.constData();
    Handle b(std::move(a));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.constData(), p);

    Handle c;
    c = std::move(b);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(c.constData(), p);
    EXPECT_EQ(c.useCount(), 1);
}

TEST(DataCopyerTest, CopyConstructsAnyType)
{
    PSharedDataPtr<std::string> a(new std::string("text"));
    PSharedDataPtr<std::string> b = a;
    // Uses the default copyer: b's append clones the string and leaves a unchanged.
    b->append("!");
    EXPECT_EQ(*a, "text");
    EXPECT_EQ(*b, "text!");
}
