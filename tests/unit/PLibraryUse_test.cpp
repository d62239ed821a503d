// The library's globals as the process ends: left while the library is in use, destroyed once it
// is not, and no new use after they have begun to go.
#include "PLibraryUse.h"
#include "PlatformTypes.h"

#include "seams/TestSeams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A global of the library's kind that says whether it was destroyed.
struct Witness
{
    explicit Witness(bool* gone) : gone(gone) {}
    ~Witness() { *gone = true; }
    bool* gone;
};

// Lets a global go as the library's end would, with the uses the case holds meanwhile; whether it
// was destroyed. The switch the end sets is set back afterwards.
template <class Uses>
bool letAGlobalGo(Uses holdUses)
{
    bool gone = false;
    {
        [[maybe_unused]] const auto uses = holdUses();
        delete new PLibraryGlobal<Witness>(&gone);
    }
    testSeams::libraryGlobalsGoing = false;
    return gone;
}

} // namespace

TEST(PLibraryUse, AGlobalGoesOnlyWhenNothingUsesTheLibrary)
{
    EXPECT_TRUE(letAGlobalGo([] { return 0; })) << "nothing in use";
    EXPECT_FALSE(letAGlobalGo([] { return std::make_unique<PLibraryUse::Hold>(); })) << "a call under way";
    EXPECT_FALSE(letAGlobalGo([] {
        EXPECT_TRUE(PLibraryUse::acquire());
        return std::shared_ptr<void>(nullptr, [](void*) { PLibraryUse::release(); });
    })) << "an object alive";
    EXPECT_TRUE(letAGlobalGo([] { return 0; })) << "every use let go again";
}

// Once the globals have begun to go, a call of the platform touches nothing: no object is made,
// none destroyed, no use taken.
TEST(PLibraryUse, NoNewUseOnceTheGlobalsBeginToGo)
{
    const std::u16string className = u"KassimoArdeno4";
    const WCHAR_T* name = reinterpret_cast<const WCHAR_T*>(className.c_str());
    IComponentBase* made = nullptr;
    ASSERT_NE(GetClassObject(name, &made), 0);
    ASSERT_NE(made, nullptr);

    bool gone = false;
    delete new PLibraryGlobal<Witness>(&gone);
    EXPECT_FALSE(gone) << "an object is alive";
    EXPECT_FALSE(PLibraryUse::Hold().granted());
    EXPECT_FALSE(PLibraryUse::acquire());
    IComponentBase* refused = nullptr;
    EXPECT_EQ(GetClassObject(name, &refused), 0);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(DestroyObject(&made), -1) << "refused, the object left alone";
    ASSERT_NE(GetClassNames(), nullptr);
    EXPECT_EQ(GetClassNames()[0], 0) << "an empty list";

    testSeams::libraryGlobalsGoing = false;
    EXPECT_EQ(DestroyObject(&made), 0);
    EXPECT_TRUE(letAGlobalGo([] { return 0; })) << "the object gone";
}
