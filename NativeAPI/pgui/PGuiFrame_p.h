#ifndef PGUIFRAME_P_H
#define PGUIFRAME_P_H

#include "PGuiFrame.h"

#include <chrono>

// Shared state of a frame; the platform part is defined by each platform body.
class PGuiFramePrivate
{
public:
    nk_context* context = nullptr; // points into the backend once the window exists
    void* platform = nullptr;      // PGuiFrameWin or the X11 record
    int flags = 0;                 // kept only
    bool visible = false;
    bool closeRequested = false;
    int x = 0, y = 0, w = 0, h = 0;
    PString title;
    PGuiStyle style = PGuiStyle::defaultStyle();
    std::chrono::steady_clock::time_point lastPass; // of inputBegin; none before the first
};

#endif // PGUIFRAME_P_H
