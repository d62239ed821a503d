/*
 * Runs a shell command with posix_spawn, waits for it and turns every failure into a PError;
 * startDetached only reports that it is not supported.
 */
#include "PProcess.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kSourceFile = "NativeAPI/player/PProcess_lin";

PError processError(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(kSourceFile), PString(function), line);
}

} // namespace

PError PProcess::startDetached()
{
    return processError(1, PString("Operation is not supported"), "startDetached", 17);
}

PError PProcess::execCommand(const PString& command)
{
    PError result;
    try {
        // The shell writes to /dev/null rather than to a pipe: a pipe would stay open, and the
        // caller held, as long as any job the command leaves in the background lives.
        const std::string text = command.toStdString();
        // posix_spawn takes a non-const argument vector, so the fixed strings are copied into
        // writable arrays. The command text is only read.
        char shell[] = "/bin/sh";
        char option[] = "-c";
        char* const arguments[] = {shell, option, const_cast<char*>(text.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        int error = ::posix_spawn_file_actions_init(&actions);
        if (error == 0) {
            // Only standard output goes to /dev/null; standard error and standard input are
            // inherited from the caller.
            error = ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t child = 0;
            if (error == 0)
                error = ::posix_spawn(&child, shell, &actions, nullptr, arguments, environ);
            ::posix_spawn_file_actions_destroy(&actions);
            if (error == 0) {
                int status = 0;
                pid_t waited;
                // A signal that interrupts the wait makes it start again.
                while ((waited = ::waitpid(child, &status, 0)) == -1 && errno == EINTR) {
                }
                if (waited == -1)
                    result = processError(errno + 0xFFFF, PString("Failed to wait for process"), "execCommand", 40);
                else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    result = processError(WIFEXITED(status) ? WEXITSTATUS(status) : 2,
                                          PString("Command failed: %1").arg(PVariant(command)), "execCommand", 42);
            }
        }
        // Every failure to set up or start the child ends here. That includes a failed addopen,
        // which skips the spawn.
        if (error != 0)
            result = processError(error + 0xFFFF, PString("Failed to open process"), "execCommand", 35);
    } catch (const std::exception& e) {
        result = processError(2, PString(e.what()), "execCommand", 44);
    } catch (...) {
        result = processError(2, PString(), "execCommand", 48);
    }
    return result;
}
