// PLACEHOLDER Linux GUI loop, to be replaced by the X11 loop.
// It opens no display: the GUI thread ends at once, so PGuiManager::start
// answers false and every posted command is refused.
#include "PGuiManager.h"
#include "PGuiManager_p.h"

#include "PError.h"

std::uint32_t PGuiManagerPlatform::currentThreadId()
{
    return 0;
}

void PGuiManagerPlatform::wake(std::uint32_t) {}

void PGuiManagerPlatform::quitLoop()
{
    throw PError(0, PString("close request"), PString("NativeAPI/AddIn/PGuiManager"),
                 PString("processPendingEvents"), 222);
}

int execGui()
{
    PGuiManagerPrivate::leave(nullptr);
    return 0;
}
