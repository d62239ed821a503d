// X11 body of PGuiFrame: each frame has its own display connection and window
// and draws through the Xlib backend. Also the monitor list and the modal loop.
#include "PGuiFrame.h"
#include "PGuiFrame_p.h"
#include "PLibraryUse.h"
#include "PMonitorInfo.h"
#include "PX11Display.h"
#include "PX11Loop.h"
#include "PXlibBackend.h"

#include "PError.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

const char kDefaultPattern[] = "-*-fixed-*-*-*-*-*-*-*-*-*-*-koi8-*";
const int kDefaultFontSize = 12;
const long kEventMask = 0xFD4F; // keys, buttons, motion, keymap state, exposure
const char kSourceFile[] = "NativeAPI/pgui/PGuiFrame_p_lin_x11";

// Per-frame X11 record: initPlatform makes it empty, createWindow fills it and destroyWindow
// resets it field by field. A non-null display is what tells createWindow that a window was
// already made for this record.
struct PGuiFrameX11
{
    PXlibBackend backend{}; // cleared on shutdown
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    XWindowAttributes attributes{};
    XSetWindowAttributes setAttributes{};
    Window window = 0;
    int screen = 0;
    PXlibFont* font = nullptr;
    int width = 0, height = 0;
    Atom wmDeleteWindow = 0;
    PString fontPattern = PString(kDefaultPattern);
    int fontSize = kDefaultFontSize; // kept; the pattern alone chooses the font
};

// Null once releasePlatform has run, which is why every caller tests the result before using it.
PGuiFrameX11* platformOf(PGuiFramePrivate* d)
{
    return static_cast<PGuiFrameX11*>(d->platform);
}

// Kept for other users of the module; nothing here reads them.
struct Registrations
{
    std::mutex mutex;
    std::set<void (*)(PString*)> callbacks;
    std::vector<PString> arguments;
    bool argumentsKept = false;
};

Registrations& registrations()
{
    static PLibraryGlobal<Registrations> instance;
    return *instance;
}

} // namespace

void PGuiFrame::initPlatform()
{
    d->platform = new PGuiFrameX11();
}

// The window and the connection go first, since destroyWindow needs the record that is deleted
// next.
void PGuiFrame::releasePlatform()
{
    if (!platformOf(d))
        return;
    destroyWindow();
    delete platformOf(d);
    d->platform = nullptr;
}

// The local fields are reset after the try whatever happened inside it. A connection lost part way
// still leaves the record without a window, and the next createWindow opens a fresh connection.
void PGuiFrame::destroyWindow()
{
    PGuiFrameX11* x = platformOf(d);
    if (!x)
        return;
    try {
        if (x->font) {
            // The pointer is taken out of the record before the font is freed, so a throw inside
            // deleteFont cannot leave a freed font behind to be deleted a second time.
            PXlibFont* font = x->font;
            x->font = nullptr;
            PXlibBackend::deleteFont(x->display, font);
        }
        // The backend is shut down while the window and the display it draws to still exist.
        PXlibBackend::shutdown(&x->backend);
        if (x->display) {
            if (x->window)
                XUnmapWindow(x->display, x->window);
            if (x->colormap)
                XFreeColormap(x->display, x->colormap);
            if (x->window)
                XDestroyWindow(x->display, x->window);
        }
    } catch (const PX11Display::Lost&) {
        // The connection was lost on the way (a frame may go in a destructor): nothing more is
        // sent on it, and what was not freed yet stays.
    }
    d->context = nullptr;
    // The connection is closed even after Lost, so each frame gives back its own connection
    // whatever happened above.
    if (x->display)
        PX11Display::close(x->display);
    x->display = nullptr;
    x->root = 0;
    x->visual = nullptr;
    x->colormap = 0;
    x->window = 0;
    x->screen = 0;
    x->width = x->height = 0;
    x->wmDeleteWindow = 0;
    d->visible = false;
}

// All four must be set. A window whose backend init gave no context counts as no window, so render
// and handleEvent do nothing for it and setVisible does not map it.
bool PGuiFrame::hasWindow() const
{
    const PGuiFrameX11* x = platformOf(d);
    return d->context && x && x->display && x->window;
}

bool PGuiFrame::createWindow()
{
    PGuiFrameX11* x = platformOf(d);
    if (!x)
        return false;
    // Once a connection is open the window exists: a backend that refused to
    // start is not retried with a new connection and window.
    if (x->display)
        return hasWindow();
    // The backend starts from all zero bytes, so init never sees what a previous window left in
    // it.
    std::memset(static_cast<void*>(&x->backend), 0, sizeof x->backend);

    x->display = PX11Display::open();
    if (!x->display)
        return false;
    x->screen = DefaultScreen(x->display);
    x->root = RootWindow(x->display, x->screen);
    x->visual = DefaultVisual(x->display, x->screen);
    // A colormap of the frame's own for the default visual; it is handed to the window through
    // CWColormap below and freed again in destroyWindow.
    x->colormap = XCreateColormap(x->display, x->root, x->visual, AllocNone);

    x->setAttributes = XSetWindowAttributes();
    x->setAttributes.colormap = x->colormap;
    x->setAttributes.event_mask = kEventMask;
    x->setAttributes.override_redirect = False;

    // The stored geometry is used only when both sizes are positive. For example, setGeometry(10,
    // 20, 0, 300) before the window exists gives an 800 x 600 window at 0, 0.
    int left = 0, top = 0;
    unsigned width = 800, height = 600;
    if (d->w > 0 && d->h > 0) {
        left = d->x;
        top = d->y;
        width = static_cast<unsigned>(d->w);
        height = static_cast<unsigned>(d->h);
    }
    x->window = XCreateWindow(x->display, x->root, left, top, width, height, 0,
                              DefaultDepth(x->display, x->screen), InputOutput, x->visual,
                              CWColormap | CWEventMask | CWOverrideRedirect, &x->setAttributes);
    // Asking for WM_DELETE_WINDOW makes the window manager send a close message, instead of
    // cutting the connection, when the user closes the window.
    x->wmDeleteWindow = XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x->display, x->window, &x->wmDeleteWindow, 1);
    // The requested place, also for a window manager that would choose its own.
    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = USPosition | USSize;
    hints.x = left;
    hints.y = top;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(x->display, x->window, &hints);
    // Which process the window belongs to, for window managers and tools.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(x->display, x->window, XInternAtom(x->display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

    // Where a window thread stops for good once the process is ending (see PX11Display.h):
    // between the steps of making the window, each a few round trips.
    PX11Display::Calls::checkpoint();
    // The size is read back from the server rather than taken from the request, and that size is
    // what the backend is initialised with.
    XGetWindowAttributes(x->display, x->window, &x->attributes);
    x->width = x->attributes.width;
    x->height = x->attributes.height;

    // An empty pattern, as left by setFont with an empty face, falls back to the default one.
    const std::string pattern = x->fontPattern.isEmpty() ? std::string(kDefaultPattern)
                                                         : x->fontPattern.toStdString();
    x->font = PXlibBackend::createFont(x->display, pattern.c_str());
    PX11Display::Calls::checkpoint();
    // A null context is not treated as a failure here. True is still returned and hasWindow
    // reports false, and because the display stays open, later calls do not try again.
    d->context = PXlibBackend::init(&x->backend, x->font, x->display, x->screen, x->window,
                                    static_cast<unsigned>(x->width), static_cast<unsigned>(x->height));
    // A title or style set before the window existed was only stored; applying them here makes
    // them take effect.
    setTitle(d->title);
    applyStyle();
    XFlush(x->display);
    return true;
}

// The window is made lazily on the first call. Nothing is sent when the frame is already in the
// requested state.
void PGuiFrame::setVisible(bool visible)
{
    PGuiFrameX11* x = platformOf(d);
    if (!x)
        return;
    if (!x->window)
        createWindow();
    if (!hasWindow() || visible == d->visible)
        return;
    d->visible = visible;
    if (visible)
        XMapWindow(x->display, x->window);
    else
        XUnmapWindow(x->display, x->window);
    XFlush(x->display);
}

void PGuiFrame::render()
{
    // Skipped while hidden, so no drawing is done for an unmapped window.
    if (!d->visible || !hasWindow())
        return;
    PGuiFrameX11* x = platformOf(d);
    // draw builds the toolkit commands; the window is then cleared and the backend paints the
    // commands over it, and XFlush sends the requests at once.
    draw();
    PX11Display::Calls::checkpoint(); // the layout of a long text may take a while
    XClearWindow(x->display, x->window);
    PXlibBackend::render(&x->backend, x->window, nk_rgb(30, 30, 30));
    XFlush(x->display);
}

// The values are always stored, so a call made before the window exists sets where createWindow
// puts it. On a live window they are sent only when both sizes are positive.
void PGuiFrame::setGeometry(int x, int y, int w, int h)
{
    d->x = x;
    d->y = y;
    d->w = w;
    d->h = h;
    PGuiFrameX11* p = platformOf(d);
    if (p && p->display && p->window && w > 0 && h > 0)
        XMoveResizeWindow(p->display, p->window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// When a window exists, the stored geometry is refreshed from the server; otherwise the stored
// values are returned, such as those of the last setGeometry. XGetGeometry gives the position
// relative to the parent window.
void PGuiFrame::geometry(int& x, int& y, int& w, int& h)
{
    PGuiFrameX11* p = platformOf(d);
    if (p && p->display && p->window) {
        Window root = 0;
        int gx = 0, gy = 0;
        unsigned gw = 0, gh = 0, border = 0, depth = 0;
        if (XGetGeometry(p->display, p->window, &root, &gx, &gy, &gw, &gh, &border, &depth)) {
            d->x = gx;
            d->y = gy;
            d->w = static_cast<int>(gw);
            d->h = static_cast<int>(gh);
        }
    }
    x = d->x;
    y = d->y;
    w = d->w;
    h = d->h;
}

// Opens a short-lived connection of its own, so it works without a frame window. x and y are
// always 0, and all four values stay 0 when no display can be opened.
void PGuiFrame::screenSize(int& x, int& y, int& w, int& h)
{
    x = y = w = h = 0;
    Display* display = PX11Display::open();
    if (!display)
        return;
    const int screen = DefaultScreen(display);
    w = DisplayWidth(display, screen);
    h = DisplayHeight(display, screen);
    PX11Display::close(display);
}

// The display field carries the frame's own connection pointer as an integer, alongside the window
// id.
PNativeHandle PGuiFrame::nativeHandle() const
{
    PNativeHandle handle;
    const PGuiFrameX11* x = platformOf(d);
    if (x) {
        handle.display = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(x->display));
        handle.window = static_cast<std::uint64_t>(x->window);
    }
    return handle;
}

// The title is kept in the shared state so that createWindow can apply it to a window made later.
void PGuiFrame::setTitle(const PString& title)
{
    d->title = title;
    PGuiFrameX11* x = platformOf(d);
    if (x && x->display && x->window) {
        const std::string text = title.toStdString();
        XStoreName(x->display, x->window, text.c_str());
        XFlush(x->display);
    }
}

// Before the window exists, the face is only stored, true is returned and createWindow loads it
// later. The size is stored but never passed to createFont.
bool PGuiFrame::setFont(const PString& face, int size)
{
    PGuiFrameX11* x = platformOf(d);
    if (!x)
        return false;
    x->fontPattern = face;
    x->fontSize = size;
    if (!x->display)
        return true; // made with the window
    const std::string pattern = face.toStdString();
    // The new font is loaded before the old one is freed, so a face that fails to load leaves the
    // current font in use and the call returns false.
    PXlibFont* font = PXlibBackend::createFont(x->display, pattern.c_str());
    if (!font)
        return false;
    PXlibBackend::setUserFont(font);
    if (d->context)
        nk_style_set_font(d->context, &font->handle);
    // The old font is freed only after the context points at the new one.
    PXlibBackend::deleteFont(x->display, x->font);
    x->font = font;
    return true;
}

void PGuiFrame::handleEvent(union _XEvent* event)
{
    if (!hasWindow())
        return;
    PGuiFrameX11* x = platformOf(d);
    PXlibBackend::handleEvent(&x->backend, x->display, x->screen, x->window, event);
}

// Loading an image needs the frame's display, so a window is created first if there is none. Width
// and height both 0 mean the bytes are an encoded image read from memory; otherwise they are raw
// pixels of the given size and bytes per pixel. The result tells whether an XImage came back.
bool PGuiFrame::loadImage(PXlibImage* image, const unsigned char* data, int size, int width, int height,
                          int bytesPerPixel)
{
    if (!image)
        return false;
    PGuiFrameX11* x = platformOf(d);
    if (!hasWindow())
        createWindow();
    if (!hasWindow() || size == 0 || !data)
        return false;
    if (width == 0 && height == 0)
        *image = PXlibBackend::loadImageMemory(x->display, data, size);
    else
        *image = PXlibBackend::imageFromPixels(x->display, data, width, height, bytesPerPixel);
    return image->ximage != nullptr;
}

void PGuiFrame::releaseImage(PXlibImage* image)
{
    PGuiFrameX11* x = platformOf(d);
    if (image && x && x->display)
        PXlibBackend::freeImage(x->display, image);
}

// Runs until hasWindow turns false. Each pass is timed from its start, so sleepRest sleeps only
// what is left of the pass's time. Any exception from a pass ends the loop and is caught, so hide
// always runs.
void PGuiFrame::showModal()
{
    const PX11Display::Calls calls;
    show();
    PError error;
    try {
        while (hasWindow()) {
            const long long start = PXlibBackend::monotonicMs();
            PX11Loop::pass(this);
            PX11Loop::sleepRest(start);
        }
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = PError(2, PString(e.what()), PString(kSourceFile), PString("showModal"), 313);
    } catch (...) {
        error = PError(2, PString(), PString(kSourceFile), PString("showModal"), 317);
    }
    hide();
}

// Callbacks are kept in a set, so registering the same function twice keeps one entry. Arguments
// are copied only on the first call, with null entries stored as empty strings.
void PGuiFrame::registerCallback(void (*callback)(PString*), int argc, const char* const* argv)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (callback)
        r.callbacks.insert(callback);
    if (!r.argumentsKept) {
        r.argumentsKept = true;
        for (int i = 0; argv && i < argc; ++i)
            r.arguments.push_back(PString(argv[i] ? argv[i] : ""));
    }
}

// Monitors.

PMonitorInfo::PMonitorInfo() : d(std::make_shared<PMonitorInfoPrivate>()), os(std::make_shared<PMonitorInfoOSSpec>())
{
}

// Owns the given private data through the shared pointer; a null pointer gets fresh default data
// instead.
PMonitorInfo::PMonitorInfo(PMonitorInfoPrivate* p) : d(p ? p : new PMonitorInfoPrivate), os(std::make_shared<PMonitorInfoOSSpec>())
{
}

bool PMonitorInfo::isValid() const
{
    // A default-built monitor has id 0 and so is never valid; ids handed out by monitors start at
    // 1.
    return d->id > 0 && d->screen[2] > 0 && d->screen[3] > 0;
}

bool PMonitorInfo::isPrimary() const
{
    return d->primary;
}

int PMonitorInfo::id() const
{
    return d->id;
}

void PMonitorInfo::geometry(int& x, int& y, int& w, int& h) const
{
    x = d->screen[0];
    y = d->screen[1];
    w = d->screen[2];
    h = d->screen[3];
}

void PMonitorInfo::workArea(int& x, int& y, int& w, int& h) const
{
    x = d->work[0];
    y = d->work[1];
    w = d->work[2];
    h = d->work[3];
}

// Uses a connection of its own. Each XRandR monitor becomes an entry whose id is its 1-based
// position and whose work area is the full monitor rectangle, since nothing narrower is read here.
std::vector<PMonitorInfo> PMonitorInfo::monitors()
{
    std::vector<PMonitorInfo> list;
    Display* display = PX11Display::open();
    if (!display)
        return list;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
        !(major < 2 && minor <= 4)) {
        int count = 0;
        XRRMonitorInfo* found = XRRGetMonitors(display, RootWindow(display, DefaultScreen(display)), False, &count);
        for (int i = 0; found && i < count; ++i) {
            PMonitorInfoPrivate* p = new PMonitorInfoPrivate;
            p->primary = found[i].primary != 0;
            p->id = i + 1;
            const int rect[4] = {found[i].x, found[i].y, found[i].width, found[i].height};
            std::memcpy(p->screen, rect, sizeof rect);
            std::memcpy(p->work, rect, sizeof rect);
            list.push_back(PMonitorInfo(p));
        }
        // XRRGetMonitors allocates the array, which is freed with XRRFreeMonitors once its entries
        // have been copied.
        if (found)
            XRRFreeMonitors(found);
    }
    PX11Display::close(display);
    return list;
}
