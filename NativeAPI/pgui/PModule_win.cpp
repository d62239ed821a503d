/*
 * Windows side of PModule: hold takes a counted reference on the module that contains this code,
 * release drops it with FreeLibrary, and pin marks the module so the loader never unloads it.
 */
#include "PModule.h"

#include <windows.h>

void* PModule::hold()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PModule::hold),
                            &module))
        return nullptr;
    return module;
}

void PModule::release(void* module)
{
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

void PModule::pin()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PModule::pin), &module);
}
