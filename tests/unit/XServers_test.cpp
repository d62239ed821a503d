// The tests' own X servers against the servers that other programs start meanwhile (another
// test running beside, another test run on the machine). Linux only.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "XServers.h"

#include <X11/Xlib.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool connects(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (display)
        XCloseDisplay(display);
    return display != nullptr;
}

// An X server asked for display number n, as scripts start theirs (with no -displayfd: then
// the server heeds lock files), gives up by itself: the number is taken.
bool keptOff(int n)
{
    const std::string command = "timeout 60 Xvfb :" + std::to_string(n) + " -nolisten tcp >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

// A killed server's display number stays the test's until its restart: a client finds no server
// there, and no server started meanwhile takes it, whether it picks the lowest free number or
// asks for that one. Nothing of the number is left once the test's server goes.
TEST(XServers, AKilledServersNumberStaysTheTestsUntilItRestarts)
{
    int number = -1;
    {
        xservers::Xvfb server;
        ASSERT_TRUE(server.running());
        number = server.number();
        const std::string name = server.name();
        ASSERT_TRUE(connects(name));
        server.kill();
        EXPECT_FALSE(connects(name)) << "the killed server's clients find none";
        {
            xservers::Xvfb lowest(xservers::Xvfb::LowestFreeNumber);
            ASSERT_TRUE(lowest.running());
            EXPECT_NE(lowest.number(), number);
        }
        EXPECT_TRUE(keptOff(number));
        EXPECT_FALSE(connects(name));
        ASSERT_TRUE(server.restart());
        EXPECT_EQ(server.number(), number);
        EXPECT_TRUE(connects(name));
    }
    EXPECT_FALSE(exists(xservers::lockPath(number)));
    EXPECT_FALSE(exists(xservers::socketPath(number)));
}

// A silent stand-in keeps its number after it stops listening, as a killed server does.
TEST(XServers, AClosedSilentServersNumberStaysTheTests)
{
    int number = -1;
    {
        xservers::SilentServer silent;
        ASSERT_TRUE(silent.listening());
        number = silent.number();
        silent.close();
        EXPECT_FALSE(connects(":" + std::to_string(number)));
        EXPECT_TRUE(keptOff(number));
    }
    EXPECT_FALSE(exists(xservers::lockPath(number)));
}

// A lock file left by a process that is gone (killed, or ended by exit with its server's number
// kept) is taken over; one that names a live process is not.
TEST(XServers, AStaleLockFileIsTakenOver)
{
    const int number = xservers::claimFreeNumber([](int) { return true; });
    ASSERT_GE(number, 0);
    const std::string path = xservers::lockPath(number);
    EXPECT_FALSE(xservers::claimLock(number)) << "this process's own";
    // Replaced at once by one naming a process id above any the kernel gives.
    const std::string stale = path + ".stale";
    FILE* file = std::fopen(stale.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("  99999999\n", file);
    std::fclose(file);
    ASSERT_EQ(std::rename(stale.c_str(), path.c_str()), 0);
    EXPECT_TRUE(xservers::claimLock(number));
    EXPECT_FALSE(xservers::claimLock(number));
    unlink(path.c_str());
}

#endif
