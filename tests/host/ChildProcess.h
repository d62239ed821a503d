// This test program run once more as a child process, for one test case and with variables of
// its own in its environment: a second platform process on Linux and on Windows (under Wine too).
#ifndef KASSIMO_CHILDPROCESS_H
#define KASSIMO_CHILDPROCESS_H

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

class ChildProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is ended: no test leaves one behind.
    ~ChildProcess()
    {
        if (running())
            end();
    }

    // Starts this program with only the test cases of the filter, its environment and the
    // variables given (in place of any of the same name); false when it could not be started.
    // A quiet child's standard output goes nowhere (Linux; elsewhere it is the test's).
    bool start(const std::string& filter, const Environment& variables, bool quiet = false)
    {
        const std::string filterArgument = "--gtest_filter=" + filter;
#ifdef _WIN32
        (void)quiet;
        wchar_t program[MAX_PATH];
        if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0)
            return false;
        std::wstring commandLine = L"\"" + std::wstring(program) + L"\" "
                                   + std::wstring(filterArgument.begin(), filterArgument.end());
        // The child takes this process's environment as it is when it starts.
        for (const auto& variable : variables)
            SetEnvironmentVariableA(variable.first.c_str(), variable.second.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const bool started = CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                            &startup, &info);
        for (const auto& variable : variables)
            SetEnvironmentVariableA(variable.first.c_str(), nullptr);
        if (!started)
            return false;
        CloseHandle(info.hThread);
        m_process = info.hProcess;
        return true;
#else
        std::vector<std::string> added;
        for (const auto& variable : variables)
            added.push_back(variable.first + "=" + variable.second);
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const auto& variable : variables)
                replaced = replaced || std::string(*e).rfind(variable.first + "=", 0) == 0;
            if (!replaced)
                environment.push_back(*e);
        }
        for (std::string& variable : added)
            environment.push_back(&variable[0]);
        environment.push_back(nullptr);
        std::string argument = filterArgument;
        char name[] = "host_tests";
        char* argv[] = {name, &argument[0], nullptr};
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return false;
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const bool started =
            posix_spawn(&m_process, "/proc/self/exe", &actions, nullptr, argv, environment.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
#endif
    }

    // Waits for the child's end, at most the limit; true with its exit status when it ended (a
    // child that a signal ended gives 128 and the signal's number).
    bool wait(std::chrono::seconds limit, int* exitStatus)
    {
        if (!running())
            return false;
#ifdef _WIN32
        if (WaitForSingleObject(m_process, static_cast<DWORD>(limit.count() * 1000)) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        *exitStatus = static_cast<int>(code);
        CloseHandle(m_process);
        m_process = nullptr;
        return true;
#else
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(m_process, &status, WNOHANG) == m_process) {
                *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                m_process = 0;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
#endif
    }

    bool running() const
    {
#ifdef _WIN32
        return m_process != nullptr;
#else
        return m_process != 0;
#endif
    }

    // Ends the child at once and waits for it.
    void end()
    {
#ifdef _WIN32
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, INFINITE);
        CloseHandle(m_process);
        m_process = nullptr;
#else
        kill(m_process, SIGKILL);
        int status = 0;
        waitpid(m_process, &status, 0);
        m_process = 0;
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_process = nullptr;
#else
    pid_t m_process = 0;
#endif
};

#endif // KASSIMO_CHILDPROCESS_H
