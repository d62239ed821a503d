#include "PFileWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// A named pipe is no file to write to: neither the writer nor the whole append waits for a
// reader, and neither writes.
TEST(PFileWriter, ANamedPipeIsNeverWaitedOn)
{
    TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Each on a thread of its own, so that one that waits fails here instead of holding the test.
    for (const bool whole : {false, true}) {
        auto attempt = std::async(std::launch::async, [&] {
            if (whole)
                return appendWholeFile(pipe, "text");
            PFileWriter writer(pipe, std::ios_base::app);
            return writer.isOpen();
        });
        const bool answered = attempt.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) {
            const int release = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            attempt.wait();
            ::close(release);
        }
        ASSERT_TRUE(answered) << (whole ? "appendWholeFile" : "PFileWriter") << " waited on the pipe";
        EXPECT_FALSE(attempt.get());
    }
}

// An append that the system cuts short (here: files may not grow past a limit) is taken back
// whole: an existing file keeps its bytes, a file the append made is gone again.
TEST(PFileWriter, AnAppendCutShortIsTakenBack)
{
    TempDir dir;
    const std::string existing = dir.file("existing.txt");
    TempDir::write(existing, "kept\n");
    const std::string made = dir.file("made.txt");
    {
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limited);
        const bool appended = appendWholeFile(existing, "more than fits");
        const bool written = appendWholeFile(made, "more than fits");
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
        EXPECT_FALSE(appended);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(TempDir::read(existing), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(made));

    EXPECT_TRUE(appendWholeFile(existing, "more\n"));
    EXPECT_TRUE(appendWholeFile(made, "new\n"));
    EXPECT_EQ(TempDir::read(existing), "kept\nmore\n");
    EXPECT_EQ(TempDir::read(made), "new\n");
}
#endif
