// Xlib drawing backend: the toolkit's commands onto an off-screen pixmap, X
// events into toolkit input, the clipboard through X selections.
#include "PXlibBackend.h"
#include "PX11Display.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Core font name tried last by createFont, once the Unicode form of the pattern, a font set and
// the pattern itself have all failed to load.
const char kFallbackFont[] = "fixed";
// Number of straight pieces strokeCurve draws for each Bezier curve.
const int kCurveSegments = 22;
// Size of the stack buffer in fillPolygon; points past this count are not drawn.
const int kMaxPolygonPoints = 128;

// A font whose first-byte range is not just zero is indexed by two-byte cells, so its text goes
// through pxlibUcs2 and the 16-bit draw and width calls; a null font counts as one-byte.
bool twoByteFont(const XFontStruct* font)
{
    return font && (font->min_byte1 != 0 || font->max_byte1 != 0);
}

// The same face in the Unicode registry: the last two fields of the name
// replaced by "iso10646-1". Empty when the pattern is not a full font name.
std::string unicodeForm(const char* pattern)
{
    const std::string name(pattern);
    int dashes = 0;
    size_t cut = std::string::npos;
    // Counts every dash and remembers where the 13th is. For
    // "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1" the 13th dash follows "70" and
    // the 14th sits inside "iso8859-1", so the result is
    // "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1".
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '-' && ++dashes == 13)
            cut = i;
    }
    // Short names such as "fixed" have no dashes and give an empty string, which createFont takes
    // as having no Unicode form.
    if (dashes != 14 || cut == std::string::npos)
        return std::string();
    return name.substr(0, cut + 1) + "iso10646-1";
}

// Puts the shared gc back to one-pixel solid lines, so a thick stroke of one command does not
// carry over into the outlines of the next.
void resetLine(PXlibSurface* s)
{
    XSetLineAttributes(s->display, s->gc, 1, LineSolid, CapButt, JoinMiter);
}

// Each stroking helper calls this first and resetLine afterwards, because one gc serves every
// command of a render.
void setStroke(PXlibSurface* s, struct nk_color color, unsigned short thickness)
{
    XSetForeground(s->display, s->gc, pxlibColor(color));
    XSetLineAttributes(s->display, s->gc, thickness, LineSolid, CapButt, JoinMiter);
}

void strokeLine(PXlibSurface* s, int x0, int y0, int x1, int y1, unsigned short thickness, struct nk_color color)
{
    setStroke(s, color, thickness);
    XDrawLine(s->display, s->drawable, s->gc, x0, y0, x1, y1);
    resetLine(s);
}

void strokeRect(PXlibSurface* s, short x, short y, unsigned short w, unsigned short h, unsigned short r,
                unsigned short thickness, struct nk_color color)
{
    setStroke(s, color, thickness);
    // With no rounding one X rectangle outline does it; otherwise four sides run between the
    // corners and four quarter arcs of diameter 2r join them, angles in 64ths of a degree. For
    // x=10, y=10, w=100, h=50, r=5 the top edge runs from 15 to 105, the right edge sits at 110
    // from y 15 to 55, and the top-right arc box starts at (100, 10), 10 by 10, sweeping 0 to 90
    // degrees.
    if (r == 0) {
        XDrawRectangle(s->display, s->drawable, s->gc, x, y, w, h);
    } else {
        const int xc = x + r, yc = y + r, wc = w - 2 * r, hc = h - 2 * r;
        const unsigned d = 2u * r;
        XDrawLine(s->display, s->drawable, s->gc, xc, y, xc + wc, y);
        XDrawLine(s->display, s->drawable, s->gc, x + w, yc, x + w, yc + hc);
        XDrawLine(s->display, s->drawable, s->gc, xc, y + h, xc + wc, y + h);
        XDrawLine(s->display, s->drawable, s->gc, x, yc, x, yc + hc);
        XDrawArc(s->display, s->drawable, s->gc, xc + wc - r, y, d, d, 0 * 64, 90 * 64);
        XDrawArc(s->display, s->drawable, s->gc, x, y, d, d, 90 * 64, 90 * 64);
        XDrawArc(s->display, s->drawable, s->gc, x, yc + hc - r, d, d, 180 * 64, 90 * 64);
        XDrawArc(s->display, s->drawable, s->gc, xc + wc - r, yc + hc - r, d, d, -90 * 64, 90 * 64);
    }
    resetLine(s);
}

void fillRect(PXlibSurface* s, short x, short y, unsigned short w, unsigned short h, unsigned short r,
              struct nk_color color)
{
    XSetForeground(s->display, s->gc, pxlibColor(color));
    if (r == 0) {
        XFillRectangle(s->display, s->drawable, s->gc, x, y, w, h);
        return;
    }
    // Narrowed to short because XPoint holds shorts.
    const short xc = static_cast<short>(x + r), yc = static_cast<short>(y + r);
    const short wc = static_cast<short>(w - 2 * r), hc = static_cast<short>(h - 2 * r);
    const short right = static_cast<short>(x + w), bottom = static_cast<short>(y + h);
    // The twelve points outline a plus-shaped cross: full width between the corner rows and full
    // height between the corner columns, leaving only the four r by r corner squares uncovered.
    XPoint cross[12] = {
        {x, yc},
        {xc, yc},
        {xc, y},
        {static_cast<short>(xc + wc), y},
        {static_cast<short>(xc + wc), yc},
        {right, yc},
        {right, static_cast<short>(yc + hc)},
        {static_cast<short>(xc + wc), static_cast<short>(yc + hc)},
        {static_cast<short>(xc + wc), bottom},
        {xc, bottom},
        {xc, static_cast<short>(yc + hc)},
        {x, static_cast<short>(yc + hc)},
    };
    XFillPolygon(s->display, s->drawable, s->gc, cross, 12, Nonconvex, CoordModeOrigin);
    // Quarter pie slices of the same 2r circles used by strokeRect fill those corner squares,
    // rounding them off.
    const unsigned d = 2u * r;
    XFillArc(s->display, s->drawable, s->gc, xc + wc - r, y, d, d, 0 * 64, 90 * 64);
    XFillArc(s->display, s->drawable, s->gc, x, y, d, d, 90 * 64, 90 * 64);
    XFillArc(s->display, s->drawable, s->gc, x, yc + hc - r, d, d, 180 * 64, 90 * 64);
    XFillArc(s->display, s->drawable, s->gc, xc + wc - r, yc + hc - r, d, d, -90 * 64, 90 * 64);
}

void strokeCurve(PXlibSurface* s, struct nk_vec2i p1, struct nk_vec2i p2, struct nk_vec2i p3, struct nk_vec2i p4,
                 unsigned short thickness, struct nk_color color)
{
    struct nk_vec2i last = p1;
    // Steps t from 1/22 to 1 through the cubic Bernstein weights and joins each point to the
    // previous one. The first piece starts at p1 because last begins there; at t = 1 the weights
    // are 0, 0, 0, 1, so the last piece ends exactly on p4.
    for (int i = 1; i <= kCurveSegments; ++i) {
        const float t = static_cast<float>(i) / kCurveSegments;
        const float u = 1.0f - t;
        const float w1 = u * u * u, w2 = 3 * u * u * t, w3 = 3 * u * t * t, w4 = t * t * t;
        const int x = static_cast<int>(w1 * p1.x + w2 * p2.x + w3 * p3.x + w4 * p4.x);
        const int y = static_cast<int>(w1 * p1.y + w2 * p2.y + w3 * p3.y + w4 * p4.y);
        strokeLine(s, last.x, last.y, x, y, thickness, color);
        last.x = static_cast<short>(x);
        last.y = static_cast<short>(y);
    }
}

void drawText(PXlibSurface* s, const struct nk_command_text* t)
{
    // The toolkit font's userdata is the PXlibFont itself, set by setUserFont; a command without a
    // font draws nothing, not even its background.
    const PXlibFont* font = t->font ? static_cast<const PXlibFont*>(t->font->userdata.ptr) : nullptr;
    if (!font)
        return;
    // The background box is filled first so the text lands on its own cell colour.
    XSetForeground(s->display, s->gc, pxlibColor(t->background));
    XFillRectangle(s->display, s->drawable, s->gc, t->x, t->y, t->w, t->h);
    XSetForeground(s->display, s->gc, pxlibColor(t->foreground));
    // X draws text from the baseline, so the ascent moves it down from the command's top edge.
    const int x = t->x, y = t->y + font->ascent;
    // The path chosen matches textWidth case for case, so measured and drawn widths agree: a font
    // set through the UTF-8 call, a two-byte font through UCS-2 cells, otherwise raw bytes.
    if (font->set) {
        Xutf8DrawString(s->display, s->drawable, font->set, s->gc, x, y, t->string, t->length);
        return;
    }
    XSetFont(s->display, s->gc, font->xfont->fid);
    if (twoByteFont(font->xfont)) {
        std::vector<XChar2b> units = pxlibUcs2(t->string, t->length);
        XDrawString16(s->display, s->drawable, s->gc, x, y, units.data(), static_cast<int>(units.size()));
    } else {
        XDrawString(s->display, s->drawable, s->gc, x, y, t->string, t->length);
    }
}

void drawImage(PXlibSurface* s, const struct nk_command_image* c)
{
    // The handle must point to a PXlibImage made by imageFromPixels or one of the loaders; a null
    // handle or an image whose XImage failed is skipped.
    PXlibImage* image = static_cast<PXlibImage*>(c->img.handle.ptr);
    if (!image || !image->ximage)
        return;
    // The one-bit mask, placed at the image's position, lets only opaque pixels reach the surface.
    if (image->clipMask) {
        XSetClipMask(s->display, s->gc, image->clipMask);
        XSetClipOrigin(s->display, s->gc, c->x, c->y);
    }
    // Copies c->w by c->h pixels from the image's top-left corner; nothing is scaled.
    XPutImage(s->display, s->drawable, s->gc, image->ximage, 0, 0, c->x, c->y, c->w, c->h);
    // The mask is taken off so later commands are not shaped by this image.
    XSetClipMask(s->display, s->gc, None);
}

// Replaces the pixmap with one of the new size; its contents are undefined until render clears it
// at the start of the next frame. The window passed to XCreatePixmap only picks the screen.
void resizeSurface(PXlibSurface* s, unsigned width, unsigned height)
{
    s->width = width;
    s->height = height;
    if (s->drawable)
        XFreePixmap(s->display, s->drawable);
    s->drawable = XCreatePixmap(s->display, s->root, width, height,
                                static_cast<unsigned>(DefaultDepth(s->display, s->screen)));
}

} // namespace

std::vector<XChar2b> pxlibUcs2(const char* utf8, int length)
{
    std::vector<XChar2b> units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    // A negative length is taken as empty.
    const unsigned char* end = p + (length < 0 ? 0 : length);
    // Decodes one sequence per step. The lead byte gives the count of continuation bytes: 110xxxxx
    // one, 1110xxxx two, 11110xxx three; any other byte at or above 0x80 is not a lead.
    while (p < end) {
        unsigned code = *p;
        int extra = code < 0x80 ? 0 : (code >> 5) == 6 ? 1 : (code >> 4) == 14 ? 2 : (code >> 3) == 30 ? 3 : -1;
        // An invalid lead byte, or a sequence cut off by the end of the text, becomes U+FFFD and
        // consumes only that one byte.
        if (extra < 0 || end - p <= extra) {
            code = 0xFFFD;
            extra = 0;
        } else if (extra > 0) {
            // Keeps the payload bits of the lead byte: 0x3F >> 1 = 0x1F for two bytes, 0x0F for
            // three, 0x07 for four. For "é" (C3 A9): 0xC3 & 0x1F = 0x03, then 0x03 << 6 | 0x29 =
            // 0xE9, giving byte1 0x00 and byte2 0xE9.
            code &= 0x3Fu >> extra;
            for (int i = 1; i <= extra; ++i)
                code = code << 6 | (p[i] & 0x3F);
        }
        p += extra + 1;
        if (code > 0xFFFF)
            code = 0xFFFD;
        XChar2b unit;
        // The high byte goes into byte1 and the low byte into byte2, the row and column of the
        // font's two-byte cell.
        unit.byte1 = static_cast<unsigned char>(code >> 8);
        unit.byte2 = static_cast<unsigned char>(code & 0xFF);
        units.push_back(unit);
    }
    return units;
}

long long PXlibBackend::monotonicMs()
{
    using namespace std::chrono;
    // steady_clock does not jump when the wall clock is changed, so differences of its readings
    // are true intervals for the double-click test and the loop's pacing.
    return static_cast<long long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

PXlibFont* PXlibBackend::createFont(Display* display, const char* pattern)
{
    if (!display || !pattern)
        return nullptr;
    // calloc leaves set and xfont null and ascent and descent zero; the fallbacks below test for
    // null and the maxima start from zero.
    PXlibFont* font = static_cast<PXlibFont*>(calloc(1, sizeof(PXlibFont)));
    if (!font)
        return nullptr;
    // The face in its Unicode form draws UTF-8 whatever the locale.
    const std::string unicode = unicodeForm(pattern);
    if (!unicode.empty())
        font->xfont = XLoadQueryFont(display, unicode.c_str());
    if (!font->xfont) {
        char** missing = nullptr;
        int missingCount = 0;
        char* defaultString = nullptr;
        // When the Unicode face is absent, the pattern is tried as a font set for the current
        // locale.
        font->set = XCreateFontSet(display, pattern, &missing, &missingCount, &defaultString);
        // missing is non-null only when some charset of the locale found no font; the names are
        // printed before the list is freed.
        if (missing) {
            for (int i = 0; i < missingCount; ++i)
                fprintf(stderr, "missing fontset: %s\n", missing[i]);
            XFreeStringList(missing);
            // A set that lacks a charset of the locale draws nothing of it.
            if (font->set) {
                XFreeFontSet(display, font->set);
                font->set = nullptr;
            }
        }
    }
    // A set's metrics are the largest ascent and descent among its member fonts, so a line is tall
    // enough for any of them.
    if (font->set) {
        XFontStruct** fonts = nullptr;
        char** names = nullptr;
        const int count = XFontsOfFontSet(font->set, &fonts, &names);
        for (int i = 0; i < count; ++i) {
            font->ascent = fonts[i]->ascent > font->ascent ? fonts[i]->ascent : font->ascent;
            font->descent = fonts[i]->descent > font->descent ? fonts[i]->descent : font->descent;
        }
    } else {
        // Falls back in order: the pattern as one core font, then "fixed"; if even that fails the
        // record is freed and null returned.
        if (!font->xfont)
            font->xfont = XLoadQueryFont(display, pattern);
        if (!font->xfont)
            font->xfont = XLoadQueryFont(display, kFallbackFont);
        if (!font->xfont) {
            free(font);
            return nullptr;
        }
        font->ascent = font->xfont->ascent;
        font->descent = font->xfont->descent;
    }
    // For ascent 11 and descent 2 the height is 13, which setUserFont then hands to the toolkit as
    // the font's height.
    font->height = font->ascent + font->descent;
    setUserFont(font);
    return font;
}

void PXlibBackend::deleteFont(Display* display, PXlibFont* font)
{
    if (!font)
        return;
    // createFont loads at most one of set and xfont, so the else covers the other case.
    if (font->set)
        XFreeFontSet(display, font->set);
    else if (font->xfont)
        XFreeFont(display, font->xfont);
    free(font);
}

void PXlibBackend::setUserFont(PXlibFont* font)
{
    if (!font)
        return;
    // The back-pointer lets textWidth and drawText get from the toolkit font to this record;
    // repeated calls write the same values.
    font->handle.userdata = nk_handle_ptr(font);
    font->handle.height = static_cast<float>(font->height);
    font->handle.width = &PXlibBackend::textWidth;
}

// The toolkit's height argument is ignored: widths come from the X font at its loaded size.
float PXlibBackend::textWidth(nk_handle handle, float, const char* text, int length)
{
    const PXlibFont* font = static_cast<const PXlibFont*>(handle.ptr);
    if (!font || !text || length <= 0)
        return 0;
    if (font->set) {
        XRectangle ink, logical;
        // The logical box is used rather than the ink box, so the spacing around glyphs counts
        // toward the width.
        Xutf8TextExtents(font->set, text, length, &ink, &logical);
        return static_cast<float>(logical.width);
    }
    if (twoByteFont(font->xfont)) {
        std::vector<XChar2b> units = pxlibUcs2(text, length);
        return static_cast<float>(XTextWidth16(font->xfont, units.data(), static_cast<int>(units.size())));
    }
    return static_cast<float>(XTextWidth(font->xfont, text, length));
}

nk_context* PXlibBackend::init(PXlibBackend* state, PXlibFont* font, Display* display, int screen,
                               Window window, unsigned int width, unsigned int height)
{
    // On a null argument nothing is changed and no context is made.
    if (!state || !font || !display || !window)
        return nullptr;
    // Refreshes the font's toolkit fields before nk_init_default stores the address of its handle.
    setUserFont(font);
    state->display = display;
    state->root = window;
    // The locale stays the host's: the platform formats numbers by it.
    if (!XSupportsLocale() || !XSetLocaleModifiers("@im=none"))
        return nullptr;
    // The locale's data read, the first time in the process.
    PX11Display::Calls::checkpoint();

    // Interned with False, so the atoms are created on the server when missing; the selection code
    // compares targets against them.
    state->xaClipboard = XInternAtom(display, "CLIPBOARD", False);
    state->xaTargets = XInternAtom(display, "TARGETS", False);
    state->xaText = XInternAtom(display, "TEXT", False);
    state->xaUtf8String = XInternAtom(display, "UTF8_STRING", False);

    // A 1 by 1 bitmap holding a zero bit serves as both source and mask of the cursor, so no pixel
    // of it shows: the pointer disappears while the toolkit grabs the mouse.
    static char blankBits = 0;
    Pixmap blank = XCreateBitmapFromData(display, window, &blankBits, 1, 1);
    XColor dummy;
    std::memset(&dummy, 0, sizeof dummy);
    state->cursor = XCreatePixmapCursor(display, blank, blank, &dummy, &dummy, 0, 0);
    // The cursor keeps what it needs from the bitmap, so the bitmap is freed at once.
    XFreePixmap(display, blank);

    PXlibSurface* surface = static_cast<PXlibSurface*>(calloc(1, sizeof(PXlibSurface)));
    // When the surface cannot be allocated the cursor made above is released again and null
    // returned.
    if (!surface) {
        XFreeCursor(display, state->cursor);
        state->cursor = 0;
        return nullptr;
    }
    surface->display = display;
    surface->screen = screen;
    surface->root = window;
    // One gc made on the frame window serves every drawing call, including the final copy onto the
    // window.
    surface->gc = XCreateGC(display, window, 0, nullptr);
    resetLine(surface);
    resizeSurface(surface, width, height);
    state->surface = surface;

    // The context is made after the surface, so shutdown can take a non-null surface to mean the
    // context exists as well.
    nk_init_default(&state->ctx, &font->handle);
    state->ctx.clip.copy = &PXlibBackend::clipboardCopy;
    state->ctx.clip.paste = &PXlibBackend::clipboardPaste;
    // The callbacks get this state back through the handle, which is how copy and paste reach the
    // X selections.
    state->ctx.clip.userdata = nk_handle_ptr(state);
    return &state->ctx;
}

void PXlibBackend::setFont(PXlibBackend* state, PXlibFont* font)
{
    // setFont replaces the context's font, while pushFont below stacks one that nk_style_pop_font
    // undoes; both refresh the font's toolkit fields first.
    setUserFont(font);
    nk_style_set_font(&state->ctx, &font->handle);
}

void PXlibBackend::pushFont(PXlibBackend* state, PXlibFont* font)
{
    setUserFont(font);
    nk_style_push_font(&state->ctx, &font->handle);
}

void PXlibBackend::fillPolygon(PXlibSurface* s, const struct nk_vec2i* points, int count, struct nk_color color)
{
    XPoint xpoints[kMaxPolygonPoints];
    const int used = count < kMaxPolygonPoints ? count : kMaxPolygonPoints;
    for (int i = 0; i < used; ++i) {
        xpoints[i].x = points[i].x;
        xpoints[i].y = points[i].y;
    }
    XSetForeground(s->display, s->gc, pxlibColor(color));
    // Convex lets the server take its simpler fill path; the triangles render passes here always
    // meet it.
    XFillPolygon(s->display, s->drawable, s->gc, xpoints, used, Convex, CoordModeOrigin);
}

void PXlibBackend::render(PXlibBackend* state, Window target, struct nk_color clear)
{
    PXlibSurface* s = state->surface;
    if (!s)
        return;
    // Each frame starts from a full clear of the pixmap, so nothing of the previous frame survives
    // outside what is drawn now.
    XSetForeground(s->display, s->gc, pxlibColor(clear));
    XFillRectangle(s->display, s->drawable, s->gc, 0, 0, s->width, s->height);

    const struct nk_command* cmd;
    nk_foreach(cmd, &state->ctx)
    {
        switch (cmd->type) {
        case NK_COMMAND_SCISSOR: {
            const auto* c = reinterpret_cast<const struct nk_command_scissor*>(cmd);
            XRectangle clip;
            // Widens the toolkit's clip by one pixel on each side: for x=10, w=100 the X clip
            // starts at 9 with width 102, so outlines lying on the border are not cut.
            clip.x = static_cast<short>(c->x - 1);
            clip.y = static_cast<short>(c->y - 1);
            clip.width = static_cast<unsigned short>(c->w + 2);
            clip.height = static_cast<unsigned short>(c->h + 2);
            // The rectangle stays on the gc until the next scissor command or the reset after the
            // loop.
            XSetClipRectangles(s->display, s->gc, 0, 0, &clip, 1, Unsorted);
        } break;
        case NK_COMMAND_LINE: {
            const auto* c = reinterpret_cast<const struct nk_command_line*>(cmd);
            strokeLine(s, c->begin.x, c->begin.y, c->end.x, c->end.y, c->line_thickness, c->color);
        } break;
        case NK_COMMAND_CURVE: {
            const auto* c = reinterpret_cast<const struct nk_command_curve*>(cmd);
            strokeCurve(s, c->begin, c->ctrl[0], c->ctrl[1], c->end, c->line_thickness, c->color);
        } break;
        case NK_COMMAND_RECT: {
            const auto* c = reinterpret_cast<const struct nk_command_rect*>(cmd);
            strokeRect(s, c->x, c->y, c->w, c->h, c->rounding, c->line_thickness, c->color);
        } break;
        case NK_COMMAND_RECT_FILLED: {
            const auto* c = reinterpret_cast<const struct nk_command_rect_filled*>(cmd);
            fillRect(s, c->x, c->y, c->w, c->h, c->rounding, c->color);
        } break;
        case NK_COMMAND_CIRCLE: {
            const auto* c = reinterpret_cast<const struct nk_command_circle*>(cmd);
            setStroke(s, c->color, c->line_thickness);
            // The command gives the bounding box; 360 * 64 sweeps the whole ellipse.
            XDrawArc(s->display, s->drawable, s->gc, c->x, c->y, c->w, c->h, 0, 360 * 64);
            resetLine(s);
        } break;
        case NK_COMMAND_CIRCLE_FILLED: {
            const auto* c = reinterpret_cast<const struct nk_command_circle_filled*>(cmd);
            XSetForeground(s->display, s->gc, pxlibColor(c->color));
            XFillArc(s->display, s->drawable, s->gc, c->x, c->y, c->w, c->h, 0, 360 * 64);
        } break;
        case NK_COMMAND_TRIANGLE: {
            const auto* c = reinterpret_cast<const struct nk_command_triangle*>(cmd);
            setStroke(s, c->color, c->line_thickness);
            XDrawLine(s->display, s->drawable, s->gc, c->a.x, c->a.y, c->b.x, c->b.y);
            XDrawLine(s->display, s->drawable, s->gc, c->b.x, c->b.y, c->c.x, c->c.y);
            XDrawLine(s->display, s->drawable, s->gc, c->c.x, c->c.y, c->a.x, c->a.y);
            resetLine(s);
        } break;
        case NK_COMMAND_TRIANGLE_FILLED: {
            const auto* c = reinterpret_cast<const struct nk_command_triangle_filled*>(cmd);
            const struct nk_vec2i points[3] = {c->a, c->b, c->c};
            fillPolygon(s, points, 3, c->color);
        } break;
        case NK_COMMAND_POLYGON:
        case NK_COMMAND_POLYLINE: {
            // Same layout: colour, thickness, count, points.
            const auto* c = reinterpret_cast<const struct nk_command_polygon*>(cmd);
            setStroke(s, c->color, c->line_thickness);
            // Joins each point to the next; a polygon also gets a closing line from the last point
            // back to the first, which needs at least two points.
            for (int i = 1; i < c->point_count; ++i)
                XDrawLine(s->display, s->drawable, s->gc, c->points[i - 1].x, c->points[i - 1].y, c->points[i].x,
                          c->points[i].y);
            if (cmd->type == NK_COMMAND_POLYGON && c->point_count > 1)
                XDrawLine(s->display, s->drawable, s->gc, c->points[c->point_count - 1].x,
                          c->points[c->point_count - 1].y, c->points[0].x, c->points[0].y);
            resetLine(s);
        } break;
        case NK_COMMAND_POLYGON_FILLED: {
            const auto* c = reinterpret_cast<const struct nk_command_polygon_filled*>(cmd);
            fillPolygon(s, c->points, c->point_count, c->color);
        } break;
        case NK_COMMAND_TEXT:
            drawText(s, reinterpret_cast<const struct nk_command_text*>(cmd));
            break;
        case NK_COMMAND_IMAGE:
            drawImage(s, reinterpret_cast<const struct nk_command_image*>(cmd));
            break;
        // These command types are left undrawn.
        default: // multi-coloured rectangles, arcs, custom commands, no-ops
            break;
        }
    }
    // The toolkit's commands are cleared only after the loop has read them, so the next frame
    // builds its commands from empty.
    nk_clear(&state->ctx);
    // The copy below must not be clipped by the last scissor rectangle.
    XSetClipMask(s->display, s->gc, None);
    // The window gets the whole frame in this one copy, so it never shows a half-drawn frame.
    XCopyArea(s->display, s->drawable, target, s->gc, 0, 0, s->width, s->height, 0, 0);
}

int PXlibBackend::handleEvent(PXlibBackend* state, Display* display, int, Window window, XEvent* event)
{
    if (!state || !state->surface || !event)
        return 0;
    struct nk_context* ctx = &state->ctx;
    PXlibSurface* s = state->surface;

    // Grab and ungrab requests raised by the toolkit are carried out on the next event and their
    // flags cleared, so each happens once. Ungrab warps the pointer to where the toolkit last had
    // it, since the pointer was held still while grabbed.
    if (ctx->input.mouse.grab) {
        XDefineCursor(display, window, state->cursor);
        ctx->input.mouse.grab = 0;
    } else if (ctx->input.mouse.ungrab) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, static_cast<int>(ctx->input.mouse.pos.x),
                     static_cast<int>(ctx->input.mouse.pos.y));
        XUndefineCursor(display, window);
        ctx->input.mouse.ungrab = 0;
    }

    switch (event->type) {
    case KeyPress:
    case KeyRelease: {
        const int down = event->type == KeyPress;
        int perCode = 0;
        // The keysym of the key's first column is used, so Shift does not change which row
        // matches: Shift with the c key still finds XK_c. The array from Xlib is freed at once.
        KeySym* symbols =
            XGetKeyboardMapping(display, static_cast<KeyCode>(event->xkey.keycode), 1, &perCode);
        const KeySym sym = symbols ? symbols[0] : NoSymbol;
        if (symbols)
            XFree(symbols);
        const bool control = (event->xkey.state & ControlMask) != 0;
        struct KeyRow
        {
            KeySym sym;
            enum nk_keys key;
            enum nk_keys second;
        };
        // Looked up whatever modifiers are held. Home and End each send two toolkit keys, so they
        // act both in text editors and in scrolled panels.
        static const KeyRow plain[] = {
            {XK_Shift_L, NK_KEY_SHIFT, NK_KEY_NONE},
            {XK_Shift_R, NK_KEY_SHIFT, NK_KEY_NONE},
            {XK_Control_L, NK_KEY_CTRL, NK_KEY_NONE},
            {XK_Control_R, NK_KEY_CTRL, NK_KEY_NONE},
            {XK_Delete, NK_KEY_DEL, NK_KEY_NONE},
            {XK_Return, NK_KEY_ENTER, NK_KEY_NONE},
            {XK_Tab, NK_KEY_TAB, NK_KEY_NONE},
            {XK_Left, NK_KEY_LEFT, NK_KEY_NONE},
            {XK_Right, NK_KEY_RIGHT, NK_KEY_NONE},
            {XK_Up, NK_KEY_UP, NK_KEY_NONE},
            {XK_Down, NK_KEY_DOWN, NK_KEY_NONE},
            {XK_BackSpace, NK_KEY_BACKSPACE, NK_KEY_NONE},
            {XK_Escape, NK_KEY_TEXT_RESET_MODE, NK_KEY_NONE},
            {XK_Page_Up, NK_KEY_SCROLL_UP, NK_KEY_NONE},
            {XK_Page_Down, NK_KEY_SCROLL_DOWN, NK_KEY_NONE},
            {XK_Home, NK_KEY_TEXT_START, NK_KEY_SCROLL_START},
            {XK_End, NK_KEY_TEXT_END, NK_KEY_SCROLL_END},
        };
        // Consulted only while Control is held and only after plain found no row.
        static const KeyRow withControl[] = {
            {XK_c, NK_KEY_COPY, NK_KEY_NONE},       {XK_v, NK_KEY_PASTE, NK_KEY_NONE},
            {XK_x, NK_KEY_CUT, NK_KEY_NONE},        {XK_z, NK_KEY_TEXT_UNDO, NK_KEY_NONE},
            {XK_r, NK_KEY_TEXT_REDO, NK_KEY_NONE},  {XK_b, NK_KEY_TEXT_LINE_START, NK_KEY_NONE},
            {XK_e, NK_KEY_TEXT_LINE_END, NK_KEY_NONE},
        };
        // Sends the keys of the first matching row with the press or release state; a match ends
        // the handling of the event.
        auto apply = [&](const KeyRow* rows, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                if (rows[i].sym != sym)
                    continue;
                nk_input_key(ctx, rows[i].key, down);
                if (rows[i].second != NK_KEY_NONE)
                    nk_input_key(ctx, rows[i].second, down);
                return true;
            }
            return false;
        };
        if (apply(plain, sizeof plain / sizeof plain[0]))
            return 1;
        if (control && apply(withControl, sizeof withControl / sizeof withControl[0]))
            return 1;
        // The i key, and the r key without Control, also send the insert and replace mode keys,
        // and are still typed as text below.
        if (sym == XK_i)
            nk_input_key(ctx, NK_KEY_TEXT_INSERT_MODE, down);
        else if (sym == XK_r)
            nk_input_key(ctx, NK_KEY_TEXT_REPLACE_MODE, down);
        // Only presses produce text. The buffer is zero-filled and XLookupString may fill at most
        // 32 of its 33 bytes, so the text stays terminated.
        if (down) {
            char text[33] = {};
            KeySym looked = NoSymbol;
            const int length = XLookupString(&event->xkey, text, 32, &looked, nullptr);
            if (length > 0)
                nk_input_glyph(ctx, text);
        }
        // Every key event counts as used, even one that maps to nothing.
        return 1;
    }
    case ButtonPress:
    case ButtonRelease: {
        const int down = event->type == ButtonPress;
        const int x = event->xbutton.x, y = event->xbutton.y;
        switch (event->xbutton.button) {
        case Button1:
            if (down) {
                const long long now = monotonicMs();
                const long long since = now - state->lastButtonClick;
                // A left press more than 20 and less than 200 ms after the previous one is a
                // double click: presses at 1000 and 1150 ms give 150 and send a double-click down,
                // a press at 1400 gives 250 and does not. Every left release clears the
                // double-click state.
                if (since > 20 && since < 200)
                    nk_input_button(ctx, NK_BUTTON_DOUBLE, x, y, nk_true);
                // Each press's time is stored whether or not it made a double click.
                state->lastButtonClick = now;
            } else {
                nk_input_button(ctx, NK_BUTTON_DOUBLE, x, y, nk_false);
            }
            nk_input_button(ctx, NK_BUTTON_LEFT, x, y, down);
            break;
        case Button2:
            nk_input_button(ctx, NK_BUTTON_MIDDLE, x, y, down);
            break;
        case Button3:
            nk_input_button(ctx, NK_BUTTON_RIGHT, x, y, down);
            break;
        // Buttons 4 and 5 are the wheel's up and down; each event arriving here scrolls one step.
        case Button4:
            nk_input_scroll(ctx, nk_vec2(0, 1.0f));
            break;
        case Button5:
            nk_input_scroll(ctx, nk_vec2(0, -1.0f));
            break;
        // Any other button number is reported as unused.
        default:
            return 0;
        }
        return 1;
    }
    case MotionNotify:
        nk_input_motion(ctx, event->xmotion.x, event->xmotion.y);
        // nk_input_motion has already stored the delta from the previous position; while grabbed
        // the position is put back and the pointer warped there, so the pointer stays still while
        // the toolkit keeps getting movement.
        if (ctx->input.mouse.grabbed) {
            ctx->input.mouse.pos.x = ctx->input.mouse.prev.x;
            ctx->input.mouse.pos.y = ctx->input.mouse.prev.y;
            XWarpPointer(display, None, window, 0, 0, 0, 0, static_cast<int>(ctx->input.mouse.pos.x),
                         static_cast<int>(ctx->input.mouse.pos.y));
        }
        return 1;
    case Expose:
    case ConfigureNotify: {
        XWindowAttributes attributes;
        // The window's own size is asked for rather than read from the event; a failed query still
        // counts the event as used.
        if (!XGetWindowAttributes(display, window, &attributes))
            return 1;
        const unsigned width = static_cast<unsigned>(attributes.width);
        const unsigned height = static_cast<unsigned>(attributes.height);
        // An unchanged size leaves the pixmap alone, so repeated Expose events do not recreate it.
        if (width == s->width && height == s->height)
            return 1;
        resizeSurface(s, width, height);
        // The context's first window is stretched to the new size so the toolkit's layout fills
        // the frame.
        if (ctx->begin)
            ctx->begin->bounds = nk_rect(0, 0, static_cast<float>(width), static_cast<float>(height));
        // Only the size: the attributes' position is relative to the parent.
        XResizeWindow(display, window, width, height);
        return 1;
    }
    case KeymapNotify:
        XRefreshKeyboardMapping(&event->xmapping);
        return 1;
    case SelectionClear:
        // Another client now owns the selection, so the copied text is dropped and later requests
        // are refused.
        free(state->clipboardData);
        state->clipboardData = nullptr;
        state->clipboardLength = 0;
        return 1;
    case SelectionRequest: {
        const XSelectionRequestEvent* request = &event->xselectionrequest;
        XEvent reply;
        // The reply starts with property None, which tells the requestor the conversion was
        // refused; the property is named only once data has been written to it.
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request->requestor;
        reply.xselection.selection = request->selection;
        reply.xselection.target = request->target;
        reply.xselection.time = request->time;
        reply.xselection.property = None;
        if (request->target == state->xaTargets) {
            // TARGETS is answered with the four atoms this code serves, in 32-bit format as the
            // ATOM type needs.
            Atom targets[] = {state->xaTargets, state->xaText, state->xaUtf8String, XA_STRING};
            XChangeProperty(display, request->requestor, request->property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.xselection.property = request->property;
        } else if (state->clipboardData && (request->target == state->xaText ||
                                            request->target == state->xaUtf8String ||
                                            request->target == XA_STRING)) {
            // The stored bytes are written without the trailing zero, typed as whichever text
            // target was asked for.
            XChangeProperty(display, request->requestor, request->property, request->target, 8, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state->clipboardData), state->clipboardLength);
            reply.xselection.property = request->property;
        }
        // An empty event mask delivers the reply to the client that made the requestor window; the
        // flush sends it now, since that client waits on it.
        XSendEvent(display, request->requestor, True, 0, &reply);
        XFlush(display);
        return 1;
    }
    case SelectionNotify: {
        const Atom target = event->xselection.target;
        // Only a waiting paste with a text target reads the property; any other notify is just
        // counted as used.
        if (state->clipboardTarget &&
            (target == XA_STRING || target == state->xaUtf8String || target == state->xaText)) {
            long offset = 0;
            unsigned long remaining = 0;
            do {
                Atom type = None;
                int format = 0;
                unsigned long count = 0;
                unsigned char* data = nullptr;
                // Reads the text that clipboardPaste asked to have stored in the window's PRIMARY
                // property, 1024 units of 32 bits (4096 bytes) per call.
                if (XGetWindowProperty(display, window, XA_PRIMARY, offset, 1024, False, AnyPropertyType, &type,
                                       &format, &count, &remaining, &data) != Success) {
                    break;
                }
                if (data && count > 0 && format == 8)
                    nk_textedit_paste(state->clipboardTarget, reinterpret_cast<const char*>(data),
                                      static_cast<int>(count));
                if (data)
                    XFree(data);
                // Property offsets count 32-bit units, so an 8-bit chunk's byte count is divided
                // by four: 5000 bytes come as 4096 with 904 remaining, the offset moves to 1024,
                // and the last 904 follow. Each chunk is pasted as it arrives.
                offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
                // An empty chunk ends the loop even if more is reported as remaining.
                if (count == 0)
                    break;
            } while (remaining > 0);
            // The editor is forgotten after one delivery, so a later notify cannot paste into it
            // again.
            state->clipboardTarget = nullptr;
        }
        return 1;
    }
    default:
        return 0;
    }
}

void PXlibBackend::clipboardCopy(nk_handle user, const char* text, int length)
{
    PXlibBackend* state = static_cast<PXlibBackend*>(user.ptr);
    if (!state || !text || length < 0)
        return;
    // Keeps a private copy with a trailing zero; a length of 0 stores an empty string and still
    // takes ownership.
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!copy)
        return;
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    free(state->clipboardData);
    state->clipboardData = copy;
    state->clipboardLength = length;
    // Owning both PRIMARY and CLIPBOARD offers the text to pastes of either kind; other clients'
    // requests are then answered in the SelectionRequest case of handleEvent.
    XSetSelectionOwner(state->display, XA_PRIMARY, state->root, CurrentTime);
    XSetSelectionOwner(state->display, state->xaClipboard, state->root, CurrentTime);
}

void PXlibBackend::clipboardPaste(nk_handle user, struct nk_text_edit* edit)
{
    PXlibBackend* state = static_cast<PXlibBackend*>(user.ptr);
    if (!state)
        return;
    // Pasting happens later: only the editor is recorded here and the owner asked to convert
    // PRIMARY to STRING into the window's PRIMARY property. The text comes with the
    // SelectionNotify event handled in handleEvent; a second paste before then replaces the
    // waiting editor.
    state->clipboardTarget = edit;
    XConvertSelection(state->display, XA_PRIMARY, XA_STRING, XA_PRIMARY, state->root, CurrentTime);
}

void PXlibBackend::shutdown(PXlibBackend* state)
{
    if (!state)
        return;
    // The pixmap and gc go before the surface record that holds them.
    if (state->surface) {
        PXlibSurface* s = state->surface;
        if (s->drawable)
            XFreePixmap(s->display, s->drawable);
        if (s->gc)
            XFreeGC(s->display, s->gc);
        free(s);
        // The context was made with the surface.
        nk_free(&state->ctx);
    }
    if (state->cursor && state->display)
        XFreeCursor(state->display, state->cursor);
    free(state->clipboardData);
    // Zeroing leaves a second shutdown nothing to free and the state ready for another init.
    std::memset(static_cast<void*>(state), 0, sizeof *state);
}

PXlibImage PXlibBackend::imageFromPixels(Display* display, const unsigned char* data, int width, int height,
                                         int bytesPerPixel)
{
    PXlibImage image;
    std::memset(&image, 0, sizeof image);
    // Bad arguments give an all-zero image, which drawImage skips and freeImage accepts.
    if (!display || !data || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return image;
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    // The output layout follows the default depth: 15 or 16 bits take two bytes per pixel with
    // 16-bit row padding, 24 or 32 bits four bytes with 32-bit padding, any other depth one byte.
    int pad = 8, outBytes = 1;
    if (depth >= 15 && depth <= 16) {
        pad = 16;
        outBytes = 2;
    } else if (depth == 24 || depth == 32) {
        pad = 32;
        outBytes = 4;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.pixels = static_cast<unsigned char*>(calloc(pixels, static_cast<size_t>(outBytes)));
    if (!image.pixels)
        return image;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* in = data + i * static_cast<size_t>(bytesPerPixel);
        unsigned char* out = image.pixels + i * static_cast<size_t>(outBytes);
        if (outBytes == 4) {
            // Red and blue swapped: the pixel reads red << 16 | green << 8 | blue.
            const unsigned char r = in[0];
            // Input of one or two bytes per pixel is taken as grey: the first byte fills all three
            // channels, so 0x80 gives 0x80, 0x80, 0x80 and alpha 255.
            const unsigned char g = bytesPerPixel > 2 ? in[1] : in[0];
            const unsigned char b = bytesPerPixel > 2 ? in[2] : in[0];
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out[3] = bytesPerPixel > 3 ? in[3] : 255;
        } else {
            // At two-byte and one-byte depths the leading input bytes are copied as they are, up
            // to the output size.
            std::memcpy(out, in, static_cast<size_t>(outBytes < bytesPerPixel ? outBytes : bytesPerPixel));
        }
    }
    Window root = RootWindow(display, screen);
    // Only four-byte input carries alpha, so only it gets a clip mask.
    if (bytesPerPixel == 4) {
        // Each mask row is padded to whole bytes: a width of 10 takes 2 bytes per row.
        const int rowBytes = (width + 7) / 8;
        std::vector<char> bits(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Alpha above 127 counts as opaque. Bits run least significant first in each byte,
                // as XCreateBitmapFromData reads them: x = 9 sets bit 1 of the row's second byte.
                if (data[(static_cast<size_t>(y) * width + x) * 4 + 3] > 127)
                    bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<char>(1 << (x % 8));
            }
        }
        image.clipMask = XCreateBitmapFromData(display, root, bits.data(), static_cast<unsigned>(width),
                                               static_cast<unsigned>(height));
        // A gc made on the one-bit mask; freeImage releases it with the mask.
        image.clipMaskGC = XCreateGC(display, image.clipMask, 0, nullptr);
    }
    // The XImage uses the pixel buffer in place, which is why freeImage detaches it before
    // destroying the image. Rows are width * outBytes bytes, e.g. 40 for ten pixels at four bytes.
    image.ximage = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                                reinterpret_cast<char*>(image.pixels), static_cast<unsigned>(width),
                                static_cast<unsigned>(height), pad, width * outBytes);
    // When no XImage can be made, the mask, its gc and the pixels are all released and a zero
    // image is returned.
    if (!image.ximage)
        freeImage(display, &image);
    return image;
}

namespace {

// Pixels decoded to four channels become an image; nothing when decoding failed.
PXlibImage fromDecoded(Display* display, unsigned char* pixels, int width, int height)
{
    PXlibImage image;
    std::memset(&image, 0, sizeof image);
    // imageFromPixels copies the decoded pixels, so the decoder's buffer is freed right after,
    // whether or not the image was made.
    if (pixels) {
        image = PXlibBackend::imageFromPixels(display, pixels, width, height, 4);
        stbi_image_free(pixels);
    }
    return image;
}

} // namespace

PXlibImage PXlibBackend::loadImageMemory(Display* display, const unsigned char* data, int size)
{
    int width = 0, height = 0, channels = 0;
    // Decoding always asks for four channels, so every loaded image has alpha and gets a clip
    // mask.
    unsigned char* pixels =
        data && size > 0 ? stbi_load_from_memory(data, size, &width, &height, &channels, 4) : nullptr;
    return fromDecoded(display, pixels, width, height);
}

PXlibImage PXlibBackend::loadImageFile(Display* display, const char* path)
{
    int width = 0, height = 0, channels = 0;
    // A null path or a file that cannot be decoded gives a zero image.
    unsigned char* pixels = path ? stbi_load(path, &width, &height, &channels, 4) : nullptr;
    return fromDecoded(display, pixels, width, height);
}

void PXlibBackend::freeImage(Display* display, PXlibImage* image)
{
    if (!image)
        return;
    if (image->clipMaskGC)
        XFreeGC(display, image->clipMaskGC);
    if (image->clipMask)
        XFreePixmap(display, image->clipMask);
    if (image->ximage) {
        image->ximage->data = nullptr; // the pixels are ours
        XDestroyImage(image->ximage);
    }
    // The buffer allocated by imageFromPixels is released here rather than by XDestroyImage.
    free(image->pixels);
    // Zeroing leaves a second call nothing to free.
    std::memset(image, 0, sizeof *image);
}
