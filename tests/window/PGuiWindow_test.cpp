// The receipt window on a real (virtual) screen. Run by window_test.sh, which
// takes the screenshot when this program asks for it through files in the
// folder named by KASSIMO_WINDOW_SYNC.
#include "PGuiFrame.h"
#include "PGuiManager.h"
#include "PNuklear.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;
using testwait::waitFor;

namespace {

const wchar_t kClass[] = L"NuklearWindowClass";
const wchar_t kTitle[] = L"Kassimo 5.0.1.2";
const char* const kLines[] = {
    "KKT RECEIPT TAPE 0001 ==========",
    "Goods 1 .......... 100.00 =====",
    "Goods 2 .......... 250.50 =====",
    "TOTAL ............ 350.50 =====",
    "Thank you for the purchase ====",
};
const int kLineCount = sizeof(kLines) / sizeof(kLines[0]);

HWND receiptWindow()
{
    return FindWindowW(kClass, kTitle);
}

bool isShown()
{
    HWND window = receiptWindow();
    return window && IsWindowVisible(window);
}

// Shown, and still so a moment later: a single look may catch a window that is only passing
// through the shown state.
bool isShownSteadily()
{
    if (!isShown())
        return false;
    std::this_thread::sleep_for(300ms);
    return isShown();
}

std::string syncFolder()
{
    const char* folder = getenv("KASSIMO_WINDOW_SYNC");
    return folder ? folder : "";
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A binary PPM (P6, maxval 255) as xwdtopnm writes it.
struct Picture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file)
            return false;
        char magic[3] = {};
        int maxval = 0;
        const bool header = fscanf(file, "%2s %d %d %d", magic, &width, &height, &maxval) == 4 &&
                            fgetc(file) != EOF && std::string(magic) == "P6" && maxval > 0 &&
                            maxval < 65536 && width > 0 && height > 0;
        bool complete = false;
        if (header) {
            // Samples of one byte, or of two (most significant first) above 255.
            const size_t sampleBytes = maxval > 255 ? 2 : 1;
            std::vector<unsigned char> raw(static_cast<size_t>(width) * height * 3 * sampleBytes);
            complete = fread(raw.data(), 1, raw.size(), file) == raw.size();
            rgb.resize(static_cast<size_t>(width) * height * 3);
            for (size_t i = 0; complete && i < rgb.size(); ++i) {
                const unsigned sample =
                    sampleBytes == 2 ? raw[2 * i] << 8 | raw[2 * i + 1] : raw[i];
                rgb[i] = static_cast<unsigned char>(sample * 255 / maxval);
            }
        }
        fclose(file);
        return complete;
    }
    bool dark(int x, int y) const
    {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] < 110 && p[1] < 110 && p[2] < 110;
    }
};

// Bands of pixel rows that hold text: rows with some dark pixels inside the
// given columns, leaving out rows that are dark almost throughout (borders).
std::vector<std::pair<int, int>> textBands(const Picture& picture, const RECT& area)
{
    std::vector<std::pair<int, int>> bands;
    const int width = area.right - area.left;
    bool inBand = false;
    for (int y = area.top; y < area.bottom; ++y) {
        int darkCount = 0;
        for (int x = area.left; x < area.right; ++x)
            darkCount += picture.dark(x, y) ? 1 : 0;
        const bool text = darkCount > 0 && darkCount < width * 9 / 10;
        if (text && !inBand)
            bands.push_back({y, y});
        if (text)
            bands.back().second = y;
        inBand = text;
    }
    return bands;
}

void showTape(int timeout)
{
    std::string text;
    for (const char* line : kLines)
        text += std::string(line) + "\n";
    ASSERT_TRUE(PGuiManager::start());
    const int frame = PGuiManager::internalFrameId();
    ASSERT_EQ(frame, 1);
    ASSERT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShowTimeout, frame, PVariant(timeout)));
    ASSERT_TRUE(PGuiManager::postCommand(PGuiManager::CommandText, frame, PVariant(PString(text))));
    ASSERT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, frame, PVariant()));
    ASSERT_TRUE(waitFor(isShownSteadily)) << "no visible window titled Kassimo 5.0.1.2";
}

} // namespace

TEST(ReceiptWindow, ShowsTheTapeThenHidesAndStops)
{
    showTape(-1);
    HWND window = receiptWindow();

    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, 315);
    EXPECT_EQ(client.bottom - client.top, 650);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_EQ(outer.left, GetSystemMetrics(SM_CXSCREEN) - 315);
    EXPECT_EQ(outer.top, GetSystemMetrics(SM_CYSCREEN) - 700);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    WNDCLASSW info;
    EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), kClass, &info))
        << "registered with the module of the library";

    // The close box does nothing.
    PostMessageW(window, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(isShown());

    const std::string sync = syncFolder();
    if (sync.empty()) {
        ADD_FAILURE() << "KASSIMO_WINDOW_SYNC not set: run through window_test.sh";
    } else {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        {
            std::ofstream ready(sync + "\\ready.tmp");
            // Client origin, then the outer window as the X server should know it.
            ready << origin.x << ' ' << origin.y << ' ' << outer.right - outer.left << ' '
                  << outer.bottom - outer.top << ' ' << outer.left << ' ' << outer.top << '\n';
        }
        MoveFileA((sync + "\\ready.tmp").c_str(), (sync + "\\ready").c_str());
        const std::string shot = sync + "\\shot.pnm";
        ASSERT_TRUE(waitFor([&] { return fileExists(shot); }, 60s)) << "no screenshot came";

        Picture picture;
        ASSERT_TRUE(picture.load(shot)) << "not a binary PPM: " << shot;
        // The outer window reaches past the right edge of the screen by its border.
        ASSERT_GE(picture.width, origin.x + 200);
        ASSERT_GE(picture.height, origin.y + 650);
        // Columns well inside the group, away from its borders and scrollbar.
        const RECT area = {origin.x + 12, origin.y + 4, origin.x + 200, origin.y + 646};
        const auto bands = textBands(picture, area);
        std::ostringstream found;
        for (const auto& band : bands)
            found << band.first - origin.y << '-' << band.second - origin.y << ' ';
        ASSERT_EQ(static_cast<int>(bands.size()), kLineCount) << "text rows at " << found.str();
        for (int i = 1; i < kLineCount; ++i)
            EXPECT_NEAR(bands[i].first - bands[i - 1].first, 18 + 4, 6) << found.str();
        EXPECT_LT(bands.back().second - origin.y, 300) << "the text sits at the top of the tape";
    }

    // Hide, then stop, each within a second.
    auto begin = steady_clock::now();
    ASSERT_TRUE(PGuiManager::postCommand(PGuiManager::CommandHide, 1, PVariant()));
    EXPECT_TRUE(waitFor([] { return !isShown(); }, 1s));
    EXPECT_LT(steady_clock::now() - begin, 1s);
    begin = steady_clock::now();
    EXPECT_TRUE(PGuiManager::stop());
    EXPECT_LT(steady_clock::now() - begin, 1s);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), kClass, &info))
        << "the class goes with the last window";
}

// (The timeout leaves the look at the shown window its moment.)
TEST(ReceiptWindow, HideTimeoutHidesTheWindow)
{
    const auto begin = steady_clock::now();
    showTape(1500);
    EXPECT_TRUE(waitFor([] { return !isShown(); })) << "still shown after the timeout";
    const auto elapsed = steady_clock::now() - begin;
    EXPECT_GE(elapsed, 1480ms);
    EXPECT_LT(elapsed, 3100ms);

    // A second show brings it back and the timer hides it again, one timeout later.
    const auto again = steady_clock::now();
    ASSERT_TRUE(PGuiManager::postCommand(PGuiManager::CommandShow, 1, PVariant()));
    EXPECT_TRUE(waitFor(isShownSteadily));
    EXPECT_TRUE(waitFor([] { return !isShown(); }));
    EXPECT_LT(steady_clock::now() - again, 3100ms);
    EXPECT_TRUE(PGuiManager::stop());
}

TEST(PlainFrame, HidingCreatesTheWindowHiddenWithItsDefaults)
{
    PGuiStyle style; // lacks every colour but the text colour
    style.setColor(0, PGuiStyle::packColor(1, 2, 3));
    HWND window = nullptr;
    {
        PGuiFrame frame;
        frame.setTitle(PString("\xd0\xa7\xd0\xb5\xd0\xba \xe2\x84\x96 1"));
        frame.setStyle(style);
        EXPECT_FALSE(frame.hasWindow());
        frame.hide();
        ASSERT_TRUE(frame.hasWindow());
        window = reinterpret_cast<HWND>(static_cast<uintptr_t>(frame.nativeHandle().window));
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_FALSE(frame.isVisible());

        RECT client, outer;
        GetClientRect(window, &client);
        GetWindowRect(window, &outer);
        EXPECT_EQ(client.right, 800);
        EXPECT_EQ(client.bottom, 600);
        EXPECT_EQ(outer.left, 0);
        EXPECT_EQ(outer.top, 0);

        wchar_t title[32] = {};
        GetWindowTextW(window, title, 32);
        EXPECT_EQ(std::wstring(title), std::wstring(L"\u0427\u0435\u043a \u2116 1"));

        const nk_context* ctx = frame.context();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->style.text.color.r, 1);
        EXPECT_EQ(ctx->style.text.color.b, 3);
        EXPECT_EQ(ctx->style.window.background.r, 230) << "a missing colour takes the default";

        frame.show();
        EXPECT_TRUE(IsWindowVisible(window));
        frame.hide();
        EXPECT_FALSE(IsWindowVisible(window));
    }
    EXPECT_FALSE(IsWindow(window));
}
