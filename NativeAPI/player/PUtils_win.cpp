#include "PUtils.h"

#include "PError.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include <windows.h>

#ifdef KASSIMO_TEST_SEAMS
#include "seams/TestSeams.h"
#endif

namespace {

// What FlushFileBuffers answers where the file system has no flush to disk: there is nothing
// more to be done.
const DWORD noFlushErrors[] = {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED};

// The new file written whole and flushed to disk; 0, or the system's error code.
DWORD writeAndFlush(HANDLE file, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        done += written;
    }
#ifdef KASSIMO_TEST_SEAMS
    if (testSeams::takeFailingFlush())
        return ERROR_WRITE_FAULT;
#endif
    if (FlushFileBuffers(file))
        return 0;
    const DWORD error = GetLastError();
    return std::find(std::begin(noFlushErrors), std::end(noFlushErrors), error) != std::end(noFlushErrors) ? 0 : error;
}

// The new file moved over the old one, the change written through to the disk. Windows replaces
// no file that someone holds open without letting it be replaced, even to read it: such a holder
// (another process reading it, a virus scanner) is waited for, for a moment. 0, or the system's
// error code.
DWORD moveWrittenThrough(const std::wstring& from, const std::wstring& to)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::chrono::milliseconds pause(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags))
            return 0;
        const DWORD error = GetLastError();
        if (std::chrono::steady_clock::now() >= deadline)
            return error != 0 ? error : ERROR_GEN_FAILURE;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace

PReplaceStep replaceFileDurably(const std::string& path, const std::string& temporary, const std::string& bytes,
                                int* error)
{
    const std::wstring target = pathFromUtf8(path).wstring();
    const std::wstring written = pathFromUtf8(temporary).wstring();
    const auto outcome = [error](PReplaceStep step, DWORD code) {
        if (error)
            *error = static_cast<int>(code);
        return step;
    };
    const HANDLE file = CreateFileW(written.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return outcome(ReplaceCreate, GetLastError());
    DWORD code = writeAndFlush(file, bytes);
    CloseHandle(file);
    const PReplaceStep step = code != 0 ? ReplaceWrite : ReplaceMove;
    if (code == 0)
        code = moveWrittenThrough(written, target);
    if (code == 0)
        return outcome(ReplaceDone, 0);
    DeleteFileW(written.c_str());
    return outcome(step, code);
}

PError winApiError(int code, const char* file, const char* function, int line)
{
    if (code == 0)
        code = static_cast<int>(GetLastError());
    if (code == 0)
        return PError();
    PError error(code, PString());
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length > 0 && text) {
        error.setError(code, PString(std::wstring(text, length)));
        error.setLocation(PString(file ? file : ""), PString(function ? function : ""), line);
    }
    if (text)
        LocalFree(text);
    return error;
}

std::string systemErrorText(int code)
{
    // English where the system has it, so that the text does not follow the user's language;
    // else the system's own.
    const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)};
    for (const DWORD language : languages) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                                | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, static_cast<DWORD>(code), language,
                                            reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        std::wstring message = length > 0 && text ? std::wstring(text, length) : std::wstring();
        if (text)
            LocalFree(text);
        // The system's texts end with a full stop and a line break.
        while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '
                                    || message.back() == L'.'))
            message.pop_back();
        if (!message.empty())
            return PString(message).toStdString();
    }
    return "system error " + std::to_string(code);
}
