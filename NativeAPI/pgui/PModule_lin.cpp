#include "PModule.h"

#include <dlfcn.h>

namespace {

// The library's own path as the loader knows it; null when unknown.
const char* ownPath()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&PModule::hold), &info) || !info.dli_fname)
        return nullptr;
    return info.dli_fname;
}

} // namespace

void* PModule::hold()
{
    const char* path = ownPath();
    return path ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
}

void PModule::release(void* module)
{
    if (module)
        dlclose(module);
}

void PModule::pin()
{
    // Never closed.
    if (const char* path = ownPath())
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
