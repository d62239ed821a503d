/*
 * Checks the general helpers: number reading and writing that does not depend on the locale,
 * printf-style formatting with trimming, random strings and reals, local time text, thread ids,
 * the default temporary folder, durable file replacement and, on Windows, the system error
 * wrapper. The objects for the locale, for flush failures and for temporary folders are local to
 * one test or one case, so what they change ends with it. The replacement test snapshots a folder
 * before the call and compares it afterwards, entry by entry with contents.
 */
#include "FailingFlushes.h"
#include "PUtils.h"
#include "ProcessLocale.h"
#include "TempDir.h"

#ifdef _WIN32
#include "PError.h"
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Numbers read and written in the "C" form, the same under a locale with a decimal comma.
TEST(CNumbers, TheSameInEveryProcessLocale)
{
    struct Read
    {
        const char* text;
        double value;
        std::size_t used;
    };
    // Reading stops at the first character that cannot continue a number: "1,5" gives 1 after one
    // character under any locale, "1e3x" reads the exponent and stops at x, and unreadable or
    // empty text gives 0 with nothing used. The leading space of " -0.01" counts toward the six
    // characters used.
    const Read reads[] = {
        {"1.5", 1.5, 3},      {"99999999999.99", 99999999999.99, 14}, {" -0.01", -0.01, 6}, {"1,5", 1.0, 1},
        {"1e3x", 1000.0, 3}, {"abc", 0.0, 0},                        {"", 0.0, 0},
    };
    struct Written
    {
        double value;
        int precision;
        bool fixed;
        const char* text;
    };
    // With fixed set, precision is the number of digits after the point. Otherwise the output is
    // like %g: 0.1 prints as "0.1", 1e21 switches to an exponent, and 17 digits of 1/3 show its
    // binary rounding.
    const Written writes[] = {
        {1.5, 2, true, "1.50"},        {99999999999.99, 2, true, "99999999999.99"}, {-0.75, 2, true, "-0.75"},
        {1.5, 3, true, "1.500"},       {12.0, 0, true, "12"},                      {0.1, 6, false, "0.1"},
        {1e21, 6, false, "1e+21"},     {349.75, 6, false, "349.75"},               {-2.5e-7, 6, false, "-2.5e-07"},
        {1.0 / 3, 17, false, "0.33333333333333331"},
    };
    // Runs every read and write under the process locale of the moment; called under "C" first,
    // then under the Russian locale, whose decimal comma would change locale-aware conversions.
    const auto check = [&](const std::string& locale) {
        for (const Read& r : reads) {
            const char* end = nullptr;
            EXPECT_EQ(cNumber(r.text, &end), r.value) << r.text << " " << locale;
            EXPECT_EQ(static_cast<std::size_t>(end - r.text), r.used) << r.text << " " << locale;
        }
        for (const Written& w : writes)
            EXPECT_EQ(cNumberText(w.value, w.precision, w.fixed), w.text) << locale;
    };
    check("C");
    ProcessLocale russian(ProcessLocale::russian());
    // When the machine lacks the locale the test is skipped, but the "C" pass has already run.
    if (!russian.isSet())
        GTEST_SKIP() << "no locale " << ProcessLocale::russian() << " on this machine";
    check(ProcessLocale::russian());
}

TEST(Format, PrintfStyleAndTrimmed)
{
    const std::string longText(5000, 'x');
    struct Case
    {
        std::string result;
        std::string expected;
    };
    // Whitespace is trimmed at both ends, tabs and newlines included, while inner spaces stay; a
    // field width smaller than the text adds no padding.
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
    // A null format gives an empty string.
    const char* none = nullptr;
    EXPECT_EQ(format(none), "");
}

TEST(GenerateRandomString, DigitsOnlyWhenSelected)
{
    const std::string id = generateRandomString(12, RandomDigits);
    EXPECT_EQ(id.size(), 12u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        << id;
    // No flags, or only a bit outside RandomDigits, gives an empty string whatever the length; a
    // stray bit next to RandomDigits, as below, changes nothing.
    EXPECT_EQ(generateRandomString(12, 0), "");
    EXPECT_EQ(generateRandomString(12, 2), "") << "undefined bits select nothing";
    EXPECT_EQ(generateRandomString(0, RandomDigits), "");
    std::set<char> seen;
    for (int i = 0; i < 50; ++i)
        for (char c : generateRandomString(20, RandomDigits | 4))
            seen.insert(c);
    // 50 strings of 20 digits make 1000 draws, enough for each of the ten digits to show up.
    EXPECT_EQ(seen.size(), 10u) << "every digit turns up";
}

TEST(RandomReal, StaysInTheHalfOpenRange)
{
    // 10000 draws, each at least 1 and below 3000.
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
    // A format with no conversions is copied as it is: a 255-byte result fits, a longer one comes
    // back empty, and an empty format gives an empty result.
    EXPECT_EQ(currentDateTime(std::string(255, 'x')).size(), 255u);
    EXPECT_EQ(currentDateTime(std::string(256, 'x')), "") << "over 255 bytes gives nothing";
    EXPECT_EQ(currentDateTime(""), "");
}

TEST(CurrentThreadId, StablePerThreadAndDistinctBetweenThreads)
{
    const uint32_t mine = currentThreadId();
    // Two calls on one thread agree, and a call on another thread gives a different value.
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

namespace {

// The entries of a folder: each file's name with its content, each folder's with "(folder)".
std::map<std::string, std::string> entriesOfReplacementFolder(const std::filesystem::path& folder)
{
    // std::map keeps names sorted, so two snapshots compare equal only when every name and content
    // match; a subfolder is marked "(folder)" without looking inside.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().u8string();
        entries[name] = entry.is_directory() ? "(folder)" : TempDir::read(entry.path().u8string());
    }
    return entries;
}

} // namespace

// A file replaced durably is the new one, with nothing left beside it. Where a step fails, the
// folder is as it was: the old file (or none), and no temporary file; a file that already had the
// temporary name is another writer's, and stays as it was.
TEST(ReplaceFileDurably, TheOldFileOrTheNewAndNothingBeside)
{
    enum Before { OldFile, NoFile, OldFileAndTemporaryName, FolderOfTheName };
    const struct
    {
        const char* name;
        Before before;
        int failingFlushes;
        // The step replaceFileDurably must return: ReplaceDone on success, or the step that
        // failed, such as ReplaceCreate when the temporary name is already taken.
        PReplaceStep failed;
    } cases[] = {
        {"an old file replaced", OldFile, 0, ReplaceDone},
        {"a file made where there was none", NoFile, 0, ReplaceDone},
        {"a flush to disk that fails", OldFile, 1, ReplaceWrite},
        {"the temporary name taken", OldFileAndTemporaryName, 0, ReplaceCreate},
        {"a folder of the file's name", FolderOfTheName, 0, ReplaceMove},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.file("KKT.ini");
        // The caller chooses the temporary name, which lets a case take it beforehand with another
        // writer's file.
        const std::string temporary = dir.file("KKT.ini.000000000001.tmp");
        if (c.before == FolderOfTheName) {
            std::filesystem::create_directory(std::filesystem::u8path(path));
            TempDir::write(dir.file("KKT.ini/inside"), "inside");
        } else if (c.before != NoFile) {
            TempDir::write(path, "old");
        }
        if (c.before == OldFileAndTemporaryName)
            TempDir::write(temporary, "another writer's");
        const std::map<std::string, std::string> before = entriesOfReplacementFolder(dir.path());

        // Makes the given number of disk flushes fail while it lives; left() reaching 0 shows
        // every planned failure was used.
        const FailingFlushes failing(c.failingFlushes);
        // Starts at -1, so success must set 0 and any failure must set a non-zero code.
        int error = -1;
        EXPECT_EQ(replaceFileDurably(path, temporary, "new", &error), c.failed);
        EXPECT_EQ(failing.left(), 0);
        EXPECT_EQ(error != 0, c.failed != ReplaceDone) << error;
        const std::map<std::string, std::string> replaced = {{"KKT.ini", "new"}};
        // On success the folder holds only the target with its new content; on failure it matches
        // the snapshot exactly, with the other writer's file and the same-named folder untouched.
        EXPECT_EQ(entriesOfReplacementFolder(dir.path()), c.failed == ReplaceDone ? replaced : before);
    }
}

#ifdef _WIN32
TEST(WinApiError, SystemMessageAndLocation)
{
    // ERROR_FILE_NOT_FOUND has code 2, and the text starts with the location given as
    // file:function:number followed by the code in brackets.
    const PError notFound = winApiError(ERROR_FILE_NOT_FOUND, "file", "function", 12);
    EXPECT_EQ(notFound.code(), 2);
    EXPECT_FALSE(notFound.message().isEmpty());
    EXPECT_EQ(notFound.toString().toStdString().rfind("file:function:12[2]", 0), 0u) << notFound.toString().toStdString();

    SetLastError(ERROR_ACCESS_DENIED);
    // A code of 0 makes the helper read the thread's last error.
    EXPECT_EQ(winApiError(0, "f", "g", 1).code(), 5) << "0 takes the thread's last error";
    SetLastError(0);
    // With a last error of 0 the text is a bare "[0]", with no location and no message.
    EXPECT_EQ(winApiError(0, "f", "g", 1).toString().toStdString(), "[0]");

    // A code the system has no message for keeps its value.
    const PError unknown = winApiError(0x2FFFFFFF, "f", "g", 1);
    EXPECT_EQ(unknown.code(), 0x2FFFFFFF);
    EXPECT_EQ(unknown.toString().toStdString(), "[805306367]") << "no text and no location";
}
#endif
