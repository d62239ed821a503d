#include "PFileLock.h"

#include "SimulatedLockError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

// A lock another holder keeps is waited for until the limit, and then refused; once let go it is
// had at once. Locks of one process exclude each other as those of two processes do.
TEST(PFileLock, WaitsForAnotherHolderWithinTheLimit)
{
    TempDir dir;
    const std::string path = dir.file("KKT.ini.lock");
    PFileLock first(path);
    ASSERT_TRUE(first.lock(std::chrono::milliseconds(0)));
    EXPECT_TRUE(first.isLocked());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(path))) << "the lock file is made";

    PFileLock second(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.lock(std::chrono::milliseconds(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(second.isLocked());
    EXPECT_EQ(second.error(), 0) << "the limit ran out: no error of the system's";
    EXPECT_FALSE(second.isUnsupported());

    first.unlock();
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(second.lock(std::chrono::milliseconds(0)));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path))) << "left in place for the next holder";
}

// A lock file that cannot be had (a folder of its name, a folder that does not exist) is refused
// at once, however long the limit.
TEST(PFileLock, ALockFileThatCannotBeHadIsRefusedAtOnce)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.lock");
    for (const std::string& path : {dir.file("folder.lock"), dir.file("missing/KKT.ini.lock")}) {
        PFileLock lock(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lock.lock(std::chrono::seconds(30))) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << path;
        EXPECT_NE(lock.error(), 0) << path << ": the system's reason is kept";
        EXPECT_FALSE(lock.isUnsupported()) << path;
    }
}

// A file system that gives no locks at all (some network file systems) is told from one that
// fails otherwise: both are refused at once, whatever the limit, with the system's error code.
TEST(PFileLock, AFileSystemThatGivesNoLocksIsToldApart)
{
    TempDir dir;
    const struct {
        int code;
        bool unsupported;
    } cases[] = {
#ifdef _WIN32
        {ERROR_NOT_SUPPORTED, true}, {ERROR_INVALID_FUNCTION, true}, {ERROR_ACCESS_DENIED, false},
#else
        {ENOLCK, true}, {EOPNOTSUPP, true}, {EINVAL, true}, {EIO, false}, {EBADF, false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const SimulatedLockError answer(c.code);
        PFileLock lock(dir.file("KKT.ini.lock"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lock.lock(std::chrono::seconds(30)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(lock.isLocked());
        EXPECT_EQ(lock.error(), c.code);
        EXPECT_EQ(lock.isUnsupported(), c.unsupported);
    }
    PFileLock lock(dir.file("KKT.ini.lock"));
    EXPECT_TRUE(lock.lock(std::chrono::milliseconds(0))) << "the system's own answers again";
    EXPECT_EQ(lock.error(), 0);
}
