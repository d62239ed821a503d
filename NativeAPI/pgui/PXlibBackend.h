#ifndef PXLIBBACKEND_H
#define PXLIBBACKEND_H

// X11 only: draws the toolkit's commands with Xlib into an off-screen pixmap,
// turns X events into toolkit input and serves the clipboard through X
// selections. One state per frame, used on the thread that owns the frame.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "PNuklear.h"

#include <vector>

// A font of the backend; its toolkit user font carries the record itself as
// user data. Text is UTF-8 whatever the process's locale: a font of two-byte
// cells (an iso10646 font) draws it as UCS-2, a font set through the UTF-8
// calls, a one-byte font byte by byte.
struct PXlibFont
{
    int ascent;
    int descent;
    int height;
    XFontSet set;
    XFontStruct* xfont;
    struct nk_user_font handle;
};

// The off-screen surface every command draws into.
struct PXlibSurface
{
    GC gc;
    Display* display;
    int screen;
    Window root;
    Drawable drawable; // the pixmap, at the screen's default depth
    unsigned int width;
    unsigned int height;
};

// A decoded image for the toolkit's image command (nk_image handle.ptr).
struct PXlibImage
{
    XImage* ximage;
    GC clipMaskGC;
    Pixmap clipMask; // 1 bit deep, set where the pixel is opaque; 0 when none
    unsigned char* pixels;
};

struct PXlibBackend
{
    char* clipboardData;
    int clipboardLength;
    struct nk_text_edit* clipboardTarget; // the editor waiting for a paste

    Atom xaClipboard;
    Atom xaTargets;
    Atom xaText;
    Atom xaUtf8String;

    struct nk_context ctx;
    PXlibSurface* surface;
    Cursor cursor; // blank, shown while the toolkit grabs the mouse
    Display* display;
    Window root; // the frame's window
    long long lastButtonClick; // milliseconds of the last left press

    static PXlibFont* createFont(Display* display, const char* pattern);
    static void deleteFont(Display* display, PXlibFont* font);
    // Fills the toolkit user-font fields of a font.
    static void setUserFont(PXlibFont* font);

    // Makes the surface and the toolkit context; the context, or null when the
    // display cannot take input in the current locale (then nothing is made).
    // The process's locale is never changed here.
    static nk_context* init(PXlibBackend* state, PXlibFont* font, Display* display, int screen,
                            Window window, unsigned int width, unsigned int height);
    static void setFont(PXlibBackend* state, PXlibFont* font);
    static void pushFont(PXlibBackend* state, PXlibFont* font);
    // 1 when the event was used.
    static int handleEvent(PXlibBackend* state, Display* display, int screen, Window window, XEvent* event);
    static void render(PXlibBackend* state, Window target, struct nk_color clear);
    static void shutdown(PXlibBackend* state);

    static float textWidth(nk_handle handle, float height, const char* text, int length);
    static void clipboardCopy(nk_handle user, const char* text, int length);
    static void clipboardPaste(nk_handle user, struct nk_text_edit* edit);
    // At most the first 128 points are filled.
    static void fillPolygon(PXlibSurface* surface, const struct nk_vec2i* points, int count,
                            struct nk_color color);

    // Decode an encoded image into an image for the display's default screen.
    static PXlibImage loadImageMemory(Display* display, const unsigned char* data, int size);
    static PXlibImage loadImageFile(Display* display, const char* path);
    // Converts pixels (any bytes per pixel; red and blue swapped above 2, a clip
    // mask for 4) into an image; the pixels are copied.
    static PXlibImage imageFromPixels(Display* display, const unsigned char* data, int width, int height,
                                      int bytesPerPixel);
    static void freeImage(Display* display, PXlibImage* image);

    // Milliseconds of the monotonic clock, in 64 bits on every build.
    static long long monotonicMs();
};

// Toolkit colour to the pixel of a 24-bit true-colour visual.
inline unsigned long pxlibColor(struct nk_color c)
{
    return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | c.b;
}

// The 16-bit units of a UTF-8 text as two-byte font cells (outside the basic
// plane: the replacement character).
std::vector<XChar2b> pxlibUcs2(const char* utf8, int length);

#endif // PXLIBBACKEND_H
