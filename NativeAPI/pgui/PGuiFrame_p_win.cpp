// Windows body of PGuiFrame: the native window and its drawing through GDI.
#include "PGdiBackend.h"
#include "PGuiFrame.h"
#include "PGuiFrame_p.h"

#include <mutex>
#include <string>
#include <type_traits>

// Compile-time checks that PGuiFrame's own procedure types are the Win32 ones, so windowProc can
// be given to the window class as its procedure.
static_assert(std::is_same<PGuiFrame::LResult, LRESULT>::value, "window procedure result type");
static_assert(std::is_same<PGuiFrame::WParam, WPARAM>::value, "window procedure wParam type");
static_assert(std::is_same<PGuiFrame::LResult, LPARAM>::value, "window procedure lParam type");

namespace {

const wchar_t kWindowClass[] = L"NuklearWindowClass";
const char kDefaultFace[] = "Consolas";
const int kDefaultFontSize = 14;

// Per-frame Windows record. The backend lives from initPlatform to releasePlatform, while window
// and dc are set only between a successful createWindow and the next forgetWindow.
struct PGuiFrameWin
{
    PGdiBackend* backend = nullptr; // zeroed, with the toolkit context inside
    PGdiFont* font = nullptr;
    int style = 0; // added to WS_OVERLAPPEDWINDOW
    // Topmost, plus the taskbar button that WS_EX_APPWINDOW gives.
    int exStyle = WS_EX_APPWINDOW | WS_EX_TOPMOST;
    HWND window = nullptr;
    HDC dc = nullptr;
    bool classHeld = false; // the window class is registered for this frame
};

PGuiFrameWin* platformOf(PGuiFramePrivate* d)
{
    return static_cast<PGuiFrameWin*>(d->platform);
}

// The module this code lives in, so that the window procedure registered with
// the class is always the one of the loaded copy of the library.
HINSTANCE libraryInstance()
{
    HMODULE module = nullptr;
    // The UNCHANGED_REFCOUNT flag looks the module up without adding a reference, so no
    // FreeLibrary is owed afterwards.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PGuiFrame::windowProc), &module);
    return module;
}

// The class is registered while at least one frame that made a window of it
// lives, and unregistered with the last, so that an unloaded library leaves no
// class behind.
std::mutex g_classMutex;
// Number of frames that currently hold the class; read and changed only under g_classMutex.
int g_classUsers = 0;

// Registers the class only for the first user. A class already registered under this name is
// accepted and counted like one made here.
bool acquireWindowClass()
{
    std::lock_guard<std::mutex> lock(g_classMutex);
    if (g_classUsers == 0) {
        WNDCLASSW wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &PGuiFrame::windowProc;
        wc.hInstance = libraryInstance();
        wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    ++g_classUsers;
    return true;
}

void releaseWindowClass()
{
    std::lock_guard<std::mutex> lock(g_classMutex);
    // The count never drops below zero, and the class is unregistered only when the last holder
    // lets go.
    if (g_classUsers > 0 && --g_classUsers == 0)
        UnregisterClassW(kWindowClass, libraryInstance());
}

// The HWND as an integer: the key under which registerHandle and frameForHandle find the frame,
// also handed out by nativeHandle.
std::uint64_t handleKey(HWND window)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

void setWindowTitle(HWND window, const PString& title)
{
    const std::u16string units = title.toStdU16String();
    // Each UTF-16 unit is copied into a wchar_t, which holds 16 bits on Windows.
    const std::wstring text(units.begin(), units.end());
    SetWindowTextW(window, text.c_str());
}

} // namespace

void PGuiFrame::initPlatform()
{
    PGuiFrameWin* win = new PGuiFrameWin;
    win->backend = new PGdiBackend(); // value-initialised: all zero
    d->platform = win;
}

void PGuiFrame::releasePlatform()
{
    PGuiFrameWin* win = platformOf(d);
    if (!win)
        return;
    // The handle is saved before forgetWindow clears it. That way the backend is shut down and the
    // DC released before DestroyWindow runs, and the class is let go only after the window is
    // gone.
    HWND window = win->window;
    forgetWindow();
    PGdiBackend::deleteFont(win->font);
    win->font = nullptr;
    if (window)
        DestroyWindow(window);
    if (win->classHeld)
        releaseWindowClass();
    delete win->backend;
    delete win;
    d->platform = nullptr;
}

// Drops the frame's hold on its window without destroying it. It serves both releasePlatform and
// windowProc when the window is already being destroyed.
void PGuiFrame::forgetWindow()
{
    PGuiFrameWin* win = platformOf(d);
    if (!win || !win->window)
        return;
    unregisterHandle(handleKey(win->window));
    if (d->context)
        PGdiBackend::shutdown(win->backend);
    d->context = nullptr;
    if (win->dc)
        ReleaseDC(win->window, win->dc);
    win->dc = nullptr;
    win->window = nullptr;
    d->visible = false;
}

bool PGuiFrame::hasWindow() const
{
    const PGuiFrameWin* win = platformOf(d);
    return d->context && win && win->window && win->backend;
}

bool PGuiFrame::createWindow()
{
    PGuiFrameWin* win = platformOf(d);
    if (!win || win->window)
        return win && hasWindow();

    // Defaults to 800 x 600 at 0, 0 unless both stored sizes are positive.
    RECT rect = {0, 0, 800, 600};
    if (d->w > 0 && d->h > 0)
        rect = {d->x, d->y, d->x + d->w, d->y + d->h};
    const int left = rect.left, top = rect.top;
    const unsigned width = static_cast<unsigned>(rect.right - rect.left);
    const unsigned height = static_cast<unsigned>(rect.bottom - rect.top);
    win->exStyle |= WS_EX_APPWINDOW;
    // A new window starts with no close request pending.
    d->closeRequested = false;

    // The class is taken once per frame and kept until releasePlatform, even when the window is
    // destroyed and made again.
    if (!win->classHeld) {
        if (!acquireWindowClass())
            return false;
        win->classHeld = true;
    }
    const DWORD style = WS_OVERLAPPEDWINDOW | static_cast<DWORD>(win->style);
    // AdjustWindowRectEx grows the rectangle by the frame and caption, so the client area gets the
    // requested size, such as 800 x 600. The backend below is initialised with that client size,
    // not the outer one.
    AdjustWindowRectEx(&rect, style, FALSE, static_cast<DWORD>(win->exStyle));
    // Messages sent while CreateWindowExW runs meet a frame whose hasWindow is still false, so
    // windowProc passes them to DefWindowProcW.
    HWND window = CreateWindowExW(static_cast<DWORD>(win->exStyle), kWindowClass, L"", style, left, top,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                  libraryInstance(), nullptr);
    if (!window)
        return false;
    HDC dc = GetDC(window);
    // The font is made once and reused by every later window of the frame.
    if (!win->font)
        win->font = PGdiBackend::createFont(kDefaultFace, kDefaultFontSize);
    nk_context* context = dc ? PGdiBackend::init(win->backend, win->font, dc, width, height) : nullptr;
    // On failure nothing is kept: the DC is released and the window destroyed before it was ever
    // registered.
    if (!context) {
        if (dc)
            ReleaseDC(window, dc);
        DestroyWindow(window);
        return false;
    }
    win->window = window;
    win->dc = dc;
    d->context = context;
    setWindowTitle(window, d->title);
    applyStyle();
    // Registered only once the context, title and style are in place.
    registerHandle(handleKey(window), this);
    return true;
}

void PGuiFrame::setVisible(bool visible)
{
    if (!hasWindow())
        createWindow();
    PGuiFrameWin* win = platformOf(d);
    if (!hasWindow() || visible == d->visible)
        return;
    d->visible = visible;
    // Showing the window also makes it the active one.
    if (visible) {
        ShowWindow(win->window, SW_SHOW);
        SetActiveWindow(win->window);
    } else {
        ShowWindow(win->window, SW_HIDE);
    }
}

void PGuiFrame::render()
{
    if (!d->visible || !hasWindow())
        return;
    draw();
    PGdiBackend::render(platformOf(d)->backend, nk_rgba(255, 255, 255, 255));
}

// On a live window, w and h go to MoveWindow as the outer size, which also repaints. Before
// creation they are only stored for createWindow.
void PGuiFrame::setGeometry(int x, int y, int w, int h)
{
    d->x = x;
    d->y = y;
    d->w = w;
    d->h = h;
    PGuiFrameWin* win = platformOf(d);
    if (win && win->window)
        MoveWindow(win->window, x, y, w, h, TRUE);
}

// Returns the outer window rectangle in screen coordinates, or the stored values when there is no
// window.
void PGuiFrame::geometry(int& x, int& y, int& w, int& h)
{
    PGuiFrameWin* win = platformOf(d);
    RECT rect;
    if (win && win->window && GetWindowRect(win->window, &rect)) {
        d->x = rect.left;
        d->y = rect.top;
        d->w = rect.right - rect.left;
        d->h = rect.bottom - rect.top;
    }
    x = d->x;
    y = d->y;
    w = d->w;
    h = d->h;
}

// The primary display's size from system metrics; x and y are always 0.
void PGuiFrame::screenSize(int& x, int& y, int& w, int& h)
{
    x = 0;
    y = 0;
    w = GetSystemMetrics(SM_CXSCREEN);
    h = GetSystemMetrics(SM_CYSCREEN);
}

PNativeHandle PGuiFrame::nativeHandle() const
{
    PNativeHandle handle;
    const PGuiFrameWin* win = platformOf(d);
    // Only the window is filled in, and it is 0 while the frame has no window.
    if (win)
        handle.window = handleKey(win->window);
    return handle;
}

void PGuiFrame::setTitle(const PString& title)
{
    d->title = title;
    PGuiFrameWin* win = platformOf(d);
    if (win && win->window)
        setWindowTitle(win->window, title);
}

bool PGuiFrame::setFont(const PString& face, int size)
{
    PGuiFrameWin* win = platformOf(d);
    if (!win)
        return false;
    // The new font is made before the old one is deleted, so a face that fails leaves the current
    // font in place. The new font is also kept for windows made later.
    PGdiFont* font = PGdiBackend::createFont(face.toStdString().c_str(), size);
    if (!font)
        return false;
    PGdiBackend::setUserFont(font);
    if (d->context)
        nk_style_set_font(d->context, &font->nk);
    PGdiBackend::deleteFont(win->font);
    win->font = font;
    return true;
}

PGuiFrame::LResult __stdcall PGuiFrame::windowProc(HWND__* window, unsigned int message, WParam wParam,
                                                   LResult lParam)
{
    try {
        // Messages for a handle with no living frame of this type, or for a frame without a
        // finished window, go straight to the default procedure.
        PGuiFrame* frame = frameForHandle(handleKey(window));
        if (!frame || !PObject::isAlive(static_cast<PObject*>(frame)) || frame->type() != ObjectType ||
            !frame->hasWindow())
            return DefWindowProcW(window, message, wParam, lParam);
        PGdiBackend* backend = platformOf(frame->d)->backend;
        switch (message) {
        case WM_DESTROY:
            frame->setVisible(false);
            // The backend sees the message before forgetWindow shuts it down. After that hasWindow
            // is false, so the next show makes a new window.
            PGdiBackend::handleEvent(backend, window, message, wParam, lParam);
            // Destroyed by something else than the frame: the next show makes a new window.
            frame->forgetWindow();
            return 0;
        // Closing only records the request in closeRequested for the owner to read; the window is
        // not destroyed here.
        case WM_CLOSE:
            frame->d->closeRequested = true; // the receipt window stays open
            return 0;
        default:
            PGdiBackend::handleEvent(backend, window, message, wParam, lParam);
            return DefWindowProcW(window, message, wParam, lParam);
        }
    } catch (...) {
        // No exception may leave through the system's call into the window procedure, so any
        // failure falls back to the default handling.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
