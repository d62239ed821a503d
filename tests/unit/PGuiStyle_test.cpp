/*
 * Checks PGuiStyle's built-in colour table, and how copies, lookups with a fallback colour and
 * newly added ids behave.
 */
#include "PGuiStyle.h"

#include <gtest/gtest.h>

TEST(PGuiStyle, DefaultTable)
{
    const PGuiStyle style = PGuiStyle::defaultStyle();
    std::vector<unsigned> all;
    for (unsigned id = 0; id < 28; ++id)
        all.push_back(id);
    EXPECT_EQ(style.ids(), all);

    struct Case
    {
        unsigned id, r, g, b;
    };
    const Case cases[] = {{0, 30, 30, 30},   {1, 230, 230, 230}, {3, 0, 0, 0},
                          {4, 255, 225, 15}, {13, 80, 80, 80},   {22, 255, 0, 0},
                          {26, 160, 160, 160}, {27, 180, 180, 180}};
    for (const Case& c : cases)
        EXPECT_EQ(style.color(c.id), c.r | c.g << 8 | c.b << 16 | 0xFFu << 24) << c.id;
}

TEST(PGuiStyle, CopiesAreIndependentAndMissingColoursFallBack)
{
    PGuiStyle empty;
    EXPECT_TRUE(empty.ids().empty());
    EXPECT_FALSE(empty.contains(1));
    EXPECT_EQ(empty.color(1, 0x12345678u), 0x12345678u);

    const PGuiStyle original = PGuiStyle::defaultStyle();
    PGuiStyle copy = original;
    // packColor takes its bytes in the same red-to-alpha order, so 1, 2, 3, 4 packs to 0x04030201.
    // With no alpha given it uses 0xFF, which matches the default table.
    copy.setColor(1, PGuiStyle::packColor(1, 2, 3, 4));
    EXPECT_EQ(copy.color(1), 0x04030201u);
    EXPECT_EQ(original.color(1), PGuiStyle::packColor(230, 230, 230));

    // An id outside the default range is added to the copy alone, which shows the copy's table is
    // separate from the original's.
    copy.setColor(40, 7);
    EXPECT_TRUE(copy.contains(40));
    EXPECT_FALSE(original.contains(40));
}
