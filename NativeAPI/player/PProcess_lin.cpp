#include "PProcess.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sys/wait.h>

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
        FILE* pipe = ::popen(command.toStdString().c_str(), "r");
        if (!pipe) {
            result = processError(errno + 0xFFFF, PString("Failed to open process"), "execCommand", 35);
        } else {
            // Read to the end, so that a command writing more than a pipe holds
            // never blocks on a reader that went away.
            char buffer[4096];
            while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
            }
            const int status = ::pclose(pipe);
            if (status == -1)
                result = processError(errno + 0xFFFF, PString("Failed to wait for process"), "execCommand", 40);
            else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                result = processError(WIFEXITED(status) ? WEXITSTATUS(status) : 2,
                                      PString("Command failed: %1").arg(PVariant(command)), "execCommand", 42);
        }
    } catch (const std::exception& e) {
        result = processError(2, PString(e.what()), "execCommand", 44);
    } catch (...) {
        result = processError(2, PString(), "execCommand", 48);
    }
    return result;
}
