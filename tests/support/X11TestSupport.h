#ifndef X11TESTSUPPORT_H
#define X11TESTSUPPORT_H

// Looks at the X server from the outside, as a user would: finds windows by
// title, reads their place and takes screenshots. Linux only.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestWait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace x11test {

// A connection of the test's own. Windows of other programs on the same server
// may vanish while it walks the tree: errors on this connection (BadWindow from
// such a window) are ignored; errors on any other connection go where they went,
// and the handler that was there comes back with the last of these connections.
class Connection
{
public:
    Connection() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        std::lock_guard<std::mutex> lock(handlerMutex());
        XErrorHandler previous = XSetErrorHandler(&Connection::onError);
        if (previous != &Connection::onError)
            previousHandler() = previous;
        ownDisplays().push_back(m_display);
    }
    ~Connection()
    {
        if (!m_display)
            return;
        XCloseDisplay(m_display);
        std::lock_guard<std::mutex> lock(handlerMutex());
        auto& own = ownDisplays();
        for (auto it = own.begin(); it != own.end(); ++it)
            if (*it == m_display) {
                own.erase(it);
                break;
            }
        if (own.empty()) {
            XErrorHandler current = XSetErrorHandler(previousHandler());
            if (current != &Connection::onError)
                XSetErrorHandler(current);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* display() const { return m_display; }
    Window root() const { return m_display ? DefaultRootWindow(m_display) : 0; }

    std::string title(Window window) const
    {
        char* name = nullptr;
        std::string text;
        if (connected() && XFetchName(m_display, window, &name) && name) {
            text = name;
            XFree(name);
        }
        return text;
    }

    // The process that made the window (_NET_WM_PID), 0 when unknown.
    long ownerPid(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (connected() && XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
            data && count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return pid;
    }

    // Every window of this process below the root with that title (other test
    // programs may show theirs on the same server).
    std::vector<Window> find(const std::string& wanted) const
    {
        std::vector<Window> found;
        if (connected())
            collect(root(), wanted, found);
        return found;
    }

    bool viewable(Window window) const
    {
        XWindowAttributes attributes;
        return connected() && XGetWindowAttributes(m_display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    // The windows of this process with that title that are viewable, and still so a moment
    // later. A window thread maps its new window once while making it and unmaps it until the
    // first show, so a single look may catch that flash.
    std::vector<Window> allShownSteadily(const std::string& title) const
    {
        const auto shown = [&] {
            std::vector<Window> windows = find(title);
            windows.erase(std::remove_if(windows.begin(), windows.end(), [&](Window w) { return !viewable(w); }),
                          windows.end());
            return windows;
        };
        const std::vector<Window> first = shown();
        if (first.empty())
            return first;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<Window> still;
        for (Window window : shown())
            if (std::find(first.begin(), first.end(), window) != first.end())
                still.push_back(window);
        return still;
    }

    // The one window of that title, shown steadily (see above) and the only one of that title;
    // 0 otherwise.
    Window shownSteadily(const std::string& title) const
    {
        const std::vector<Window> shown = allShownSteadily(title);
        return shown.size() == 1 && find(title).size() == 1 ? shown[0] : 0;
    }

    // Waits until the one window of that title is shown steadily (see above), at most the
    // limit; that window, or 0.
    Window waitShown(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        Window window = 0;
        testwait::waitFor([&] { return (window = shownSteadily(title)) != 0; }, limit);
        return window;
    }

    // Place on the screen and size.
    bool place(Window window, int& x, int& y, int& w, int& h) const
    {
        XWindowAttributes attributes;
        if (!connected() || !XGetWindowAttributes(m_display, window, &attributes))
            return false;
        Window child = 0;
        XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
        w = attributes.width;
        h = attributes.height;
        return true;
    }

    // The window's pixels as 0xRRGGBB values, row by row.
    std::vector<unsigned long> screenshot(Window window, int& w, int& h) const
    {
        std::vector<unsigned long> pixels;
        if (!connected())
            return pixels;
        XSync(m_display, False);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return pixels;
        w = attributes.width;
        h = attributes.height;
        XImage* image = XGetImage(m_display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

private:
    // Whether the server answered; a test that uses a connection to none fails
    // here instead of crashing in Xlib.
    bool connected() const
    {
        if (!m_display)
            ADD_FAILURE() << "no connection to the X server of DISPLAY=" << (getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return m_display != nullptr;
    }

    // Guards the two below: the library's threads meet errors too.
    static std::mutex& handlerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Display*>& ownDisplays()
    {
        static std::vector<Display*> displays;
        return displays;
    }
    static XErrorHandler& previousHandler()
    {
        static XErrorHandler handler = nullptr;
        return handler;
    }
    static int onError(Display* display, XErrorEvent* event)
    {
        XErrorHandler previous;
        {
            std::lock_guard<std::mutex> lock(handlerMutex());
            for (Display* own : ownDisplays())
                if (own == display)
                    return 0;
            previous = previousHandler();
        }
        return previous ? previous(display, event) : 0;
    }

    void collect(Window window, const std::string& wanted, std::vector<Window>& found) const
    {
        if (title(window) == wanted && ownerPid(window) == static_cast<long>(getpid()))
            found.push_back(window);
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i)
            collect(children[i], wanted, found);
        if (children)
            XFree(children);
    }

    Display* m_display;
};

inline bool dark(unsigned long pixel)
{
    return ((pixel >> 16) & 0xFF) < 100 && ((pixel >> 8) & 0xFF) < 100 && (pixel & 0xFF) < 100;
}

// Bands of rows holding dark (text) pixels between the columns x0 and x1.
inline std::vector<std::pair<int, int>> textBands(const std::vector<unsigned long>& pixels, int w, int h, int x0,
                                                  int x1, int y0, int y1)
{
    std::vector<std::pair<int, int>> bands;
    bool inBand = false;
    for (int y = y0; y < y1 && y < h; ++y) {
        bool any = false;
        for (int x = x0; x < x1 && x < w && !any; ++x)
            any = dark(pixels[static_cast<size_t>(y) * w + x]);
        if (any && !inBand)
            bands.push_back({y, y});
        if (any)
            bands.back().second = y;
        inBand = any;
    }
    return bands;
}

// Kept next to the test program for a human to look at (binary PPM).
inline void savePicture(const std::string& path, const std::vector<unsigned long>& pixels, int w, int h)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fprintf(file, "P6\n%d %d\n255\n", w, h);
    for (unsigned long p : pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

// Runs a piece of a test with DISPLAY unset, as on a machine without X.
class NoDisplay
{
public:
    NoDisplay()
    {
        const char* value = getenv("DISPLAY");
        m_had = value != nullptr;
        if (value)
            m_value = value;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (m_had)
            setenv("DISPLAY", m_value.c_str(), 1);
    }

private:
    bool m_had = false;
    std::string m_value;
};

inline bool haveDisplay()
{
    Connection connection;
    return connection.display() != nullptr;
}

} // namespace x11test

#endif // X11TESTSUPPORT_H
