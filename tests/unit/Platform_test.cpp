// Facts every build relies on: type widths differ between the four builds, and
// texts that cross the platform interface are 16-bit units everywhere.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>

static_assert(sizeof(char16_t) == 2, "platform texts are 16-bit units");
static_assert(CHAR_BIT == 8, "8-bit bytes");
#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2, "wchar_t is 16 bits on Windows");
static_assert(sizeof(long) == 4, "long is 32 bits on Windows");
#else
static_assert(sizeof(wchar_t) == 4, "wchar_t is 32 bits on Linux");
static_assert(sizeof(long) == sizeof(void*), "long is pointer-sized on Linux");
#endif

TEST(Platform, TypeWidthsMatchTheBuild)
{
#if defined(_WIN64)
    EXPECT_EQ(sizeof(void*), 8u);
    EXPECT_EQ(sizeof(long), 4u);
#elif defined(_WIN32)
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
#else
    EXPECT_EQ(sizeof(long), sizeof(void*));
#endif
    EXPECT_EQ(sizeof(long long), 8u);
    EXPECT_EQ(sizeof(std::int64_t), 8u);
}

TEST(Platform, WideCharacterRange)
{
#ifdef _WIN32
    // Characters above U+FFFF need a surrogate pair in wide text.
    EXPECT_EQ(sizeof(L"\U0001F600") / sizeof(wchar_t), 3u);
#else
    EXPECT_EQ(sizeof(L"\U0001F600") / sizeof(wchar_t), 2u);
    EXPECT_GE(static_cast<unsigned long>(WCHAR_MAX), 0x10FFFFul);
#endif
}
