// The Windows window of a frame (Windows builds only).
#ifdef _WIN32

#include "PGuiFrame.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

namespace {

HWND windowOf(const PGuiFrame& frame)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(frame.nativeHandle().window));
}

} // namespace

// Something else than the frame destroys its window (a window is destroyed on its own thread,
// the test's here): the frame lets it go, and the next show makes a new one.
TEST(PGuiFrameWin, AWindowDestroyedFromOutsideIsMadeAgainByTheNextShow)
{
    PGuiFrame frame;
    frame.setTitle(PString("frame under test"));
    frame.show();
    ASSERT_TRUE(frame.hasWindow());
    HWND first = windowOf(frame);
    ASSERT_TRUE(IsWindow(first));

    ASSERT_TRUE(DestroyWindow(first));
    EXPECT_FALSE(frame.hasWindow());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(windowOf(frame), nullptr);

    frame.show();
    ASSERT_TRUE(frame.hasWindow());
    HWND second = windowOf(frame);
    EXPECT_TRUE(IsWindow(second));
    EXPECT_TRUE(IsWindowVisible(second));
    wchar_t title[64] = {};
    GetWindowTextW(second, title, 64);
    EXPECT_EQ(std::wstring(title), L"frame under test");
    frame.inputBegin();
    frame.inputEnd();
    frame.render(); // draws into the new window
    EXPECT_TRUE(frame.hasWindow());
}

#endif // _WIN32
