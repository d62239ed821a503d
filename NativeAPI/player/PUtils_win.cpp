#include "PUtils.h"

#include "PError.h"

#include <string>

#include <windows.h>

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
