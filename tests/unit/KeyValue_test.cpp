/*
 * Checks the key-to-value map with strings, variants and ints: lookups with a default, copies that
 * share one map until a write detaches them, in-place change by a sole owner, and maps nested as
 * values.
 */
#include "KeyValue.h"
#include "PString.h"
#include "PVariant.h"

#include <gtest/gtest.h>

typedef KeyValue<PString, PVariant> Values;

// A lookup of an absent key returns the default it is given, and neither lookup adds the key; a
// default-constructed PVariant is invalid.
TEST(KeyValue, LookupOfMissingKeyGivesDefaultAndInsertsNothing)
{
    Values map;
    map.setValue(PString("a"), PVariant(1));
    const PVariant fallback = map.value(PString("missing"), PVariant(5));
    EXPECT_EQ(fallback.toInt(), 5);
    EXPECT_FALSE(map.value(PString("missing"), PVariant()).isValid());
    EXPECT_FALSE(map.contains(PString("missing")));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.keys(), std::vector<PString>{PString("a")});
}

TEST(KeyValue, CopiesShareUntilOneIsChanged)
{
    Values first;
    first.setValue(PString("k"), PVariant(PString("old")));
    Values second = first;
    EXPECT_EQ(&first.constMap(), &second.constMap()) << "a copy shares the map";

    // This write detaches second from the shared map, so first keeps its one entry with "old".
    second.setValue(PString("k"), PVariant(PString("new")));
    second.setValue(PString("extra"), PVariant(true));
    EXPECT_EQ(first.value(PString("k")).toString(), PString("old"));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.value(PString("k")).toString(), PString("new"));
    EXPECT_EQ(second.size(), 2u);
}

TEST(KeyValue, SoleOwnerChangesInPlace)
{
    KeyValue<int, int> map;
    map.setValue(1, 10);
    // While no copy shares the map, its address stays the same across writes.
    const auto* before = &map.constMap();
    map.setValue(1, 11);
    map.setValue(2, 20);
    EXPECT_EQ(&map.constMap(), before);
    EXPECT_EQ(map.value(1, 0), 11);
    EXPECT_EQ(map.size(), 2u) << "overwriting a key keeps one entry";
}

TEST(KeyValue, NestedMapsAreCopiedOnWrite)
{
    KeyValue<PString, PString> us;
    us.setValue(PString("SID_A"), PString("text"));
    KeyValue<int, KeyValue<PString, PString>> table;
    // table holds a copy that shares us's map; the later write to us detaches us, so table still
    // sees "text".
    table.setValue(1, us);
    us.setValue(PString("SID_A"), PString("changed"));
    EXPECT_EQ(table.value(1, {}).value(PString("SID_A"), PString()), PString("text"));
}

TEST(KeyValue, EmptyMapHasNoKeys)
{
    Values map;
    EXPECT_TRUE(map.keys().empty());
    EXPECT_TRUE(map.isEmpty());
}
