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

// Either way tried first, the append finds the file or makes it, and never makes a file where
// the folder is missing; a link to nothing is not followed (no file appears where it points),
// nor tried without end.
TEST(PFileWriter, AppendsWhicheverWayItTriesFirst)
{
    for (const PAppendTo likely : {PAppendTo::NewFile, PAppendTo::ExistingFile}) {
        SCOPED_TRACE(likely == PAppendTo::NewFile ? "new file first" : "existing file first");
        TempDir dir;
        const std::string existing = dir.file("existing.txt");
        const std::string made = dir.file("made.txt");
        TempDir::write(existing, "kept");
        EXPECT_TRUE(appendWholeFile(existing, "more", likely));
        EXPECT_TRUE(appendWholeFile(made, "new", likely));
        EXPECT_TRUE(appendWholeFile(made, "er", likely));
        EXPECT_EQ(TempDir::read(existing), "keptmore");
        EXPECT_EQ(TempDir::read(made), "newer");
        EXPECT_FALSE(appendWholeFile(dir.file("missing/made.txt"), "text", likely));
#ifndef _WIN32
        const std::string link = dir.file("link.txt");
        ASSERT_EQ(::symlink(dir.file("target.txt").c_str(), link.c_str()), 0);
        EXPECT_FALSE(appendWholeFile(link, "text", likely));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "target.txt"));
#endif
    }
}

#ifndef _WIN32
// A named pipe is no file to write to: neither the writer nor the whole append, whichever way it
// tries first, waits for a reader, and none writes to one that has a reader.
TEST(PFileWriter, ANamedPipeIsNeverWaitedOn)
{
    enum Way { Writer, NewFirst, ExistingFirst };
    const char* const names[] = {"PFileWriter", "appendWholeFile, new file first", "appendWholeFile, existing file first"};
    for (const bool reader : {false, true}) {
        for (const Way way : {Writer, NewFirst, ExistingFirst}) {
            SCOPED_TRACE(std::string(names[way]) + (reader ? ", a reader on the pipe" : ", no reader"));
            TempDir dir;
            const std::string pipe = dir.file("pipe");
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            const int readEnd = reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            // On a thread of its own, so that one that waits fails here instead of holding the test.
            auto attempt = std::async(std::launch::async, [&] {
                if (way == Writer) {
                    PFileWriter writer(pipe, std::ios_base::app);
                    return writer.isOpen();
                }
                return appendWholeFile(pipe, "text", way == NewFirst ? PAppendTo::NewFile : PAppendTo::ExistingFile);
            });
            const bool answered = attempt.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            if (!answered) {
                const int release = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
                attempt.wait();
                ::close(release);
            }
            ASSERT_TRUE(answered) << "waited on the pipe";
            EXPECT_FALSE(attempt.get());
            if (readEnd >= 0) {
                char byte = 0;
                EXPECT_LE(::read(readEnd, &byte, 1), 0) << "written to the pipe";
                ::close(readEnd);
            }
        }
    }
}

// An append that the system cuts short (here: files may not grow past a limit) is taken back
// whole, whichever way it tries first: an existing file keeps its bytes, a file the append made
// is gone again.
TEST(PFileWriter, AnAppendCutShortIsTakenBack)
{
    for (const PAppendTo likely : {PAppendTo::NewFile, PAppendTo::ExistingFile}) {
        SCOPED_TRACE(likely == PAppendTo::NewFile ? "new file first" : "existing file first");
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
            const bool appended = appendWholeFile(existing, "more than fits", likely);
            const bool written = appendWholeFile(made, "more than fits", likely);
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousSignal);
            EXPECT_FALSE(appended);
            EXPECT_FALSE(written);
        }
        EXPECT_EQ(TempDir::read(existing), "kept\n");
        EXPECT_FALSE(std::filesystem::exists(made));

        EXPECT_TRUE(appendWholeFile(existing, "more\n", likely));
        EXPECT_TRUE(appendWholeFile(made, "new\n", likely));
        EXPECT_EQ(TempDir::read(existing), "kept\nmore\n");
        EXPECT_EQ(TempDir::read(made), "new\n");
    }
}
#endif
