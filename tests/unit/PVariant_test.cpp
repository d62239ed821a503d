/*
 * Unit tests pin the kind number each PVariant constructor records and how the getters convert
 * each kind, together with the ok flag they report. Most tests are tables of named rows run under
 * SCOPED_TRACE so a failure names its row; getter tables go through expectGetter, which calls the
 * getter through a member pointer, once with a flag and once with nullptr. byteVariant and rawOf
 * move between std::string and PByteArray so rows can hold embedded zeros, and PVariant::fromSlot
 * builds a variant straight from a kind and a raw slot value.
 */
#include "PVariant.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// Wrapping the text in PByteArray first makes the variant the byte-array kind, and passing the
// size keeps embedded zeros.
PVariant byteVariant(const std::string &raw) { return PVariant(PByteArray(raw.data(), raw.size())); }

std::string rawOf(const PByteArray &bytes)
{
    // Building from constData and size keeps embedded zeros; a null constData maps to an empty
    // string instead of being read.
    return bytes.constData() ? std::string(bytes.constData(), bytes.size()) : std::string();
}

// One table row: expected is what the getter must return both with an ok pointer and with nullptr,
// and ok is the flag it must report.
template <class T>
struct GetterCase
{
    const char *name;
    PVariant value;
    T expected;
    bool ok;
};

// Checks one getter over a table: its value and the ok it reports, with ok
// preset to the wrong answer so that a getter that leaves it alone fails.
template <class T, std::size_t N>
void expectGetter(const GetterCase<T> (&cases)[N], T (PVariant::*getter)(bool *) const)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = !c.ok;
        EXPECT_EQ((c.value.*getter)(&ok), c.expected);
        EXPECT_EQ(ok, c.ok);
        // A second call with nullptr checks that the flag is optional and that the value does not
        // depend on it.
        EXPECT_EQ((c.value.*getter)(nullptr), c.expected);
    }
}

// All 64 bits set: 18446744073709551615 as unsigned, and the pattern that -1 sign-extends to.
constexpr std::uint64_t kAllOnes = ~std::uint64_t(0);

} // namespace

TEST(PVariant, KindOfEachConstructor)
{
    struct Case
    {
        const char *name;
        PVariant value;
        int kind;
    };
    // Kinds are pinned as raw numbers; char pointer and std::string share one kind, while
    // std::wstring and PString each have their own.
    const Case cases[] = {
        {"default", PVariant(), PVariantKind::Invalid},
        {"bool", PVariant(true), 0x101},
        {"int", PVariant(5), 0x106},
        {"unsigned", PVariant(5u), 0x10E},
        {"long long", PVariant(5LL), 0x10A},
        {"float", PVariant(1.5f), 0x201},
        {"double", PVariant(1.5), 0x202},
        {"char pointer", PVariant("a"), 0x401},
        {"std::string", PVariant(std::string("a")), 0x401},
        {"std::wstring", PVariant(std::wstring(L"a")), 0x402},
        {"PString", PVariant(PString("a")), 0x403},
        {"PByteArray", PVariant(PByteArray("a", 1)), 0x801},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.kind(), c.kind);
        // The default row passes only if Invalid is 0, so isValid is expected to mean a nonzero
        // kind.
        EXPECT_EQ(c.value.isValid(), c.kind != 0);
    }
}

TEST(PVariant, MovedFromIsEmpty)
{
    PVariant a(PString("x"));
    PVariant b(std::move(a));
    // After the move the source is expected to be invalid and print as empty, for the move
    // constructor here and for move assignment below.
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a.toStdString(), "");
    EXPECT_EQ(b.toStdString(), "x");

    PVariant c;
    c = std::move(b);
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(c.toStdString(), "x");
}

TEST(PVariant, ToBool)
{
    // Integers are true when nonzero, so -1 is true, but reals and numeric text are true only when
    // positive: -1.0 and "-5" read false. Words compare without regard to case, and text that is
    // neither number nor word, like "yes", gives false with ok still true; only empty and bytes
    // report ok false.
    const GetterCase<bool> cases[] = {
        {"empty", PVariant(), false, false},
        {"bytes", byteVariant("1"), false, false},
        {"true", PVariant(true), true, true},
        {"false", PVariant(false), false, true},
        {"int 0", PVariant(0), false, true},
        {"int -1", PVariant(-1), true, true},
        {"double 1.0", PVariant(1.0), true, true},
        {"double 0.5", PVariant(0.5), true, true},
        {"double -1.0", PVariant(-1.0), false, true},
        {"float 0.0", PVariant(0.0f), false, true},
        {"text TRUE", PVariant("TRUE"), true, true},
        {"text false", PVariant("false"), false, true},
        {"wide text True", PVariant(std::wstring(L"True")), true, true},
        {"PString fAlSe", PVariant(PString("fAlSe")), false, true},
        {"text with trailing blank", PVariant("False "), false, true},
        {"text 5", PVariant("5"), true, true},
        {"text -5", PVariant("-5"), false, true},
        {"text not a number", PVariant("yes"), false, true},
    };
    expectGetter(cases, &PVariant::toBool);
}

TEST(PVariant, ToInt)
{
    // Integer kinds keep their low 32 bits, so (1 << 32) + 5 gives 5 and 4294967295u gives -1, and
    // the slot rows show 0xFFFF as -1 for Short but 65535 for UShort. Reals truncate toward zero
    // and saturate, 1e20 giving INT_MAX, and text takes its leading number after blanks, "abc"
    // giving 0 with ok true.
    const GetterCase<int> cases[] = {
        {"int", PVariant(-7), -7, true},
        {"unsigned max", PVariant(4294967295u), -1, true},
        {"bool", PVariant(true), 1, true},
        {"8-byte value keeps its low 32 bits", PVariant((1LL << 32) + 5), 5, true},
        {"2-byte signed sign-extends", PVariant::fromSlot(PVariantKind::Short, 0xFFFF), -1, true},
        {"2-byte unsigned zero-extends", PVariant::fromSlot(PVariantKind::UShort, 0xFFFF), 65535, true},
        {"1-byte signed sign-extends", PVariant::fromSlot(PVariantKind::Char, 0x80), -128, true},
        {"1-byte unsigned zero-extends", PVariant::fromSlot(PVariantKind::UChar, 0xFF), 255, true},
        {"double truncates", PVariant(3.99), 3, true},
        {"negative double truncates toward 0", PVariant(-3.99), -3, true},
        {"float truncates", PVariant(2.5f), 2, true},
        {"double out of range saturates", PVariant(1e20), INT_MAX, true},
        {"text with a leading number", PVariant("12abc"), 12, true},
        {"text with blanks and sign", PVariant(std::wstring(L" -42")), -42, true},
        {"text not a number", PVariant("abc"), 0, true},
        {"empty", PVariant(), 0, false},
        {"bytes", byteVariant("12"), 0, false},
    };
    expectGetter(cases, &PVariant::toInt);
}

TEST(PVariant, ToUInt)
{
    // Unlike toInt, text still converts, "12abc" to 12, but reports ok false; int -1 reads back as
    // 4294967295.
    const GetterCase<unsigned> cases[] = {
        {"int -1", PVariant(-1), 4294967295u, true},
        {"unsigned", PVariant(7u), 7u, true},
        {"8-byte value", PVariant((1LL << 32) + 5), 5u, true},
        {"double truncates", PVariant(3.7), 3u, true},
        {"text", PVariant("12abc"), 12u, false},
        {"empty", PVariant(), 0u, false},
        {"bytes", byteVariant("1"), 0u, false},
    };
    expectGetter(cases, &PVariant::toUInt);
}

TEST(PVariant, ToLong)
{
    // Only integer kinds report ok true here; reals truncate and text converts, but both report
    // false. 4294967295u comes back as -1L, the 32-bit pattern sign-extended to long.
    const GetterCase<long> cases[] = {
        {"int", PVariant(-5), -5L, true},
        {"unsigned max is the 32-bit -1", PVariant(4294967295u), -1L, true},
        {"double", PVariant(2.9), 2L, false},
        {"float", PVariant(-2.9f), -2L, false},
        {"text", PVariant("8"), 8L, false},
        {"empty", PVariant(), 0L, false},
    };
    expectGetter(cases, &PVariant::toLong);
}

TEST(PVariant, ToULongLong)
{
    // The source's signedness decides the widening: int -1 sign-extends to kAllOnes while
    // 4294967295u zero-extends, and text "-3" is sign-extended to kAllOnes - 2, that is
    // 18446744073709551613. Reals and text report ok false.
    const GetterCase<unsigned long long> cases[] = {
        {"negative int keeps its sign", PVariant(-1), kAllOnes, true},
        {"unsigned max zero-extends", PVariant(4294967295u), 4294967295ULL, true},
        {"8-byte value", PVariant(-2LL), kAllOnes - 1, true},
        {"8-byte unsigned", PVariant::fromSlot(PVariantKind::ULongLong, kAllOnes), kAllOnes, true},
        {"bool", PVariant(true), 1ULL, true},
        {"double truncates", PVariant(2.9), 2ULL, false},
        {"large double", PVariant(1e19), 10000000000000000000ULL, false},
        {"text is sign-extended", PVariant("-3"), kAllOnes - 2, false},
        {"empty", PVariant(), 0ULL, false},
        {"bytes", byteVariant("1"), 0ULL, false},
    };
    expectGetter(cases, &PVariant::toULongLong);
}

TEST(PVariant, ToDouble)
{
    // kAllOnes as ULongLong expects 18446744073709551616.0, 2 to the 64th, because the nearest
    // double to 2^64 - 1 is 2^64; text reports ok true even when, as with "x", no number is found.
    const GetterCase<double> cases[] = {
        {"negative int keeps its sign", PVariant(-1), -1.0, true},
        {"unsigned max", PVariant(4294967295u), 4294967295.0, true},
        {"negative 8-byte value", PVariant(-(1LL << 40)), -1099511627776.0, true},
        {"8-byte unsigned max", PVariant::fromSlot(PVariantKind::ULongLong, kAllOnes), 18446744073709551616.0, true},
        {"2-byte signed", PVariant::fromSlot(PVariantKind::Short, 0x8000), -32768.0, true},
        {"bool", PVariant(true), 1.0, true},
        {"float widens", PVariant(2.5f), 2.5, true},
        {"double", PVariant(-0.125), -0.125, true},
        {"text with a leading number", PVariant("2.5x"), 2.5, true},
        {"text not a number", PVariant("x"), 0.0, true},
        {"empty", PVariant(), 0.0, false},
        {"bytes", byteVariant("1"), 0.0, false},
    };
    expectGetter(cases, &PVariant::toDouble);
}

TEST(PVariant, ToStdString)
{
    struct Case
    {
        const char *name;
        PVariant value;
        std::string text;
    };
    // Reals print with six significant digits as printf's %g does: 3.14159265 gives "3.14159",
    // 1e20 gives "1e+20" and 100.0 gives "100". An unknown real kind prints empty, wide text turns
    // into UTF-8, and bytes pass through with their zeros.
    const Case cases[] = {
        {"empty", PVariant(), ""},
        {"true", PVariant(true), "true"},
        {"false", PVariant(false), "false"},
        {"character kind", PVariant::fromSlot(PVariantKind::Char, 'A'), "A"},
        {"negative int", PVariant(-42), "-42"},
        {"unsigned prints unsigned", PVariant(4294967295u), "4294967295"},
        {"8-byte value at its width", PVariant((1LL << 32) + 5), "4294967301"},
        {"negative 8-byte value", PVariant(-(1LL << 40)), "-1099511627776"},
        {"8-byte unsigned", PVariant::fromSlot(PVariantKind::ULongLong, kAllOnes), "18446744073709551615"},
        {"2-byte signed", PVariant::fromSlot(PVariantKind::Short, 0xFFFF), "-1"},
        {"2-byte unsigned", PVariant::fromSlot(PVariantKind::UShort, 0xFFFF), "65535"},
        {"whole double", PVariant(100.0), "100"},
        {"fraction", PVariant(0.1), "0.1"},
        {"large double", PVariant(1e20), "1e+20"},
        {"six significant digits", PVariant(3.14159265), "3.14159"},
        {"float", PVariant(2.5f), "2.5"},
        {"unknown real kind", PVariant::fromSlot(0x203, 5), ""},
        {"UTF-8 text", PVariant("\xD0\x9A"), "\xD0\x9A"},
        {"wide text", PVariant(std::wstring(L"\u041A")), "\xD0\x9A"},
        {"bytes unchanged", byteVariant(std::string("A\0B\0", 4)), std::string("A\0B\0", 4)},
        {"empty bytes", PVariant(PByteArray()), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toStdString(), c.text);
    }
}

TEST(PVariant, ToStdWString)
{
    struct Case
    {
        const char *name;
        PVariant value;
        std::wstring text;
    };
    // Byte arrays decode as UTF-8, D0 9A giving U+041A, and a byte that is no valid UTF-8, like
    // 0xFF, is dropped rather than replaced.
    const Case cases[] = {
        {"empty", PVariant(), L""},
        {"int", PVariant(-42), L"-42"},
        {"unsigned", PVariant(4294967295u), L"4294967295"},
        {"double", PVariant(2.5), L"2.5"},
        {"bool", PVariant(true), L"true"},
        {"character kind", PVariant::fromSlot(PVariantKind::Char, 'z'), L"z"},
        {"text", PVariant(PString(u"\u041A")), L"\u041A"},
        {"bytes decode as UTF-8", byteVariant("\xD0\x9A"), L"\u041A"},
        {"invalid bytes are skipped", byteVariant("a\xFF" "b"), L"ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toStdWString(), c.text);
    }
}

TEST(PVariant, ToString)
{
    // toString reads byte arrays as 16-bit units, low byte first: "A\0B\0" gives "AB" and 1A 04
    // gives U+041A.
    EXPECT_EQ(byteVariant(std::string("A\0B\0", 4)).toString(), PString("AB"));
    EXPECT_EQ(byteVariant(std::string("A\0B", 3)).toString(), PString("A")); // odd byte dropped
    EXPECT_EQ(byteVariant(std::string("\x1A\x04", 2)).toString(), PString(u"\u041A"));
    EXPECT_EQ(PVariant().toString(), PString());
    EXPECT_EQ(PVariant(7).toString(), PString("7"));
    EXPECT_EQ(PVariant(-1).toString(), PString("-1"));
    EXPECT_EQ(PVariant(false).toString(), PString("false"));
    EXPECT_EQ(PVariant(std::wstring(L"w")).toString(), PString("w"));
    // A lone surrogate unit is expected to pass through unchanged rather than be replaced.
    EXPECT_EQ(PVariant(PString(u"\xD800")).toString(), PString(u"\xD800"));
}

TEST(PVariant, ToByteArray)
{
    struct Case
    {
        const char *name;
        PVariant value;
        std::string bytes;
    };
    // Numbers give their in-memory bytes at their kind's width, low byte first: the UChar slot
    // 0x1FF keeps only 0xFF and Short 0x1234 gives 34 12. Narrow text gives its UTF-8 bytes, while
    // wide text and PString give two bytes per unit, "AB" becoming A 0 B 0.
    const Case cases[] = {
        {"bool", PVariant(true), "\x01"},
        {"character kind", PVariant::fromSlot(PVariantKind::Char, 'A'), "A"},
        {"1-byte unsigned", PVariant::fromSlot(PVariantKind::UChar, 0x1FF), "\xFF"},
        {"2-byte", PVariant::fromSlot(PVariantKind::Short, 0x1234), "\x34\x12"},
        {"int", PVariant(-1), "\xFF\xFF\xFF\xFF"},
        {"unsigned", PVariant(0x01020304u), "\x04\x03\x02\x01"},
        {"float", PVariant(1.0f), std::string("\0\0\x80\x3F", 4)},
        {"8-byte", PVariant(0x0102030405060708LL), "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {"double", PVariant(1.0), std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
        {"UTF-8 text", PVariant("\xC3\xA9"), "\xC3\xA9"},
        {"wide text", PVariant(std::wstring(L"\u00E9")), std::string("\xE9\0", 2)},
        {"PString", PVariant(PString("AB")), std::string("A\0B\0", 4)},
        {"empty", PVariant(), ""},
        {"empty text", PVariant(""), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawOf(c.value.toByteArray()), c.bytes);
    }

    const PByteArray stored("xyz", 3);
    // Equal data pointers mean neither the constructor nor the getter copied the buffer of stored.
    EXPECT_EQ(PVariant(stored).toByteArray().constData(), stored.constData()); // shared, not copied
}

TEST(PVariant, CopiesReadTheSameValue)
{
    const PVariant original(PString("shared"));
    const PVariant copy = original;
    PVariant assigned;
    assigned = original;
    EXPECT_EQ(copy.toString(), PString("shared"));
    // 0x403 is the PString kind from the constructor table, so assignment keeps the source's kind.
    EXPECT_EQ(assigned.kind(), 0x403);
}
