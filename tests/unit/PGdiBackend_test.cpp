// The GDI drawing backend, on a memory bitmap (Windows builds only).
#ifdef _WIN32

#include "PGdiBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every test gets a screen DC, a 14-pixel Courier New font and a backend of 100 by 80 on a memory
// bitmap. SetUp may stop at any of its asserts, so TearDown checks each resource before releasing
// it.
class GdiBackend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        font = PGdiBackend::createFont("Courier New", 14);
        ASSERT_NE(font, nullptr);
        ASSERT_GT(font->height, 0);
        ASSERT_NE(PGdiBackend::init(&backend, font, screen, 100, 80), nullptr);
    }
    void TearDown() override
    {
        // The backend starts zeroed, so memoryDC is still null if init never got that far, and
        // shutdown is skipped.
        if (backend.memoryDC)
            PGdiBackend::shutdown(&backend);
        PGdiBackend::deleteFont(font);
        if (screen)
            ReleaseDC(nullptr, screen);
    }
    // Reads the backend's memory DC, which is what render draws into.
    COLORREF pixel(int x, int y) { return GetPixel(backend.memoryDC, x, y); }

    HDC screen = nullptr;
    PGdiFont* font = nullptr;
    PGdiBackend backend = {};
};

// nk_str_len_char gives the length in bytes, so multi-byte UTF-8 text is copied whole.
std::string editText(struct nk_text_edit& edit)
{
    return std::string(static_cast<const char*>(nk_str_get_const(&edit.string)),
                       static_cast<size_t>(nk_str_len_char(&edit.string)));
}

} // namespace

TEST_F(GdiBackend, ResizeReplacesTheBitmapAndFitsTheFirstWindow)
{
    nk_context* ctx = &backend.ctx;
    nk_begin(ctx, "first", nk_rect(5, 5, 10, 10), 0);
    nk_end(ctx);

    HBITMAP old = backend.bitmap;
    EXPECT_EQ(PGdiBackend::handleEvent(&backend, nullptr, WM_SIZE, 0, MAKELPARAM(120, 90)), 0);
    EXPECT_EQ(backend.width, 120u);
    EXPECT_EQ(backend.height, 90u);
    EXPECT_NE(backend.bitmap, old);
    EXPECT_EQ(GetCurrentObject(backend.memoryDC, OBJ_BITMAP), backend.bitmap);
    // GetObjectType returns 0 for a handle that no longer exists, so a nonzero result means the
    // old bitmap was never deleted.
    EXPECT_EQ(GetObjectType(old), 0u) << "the old bitmap leaked";
    EXPECT_EQ(ctx->begin->bounds.w, 120.0f);

    // The same size keeps the bitmap but still fits the window to the client area.
    ctx->begin->bounds = nk_rect(5, 5, 10, 10);
    // The bounds were reset to 10 by 10 at (5, 5) above, so any fit seen after this second resize
    // comes from the resize itself.
    HBITMAP kept = backend.bitmap;
    PGdiBackend::handleEvent(&backend, nullptr, WM_SIZE, 0, MAKELPARAM(120, 90));
    EXPECT_EQ(backend.bitmap, kept);
    EXPECT_EQ(ctx->begin->bounds.x, 0.0f);
    EXPECT_EQ(ctx->begin->bounds.y, 0.0f);
    EXPECT_EQ(ctx->begin->bounds.w, 120.0f);
    EXPECT_EQ(ctx->begin->bounds.h, 90.0f);
}

TEST_F(GdiBackend, OutlineCircleIsNotFilled)
{
    nk_context* ctx = &backend.ctx;
    ASSERT_TRUE(nk_begin(ctx, "canvas", nk_rect(0, 0, 100, 80), NK_WINDOW_NO_SCROLLBAR));
    nk_stroke_circle(nk_window_get_canvas(ctx), nk_rect(20, 10, 60, 60), 1, nk_rgb(255, 0, 0));
    nk_end(ctx);
    PGdiBackend::render(&backend, nk_rgb(255, 255, 255));

    // The circle's centre is (50, 40) and its radius 30. Point (22, 12) is about 39.6 from the
    // centre, so it lies outside the circle and shows the background.
    const COLORREF background = pixel(22, 12); // inside the box, outside the circle
    EXPECT_EQ(pixel(50, 40), background) << "the circle was filled";
    bool outline = false;
    for (int x = 20; x <= 80 && !outline; ++x)
        outline = pixel(x, 40) == RGB(255, 0, 0);
    EXPECT_TRUE(outline) << "no outline drawn";
}

// Only the first 64 points of a filled polygon are drawn: here they make the triangle
// (10,10) (50,10) (50,30); the points after them would widen it down to (10,70).
TEST_F(GdiBackend, FilledPolygonTakesItsFirst64Points)
{
    // Point 0 is (10, 10), points 1 to 62 are (50, 10) and point 63 is (50, 30), which makes 64
    // points. Points 64 to 99 are all (10, 70).
    std::vector<float> points;
    auto add = [&](float x, float y) {
        points.push_back(x);
        points.push_back(y);
    };
    add(10, 10);
    for (int i = 1; i < 63; ++i)
        add(50, 10);
    add(50, 30);
    for (int i = 64; i < 100; ++i)
        add(10, 70);

    nk_context* ctx = &backend.ctx;
    ASSERT_TRUE(nk_begin(ctx, "canvas", nk_rect(0, 0, 100, 80), NK_WINDOW_NO_SCROLLBAR));
    nk_fill_polygon(nk_window_get_canvas(ctx), points.data(), 100, nk_rgb(0, 0, 255));
    nk_end(ctx);
    PGdiBackend::render(&backend, nk_rgb(255, 255, 255));

    const COLORREF background = pixel(80, 60); // outside either outline
    ASSERT_NE(background, RGB(0, 0, 255));
    // On the triangle's slanted edge, x = 45 gives y = 27.5, so (45, 15) lies inside it. (20, 50)
    // lies inside only the larger shape that the later points would make.
    EXPECT_EQ(pixel(45, 15), RGB(0, 0, 255)) << "the first 64 points are filled";
    EXPECT_EQ(pixel(20, 50), background) << "points after the 64th were drawn";
}

// The font is monospaced, so 3000 characters should measure six times 500, within a tenth of the
// shorter width. A null font handle or null text measures 0.
TEST_F(GdiBackend, TextIsMeasuredWhateverItsLength)
{
    const std::string shortText(500, 'x'), longText(3000, 'x');
    const nk_handle handle = nk_handle_ptr(font);
    const float shortWidth =
        PGdiBackend::textWidth(handle, 14, shortText.c_str(), static_cast<int>(shortText.size()));
    const float longWidth =
        PGdiBackend::textWidth(handle, 14, longText.c_str(), static_cast<int>(longText.size()));
    EXPECT_GT(shortWidth, 0.0f);
    EXPECT_NEAR(longWidth, 6 * shortWidth, shortWidth / 10);
    EXPECT_EQ(PGdiBackend::textWidth(nk_handle_ptr(nullptr), 14, "x", 1), 0.0f);
    EXPECT_EQ(PGdiBackend::textWidth(handle, 14, nullptr, 1), 0.0f);
}

TEST_F(GdiBackend, KeysAndCharacters)
{
    // A zeroed state table leaves Ctrl up. The 0x80 bit set below marks it as held. handleEvent
    // returns 1 for a key it takes itself, and 0 for one left to the system, such as C without
    // Ctrl, which comes back as WM_CHAR.
    BYTE keys[256] = {};
    ASSERT_TRUE(SetKeyboardState(keys));
    auto key = [&](WPARAM vk) { return PGdiBackend::handleEvent(&backend, nullptr, WM_KEYDOWN, vk, 0); };
    EXPECT_EQ(key('C'), 0) << "C without Ctrl arrives as a character";
    EXPECT_EQ(key(VK_DELETE), 1);
    EXPECT_EQ(key(VK_NEXT), 1);
    EXPECT_EQ(key(VK_F5), 0);
    keys[VK_CONTROL] = 0x80;
    ASSERT_TRUE(SetKeyboardState(keys));
    EXPECT_EQ(key('C'), 1);
    EXPECT_EQ(key('R'), 1);
    EXPECT_EQ(key('Q'), 0);
    keys[VK_CONTROL] = 0;
    // Clears Ctrl again so the WM_CHAR checks below, and any later test on this thread, see it
    // released.
    SetKeyboardState(keys);

    // Character 9 returns 0, while a printable 'a' returns 1.
    EXPECT_EQ(PGdiBackend::handleEvent(&backend, nullptr, WM_CHAR, 9, 0), 0);
    EXPECT_EQ(PGdiBackend::handleEvent(&backend, nullptr, WM_CHAR, 'a', 0), 1);
    EXPECT_EQ(PGdiBackend::handleEvent(&backend, nullptr, WM_SETFOCUS, 0, 0), 0);
}

TEST_F(GdiBackend, ClipboardCopyReplacesAndPasteStopsAtTheEnd)
{
    // The test skips when the clipboard cannot be opened. Otherwise a block is stored in a
    // registered format of its own, so the check after the copy can see whether the copy emptied
    // the clipboard first.
    if (!OpenClipboard(nullptr))
        GTEST_SKIP() << "no clipboard here";
    const UINT other = RegisterClipboardFormatW(L"KassimoTestFormat");
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    SetClipboardData(other, block);
    CloseClipboard();

    const std::string text = "\xd0\xa7\xd0\xb5\xd0\xba 42";
    PGdiBackend::clipboardCopy(nk_handle_ptr(nullptr), text.c_str(), static_cast<int>(text.size()));
    EXPECT_FALSE(IsClipboardFormatAvailable(other)) << "the clipboard was not emptied";

    struct nk_text_edit edit;
    nk_textedit_init_default(&edit);
    edit.mode = NK_TEXT_EDIT_MODE_INSERT;
    // The paste is done in insert mode into an empty editor, so a round trip must give back
    // exactly the copied UTF-8 bytes.
    PGdiBackend::clipboardPaste(nk_handle_ptr(nullptr), &edit);
    EXPECT_EQ(editText(edit), text);
    nk_textedit_free(&edit);

    // A block longer than its text: the paste ends at the terminating zero.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The array holds six wide characters: a, b, a zero, c, d and the terminator. The block is
    // therefore 12 bytes, but the paste must end at the first zero and give "ab".
    const wchar_t padded[] = L"ab\0cd";
    block = GlobalAlloc(GMEM_MOVEABLE, sizeof(padded));
    memcpy(GlobalLock(block), padded, sizeof(padded));
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    // The editor was freed above, so it must be set up again before the second paste.
    nk_textedit_init_default(&edit);
    edit.mode = NK_TEXT_EDIT_MODE_INSERT;
    PGdiBackend::clipboardPaste(nk_handle_ptr(nullptr), &edit);
    EXPECT_EQ(editText(edit), "ab");
    nk_textedit_free(&edit);
}

#endif // _WIN32
