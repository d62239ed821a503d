// Further variant constructors, getters and equality of the Linux build.
#ifndef _WIN32

#include "PVariant.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PVariantExt, ConstructorKinds)
{
    // Each row pairs a variant with the kind it must report and the text toStdString must give; a
    // null text skips the text check, as for the signed char and byte-array rows.
    const struct {
        PVariant value;
        int kind;
        const char* text;
    } cases[] = {
        {PVariant(static_cast<signed char>(-5)), PVariantKind::Char, nullptr},
        {PVariant(static_cast<unsigned char>(200)), PVariantKind::UChar, "200"},
        {PVariant(static_cast<short>(-300)), PVariantKind::Short, "-300"},
        {PVariant(static_cast<unsigned short>(65000)), PVariantKind::UShort, "65000"},
        {PVariant(-7L), PVariantKind::Long, "-7"},
        {PVariant(18446744073709551615ULL), PVariantKind::ULongLong, "18446744073709551615"},
        {PVariant(L"wide"), PVariantKind::WideString, "wide"},
        {PVariant("a\0b", std::size_t(3)), PVariantKind::Bytes, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind);
        if (c.text) {
            EXPECT_EQ(c.value.toStdString(), c.text);
        }
    }
    // The byte-array constructor takes an explicit length, so "a\0b" keeps its embedded zero and
    // yields 3 bytes rather than stopping at the zero.
    EXPECT_EQ(PVariant("a\0b", std::size_t(3)).toByteArray().size(), 3u);
    // Reading -5 back as long long gives -5, so the 1-byte signed kind is sign-extended on the way
    // out.
    EXPECT_EQ(PVariant(static_cast<signed char>(-5)).toLongLong(), -5);
}

// A long keeps every bit it has: 8 bytes in the 64-bit Linux build, 4 in the 32-bit one.
TEST(PVariantExt, LongKeepsItsWidth)
{
    // The extremes exercise every bit of a long; max / 3 is 0x2AAAAAAAAAAAAAAA on 64 bits, a value
    // with alternating bits that is no boundary.
    const long values[] = {0L, 5L, -1L, std::numeric_limits<long>::max(), std::numeric_limits<long>::min(),
                           std::numeric_limits<long>::max() / 3};
    for (long value : values) {
        const PVariant v(value);
        EXPECT_EQ(v.toLongLong(), value);
        EXPECT_EQ(v.toStdString(), std::to_string(value));
        // The expectation uses the same cast, so values wider than a double's 53-bit mantissa,
        // such as max, must round exactly as static_cast<double> does.
        EXPECT_EQ(v.toDouble(), static_cast<double>(value));
        // Every pair in the table is compared, so each value must equal only itself, including max
        // against min and max / 3.
        for (long other : values)
            EXPECT_EQ(v == PVariant(other), value == other) << value << " and " << other;
    }
}

TEST(PVariantExt, NarrowingGettersTable)
{
    const struct {
        const char* name;
        PVariant value;
        // Integer sources narrow by keeping their low bits: 0x123456789 gives 0x89, 0x6789 and
        // 0x23456789, and int -1 gives 0xFF, 0xFFFF and 0xFFFFFFFF; toUChar gives 0 for every row
        // that is not an integer.
        unsigned char uchar;
        unsigned short ushort;
        unsigned long ulong;
        long long longlong;
        // The flag all four getters must report for the row: integer kinds report true, while
        // real, text and empty rows report false even when a number comes back.
        bool ok;
    } cases[] = {
        {"int -1", PVariant(-1), 0xFF, 0xFFFF, 0xFFFFFFFFul, -1, true},
        {"short -2", PVariant(static_cast<short>(-2)), 0xFE, 0xFFFE, 0xFFFEul, -2, true},
        {"uint max", PVariant(0xFFFFFFFFu), 0xFF, 0xFFFF, 0xFFFFFFFFul, 4294967295LL, true},
        {"long long", PVariant(0x123456789LL), 0x89, 0x6789, 0x23456789ul, 0x123456789LL, true},
        {"double -2.9", PVariant(-2.9), 0, 0xFFFE, 0xFFFFFFFEul, -2, false},
        {"float 70000.5", PVariant(70000.5f), 0, static_cast<unsigned short>(70000), 70000ul, 70000, false},
        {"text 12", PVariant("12"), 0, 12, 12ul, 12, false},
        {"text -3", PVariant("-3"), 0, 0xFFFD, 0xFFFFFFFDul, -3, false},
        {"empty", PVariant(), 0, 0, 0ul, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Presetting ok to the opposite of the expected flag makes a getter that never writes it
        // fail the next check.
        bool ok = !c.ok;
        EXPECT_EQ(c.value.toUChar(&ok), c.uchar);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(c.value.toUShort(&ok), c.ushort);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(c.value.toULong(&ok), c.ulong);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(c.value.toLongLong(&ok), c.longlong);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_EQ(PVariant(42).text(), PString("42"));
}

TEST(PVariantExt, EqualityTable)
{
    // Two separately built NaN variants compare unequal, so real kinds compare by value, yet the
    // copy loop below expects a NaN variant to equal its own copy.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        PVariant a;
        PVariant b;
        // Each row is checked in both orders and against != as well; an int equals only the exact
        // text "1", not "01" of the same number, and an empty variant differs from 0.
        bool equal;
    } cases[] = {
        {"same ints", PVariant(1), PVariant(1), true},
        {"different ints", PVariant(1), PVariant(2), false},
        {"int and text of it", PVariant(1), PVariant("1"), true},
        {"int and other text", PVariant(1), PVariant("01"), false},
        {"doubles", PVariant(2.5), PVariant(2.5), true},
        {"NaNs", PVariant(nan), PVariant(nan), false},
        {"floats", PVariant(0.5f), PVariant(0.5f), true},
        {"texts", PVariant("abc"), PVariant("abc"), true},
        {"texts differ", PVariant("abc"), PVariant("abd"), false},
        {"equal bytes", PVariant("xy", std::size_t(2)), PVariant("xy", std::size_t(2)), true},
        {"different bytes", PVariant("xy", std::size_t(2)), PVariant("xz", std::size_t(2)), false},
        {"bytes and a prefix", PVariant("xy", std::size_t(2)), PVariant("x", std::size_t(1)), false},
        {"two empty", PVariant(), PVariant(), true},
        {"empty and zero", PVariant(), PVariant(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    for (const PVariant& v : {PVariant(nan), PVariant("xy", std::size_t(2)), PVariant(3), PVariant()}) {
        const PVariant copy = v;
        EXPECT_TRUE(copy == v) << "a value equals its copy";
    }
}

} // namespace

#endif
