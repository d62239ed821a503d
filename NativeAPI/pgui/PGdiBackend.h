#ifndef PGDIBACKEND_H
#define PGDIBACKEND_H

// Windows only: draws the toolkit's commands through GDI on a memory bitmap and
// turns window messages into toolkit input. One instance per frame.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "PNuklear.h"

#include <string>

// A font of the backend; its toolkit user font carries the record itself as user data.
struct PGdiFont
{
    struct nk_user_font nk;
    int height;
    HFONT handle;
    HDC dc;
};

struct PGdiBackend
{
    HBITMAP bitmap;
    HDC windowDC; // the window's own device context, not owned
    HDC memoryDC; // compatible with the window's, the bitmap selected
    unsigned int width;
    unsigned int height;
    struct nk_context ctx;

    static PGdiFont* createFont(const char* face, int height);
    static void deleteFont(PGdiFont* font);
    // Fills the toolkit user-font fields of a font.
    static void setUserFont(PGdiFont* font);

    // Makes the bitmap and the toolkit context; the context, or null when the
    // bitmap or the context cannot be made (then nothing is left allocated).
    static nk_context* init(PGdiBackend* backend, PGdiFont* font, HDC windowDC, unsigned int width,
                            unsigned int height);
    static void shutdown(PGdiBackend* backend);

    static int handleEvent(PGdiBackend* backend, HWND window, UINT message, WPARAM wParam,
                           LPARAM lParam);
    static void render(PGdiBackend* backend, struct nk_color clear);
    static void blit(PGdiBackend* backend, HDC target);

    static float textWidth(nk_handle handle, float height, const char* text, int length);
    static void clipboardCopy(nk_handle user, const char* text, int length);
    static void clipboardPaste(nk_handle user, struct nk_text_edit* edit);
};

// UTF-8 to UTF-16 and back, sized to the text (length -1: up to the terminating 0).
std::wstring pgdiWide(const char* utf8, int length);
std::string pgdiUtf8(const wchar_t* wide, int length);

#endif // PGDIBACKEND_H
