#include "PUtils.h"

#ifdef _WIN32
#include "PError.h"
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>
#include <vector>

TEST(Format, PrintfStyleAndTrimmed)
{
    const std::string longText(5000, 'x');
    struct Case
    {
        std::string result;
        std::string expected;
    };
    const Case cases[] = {
        {format("  %d  ", 7), "7"},
        {format("%-#3.2f", 100.0), "100.00"},
        {format("%-#3.2f", -50.0), "-50.00"},
        {format("%-#4.3f", 1.0), "1.000"},
        {format("%s_%s_%d_%d_%d", "ProcessCheck", "20240131154502", 2, 7, 42), "ProcessCheck_20240131154502_2_7_42"},
        {format("\t\n%s\r\n", "mid dle"), "mid dle"},
        {format("%s", ""), ""},
        {format("   "), ""},
        // The second pass reads the same arguments as the first and the buffer fits the text.
        {format("%s|%s|%d", longText.c_str(), "tail", 99), longText + "|tail|99"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected);
    const char* none = nullptr;
    EXPECT_EQ(format(none), "");
}

TEST(GenerateRandomString, DigitsOnlyWhenSelected)
{
    const std::string id = generateRandomString(12, RandomDigits);
    EXPECT_EQ(id.size(), 12u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        << id;
    EXPECT_EQ(generateRandomString(12, 0), "");
    EXPECT_EQ(generateRandomString(12, 2), "") << "undefined bits select nothing";
    EXPECT_EQ(generateRandomString(0, RandomDigits), "");
    std::set<char> seen;
    for (int i = 0; i < 50; ++i)
        for (char c : generateRandomString(20, RandomDigits | 4))
            seen.insert(c);
    EXPECT_EQ(seen.size(), 10u) << "every digit turns up";
}

TEST(RandomReal, StaysInTheHalfOpenRange)
{
    for (int i = 0; i < 10000; ++i) {
        const double r = randomReal(1.0, 3000.0);
        ASSERT_GE(r, 1.0);
        ASSERT_LT(r, 3000.0);
    }
}

TEST(RandomEngines, ThreadsDrawConcurrently)
{
    std::vector<std::thread> threads;
    std::vector<std::string> ids(8);
    for (size_t t = 0; t < ids.size(); ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < 2000; ++i) {
                ids[t] = generateRandomString(12, RandomDigits);
                randomReal(0.0, 1.0);
            }
        });
    for (std::thread& t : threads)
        t.join();
    const std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "each thread has an engine of its own";
}

TEST(CurrentDateTime, FormatsLocalTimeWithinBounds)
{
    const std::string year = currentDateTime("%Y");
    EXPECT_EQ(year.size(), 4u);
    EXPECT_GE(std::stoi(year), 2024);
    EXPECT_EQ(currentDateTime(std::string(255, 'x')).size(), 255u);
    EXPECT_EQ(currentDateTime(std::string(256, 'x')), "") << "over 255 bytes gives nothing";
    EXPECT_EQ(currentDateTime(""), "");
}

TEST(CurrentThreadId, StablePerThreadAndDistinctBetweenThreads)
{
    const uint32_t mine = currentThreadId();
    EXPECT_EQ(currentThreadId(), mine);
    uint32_t other = mine;
    std::thread([&other] { other = currentThreadId(); }).join();
    EXPECT_NE(other, mine);
}

TEST(DefaultTempFolder, EndsWithSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(defaultTempFolder(), "C:\\temp\\");
#else
    EXPECT_EQ(defaultTempFolder(), "/tmp/");
#endif
}

#ifdef _WIN32
TEST(WinApiError, SystemMessageAndLocation)
{
    const PError notFound = winApiError(ERROR_FILE_NOT_FOUND, "file", "function", 12);
    EXPECT_EQ(notFound.code(), 2);
    EXPECT_FALSE(notFound.message().isEmpty());
    EXPECT_EQ(notFound.toString().toStdString().rfind("file:function:12[2]", 0), 0u) << notFound.toString().toStdString();

    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(winApiError(0, "f", "g", 1).code(), 5) << "0 takes the thread's last error";
    SetLastError(0);
    EXPECT_EQ(winApiError(0, "f", "g", 1).toString().toStdString(), "[0]");

    const PError unknown = winApiError(0x2FFFFFFF, "f", "g", 1);
    EXPECT_EQ(unknown.code(), 0x2FFFFFFF);
    EXPECT_EQ(unknown.toString().toStdString(), "[805306367]") << "no text and no location";
}
#endif
