#include "PFileWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

TEST(PFileWriter, WritesTextUnchangedAndAppends)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    {
        PFileWriter writer(path, std::ios_base::out | std::ios_base::binary);
        ASSERT_TRUE(writer.isOpen());
        writer << "abc" << std::string("def\n");
        EXPECT_EQ(TempDir::read(path), "abcdef\n") << "each write is flushed";
        EXPECT_TRUE(writer.open(dir.file("other.txt"), std::ios_base::out)) << "an open writer stays as it is";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.txt"));
    PFileWriter appender(path, std::ios_base::app | std::ios_base::binary);
    appender << "ghi";
    EXPECT_EQ(TempDir::read(path), "abcdef\nghi");
}

TEST(PFileWriter, UnopenedOrClosedWriterWritesNothing)
{
    TempDir dir;
    PFileWriter missing(dir.file("missing/out.txt"), std::ios_base::app);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_NO_THROW(missing << "nothing");

    PFileWriter none;
    EXPECT_FALSE(none.isOpen());
    none << "nothing";

    const std::string path = dir.file("closed.txt");
    PFileWriter closed(path, std::ios_base::out);
    EXPECT_TRUE(closed.close());
    EXPECT_FALSE(closed.isOpen());
    closed << "late";
    EXPECT_EQ(TempDir::read(path), "");
    EXPECT_TRUE(closed.open(path, std::ios_base::app));
    closed << "again";
    EXPECT_EQ(TempDir::read(path), "again");
}

TEST(PFileWriter, TwoThreadsNeverInterleaveWithinALine)
{
    TempDir dir;
    const std::string path = dir.file("shared.txt");
    PFileWriter writer(path, std::ios_base::out | std::ios_base::binary);
    ASSERT_TRUE(writer.isOpen());
    const std::string lineA = std::string(300, 'a') + "\n";
    const std::string lineB = std::string(300, 'b') + "\n";
    const int perThread = 2000;
    auto writeLines = [&writer](const std::string& line) {
        for (int i = 0; i < perThread; ++i)
            writer << line;
    };
    std::thread first(writeLines, lineA);
    std::thread second(writeLines, lineB);
    first.join();
    second.join();

    std::istringstream content(TempDir::read(path));
    std::string line;
    int a = 0, b = 0;
    while (std::getline(content, line)) {
        if (line + "\n" == lineA)
            ++a;
        else if (line + "\n" == lineB)
            ++b;
        else
            FAIL() << "mixed line: " << line.substr(0, 80);
    }
    EXPECT_EQ(a, perThread);
    EXPECT_EQ(b, perThread);
}
