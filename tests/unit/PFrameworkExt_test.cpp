// Further framework operations of the Linux build: bag equality, a property
// getter's failures and the default component base.
#ifndef _WIN32

#include "FakePlatform.h"
#include "PProperty.h"
#include "PlatformNativeBase.h"
#include "pconversion.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Inserts each pair in the order given; no table below repeats a key, so how insertValue treats a
// duplicate never matters here.
PPropertyBag bagOf(std::initializer_list<std::pair<const char*, PVariant>> entries)
{
    PPropertyBag bag;
    for (const auto& e : entries)
        bag.insertValue(PString(e.first), e.second);
    return bag;
}

// The key list limits what equals compares. An empty list makes a missing key count, so "fewer
// keys" is unequal, while naming only "a" ignores the extra "b". A key neither bag holds counts as
// equal. Values compare across kinds: the integer 1 matches the text "1".
TEST(PPropertyBagEquals, Table)
{
    const PPropertyBag ab = bagOf({{"a", PVariant(1)}, {"b", PVariant("x")}});
    const PPropertyBag abText = bagOf({{"a", PVariant("1")}, {"b", PVariant("x")}});
    const PPropertyBag abOther = bagOf({{"a", PVariant(1)}, {"b", PVariant("y")}});
    const PPropertyBag a = bagOf({{"a", PVariant(1)}});
    const std::vector<PString> none;
    const std::vector<PString> onlyA{PString("a")};
    const std::vector<PString> missing{PString("zz")};
    // The members are references, so the bags and vectors declared above must outlive the table.
    const struct {
        const char* name;
        const PPropertyBag& x;
        const PPropertyBag& y;
        const std::vector<PString>& keys;
        bool equal;
    } cases[] = {
        {"same bag", ab, ab, none, true},
        {"values equal across kinds", ab, abText, none, true},
        {"one value differs", ab, abOther, none, false},
        {"the differing key not compared", ab, abOther, onlyA, true},
        {"fewer keys", ab, a, none, false},
        {"fewer keys, common key compared", ab, a, onlyA, true},
        {"a key neither holds", ab, abOther, missing, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.x.equals(c.y, c.keys), c.equal) << c.name;
}

// The error is given code 99 beforehand, so code 0 after the call shows that a successful getValue
// resets it rather than leaving it alone. A table line of 0 means the line is not checked. The
// raising getter's own PError is expected to come through with its code 7 unchanged.
TEST(PPropertyGetValue, FailuresAreRecordedOrRaised)
{
    const struct {
        const char* name;
        PPropertyGetter getter;
        int code;
        int line;
    } cases[] = {
        {"answers", [](tVariant* v, IMemoryManager*) { return int2var(v, 9); }, 0, 0},
        {"no getter", PPropertyGetter(), 105, 223},
        {"getter answers false", [](tVariant*, IMemoryManager*) { return false; }, 105, 227},
        {"getter raises", [](tVariant*, IMemoryManager*) -> bool { throw PError(7, PString("own")); }, 7, 0},
        {"getter throws", [](tVariant*, IMemoryManager*) -> bool { throw std::runtime_error("x"); }, 2, 233},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PProperty property(PString("Rate"), PSemanticEntry(VTYPE_I4, false), c.getter);
        PError error(99, PString("stale"));
        const tVariant value = property.getValue(&error);
        EXPECT_EQ(error.code(), c.code);
        if (c.line) {
            EXPECT_EQ(error.line(), c.line);
        }
        // With a null error pointer a failure is thrown as PError instead of being recorded, and a
        // success does not throw.
        if (c.code == 0) {
            EXPECT_EQ(value.i32Val, 9);
            EXPECT_NO_THROW(property.getValue(static_cast<PError*>(nullptr)));
        } else {
            EXPECT_THROW(property.getValue(static_cast<PError*>(nullptr)), PError);
        }
    }
}

// The platform's locale call is the one operation a component must add.
class DefaultComponent : public PlatformNativeBaseCEL
{
public:
    void PLATFORM_CALL SetLocaleCode(const WCHAR_T*) override {}
};

// A component that only adds the locale call gets interface version 4000, no methods, no
// properties and a last error of code 0.
TEST(PlatformNativeBaseDefaults, EmptyBasesAndRevision4000)
{
    DefaultComponent cel;
    EXPECT_EQ(cel.GetInterfaceVersion(), 4000);
    EXPECT_EQ(cel.GetNMethodCount(), 0);
    EXPECT_EQ(cel.GetNPropCount(), 0);
    EXPECT_EQ(cel.lastError().code(), 0);
}

} // namespace

#endif
