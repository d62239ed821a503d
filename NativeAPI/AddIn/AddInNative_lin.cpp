// Handlers that only the Linux build carries.
#include "AddInNative_p.h"

#include "pconversion.h"

bool Kassimo::ExecuteCheckKM(tVariant* ret, tVariant*, long, IMemoryManager*)
{
    std::lock_guard<std::mutex> lock(moduleMutex());
    setLastError(kassimo::error(1, kassimo::text(kassimo::methodUnsupported), "ExecuteCheckKM", 2607));
    bool2var(ret, false);
    return true;
}
