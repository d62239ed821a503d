/*
 * Checks conversions in both directions between the platform's tVariant records and the library's
 * values: PVariant, PString, wide strings and numbers. Records handed to setters start filled with
 * 0xEE bytes, so a field a call leaves alone still shows the fill. FakeMemory logs the size of
 * each block asked of the memory manager, can refuse blocks, and logs what is freed. Setters must
 * check the target and the memory manager before they allocate. The try-style readers must leave
 * their output untouched when they fail.
 */
#include "FakePlatform.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"
#include "pconversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Every byte is 0xEE: vt then reads 0xEEEE and ui8Val 0xEE, the marks by which the tests tell an
// untouched field from a written one.
tVariant filled()
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0xEE, sizeof v);
    return v;
}

tVariant makeReal(double value)
{
    tVariant v = platformRecord(VTYPE_R8, 0);
    v.dblVal = value;
    return v;
}

tVariant makeFloat(float value)
{
    tVariant v = platformRecord(VTYPE_R4, 0);
    v.fltVal = value;
    return v;
}

// The record points at the caller's units without copying them, so the text must outlive it; the
// length, not a terminator, tells readers where it ends, so makeText(u"abc", 2) reads back as
// "ab".
tVariant makeText(const char16_t* text, uint32_t length)
{
    tVariant v = platformRecord(VTYPE_PWSTR, 0);
    v.pwstrVal = const_cast<char16_t*>(text);
    v.wstrLen = length;
    return v;
}

// Takes wstrLen units plus one, so the comparison also checks the zero unit the setter wrote after
// the text.
std::u16string units(const tVariant& v)
{
    return std::u16string(v.pwstrVal, v.wstrLen + 1);
}

typedef std::function<bool(tVariant*, const std::u16string&, IMemoryManager*)> TextSetter;

// Both text setters must behave alike; TextToThePlatform runs every check once per entry, named by
// SCOPED_TRACE.
const std::pair<const char*, TextSetter> kTextSetters[] = {
    {"wstring2var",
     [](tVariant* v, const std::u16string& s, IMemoryManager* m) {
         // Copied unit by unit, so each 16-bit unit becomes one wide character, whatever the width
         // of wchar_t.
         return wstring2var(v, std::wstring(s.begin(), s.end()), m);
     }},
    {"PString2var", [](tVariant* v, const std::u16string& s, IMemoryManager* m) { return PString2var(v, PString(s), m); }},
};

TEST(Conversion, SettersRefuseANullTarget)
{
    FakeMemory memory;
    EXPECT_FALSE(bool2var(nullptr, true));
    EXPECT_FALSE(int2var(nullptr, 1));
    EXPECT_FALSE(real2var(nullptr, 1.0));
    EXPECT_FALSE(clearVar(nullptr));
    EXPECT_FALSE(null2var(nullptr));
    EXPECT_FALSE(wstring2var(nullptr, L"x", &memory));
    EXPECT_FALSE(PString2var(nullptr, PString("x"), &memory));
    EXPECT_FALSE(PVariant2var(nullptr, PVariant(1), &memory));
    // No block may be asked for before the null target is refused.
    EXPECT_TRUE(memory.requests.empty());
}

TEST(Conversion, PlainSetters)
{
    tVariant v = filled();
    EXPECT_TRUE(bool2var(&v, true));
    EXPECT_EQ(v.vt, VTYPE_BOOL);
    EXPECT_EQ(v.ui8Val, 1);

    EXPECT_TRUE(int2var(&v, -5, VTYPE_HRESULT));
    EXPECT_EQ(v.vt, VTYPE_HRESULT);
    EXPECT_EQ(v.i64Val, -5);

    EXPECT_TRUE(real2var(&v, 0.1, VTYPE_R4));
    EXPECT_EQ(v.vt, VTYPE_R4);
    EXPECT_EQ(v.fltVal, 0.1f);
    // VTYPE_I4 is not a real type, so real2var falls back to an 8-byte double typed VTYPE_R8; with
    // VTYPE_R4 it stores the value rounded to float.
    EXPECT_TRUE(real2var(&v, 0.1, VTYPE_I4));
    EXPECT_EQ(v.vt, VTYPE_R8);
    EXPECT_EQ(v.dblVal, 0.1);

    v = filled();
    EXPECT_TRUE(null2var(&v));
    EXPECT_EQ(v.vt, VTYPE_NULL);
    // null2var sets only the type: the value byte keeps its 0xEE fill.
    EXPECT_EQ(v.ui8Val, 0xEE);

    EXPECT_TRUE(clearVar(&v));
    // clearVar must leave every byte equal to those of a record built with type 0 and value 0.
    const tVariant zero = platformRecord(0, 0);
    EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0);
}

TEST(Conversion, TextToThePlatform)
{
    for (const auto& setter : kTextSetters) {
        SCOPED_TRACE(setter.first);
        FakeMemory memory;
        tVariant v = filled();
        EXPECT_TRUE(setter.second(&v, u"abc", &memory));
        // Three units plus the terminator, at two bytes each: (3 + 1) * 2 = 8.
        EXPECT_EQ(memory.requests, std::vector<unsigned long>{8});
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 3u);
        EXPECT_EQ(units(v), std::u16string(u"abc\0", 4));

        // Cut at a zero unit in the middle.
        EXPECT_TRUE(setter.second(&v, std::u16string(u"ab\0cd", 5), &memory));
        EXPECT_EQ(v.wstrLen, 2u);
        // Only the units before the zero are kept: (2 + 1) * 2 = 6 bytes.
        EXPECT_EQ(memory.requests.back(), 6u);

        // Empty: nothing allocated, no stale pointer.
        v = filled();
        EXPECT_TRUE(setter.second(&v, u"", &memory));
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 0u);
        EXPECT_EQ(v.pwstrVal, nullptr);
        // Still only the two earlier requests: the empty text asked for no block.
        EXPECT_EQ(memory.requests.size(), 2u);

        // No memory manager: nothing written.
        v = filled();
        EXPECT_FALSE(setter.second(&v, u"abc", nullptr));
        EXPECT_EQ(v.vt, 0xEEEE);

        // Refused block: type 22, length 0, null pointer.
        memory.refuse = true;
        v = filled();
        EXPECT_FALSE(setter.second(&v, u"abc", &memory));
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 0u);
        EXPECT_EQ(v.pwstrVal, nullptr);
    }
}

#ifndef _WIN32
TEST(Conversion, WideCharactersAboveTheBmpAreCutToOneUnit)
{
    FakeMemory memory;
    tVariant v = filled();
    // On Linux wchar_t is 32 bits; only the low 16 bits of U+1F600 survive, giving the single unit
    // 0xF600.
    EXPECT_TRUE(wstring2var(&v, std::wstring(1, static_cast<wchar_t>(0x1F600)), &memory));
    EXPECT_EQ(v.wstrLen, 1u);
    EXPECT_EQ(v.pwstrVal[0], 0xF600);
}
#endif

TEST(Conversion, AllocWideString)
{
    FakeMemory memory;
    size_t length = 99;
    // Without a memory manager no block comes back, yet the length is still reported: four units.
    EXPECT_EQ(allocWideString(nullptr, u"abcd", &length), nullptr);
    EXPECT_EQ(length, 4u);
    WCHAR_T* empty = allocWideString(&memory, u"", &length);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(length, 0u);
    // An empty text still gets a block for its terminator: one unit, two bytes.
    EXPECT_EQ(memory.requests, std::vector<unsigned long>{2});
    memory.refuse = true;
    // Called without the length argument; a refused block gives null.
    EXPECT_EQ(allocWideString(&memory, u"x"), nullptr);
}

TEST(Conversion, PVariantToThePlatform)
{
    struct Case {
        const char* what;
        PVariant value;
        uint16_t type;
        int64_t bits; // compared on the value's width
        size_t width;
    };
    // An unsigned 4294967295 keeps its 32 bits and reads back as -1 in a VTYPE_I4. The fromSlot
    // values keep only the bytes of their kind's width: 0x1FF gives the one byte 0xFF (-1), and
    // 0x12345 gives 0x2345.
    const Case cases[] = {
        {"bool", PVariant(true), VTYPE_BOOL, 1, 1},
        {"int", PVariant(-2), VTYPE_I4, -2, 4},
        {"unsigned", PVariant(4294967295u), VTYPE_I4, -1, 4},
        {"long long", PVariant(static_cast<long long>(1) << 40), VTYPE_I8, int64_t(1) << 40, 8},
        {"1-byte kind", PVariant::fromSlot(0x10C, 0x1FF), VTYPE_I1, -1, 1},
        {"2-byte kind", PVariant::fromSlot(0x104, 0x12345), VTYPE_I2, 0x2345, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMemory memory;
        tVariant v = platformRecord(0, 0);
        EXPECT_TRUE(PVariant2var(&v, c.value, &memory));
        EXPECT_EQ(v.vt, c.type);
        // Only the first width bytes are compared, so bytes past the kind's width may hold
        // anything.
        EXPECT_EQ(std::memcmp(&v.i64Val, &c.bits, c.width), 0);
    }

    FakeMemory memory;
    tVariant v = platformRecord(0, 0);
    EXPECT_TRUE(PVariant2var(&v, PVariant(2.5f), &memory));
    EXPECT_EQ(v.vt, VTYPE_R4);
    EXPECT_EQ(v.fltVal, 2.5f);
    EXPECT_TRUE(PVariant2var(&v, PVariant(2.5), &memory));
    EXPECT_EQ(v.vt, VTYPE_R8);
    EXPECT_EQ(v.dblVal, 2.5);

    EXPECT_TRUE(PVariant2var(&v, PVariant("héllo"), &memory));
    EXPECT_EQ(v.vt, VTYPE_PSTR);
    EXPECT_EQ(v.strLen, 6u);
    // "héllo" is six UTF-8 bytes, since é takes two; the block holds them and a zero byte: 6 + 1 =
    // 7.
    EXPECT_EQ(memory.requests.back(), 7u);
    EXPECT_EQ(std::string(v.pstrVal, 7), std::string("h\xC3\xA9llo\0", 7));

    // Unlike wstring2var, an empty text still gets a block with the terminator.
    EXPECT_TRUE(PVariant2var(&v, PVariant(PString()), &memory));
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(v.wstrLen, 0u);
    EXPECT_EQ(memory.requests.back(), 2u);
    ASSERT_NE(v.pwstrVal, nullptr);
    EXPECT_EQ(v.pwstrVal[0], 0);

    EXPECT_TRUE(PVariant2var(&v, PVariant(PByteArray("\x01\x00\x02", 3)), &memory));
    EXPECT_EQ(v.vt, VTYPE_BLOB);
    EXPECT_EQ(v.strLen, 3u);
    // A blob's block holds only its bytes, with no terminator: 3.
    EXPECT_EQ(memory.requests.back(), 3u);

    // An invalid PVariant is refused but still leaves the record typed VTYPE_EMPTY.
    EXPECT_FALSE(PVariant2var(&v, PVariant(), &memory));
    EXPECT_EQ(v.vt, VTYPE_EMPTY);

    // Each kind that needs a block must fail both without a memory manager and when the block is
    // refused.
    for (const PVariant& text : {PVariant("a"), PVariant(PString("a")), PVariant(PByteArray("a", 1))}) {
        EXPECT_FALSE(PVariant2var(&v, text, nullptr));
        memory.refuse = true;
        EXPECT_FALSE(PVariant2var(&v, text, &memory));
        memory.refuse = false;
    }
}

TEST(Conversion, Var2Int)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        tVariant value;
        int expected;
        int code;
    };
    // Reals are cut toward zero, 7.9 to 7 and -7.9 to -7. VTYPE_I2 and codes 10 and 14 are read as
    // four bytes of value, so 0x10005 comes back whole. Text, VTYPE_UI4, NaN and reals outside
    // int's range (3e9 is above 2147483647) fail with code 2.
    const Case cases[] = {
        {"int4", platformRecord(VTYPE_I4, -12), -12, 0},
        {"int2 read as 4 bytes", platformRecord(VTYPE_I2, 0x10005), 0x10005, 0},
        {"code 10", platformRecord(VTYPE_ERROR, 3), 3, 0},
        {"code 14", platformRecord(VTYPE_UI1, 200), 200, 0},
        {"double 7.9", makeReal(7.9), 7, 0},
        {"double -7.9", makeReal(-7.9), -7, 0},
        {"float 2.5", makeFloat(2.5f), 2, 0},
        {"text", makeText(u"5", 1), 0, 2},
        {"uint4", platformRecord(VTYPE_UI4, 1), 0, 2},
        {"NaN", makeReal(nan), 0, 2},
        {"out of range", makeReal(3e9), 0, 2},
        {"float out of range", makeFloat(-3e9f), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error starts with code 55 and a message, so a success must reset the code to 0 and a
        // failure must replace the message.
        PError error(55, PString("stale"));
        EXPECT_EQ(var2int(&c.value, &error), c.expected);
        EXPECT_EQ(error.code(), c.code);
        if (c.code) {
            EXPECT_EQ(error.message().toStdString(), "var->int convertion suddenly failed");
        }

        int out = 1234;
        // tryVar2int answers the same cases but writes out only on success; on failure out keeps
        // 1234.
        EXPECT_EQ(tryVar2int(&c.value, &out), c.code == 0);
        EXPECT_EQ(out, c.code == 0 ? c.expected : 1234);
    }
    PError error;
    // A null source sets a message of its own, and a null error pointer is accepted.
    EXPECT_EQ(var2int(nullptr, &error), 0);
    EXPECT_EQ(error.message().toStdString(), "source data corrupted");
    EXPECT_EQ(var2int(nullptr), 0);
}

TEST(Conversion, Var2Double)
{
    struct Case {
        const char* what;
        tVariant value;
        bool ok;
        double expected;
    };
    // All 64 bits of a VTYPE_UI8 read unsigned give 2^64 - 1, which rounds to
    // 18446744073709551616.0 (2^64) as a double. VTYPE_UI2 is read as four signed bytes, so
    // 0xFFFFFFFF gives -1.0, while VTYPE_UI4 is read unsigned. Bool and text fail and leave 42.
    const Case cases[] = {
        {"uint8 all bits", platformRecord(VTYPE_UI8, -1), true, 18446744073709551616.0},
        {"uint2 read as 4 signed bytes", platformRecord(VTYPE_UI2, 0xFFFFFFFF), true, -1.0},
        {"uint4", platformRecord(VTYPE_UI4, 0xFFFFFFFF), true, 4294967295.0},
        {"int8", platformRecord(VTYPE_I8, -(int64_t(1) << 40)), true, -1099511627776.0},
        {"float", makeFloat(0.5f), true, 0.5},
        {"bool", platformRecord(VTYPE_BOOL, 1), false, 0},
        {"text", makeText(u"1", 1), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double out = 42;
        EXPECT_EQ(var2double(&c.value, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.expected : 42);
        int unused = 0;
        // var2double reads the unsigned kinds, those from VTYPE_UI2 to VTYPE_UI8, but tryVar2int
        // must refuse them.
        if (c.value.vt >= VTYPE_UI2 && c.value.vt <= VTYPE_UI8) {
            EXPECT_FALSE(tryVar2int(&c.value, &unused));
        }
    }
}

TEST(Conversion, TextsFromThePlatform)
{
    const tVariant text = makeText(u"abc", 2);
    // wstrLen says two units, though the buffer goes on to c and a terminator.
    EXPECT_EQ(var2PString(&text).toStdU16String(), u"ab");
    EXPECT_EQ(var2wstring(&text), L"ab");

    tVariant bytes = platformRecord(VTYPE_PSTR, 0);
    bytes.pstrVal = const_cast<char*>("abc");
    bytes.strLen = 3;
    // A VTYPE_PSTR record holds byte text, and neither reader turns it into a string.
    EXPECT_EQ(var2PString(&bytes).size(), 0u);
    EXPECT_TRUE(var2wstring(&bytes).empty());

    // A null block with a length above 0 is never read.
    for (uint16_t type : {VTYPE_PWSTR, VTYPE_PSTR, VTYPE_BLOB}) {
        const tVariant broken = platformRecord(type, 0);
        tVariant withLength = broken;
        withLength.strLen = 5;
        EXPECT_EQ(var2PString(&withLength).size(), 0u);
        EXPECT_TRUE(var2wstring(&withLength).empty());
        EXPECT_EQ(var2PVariant(&withLength).toString().size(), 0u);
    }
    // A null record gives an empty string.
    EXPECT_EQ(var2PString(nullptr).size(), 0u);
}

TEST(Conversion, Var2PVariant)
{
    struct Case {
        const char* what;
        tVariant value;
        int kind;
        std::string text;
    };
    tVariant bytes = platformRecord(VTYPE_PSTR, 0);
    bytes.pstrVal = const_cast<char*>("h\xC3\xA9");
    bytes.strLen = 3;
    tVariant blob = bytes;
    blob.vt = VTYPE_BLOB;
    // VTYPE_UI4 0xFFFFFFFF is read as signed 32 bits and gives -1. Empty, null, VTYPE_ERROR,
    // VTYPE_VARIANT and VTYPE_CLSID records have no counterpart and give kind 0 with empty text.
    const Case cases[] = {
        {"uint4 max", platformRecord(VTYPE_UI4, 0xFFFFFFFF), 0x106, "-1"},
        {"int2", platformRecord(VTYPE_I2, 7), 0x106, "7"},
        {"hresult", platformRecord(VTYPE_HRESULT, 9), 0x106, "9"},
        {"float", makeFloat(2.5f), 0x201, "2.5"},
        {"double", makeReal(0.1), 0x202, "0.1"},
        {"byte text", bytes, 0x401, "h\xC3\xA9"},
        {"bool", platformRecord(VTYPE_BOOL, 1), 0x101, "true"},
        {"int8", platformRecord(VTYPE_I8, -5), 0x10A, "-5"},
        {"uint8", platformRecord(VTYPE_UI8, 3), 0x10A, "3"},
        {"text", makeText(u"ab", 2), 0x402, "ab"},
        {"blob", blob, 0x801, "h\xC3\xA9"},
        {"empty", platformRecord(VTYPE_EMPTY, 0), 0, ""},
        {"null", platformRecord(VTYPE_NULL, 0), 0, ""},
        {"code 10", platformRecord(VTYPE_ERROR, 1), 0, ""},
        {"variant", platformRecord(VTYPE_VARIANT, 0), 0, ""},
        {"code 24", platformRecord(VTYPE_CLSID, 0), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PVariant v = var2PVariant(&c.value);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.toStdString(), c.text);
    }
    EXPECT_FALSE(var2PVariant(nullptr).isValid());
    EXPECT_EQ(var2PVariant(&cases[0].value).toInt(), -1);
    // A VTYPE_UI8 keeps all 64 bits: 2^32 + 5 comes back whole, not cut to 5.
    const tVariant wide = platformRecord(VTYPE_UI8, (int64_t(1) << 32) + 5);
    EXPECT_EQ(var2PVariant(&wide).toULongLong(), (1ull << 32) + 5);
}

#ifndef _WIN32
TEST(Conversion, Var2TvarAndFreeVar)
{
    FakeMemory memory;
    tVariant v = filled();
    // var2tvar stores a bool as the integer 1 in a VTYPE_I4, and a float as a double.
    EXPECT_EQ(var2tvar(PVariant(true), &v, &memory).code(), 0);
    EXPECT_EQ(v.vt, VTYPE_I4);
    EXPECT_EQ(v.i64Val, 1);
    EXPECT_EQ(var2tvar(PVariant(-3), &v, &memory).code(), 0);
    EXPECT_EQ(v.i64Val, -3);
    EXPECT_EQ(var2tvar(PVariant(2.5f), &v, &memory).code(), 0);
    EXPECT_EQ(v.vt, VTYPE_R8);
    EXPECT_EQ(v.dblVal, 2.5);
    // The four bytes A, 0, B, 0 are taken as two 16-bit units, giving the text AB.
    EXPECT_EQ(var2tvar(PVariant(PByteArray("A\0B\0", 4)), &v, &memory).code(), 0);
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(units(v), std::u16string(u"AB\0", 3));
    // Unlike PVariant2var, an invalid value succeeds here and leaves an empty wide text.
    EXPECT_EQ(var2tvar(PVariant(), &v, &memory).code(), 0);
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(v.wstrLen, 0u);

    const PError error = var2tvar(PVariant(1), nullptr, &memory);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.message().toStdString(), "dest pointer corrupted");

    ASSERT_TRUE(PString2var(&v, PString("x"), &memory));
    void* block = v.pwstrVal;
    // freeVar hands the block back to the memory manager once, then resets the record to
    // VTYPE_EMPTY with a null pointer.
    freeVar(&v, &memory);
    EXPECT_EQ(memory.freed, std::vector<void*>{block});
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
    EXPECT_EQ(v.pwstrVal, nullptr);
    v = platformRecord(VTYPE_I4, 5);
    // A number owns no block: nothing more is freed, but its value is zeroed.
    freeVar(&v, &memory);
    EXPECT_EQ(memory.freed.size(), 1u);
    EXPECT_EQ(v.i64Val, 0);
}

TEST(Conversion, FurtherLinuxConversions)
{
    FakeMemory memory;
    tVariant v = filled();
    // A zero length is refused and leaves the record typed VTYPE_EMPTY.
    EXPECT_FALSE(blob2var(&v, "x", 0, &memory));
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
    EXPECT_TRUE(blob2var(&v, "xyz", 3, &memory));
    EXPECT_EQ(v.vt, VTYPE_BLOB);
    EXPECT_EQ(var2PByteArray(&v).size(), 3u);

    float f = 0;
    const tVariant big = platformRecord(VTYPE_UI8, -1);
    EXPECT_TRUE(var2float(&big, &f));
    // All bits of a VTYPE_UI8 are read unsigned: 2^64 - 1 gives about 1.8446744e19 as a float.
    EXPECT_FLOAT_EQ(f, 1.8446744e19f);
    // 8-byte integers answer only when their value fits in 32 bits.
    const struct {
        uint16_t type;
        int64_t bits;
        bool ok;
        int32_t value;
    } int32Cases[] = {
        {VTYPE_I8, (int64_t(1) << 32) + 7, false, 0},
        {VTYPE_I8, -5, true, -5},
        {VTYPE_I8, int64_t(INT32_MIN) - 1, false, 0},
        {VTYPE_UI8, int64_t(INT32_MAX), true, INT32_MAX},
        {VTYPE_UI8, int64_t(INT32_MAX) + 1, false, 0},
        {VTYPE_UI8, -1, false, 0},
        {VTYPE_I4, -9, true, -9},
        {VTYPE_PWSTR, 0, false, 0},
    };
    // VTYPE_UI8 -1 has every bit set, so read unsigned it is 2^64 - 1 and fails; VTYPE_PWSTR is no
    // number at all.
    for (const auto& c : int32Cases) {
        int32_t out = 0;
        const tVariant source = platformRecord(c.type, c.bits);
        EXPECT_EQ(tryVar2int32(&source, &out), c.ok) << c.type << " " << c.bits;
        EXPECT_EQ(out, c.value) << "untouched on failure";
    }
}
#endif

} // namespace
