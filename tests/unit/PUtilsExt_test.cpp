// Base64, hexadecimal, case and sleep helpers of the Linux build.
#ifndef _WIN32

#include "PUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Each case is checked in both directions, so padding on encode and its handling on decode are
// tested together; the explicit length keeps the trailing zero byte in the string.
TEST(Base64, EncodeTable)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBase64(c.bytes), c.text);
        EXPECT_EQ(fromBase64(c.text), c.bytes) << c.text;
    }
}

// Spaces, newlines and padding are skipped rather than rejected, and '-' and '_' decode like '+'
// and '/', as the same bytes in the encode table show.
TEST(Base64, DecodeSkipsForeignCharactersAndTakesTheUrlAlphabet)
{
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"TW Fu", "Man"},
        {"TWE=", "Ma"},
        {"TW\nE", "Ma"},
        {"-_8A", std::string("\xfb\xff\x00", 3)},
        {"TWFuT", "Man"}, // a single leftover symbol gives nothing
        {"====", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromBase64(c.text), c.bytes) << c.text;
    // The URL symbols count as Base64 characters, but padding and spaces do not.
    EXPECT_TRUE(isBase64Char('-'));
    EXPECT_TRUE(isBase64Char('_'));
    EXPECT_FALSE(isBase64Char('='));
    EXPECT_FALSE(isBase64Char(' '));
}

// Non-ASCII wide text survives a full encode and decode.
TEST(Base64, WideTextTravelsAsUtf8)
{
    EXPECT_EQ(toBase64(std::wstring(L"Man")), L"TWFu");
    EXPECT_EQ(fromBase64(toBase64(std::wstring(L"Касса"))), L"Касса");
}

TEST(Hex, BeforeAndAfterEveryByte)
{
    // The prefix and separator are added around every byte, the last one included, hence the
    // trailing comma.
    EXPECT_EQ(toHex(std::string("\x0a\xff", 2), ",", "0x"), "0x0a,0xff,");
    EXPECT_EQ(toHex(std::string("\x0a\xff", 2)), "0aff");
    EXPECT_EQ(toHex(std::string(), ",", "0x"), "");
}

TEST(CaseHelpers, WholeTextMapped)
{
    EXPECT_EQ(toLowerCase(std::string("AbC-1")), "abc-1");
    EXPECT_EQ(toUpperCase(std::string("AbC-1")), "ABC-1");
    EXPECT_EQ(toUpperCase(std::wstring(L"abc")), L"ABC");
    EXPECT_EQ(toLowerCase(std::wstring(L"ABC")), L"abc");
    EXPECT_EQ(upperCaseFirst(std::string("hello world")), "Hello world");
    EXPECT_EQ(upperCaseFirst(std::wstring(L"hello")), L"Hello");
    EXPECT_EQ(upperCaseFirst(std::string()), "");
}

TEST(Sleeps, WaitAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    // 20000 µs plus 5000000 ns is 20 ms plus 5 ms, so at least 25 ms must pass on the steady
    // clock, which wall-clock changes do not move.
    sleepForMicroseconds(20000);
    sleepForNanoseconds(5000000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

} // namespace

#endif
