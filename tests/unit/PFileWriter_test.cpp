#include "PFileWriter.h"

#include "TempDir.h"
#include "seams/TestSeams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include "SimulatedLockError.h"

#include <windows.h>
#endif

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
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

namespace {

using testSeams::AppendFault;
using testSeams::AppendHookAt;

// For the length of a test, the next append meets the fault, and another writer appends to its
// file at the moment given.
class FaultyAppend
{
public:
    FaultyAppend(AppendFault fault, AppendHookAt at, std::function<void(const std::string&)> otherWriter)
    {
        testSeams::appendHook = std::move(otherWriter);
        testSeams::appendHookAt = at;
        testSeams::appendFault = fault;
    }
    ~FaultyAppend()
    {
        testSeams::appendFault = AppendFault::NoFault;
        testSeams::appendHook = nullptr;
    }
    FaultyAppend(const FaultyAppend&) = delete;
    FaultyAppend& operator=(const FaultyAppend&) = delete;
};

} // namespace

// An append that fails (its write fails with nothing written, is cut short, or closing the file
// fails after the whole write) takes back what it wrote, and removes a file it made, only where
// nothing was appended after its write began: another writer's append is never cut away with it,
// and where one came after it, the file stays as it is. An append of another writer before this
// one's write began is kept, and this one's bytes taken back after it.
TEST(PFileWriter, AFailedAppendTakesBackOnlyWhatStandsAlone)
{
    const std::string text = "0123456789"; // no line break: the same bytes on every system
    const std::string other = "other";
    const struct {
        const char* name;
        AppendFault fault;
        std::string written; // what the append wrote before it failed
    } faults[] = {
        {"write fails", AppendFault::WriteFails, ""},
        {"write cut short", AppendFault::WriteCutShort, "01234"},
        {"closing fails", AppendFault::CloseFails, text},
    };
    enum Other { Nobody, BeforeTheWrite, AfterTheWrite };
    const char* const otherNames[] = {"no other writer", "another appends before the write", "another appends after the write began"};
    for (const auto& f : faults) {
        for (const Other when : {Nobody, BeforeTheWrite, AfterTheWrite}) {
            // A failed close leaves no handle to tell where its write began: only what came
            // after the open counts there.
            if (f.fault == AppendFault::CloseFails && when == BeforeTheWrite)
                continue;
            for (const bool made : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + otherNames[when] + (made ? ", a file the append makes" : ", an existing file"));
                TempDir dir;
                const std::string path = dir.file("file.txt");
                const std::string kept = made ? "" : "kept\n";
                if (!made)
                    TempDir::write(path, kept);
                bool appendedByOther = false;
                bool answered = true;
                {
                    const FaultyAppend faulty(f.fault, when == BeforeTheWrite ? AppendHookAt::Opened : AppendHookAt::Fault,
                                              [&](const std::string& file) {
                                                  if (when == Nobody)
                                                      return;
                                                  std::ofstream(std::filesystem::u8path(file), std::ios::app | std::ios::binary) << other;
                                                  appendedByOther = true;
                                              });
                    answered = appendWholeFile(path, text, made ? PAppendTo::NewFile : PAppendTo::ExistingFile);
                    EXPECT_EQ(testSeams::appendFault.load(), AppendFault::NoFault) << "the fault struck";
                }
                EXPECT_FALSE(answered);
                EXPECT_EQ(appendedByOther, when != Nobody);
                const std::string expected = when == Nobody         ? kept
                                             : when == BeforeTheWrite ? kept + other
                                                                      : kept + f.written + other;
                if (made && when == Nobody)
                    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path))) << "the file made is removed again";
                else
                    EXPECT_EQ(TempDir::read(path), expected);

                EXPECT_TRUE(appendWholeFile(path, "next", PAppendTo::ExistingFile)) << "the next append goes on as usual";
                EXPECT_EQ(TempDir::read(path), (made && when == Nobody ? "" : expected) + "next");
            }
        }
    }
}

#ifdef _WIN32
// Appends take a lock of the file for their write: one held by another past the limit (a few
// seconds) refuses the append, which then leaves the file as it was, and is never waited for
// without end; once let go, the next append goes at once. A file system that gives no locks at
// all is appended to unlocked; any other failure to lock refuses the append.
TEST(PFileWriter, AnAppendLocksTheFileWithinALimit)
{
    TempDir dir;
    const std::string path = dir.file("log.txt");
    TempDir::write(path, "kept\n");
    const std::wstring name = std::filesystem::u8path(path).wstring();
    const HANDLE holder = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Every byte the file could ever have, and more.
    OVERLAPPED all{};
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &all));
    const auto start = std::chrono::steady_clock::now();
    auto attempt = std::async(std::launch::async, [&] { return appendWholeFile(path, "held\n", PAppendTo::ExistingFile); });
    const bool answered = attempt.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &all);
    CloseHandle(holder);
    attempt.wait();
    ASSERT_TRUE(answered) << "the lock's holder was waited for without end";
    EXPECT_FALSE(attempt.get()) << "appended while another held the lock";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the holder was not waited for";
    EXPECT_EQ(TempDir::read(path), "kept\n");
    EXPECT_TRUE(appendWholeFile(path, "free\n", PAppendTo::ExistingFile));
    EXPECT_EQ(TempDir::read(path), "kept\nfree\r\n");

    for (const int unsupported : {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION}) {
        const SimulatedLockError noLocks(unsupported, testSeams::byteLockError);
        EXPECT_TRUE(appendWholeFile(path, "unlocked\n", PAppendTo::ExistingFile)) << unsupported;
    }
    EXPECT_EQ(TempDir::read(path), "kept\nfree\r\nunlocked\r\nunlocked\r\n");
    {
        const SimulatedLockError failing(ERROR_ACCESS_DENIED, testSeams::byteLockError);
        EXPECT_FALSE(appendWholeFile(path, "refused\n", PAppendTo::ExistingFile));
    }
    EXPECT_EQ(TempDir::read(path), "kept\nfree\r\nunlocked\r\nunlocked\r\n");
}
#endif
