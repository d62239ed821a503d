// The method registry, the call operator, properties and the property bag,
// and the parts of the component base that the host cannot reach (classes
// without the driver methods, registered properties).
#include "FakePlatform.h"
#include "PMethod.h"
#include "PlatformNativeBase.h"
#include "pconversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Fills a variant with the byte 0xCC so any field a call leaves alone is visible; for example vt
// then reads 0xCCCC.
tVariant blank()
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0xCC, sizeof v);
    return v;
}

// Builds a method from a signature string. Its body only counts its calls and returns false, so a
// test can tell whether the body ran.
PMethod counting(const char* name, const char* signature, int* calls)
{
    return PMethod(PString(name), PMethodSemantic::fromString(signature),
                   [calls](tVariant*, tVariant*, long, IMemoryManager*) {
                       ++*calls;
                       return false;
                   });
}

TEST(PMethod, CallOperatorChecksBeforeTheBody)
{
    int calls = 0;
    PMethod method = counting("M", "BOOL(WSTR,REF)", &calls);
    tVariant result = blank();
    tVariant params[2] = {blank(), blank()};
    struct Case {
        const char* what;
        tVariant* result;
        tVariant* params;
        long count;
        int code;
    };
    // A missing result gives code 112. Missing params, or a count below the signature's two
    // parameters, give 113.
    const Case cases[] = {
        {"no result", nullptr, params, 2, 112},
        {"no params", &result, nullptr, 2, 113},
        {"short", &result, params, 1, 113},
        {"negative count", &result, params, -1, 113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PError error;
        EXPECT_FALSE(method(c.result, c.params, c.count, &error));
        EXPECT_EQ(error.code(), c.code);
        // toString joins the module, the function, the source line of the check and the code in
        // brackets. The expected string picks the line by code.
        EXPECT_EQ(error.toString().toStdString(),
                  "NativeAPI/player/PMethod:operator ():" + std::to_string(c.code == 112 ? 431 : 434) + "["
                      + std::to_string(c.code) + "]");
        // Without an error pointer the same failure is thrown as a PError instead of being
        // returned.
        EXPECT_THROW(method(c.result, c.params, c.count), PError);
    }
    // None of the failed checks ran the body or wrote to the result.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(result.vt, 0xCCCC);

    // The body's false does not fail the call; BOOL results are preset to false.
    EXPECT_TRUE(method(&result, params, 2));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_EQ(result.ui8Val, 0);
    // The preset writes the BOOL type, a zero value and zero cbElements over the blanked fields.
    EXPECT_EQ(result.cbElements, 0u);

    // A method built with an empty body fails with code 114 and counts as invalid.
    PMethod noBody(PString("N"), PMethodSemantic::fromString("REF()"), PMethodBody());
    PError error;
    EXPECT_FALSE(noBody(&result, nullptr, 0, &error));
    EXPECT_EQ(error.code(), 114);
    EXPECT_FALSE(noBody.isValid());
}

TEST(PMethod, AnythingThrownBecomesCode2)
{
    // The body throws an int, not a PError. The call operator catches it and reports code 2 from
    // its catch site.
    PMethod method(PString("M"), PMethodSemantic::fromString("REF()"),
                   [](tVariant*, tVariant*, long, IMemoryManager*) -> bool { throw 5; });
    tVariant result = blank();
    PError error;
    EXPECT_FALSE(method(&result, nullptr, 0, &error));
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.toString().toStdString(), "NativeAPI/player/PMethod:operator ():452[2]");
    // A REF result is cleared, not preset to false.
    EXPECT_EQ(result.vt, VTYPE_EMPTY);
}

TEST(PMethod, CopiesShareAndDetach)
{
    int calls = 0;
    PMethod first = counting("M", "BOOL()", &calls);
    PMethod copy = first;
    // After detach, setting the copy's memory manager leaves first still reporting none.
    copy.detach();
    FakeMemory memory;
    copy.setMemoryManager(&memory);
    EXPECT_EQ(first.memoryManager(), nullptr);
    // Moving carries the memory manager to the new method and leaves the source invalid.
    PMethod moved = std::move(copy);
    EXPECT_EQ(moved.memoryManager(), &memory);
    EXPECT_FALSE(copy.isValid());
}

TEST(PVKExtention, LookupsAndRepeatedNames)
{
    PVKExtention registry;
    int first = 0, second = 0, other = 0;
    registry.addMethod(counting("Open", "BOOL(REF)", &first), PString("Открыть"));
    registry.addMethod(counting("Close", "BOOL(WSTR)", &other), PString("Закрыть"));
    registry.addMethod(counting("Open", "BOOL(REF,REF)", &second), PString("Открыть"));
    registry.addMethod(PMethod(PString("Hollow"), PMethodSemantic(), PMethodBody()), PString("Пусто"));

    // Methods keep the order they were added, so indexes run from 0 to 3, and two of them share
    // the name Open.
    EXPECT_EQ(registry.methodCount(), 4);
    // With a repeated name, lookup answers the last one added (index 2) for both name and alias.
    // Lookup is case-sensitive, so "open" finds nothing.
    EXPECT_EQ(registry.findMethod(PString("Open")), 2);
    EXPECT_EQ(registry.findMethod(PString("Открыть")), 2);
    EXPECT_EQ(registry.findMethod(PString("Закрыть")), 1);
    EXPECT_EQ(registry.findMethod(PString("open")), -1);
    EXPECT_EQ(registry.findMethod(PString("Hollow")), -1); // no body
    // Index 0 is still the first Open, with its one parameter. Indexes outside 0..3 give an
    // invalid method instead of failing.
    EXPECT_EQ(registry.methodAt(0).semantic().paramCount(), 1u);
    EXPECT_FALSE(registry.methodAt(4).isValid());
    EXPECT_FALSE(registry.methodAt(-1).isValid());
    EXPECT_EQ(registry.methodAlias(PString("Close")).toStdString(), "Закрыть");

    // A new alias replaces the old one, so the old alias no longer finds the method. An unknown
    // method name makes setMethodAlias return false.
    EXPECT_TRUE(registry.setMethodAlias(PString("Close"), PString("Выключить")));
    EXPECT_EQ(registry.findMethod(PString("Выключить")), 1);
    EXPECT_EQ(registry.findMethod(PString("Закрыть")), -1);
    EXPECT_FALSE(registry.setMethodAlias(PString("Nothing"), PString("x")));
}

// Builds a property with a getter and a setter. The getter writes *stored as a VTYPE_I4 and
// returns *getterOk, so a test can make it fail; the setter copies i32Val into *stored.
PProperty property(const char* name, bool* getterOk, int* stored)
{
    return PProperty(
        PString(name), PSemanticEntry(3, true),
        [getterOk, stored](tVariant* out, IMemoryManager*) {
            int2var(out, *stored, VTYPE_I4);
            return *getterOk;
        },
        [stored](tVariant* in) {
            *stored = in->i32Val;
            return true;
        });
}

TEST(PVKExtention, PropertiesAndAliases)
{
    PVKExtention registry;
    bool ok = true;
    int stored = 0;
    // The alias string is split on semicolons. Kurs and Satz both find the property, the first
    // piece is the alias reported, and the empty piece between them adds no empty name.
    registry.addProperty(property("Rate", &ok, &stored), PString("Kurs;;Satz"));
    registry.addProperty(PProperty(PString("Plain"), PSemanticEntry(3, false), [](tVariant*, IMemoryManager*) {
                             return true;
                         }));
    EXPECT_EQ(registry.findProp(PString("Rate")), 0);
    EXPECT_EQ(registry.findProp(PString("Kurs")), 0);
    EXPECT_EQ(registry.findProp(PString("Satz")), 0);
    EXPECT_EQ(registry.findProp(PString("")), -1);
    EXPECT_EQ(registry.propertyAlias(PString("Rate")).toStdString(), "Kurs");
    // setPropertyAlias fails for a property registered without an alias. On success it replaces
    // Kurs, which no longer matches.
    EXPECT_FALSE(registry.setPropertyAlias(PString("Plain"), PString("P")));
    EXPECT_TRUE(registry.setPropertyAlias(PString("Rate"), PString("Tasa")));
    EXPECT_EQ(registry.findProp(PString("Kurs")), -1);
    EXPECT_EQ(registry.findProp(PString("Tasa")), 0);
}

TEST(PProperty, ValueCalls)
{
    bool ok = true;
    int stored = 4;
    PProperty rate = property("Rate", &ok, &stored);
    tVariant v = blank();
    PError error;
    EXPECT_TRUE(rate.getValue(&v, &error));
    EXPECT_EQ(v.i32Val, 4);
    // A null output fails with code 101.
    EXPECT_FALSE(rate.getValue(nullptr, &error));
    EXPECT_EQ(error.code(), 101);

    tVariant text = blank();
    text.vt = VTYPE_PWSTR;
    // A string variant fails with code 103 against this property's entry, while the I4 below
    // reaches the setter.
    EXPECT_FALSE(rate.setValue(&text, &error));
    EXPECT_EQ(error.code(), 103);
    int2var(&v, 9, VTYPE_I4);
    EXPECT_TRUE(rate.setValue(&v, &error));
    EXPECT_EQ(stored, 9);

    // A property with neither getter nor setter: getting fails with 105, setting returns false
    // without an error, and it counts as invalid.
    PProperty readOnly(PString("R"), PSemanticEntry(3, false));
    EXPECT_FALSE(readOnly.getValue(&v, &error));
    EXPECT_EQ(error.code(), 105);
    EXPECT_FALSE(readOnly.setValue(&v, &error));
    EXPECT_EQ(error.code(), 0); // no setter: false, but no error
    EXPECT_FALSE(readOnly.isValid());
#ifndef _WIN32
    // The one-argument getValue returns the variant and reports through the pointer. The 9 comes
    // from the earlier set.
    EXPECT_EQ(rate.getValue(&error).i32Val, 9);
    EXPECT_EQ(error.code(), 0);
    PProperty writeOnly(PString("W"), PSemanticEntry(3, false));
    EXPECT_EQ(writeOnly.getValue(&error).vt, VTYPE_EMPTY);
    EXPECT_EQ(error.toString().toStdString(), "NativeAPI/player/PProperty:getValue:223[105]");
    // With a null error pointer the failure is thrown as a PError.
    EXPECT_THROW(writeOnly.getValue(static_cast<PError*>(nullptr)), PError);
#endif
}

TEST(PPropertyBag, InsertUpdateAndSharing)
{
    PPropertyBag bag;
    EXPECT_TRUE(bag.insertValue(PString("a"), PVariant(1)));
    // insertValue leaves an existing key as it is and returns false.
    EXPECT_FALSE(bag.insertValue(PString("a"), PVariant(2)));
    EXPECT_EQ(bag.value(PString("a")).toInt(), 1);
    // updateValue only changes keys already present, so b is never added.
    bag.updateValue(PString("b"), PVariant(3));
    EXPECT_FALSE(bag.contains(PString("b")));
    EXPECT_EQ(bag.size(), 1u);
    // A missing key answers the default that is passed in.
    EXPECT_EQ(bag.value(PString("b"), PVariant(8)).toInt(), 8);

    // Updating the copy leaves the bag's value at 1.
    PPropertyBag copy = bag;
    copy.updateValue(PString("a"), PVariant(5));
    EXPECT_EQ(bag.value(PString("a")).toInt(), 1);
    EXPECT_EQ(copy.value(PString("a")).toInt(), 5);

    PPropertyBag moved;
    // Move assignment leaves the source empty, and clearing moved does not reach bag.
    moved = std::move(copy);
    EXPECT_EQ(moved.keys().size(), 1u);
    EXPECT_TRUE(copy.isEmpty());
    moved.clear();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(bag.size(), 1u);
}

// A component base with a property, driven in-process.
class WithProperty : public PlatformNativeBaseCEL
{
public:
    // The last argument is the interface revision that GetInterfaceVersion reports, and "Comp" is
    // the source posted errors use by default. SetLocaleCode counts its calls so a test can see
    // SetUserLanguage reach it.
    WithProperty() : PlatformNativeBaseCEL(PString("9"), PString("Comp"), 4100) {}
    void PLATFORM_CALL SetLocaleCode(const WCHAR_T*) override { ++localeCalls; }
    int localeCalls = 0;
};

class PlainBase : public PlatformNativeBase
{
public:
    void PLATFORM_CALL SetLocaleCode(const WCHAR_T*) override {}
};

class PlainBaseEx : public PlatformNativeBaseEx
{
public:
    void PLATFORM_CALL SetLocaleCode(const WCHAR_T*) override {}
};

TEST(PlatformNativeBase, RevisionAndConnection)
{
    // The plain bases, built with no arguments, report 3003.
    EXPECT_EQ(PlainBase().GetInterfaceVersion(), 3003);
    EXPECT_EQ(PlainBaseEx().GetInterfaceVersion(), 3003);
    WithProperty component;
    EXPECT_EQ(component.GetInterfaceVersion(), 4100);

    FakeMemory memory;
    EXPECT_TRUE(component.setMemoryManager(&memory));
    // A null memory manager is refused with false.
    EXPECT_FALSE(component.setMemoryManager(nullptr));
    WCHAR_T* name = nullptr;
    EXPECT_FALSE(component.RegisterExtensionName(&name));

    FakeConnection connection;
    EXPECT_TRUE(component.Init(&connection));
    // postError sends the error to the connection with the given wcode, using the default source
    // unless one is passed, and also stores it as lastError. setLastError only stores it.
    component.postError(1003, PError(5, PString("first")));
    component.postError(1006, PString("src"), PError(6, PString("second")));
    ASSERT_EQ(connection.posted.size(), 2u);
    EXPECT_EQ(connection.posted[0].source, u"Comp");
    EXPECT_EQ(connection.posted[1].source, u"src");
    EXPECT_EQ(connection.posted[1].description, u"second");
    EXPECT_EQ(connection.posted[1].scode, 6);
    EXPECT_EQ(component.lastError().code(), 6);
    component.setLastError(PError(7, PString("quiet")));
    EXPECT_EQ(connection.posted.size(), 2u);
    EXPECT_EQ(component.lastError().code(), 7);

    // After Init(nullptr) fails, postError no longer reaches the old connection but still records
    // lastError.
    EXPECT_FALSE(component.Init(nullptr));
    component.postError(1003, PError(8, PString("stored")));
    EXPECT_EQ(connection.posted.size(), 2u);
    EXPECT_EQ(component.lastError().code(), 8);

    // SetUserLanguage ends in exactly one SetLocaleCode call.
    component.SetUserLanguage(u"ru");
    EXPECT_EQ(component.localeCalls, 1);
}

TEST(PlatformNativeBase, PropertySlotsAnswerFalseWhenTheValueCallFails)
{
    WithProperty component;
    FakeMemory memory;
    FakeConnection connection;
    component.setMemoryManager(&memory);
    component.Init(&connection);
    bool ok = true;
    int stored = 1;
    component.addProperty(property("Rate", &ok, &stored), PString("Kurs"));

    // Properties are indexed from 0. Name form 1 gives the name and form 0 the alias.
    EXPECT_EQ(component.GetNPropCount(), 1);
    EXPECT_EQ(component.FindPropIndex(u"Kurs"), 0);
    EXPECT_EQ(std::u16string(component.GetPropName(0, 1)), u"Rate");
    EXPECT_EQ(std::u16string(component.GetPropName(0, 0)), u"Kurs");
    EXPECT_TRUE(component.IsPropReadable(0));
    EXPECT_TRUE(component.IsPropWritable(0));

    tVariant v = blank();
    EXPECT_TRUE(component.GetPropVal(0, &v));
    EXPECT_EQ(v.i32Val, 1);
    ok = false;
    EXPECT_FALSE(component.GetPropVal(0, &v)); // the getter failed
    // A null output fails inside the property with 101, and the slot posts that code with wcode
    // 1003.
    EXPECT_FALSE(component.GetPropVal(0, nullptr));
    EXPECT_EQ(connection.posted.back().scode, 101);
    EXPECT_EQ(connection.posted.back().wcode, 1003);

    tVariant text = blank();
    text.vt = VTYPE_PWSTR;
    // A string fails the type check and is posted with 103, while a matching I4 reaches the
    // setter.
    EXPECT_FALSE(component.SetPropVal(0, &text));
    EXPECT_EQ(connection.posted.back().scode, 103);
    int2var(&v, 12, VTYPE_I4);
    EXPECT_TRUE(component.SetPropVal(0, &v));
    EXPECT_EQ(stored, 12);
}

TEST(PlatformNativeBase, DefaultValueOfAParameter)
{
    WithProperty component;
    FakeMemory memory;
    component.setMemoryManager(&memory);
    // The first parameter has a default of 42 and the second has none.
    component.addMethod(PMethod(PString("M"),
                                PMethodSemantic({PSemanticEntry(3, false, PVariant(42)), PSemanticEntry(3, false)},
                                                PSemanticEntry(11, true)),
                                [](tVariant*, tVariant*, long, IMemoryManager*) { return true; }),
                        PString("М"));
    tVariant v = blank();
    // The default comes back as a VTYPE_I4 variant.
    EXPECT_TRUE(component.GetParamDefValue(0, 0, &v));
    EXPECT_EQ(v.vt, VTYPE_I4);
    EXPECT_EQ(v.i32Val, 42);
    v = blank();
    // A parameter with no default, or an index past the two parameters, answers false. Both leave
    // v as it was blanked.
    EXPECT_FALSE(component.GetParamDefValue(0, 1, &v));
    EXPECT_FALSE(component.GetParamDefValue(0, 2, &v));
    EXPECT_EQ(v.vt, 0xCCCC);
}

// A memory manager that fails by throwing instead of answering false.
class ThrowingMemory : public IMemoryManager
{
public:
    bool PLATFORM_CALL AllocBlock(void**, unsigned long) override { throw std::runtime_error("no memory"); }
    void PLATFORM_CALL FreeBlock(void**) override {}
};

// Each failure of the index-based slots and of the not-supported defaults, with the module,
// function and line it carries as the last error, and the wcode it is posted with.
TEST(PlatformNativeBase, SlotAndDefaultFailuresCarryTheirPlace)
{
    WithProperty component;
    FakeMemory memory;
    ThrowingMemory throwing;
    FakeConnection connection;
    component.setMemoryManager(&memory);
    component.Init(&connection);
    bool ok = true;
    int stored = 1, calls = 0;
    component.addProperty(property("Rate", &ok, &stored), PString("Kurs"));
    component.addMethod(counting("M", "BOOL()", &calls), PString("М"));
    component.addMethod(PMethod(PString("D"), PMethodSemantic({PSemanticEntry(22, false, PVariant("text"))},
                                                              PSemanticEntry(11, true)),
                                [](tVariant*, tVariant*, long, IMemoryManager*) { return true; }),
                        PString("Д"));
    tVariant v = blank();
    // Index 7 lies past every registered property and method, so each index slot fails with its
    // "no ... found for index 7" message.
    const long out = 7;
    // Runs a slot with the throwing memory manager.
    const auto throwingCall = [&](const std::function<void()>& slot) {
        component.setMemoryManager(&throwing);
        slot();
        // The normal manager is put back so later cases allocate as usual.
        component.setMemoryManager(&memory);
    };
    struct Case {
        const char* place; // function:line[code]message
        unsigned short wcode;
        std::function<void()> call;
    };
    // Method 0 exists, yet CallAsProc refuses it as no proc-method. GetParamDefValue on method 1
    // has a text default to return, and the throwing manager turns that into code 2. The
    // driver-method defaults answer code 1 with wcode 1006.
    const Case cases[] = {
        {"GetPropName:153[2]no prop found for index 7", 1003, [&] { component.GetPropName(out, 0); }},
        {"GetPropVal:187[2]no prop found for index 7", 1003, [&] { component.GetPropVal(out, &v); }},
        {"SetPropVal:222[2]no prop found for index 7", 1003, [&] { component.SetPropVal(out, &v); }},
        {"IsPropReadable:257[2]no prop found for index 7", 1003, [&] { component.IsPropReadable(out); }},
        {"IsPropWritable:288[2]no prop found for index 7", 1003, [&] { component.IsPropWritable(out); }},
        {"GetMethodName:354[2]no method found for index 7", 1003, [&] { component.GetMethodName(out, 0); }},
        {"GetNParams:388[2]no method found for index 7", 1003, [&] { component.GetNParams(out); }},
        {"GetParamDefValue:421[2]no method found for index 7", 1003, [&] { component.GetParamDefValue(out, 0, &v); }},
        {"HasRetVal:454[2]no method found for index 7", 1003, [&] { component.HasRetVal(out); }},
        {"CallAsProc:484[2]no method found for index 7", 1003, [&] { component.CallAsProc(out, nullptr, 0); }},
        {"CallAsProc:487[2]no proc-method found for index 0", 1003, [&] { component.CallAsProc(0, nullptr, 0); }},
        {"CallAsFunc:522[2]no method found for index 7", 1003, [&] { component.CallAsFunc(out, &v, nullptr, 0); }},
        // Anything else thrown inside a slot: code 2, no message, the slot's other line.
        {"GetPropName:166[2]", 1003, [&] { throwingCall([&] { component.GetPropName(0, 1); }); }},
        {"GetMethodName:367[2]", 1003, [&] { throwingCall([&] { component.GetMethodName(0, 0); }); }},
        {"GetParamDefValue:433[2]", 1003, [&] { throwingCall([&] { component.GetParamDefValue(1, 0, &v); }); }},
        {"getDescription:670[1]Method unsupported", 1006, [&] { component.getDescription(&v, &v, 1, &memory); }},
        {"getParameters:733[1]Method unsupported", 1006, [&] { component.getParameters(&v, &v, 1, &memory); }},
        {"setParameter:740[1]Method unsupported", 1006, [&] { component.setParameter(&v, &v, 2, &memory); }},
        {"open:746[1]Method unsupported", 1006, [&] { component.open(&v, &v, 1, &memory); }},
        {"close:753[1]Method unsupported", 1006, [&] { component.close(&v, &v, 1, &memory); }},
        {"test:760[1]Method unsupported", 1006, [&] { component.test(&v, &v, 2, &memory); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // lastError and the posted list are cleared before each case, so the checks see only that
        // case's failure, and each failure is posted exactly once.
        component.setLastError(PError());
        connection.posted.clear();
        c.call();
        EXPECT_EQ(component.lastError().toString().toStdString(),
                  std::string("NativeAPI/player/PlatformNativeBase:") + c.place);
        ASSERT_EQ(connection.posted.size(), 1u);
        EXPECT_EQ(connection.posted[0].wcode, c.wcode);
    }
    // No case ran M's body, not even the CallAsProc on index 0.
    EXPECT_EQ(calls, 0);
}

} // namespace
