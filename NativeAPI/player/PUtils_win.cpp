#include "PUtils.h"

#include "PError.h"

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
